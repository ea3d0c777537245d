/*
 * Pins the 2088-byte settings record layout against images built by hand, independent of the
 * serializer. It then checks that serializing and parsing reverse each other exactly, including
 * padding, reserved bytes and the bytes after text terminators. Parsing is tested for each of its
 * refusals: too short, wrong tag and unterminated text. The defaults, the service-address repair
 * and the catalogue names are checked case by case, and FixedText's cutting rule comes last.
 */
#include "app/core/settings_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace velmora::app;

namespace {

// Little-endian pokes into a disk image, written independently of the
// serialiser so the tests pin the layout rather than restate it.
void PokeInt32(std::string& image, std::size_t at, std::uint32_t value) {
  // The lowest byte is written first, so 1961 becomes A9 07 00 00.
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}
void PokeDouble(std::string& image, std::size_t at, double value) {
  // memcpy takes the double's bit pattern without breaking aliasing rules; the bytes are then
  // written lowest first.
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  for (int i = 0; i < 8; ++i) image[at + i] = static_cast<char>(bits >> (8 * i));
}
void PokeText(std::string& image, std::size_t at, const std::string& text) {
  // Only text.size() bytes are overwritten and no terminator is added, so the image must already
  // hold a zero after the text.
  image.replace(at, text.size(), text);
}

// The text fields and their sizes, as the file lays them out.
struct TextField {
  std::size_t offset;
  std::size_t size;
};
// Fifteen fields. The gaps between them hold other values: 132 + 128 = 260, where an integer sits
// before the text at 264, and 1208 + 128 = 1336, which leaves room for the double at 1344.
constexpr TextField kTextFields[] = {{132, 128}, {264, 8},  {272, 8},    {312, 128},  {440, 128},
                                     {588, 4},   {592, 80}, {672, 80},   {752, 80},   {832, 80},
                                     {912, 80},  {992, 80}, {1080, 128}, {1208, 128}, {1408, 680}};

SettingsRecord Defaults() {
  SettingsRecord record;
  SetDefaultSettings(record, "C:\\obs");
  return record;
}

TEST(SettingsRecord, DefaultImageIsPinnedByteForByte) {
  // Starts as all zeros, so every byte not poked below must be zero in the serialized defaults.
  std::string expected(2088, '\0');
  PokeInt32(expected, 0, 1961);
  PokeText(expected, 132, "D:\\PPMXL\\");
  PokeInt32(expected, 260, 1);
  PokeText(expected, 264, "0");
  PokeText(expected, 272, "19");
  expected[280] = 'G';
  PokeInt32(expected, 284, 15000);
  PokeInt32(expected, 288, 200);
  PokeDouble(expected, 296, 2.0);
  PokeDouble(expected, 304, 0.02);
  PokeText(expected, 312, "C:\\obs\\Spotwell.exe");
  PokeText(expected, 440, "C:\\obs\\Gridfix1.exe");
  PokeInt32(expected, 568, 1);
  PokeInt32(expected, 572, 3);
  PokeInt32(expected, 576, 2153);
  PokeInt32(expected, 580, 1);
  PokeInt32(expected, 584, 18);
  PokeText(expected, 588, "130");
  PokeText(expected, 592, "---");
  PokeText(expected, 672, "-@-");
  PokeText(expected, 752, "---");
  PokeText(expected, 832, "---");
  PokeText(expected, 912, "---");
  PokeText(expected, 992, "GAIA-DR3");
  PokeInt32(expected, 1072, 1);
  PokeText(expected, 1080, "C:\\obs\\Gridfix2.exe");
  PokeText(expected, 1208, "C:\\obs\\Gridfix3.exe");
  PokeDouble(expected, 1344, 1.0);
  expected[1362] = '1';
  PokeText(expected, 1408, std::string(kDefaultCatalogServiceBase));

  std::string image = SerializeSettingsRecord(Defaults());
  ASSERT_EQ(image.size(), 2088u);
  // These direct checks show the tag's byte order and that each short text is followed by a zero
  // byte.
  EXPECT_EQ(image.substr(0, 4), std::string("\xA9\x07\x00\x00", 4));
  EXPECT_EQ(image.substr(588, 4), std::string("130\0", 4));
  EXPECT_EQ(image.substr(592, 4), std::string("---\0", 4));
  EXPECT_EQ(image.substr(672, 4), std::string("-@-\0", 4));
  EXPECT_EQ(image.substr(992, 9), std::string("GAIA-DR3\0", 9));
  // Comparing byte by byte reports the first offset that differs.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(image[i], expected[i]) << "byte " << i;
  }
  EXPECT_TRUE(kDefaultCatalogServiceBase.ends_with("/TAPVizieR/"));
}

