// Master dark and flat applied to images as they are opened, the Dark and
// Flat dialog, AutoFlat's mark, and the statistics dialog on known images.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <filesystem>

#include "app/ui/settings/dark_flat_dialog.h"
#include "app/ui/settings/statistics_dialog.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app_fixture.h"

namespace fs = std::filesystem;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

// Every frame the Calibration fixture writes is 40 x 30, 1200 pixels; swapping the two gives a
// frame with the same count but another shape.
constexpr int kW = 40, kH = 30;

// Frame asks value(i) for each pixel in row-major order, i from 0 to width*height-1, and stores it
// as 16-bit data with bzero 32768.
TestFitsSpec Frame(int width, int height, const std::function<double(int)>& value) {
  TestFitsSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitpix = 16;
  spec.bzero = 32768;
  for (int i = 0; i < width * height; ++i) spec.values.push_back(value(i));
  return spec;
}

// Raw cycles through seven levels 10 apart: pixel 5 is 1050, pixel 9 is 1020, pixel 17 is 1030.
double Raw(int i) { return 1000 + (i % 7) * 10; }
double Dark(int i) { return i == 5 ? 5000 : 100; }                // pixel 5: dark above the image
// The other pixels cycle through 1800, 2000 and 2200 by i % 3.
double Flat(int i) { return i == 9 ? 0 : 1800 + (i % 3) * 200; }  // pixel 9: no flat

// Mark returns the two header characters starting at byte at; at + 2 must not pass the end of
// headerText.
std::string Mark(const image::FitsImage& img, size_t at) {
  return std::string(img.headerText.begin() + at, img.headerText.begin() + at + 2);
}

class Calibration : public AppFixture {
 protected:
  void SetUp() override {
    // The base fixture runs first, so the drive exists before the frames are written into it.
    AppFixture::SetUp();
    WriteTestFits(drive.root() / "raw.fit", Frame(kW, kH, Raw));
    WriteTestFits(drive.root() / "dark.fit", Frame(kW, kH, Dark));
    WriteTestFits(drive.root() / "flat.fit", Frame(kW, kH, Flat));
  }
};

TEST_F(Calibration, DarkAndFlatGiveTheExpectedPixelsAndMarks) {
  // Both masters are loaded before any image is opened, so the frame opened next is calibrated as
  // it is read.
  app->SetDarkAndFlat("C:\\dark.fit", "C:\\flat.fit", 1, 1, 0);
  ASSERT_EQ(app->applyDark, 1);
  ASSERT_EQ(app->applyFlat, 1);
  // m scales every flat-divided pixel: pixel 1 expects (1010 - 100) * m / 2000.
  const double m = app->masterFlat.rawMean;
  ImageDocument* doc = app->OpenDocumentFile("C:\\raw.fit");
  ASSERT_NE(doc, nullptr);
  const image::FitsImage& img = doc->image;
  // Pixel 5 gives 1050 - 5000, clamped to 0; pixel 9 has flat 0, so 1020 - 100 = 920 passes
  // through unscaled.
  for (int i : {0, 1, 5, 9, 17, kW * kH - 1}) {
    const double dark = std::max(0.0, Raw(i) - Dark(i));
    const double expected = Flat(i) > 0 ? dark * m / Flat(i) : dark;
    // The 1e-4 term gives pixel 5, whose expected value is 0, a bound that is not zero.
    EXPECT_NEAR(img.pixels[i], expected, 1e-3 * expected + 1e-4) << "pixel " << i;
  }
  EXPECT_EQ(img.pixels[5], 0.0f);
  EXPECT_EQ(img.darkApplied, 1);
  EXPECT_EQ(img.flatApplied, 1);
  // The dark mark sits at byte 75 and the flat mark at byte 78 of the header.
  EXPECT_EQ(Mark(img, 75), "+D");
  EXPECT_EQ(Mark(img, 78), "+F");

  // Saved and opened again it is not calibrated a second time.
  ASSERT_TRUE(doc->OnSaveDocument("C:\\cal.fit"));
  // kept is read while the first document is still open.
  const float kept = img.pixels[17];
  app->OnCloseAllImages();
  ImageDocument* again = app->OpenDocumentFile("C:\\cal.fit");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->image.darkApplied, 1);
  // The file keeps the integer pixels of the original; a second calibration
  // would subtract and scale again.
  EXPECT_NEAR(again->image.pixels[17], kept, 1.0);
}

