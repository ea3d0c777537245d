// The files beside an image after what the user does in its window: the
// object list read on open and added to by marking (and left alone by
// Abort), the star match file rewritten when a catalogue star is excluded
// or included and when the object editor closes with OK, the object list
// following the pixels through a flip and a save, which never replaces the
// frame without the save dialog; files dropped on the window and the
// expansion of a compressed file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <filesystem>

#include "app/ui/star_tools/catalog_star_dialog.h"
#include "app/ui/star_tools/object_editor.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/main_window.h"
#include "app_fixture.h"

namespace fs = std::filesystem;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

// A catalogue star line of the list: 52 identification columns (the last
// one the running number), x and y, filled to 80 columns.
std::string ListStarLine(char number, double x, double y) {
  std::string line(52, ' ');
  line.replace(0, 10, "GAIA 00000");
  line[10] = number;
  line[51] = number;
  char position[32];
  std::snprintf(position, sizeof position, "%9.2f%9.2f", x, y);
  line += position;
  line.resize(80, ' ');
  return line;
}

class WorkFiles : public AppFixture {
 protected:
  // 200 x 150 pixels of sky 1000 with stars at (40, 60) and (120, 110).
  ImageDocument* OpenStarField() {
    WriteTestFits(drive.root() / "field" / "star.fit", StarFieldSpec({{40, 60}, {120, 110}}));
    ImageDocument* doc = app->OpenDocumentFile("C:\\field\\star.fit");
    EXPECT_NE(doc, nullptr);
    return doc;
  }

  // Two matched catalogue stars from the list star.gaia, shown.
  void MatchTwoCatalogStars(ImageDocument* doc) {
    const std::string list = "Exposure      2024-03-01 21:30:00.00  060.0\r\n" +
                             ListStarLine('1', 100, 70) + "\r\n" + ListStarLine('2', 160, 40) +
                             "\r\n";
    drive.Write("field/star.gaia", list);
    stars::StarMatcher& m = doc->starMatcher;
    m.listFileName = "C:\\field\\star.gaia";
    m.catalogStarCount = 2;
    const float xs[] = {100, 160}, ys[] = {70, 40};
    for (int i = 0; i < 2; ++i) {
      m.workX[i] = xs[i];
      m.workY[i] = ys[i];
      m.raRad[i] = 2.6;
      m.decRad[i] = 0.2;
      m.magnitude[i] = 14;
      m.enabled[i] = 1;
    }
    doc->catalogOverlay = 1;
    doc->CatalogStarsChanged();
  }

  static QPoint ClientOf(ImageDocument* doc, int x, int r) {
    const QPoint s = doc->views().front()->scrollPosition();
    const int screenRow = doc->displayBitmap->height() - 1 - r;
    return {static_cast<int>((x + 0.5) * doc->zoom) - s.x(),
            static_cast<int>((screenRow + 0.5) * doc->zoom) - s.y()};
  }

  // How many pixels of the picture around (x, r) show palette index.
  static int CountAround(ImageDocument* doc, int x, int r, int index) {
    const QImage& picture = doc->picture();
    int n = 0;
    for (int dy = -8; dy <= 8; ++dy) {
      for (int dx = -8; dx <= 8; ++dx) {
        const int row = picture.height() - 1 - (r + dy);
        n += picture.pixelIndex(x + dx, row) == index;
      }
    }
    return n;
  }

  // The object editor answers in place of the user.
  void AnswerEditor(ObjectEditOutcome outcome, QString name = "VLM0002") {
    CurrentObjectEditor() = [outcome, name](const ObjectEditFields& fields, ImageDocument*) {
      ObjectEditResult result;
      result.outcome = outcome;
      result.fields = fields;
      result.fields.name = name;
      return result;
    };
  }

  void SetUp() override {
    AppFixture::SetUp();
    keptEditor_ = CurrentObjectEditor();
  }
  void TearDown() override {
    CurrentObjectEditor() = keptEditor_;
    AppFixture::TearDown();
  }

 private:
  ObjectEditor keptEditor_;
};

