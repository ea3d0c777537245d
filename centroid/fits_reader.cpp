#include "centroid/fits_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <vector>

#include "centroid/columns.h"
#include "centroid/mapped_file.h"
#include "common/centroid_setup_fields.h"
#include "common/file_limits.h"
#include "common/large_buffer.h"
#include "common/printable_text.h"
#include "platform/win_file.h"

namespace velmora::spotwell {

namespace {

constexpr size_t kBlock = 2880;
constexpr size_t kCard = 80;
// The largest BITPIX or NAXISn value read: far beyond any image, well inside
// the integer the value is converted to.
constexpr double kLargestAxisValue = 1e15;

struct Header {
  bool has_bitpix = false, has_naxis1 = false, has_naxis2 = false, gainfound = false;
  long long bitpix = 0, naxis1 = 0, naxis2 = 0;
  float bscale = 1.0f, bzero = 0.0f, gain = 0.0f;
  size_t data_offset = 0;
};

// A card value: blanks ignored, and the exponent form that FITS writers
// use for reals ("1.500000E+00") accepted besides the plain one.
std::optional<double> ParseCardNumber(const std::string& field) {
  if (auto plain = ParseReal(field)) return plain;
  std::string text;
  for (char c : field)
    if (c != ' ') text += (c == 'D' || c == 'd') ? 'E' : c;
  if (text.empty() || text.find_first_not_of("+-.0123456789Ee") != std::string::npos)
    return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A card value that is a whole number: digits with an optional sign,
// blanks around them.
std::optional<long long> ParseWholeNumber(const std::string& field) {
  const size_t first = field.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const size_t last = field.find_last_not_of(' ');
  size_t at = first;
  if (field[at] == '+' || field[at] == '-') ++at;
  if (at > last) return std::nullopt;
  for (size_t k = at; k <= last; ++k) {
    if (field[k] < '0' || field[k] > '9') return std::nullopt;
  }
  return std::strtoll(field.c_str() + first, nullptr, 10);
}

Header ReadHeader(const std::string& bytes, const std::string& name) {
  Header h;
  // The cards up to END; what follows a header without one is no card.
  size_t end = std::string::npos;
  for (size_t card = 0; card + kCard <= bytes.size() && end == std::string::npos; card += kCard) {
    if (bytes.compare(card, 6, "END   ") == 0) end = card;
  }
  if (end == std::string::npos) {
    throw Stop("\nRead error: the FITS header of " + name + " has no END card");
  }
  h.data_offset = (end / kBlock + 1) * kBlock;
  for (size_t card = 0; card < end; card += kCard) {
    {
      const std::string text = bytes.substr(card, kCard);
      const std::string key = text.substr(0, 6);
      // No FITS header holds a NUL byte: the card is refused for what it
      // holds, whichever card it is.
      if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        throw Stop("\nRead error: FITS header card " +
                   common::PrintableText(common::TrimRight(text.substr(0, 8))) + " of " + name +
                   " holds a NUL byte (column " + std::to_string(nul + 1) + ")");
      }
      const bool wanted = key == "BITPIX" || key == "NAXIS1" || key == "NAXIS2" ||
                          key == "BSCALE" || key == "BZERO " || key == "GAIN  ";
      if (!wanted) continue;
      std::string field = common::TrimRight(text.substr(10, 20));
      field.erase(0, field.find_first_not_of(' '));
      const auto refused = [&](const std::string& why) {
        return Stop("\nRead error: FITS header card " + key + " of " + name + " holds " +
                    common::PrintableText(field) + ", " + why);
      };
      if (key == "BITPIX" || key == "NAXIS1" || key == "NAXIS2") {
        const std::optional<long long> whole = ParseWholeNumber(text.substr(10, 20));
        if (!whole) throw refused("not an integer");
        // Each value is held in the type the program keeps it in; one beyond
        // that type's range is refused, never converted.
        if (!(std::fabs(static_cast<double>(*whole)) <= kLargestAxisValue)) {
          throw refused("a value out of range");
        }
        if (key == "BITPIX") h.bitpix = *whole, h.has_bitpix = true;
        if (key == "NAXIS1") h.naxis1 = *whole, h.has_naxis1 = true;
        if (key == "NAXIS2") h.naxis2 = *whole, h.has_naxis2 = true;
        continue;
      }
      auto value = ParseCardNumber(text.substr(10, 20));
      if (!value) {
        // The scaling of every pixel depends on BSCALE and BZERO.
        throw refused(key == "GAIN  " ? "not a number" : "not a finite number");
      }
      const std::optional<float> single = ToSinglePrecision(*value);
      if (!single) throw refused("a value out of range");
      if (key == "BSCALE") h.bscale = *single;
      if (key == "BZERO ") h.bzero = *single;
      if (key == "GAIN  ") h.gain = *single, h.gainfound = true;
    }
  }
  return h;
}

std::uint32_t ReadBigEndian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) v = (v << 8) | p[k];
  return v;
}

