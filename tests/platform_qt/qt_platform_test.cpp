#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/qt/qt_message_service.h"
#include "platform/qt/status_bar_progress.h"
#include "file_name_typing.h"
#include "temp_drive.h"

using namespace velmora::platform;
using velmora::testing::TempDrive;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "velmora-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* created = new QApplication(argc, argv);
    QApplication::setApplicationDisplayName("Velmora");
    return created;
  }();
  return *app;
}

// Runs action on the modal dialog of type T as soon as it is shown.
template <typename T>
void WhenShown(std::function<void(T*)> action) {
  auto* timer = new QTimer(&App());
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(dialog);
    }
  });
  timer->start();
}

// What a user does in a file dialog: type a name and press OK.
void Type(QFileDialog* dialog, const std::string& native) {
  dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(native));
  static_cast<QDialog*>(dialog)->accept();
}

TEST(QtMessageService, MessageBoxShowsTextCaptionButtonsAndReturnsTheClick) {
  App();
  struct Case {
    Buttons buttons;
    QMessageBox::StandardButton click;
    Answer answer;
  };
  for (const Case& c : {Case{Buttons::Ok, QMessageBox::Ok, Answer::Ok},
                        Case{Buttons::YesNo, QMessageBox::No, Answer::No},
                        Case{Buttons::YesNoCancel, QMessageBox::Cancel, Answer::Cancel},
                        Case{Buttons::RetryCancel, QMessageBox::Retry, Answer::Retry},
                        Case{Buttons::AbortRetryIgnore, QMessageBox::Ignore, Answer::Ignore},
                        Case{Buttons::OkCancel, QMessageBox::Ok, Answer::Ok}}) {
    QString seenText, seenTitle;
    int buttonCount = 0;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
      seenText = box->text();
      seenTitle = box->windowTitle();
      buttonCount = static_cast<int>(box->buttons().size());
      box->button(c.click)->click();
    });
    QtMessageService service;
    EXPECT_EQ(service.Show("C:\\astro\\Spotwell.exe    not found ! ", c.buttons, Icon::Warning, "",
                           DefaultButton::First),
              c.answer);
    EXPECT_EQ(seenText, "C:\\astro\\Spotwell.exe    not found ! ");
    EXPECT_EQ(seenTitle, "Velmora");
    EXPECT_EQ(buttonCount,
              c.buttons == Buttons::Ok                                                        ? 1
              : (c.buttons == Buttons::YesNoCancel || c.buttons == Buttons::AbortRetryIgnore) ? 3
                                                                                              : 2);
  }
}

TEST(QtMessageService, MessageBoxClosedWithEscapeAnswersItsCancellingButton) {
  App();
  WhenShown<QMessageBox>([](QMessageBox* box) { box->reject(); });
  QtMessageService service;
  EXPECT_EQ(
      service.Show("Save changes?", Buttons::YesNo, Icon::Question, "Title", DefaultButton::First),
      Answer::No);
}

TEST(QtMessageService, EnterPressesTheDefaultButtonAndEscTheCancellingOne) {
  App();
  const struct {
    Buttons buttons;
    DefaultButton defaultButton;
    Qt::Key key;
    Answer answer;
  } cases[] = {
      {Buttons::YesNo, DefaultButton::First, Qt::Key_Return, Answer::Yes},
      {Buttons::YesNo, DefaultButton::Second, Qt::Key_Return, Answer::No},
      {Buttons::YesNo, DefaultButton::Second, Qt::Key_Enter, Answer::No},
      {Buttons::YesNo, DefaultButton::Second, Qt::Key_Escape, Answer::No},
      {Buttons::YesNo, DefaultButton::First, Qt::Key_Escape, Answer::No},
      {Buttons::OkCancel, DefaultButton::Second, Qt::Key_Return, Answer::Cancel},
      {Buttons::YesNoCancel, DefaultButton::First, Qt::Key_Escape, Answer::Cancel},
  };
  for (const auto& c : cases) {
    // The key goes where the window system sends it: the focused widget.
    WhenShown<QMessageBox>([key = c.key](QMessageBox* box) {
      QWidget* focused = box->focusWidget();
      QTest::keyClick(focused ? focused : box, key);
    });
    QtMessageService service;
    EXPECT_EQ(
        service.Show("Close it without saving ?", c.buttons, Icon::Question, "", c.defaultButton),
        c.answer)
        << static_cast<int>(c.buttons) << " " << static_cast<int>(c.defaultButton) << " key "
        << c.key;
  }
}