TEST_F(WorkFiles, ObjectListIsReadOnOpenAndMarkingAddsToIt) {
  const std::string first = "'VLM0001'  120.50   110.50  0.0  3.0  0.0 \r\n";
  drive.Write("field/star.xy", first);
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  ASSERT_EQ(doc->image.markedCount, 1);
  EXPECT_EQ(doc->image.markedName[0], "VLM0001");
  EXPECT_GT(CountAround(doc, 120, 110, 254), 0) << "the object is drawn";

  AnswerEditor(ObjectEditOutcome::Abort);
  SendMouse(view->viewport(), QEvent::MouseButtonPress, ClientOf(doc, 41, 61), Qt::RightButton,
            Qt::RightButton);
  EXPECT_EQ(drive.Read("field/star.xy"), first) << "Abort changes nothing on disk";
  EXPECT_EQ(doc->image.markedCount, 1);

  AnswerEditor(ObjectEditOutcome::AddModify);
  SendMouse(view->viewport(), QEvent::MouseButtonPress, ClientOf(doc, 41, 61), Qt::RightButton,
            Qt::RightButton);
  const std::string both = drive.Read("field/star.xy");
  EXPECT_EQ(both.substr(0, first.size()), first);
  EXPECT_EQ(both.substr(first.size(), 10), "'VLM0002' ");
  EXPECT_EQ(doc->image.markedCount, 2);

  // Reload reads the list again, with both objects.
  doc->ReloadFromFile();
  EXPECT_EQ(doc->image.markedCount, 2);
  EXPECT_EQ(doc->image.markedName[1], "VLM0002");
}

TEST_F(WorkFiles, ExcludingACatalogueStarRewritesTheStarMatchFile) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  MatchTwoCatalogStars(doc);
  const std::string both = drive.Read("field/star.shf");
  ASSERT_NE(both.find("GAIA 000001"), std::string::npos) << both;
  ASSERT_NE(both.find("GAIA 000002"), std::string::npos) << both;
  EXPECT_GT(CountAround(doc, 100, 70, 253), 0) << "enabled colour";

  // Double click, "Exclude Star from the calculation" stays ticked, OK.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CatalogStarDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->findChild<QCheckBox*>()->isChecked());
    dialog->accept();
  });
  SendMouse(view->viewport(), QEvent::MouseButtonDblClick, ClientOf(doc, 101, 71), Qt::LeftButton,
            Qt::LeftButton);
  const std::string excluded = drive.Read("field/star.shf");
  EXPECT_EQ(excluded.find("GAIA 000001"), std::string::npos) << excluded;
  EXPECT_NE(excluded.find("GAIA 000002"), std::string::npos);
  EXPECT_EQ(CountAround(doc, 100, 70, 253), 0) << "drawn in the excluded colour";
  EXPECT_GT(CountAround(doc, 100, 70, 255), 4);

  // A click with the Move tool takes it back in, the outline tool out again.
  doc->tool = kToolMove;
  SendMouse(view->viewport(), QEvent::MouseButtonPress, ClientOf(doc, 101, 71), Qt::LeftButton,
            Qt::LeftButton);
  SendMouse(view->viewport(), QEvent::MouseButtonRelease, ClientOf(doc, 101, 71), Qt::LeftButton,
            Qt::NoButton);
  EXPECT_EQ(drive.Read("field/star.shf"), both);
  EXPECT_GT(CountAround(doc, 100, 70, 253), 0);
  doc->tool = kToolUnnamed;
  SendMouse(view->viewport(), QEvent::MouseButtonPress, ClientOf(doc, 101, 71), Qt::LeftButton,
            Qt::LeftButton);
  EXPECT_EQ(drive.Read("field/star.shf"), excluded);
}