TEST_F(Calibration, AMasterOfAnotherShapeIsNotAppliedAndLeavesNoMark) {
  // Same number of pixels, other width and height.
  WriteTestFits(drive.root() / "tall.fit", Frame(kH, kW, Dark));
  // An empty flat path with its flag 0 leaves the flat off; the dark flag stays 1 because the tall
  // master itself was readable.
  app->SetDarkAndFlat("C:\\tall.fit", "", 1, 0, 0);
  ASSERT_EQ(app->applyDark, 1);
  ImageDocument* doc = app->OpenDocumentFile("C:\\raw.fit");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->image.darkApplied, 0);
  EXPECT_NE(Mark(doc->image, 75), "+D");
  // Pixel 3 keeps its raw 1030.
  EXPECT_FLOAT_EQ(doc->image.pixels[3], Raw(3));
}

TEST_F(Calibration, AnUnreadableMasterSwitchesItsCalibrationOff) {
  app->SetDarkAndFlat("C:\\missing.fit", "C:\\flat.fit", 1, 1, 0);
  // Only the dark whose file is missing is switched off; the flat, which was read, stays on.
  EXPECT_EQ(app->applyDark, 0);
  EXPECT_FALSE(app->masterDark.HasBuffers());
  EXPECT_EQ(app->applyFlat, 1);
}

TEST_F(Calibration, AutomaticProcessingSwitchesCalibrationOff) {
  app->SetDarkAndFlat("C:\\dark.fit", "C:\\flat.fit", 1, 1, 1);
  app->automaticProcessing = 1;
  app->OnDarkAndFlat();  // no dialog: its empty values are taken
  // All three switches are off together.
  EXPECT_EQ(app->applyDark + app->applyFlat + app->cleanHotPixels, 0);
  EXPECT_FALSE(app->masterDark.HasBuffers());
  EXPECT_FALSE(app->masterFlat.HasBuffers());
}

TEST_F(Calibration, AutoFlatMarksEveryImageButWritesNoMarkWithoutAHeader) {
  ImageDocument* opened = app->OpenDocumentFile("C:\\raw.fit");
  ASSERT_NE(opened, nullptr);
  // bare is built directly rather than opened through the application, with headerLength 0 and
  // buffers allocated for 64 x 64 pixels.
  ImageDocument bare;  // an image made in memory, without a header
  bare.image.width = 64;
  bare.image.height = 64;
  bare.image.headerLength = 0;
  bare.image.AllocateBuffers();
  for (int i = 0; i < 64 * 64; ++i) bare.image.pixels[i] = 500.0f + i % 64;
  ASSERT_TRUE(bare.image.headerText.empty());
  // Without the fix the mark went into bytes 78 and 79 of an empty header.
  ImageDocument::OnAutoFlat();
  EXPECT_EQ(opened->image.flatApplied, 1);
  EXPECT_EQ(Mark(opened->image, 78), "+F");
  EXPECT_EQ(bare.image.flatApplied, 1);
  // The synthetic flat's writer may give the image a header; a mark is
  // only ever written into a whole first card.
  const auto& header = bare.image.headerText;
  if (!header.empty()) {
    // A written header must hold at least one 80-byte card, so byte 78 is inside it.
    ASSERT_GE(header.size(), 80u);
    EXPECT_EQ(Mark(bare.image, 78), "+F");
  }
}

TEST_F(Calibration, DialogTakesOneFileAndRefusesShortPaths) {
  DarkFlatDialog dialog;
  messages->QueueOpenFiles({"C:\\dark.fit"});
  dialog.OnDarkBrowse();
  EXPECT_EQ(dialog.darkEdit()->text(), "C:\\dark.fit");
  EXPECT_TRUE(dialog.applyDarkBox()->isChecked());
  // Two files picked for the flat leave its field empty and its box unchecked.
  messages->QueueOpenFiles({"C:\\a.fit", "C:\\b.fit"});
  dialog.OnFlatBrowse();
  EXPECT_EQ(dialog.flatEdit()->text(), "");
  EXPECT_FALSE(dialog.applyFlatBox()->isChecked());
  // With a two-character path in the field, clicking the box leaves it unchecked.
  dialog.flatEdit()->setText("ab");
  dialog.applyFlatBox()->click();
  EXPECT_FALSE(dialog.applyFlatBox()->isChecked());
}

class Statistics : public AppFixture {};