TEST(QtMessageService, FiltersAndInitialFoldersAreConverted) {
  App();
  TempDrive drive;
  std::filesystem::create_directories(drive.root() / "Obs" / "Night 1");
  EXPECT_EQ(QtMessageService::NameFilters({{"FITS files", "*.fit;*.fits"}, {"All", "*.*"}}),
            QStringList({"FITS files (*.fit *.fits)", "All (*.*)"}));
  EXPECT_EQ(QtMessageService::NativeFolder("c:\\OBS\\night 1\\"),
            QString::fromStdString((drive.root() / "Obs" / "Night 1").string()));
  EXPECT_EQ(QtMessageService::NativeFolder(""), QDir::currentPath());
}

TEST(QtMessageService, OpenPickerStartsInTheFolderAndReturnsWindowsPaths) {
  App();
  TempDrive drive;
  drive.Write("Obs/a.fit", "x");
  drive.Write("Obs/b.fit", "x");
  QString startFolder;
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    startFolder = dialog->directory().absolutePath();
    dialog->selectFile("\"a.fit\" \"b.fit\"");
    static_cast<QDialog*>(dialog)->accept();
  });
  QtMessageService service;
  OpenFileRequest request;
  request.caption = "Open";
  request.initialFolder = "C:\\obs\\";
  request.multiple = true;
  std::vector<std::string> paths = service.PickOpenFiles(request);
  EXPECT_EQ(startFolder, QString::fromStdString((drive.root() / "Obs").string()));
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\Obs\\a.fit", "C:\\Obs\\b.fit"}));

  WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_TRUE(service.PickOpenFiles(request).empty());
}

TEST(QtMessageService, OpenPickerReturnsALinkUnderItsOwnName) {
  App();
  TempDrive drive;
  drive.Write("Archive/frame.fit", "x");
  std::filesystem::create_directories(drive.root() / "Night");
  std::filesystem::create_symlink(drive.root() / "Archive" / "frame.fit",
                                  drive.root() / "Night" / "linked.fit");
  QtMessageService service;
  OpenFileRequest request;
  request.caption = "Open";
  request.initialFolder = "C:\\Night\\";
  const std::string linked = (drive.root() / "Night" / "linked.fit").string();
  WhenShown<QFileDialog>([&linked](QFileDialog* dialog) {
    Type(dialog, linked);
    // A dialog that refused the name would otherwise wait for a user forever.
    if (dialog->isVisible()) dialog->reject();
  });
  EXPECT_EQ(service.PickOpenFiles(request), std::vector<std::string>{"C:\\Night\\linked.fit"});
}

TEST(QtMessageService, SaveAndFolderPickersReturnWindowsPaths) {
  App();
  TempDrive drive;
  std::filesystem::create_directories(drive.root() / "Out");
  QString startFile;
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    startFile = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
    Type(dialog, (drive.root() / "Out" / "new").string());
  });
  QtMessageService service;
  SaveFileRequest save;
  save.initialName = "C:\\Out\\m1.fit";
  save.defaultExtension = "fit";
  EXPECT_EQ(service.PickSaveFile(save), std::optional<std::string>("C:\\Out\\new.fit"));
  EXPECT_EQ(startFile, "m1.fit");

  WhenShown<QFileDialog>(
      [&](QFileDialog* dialog) { Type(dialog, (drive.root() / "Out").string()); });
  EXPECT_EQ(service.PickFolder("Folder", "C:\\"), std::optional<std::string>("C:\\Out"));
}