TEST(SettingsRecord, DefaultsDoNotDependOnThePreviousContent) {
  SettingsRecord record = Defaults();
  record.observer.Set("someone with a long name");
  record.reserved1.fill(0x55);
  record.maxShiftPixels = 7;
  SetDefaultSettings(record, "C:\\obs\\");  // the trailing backslash is not doubled
  EXPECT_EQ(record, Defaults());
}

TEST(SettingsRecord, ProgramPathsFollowTheProgramFolderAndNeverOverrunTheirField) {
  SettingsRecord record;
  SetDefaultSettings(record, "C:\\");
  EXPECT_EQ(record.centroidToolPath.str(), "C:\\Spotwell.exe");
  EXPECT_EQ(record.cubicSolverPath.str(), "C:\\Gridfix3.exe");

  // "C:\" plus 200 letters already exceeds the 128-byte field, so the stored path is cut to 127
  // bytes and still ends with its terminator.
  SetDefaultSettings(record, "C:\\" + std::string(200, 'f'));
  EXPECT_EQ(record.linearSolverPath.str().size(), 127u);
  EXPECT_TRUE(record.linearSolverPath.IsTerminated());
  // The neighbouring field is untouched by the long path.
  EXPECT_EQ(record.speedOptimization, 1);
}

// Sets every field, padding and reserved bytes included, to a value that differs from its default.
// A field dropped by the serializer or the parser would then show in the round trip.
SettingsRecord EveryFieldChanged() {
  SettingsRecord r;
  r.recordTag = 1961;
  r.reserved1.fill(1);
  r.ppmxlFolder.Set("E:\\cat\\");
  r.accessMode = 2;
  r.magnitudeFrom.Set("5.5");
  r.magnitudeTo.Set("17.25");
  r.passBand = 'R';
  r.padding281 = {1, 2, 3};
  r.reserved2 = -7;
  r.maxShiftPixels = 999;
  r.padding292 = {4, 5, 6, 7};
  r.maxTiltDegrees = 358.5;
  r.scaleError = 0.125;
  r.centroidToolPath.Set("Z:\\opt\\v\\Spotwell.exe");
  r.linearSolverPath.Set("Z:\\opt\\v\\G1.exe");
  r.speedOptimization = 0;
  r.referenceCatalog = 5;
  r.focalLengthMm = 400;
  r.defaultOrientation = 4;
  r.reserved3 = -18;
  r.observatoryCode.Set("C95");
  r.contact.Set("J. Doe, Somewhere");
  r.email.Set("jd@example.org");
  r.observer.Set("J. Doe");
  r.measurer.Set("K. Roe");
  r.telescope.Set("0.35-m f/7 SCT + CCD");
  r.catalogName.Set("PPMXL");
  r.stepByStep = 0;
  r.highPrecision = 1;
  r.quadraticSolverPath.Set("Z:\\opt\\v\\G2.exe");
  r.cubicSolverPath.Set("Z:\\opt\\v\\G3.exe");
  r.flipNorthDown = 1;
  r.mirrorEastRight = 1;
  r.forcedPixelSize = 1.234;
  r.forcedRotation = -359.9;
  r.forcePixelSize = 1;
  r.forceRotation = 1;
  r.defaultPlateOrder = '3';
  r.padding1363 = 9;
  r.useWcsForRaDec = 1;
  r.reserved4.fill(0xEE);
  r.catalogServiceBase.Set("http://127.0.0.1:8080/TAPVizieR/");
  return r;
}

TEST(SettingsRecord, EveryFieldSurvivesARoundTrip) {
  SettingsRecord changed = EveryFieldChanged();
  std::string image = SerializeSettingsRecord(changed);
  SettingsRecordCheck check;
  std::optional<SettingsRecord> back = ParseSettingsRecord(image, &check);
  ASSERT_TRUE(back);
  EXPECT_EQ(check, SettingsRecordCheck::Valid);
  EXPECT_EQ(*back, changed);
  // Each field really moved away from its default, so none is left out.
  std::string defaults = SerializeSettingsRecord(Defaults());
  // Only the text fields are compared with the defaults here.
  for (auto [offset, size] : kTextFields) {
    EXPECT_NE(image.substr(offset, size), defaults.substr(offset, size)) << offset;
  }
}

TEST(SettingsRecord, AForeignFileWithNoiseInUnusedBytesIsWrittenBackUnchanged) {
  // A file from another program may carry anything in the reserved fields,
  // the padding and behind the terminators; it must come back byte for byte.
  std::mt19937 random(1961);
  std::string image(2088, '\0');
  // Every byte is from 1 to 255 and never zero, so only the terminators placed below end the
  // texts. The fixed seed gives the same noise on every run.
  for (char& byte : image) byte = static_cast<char>(random() % 255 + 1);
  PokeInt32(image, 0, 1961);
  // A zero in the middle of each text field makes it valid and leaves random bytes after the
  // terminator.
  for (auto [offset, size] : kTextFields) image[offset + size / 2] = '\0';
  std::optional<SettingsRecord> record = ParseSettingsRecord(image);
  ASSERT_TRUE(record);
  EXPECT_EQ(SerializeSettingsRecord(*record), image);
}