// "%10.2f" right-aligns two decimals in ten characters: 10 becomes "     10.00".
std::string Fixed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

TEST_F(Statistics, AFlatImageAndBoxesReachingOutside) {
  WriteTestFits(drive.root() / "flat150.fit", Frame(150, 150, [](int) { return 10.0; }));
  ImageDocument* doc = app->OpenDocumentFile("C:\\flat150.fit");
  ASSERT_NE(doc, nullptr);
  StatisticsDialog dialog;
  dialog.image = &doc->image;
  EXPECT_EQ(dialog.Text(StatisticsValue::kImageMean),
            "");  // nothing before the first recalculation
  dialog.recalculationButton()->click();
  using V = StatisticsValue;
  struct Expect {
    V control;
    double value;
  };
  // The 200 x 200 box counts 17500 outside positions as 0.
  const double outsideMean = 10.0 * 22500 / 40000;
  // (22500 * 4.375^2 + 17500 * 5.625^2) / 40000 = 24.61, so sigma is about 4.96.
  const double outsideSigma = std::sqrt(
      (22500 * std::pow(10 - outsideMean, 2) + 17500 * outsideMean * outsideMean) / 40000);
  for (const Expect& e :
       {Expect{V::kImageMean, 10}, Expect{V::kImageSigma, 0}, Expect{V::kImageClippedMean, 10},
        Expect{V::kCentre100Mean, 10}, Expect{V::kCentre100Sigma, 0},
        Expect{V::kCentre100ClippedMean, 10}, Expect{V::kCentre200Mean, outsideMean},
        Expect{V::kCentre200Sigma, outsideSigma}, Expect{V::kCentre200ClippedMean, 10}}) {
    // Unlike the plain mean of 5.63, the clipped mean of the 200 box is expected at 10.
    EXPECT_EQ(dialog.Text(e.control).toStdString(), Fixed("%10.2f", e.value))
        << static_cast<int>(e.control);
  }
  // No selection was given, so its fields stay empty.
  for (V control : {V::kSelectionMean, V::kSelectionSigma, V::kSelectionClippedMean,
                    V::kSelectionCentroidX, V::kSelectionCentroidY})
    EXPECT_EQ(dialog.Text(control), "");
}

TEST_F(Statistics, TheSelectionAndItsCentroid) {
  // A peak of 30000 above a background of 100, centred on column 40 and row 60; 81 / 4.5 = 18 in
  // the exponent puts nine pixels off at about e^-18 of the peak.
  auto star = [](int i) {
    const int c = i % 150, r = i / 150;
    return std::round(100 + 30000 * std::exp(-((c - 40) * (c - 40) + (r - 60) * (r - 60)) / 4.5));
  };
  WriteTestFits(drive.root() / "star150.fit", Frame(150, 150, star));
  ImageDocument* doc = app->OpenDocumentFile("C:\\star150.fit");
  ASSERT_NE(doc, nullptr);
  ImageView* view = doc->views().front();
  // Zoom 1 and scroll 0,0 map screen pixels one to one onto image pixels.
  doc->zoom = 1.0f;
  doc->UpdateAllViews(kHintImageChanged);
  view->SetScrollPosition({0, 0});
  // Columns 30..49 and buffer rows 50..69 (screen rows 80..99).
  view->SetTrackerRect(QRect(30, 80, 20, 20));
  const StatisticsRect rect = doc->SelectionRectOfBitmap();
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.right, 49);
  EXPECT_EQ(rect.bottom, 50);
  EXPECT_EQ(rect.top, 69);
  StatisticsDialog dialog;
  dialog.image = &doc->image;
  dialog.selection = rect;
  dialog.OnRecalculation();
  // The expected mean sums the same 20 x 20 block, 400 pixels.
  double sum = 0;
  for (int r = 50; r <= 69; ++r) {
    for (int c = 30; c <= 49; ++c) sum += star(r * 150 + c);
  }
  EXPECT_EQ(dialog.Text(StatisticsValue::kSelectionMean).toStdString(), Fixed("%10.2f", sum / 400));
  // The box holds the whole peak, so the centroid lands within 0.05 of column 40 and row 60.
  EXPECT_NEAR(dialog.Text(StatisticsValue::kSelectionCentroidX).toDouble(), 40.0, 0.05);
  EXPECT_NEAR(dialog.Text(StatisticsValue::kSelectionCentroidY).toDouble(), 60.0, 0.05);
}

}  // namespace
}  // namespace velmora::app::testing