TEST_F(WorkFiles, ObjectEditorOkRewritesTheStarMatchFileAbortDoesNot) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  MatchTwoCatalogStars(doc);
  doc->starMatcher.enabled[1] = 0;  // excluded, the file not yet rewritten
  fs::remove(drive.root() / "field" / "star.shf");
  AnswerEditor(ObjectEditOutcome::Abort);
  SendMouse(view->viewport(), QEvent::MouseButtonPress, ClientOf(doc, 41, 61), Qt::RightButton,
            Qt::RightButton);
  EXPECT_FALSE(fs::exists(drive.root() / "field" / "star.shf"));
  EXPECT_FALSE(fs::exists(drive.root() / "field" / "star.xy"));
  AnswerEditor(ObjectEditOutcome::AddModify);
  SendMouse(view->viewport(), QEvent::MouseButtonPress, ClientOf(doc, 41, 61), Qt::RightButton,
            Qt::RightButton);
  const std::string shf = drive.Read("field/star.shf");
  EXPECT_NE(shf.find("GAIA 000001"), std::string::npos) << shf;
  EXPECT_EQ(shf.find("GAIA 000002"), std::string::npos) << shf;
  EXPECT_NE(drive.Read("field/star.xy").find("VLM0002"), std::string::npos);
}

TEST_F(WorkFiles, SaveAfterAFlipAsksAndTheObjectListFollowsThePixels) {
  const std::string listed = "'VLM0001'   40.50    60.50  0.0  3.0  0.0 \r\n";
  drive.Write("field/star.xy", listed);
  ImageDocument* doc = OpenStarField();
  const std::string raw = drive.Read("field/star.fit");
  doc->OnVerticalFlip();
  EXPECT_EQ(drive.Read("field/star.xy"), listed) << "the frame on disk is not flipped yet";

  // Save shows the save dialog on the frame's own name; cancelled, nothing
  // is written.
  messages->QueueSaveFile(std::nullopt);
  frame().RunCommand(kCmdFileSave);
  ASSERT_EQ(messages->saveRequests().size(), 1u);
  EXPECT_EQ(messages->saveRequests()[0].initialName, "C:\\field\\star.fit");
  EXPECT_EQ(drive.Read("field/star.fit"), raw);
  EXPECT_EQ(drive.Read("field/star.xy"), listed);

  // Confirmed on the same name: the flipped pixels and the flipped object.
  messages->QueueSaveFile("C:\\field\\star.fit");
  frame().RunCommand(kCmdFileSave);
  EXPECT_NE(drive.Read("field/star.fit"), raw);
  EXPECT_EQ(drive.Read("field/star.xy"), "'VLM0001'   40.50    89.50  0.0  3.0  0.0 \r\n");
  image::FitsImage saved;
  ASSERT_TRUE(saved.LoadFits("C:\\field\\star.fit"));
  EXPECT_GT(saved.PixelValueAt(40, 89), 15000);  // the star moved from row 60 to row 89
  EXPECT_LT(saved.PixelValueAt(40, 60), 2000);
}

TEST_F(WorkFiles, MarkingAFlippedFrameListsThePositionsOfTheFrameOnDisk) {
  drive.Write("field/star.xy", "'VLM0001'   40.50    60.50  0.0  3.0  0.0 \r\n");
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  doc->OnMirror();
  doc->OnVerticalFlip();
  ASSERT_NEAR(doc->image.markedX[0], 159.5, 1e-9);
  ASSERT_NEAR(doc->image.markedY[0], 89.5, 1e-9);

  // The star at (120, 110) of the file lies at (79, 39) of the turned frame.
  AnswerEditor(ObjectEditOutcome::AddModify);
  SendMouse(view->viewport(), QEvent::MouseButtonPress, ClientOf(doc, 79, 39), Qt::RightButton,
            Qt::RightButton);
  ASSERT_EQ(doc->image.markedCount, 2);
  image::FitsImage onDisk;
  ASSERT_TRUE(onDisk.LoadFits("C:\\field\\star.fit"));
  ASSERT_EQ(onDisk.ReadObjectListFile(), 0);
  ASSERT_EQ(onDisk.markedCount, 2);
  EXPECT_NEAR(onDisk.markedX[0], 40.5, 1e-9) << "the earlier object where the file has it";
  EXPECT_NEAR(onDisk.markedY[0], 60.5, 1e-9);
  EXPECT_NEAR(onDisk.markedX[1], 200 - doc->image.markedX[1], 0.006);
  EXPECT_NEAR(onDisk.markedY[1], 150 - doc->image.markedY[1], 0.006);
  EXPECT_NEAR(onDisk.markedX[1], 120.5, 1.5) << "on the star of the file";
  EXPECT_NEAR(onDisk.markedY[1], 110.5, 1.5);

  // Saved over its own file, the frame on disk is the turned one.
  messages->QueueSaveFile("C:\\field\\star.fit");
  frame().RunCommand(kCmdFileSave);
  doc->ReloadFromFile();
  EXPECT_NEAR(doc->image.markedX[0], 159.5, 1e-9);
  EXPECT_NEAR(doc->image.markedY[0], 89.5, 1e-9);
}