TEST(SettingsRecord, RefusesShortFilesWrongTagsAndUnterminatedTexts) {
  const std::string valid = SerializeSettingsRecord(Defaults());
  struct Case {
    std::string name;
    std::string image;
    SettingsRecordCheck why;
  };
  std::vector<Case> cases = {
      {"empty", "", SettingsRecordCheck::TooShort},
      {"2087 bytes", valid.substr(0, 2087), SettingsRecordCheck::TooShort},
      {"tag 1960", valid, SettingsRecordCheck::WrongTag},
      {"tag 1961 big-endian", valid, SettingsRecordCheck::WrongTag},
  };
  PokeInt32(cases[2].image, 0, 1960);
  // The tag's bytes in reverse order, as a big-endian writer would store 1961.
  PokeInt32(cases[3].image, 0, 0xA9070000u);
  for (auto [offset, size] : kTextFields) {
    std::string image = valid;
    // Filling a whole field with 'x' removes its terminator; there is one case for each text
    // field.
    image.replace(offset, size, std::string(size, 'x'));
    cases.push_back(
        {"text at " + std::to_string(offset), image, SettingsRecordCheck::UnterminatedText});
  }
  for (const Case& c : cases) {
    // Starting at Valid shows that the parser itself wrote the expected reason.
    SettingsRecordCheck check = SettingsRecordCheck::Valid;
    EXPECT_FALSE(ParseSettingsRecord(c.image, &check)) << c.name;
    EXPECT_EQ(check, c.why) << c.name;
  }
}

TEST(SettingsRecord, ALongerImageIsReadFromItsFirst2088Bytes) {
  SettingsRecord changed = EveryFieldChanged();
  // Only the first 2088 bytes are read, and whatever follows is ignored.
  std::string image = SerializeSettingsRecord(changed) + "trailing bytes";
  std::optional<SettingsRecord> back = ParseSettingsRecord(image);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, changed);
}

TEST(SettingsRecord, DamagedServiceAddressIsReplacedByTheDefault) {
  struct Case {
    std::string base;
    bool replaced;
  } cases[] = {{"", true},
               {"abc", true},
               {" http://x/TAPVizieR/", true},
               {"abcd", false},
               {"http://127.0.0.1/TAPVizieR/", false}};
  // The cases mark the edges: up to three characters are replaced, four are kept, and a leading
  // space is replaced even in front of a complete address.
  for (const Case& c : cases) {
    SettingsRecord record = Defaults();
    record.catalogServiceBase.Set(c.base);
    EXPECT_EQ(RepairCatalogServiceBase(record), c.replaced) << c.base;
    EXPECT_EQ(record.catalogServiceBase.str(),
              c.replaced ? std::string(kDefaultCatalogServiceBase) : c.base);
  }
}

TEST(SettingsRecord, CatalogNameFollowsTheReferenceCatalogue) {
  // Only 1, 2, 3 and 5 have a name, and 3 and 5 both give "GAIA-DR3". Zero, 4 and values outside
  // these give none.
  EXPECT_EQ(CatalogNameFor(0), std::nullopt);
  EXPECT_EQ(CatalogNameFor(1), "PPMXL");
  EXPECT_EQ(CatalogNameFor(2), "???");
  EXPECT_EQ(CatalogNameFor(3), "GAIA-DR3");
  EXPECT_EQ(CatalogNameFor(4), std::nullopt);
  EXPECT_EQ(CatalogNameFor(5), "GAIA-DR3");
  EXPECT_EQ(CatalogNameFor(-1), std::nullopt);
}

TEST(FixedText, CutsToItsFieldClearsOldBytesAndKeepsCharactersWhole) {
  // An 8-byte field holds at most 7 bytes of text plus its terminator, and Set returns false
  // whenever it had to cut.
  FixedText<8> text;
  EXPECT_TRUE(text.Set("1234567"));
  EXPECT_FALSE(text.Set("123456789"));
  EXPECT_EQ(text.str(), "1234567");
  EXPECT_TRUE(text.Set("ab"));
  // Setting a shorter text clears every byte after it, not only the first one.
  EXPECT_EQ(std::string(text.bytes().data(), 8), std::string("ab\0\0\0\0\0\0", 8));
  // "abcde" then a two-byte character that would straddle the cut.
  EXPECT_FALSE(text.Set("abcdef\xC3\xA9"));
  EXPECT_EQ(text.str(), "abcdef");
  // Here the two-byte character ends at byte 7, so it fits whole and only the 'x' is cut.
  EXPECT_FALSE(text.Set("abcde\xC3\xA9x"));
  EXPECT_EQ(text.str(), "abcde\xC3\xA9");
}

}  // namespace
