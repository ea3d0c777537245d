#include "app/ui/window/view_geometry.h"

#include <gtest/gtest.h>

#include "app/ui/window/file_types.h"

using namespace velmora::app;

namespace {

TEST(ViewGeometry, WindowAndImageCoordinatesAtSeveralZooms) {
  struct Case {
    int px, py, sx, sy;
    float zoom;
    int x, y;
  };
  for (const Case& c : {Case{0, 0, 0, 0, 1.0f, 0, 0}, Case{10, 20, 5, 5, 1.0f, 15, 25},
                        Case{10, 20, 0, 0, 2.0f, 5, 10}, Case{11, 21, 0, 0, 2.0f, 5, 10},
                        Case{10, 20, 0, 0, 0.5f, 20, 40}, Case{3, 3, 100, 50, 4.0f, 25, 13}}) {
    ImagePoint p = WindowToImage(c.px, c.py, c.sx, c.sy, c.zoom);
    EXPECT_EQ(p.x, c.x) << c.px << "," << c.py << " z" << c.zoom;
    EXPECT_EQ(p.y, c.y) << c.px << "," << c.py << " z" << c.zoom;
    ImagePoint back = ImageToWindow(p.x, p.y, c.sx, c.sy, c.zoom);
    // Back on screen the pixel's corner lies at or before the point.
    EXPECT_LE(back.x, c.px);
    EXPECT_GT(back.x + c.zoom, c.px - 1);
  }
}

TEST(ViewGeometry, SelectionIsClampedToTheImage) {
  // A rectangle reaching past every side of a 100 x 80 image.
  SelectionBox box = SelectionFromClientRect(-20, -20, 500, 400, 0, 0, 1.0f, 100, 80);
  EXPECT_EQ(box, (SelectionBox{0, 79, 99, 0}));
  // Rows count from the bottom: a rectangle at the top of the window is the
  // high end of the buffer rows.
  box = SelectionFromClientRect(10, 0, 20, 10, 0, 0, 1.0f, 100, 80);
  EXPECT_EQ(box, (SelectionBox{10, 79, 19, 70}));
  // Zoom 2 and scrolled.
  box = SelectionFromClientRect(0, 0, 20, 20, 40, 40, 2.0f, 100, 80);
  EXPECT_EQ(box, (SelectionBox{20, 59, 29, 50}));
}

TEST(ViewGeometry, OrientationArrows) {
  EXPECT_DOUBLE_EQ(EastArrowAngle(0, 0, 0), 180);
  EXPECT_DOUBLE_EQ(NorthArrowAngle(180, 0, 0), 90);
  EXPECT_DOUBLE_EQ(EastArrowAngle(30, 0, 0), 150);
  EXPECT_DOUBLE_EQ(NorthArrowAngle(150, 0, 0), 60);
  EXPECT_DOUBLE_EQ(EastArrowAngle(30, 1, 1), -30);
  EXPECT_DOUBLE_EQ(NorthArrowAngle(-30, 1, 0), 60);
  EXPECT_EQ(ArrowEndX(100, 60, 180), 40);
  EXPECT_EQ(ArrowEndY(100, 60, 90), 40);
  OverlaySizes one = OrientationOverlaySizes(1.0f);
  EXPECT_EQ(one.offset, 94);
  EXPECT_EQ(one.length, 55);
  EXPECT_EQ(one.head, 10);
  OverlaySizes four = OrientationOverlaySizes(4.0f);
  EXPECT_EQ(four.penWidth, 2);
  EXPECT_EQ(four.offset, 108);
  EXPECT_EQ(four.length, 68);
  EXPECT_EQ(four.head, 13);
}

TEST(ViewGeometry, ProportionalScrollKeepsThePlace) {
  EXPECT_EQ(ProportionalScroll(100, 1000, 2000, 500), 200);
  EXPECT_EQ(ProportionalScroll(50, 800, 1600, 500), 100);
  EXPECT_EQ(ProportionalScroll(100, 1000, 400, 500), 0);
}

TEST(ViewGeometry, AWindowFittedToItsPictureFollowsTheWorkspace) {
  const struct {
    int position, size, wanted, oldWorkspace, workspace;
    FrameSpan expected;
  } cases[] = {
      // Cut off by a small workspace, it grows with a larger one up to its picture.
      {0, 845, 1034, 845, 1900, {0, 1034}},
      {0, 845, 1034, 845, 960, {0, 960}},
      // Its picture's size: it shrinks into a smaller workspace and stays in it.
      {100, 500, 500, 1000, 550, {100, 450}},
      {0, 1034, 1034, 1900, 700, {0, 700}},
      // Sized by the user: kept while it fits, only moved or cut to stay in sight.
      {10, 300, 1034, 1900, 1000, {10, 300}},
      {800, 300, 1034, 1900, 1000, {700, 300}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefitFrameSpan(c.position, c.size, c.wanted, c.oldWorkspace, c.workspace), c.expected)
        << c.position << " " << c.size << " " << c.wanted << " " << c.oldWorkspace << " "
        << c.workspace;
  }
}

TEST(FileTypes, TableLookups) {
  EXPECT_EQ(ImageTypeDescription(3), "JPG files");
  EXPECT_EQ(ImageTypeExtensions(20), "*.fit;*.fts;*.fits;*.");
  EXPECT_EQ(ImageTypeDescription(1), "");
  EXPECT_EQ(FilterIndexOfImageType(20, FileDirection::Save), 2);
  EXPECT_EQ(FilterIndexOfImageType(1, FileDirection::Open), -1);
  EXPECT_EQ(ImageTypeOfFilterIndex(1, FileDirection::Open), 3);
  EXPECT_EQ(ImageTypeOfFilterIndex(5, FileDirection::Open), -1);
  EXPECT_TRUE(IsImageTypeWritable(3));
  EXPECT_FALSE(IsImageTypeWritable(0));
  EXPECT_EQ(ImageTypeFilters(FileDirection::Open).size(), 3u);
}

}  // namespace
