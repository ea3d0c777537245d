// The program's own paths typed into the real file dialogs (Qt's dialog on
// the offscreen screen, typed into with keys): File Open, Save As and the
// setup's Save As take "C:\..." as the file it names, never as a name
// inside the folder the dialog shows.
#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/ui/settings/setup_dialog.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"
#include "file_name_typing.h"
#include "platform/qt/qt_message_service.h"

namespace fs = std::filesystem;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

// The pickers on the screen; the message boxes still from the script, so
// that what the program says is kept.
class PickersOnScreen : public platform::ScriptedMessageService {
 public:
  explicit PickersOnScreen(QWidget* parent) : pickers_(parent) {}
  std::vector<std::string> PickOpenFiles(const platform::OpenFileRequest& request) override {
    return pickers_.PickOpenFiles(request);
  }
  std::optional<std::string> PickSaveFile(const platform::SaveFileRequest& request) override {
    return pickers_.PickSaveFile(request);
  }

 private:
  platform::QtMessageService pickers_;
};

class FileDialogs : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    auto service = std::make_unique<PickersOnScreen>(&frame());
    screen_ = service.get();
    previous_ = platform::InstallMessageService(std::move(service));
  }
  void TearDown() override {
    platform::InstallMessageService(std::move(previous_));
    AppFixture::TearDown();
  }
  void Frame(const std::string& relative) {
    WriteTestFits(drive.root() / relative, StarFieldSpec({{60, 40}}, 120, 90));
  }
  // Types text into the next file dialog's name box and presses Enter, as
  // a user does; a dialog that did not take it is cancelled (and noted).
  void TypeIntoNextFileDialog(const QString& text) {
    EnterInNextFileDialog(
        [text](QFileDialog& dialog) { velmora::testing::TypeFileName(dialog, text); });
  }
  // Pastes what the clipboard holds into the next file dialog's name box
  // and presses Enter.
  void PasteIntoNextFileDialog() {
    EnterInNextFileDialog([](QFileDialog& dialog) {
      QLineEdit* edit = velmora::testing::FileNameBox(dialog);
      edit->setFocus();
      edit->selectAll();
      QTest::keySequence(edit, QKeySequence::Paste);
      if (edit->completer() && edit->completer()->popup()->isVisible()) {
        QTest::keyClick(edit->completer()->popup(), Qt::Key_Escape);
      }
    });
  }
  // Fills the next file dialog's name box and presses Enter; a box the
  // dialog shows (a name it cannot find) is closed and noted, and a dialog
  // that did not take the name is cancelled (and the name noted).
  void EnterInNextFileDialog(std::function<void(QFileDialog&)> fill) {
    WhenShown<QFileDialog>([this, fill](QFileDialog& dialog) {
      Activate(dialog);
      fill(dialog);
      if (::testing::Test::HasFatalFailure()) return;
      QLineEdit* edit = velmora::testing::FileNameBox(dialog);
      {
        const MessageBoxCloser boxes;
        QTest::keyClick(edit, Qt::Key_Return);
        refused_ << boxes.texts();
      }
      if (dialog.isVisible()) {
        refused_ << edit->text();
        dialog.reject();
      }
    });
  }
  std::vector<std::string> OpenPaths() {
    std::vector<std::string> paths;
    for (ImageDocument* doc : app->Documents()) paths.push_back(doc->pathName().toStdString());
    return paths;
  }

  PickersOnScreen* screen_ = nullptr;
  QStringList refused_;

 private:
  std::unique_ptr<platform::MessageService> previous_;
};

TEST_F(FileDialogs, OpenTakesTheProgramsPathsOneOrSeveral) {
  Frame("misc/n3.fit");
  Frame("misc/n4.fit");
  fs::create_directories(drive.root() / "night1");
  app->lastImageFolder = "C:\\night1\\";
  TypeIntoNextFileDialog("C:\\misc\\n3.fit");
  frame().RunCommand(kCmdFileOpen);
  EXPECT_EQ(OpenPaths(), std::vector<std::string>{"C:\\misc\\n3.fit"});
  frame().RunCommand(kCmdCloseAllImages);
  TypeIntoNextFileDialog("\"C:\\MISC\\N4.FIT\" \"..\\misc\\n3.fit\"");
  frame().RunCommand(kCmdFileOpen);
  EXPECT_EQ(OpenPaths(), (std::vector<std::string>{"C:\\misc\\n4.fit", "C:\\misc\\n3.fit"}));
  EXPECT_TRUE(refused_.isEmpty()) << refused_.join(" | ").toStdString();
}