TEST_F(WorkFiles, DroppedFilesOpenAsFileOpenOpensThem) {
  ImageDocument* doc = OpenStarField();
  ASSERT_NE(doc, nullptr);
  WriteTestFits(drive.root() / "field" / "second.fit", TestFitsSpec{});
  app->automaticProcessing = 1;
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(
      QString::fromStdString((drive.root() / "field" / "second.fit").string()))});
  const QPoint at = frame().rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&frame(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&frame(), &drop);
  for (int i = 0; i < 20 && app->Documents().size() < 2; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(app->Documents().size(), 2u);
  EXPECT_EQ(app->ActiveDocument()->title(), "second.fit");
  EXPECT_EQ(app->automaticProcessing, 0);
}

// A compressed FITS file made with fpack, at C:\\packed\\<name>; false when
// the tools are missing. With `original`, the frame it was made from is
// kept beside it under that name, as fpack keeps it unless told otherwise.
bool PackedFits(velmora::testing::TempDrive& drive, const std::string& name,
                const TestFitsSpec& spec = TestFitsSpec{}, const std::string& original = "") {
  const QString fpack = QStandardPaths::findExecutable("fpack");
  if (fpack.isEmpty() || QStandardPaths::findExecutable("funpack").isEmpty()) return false;
  const fs::path plain = drive.root() / "packing" / "plain.fits";
  WriteTestFits(plain, spec);
  QProcess::execute(fpack, {"-D", "-Y", QString::fromStdString(plain.string())});
  fs::create_directories(drive.root() / "packed");
  fs::rename(plain.string() + ".fz", drive.root() / "packed" / name);
  if (!original.empty()) WriteTestFits(drive.root() / "packed" / original, spec);
  return true;
}

TEST_F(WorkFiles, ExpansionMessageNamesTheFileWritten) {
  struct Case {
    const char* packed;    // as the user has it
    const char* expanded;  // the file the user then opens
  };
  for (const Case& c : {Case{"x.fits.fz", "x.fits"}, Case{"y.fz", "y.fit"},
                        Case{"Z.FITS.FZ", "Z.FITS"}, Case{"w.Fz", "w.fit"}}) {
    if (!PackedFits(drive, c.packed)) GTEST_SKIP() << "fpack and funpack are not installed";
    messages->Clear();
    app->OpenImageFiles({std::string("C:\\packed\\") + c.packed});
    EXPECT_TRUE(fs::exists(drive.root() / "packed" / c.expanded)) << c.expanded;
    EXPECT_EQ(messages->texts(),
              std::vector<std::string>{std::string("C:\\packed\\") + c.packed +
                                       "\n\n  decompressed to  C:\\packed\\" + c.expanded + " "});
    EXPECT_EQ(app->CountOpenImages(), 0) << "expanded, not opened";
  }
}