// The header blocks of the file, up to and including the one with the END
// card (or every whole block when there is none, up to the longest header a
// frame can need); the file is left at the first byte after them, where the
// data begin.
std::string ReadHeaderBlocks(std::FILE* file) {
  std::string head;
  std::string block(kBlock, ' ');
  while (head.size() < common::kFitsHeaderLimit &&
         std::fread(block.data(), 1, kBlock, file) == kBlock) {
    head += block;
    for (size_t card = 0; card < kBlock; card += kCard)
      if (block.compare(card, 6, "END   ") == 0) return head;
  }
  return head;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Ranks the words of a 16-bit image by their values (see Image). The values
// follow the integers the words stand for, scaled and wrapped: taken in the
// integers' order they make a few runs that only rise or only fall (one for
// most images), which are merged instead of sorting 65536 values.
void RankWords(Image& image) {
  const std::vector<float>& values = image.word_values;
  if (std::any_of(values.begin(), values.end(), [](float v) { return !std::isfinite(v); })) return;
  std::vector<std::uint16_t> order;
  order.reserve(values.size());
  for (std::uint32_t integer = 0; integer < values.size(); ++integer) {
    const std::uint16_t flipped = static_cast<std::uint16_t>(integer ^ 0x8000u);  // from -32768 up
    const unsigned char bytes[2] = {static_cast<unsigned char>(flipped >> 8),
                                    static_cast<unsigned char>(flipped & 0xFFu)};
    std::uint16_t word;
    std::memcpy(&word, bytes, sizeof word);
    order.push_back(word);
  }
  auto less = [&values](std::uint16_t a, std::uint16_t b) { return values[a] < values[b]; };
  std::vector<size_t> runs = {0};
  for (size_t start = 0; start < order.size();) {
    size_t end = start + 1;
    if (end < order.size() && less(order[end], order[start])) {
      while (end < order.size() && !less(order[end - 1], order[end])) ++end;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(start),
                   order.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
      while (end < order.size() && !less(order[end], order[end - 1])) ++end;
    }
    runs.push_back(end);
    start = end;
  }
  while (runs.size() > 2) {
    std::vector<size_t> merged = {0};
    for (size_t k = 0; k + 2 < runs.size(); k += 2) {
      std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(runs[k]),
                         order.begin() + static_cast<std::ptrdiff_t>(runs[k + 1]),
                         order.begin() + static_cast<std::ptrdiff_t>(runs[k + 2]), less);
      merged.push_back(runs[k + 2]);
    }
    if (runs.size() % 2 == 0) merged.push_back(runs.back());
    runs.swap(merged);
  }
  image.word_ranks.resize(order.size());
  image.ranked_values.resize(order.size());
  for (size_t rank = 0; rank < order.size(); ++rank) {
    image.word_ranks[order[rank]] = static_cast<std::uint16_t>(rank);
    image.ranked_values[rank] = values[order[rank]];
  }
}

// Flags every pixel of a 16-bit frame whose word stands for a value that is
// not finite (a scaling beyond single precision): none when no word does.
void FlagNonFiniteWords(Image& image) {
  const std::vector<float>& values = image.word_values;
  if (std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) return;
  const auto width = static_cast<std::size_t>(image.naxis1);
  auto flag_row = [&](const std::uint16_t* words, int j) {
    for (std::size_t i = 0; i < width; ++i)
      if (!std::isfinite(values[words[i]]))
        image.FlagBadPixel(static_cast<std::size_t>(j) * width + i);
  };
  if (!image.frame_rows) {
    for (int j = 0; j < image.naxis2; ++j)
      flag_row(image.words + static_cast<std::size_t>(j) * width, j);
    return;
  }
  constexpr int kRows = 16;
  FrameRows::Band band;
  for (int first = 0; first < image.naxis2; first += kRows) {
    const int last = std::min(first + kRows, image.naxis2) - 1;
    image.frame_rows->Hold(first, last, band);
    for (int j = first; j <= last; ++j) flag_row(band.Row(j), j);
  }
}

}  // namespace