TEST(QtMessageService, ANameConfirmedWithoutExtensionTakesTheChosenTypes) {
  // The image save proposes the name without its extension; confirmed as
  // proposed it keeps the requested type, under the JPG type it becomes .jpg.
  App();
  TempDrive drive;
  std::filesystem::create_directories(drive.root() / "Out");
  QtMessageService service;
  SaveFileRequest save;
  save.initialName = "C:\\Out\\m1";
  save.filters = {{"Supported files", "*.fit;*.fits;*.obf;*.fit;*.*"},
                  {"JPG files", "*.jpg;*.jpeg"},
                  {"FIT files", "*.fit;*.fts;*.fits;*."}};
  save.defaultExtension = "fits";
  WhenShown<QFileDialog>([](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); });
  EXPECT_EQ(service.PickSaveFile(save), std::optional<std::string>("C:\\Out\\m1.fits"));
  for (const auto& [type, saved] : {std::pair{1, "C:\\Out\\m1.jpg"}, {2, "C:\\Out\\m1.fits"}}) {
    WhenShown<QFileDialog>([type = type](QFileDialog* dialog) {
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      ASSERT_NE(types, nullptr);
      types->setCurrentIndex(type);
      // What the combo box sends when the user picks an entry.
      emit types->activated(type);
      emit types->textActivated(types->currentText());
      static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(service.PickSaveFile(save), std::optional<std::string>(saved)) << type;
  }
}

TEST(QtMessageService, ASavePickerGivenAFolderOpensInItWithoutAName) {
  // The setup's "Save As" starts in the start folder: a name typed there
  // lands in that folder, where "Load  Setup" looks.
  App();
  TempDrive drive;
  std::filesystem::create_directories(drive.root() / "CODE");
  QtMessageService service;
  QString folder, name;
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    folder = dialog->directory().absolutePath();
    name = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("my");
    static_cast<QDialog*>(dialog)->accept();
  });
  SaveFileRequest save;
  save.initialName = "C:\\CODE\\";
  save.filters = {{"file Setup (*.ini )", "*.ini"}};
  save.defaultExtension = "ini";
  EXPECT_EQ(service.PickSaveFile(save), std::optional<std::string>("C:\\CODE\\my.ini"));
  EXPECT_EQ(folder.toStdString(), (drive.root() / "CODE").string());
  EXPECT_EQ(name, "");
}

TEST(QtMessageService, SavePickerAsksAboutAnOverwriteOnlyWhenTheCallerDoesNot) {
  // A caller that asks in its own words (the setup's "Save As") must not
  // have the picker ask as well: the user would be asked twice.
  App();
  TempDrive drive;
  drive.Write("Out/night.ini", "old");
  QtMessageService service;
  for (const bool confirm : {false, true}) {
    int questions = 0;
    auto* answerer = new QTimer(&App());
    answerer->setInterval(10);
    QObject::connect(answerer, &QTimer::timeout, [&questions] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++questions;
        box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
      }
    });
    answerer->start();
    WhenShown<QFileDialog>(
        [&](QFileDialog* dialog) { Type(dialog, (drive.root() / "Out" / "night.ini").string()); });
    SaveFileRequest save;
    save.initialName = "C:\\Out\\setup.ini";
    save.defaultExtension = "ini";
    save.confirmOverwrite = confirm;
    EXPECT_EQ(service.PickSaveFile(save), std::optional<std::string>("C:\\Out\\night.ini"));
    EXPECT_EQ(questions, confirm ? 1 : 0) << confirm;
    answerer->stop();
    delete answerer;
  }
}

// What a user does who types a name into the dialog's name box and presses
// Enter (a box the dialog shows meanwhile is answered by answerBoxes).
void TypeAndEnter(QFileDialog* dialog, const QString& text) {
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  velmora::testing::TypeFileName(*dialog, text);
  if (::testing::Test::HasFatalFailure()) return;
  QTest::keyClick(velmora::testing::FileNameBox(*dialog), Qt::Key_Return);
}

// The next file dialog gets text typed and Enter; one that does not take it
// is cancelled.
void TypeIntoNextDialog(const QString& text) {
  WhenShown<QFileDialog>([text](QFileDialog* dialog) {
    TypeAndEnter(dialog, text);
    if (dialog->isVisible()) dialog->reject();
  });
}

// Closes every message box shown while it lives, keeping their texts.
class BoxAnswerer {
 public:
  BoxAnswerer() : timer_(new QTimer(&App())) {
    timer_->setInterval(10);
    QObject::connect(timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts_ << box->text();
        box->accept();
      }
    });
    timer_->start();
  }
  ~BoxAnswerer() { delete timer_; }
  const QStringList& texts() const { return texts_; }

 private:
  QTimer* timer_;
  QStringList texts_;
};

