// File > Save in the real window, over frames as archives, pipelines and
// plate solvers leave them: what the save keeps of the file and how the
// saved frame is read again.
#include <QTest>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"
#include "image/sky_model.h"
#include "tests/image/fits_units_fixture.h"
#include "tests/support/astropy_reading.h"
#include "tests/support/fitsverify.h"
#include "tests/support/wcs_evaluator.h"

namespace fs = std::filesystem;
using namespace velmora::testing;

namespace velmora::app::testing {
namespace {

class SavedFrames : public AppFixture {
 protected:
  // Opens C:\frames\<name> holding bytes, as File > Open does.
  ImageDocument* Open(const std::string& name, const std::string& bytes) {
    drive.Write("frames/" + name, bytes);
    messages->QueueOpenFiles({"C:\\frames\\" + name});
    frame().RunCommand(kCmdFileOpen);
    ImageDocument* doc = app->ActiveDocument();
    EXPECT_NE(doc, nullptr) << name;
    return doc;
  }
  // File > Save of the active image over its own file: the save dialog
  // proposes the file's name and the user confirms it.
  void SaveOverItself(const std::string& name) {
    messages->QueueSaveFile("C:\\frames\\" + name);
    frame().RunCommand(kCmdFileSave);
  }
};

std::vector<int> Values(int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values[i] = 1000 + (i * 37) % 700;
  return values;
}

// A frame with a source table and a mask after its image, and ones whose
// image is the first extension, behind a primary header with or without
// data of its own: File > Save keeps every other unit byte for byte,
// astropy and fitsverify read the saved file as the original, and the
// program opens it again.
TEST_F(SavedFrames, SaveKeepsEveryUnitBesideTheImage) {
  const std::vector<int> values = Values(60 * 40);
  const std::vector<float> floats(values.begin(), values.end());
  const std::vector<std::string> dated = {TextCard("DATE-OBS", "2021-03-15T04:05:06.7"),
                                          NumberCard("EXPTIME", "60"), NumberCard("SECPIX1", "1.5"),
                                          NumberCard("SECPIX2", "1.5")};
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t kept;         // the units after the image
    std::size_t primaryData;  // the primary unit's own data, after its header
  };
  const std::vector<Case> cases = {
      {"pipeline.fits", ImageWithTableAndMask(16, 60, 40, dated, Int16Data(values)),
       SourceTableUnit().size() + MaskUnit(60, 40).size(), 0},
      {"archive.fits", ImageInFirstExtension(-32, 60, 40, dated, {}, FloatData(floats)),
       SourceTableUnit().size(), 0},
      {"vector.fits", ImageBehindPrimaryData(-32, 60, 40, dated, FloatData(floats)),
       SourceTableUnit().size(), PrimaryVectorData().size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageDocument* doc = Open(c.name, c.bytes);
    ASSERT_NE(doc, nullptr);
    const fs::path file = drive.root() / "frames" / c.name;
    const auto before = AstropyUnits(file);
    messages->Clear();
    SaveOverItself(c.name);
    SaveOverItself(c.name);
    EXPECT_TRUE(messages->texts().empty()) << messages->texts().front();
    const std::string saved = drive.Read("frames/" + std::string(c.name));
    EXPECT_TRUE(saved.substr(saved.size() - c.kept) == c.bytes.substr(c.bytes.size() - c.kept));
    EXPECT_TRUE(saved.substr(2880, c.primaryData) == c.bytes.substr(2880, c.primaryData));
    EXPECT_EQ(FitsverifyProblems(file), "");
    if (before) {
      EXPECT_EQ(AstropyUnits(file), before);
    }
    frame().RunCommand(kCmdCloseAllImages);
    ImageDocument* again = Open(c.name, saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->image.pixels[61], floats[61]);
    EXPECT_TRUE(messages->texts().empty()) << messages->texts().front();
    frame().RunCommand(kCmdCloseAllImages);
  }
}

// An 8-bit frame with BSCALE and BZERO is shown and saved as its bytes
// stand: a plain File > Save changes no pixel.
TEST_F(SavedFrames, SaveOfAScaledByteFrameChangesNoPixel) {
  std::string bytes(60 * 40, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  const std::vector<std::vector<std::string>> scalings = {
      {NumberCard("BSCALE", "2"), NumberCard("BZERO", "10")}, {NumberCard("BZERO", "-128")}};
  for (const auto& scaling : scalings) {
    SCOPED_TRACE(scaling.back());
    std::vector<std::string> cards = {TextCard("DATE-OBS", "2021-03-15T04:05:06.7"),
                                      NumberCard("EXPTIME", "60"), NumberCard("SECPIX1", "1.5")};
    cards.insert(cards.end(), scaling.begin(), scaling.end());
    const std::string name = "byte" + std::to_string(scaling.size()) + ".fits";
    ASSERT_NE(Open(name, ImageFile(8, 60, 40, cards, bytes)), nullptr);
    const auto before = AstropyUnits(drive.root() / "frames" / name);
    SaveOverItself(name);
    const std::string saved = drive.Read("frames/" + name);
    EXPECT_TRUE(saved.substr(saved.size() - 2880, bytes.size()) == bytes);
    EXPECT_EQ(FitsverifyProblems(drive.root() / "frames" / name), "");
    if (before) {
      EXPECT_EQ(AstropyUnits(drive.root() / "frames" / name), before);
    }
  }
}

// A plate solver's frame (its world coordinates its only centre, the pixel
// axes skewed by 5 degrees) saved with File > Save and opened again with
// the default settings is placed by its world coordinates as before, to a
// hundredth of a pixel at its corners, not by a plate about a centre card.
TEST_F(SavedFrames, ASolvedFrameIsPlacedAsBeforeOnceSaved) {
  const double s = 1.2 / 3600, t = 20 * M_PI / 180, u = 25 * M_PI / 180;
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.12E", v);
    return std::string(text);
  };
  const std::vector<std::string> cards = {TextCard("DATE-OBS", "2021-03-15T04:05:06.7"),
                                          NumberCard("EXPTIME", "60"),
                                          TextCard("CTYPE1", "RA---TAN"),
                                          TextCard("CTYPE2", "DEC--TAN"),
                                          NumberCard("CRPIX1", "100.5"),
                                          NumberCard("CRPIX2", "70.25"),
                                          NumberCard("CRVAL1", "150.25"),
                                          NumberCard("CRVAL2", "20.5"),
                                          NumberCard("CD1_1", number(-std::cos(t) * s)),
                                          NumberCard("CD1_2", number(std::sin(u) * s)),
                                          NumberCard("CD2_1", number(std::sin(t) * s)),
                                          NumberCard("CD2_2", number(std::cos(u) * s))};
  ASSERT_EQ(app->settings.useWcsForRaDec, 0);
  ImageDocument* doc =
      Open("solved.fits", ImageFile(16, 200, 150, cards, Int16Data(Values(30000))));
  ASSERT_NE(doc, nullptr);
  const double corners[][2] = {{0, 0}, {199, 0}, {0, 149}, {199, 149}};
  std::vector<image::SkyPosition> before;
  for (const auto& corner : corners) {
    before.push_back(image::SkyOfPixel(doc->image, corner[0], corner[1]));
  }
  SaveOverItself("solved.fits");
  app->OnCloseAllImages();
  ASSERT_EQ(app->CountOpenImages(), 0);
  doc = Open("solved.fits", drive.Read("frames/solved.fits"));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->image.worldCoordinates.has_value());
  for (std::size_t k = 0; k < before.size(); ++k) {
    const image::SkyPosition after = image::SkyOfPixel(doc->image, corners[k][0], corners[k][1]);
    EXPECT_LT(ArcsecondsBetween(before[k].ra, before[k].dec, after.ra, after.dec), 0.012)
        << "corner " << k;
  }
}

}  // namespace
}  // namespace velmora::app::testing