void ReadFitsImage(const std::string& name, const Settings& settings, Image& image,
                   std::ostream& err, std::size_t whole_frame_bytes) {
  // The header is read first and the pixels are then converted as they come
  // from the file, so that the file's bytes are never held whole.
  std::unique_ptr<std::FILE, FileCloser> file(
      platform::OpenFile(name, "rb", common::kFrameFileLimit));
  if (!file) {
    const int error = errno;
    if (!platform::PathExists(name)) throw Stop("\nInput image file does not exist");
    throw Stop("\n" + platform::InputRefusal(name, error, common::kFrameFileLimit, "a frame")
                          .value_or("Input image file " + name + " cannot be read"));
  }
  const std::optional<std::uintmax_t> file_size = platform::FileSize(name);
  if (!file_size) throw Stop("\nInput image file " + name + " cannot be read");
  const std::string head = ReadHeaderBlocks(file.get());
  Header h = ReadHeader(head, name);
  if (!h.has_bitpix || !h.has_naxis1 || !h.has_naxis2)
    throw Stop("\nThe FITS header of " + name + " lacks BITPIX, NAXIS1 or NAXIS2");

  image.gain = h.gain;
  // A gain the noise model cannot use (negative, or far beyond any camera)
  // is no gain: the default takes its place, as for a missing one.
  constexpr std::size_t kGainRecord = 3;
  if (h.gainfound && h.gain != 0.0f && !common::InCentroidSetupRange(kGainRecord, h.gain)) {
    err << "\n\aWARNING: GAIN = " << FormatForMessage(h.gain, 3) << " in the header of " << name
        << " is not " << common::CentroidSetupRangeText(kGainRecord) << "\n";
    h.gain = 0.0f;
  }
  if (!h.gainfound || h.gain == 0.0f) {
    image.gain = settings.gaindefault;
    err << "\n\aWARNING: No gain value in header - using default value of"
        << FormatForConsole(image.gain, 5, 2) << "\n";
  }

  // The size must be a real image that the file can hold; a product that
  // overflows or exceeds the data in the file is refused before allocating.
  if (h.naxis1 <= 0 || h.naxis2 <= 0 || h.naxis1 > std::numeric_limits<int>::max() ||
      h.naxis2 > std::numeric_limits<int>::max())
    throw Stop("\nThe FITS header of " + name + " gives no valid image size (NAXIS1 = " +
               std::to_string(h.naxis1) + ", NAXIS2 = " + std::to_string(h.naxis2) + ")");
  const unsigned long long count =
      static_cast<unsigned long long>(h.naxis1) * static_cast<unsigned long long>(h.naxis2);
  image.bitpix = static_cast<int>(h.bitpix);
  image.naxis1 = static_cast<int>(h.naxis1);
  image.naxis2 = static_cast<int>(h.naxis2);
  const int width = h.bitpix == 16 ? 2 : (h.bitpix == 32 || h.bitpix == -32) ? 4 : 0;
  const size_t available =
      static_cast<size_t>(std::max<std::uintmax_t>(*file_size, h.data_offset) - h.data_offset);
  // Data shorter than the size promises are refused before anything is
  // allocated for them (the message comes on the progress line below).
  const bool complete = width == 0 || count <= available / static_cast<size_t>(width);
  image.pixels.clear();
  image.words = nullptr;
  image.word_values.clear();
  image.word_ranks.clear();
  image.ranked_values.clear();
  image.word_file.reset();
  image.word_buffer.clear();
  image.frame_rows.reset();
  image.bad_pixels.clear();
  if (width == 4 && complete) {
    // Room for the values, filled as they are converted.
    try {
      common::ReserveLargeBuffer(image.pixels, count);
    } catch (const std::exception&) {
      throw Stop("unable to allocate sufficient memory for image copy");
    }
  }

  err << "\nReading in image..." << std::flush;
  switch (h.bitpix) {
    case 16:
      err << "as two-byte integers...";
      break;
    case 32:
      err << "as four-byte integers...";
      break;
    case -32:
      err << "as reals...";
      break;
    default:
      throw Stop("unknown data type; BITPIX = " + std::to_string(h.bitpix));
  }
  if (!complete) {
    throw Stop("read error occurred - aborting\nThe image data of " + name + " end after " +
               std::to_string(available / width) + " of the " + std::to_string(count) +
               " pixels that NAXIS1 x NAXIS2 give");
  }
  // Each pixel is taken through the same steps in the same order as the
  // format asks: the raw value, BSCALE and BZERO, the 16-bit unsigned wrap
  // and the wraparound threshold.
  const bool scaled = h.bscale != 1.0f || h.bzero != 0.0f;
  const bool wraps = h.bitpix != -32;
  auto convert = [&](const unsigned char* raw_bytes) {
    const std::uint32_t raw = ReadBigEndian(raw_bytes, width);
    float p;
    if (h.bitpix == 16) {
      p = static_cast<float>(static_cast<std::int16_t>(raw));
    } else if (h.bitpix == 32) {
      p = static_cast<float>(static_cast<std::int32_t>(raw));
    } else {
      std::memcpy(&p, &raw, sizeof p);
    }
    if (scaled) p = h.bzero + h.bscale * p;
    if (h.bitpix == 16 && p < 0.0f) p += 65536.0f;
    if (wraps && p < settings.wrapthreshold) p += 65536.0f;
    return p;
  };
  if (h.bitpix == 16) {
    // The value of every word, indexed by the word as it lies in memory.
    image.word_values.resize(size_t{1} << 16);
    for (std::uint32_t w = 0; w < (std::uint32_t{1} << 16); ++w) {
      const auto word = static_cast<std::uint16_t>(w);
      unsigned char bytes[2];
      std::memcpy(bytes, &word, sizeof bytes);
      image.word_values[w] = convert(bytes);
    }
    RankWords(image);
    const size_t length = count * sizeof(std::uint16_t);
    const std::string cut_short = "\nread error occurred - aborting\nThe image file " +
                                  common::PrintableText(name) +
                                  " was cut short while it was being measured";
    if (length > whole_frame_bytes) {
      image.frame_rows = FrameRows::Open(
          file.get(), h.data_offset, image.naxis1, image.naxis2, cut_short,
          "\nread error occurred - aborting\nThe image data of " + name + " cannot be read");
      if (!image.frame_rows)
        throw Stop("read error occurred - aborting\nThe image data of " + name + " cannot be read");
    } else if ((image.word_file =
                    MappedFile::Map(file.get(), h.data_offset, length, cut_short + "\n"))) {
      image.words = reinterpret_cast<const std::uint16_t*>(image.word_file->data());
    } else {
      try {
        image.word_buffer.resize(count);
      } catch (const std::exception&) {
        throw Stop("unable to allocate sufficient memory for input image");
      }
      if (std::fread(image.word_buffer.data(), 1, length, file.get()) != length)
        throw Stop("read error occurred - aborting\nThe image data of " + name + " cannot be read");
      image.words = image.word_buffer.data();
    }
  } else {
    constexpr size_t kChunkPixels = size_t{1} << 18;
    std::vector<unsigned char> chunk(std::min<size_t>(count, kChunkPixels) * width);
    std::vector<float> converted(std::min<size_t>(count, kChunkPixels));
    for (size_t done = 0; done < count;) {
      const size_t n = std::min<size_t>(count - done, kChunkPixels);
      if (std::fread(chunk.data(), 1, n * width, file.get()) != n * width)
        throw Stop("read error occurred - aborting\nThe image data of " + name + " cannot be read");
      for (size_t k = 0; k < n; ++k) {
        converted[k] = convert(chunk.data() + k * width);
        if (!std::isfinite(converted[k])) image.FlagBadPixel(done + k);
      }
      image.pixels.insert(image.pixels.end(), converted.begin(), converted.begin() + n);
      done += n;
    }
  }
  if (h.bitpix == 16) FlagNonFiniteWords(image);
  err << "and scaling..." << std::flush;
  err << "done\n\n";
}

}  // namespace velmora::spotwell