// The program shows C:\ paths everywhere; typed or pasted into a picker's
// name box, such a path (another drive's, a relative one, several in quotes)
// is taken as the file it names, as a native path is.
TEST(QtMessageService, PickersTakeThePathsTheProgramShows) {
  App();
  TempDrive drive;
  drive.Write("misc/n3.fit", "x");
  drive.Write("misc/n4.fit", "x");
  drive.Write("misc/sub/n5.fit", "x");
  drive.Write("night1/m1.fit", "x");
  // Drive D: in a folder of its own beside the C: drive.
  const std::filesystem::path other =
      drive.root().parent_path() / (drive.root().filename().string() + "_d");
  std::filesystem::create_directories(other / "Frames");
  std::ofstream(other / "Frames" / "d1.fit") << "x";
  setenv("VELMORA_DRIVE_D", other.c_str(), 1);
  struct RemoveDriveD {
    std::filesystem::path root;
    ~RemoveDriveD() {
      unsetenv("VELMORA_DRIVE_D");
      std::filesystem::remove_all(root);
    }
  } removeDriveD{other};
  const QString native = QString::fromStdString((drive.root() / "misc" / "n3.fit").string());
  const QString zPath = "Z:" + QString(native).replace('/', '\\');
  BoxAnswerer boxes;  // a name refused is said in a box, closed here and noted
  QtMessageService service;
  struct OpenCase {
    QString typed;
    std::vector<std::string> chosen;
  };
  const OpenCase opens[] = {
      {"C:\\misc\\n3.fit", {"C:\\misc\\n3.fit"}},
      {"c:\\MISC\\N3.FIT", {"C:\\misc\\n3.fit"}},
      {"C:/misc/n3.fit", {"C:\\misc\\n3.fit"}},
      {zPath, {"C:\\misc\\n3.fit"}},
      {"D:\\frames\\d1.fit", {"D:\\Frames\\d1.fit"}},
      {"..\\misc\\n3.fit", {"C:\\misc\\n3.fit"}},
      {"\\misc\\sub\\n5.fit", {"C:\\misc\\sub\\n5.fit"}},
      {native, {"C:\\misc\\n3.fit"}},
      {"m1.fit", {"C:\\night1\\m1.fit"}},
      {"\"C:\\misc\\n3.fit\" \"m1.fit\" \"..\\misc\\sub\\n5.fit\"",
       {"C:\\misc\\n3.fit", "C:\\night1\\m1.fit", "C:\\misc\\sub\\n5.fit"}},
  };
  for (const bool multiple : {false, true}) {
    for (const OpenCase& c : opens) {
      if (!multiple && c.chosen.size() > 1) continue;
      TypeIntoNextDialog(c.typed);
      OpenFileRequest request;
      request.caption = "Open";
      request.initialFolder = "C:\\night1\\";
      request.multiple = multiple;
      EXPECT_EQ(service.PickOpenFiles(request), c.chosen) << c.typed.toStdString() << multiple;
    }
  }

  struct SaveCase {
    QString typed;
    std::string chosen;
  };
  for (const SaveCase& c : {SaveCase{"C:\\misc\\saved_c.fit", "C:\\misc\\saved_c.fit"},
                            SaveCase{"C:\\MISC\\saved_d", "C:\\misc\\saved_d.fit"},
                            SaveCase{"..\\misc\\sub\\saved_e.fit", "C:\\misc\\sub\\saved_e.fit"},
                            SaveCase{"D:\\frames\\saved_f.fit", "D:\\Frames\\saved_f.fit"},
                            SaveCase{"saved_g.fit", "C:\\night1\\saved_g.fit"}}) {
    TypeIntoNextDialog(c.typed);
    SaveFileRequest save;
    save.initialName = "C:\\night1\\m1.fit";
    save.defaultExtension = "fit";
    EXPECT_EQ(service.PickSaveFile(save), std::optional<std::string>(c.chosen))
        << c.typed.toStdString();
  }

  for (const QString& typed : {QString("C:\\misc\\sub"), QString("..\\MISC\\SUB")}) {
    TypeIntoNextDialog(typed);
    EXPECT_EQ(service.PickFolder("Folder", "C:\\night1\\"),
              std::optional<std::string>("C:\\misc\\sub"))
        << typed.toStdString();
  }
  EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
}