TEST_F(WorkFiles, AnExpandedFileIsExpandedAgainAndAChangedOneReplacedOnlyWhenConfirmed) {
  if (!PackedFits(drive, "m.fits.fz")) GTEST_SKIP() << "fpack and funpack are not installed";
  const std::vector<std::string> packed = {"C:\\packed\\m.fits.fz"};
  app->OpenImageFiles(packed);
  const std::string expanded = drive.Read("packed/m.fits");
  // Again, with the expanded file still there.
  messages->Clear();
  app->OpenImageFiles(packed);
  EXPECT_EQ(
      messages->texts(),
      std::vector<std::string>{"C:\\packed\\m.fits.fz\n\n  decompressed to  C:\\packed\\m.fits "});
  EXPECT_EQ(drive.Read("packed/m.fits").size(), expanded.size());
  // The expanded file was changed since: kept unless the user says otherwise.
  drive.Write("packed/m.fits", "the user's calibrated frame");
  messages->Clear();
  messages->QueueAnswer(platform::Answer::No);
  app->OpenImageFiles(packed);
  EXPECT_EQ(drive.Read("packed/m.fits"), "the user's calibrated frame");
  ASSERT_EQ(messages->texts().size(), 2u);
  EXPECT_EQ(messages->texts()[1],
            "C:\\packed\\m.fits.fz\n\n  not expanded: C:\\packed\\m.fits was kept ");
  messages->QueueAnswer(platform::Answer::Yes);
  app->OpenImageFiles(packed);
  EXPECT_EQ(drive.Read("packed/m.fits").size(), expanded.size());
  image::FitsImage again;
  EXPECT_TRUE(again.LoadFits("C:\\packed\\m.fits"));
  for (const auto& entry : fs::directory_iterator(drive.root() / "packed")) {
    EXPECT_EQ(entry.path().string().find("expanding"), std::string::npos) << entry.path();
  }
}

// File > Open takes a compressed file by the rule velmora-chain takes it
// by: one cut short (a copy that did not end) is not expanded, the message
// says where it ends, and nothing is left under the frame's name; one
// beside the frame it was made from (equal but for the checksum cards
// funpack stamps) is that frame, which stays as it is.
TEST_F(WorkFiles, ACompressedFileIsExpandedOnlyWholeAndBesideItsOriginalIsThatFrame) {
  TestFitsSpec noisy;
  noisy.width = noisy.height = 200;
  for (int i = 0; i < noisy.width * noisy.height; ++i) {
    noisy.values.push_back(1000 + (i * 7919) % 4093);
  }
  if (!PackedFits(drive, "cut.fits.fz", noisy)) GTEST_SKIP() << "fpack and funpack missing";
  const std::string whole = drive.Read("packed/cut.fits.fz");
  ASSERT_GT(whole.size(), 4u * 2880);
  drive.Write("packed/cut.fits.fz", whole.substr(0, whole.size() / 2));
  messages->Clear();
  app->OpenImageFiles({"C:\\packed\\cut.fits.fz"});
  ASSERT_EQ(messages->texts().size(), 1u);
  const std::string text = messages->texts()[0];
  const std::string head =
      "C:\\packed\\cut.fits.fz\n\n decompression failed  !!! \n\nC:\\packed\\cut.fits.fz is "
      "cut short: unit 2 (BINTABLE 'COMPRESSED_IMAGE') promises ";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_NE(text.find(" before their end (a copy or a download that did not end?); copy it "
                      "again whole"),
            std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(drive.root() / "packed" / "cut.fits"));

  ASSERT_TRUE(PackedFits(drive, "kept.fits.fz", noisy, "kept.fits"));
  const std::string original = drive.Read("packed/kept.fits");
  messages->Clear();
  app->OpenImageFiles({"C:\\packed\\kept.fits.fz"});
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{
                "C:\\packed\\kept.fits.fz\n\n  decompressed to  C:\\packed\\kept.fits "});
  EXPECT_EQ(drive.Read("packed/kept.fits"), original);
  for (const auto& entry : fs::directory_iterator(drive.root() / "packed")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(WorkFiles, AFailedExpansionShowsTheToolsReason) {
  if (QStandardPaths::findExecutable("funpack").isEmpty()) GTEST_SKIP() << "funpack missing";
  drive.Write("packed/broken.fz", std::string(2880, 'x'));
  messages->Clear();
  app->OpenImageFiles({"C:\\packed\\broken.fz"});
  ASSERT_EQ(messages->texts().size(), 1u);
  const std::string text = messages->texts()[0];
  const std::string head = "C:\\packed\\broken.fz\n\n decompression failed  !!! \n\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_GT(text.size(), head.size() + 5) << "the tool's own words follow";
  EXPECT_FALSE(fs::exists(drive.root() / "packed" / "broken.fit"));
}

}  // namespace
}  // namespace velmora::app::testing
