// The walk over a FITS file's units as its headers promise them: whether a
// file holds every byte of every data unit, wherever it ends, and whether
// two files hold the same units but for their checksum cards.
#include "image/fits_file_units.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_drive.h"
#include "test_fits.h"

namespace velmora::image {
namespace {

using velmora::testing::TempDrive;

// Cuts the text to 80 characters and pads it with blanks to a whole card.
std::string Card(const std::string& text) {
  std::string card = text.substr(0, 80);
  card.resize(80, ' ');
  return card;
}

std::string Padded(std::string bytes, char with) {
  // Rounds up to whole 2880-byte blocks: 3100 bytes become (3100 + 2879) / 2880 = 2 blocks, 5760
  // bytes.
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, with);
  return bytes;
}

// A primary image of 40 x 30 16-bit pixels (2400 bytes of data), with the
// given cards before its END card.
std::string Primary(const std::vector<std::string>& cards = {}) {
  velmora::testing::TestFitsSpec spec;
  spec.width = 40;
  spec.height = 30;
  spec.cards = cards;
  return velmora::testing::MakeTestFits(spec);
}

// A binary table of 300 rows of 10 bytes and a heap of 100 bytes: 3100
// bytes of data.
std::string TableHeader() {
  std::string header;
  for (const char* card :
       {"XTENSION= 'BINTABLE'", "BITPIX  =                    8", "NAXIS   =                    2",
        "NAXIS1  =                   10", "NAXIS2  =                  300",
        "PCOUNT  =                  100", "GCOUNT  =                    1",
        "TFIELDS =                    1", "TFORM1  = '10B     '", "EXTNAME = 'TABLE   '", "END"}) {
    // Eleven 80-byte cards make 880 bytes, padded with blanks to one 2880-byte block.
    header += Card(card);
  }
  return Padded(header, ' ');
}
// 300 rows of 10 bytes and a 100-byte heap: the 3100 bytes that NAXIS1, NAXIS2 and PCOUNT promise.
std::string TableData(char fill = 'd') { return std::string(3100, fill); }

TEST(FitsFileUnits, TellWhetherTheFileHoldsEveryByteItsHeadersPromise) {
  TempDrive drive;
  const std::string primary = Primary();
  // Primary unit, table header, then table data padded with zeros; tableAt and dataAt mark where
  // the table's header and data begin.
  const std::string whole = primary + TableHeader() + Padded(TableData(), '\0');
  const std::size_t tableAt = primary.size();
  const std::size_t dataAt = tableAt + TableHeader().size();
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t units;  // whole units found
    bool cutShort;
    std::string fault;  // empty: whole
  };
  // Cutting at dataAt + 2100 leaves 3100 - 2100 = 1000 bytes missing, and cutting 1000 bytes into
  // the primary's 2400 leaves 1400 and no whole unit. Missing final padding and blank blocks are
  // no fault, but bytes that form no unit are named while both units still count.
  const Case cases[] = {
      {"whole", whole, 2, false, ""},
      {"without the padding after the last data", whole.substr(0, dataAt + 3100), 2, false, ""},
      {"blocks of blanks after the last unit", whole + std::string(2880, ' '), 2, false, ""},
      {"cut inside the table's data", whole.substr(0, dataAt + 2100), 1, true,
       "unit 2 (BINTABLE 'TABLE') promises 3100 bytes of data, and the file ends 1000 bytes "
       "before their end"},
      {"cut one byte short of its data", whole.substr(0, dataAt + 3099), 1, true,
       "unit 2 (BINTABLE 'TABLE') promises 3100 bytes of data, and the file ends 1 byte before "
       "their end"},
      {"cut inside the table's header", whole.substr(0, tableAt + 400), 1, true,
       "the file ends inside the header of its unit 2, before its END card"},
      {"cut inside the primary data", whole.substr(0, 2880 + 1000), 0, true,
       "the primary unit promises 2400 bytes of data, and the file ends 1400 bytes before their "
       "end"},
      {"the primary unit alone", primary, 1, false, ""},
      {"bytes after the last unit that are none", whole + std::string(2880, 'x'), 2, false,
       "the 2880 bytes after its 2 whole units are no FITS unit"},
      {"no FITS file", std::string(2880, 'x'), 0, false,
       "it is no FITS file (its first card is no SIMPLE card)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive.Write("f.fits", c.bytes);
    const FitsFileUnits walk = ReadFitsFileUnits("C:\\f.fits");
    EXPECT_EQ(walk.units.size(), c.units);
    EXPECT_EQ(walk.cutShort, c.cutShort);
    EXPECT_EQ(walk.fault, c.fault);
    // fileSize is the number of bytes written, however the walk ended.
    EXPECT_EQ(walk.fileSize, c.bytes.size());
  }
}

TEST(FitsFileUnits, AreTheSameButForTheirChecksumCards) {
  TempDrive drive;
  const std::string table = TableHeader() + Padded(TableData(), '\0');
  const std::string original = Primary() + table;
  drive.Write("original.fits", original);
  std::string otherPixel = original;
  // Flips one bit 100 bytes into the primary data, just past its one-block header.
  otherPixel[2880 + 100] ^= 1;
  std::string otherTable = original;
  // The table data is padded to 5760 bytes, so 2980 bytes before the end is byte 2780 of its 3100
  // real bytes.
  otherTable[original.size() - 2880 - 100] ^= 1;
  struct Case {
    const char* name;
    std::string bytes;
    bool same;
  };
  // Checksum cards of any value, and different padding after the last data, still compare as the
  // same; any other card, pixel or table byte, a missing unit or a cut file does not.
  const Case cases[] = {
      {"the same bytes", original, true},
      {"checksum cards added before END",
       Primary({"CHECKSUM= 'i3YYl2YVi2YVi2YV'   / HDU checksum updated 2026-12-15T19:50:20",
                "DATASUM = '303056393'          / data unit checksum updated"}) +
           table,
       true},
      {"checksum cards of other values",
       Primary({"CHECKSUM= 'AAAAAAAAAAAAAAAA'", "DATASUM = '1'"}) + table, true},
      {"the padding after the data other", Primary() + TableHeader() + Padded(TableData(), ' '),
       true},
      {"another card", Primary({"OBJECT  = 'M31     '"}) + table, false},
      {"another pixel", otherPixel, false},
      {"another byte of the table", otherTable, false},
      {"without the table", Primary(), false},
      {"cut short", original.substr(0, original.size() - 3000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive.Write("other.fits", c.bytes);
    // Both orders are checked, so the comparison must come out the same either way.
    EXPECT_EQ(SameUnitsButChecksums("C:\\original.fits", "C:\\other.fits"), c.same);
    EXPECT_EQ(SameUnitsButChecksums("C:\\other.fits", "C:\\original.fits"), c.same);
  }
}

}  // namespace
}  // namespace velmora::image