// A name the program's form cannot map (a drive that is not set up) or a
// file that is not there is refused where the user typed it: the dialog says
// so, keeps what was typed and stays open; nothing is chosen.
TEST(QtMessageService, PickersRefuseAWindowsPathThatNamesNothing) {
  App();
  TempDrive drive;
  drive.Write("night1/m1.fit", "x");
  unsetenv("VELMORA_DRIVE_Q");
  QtMessageService service;
  for (const bool save : {false, true}) {
    for (const QString& typed : {QString("Q:\\night\\x.fit"), QString("C:\\misc\\gone.fit")}) {
      if (save && typed.startsWith("C:")) continue;  // a new file is what a save names
      BoxAnswerer boxes;
      QString kept;
      bool stillOpen = false;
      WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        TypeAndEnter(dialog, typed);
        stillOpen = dialog->isVisible();
        kept = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        dialog->reject();
      });
      std::optional<std::string> chosen;
      if (save) {
        SaveFileRequest request;
        request.initialName = "C:\\night1\\";
        chosen = service.PickSaveFile(request);
      } else {
        OpenFileRequest request;
        request.initialFolder = "C:\\night1\\";
        const std::vector<std::string> paths = service.PickOpenFiles(request);
        if (!paths.empty()) chosen = paths.front();
      }
      EXPECT_EQ(chosen, std::nullopt) << typed.toStdString();
      EXPECT_TRUE(stillOpen) << typed.toStdString();
      EXPECT_EQ(kept, typed);
      ASSERT_EQ(boxes.texts().size(), 1) << typed.toStdString();
      EXPECT_TRUE(boxes.texts()[0].startsWith(typed.startsWith("Q:") ? typed : "gone.fit"))
          << boxes.texts()[0].toStdString();
      // Nothing was written beside the folder shown under the typed name.
      EXPECT_FALSE(std::filesystem::exists(drive.root() / "night1" / typed.toStdString()));
    }
  }
}

TEST(QtMessageService, ColorAndFontPickers) {
  App();
  QtMessageService service;
  WhenShown<QColorDialog>([](QColorDialog* dialog) {
    dialog->setCurrentColor(QColor(10, 20, 30));
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(service.PickColor({1, 2, 3}), std::optional<Rgb>(Rgb{10, 20, 30}));
  WhenShown<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(service.PickColor({1, 2, 3}), std::nullopt);

  WhenShown<QFontDialog>([](QFontDialog* dialog) {
    QFont font = dialog->currentFont();
    font.setPointSize(14);
    dialog->setCurrentFont(font);
    static_cast<QDialog*>(dialog)->accept();
  });
  std::optional<FontChoice> font = service.PickFont({"Sans", 10, false, false});
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->pointSize, 14);
}

TEST(StatusBarProgress, ShowsCaptionRangeAndStepsThenHides) {
  App();
  QMainWindow window;
  window.show();
  StatusBarProgress progress(window.statusBar());
  InstallProgress(&progress);
  {
    ProgressScope scope("Rotate", 4);
    EXPECT_FALSE(progress.pane()->isHidden());
    EXPECT_EQ(progress.label()->text(), "Rotate");
    EXPECT_EQ(progress.bar()->maximum(), 4);
    scope.Step();
    scope.Step();
    EXPECT_EQ(progress.bar()->value(), 2);
    scope.SetPosition(10);  // beyond the range: held at its end
    EXPECT_EQ(progress.bar()->value(), 4);
  }
  EXPECT_TRUE(progress.pane()->isHidden());
  EXPECT_EQ(progress.label()->text(), "");
  InstallProgress(nullptr);
}

TEST(StatusBarProgress, OutlivesOrPrecedesItsStatusBar) {
  App();
  auto* window = new QMainWindow;
  auto progress = std::make_unique<StatusBarProgress>(window->statusBar());
  delete window;  // takes the pane with it
  progress->Start("x", 0);
  progress.reset();
  StatusBarProgress alone(nullptr);
  alone.Start("y", 3);
  alone.Step();
  EXPECT_EQ(alone.bar()->value(), 1);
}

}  // namespace
