#include "tools/skygen/fits_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "skygen_probe.h"

namespace velmora::skygen {
namespace {

Image SmallImage(const std::vector<double>& values, int width) {
  Image image;
  image.width = width;
  image.height = static_cast<int>(values.size()) / width;
  image.pixels = values;
  return image;
}

std::filesystem::path WriteBytes(const probe::TempFolder& folder, const std::string& name,
                                 const std::string& bytes) {
  std::filesystem::path path = folder.path() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(FitsWriter, CardsAreFixedFormatAndBlocksWhole) {
  FitsHeader header;
  header.Real("EXPTIME", 60.0, "%.3f", "exposure time, seconds");
  header.Text("OBJCTRA", "10 12 34.567", "RA of the image centre");
  header.Text("DATE-OBS", "2026-03-14T21:30:00.000", "UTC start of exposure");
  header.Text("OBSERVER", "O'Neil", "");
  header.Text("SHORT", "ab", "");
  header.Comment("free text");
  std::string bytes = EncodeFits(header, SmallImage({1, 2, 3, 4, 5, 6}, 3), 16);
  ASSERT_EQ(bytes.size() % 2880, 0u);
  ASSERT_EQ(bytes.size(), 2u * 2880);

  std::vector<std::string> cards;
  for (size_t pos = 0; pos < 2880; pos += 80) cards.push_back(bytes.substr(pos, 80));
  const char* order[] = {"SIMPLE  ", "BITPIX  ", "NAXIS   ", "NAXIS1  ", "NAXIS2  ",
                         "BZERO   ", "BSCALE  ", "EXPTIME ", "OBJCTRA ", "DATE-OBS",
                         "OBSERVER", "SHORT   ", "COMMENT ", "END     "};
  for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(cards[i].substr(0, 8), order[i]);
  for (size_t i = std::size(order); i < cards.size(); ++i)
    EXPECT_EQ(cards[i], std::string(80, ' '));

  EXPECT_EQ(cards[0][29], 'T');  // the logical stands in column 30
  EXPECT_EQ(cards[3].substr(8, 22), "=                    3");
  EXPECT_EQ(cards[7].substr(10, 20), "              60.000");
  EXPECT_EQ(cards[7].substr(30, 3), " / ");  // the comment's slash in column 32
  EXPECT_EQ(cards[8].substr(10, 14), "'10 12 34.567'");
  EXPECT_EQ(cards[9].substr(10, 29), "'2026-03-14T21:30:00.000' / U");
  EXPECT_EQ(cards[10].substr(10, 10), "'O''Neil '");
  EXPECT_EQ(cards[11].substr(10, 10), "'ab      '");
  EXPECT_EQ(cards[12].substr(0, 17), "COMMENT free text");
}

TEST(FitsWriter, PixelsReadBackBigEndianInBothFormats) {
  struct Case {
    double written;
    double read16;  // whole ADU, clipped to 0..65535
  };
  const Case cases[] = {{0, 0},         {1, 1},           {32767, 32767}, {32768, 32768},
                        {65535, 65535}, {70000, 65535},   {-5, 0},        {1234.6, 1235},
                        {0.49, 0},      {40000.5, 40001}, {12.25, 12},    {65534.9, 65535}};
  std::vector<double> values;
  for (const Case& c : cases) values.push_back(c.written);
  Image image = SmallImage(values, 4);
  probe::TempFolder folder;

  probe::FitsFile sixteen = probe::ReadFits(WriteBytes(folder, "a.fit", EncodeFits({}, image, 16)));
  EXPECT_EQ(sixteen.bitpix, 16);
  EXPECT_EQ(sixteen.width, 4);
  EXPECT_EQ(sixteen.height, 3);
  EXPECT_EQ(sixteen.bzero, 32768);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sixteen.pixels[i], cases[i].read16) << i;

  probe::FitsFile single = probe::ReadFits(WriteBytes(folder, "b.fit", EncodeFits({}, image, -32)));
  EXPECT_EQ(single.bitpix, -32);
  EXPECT_EQ(single.Value("BZERO"), "");
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(single.pixels[i], static_cast<float>(cases[i].written)) << i;
  }
  // Rows follow each other from the first row of the data unit.
  EXPECT_EQ(single.at(1, 2), static_cast<float>(values[9]));
}

TEST(FitsWriter, OutsideCheckerAcceptsTheFiles) {
  const char* checker = "/usr/bin/fitsverify";
  if (access(checker, X_OK) != 0) GTEST_SKIP() << "fitsverify is not installed";
  FitsHeader header;
  header.Text("DATE-OBS", "2026-03-14T21:30:00.000", "UTC start of exposure");
  header.Real("CD1_1", -4.1664e-4, "%.12E", "degrees per pixel");
  probe::TempFolder folder;
  for (int bitpix : {16, -32}) {
    std::vector<double> values(64 * 40);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i * 37 % 65536);
    auto path = WriteBytes(folder, "v" + std::to_string(bitpix + 100) + ".fit",
                           EncodeFits(header, SmallImage(values, 64), bitpix));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The checker's report goes nowhere; its exit status is the verdict.
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(checker, "fitsverify", "-q", "-e", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "BITPIX " << bitpix;
  }
}

}  // namespace
}  // namespace velmora::skygen
