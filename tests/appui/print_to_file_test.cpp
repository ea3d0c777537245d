// File > Print (Ctrl+P) and the print preview's Print, to "Print to File
// (PDF)": the output file is named as every file of the program is, with
// its C:\ paths, typed into the dialog's box or chosen with its "..."
// button, and the PDF is written where that path points, never as a file
// of that literal name in the home folder.
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"
#include "file_name_typing.h"

namespace fs = std::filesystem;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

class PrintToFile : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // A file the dialog would write under the name as typed lands in the
    // home folder: the test's own, so that it is seen and removed.
    home_ = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    fs::create_directories(drive.root() / "home");
    setenv("HOME", (drive.root() / "home").c_str(), 1);
    fs::create_directories(drive.root() / "misc");
    WriteTestFits(drive.root() / "night1" / "m1.fit", StarFieldSpec({{60, 40}}, 120, 90));
    ASSERT_NE(app->OpenDocumentFile("C:\\night1\\m1.fit"), nullptr);
    messages->Clear();
  }
  void TearDown() override {
    if (home_) {
      setenv("HOME", home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    AppFixture::TearDown();
  }

  // The print dialog's widgets, by the names Qt gives them.
  static QLineEdit* OutputBox(QPrintDialog& dialog) {
    return dialog.findChild<QLineEdit*>("filename");
  }
  static void ChoosePdf(QPrintDialog& dialog) {
    auto* printers = dialog.findChild<QComboBox*>("printers");
    ASSERT_NE(printers, nullptr);
    const int pdf = printers->findText("Print to File (PDF)");
    ASSERT_GE(pdf, 0);
    printers->setCurrentIndex(pdf);
  }
  // Types text over what the box holds, as a user does.
  static void TypeInto(QLineEdit* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    if (box->completer() && box->completer()->popup()->isVisible()) {
      QTest::keyClick(box->completer()->popup(), Qt::Key_Escape);
    }
  }
  static void ClickPrint(QPrintDialog& dialog) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }
  // Files under the home and the current folder whose names hold a
  // drive's colon or a backslash: a Windows path taken literally.
  std::vector<std::string> LiteralNames() const {
    std::vector<std::string> names;
    for (const fs::path& folder : {drive.root() / "home", fs::current_path()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_of(":\\") != std::string::npos) names.push_back(name);
      }
    }
    return names;
  }
  bool IsPdf(const std::string& relative) const {
    return drive.Read(relative).rfind("%PDF", 0) == 0;
  }

  std::optional<std::string> home_;
};

TEST_F(PrintToFile, ThePdfIsWrittenWhereTheProgramsPathPoints) {
  struct Case {
    const char* name;
    std::function<void(QPrintDialog&)> name_it;  // what the user does in the dialog
    std::string written;                         // under the C: drive
  };
  const std::vector<Case> cases = {
      {"typed", [](QPrintDialog& d) { TypeInto(OutputBox(d), "C:\\misc\\chart.pdf"); },
       "misc/chart.pdf"},
      {"typed in other letters",
       [](QPrintDialog& d) { TypeInto(OutputBox(d), "c:\\MISC\\Chart2.pdf"); }, "misc/Chart2.pdf"},
      {"pasted with its line feed",
       [](QPrintDialog& d) {
         QGuiApplication::clipboard()->setText("C:\\misc\\chart3.pdf\n");
         QLineEdit* box = OutputBox(d);
         box->setFocus();
         box->selectAll();
         QTest::keySequence(box, QKeySequence::Paste);
         EXPECT_EQ(box->text().toStdString(), "C:\\misc\\chart3.pdf");
       },
       "misc/chart3.pdf"},
      {"chosen with ...",
       [](QPrintDialog& d) {
         WhenShown<QFileDialog>([](QFileDialog& files) {
           Activate(files);
           velmora::testing::TypeFileName(files, "C:\\misc\\chart4.pdf");
           QTest::keyClick(velmora::testing::FileNameBox(files), Qt::Key_Return);
           if (files.isVisible()) files.reject();
         });
         auto* browse = d.findChild<QAbstractButton*>("fileBrowser");
         ASSERT_NE(browse, nullptr);
         QTest::mouseClick(browse, Qt::LeftButton);
         // The choice is shown as the program shows every path.
         EXPECT_EQ(OutputBox(d)->text().toStdString(), "C:\\misc\\chart4.pdf");
       },
       "misc/chart4.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool shown = false;
    WhenShown<QPrintDialog>([&](QPrintDialog& dialog) {
      shown = true;
      Activate(dialog);
      ChoosePdf(dialog);
      c.name_it(dialog);
      ClickPrint(dialog);
      if (dialog.isVisible()) dialog.reject();
    });
    Activate(frame());
    QTest::keyClick(&frame(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(IsPdf(c.written));
    EXPECT_EQ(LiteralNames(), std::vector<std::string>{});
  }

  // The print preview's Print shows the same dialog.
  WhenShown<QPrintPreviewDialog>([](QPrintPreviewDialog& preview) {
    WhenShown<QPrintDialog>([](QPrintDialog& dialog) {
      Activate(dialog);
      ChoosePdf(dialog);
      TypeInto(OutputBox(dialog), "C:\\misc\\preview.pdf");
      ClickPrint(dialog);
      if (dialog.isVisible()) dialog.reject();
    });
    for (QAction* action : preview.findChildren<QAction*>()) {
      if (action->text() == "Print") action->trigger();
    }
    if (preview.isVisible()) preview.reject();
  });
  frame().RunCommand(kCmdPrintPreview);
  EXPECT_TRUE(IsPdf("misc/preview.pdf"));
  EXPECT_EQ(LiteralNames(), std::vector<std::string>{});
}

// A drive that is not set up is said where the user typed it; the dialog
// stays open with the name as typed, and nothing is printed.
TEST_F(PrintToFile, ANameOnADriveThatIsNotSetUpIsRefused) {
  unsetenv("VELMORA_DRIVE_Q");
  MessageBoxCloser boxes;
  bool stillOpen = false;
  QString kept;
  WhenShown<QPrintDialog>([&](QPrintDialog& dialog) {
    Activate(dialog);
    ChoosePdf(dialog);
    TypeInto(OutputBox(dialog), "Q:\\charts\\chart.pdf");
    ClickPrint(dialog);
    stillOpen = dialog.isVisible();
    kept = OutputBox(dialog)->text();
    dialog.reject();
  });
  Activate(frame());
  QTest::keyClick(&frame(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(kept.toStdString(), "Q:\\charts\\chart.pdf");
  EXPECT_EQ(boxes.texts().join(" | ").toStdString(),
            "Q:\\charts\\chart.pdf\nDrive Q: is not known: VELMORA_DRIVE_Q names its folder.");
  EXPECT_EQ(LiteralNames(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::app::testing