TEST_F(FileDialogs, SaveAsWritesWhereTheTypedPathPoints) {
  Frame("night1/m1.fit");
  fs::create_directories(drive.root() / "misc");
  ASSERT_NE(app->OpenDocumentFile("C:\\night1\\m1.fit"), nullptr);
  screen_->Clear();
  TypeIntoNextFileDialog("C:\\misc\\saved_c.fit");
  frame().RunCommand(kCmdFileSaveAs);
  EXPECT_TRUE(refused_.isEmpty()) << refused_.join(" | ").toStdString();
  EXPECT_TRUE(fs::is_regular_file(drive.root() / "misc" / "saved_c.fit"));
  EXPECT_EQ(OpenPaths(), std::vector<std::string>{"C:\\misc\\saved_c.fit"});
  // Nothing under the typed text in the folder the dialog showed.
  for (const auto& entry : fs::directory_iterator(drive.root() / "night1")) {
    EXPECT_EQ(entry.path().filename().string().find(':'), std::string::npos) << entry.path();
  }
}

// A name whose dots part the numbers of a date is saved with the image's
// type; a name of a type the program does not write is refused, saying why.
TEST_F(FileDialogs, SaveAsGivesANameWithDotsTheImagesType) {
  Frame("night1/m1.fit");
  fs::create_directories(drive.root() / "misc");
  struct Case {
    QString typed;
    std::string saved;    // under the C: drive; nothing when refused
    std::string refusal;  // what the program says
  };
  const Case cases[] = {
      {"C:\\misc\\C2026A1_2026.03.14", "misc/C2026A1_2026.03.14.fit", ""},
      {"C:\\misc\\m1_2026.03.14.fits", "misc/m1_2026.03.14.fits", ""},
      {"C:\\misc\\chart.png", "",
       "C:\\misc\\chart.png\n\nnot saved: the name must end in .fit, .fits, .fts or .jpg "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    ASSERT_NE(app->OpenDocumentFile("C:\\night1\\m1.fit"), nullptr);
    screen_->Clear();
    TypeIntoNextFileDialog(c.typed);
    frame().RunCommand(kCmdFileSaveAs);
    EXPECT_TRUE(refused_.isEmpty()) << refused_.join(" | ").toStdString();
    if (c.refusal.empty()) {
      EXPECT_TRUE(screen_->texts().empty()) << screen_->texts().front();
      EXPECT_TRUE(fs::is_regular_file(drive.root() / c.saved));
      std::string windows = "C:\\" + c.saved;
      std::replace(windows.begin(), windows.end(), '/', '\\');
      EXPECT_EQ(OpenPaths(), std::vector<std::string>{windows});
    } else {
      EXPECT_EQ(screen_->texts(), std::vector<std::string>{c.refusal});
    }
    frame().RunCommand(kCmdCloseAllImages);
  }
  std::vector<std::string> misc;
  for (const auto& entry : fs::directory_iterator(drive.root() / "misc")) {
    misc.push_back(entry.path().filename().string());
  }
  std::sort(misc.begin(), misc.end());
  EXPECT_EQ(misc, (std::vector<std::string>{"C2026A1_2026.03.14.fit", "m1_2026.03.14.fits"}));
}

// A path copied with the line feed that ended its line, pasted into the
// name box, opens the file it names.
TEST_F(FileDialogs, APathPastedWithItsLineFeedOpensTheFile) {
  Frame("misc/n3.fit");
  fs::create_directories(drive.root() / "night1");
  app->lastImageFolder = "C:\\night1\\";
  const std::string native = (drive.root() / "misc" / "n3.fit").string();
  for (const QString& copied : {QString("C:\\misc\\n3.fit\n"), QString("C:\\misc\\n3.fit\r\n"),
                                QString::fromStdString(native + "\n")}) {
    SCOPED_TRACE(copied.toStdString());
    refused_.clear();
    QGuiApplication::clipboard()->setText(copied);
    PasteIntoNextFileDialog();
    frame().RunCommand(kCmdFileOpen);
    EXPECT_EQ(OpenPaths(), std::vector<std::string>{"C:\\misc\\n3.fit"});
    EXPECT_TRUE(refused_.isEmpty()) << refused_.join(" | ").toStdString();
    frame().RunCommand(kCmdCloseAllImages);
  }
}

TEST_F(FileDialogs, SetupSaveAsWritesWhereTheTypedPathPoints) {
  fs::create_directories(drive.root() / "CODE");
  app->startFolder = "C:\\CODE\\";
  WhenShown<SetupDialog>(
      [](SetupDialog& dialog) { dialog.findChild<QPushButton*>("saveAsButton")->click(); });
  TypeIntoNextFileDialog("C:\\CODE\\nightsetup.ini");
  frame().RunCommand(kCmdSetup);
  EXPECT_TRUE(refused_.isEmpty()) << refused_.join(" | ").toStdString();
  EXPECT_EQ(fs::file_size(drive.root() / "CODE" / "nightsetup.ini"), 2088u);
  for (const auto& entry : fs::directory_iterator(drive.root() / "CODE")) {
    EXPECT_EQ(entry.path().filename().string().find(':'), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace velmora::app::testing
