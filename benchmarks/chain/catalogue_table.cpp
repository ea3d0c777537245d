// Writes the stars of a catalogue star list (".gaia") as a FITS binary table
// with the columns RA and DEC (degrees) and MAG, the input from which the
// peer's index builder makes its index of the night's own stars.
//
//   catalogue_table LIST.gaia TABLE.fits
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One table row: RA and DEC in degrees as 8-byte doubles and the magnitude as a 4-byte float, 20
// bytes in all, which is the NAXIS1 written below.
struct Star {
  double ra, dec;
  float magnitude;
};

// A star line: identifier, RA "hh mm ss.sss", DEC "sdd mm ss.ss", magnitude.
bool ParseStar(const std::string& line, Star& star) {
  std::istringstream in(line);
  std::string id, sign;
  double rh, rm, rs, dd, dm, ds;
  float magnitude;
  if (!(in >> id >> rh >> rm >> rs >> sign)) return false;
  // The sign is read from the degrees token's first character, because "-00" parses to a degrees
  // value of zero and would otherwise lose the south.
  const bool south = !sign.empty() && sign[0] == '-';
  // std::stod throws on a token that is not a number; main catches this and skips the line.
  dd = std::fabs(std::stod(sign));
  if (!(in >> dm >> ds >> magnitude)) return false;
  if (id == "Exposure" || id == "Center" || id == "Axis" || id == "camera" || id == "chip")
    return false;
  // Hours to degrees at 15 per hour: 2 h 30 m 0 s gives 15 × 2.5 = 37.5.
  star.ra = 15 * (rh + rm / 60 + rs / 3600);
  star.dec = (dd + dm / 60 + ds / 3600) * (south ? -1 : 1);
  star.magnitude = magnitude;
  return true;
}

std::string Card(const std::string& text) {
  std::string card = text;
  // Pads to the fixed 80-character card, or cuts a longer text to 80.
  card.resize(80, ' ');
  return card;
}

std::string Value(const std::string& key, const std::string& value) {
  std::string card = key;
  card.resize(8, ' ');
  card += "= ";
  // Right-aligns the value in a 20-character field, so it ends at column 30; a value of 20
  // characters or more is not padded.
  card += std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
  return Card(card);
}

std::string Text(const std::string& key, const std::string& value) {
  std::string quoted = "'" + value + "'";
  std::string card = key;
  card.resize(8, ' ');
  return Card(card + "= " + quoted);
}

// Rounds up to a whole 2880-byte block: 1 byte becomes 2880, 2880 stays 2880 and 0 stays 0.
void Pad(std::string& bytes, char fill) { bytes.resize((bytes.size() + 2879) / 2880 * 2880, fill); }

template <typename T>
void PutBigEndian(std::string& out, T value) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  // Emits the bytes from last to first, which gives big-endian order on a little-endian host.
  for (size_t k = sizeof(T); k-- > 0;) out.push_back(static_cast<char>(raw[k]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: catalogue_table LIST.gaia TABLE.fits\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  std::vector<Star> stars;
  for (std::string line; std::getline(list, line);) {
    Star star;
    try {
      if (ParseStar(line, star)) stars.push_back(star);
    } catch (const std::exception&) {
    }
  }
  if (stars.empty()) {
    std::fprintf(stderr, "catalogue_table: no stars in %s\n", argv[1]);
    return 1;
  }
  std::string bytes = Card("SIMPLE  =                    T") + Value("BITPIX", "8") +
                      Value("NAXIS", "0") + Value("EXTEND", "T") + Card("END");
  Pad(bytes, ' ');
  // The table has 3 columns, D, D and E, so each row is 8 + 8 + 4 = 20 bytes.
  bytes += Text("XTENSION", "BINTABLE") + Value("BITPIX", "8") + Value("NAXIS", "2") +
           Value("NAXIS1", "20") + Value("NAXIS2", std::to_string(stars.size())) +
           Value("PCOUNT", "0") + Value("GCOUNT", "1") + Value("TFIELDS", "3") +
           Text("TTYPE1", "RA") + Text("TFORM1", "D") + Text("TTYPE2", "DEC") +
           Text("TFORM2", "D") + Text("TTYPE3", "MAG") + Text("TFORM3", "E") + Card("END");
  Pad(bytes, ' ');
  for (const Star& star : stars) {
    PutBigEndian(bytes, star.ra);
    PutBigEndian(bytes, star.dec);
    PutBigEndian(bytes, star.magnitude);
  }
  // The table data is padded with zero bytes, while the headers are padded with spaces.
  Pad(bytes, '\0');
  std::ofstream(argv[2], std::ios::binary) << bytes;
  std::printf("%zu stars\n", stars.size());
  return 0;
}
