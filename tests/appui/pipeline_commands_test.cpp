// The measuring chain's commands and dialogs in the running program: Open and
// Process, the centroid parameter dialog, the run options, the deletion of
// work files, the MPC-file panel and the commands that write and start batch
// files. Modal dialogs are driven from a timer once they are open; batch
// files go to a stand-in runner that records each start, or to the real
// runner, run to its end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "app/core/centroid_setup.h"
#include "app/core/mpc_header_file.h"
#include "app/core/settings_file.h"
#include "app/ui/chain/batch_outcome_window.h"
#include "app/ui/chain/centroid_parameter_dialog.h"
#include "app/ui/chain/delete_files_dialog.h"
#include "app/ui/chain/mpc_files_dialog.h"
#include "app/ui/chain/run_options_dialog.h"
#include "app/ui/chain/step_stop_watch.h"
#include "app/ui/chain/stop_key_watch.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/main_window.h"
#include "image/file_stamp.h"
#include "image/object_list_file.h"
#include "pause_hook_run.h"
#include "pipeline/report_journal.h"
#include "platform/process.h"
#include "platform/progress.h"
#include "platform/qt/text_editor.h"
#include "platform/scripted_message_service.h"
#include "restricted_child.h"
#include "run_folders.h"
#include "temp_drive.h"
#include "test_fits.h"

namespace fs = std::filesystem;
using namespace velmora::app;
using velmora::platform::Answer;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::TempDrive;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

namespace {

// Acts on the modal dialog of type D once it is open; a dialog that never
// opens leaves the action undone.
template <class D>
void WhenOpen(std::function<void(D&)> act) {
  QTimer::singleShot(0, [act] {
    if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) act(*dialog);
  });
}

QPushButton* ButtonOf(QWidget& dialog, const char* name) {
  return dialog.findChild<QPushButton*>(name);
}

class PipelineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((drive.root() / "profile").string()));
    Application::Profile().clear();
    app = std::make_unique<Application>();
    ASSERT_TRUE(app->InitInstance({}));
    app->settings.centroidToolPath.Set("C:\\CODE\\Spotwell.exe");
    app->settings.stepByStep = 0;
    drive.Write("CODE/Spotwell.exe", "");
    RecordingRunner();
    messages->Clear();
  }
  void TearDown() override { app.reset(); }

  // A runner that records its arguments, one a line, and its working folder.
  void RecordingRunner() {
    const std::string log = (drive.root() / "started.txt").string();
    Runner("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"" + log + "\"\npwd >> \"" + log +
           "\"\n");
  }
  void Runner(const std::string& body) {
    fs::permissions(drive.Write("CODE/batchrun", "#!/bin/sh\n" + body), fs::perms::owner_all);
  }

  void Image(const std::string& relative) {
    TestFitsSpec spec;
    spec.width = spec.height = 16;
    spec.bitpix = 16;
    spec.bzero = 32768;
    for (int i = 0; i < 256; ++i) spec.values.push_back(1000 + i);
    spec.cards = {"DATE-OBS= '2024-03-01T21:30:00'", "EXPTIME =                 60.0",
                  "XPIXSZ  =                  9.0", "YPIXSZ  =                  9.0"};
    WriteTestFits(drive.root() / relative, spec);
  }

  MainWindow& frame() { return *app->mainWindow(); }

  TempDrive drive;
  ScopedScriptedMessages messages;
  std::unique_ptr<Application> app;
};

// --- Open and Process ---------------------------------------------------------------

TEST_F(PipelineCommands, OpenAndProcessConfirmsTheCountAndOpensEveryFile) {
  for (const char* name : {"n/a.fit", "n/b.fit", "n/c.fit"}) Image(name);
  const std::vector<std::string> files = {"C:\\n\\a.fit", "C:\\n\\b.fit", "C:\\n\\c.fit"};
  messages->QueueOpenFiles(files);
  messages->QueueAnswer(Answer::No);
  frame().RunCommand(kCmdOpenAndProcess);
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"3  files selected for automatic process confirm ? "});
  EXPECT_EQ(app->CountOpenImages(), 0);
  EXPECT_EQ(app->automaticProcessing, 0);
  ASSERT_EQ(messages->openRequests().size(), 1u);
  EXPECT_TRUE(messages->openRequests()[0].multiple);
  EXPECT_EQ(messages->openRequests()[0].filters[0].patterns, "*.fit;*.fits;*.fts;*.obf");

  messages->QueueOpenFiles(files);
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  EXPECT_EQ(app->CountOpenImages(), 3);
  EXPECT_EQ(app->automaticProcessing, 0);
  // The tiny frames hold no stars: the run ends by naming every file that is
  // not ready for measuring, with the step that failed.
  ASSERT_EQ(messages->texts().size(), 3u);
  EXPECT_EQ(messages->texts()[2],
            "3 of 3 files are not ready for measuring:\na.fit: star finding: no stars found\n"
            "b.fit: star finding: no stars found\nc.fit: star finding: no stars found");
  messages->Clear();
  messages->QueueOpenFiles({"C:\\n\\a.fit", "C:\\n\\missing.fit"});
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  ASSERT_FALSE(messages->texts().empty());
  EXPECT_EQ(messages->texts().back(),
            "2 of 2 files are not ready for measuring:\na.fit: star finding: no stars found\n"
            "missing.fit: could not be opened");
}

// An image that is open already is measured like the others, and each
// file is listed with its own reason only.
TEST_F(PipelineCommands, OpenAndProcessMeasuresImagesThatAreOpenAlready) {
  for (const char* name : {"n/a.fit", "n/b.fit"}) Image(name);
  ASSERT_NE(app->OpenDocumentFile("C:\\n\\b.fit"), nullptr);
  messages->Clear();
  messages->QueueOpenFiles({"C:\\n\\a.fit", "C:\\n\\b.fit"});
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  EXPECT_EQ(app->CountOpenImages(), 2);
  ASSERT_EQ(messages->texts().size(), 2u);
  EXPECT_EQ(messages->texts()[1],
            "2 of 2 files are not ready for measuring:\na.fit: star finding: no stars found\n"
            "b.fit: star finding: no stars found");
}

#ifdef VELMORA_SAMPLE_NIGHT
// A frame of the sample night that the user has open is matched and gets
// its star match file, as the frames opened by the run do.
TEST_F(PipelineCommands, OpenAndProcessOverAnOpenFrameWritesItsStarMatchFile) {
  const fs::path night = VELMORA_SAMPLE_NIGHT;
  fs::create_directories(drive.root() / "night1");
  for (const char* frame : {"night1_01", "night1_02"}) {
    for (const char* extension : {".fit", ".gaia", ".xy"}) {
      fs::copy_file(night / (std::string(frame) + extension),
                    drive.root() / "night1" / (std::string(frame) + extension));
    }
  }
  ASSERT_NE(app->OpenDocumentFile("C:\\night1\\night1_01.fit"), nullptr);
  messages->Clear();
  messages->QueueOpenFiles({"C:\\night1\\night1_01.fit", "C:\\night1\\night1_02.fit"});
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"2  files selected for automatic process confirm ? "});
  EXPECT_TRUE(fs::exists(drive.root() / "night1" / "night1_01.shf"));
  EXPECT_TRUE(fs::exists(drive.root() / "night1" / "night1_02.shf"));
}

// A frame copied over an older one of the same name meets the older one's
// catalogue list: the list's Exposure line would date this frame's report
// lines with the older frame's time. Its star match file is refused, with
// both times named, and nothing is left to measure.
TEST_F(PipelineCommands, OpenAndProcessRefusesTheListOfTheFrameItReplaced) {
  const fs::path night = VELMORA_SAMPLE_NIGHT;
  fs::create_directories(drive.root() / "night1");
  fs::copy_file(night / "night1_02.fit", drive.root() / "night1" / "night1_01.fit");
  for (const char* extension : {".gaia", ".xy"}) {
    fs::copy_file(night / (std::string("night1_01") + extension),
                  drive.root() / "night1" / (std::string("night1_01") + extension));
  }
  messages->QueueOpenFiles({"C:\\night1\\night1_01.fit"});
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  const std::string why =
      "the catalogue star list C:\\night1\\night1_01.gaia dates the observation 2026-03-14 "
      "21:30:00.00, 060.0 s; the frame night1_01.fit 2026-03-14 21:34:00.00, 060.0 s";
  EXPECT_EQ(messages->texts(),
            (std::vector<std::string>{
                "1  files selected for automatic process confirm ? ",
                "Star match file C:\\night1\\night1_01.shf not written: " + why +
                    ".\n\n The report lines would carry the list's time. Make the list again "
                    "for this frame, or correct the frame's date and time (Edit Image "
                    "Date/Time). ",
                "1 of 1 files are not ready for measuring:\nnight1_01.fit: star match file: not "
                "written: " +
                    why}));
  EXPECT_FALSE(fs::exists(drive.root() / "night1" / "night1_01.shf"));
}
#endif

#if defined(VELMORA_SAMPLE_NIGHT)
// Two frames whose headers state no date and start time, the second under
// a copy of the first's catalogue list: both take the first frame's time,
// and each one's report line would replace the other's. Centroid And
// Astrometry over both refuses the run, naming both and how to date them,
// and starts nothing.
TEST_F(PipelineCommands, CentroidAndAstrometryRefusesImagesThatWouldShareAReportTime) {
  const fs::path night = VELMORA_SAMPLE_NIGHT;
  fs::create_directories(drive.root() / "night1");
  for (const char* frame : {"night1_01", "night1_02"}) {
    for (const char* extension : {".fit", ".xy"}) {
      fs::copy_file(night / (std::string(frame) + extension),
                    drive.root() / "night1" / (std::string(frame) + extension));
    }
    fs::copy_file(night / "night1_01.gaia",
                  drive.root() / "night1" / (std::string(frame) + ".gaia"));
    std::string bytes = drive.Read(std::string("night1/") + frame + ".fit");
    for (const char* keyword : {"DATE-OBS", "TIME-OBS"}) {
      const std::size_t at = bytes.find(keyword);
      ASSERT_EQ(at % 80, 0u);
      bytes.replace(at, 80,
                    ("COMMENT no " + std::string(keyword) + std::string(80, ' ')).substr(0, 80));
    }
    drive.Write(std::string("night1/") + frame + ".fit", bytes);
  }
  for (const char* program : {"CODE/Gridfix1.exe", "pellucor1.dll", "pellucor2.dll"}) {
    drive.Write(program, "");
  }
  app->settings.linearSolverPath.Set("C:\\CODE\\Gridfix1.exe");
  app->settings.defaultPlateOrder = '1';
  messages->QueueOpenFiles({"C:\\night1\\night1_01.fit", "C:\\night1\\night1_02.fit"});
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  ASSERT_TRUE(fs::exists(drive.root() / "night1" / "night1_01.shf"));
  ASSERT_TRUE(fs::exists(drive.root() / "night1" / "night1_02.shf"));
  messages->Clear();
  WhenOpen<RunOptionsDialog>(
      [](RunOptionsDialog& dialog) { ButtonOf(dialog, "okButton")->click(); });
  frame().RunCommand(kCmdCentroidAndAstrometry);
  const std::string undated =
      " states no date and start time of its own and takes those of its catalogue star list (a "
      "list copied from another frame's dates it as that frame): give it its own with Edit Image "
      "Date/Time and Save, or DATE-OBS in its header. ";
  EXPECT_EQ(
      messages->texts(),
      std::vector<std::string>{
          "C:\\night1\\night1_01 and C:\\night1\\night1_02 would each give VLM0001 the report "
          "time 2026 03 14.896181: the reports keep one line per object and time, so each "
          "image's line would replace the other's, and none of them is measured. "
          "C:\\night1\\night1_01" +
          undated + "C:\\night1\\night1_02" + undated + "\n\nNothing was started."});
  EXPECT_FALSE(fs::exists(drive.root() / "started.txt"));
  EXPECT_FALSE(fs::exists(drive.root() / "CODE" / "runs"));
}
#endif

TEST_F(PipelineCommands, OpenAndProcessWithMoreThanAThousandFilesDoesNothing) {
  messages->QueueOpenFiles(std::vector<std::string>(1001, "C:\\n\\a.fit"));
  app->OnOpenAndProcess();
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_EQ(app->CountOpenImages(), 0);
}

TEST_F(PipelineCommands, OpenAndProcessStartsInTheLastImageFolderOnlyWhenLongerThanTwo) {
  for (const std::string& folder : {std::string("C:"), std::string("C:\\n\\")}) {
    app->lastImageFolder = folder;
    app->OnOpenAndProcess();  // the picker is cancelled
  }
  ASSERT_EQ(messages->openRequests().size(), 2u);
  EXPECT_EQ(messages->openRequests()[0].initialFolder, "");
  EXPECT_EQ(messages->openRequests()[1].initialFolder, "C:\\n\\");
}

TEST_F(PipelineCommands, StopKeysEndTheRunAtTheFileBeingOpened) {
  for (const char* name : {"n/a.fit", "n/b.fit", "n/c.fit"}) Image(name);
  // Esc pressed before the run stops the reading of the first file, which
  // is then not opened; Ctrl-Break ends the run after the file.
  const std::string readingStopped =
      "1 of 1 files are not ready for measuring:\na.fit: reading the image: stopped";
  const std::string opened =
      "1 of 1 files are not ready for measuring:\na.fit: star finding: no stars found";
  struct Case {
    std::vector<Qt::Key> keys;
    std::vector<std::string> messages;
    int openImages;
  };
  for (const Case& c :
       {Case{{Qt::Key_Escape}, {"Stopped automatic process (ESC)", readingStopped}, 0},
        Case{{Qt::Key_Cancel}, {"Stopped automatic process (CANC)", opened}, 1},
        Case{
            {Qt::Key_Escape, Qt::Key_Cancel},
            {"Stopped automatic process (ESC)", "Stopped automatic process (CANC)", readingStopped},
            0}}) {
    app->OnCloseAllImages();
    messages->Clear();
    messages->QueueOpenFiles({"C:\\n\\a.fit", "C:\\n\\b.fit", "C:\\n\\c.fit"});
    messages->QueueAnswer(Answer::Yes);
    for (Qt::Key key : c.keys) {
      QCoreApplication::postEvent(&frame(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
      QCoreApplication::postEvent(&frame(), new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    }
    app->OnOpenAndProcess();
    std::vector<std::string> expected = {"3  files selected for automatic process confirm ? "};
    expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    // Only the file the run was at is named.
    EXPECT_EQ(messages->texts(), expected);
    EXPECT_EQ(app->CountOpenImages(), c.openImages);
    EXPECT_EQ(app->automaticProcessing, 0);
  }
}

TEST_F(PipelineCommands, TheBreakKeyIsKnownInEveryFormItArrivesIn) {
  // Ctrl+Break: Cancel on some systems, Pause with Ctrl on others, and on
  // X11 the keysym Break, for which Qt has no key (key 0).
  const struct {
    const char* what;
    QKeyEvent event;
    StopKey stop;
  } cases[] = {
      {"Esc", QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier), StopKey::Escape},
      {"Cancel", QKeyEvent(QEvent::KeyPress, Qt::Key_Cancel, Qt::NoModifier), StopKey::Break},
      {"Ctrl+Pause", QKeyEvent(QEvent::KeyPress, Qt::Key_Pause, Qt::ControlModifier),
       StopKey::Break},
      {"Pause alone", QKeyEvent(QEvent::KeyPress, Qt::Key_Pause, Qt::NoModifier), StopKey::None},
      {"X11 Break keysym", QKeyEvent(QEvent::KeyPress, 0, Qt::ControlModifier, 127, 0xFF6B, 0x4),
       StopKey::Break},
      {"X11 Ctrl on the Pause key",
       QKeyEvent(QEvent::KeyPress, 0, Qt::ControlModifier, 127, 0, 0x4), StopKey::Break},
      {"another unknown key",
       QKeyEvent(QEvent::KeyPress, 0, Qt::ControlModifier, 200, 0x1008FF12, 0x4), StopKey::None},
  };
  for (const auto& c : cases) EXPECT_EQ(StopKeyOf(c.event), c.stop) << c.what;

  for (const char* name : {"n/a.fit", "n/b.fit"}) Image(name);
  messages->QueueOpenFiles({"C:\\n\\a.fit", "C:\\n\\b.fit"});
  messages->QueueAnswer(Answer::Yes);
  QCoreApplication::postEvent(
      &frame(), new QKeyEvent(QEvent::KeyPress, 0, Qt::ControlModifier, 127, 0xFF6B, 0x4));
  QCoreApplication::postEvent(
      &frame(), new QKeyEvent(QEvent::KeyRelease, 0, Qt::ControlModifier, 127, 0xFF6B, 0x4));
  app->OnOpenAndProcess();
  EXPECT_EQ(messages->texts(),
            (std::vector<std::string>{"2  files selected for automatic process confirm ? ",
                                      "Stopped automatic process (CANC)",
                                      "1 of 1 files are not ready for measuring:\na.fit: star "
                                      "finding: no stars found"}));
  EXPECT_EQ(app->CountOpenImages(), 1);
}

#ifdef VELMORA_SAMPLE_NIGHT
namespace {

// Presses Esc as a step of the run begins: the step that shows `caption`
// in the progress for the `nth` time. The pause after the key makes the
// step's next look at the input come after it.
class EscAtStep : public velmora::platform::Progress {
 public:
  EscAtStep(QWidget& target, std::string caption, int nth)
      : target_(target), caption_(std::move(caption)), nth_(nth) {
    previous_ = velmora::platform::InstallProgress(this);
  }
  ~EscAtStep() override { velmora::platform::InstallProgress(previous_); }
  void Start(const std::string& caption, int) override {
    captions.push_back(caption);
    if (caption != caption_ || ++seen_ != nth_) return;
    QCoreApplication::postEvent(&target_,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(&target_,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
    pressed.start();
    QThread::msleep(kStepInputIntervalMs + 5);
  }
  void Step() override {}
  void SetPosition(int) override {}
  void Clear() override {}

  std::vector<std::string> captions;  // every step shown, in order
  QElapsedTimer pressed;              // started when Esc was pressed

 private:
  QWidget& target_;
  std::string caption_;
  int nth_;
  int seen_ = 0;
  velmora::platform::Progress* previous_;
};

}  // namespace

TEST_F(PipelineCommands, EscStopsTheRunAtEveryStepOfAFrame) {
  // Esc acts while a frame is read, while its stars are searched and while
  // it is matched: the run stops at the frame, which is named in the
  // report, and no star match file is written from half-made work.
  const fs::path night = VELMORA_SAMPLE_NIGHT;
  fs::create_directories(drive.root() / "obs");
  std::vector<std::string> files;
  for (const char* frameName : {"night1_01", "night1_02", "night1_03"}) {
    fs::copy_file(night / (std::string(frameName) + ".fit"),
                  drive.root() / "obs" / (std::string(frameName) + ".fit"));
    fs::copy_file(night / (std::string(frameName) + ".gaia"),
                  drive.root() / "obs" / (std::string(frameName) + ".gaia"));
    files.push_back("C:\\obs\\" + std::string(frameName) + ".fit");
  }
  app->settings.referenceCatalog = 3;
  app->settings.speedOptimization = 0;
  const std::string stopped = "1 of 1 files are not ready for measuring:\nnight1_01.fit: ";
  struct Case {
    const char* step;
    const char* caption;
    int nth;
    std::string report;
    int openImages;
    bool starsKept;  // the stars found before the matching was stopped
  };
  const Case cases[] = {
      {"reading the pixels", "Processing", 1, stopped + "reading the image: stopped", 0, false},
      {"cutting the star mask", "Erosion ", 1, stopped + "catalogue matching: stopped", 1, false},
      {"scanning for stars", "Finding stars", 1, stopped + "catalogue matching: stopped", 1, false},
      {"voting the matching", "Processing", 2, stopped + "catalogue matching: stopped", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    app->OnCloseAllImages();
    messages->Clear();
    messages->QueueOpenFiles(files);
    messages->QueueAnswer(Answer::Yes);
    EscAtStep esc(frame(), c.caption, c.nth);
    app->OnOpenAndProcess();
    ASSERT_TRUE(esc.pressed.isValid()) << "no step shows " << c.caption;
    // It stops: the rest of the frame's work is dropped, and the run does
    // not go on to the next frame (a generous bound; figures are measured
    // elsewhere).
    EXPECT_LT(esc.pressed.elapsed(), 10000);
    EXPECT_EQ(messages->texts(),
              (std::vector<std::string>{"3  files selected for automatic process confirm ? ",
                                        "Stopped automatic process (ESC)", c.report}));
    EXPECT_EQ(app->CountOpenImages(), c.openImages);
    for (ImageDocument* doc : app->Documents()) {
      EXPECT_EQ(doc->image.starCount > 0, c.starsKept);
      EXPECT_EQ(doc->catalogOverlay, 0);
    }
    for (const char* frameName : {"night1_01", "night1_02", "night1_03"}) {
      EXPECT_FALSE(fs::exists(drive.root() / "obs" / (std::string(frameName) + ".shf")))
          << frameName;
    }
    EXPECT_EQ(app->automaticProcessing, 0);
  }

  // Without a key the run matches every frame.
  app->OnCloseAllImages();
  messages->Clear();
  messages->QueueOpenFiles(files);
  messages->QueueAnswer(Answer::Yes);
  app->OnOpenAndProcess();
  EXPECT_EQ(messages->texts().size(), 1u);
  for (const char* frameName : {"night1_01", "night1_02", "night1_03"}) {
    EXPECT_TRUE(fs::exists(drive.root() / "obs" / (std::string(frameName) + ".shf"))) << frameName;
  }
}
#endif

TEST_F(PipelineCommands, MenusHoldTheCommands) {
  QAction* process = frame().Action(kCmdOpenAndProcess);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->text(), "Open and Process");
  const QList<QAction*> file = frame().menuBar()->actions().front()->menu()->actions();
  const qsizetype open = file.indexOf(frame().Action(kCmdFileOpen));
  ASSERT_GE(open, 0);
  EXPECT_EQ(file.value(open + 1), process);
  for (auto [id, text] : {std::pair{kCmdCentroidStep1, "Centroid ( step 1 )"},
                          std::pair{kCmdRecentroidStep2, "Recentroid ( step 2 )"},
                          std::pair{kCmdAstrometricSolution, "Astrometric Solution (step 3)"},
                          std::pair{kCmdCentroidAndAstrometry, "Centroid And Astrometry"},
                          std::pair{kCmdEditMpcFiles, "Edit MPC Files"}}) {
    ASSERT_NE(frame().Action(id), nullptr) << text;
    EXPECT_EQ(frame().Action(id)->text(), text);
  }
}

// --- centroid parameters ------------------------------------------------------------

TEST_F(PipelineCommands, VerboseToggleAlternatesAndReadsAnythingElseAsFalse) {
  CentroidParameterDialog dialog(app->centroidSetup);
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.okButton()->text(), "OK");
  EXPECT_TRUE(dialog.edit(0)->isReadOnly());
  dialog.edit(0)->setText(".FALSE.");
  dialog.OnToggleVerbose();
  EXPECT_EQ(dialog.edit(0)->text(), ".TRUE.");
  dialog.OnToggleVerbose();
  EXPECT_EQ(dialog.edit(0)->text(), ".FALSE.");
  dialog.edit(0)->setText(".false.");
  dialog.OnToggleVerbose();
  EXPECT_EQ(dialog.edit(0)->text(), ".FALSE.");
}

TEST_F(PipelineCommands, AbortKeepsTheFileButAResetIsWrittenAtOnce) {
  const std::string before = drive.Read("CODE/centroid.setup");
  {
    CentroidParameterDialog dialog(app->centroidSetup);
    dialog.OnInitDialog();
    dialog.edit(5)->setText("9.9");
    dialog.reject();
  }
  EXPECT_EQ(drive.Read("CODE/centroid.setup"), before);

  CentroidSetup edited = app->centroidSetup;
  edited.texts[5] = "7.5";
  ASSERT_TRUE(SaveCentroidSetup(edited));
  CentroidParameterDialog dialog(app->centroidSetup);
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.edit(5)->text(), "7.5");
  dialog.OnResetStandard();
  dialog.reject();
  CentroidSetup defaults;
  SetDefaultCentroidSetup(defaults);
  EXPECT_EQ(app->centroidSetup, defaults);
  EXPECT_EQ(drive.Read("CODE/centroid.setup"), FormatCentroidSetup(defaults));
}

TEST_F(PipelineCommands, TheDialogShowsTheLastGoodValueInPlaceOfOneOutOfRange) {
  CentroidSetup edited = app->centroidSetup;
  edited.texts[3] = "2.5";
  ASSERT_TRUE(SaveCentroidSetup(edited));
  {
    CentroidParameterDialog dialog(app->centroidSetup);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.edit(3)->text(), "2.5");
    dialog.reject();
  }
  edited.texts[3] = "500";
  ASSERT_TRUE(SaveCentroidSetup(edited));
  messages->Clear();
  CentroidParameterDialog dialog(app->centroidSetup);
  dialog.OnInitDialog();
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"Setup error: record 4 of the setup file "
                                     "C:\\CODE\\centroid.setup gives the default gain 500; it "
                                     "must be from 0.01 to 100"});
  EXPECT_EQ(dialog.edit(3)->text(), "2.5");
  dialog.reject();
}

TEST_F(PipelineCommands, SaveWritesTheEditedTexts) {
  CentroidParameterDialog dialog(app->centroidSetup);
  dialog.OnInitDialog();
  dialog.edit(4)->setText("12345");
  EXPECT_TRUE(dialog.OnSaveAsDefault());
  EXPECT_EQ(app->centroidSetup.texts[4], "12345");
  CentroidSetup read;
  LoadCentroidSetup(read);
  EXPECT_EQ(read.texts[4], "12345");
}

TEST_F(PipelineCommands, AValueSpotwellWouldRefuseIsNamedAndNothingIsSavedOrStarted) {
  Image("obs/m1.fit");
  drive.Write("obs/m1.shf", "stars\n");
  ImageDocument* doc = app->OpenDocumentFile("C:\\obs\\m1.fit");
  ASSERT_NE(doc, nullptr);
  const std::string before = drive.Read("CODE/centroid.setup");
  messages->Clear();
  bool stayedOpen = false;
  WhenOpen<CentroidParameterDialog>([&stayedOpen](CentroidParameterDialog& dialog) {
    dialog.edit(3)->setText("-1");
    dialog.edit(8)->setText("999");
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.findChild<QPushButton*>("saveDefaultButton"), Qt::LeftButton);
    stayedOpen = dialog.isVisible() && dialog.edit(3)->selectedText() == "-1";
    dialog.reject();
  });
  frame().RunCommand(kCmdCentroidStep1);
  EXPECT_TRUE(stayedOpen);
  const std::string gain =
      "Default gain: \"-1\" cannot be written to the setup file as it is: a value has no sign, "
      "blank or comma";
  // No object is marked: the step warns first, as always.
  EXPECT_EQ(messages->texts(),
            (std::vector<std::string>{"No Object Selected  in to  m1", gain, gain}));
  EXPECT_EQ(drive.Read("CODE/centroid.setup"), before);
  velmora::testing::RunFolders runs(drive, "CODE");
  EXPECT_TRUE(runs.None());

  // Corrected, the values are saved and the step goes on.
  messages->Clear();
  WhenOpen<CentroidParameterDialog>([](CentroidParameterDialog& dialog) {
    dialog.edit(3)->setText("2.5");
    dialog.edit(8)->setText("80");
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  });
  frame().RunCommand(kCmdCentroidStep1);
  EXPECT_NE(drive.Read("CODE/centroid.setup").find("2.5       default gain"), std::string::npos);
  EXPECT_NE(drive.Read("CODE/centroid.setup").find("80        maximum aperture"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(drive.root() / (runs.Next().relative + "centroid1.bat")));
}

// --- centroid steps -----------------------------------------------------------------

TEST_F(PipelineCommands, CentroidStep1AsksForTheParametersThenWritesAndStarts) {
  Image("obs/m1.fit");
  drive.Write("obs/m1.shf", "stars\n");
  ImageDocument* doc = app->OpenDocumentFile("C:\\obs\\m1.fit");
  ASSERT_NE(doc, nullptr);
  messages->Clear();
  QString label;
  WhenOpen<CentroidParameterDialog>([&label](CentroidParameterDialog& dialog) {
    label = dialog.okButton()->text();
    dialog.reject();
  });
  frame().RunCommand(kCmdCentroidStep1);
  EXPECT_EQ(label, "Save and Process");
  velmora::testing::RunFolders runs(drive, "CODE");
  EXPECT_TRUE(runs.None());

  WhenOpen<CentroidParameterDialog>(
      [](CentroidParameterDialog& dialog) { dialog.okButton()->click(); });
  frame().RunCommand(kCmdCentroidStep1);
  const auto step1 = runs.Next();
  EXPECT_EQ(drive.Read(step1.relative + "Blank.txt"), std::string(100, '\r'));
  EXPECT_NE(
      drive.Read(step1.relative + "centroid1.bat").find("C:\\CODE\\Spotwell.exe m1.shf   \r\n"),
      std::string::npos);
  frame().RunCommand(kCmdRecentroidStep2);
  const auto step2 = runs.Next();
  EXPECT_TRUE(fs::exists(drive.root() / (step2.relative + "centroid2.bat")));
  // No object is marked on the image: each command warns and goes on.
  EXPECT_EQ(messages->texts(), std::vector<std::string>(3, "No Object Selected  in to  m1"));
  const std::string obs = (drive.root() / "obs").string();
  // Each step measures the frame only while its file is the one read.
  const std::string frame =
      "[--frame]\n[C:\\obs\\m1.fit]\n[" +
      velmora::image::FileStampText(*velmora::image::StampOfFile("C:\\obs\\m1.fit")) + "]\n";
  EXPECT_EQ(drive.Read("started.txt"), "[--lock]\n[C:\\obs\\m1]\n" + frame + "[" + step1.windows +
                                           "centroid1.bat]\n[ < " + step1.windows + "Blank.txt]\n" +
                                           obs + "\n[--lock]\n[C:\\obs\\m1]\n" + frame + "[" +
                                           step2.windows + "centroid2.bat]\n[ < " + step2.windows +
                                           "Blank.txt]\n" + obs + "\n");
}

// A centroid setup that is there but cannot be read, or is cut short, would
// stop Spotwell on every image: each command that runs Spotwell names it and
// why, opens no dialog and starts nothing; the file is kept as it is.
TEST_F(PipelineCommands, ACentroidSetupThatCannotBeReadStartsNoCentroidCommand) {
  Image("obs/m1.fit");
  drive.Write("obs/m1.shf", "stars\n");
  ASSERT_NE(app->OpenDocumentFile("C:\\obs\\m1.fit"), nullptr);
  const fs::path setup = drive.root() / "CODE" / "centroid.setup";
  const std::string own = drive.Read("CODE/centroid.setup");
  ASSERT_FALSE(own.empty());
  const fs::path gone = drive.root() / "gone" / "centroid.setup";
  const std::string named = "C:\\CODE\\centroid.setup ";
  struct Case {
    const char* kind;
    std::function<void()> make;
    std::string why;
    std::string file;  // the bytes of a file it leaves
  };
  const std::string cut = own.substr(0, own.find("20        minimum"));
  const Case cases[] = {
      {"folder", [&setup] { fs::create_directory(setup); },
       named + "is not read: it is a folder, not a file", ""},
      {"FIFO", [&setup] { ::mkfifo(setup.c_str(), 0644); },
       named + "is not read: it is a FIFO (a named pipe), not a file", ""},
      {"no read permission",
       [&] {
         drive.Write("CODE/centroid.setup", own);
         fs::permissions(setup, fs::perms::owner_write);
       },
       named + "is not read: permission denied", own},
      {"link to a file that is gone", [&] { fs::create_symlink(gone, setup); },
       named + "is not read: it is a symbolic link to " + gone.string() + ", which is not there",
       ""},
      {"cut short", [&] { drive.Write("CODE/centroid.setup", cut); },
       named +
           "is cut short: it holds 7 of the 10 records Spotwell reads; records 8 to 10 are "
           "missing (the smallest aperture (tenths of a pixel), the largest aperture (tenths of "
           "a pixel) and the aperture step (tenths of a pixel))",
       cut},
  };
  velmora::testing::RunFolders runs(drive, "CODE");
  for (const Case& c : cases) {
    fs::remove(setup);
    c.make();
    // What is there is kept as it is: its kind, where a link points, the
    // bytes of a file.
    const fs::file_type kind = fs::symlink_status(setup).type();
    const fs::path target = kind == fs::file_type::symlink ? fs::read_symlink(setup) : fs::path();
    const std::string refusal = c.why + "; Spotwell measures nothing with it. Nothing was started.";
    for (const auto& [command, warned] :
         {std::pair{kCmdCentroidStep1, true}, std::pair{kCmdRecentroidStep2, true},
          std::pair{kCmdCentroidAndAstrometry, false}}) {
      SCOPED_TRACE(std::string(c.kind) + ", command " + std::to_string(command));
      messages->Clear();
      bool dialogOpened = false;
      WhenOpen<QDialog>([&dialogOpened](QDialog& dialog) {
        dialogOpened = true;
        dialog.reject();
      });
      {
        velmora::testing::ThreadBoundByFilePermissions bound;
        ASSERT_TRUE(bound.holds());
        frame().RunCommand(command);
      }
      QCoreApplication::processEvents();
      EXPECT_FALSE(dialogOpened);
      std::vector<std::string> expected = {refusal};
      // No object is marked: the centroid steps warn first, as always.
      if (warned) expected.insert(expected.begin(), "No Object Selected  in to  m1");
      EXPECT_EQ(messages->texts(), expected);
      EXPECT_TRUE(runs.None());
      EXPECT_EQ(drive.Read("started.txt"), "");
    }
    EXPECT_EQ(fs::symlink_status(setup).type(), kind);
    if (kind == fs::file_type::symlink) {
      EXPECT_EQ(fs::read_symlink(setup), target);
    }
    if (kind == fs::file_type::regular) {
      fs::permissions(setup, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(drive.Read("CODE/centroid.setup"), c.file);
    }
  }
}

// --- run options --------------------------------------------------------------------

TEST_F(PipelineCommands, RunOptionsOpenWithTheSettingsOrderAndAllImages) {
  RunOptionsDialog dialog('3', app->centroidSetup);
  dialog.observatoryCode = "568";
  dialog.highPrecision = 1;
  dialog.notePreset = 14;
  dialog.plateOrder = 1;
  dialog.OnInitDialog();
  EXPECT_TRUE(dialog.orderButton(3)->isChecked());
  EXPECT_FALSE(dialog.orderButton(1)->isChecked());
  EXPECT_TRUE(dialog.scopeButton(1)->isChecked());
  EXPECT_FALSE(dialog.scopeButton(0)->isChecked());
  EXPECT_EQ(dialog.observatoryEdit()->text(), "568");
  EXPECT_TRUE(dialog.highPrecisionCheck()->isChecked());
  EXPECT_FALSE(dialog.cometaryCheck()->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.noteList()->count(), 33);
  EXPECT_EQ(dialog.noteList()->currentIndex(), 14);
  EXPECT_EQ(dialog.noteChar, 'K');
  EXPECT_TRUE(dialog.centroidButton()->isEnabled());

  // Order and scope are two independent choices.
  dialog.orderButton(2)->click();
  dialog.scopeButton(0)->click();
  EXPECT_TRUE(dialog.orderButton(2)->isChecked());
  EXPECT_FALSE(dialog.orderButton(3)->isChecked());
  EXPECT_TRUE(dialog.scopeButton(0)->isChecked());
  EXPECT_FALSE(dialog.scopeButton(1)->isChecked());
  // Typing into the note field changes nothing; choosing a line does.
  dialog.noteList()->lineEdit()->setText("x - typed");
  EXPECT_EQ(dialog.noteChar, 'K');
  dialog.noteList()->setCurrentIndex(4);
  EXPECT_EQ(dialog.noteChar, 'b');
  QTest::keyClicks(dialog.observatoryEdit(), "9");
  dialog.OnOK();
  const RunOptions options = dialog.Options();
  EXPECT_EQ(options.plateOrder, 2);
  EXPECT_EQ(options.scope, 0);
  EXPECT_EQ(options.observatoryCode, "5689");
  EXPECT_EQ(options.highPrecision, 1);
  EXPECT_EQ(options.noteChar, 'b');
}

TEST_F(PipelineCommands, RunOptionsOfTheSolutionLockTheScopeAndTheParameterButton) {
  RunOptionsDialog dialog('x', app->centroidSetup);
  dialog.centroidEditEnabled = 0;
  dialog.scopeLocked = 1;
  dialog.notePreset = 27;
  dialog.OnInitDialog();
  EXPECT_TRUE(dialog.orderButton(1)->isChecked());
  EXPECT_TRUE(dialog.scopeButton(0)->isChecked());
  EXPECT_FALSE(dialog.scopeButton(1)->isChecked());
  EXPECT_FALSE(dialog.scopeButton(0)->isEnabled());
  EXPECT_FALSE(dialog.scopeButton(1)->isEnabled());
  EXPECT_FALSE(dialog.centroidButton()->isEnabled());
  EXPECT_EQ(dialog.noteChar, 't');
  EXPECT_EQ(dialog.noteList()->currentText(), "t - trailed image");
}

TEST_F(PipelineCommands, CentroidAndAstrometryWritesAndStartsABatchFilePerOpenImage) {
  Image("obs/m1.fit");
  Image("obs/m2.fit");
  drive.Write("obs/m1.shf", "");
  for (const char* program : {"CODE/Gridfix1.exe", "pellucor1.dll", "pellucor2.dll"}) {
    drive.Write(program, "");
  }
  app->settings.linearSolverPath.Set("C:\\CODE\\Gridfix1.exe");
  app->settings.defaultPlateOrder = '1';
  ASSERT_NE(app->OpenDocumentFile("C:\\obs\\m2.fit"), nullptr);
  ImageDocument* active = app->OpenDocumentFile("C:\\obs\\m1.fit");
  ASSERT_NE(active, nullptr);
  messages->Clear();
  WhenOpen<RunOptionsDialog>([](RunOptionsDialog& dialog) {
    dialog.highPrecisionCheck()->setChecked(true);
    ButtonOf(dialog, "okButton")->click();
  });
  frame().RunCommand(kCmdCentroidAndAstrometry);
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_EQ(app->settings.highPrecision, 1);
  const auto run = velmora::testing::RunFolders(drive, "CODE").Next();
  EXPECT_NE(drive.Read(run.relative + "m1.bat").find("pellucor1.dll m1.mpc C:\\mpc.mpc"),
            std::string::npos);
  EXPECT_NE(drive.Read(run.relative + "m2.bat").find("pellucor1.dll m2.mpc C:\\mpc.mpc"),
            std::string::npos);
  const std::string started = drive.Read("started.txt");
  EXPECT_NE(started.find("[" + run.windows + "m1.bat]"), std::string::npos);
  EXPECT_NE(started.find("[" + run.windows + "m2.bat]"), std::string::npos);
}

TEST_F(PipelineCommands, AstrometricSolutionCancelledWritesNothing) {
  Image("obs/m1.fit");
  ASSERT_NE(app->OpenDocumentFile("C:\\obs\\m1.fit"), nullptr);
  messages->Clear();
  bool locked = false;
  WhenOpen<RunOptionsDialog>([&locked](RunOptionsDialog& dialog) {
    locked = !dialog.scopeButton(1)->isEnabled() && !dialog.centroidButton()->isEnabled();
    ButtonOf(dialog, "exitButton")->click();
  });
  frame().RunCommand(kCmdAstrometricSolution);
  EXPECT_TRUE(locked);
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_TRUE(velmora::testing::RunFolders(drive, "CODE").None());
}

// --- work files ---------------------------------------------------------------------

TEST_F(PipelineCommands, DeleteAstrometricFilesNeedsAnOpenImage) {
  bool opened = false;
  WhenOpen<DeleteFilesDialog>([&opened](DeleteFilesDialog& dialog) {
    opened = true;
    dialog.reject();
  });
  frame().RunCommand(kCmdDeleteAstrometricFiles);
  QCoreApplication::processEvents();
  EXPECT_FALSE(opened);
  EXPECT_TRUE(messages->texts().empty());
}

TEST_F(PipelineCommands, DeleteDialogTogglesItsGroupsAndSaysWhatItStarted) {
  Image("obs/m1.fit");
  ASSERT_NE(app->OpenDocumentFile("C:\\obs\\m1.fit"), nullptr);
  messages->Clear();
  std::vector<bool> ticked;
  QString folder, report, labelAfterOne, labelAfterTwo;
  WhenOpen<DeleteFilesDialog>([&](DeleteFilesDialog& dialog) {
    using G = DeleteFilesDialog::Group;
    for (G group : {G::kCatalog, G::kAstrometric, G::kMatching, G::kObjectPositions,
                    G::kLocalMeasures, G::kAllMeasures, G::kMpcHeader}) {
      ticked.push_back(dialog.check(group)->isChecked());
    }
    folder = dialog.folderEdit()->text();
    report = dialog.reportEdit()->text();
    dialog.selectButton()->click();
    labelAfterOne = dialog.selectButton()->text();
    ButtonOf(dialog, "deleteButton")->click();  // nothing ticked now
    dialog.selectButton()->click();
    labelAfterTwo = dialog.selectButton()->text();
    ButtonOf(dialog, "deleteButton")->click();
    ButtonOf(dialog, "exitButton")->click();
  });
  frame().RunCommand(kCmdDeleteAstrometricFiles);
  EXPECT_EQ(ticked, (std::vector<bool>{true, true, true, false, true, false, false}));
  EXPECT_EQ(folder, "C:\\obs\\");
  EXPECT_EQ(report, "C:\\mpc.mpc");
  EXPECT_EQ(labelAfterOne, "Select");
  EXPECT_EQ(labelAfterTwo, "Delselect");
  // "Delete Select File Ok " comes once the deletions have ended.
  EXPECT_EQ(messages->texts(), (std::vector<std::string>{"No Files Selected"}));
  const auto run = velmora::testing::RunFolders(drive, "CODE").Next();
  EXPECT_EQ(drive.Read("started.txt"), "[--lock-folder]\n[C:\\obs\\]\n[" + run.windows +
                                           "delfiles.bat]\n[ ]\n" +
                                           (drive.root() / "obs").string() + "\n");
}

#if defined(VELMORA_BATCHRUN)
TEST_F(PipelineCommands, DeletingTheHeaderWritesItAgainOnExit) {
  Runner(std::string("exec \"") + VELMORA_BATCHRUN + "\" --wait \"$@\"\n");
  Image("obs/m1.fit");
  drive.Write("obs/m1.shf", "");
  drive.Write("obs/m1.cnt", "");
  ASSERT_NE(app->OpenDocumentFile("C:\\obs\\m1.fit"), nullptr);
  drive.Write("header.mpc", "user's header\n");
  WhenOpen<DeleteFilesDialog>([](DeleteFilesDialog& dialog) {
    dialog.selectButton()->click();  // groups 1 to 4 off
    dialog.check(DeleteFilesDialog::Group::kMatching)->click();
    dialog.check(DeleteFilesDialog::Group::kMpcHeader)->click();
    ButtonOf(dialog, "deleteButton")->click();  // runs to its end
    ButtonOf(dialog, "exitButton")->click();
  });
  frame().RunCommand(kCmdDeleteAstrometricFiles);
  EXPECT_FALSE(fs::exists(drive.root() / "obs" / "m1.shf"));
  EXPECT_TRUE(fs::exists(drive.root() / "obs" / "m1.cnt"));
  EXPECT_TRUE(fs::exists(drive.root() / "obs" / "m1.fit"));
  // Deleted by the batch file and written again from the settings.
  EXPECT_EQ(drive.Read("header.mpc"), MpcHeaderText(app->settings));
}
#endif

// --- outcome of the runs ---------------------------------------------------------------

#if defined(VELMORA_BATCHRUN)
// The window that tells the outcome of a command's runs, once it shows;
// null when it never does. Ten minutes at most: a frame of long trails
// through the sanitizer build, on a machine running a test on every core,
// takes more than one.
BatchOutcomeWindow* WaitForOutcome(MainWindow& frame) {
  for (int i = 0; i < 12000; ++i) {
    for (BatchOutcomeWindow* window : frame.findChildren<BatchOutcomeWindow*>()) {
      if (window->isVisible()) return window;
    }
    QTest::qWait(50);
  }
  return nullptr;
}

// "Centroid And Astrometry" with the run options as they open, and the
// window that tells its outcome once its runs have ended.
BatchOutcomeWindow* RunCentroidAndAstrometry(MainWindow& frame, ScopedScriptedMessages& messages) {
  WhenOpen<RunOptionsDialog>(
      [](RunOptionsDialog& dialog) { ButtonOf(dialog, "okButton")->click(); });
  frame.RunCommand(kCmdCentroidAndAstrometry);
  EXPECT_TRUE(messages->texts().empty());
  return WaitForOutcome(frame);
}

// Without a terminal program the runs go on detached; the desktop still
// tells how each ended, which step failed and where its log is, and after
// a failed centroid step nothing later of the frame runs.
TEST_F(PipelineCommands, TheOutcomeOfARunIsShownWithoutATerminalWindow) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Runner(std::string("exec \"") + VELMORA_BATCHRUN + "\" \"$@\"\n");
  Image("obs/m1.fit");
  drive.Write("obs/m1.shf", "stars\n");
  const auto program = [this](const std::string& relative, const std::string& body) {
    fs::permissions(drive.Write(relative, "#!/bin/sh\n" + body), fs::perms::owner_all);
  };
  program("CODE/Spotwell.exe", "echo \"Spotwell cannot measure $1\"\nexit 1\n");
  for (const char* later : {"CODE/Gridfix1.exe", "pellucor1.dll", "pellucor2.dll"}) {
    program(later, std::string("echo ran >> \"") + (drive.root() / "later.txt").string() + "\"\n");
  }
  app->settings.linearSolverPath.Set("C:\\CODE\\Gridfix1.exe");
  ASSERT_NE(app->OpenDocumentFile("C:\\obs\\m1.fit"), nullptr);
  messages->Clear();
  BatchOutcomeWindow* outcome = RunCentroidAndAstrometry(frame(), messages);
  ASSERT_NE(outcome, nullptr);
  const auto run = velmora::testing::RunFolders(drive, "CODE").Next();
  EXPECT_EQ(outcome->windowTitle(), "Centroid And Astrometry: outcome");
  EXPECT_EQ(outcome->text().toStdString(),
            "m1: FAILED: centroid step 1 failed (exit status 1)\n  log: " + run.windows +
                "m1.log\n0 of 1 image measured\n");
  EXPECT_NE(drive.Read(run.relative + "m1.log").find("Spotwell cannot measure m1.shf"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(drive.root() / "later.txt"));
  outcome->close();
}

// A run whose runner is killed (outright, or ended by a signal) is told
// stopped once it is gone, and its program ends with it.
TEST_F(PipelineCommands, ARunWhoseRunnerIsKilledIsToldStopped) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Runner(std::string("exec \"") + VELMORA_BATCHRUN + "\" \"$@\"\n");
  Image("obs/m1.fit");
  drive.Write("obs/m1.shf", "stars\n");
  // Spotwell notes itself and its runner, then works on.
  fs::permissions(drive.Write("CODE/Spotwell.exe", "#!/bin/sh\necho $$ $PPID > \"" +
                                                       (drive.root() / "pids.txt").string() +
                                                       "\"\nexec sleep 60\n"),
                  fs::perms::owner_all);
  for (const char* later : {"CODE/Gridfix1.exe", "pellucor1.dll", "pellucor2.dll"}) {
    drive.Write(later, "");
  }
  app->settings.linearSolverPath.Set("C:\\CODE\\Gridfix1.exe");
  ASSERT_NE(app->OpenDocumentFile("C:\\obs\\m1.fit"), nullptr);
  struct Case {
    int signal;
    const char* told;
  };
  for (const Case& c : {Case{SIGKILL, "its runner is gone and left no status (it was killed)"},
                        Case{SIGTERM, "the run was stopped by signal 15 before its end"}}) {
    SCOPED_TRACE(c.signal);
    fs::remove(drive.root() / "pids.txt");
    messages->Clear();
    WhenOpen<RunOptionsDialog>(
        [](RunOptionsDialog& dialog) { ButtonOf(dialog, "okButton")->click(); });
    frame().RunCommand(kCmdCentroidAndAstrometry);
    pid_t program = 0, runner = 0;
    for (int i = 0; i < 1000 && runner == 0; ++i) {
      std::istringstream(drive.Read("pids.txt")) >> program >> runner;
      QTest::qWait(10);
    }
    ASSERT_GT(runner, 0);
    ::kill(runner, c.signal);
    BatchOutcomeWindow* outcome = WaitForOutcome(frame());
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->text().toStdString().rfind(std::string("m1: STOPPED: ") + c.told + "\n", 0),
              0u)
        << outcome->text().toStdString();
    EXPECT_NE(outcome->text().toStdString().find("0 of 1 image measured\n"), std::string::npos);
    outcome->close();
    QTest::qWait(0);
    bool programEnded = false;
    for (int i = 0; i < 500 && !programEnded; ++i) {
      std::string state;
      std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
      std::getline(stat, state);
      programEnded = state.empty() || state.find(") Z") != std::string::npos;
      if (!programEnded) QTest::qWait(10);
    }
    EXPECT_TRUE(programEnded);
  }
}

#if defined(VELMORA_SAMPLE_NIGHT) && defined(VELMORA_SPOTWELL)
// The whole chain from the desktop on a frame of the sample night, with the
// real programs: the outcome names the report line of this run.
// The real programs of the chain where the desktop finds them (and, in
// C:\\CODE, where velmora-chain does), run unattended to their end.
void RealChainPrograms(const TempDrive& drive, SettingsRecord& settings) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  fs::remove(drive.root() / "CODE" / "Spotwell.exe");
  fs::remove(drive.root() / "CODE" / "batchrun");
  fs::permissions(drive.Write("CODE/batchrun",
                              std::string("#!/bin/sh\nexec \"") + VELMORA_BATCHRUN + "\" \"$@\"\n"),
                  fs::perms::owner_all);
  for (auto [target, name] : {std::pair{VELMORA_SPOTWELL, "CODE/Spotwell.exe"},
                              std::pair{VELMORA_GRIDFIX1, "CODE/Gridfix1.exe"},
                              std::pair{VELMORA_PELLUCOR1, "pellucor1.dll"},
                              std::pair{VELMORA_PELLUCOR2, "pellucor2.dll"},
                              std::pair{VELMORA_PELLUCOR1, "CODE/pellucor1.dll"},
                              std::pair{VELMORA_PELLUCOR2, "CODE/pellucor2.dll"}}) {
    fs::create_symlink(target, drive.root() / name);
  }
  settings.linearSolverPath.Set("C:\\CODE\\Gridfix1.exe");
  settings.defaultPlateOrder = '1';
}

// The first frame of the sample night with its lists, in C:\\<folder>.
void CopySampleFrame(const TempDrive& drive, const std::string& folder) {
  const fs::path night = VELMORA_SAMPLE_NIGHT;
  fs::create_directories(drive.root() / folder);
  for (const char* extension : {".fit", ".gaia", ".xy"}) {
    fs::copy_file(night / (std::string("night1_01") + extension),
                  drive.root() / folder / (std::string("night1_01") + extension));
  }
}

// The frame of CopySampleFrame(drive, "night1") through Open and Process,
// then Centroid And Astrometry: the window with its outcome.
class SampleFrameCommands : public PipelineCommands {
 protected:
  BatchOutcomeWindow* ProcessAndMeasureSampleFrame() {
    messages->QueueOpenFiles({"C:\\night1\\night1_01.fit"});
    messages->QueueAnswer(Answer::Yes);
    frame().RunCommand(kCmdOpenAndProcess);
    EXPECT_TRUE(fs::exists(drive.root() / "night1" / "night1_01.shf"));
    messages->Clear();
    return RunCentroidAndAstrometry(frame(), messages);
  }
};

// A frame of 300-pixel star trails whose cubic plate has too few standards
// to be checked once Spotwell has set trails aside: the outcome names them
// with the refused plate, as velmora-chain's verdict does.
TEST_F(PipelineCommands, CentroidAndAstrometryNamesTheTrailsSetAsideFromARefusedPlate) {
  RealChainPrograms(drive, app->settings);
  fs::create_symlink(VELMORA_GRIDFIX3, drive.root() / "CODE" / "Gridfix3.exe");
  app->settings.cubicSolverPath.Set("C:\\CODE\\Gridfix3.exe");
  app->settings.defaultPlateOrder = '3';
  fs::create_directories(drive.root() / "trails");
  for (const char* extension : {".fit", ".gaia", ".xy"}) {
    const std::string file = std::string("trails300_02") + extension;
    fs::copy_file(fs::path(VELMORA_TRAILS_300_NIGHT) / file, drive.root() / "trails" / file);
  }
  messages->QueueOpenFiles({"C:\\trails\\trails300_02.fit"});
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  ASSERT_TRUE(fs::exists(drive.root() / "trails" / "trails300_02.shf"));
  messages->Clear();
  BatchOutcomeWindow* outcome = RunCentroidAndAstrometry(frame(), messages);
  ASSERT_NE(outcome, nullptr);
  const std::string text = outcome->text().toStdString();
  EXPECT_EQ(text.rfind("trails300_02: FAILED: plate reduction failed (exit status 5: Too few "
                       "standards to check the plate!): centroid step 2 set aside ",
                       0),
            0u)
      << text;
  for (const char* part : {" catalogue stars as no standards (", " trail ends too faint, ",
                           " neighbour trail alongside",
                           "; the stars are trails of about 303 pixels at +30.0 degrees: shorter "
                           "trails (a shorter exposure, or tracking nearer the sidereal rate) "
                           "keep more of them as standards\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_FALSE(fs::exists(drive.root() / "trails" / "mpc_local.mpc"));
  // The reason, hundreds of characters on one line, is read whole in the
  // window as it opens: wrapped, with nothing past its right edge.
  auto* shown = outcome->findChild<QPlainTextEdit*>("outcomeText");
  ASSERT_NE(shown, nullptr);
  QTest::qWait(100);
  EXPECT_EQ(shown->horizontalScrollBar()->maximum(), 0);
  outcome->close();
}

TEST_F(SampleFrameCommands, CentroidAndAstrometryOnASampleFrameTellsItsReportLine) {
  RealChainPrograms(drive, app->settings);
  CopySampleFrame(drive, "night1");
  BatchOutcomeWindow* outcome = ProcessAndMeasureSampleFrame();
  ASSERT_NE(outcome, nullptr);
  const std::string text = outcome->text().toStdString();
  const std::string report = drive.Read("night1/mpc_local.mpc");
  ASSERT_EQ(report.size(), 82u) << text;
  EXPECT_EQ(report.substr(77, 3), "130");
  EXPECT_EQ(text.rfind("night1_01: measured, 1 MPC line in C:\\night1\\mpc_local.mpc\n  " +
                           report.substr(0, 80) + "\n  log: C:\\CODE\\runs\\",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\n1 of 1 image measured\n"), std::string::npos) << text;
  outcome->close();
}

// A frame whose file another took the place of after the desktop read it
// (another frame renamed over it, or copied over it in place) is not
// measured: the outcome names the change, and no report gets the other
// frame's position at this frame's time. A frame saved since it was read
// is the file its save wrote, and is measured.
TEST_F(SampleFrameCommands, CentroidAndAstrometryMeasuresOnlyTheFrameAsItWasRead) {
  RealChainPrograms(drive, app->settings);
  CopySampleFrame(drive, "night1");
  const fs::path frameFile = drive.root() / "night1" / "night1_01.fit";
  const std::string other = [] {
    std::ifstream in(fs::path(VELMORA_SAMPLE_NIGHT) / "night1_02.fit", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }();
  struct Case {
    const char* how;
    std::function<void()> replace;
    const char* change;
  };
  const Case cases[] = {
      {"renamed over", [&] { fs::rename(drive.Write("night1/other.fit", other), frameFile); },
       "another file took its name"},
      {"copied in place",
       [&] { std::ofstream(frameFile, std::ios::binary | std::ios::trunc) << other; },
       "it was written over"},
  };
  const std::string original = drive.Read("night1/night1_01.fit");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    fs::remove(frameFile);
    drive.Write("night1/night1_01.fit", original);
    fs::remove(drive.root() / "night1" / "mpc_local.mpc");
    messages->QueueOpenFiles({"C:\\night1\\night1_01.fit"});
    messages->QueueAnswer(Answer::Yes);
    frame().RunCommand(kCmdOpenAndProcess);
    ASSERT_TRUE(fs::exists(drive.root() / "night1" / "night1_01.shf"));
    c.replace();
    messages->Clear();
    BatchOutcomeWindow* outcome = RunCentroidAndAstrometry(frame(), messages);
    ASSERT_NE(outcome, nullptr);
    const std::string text = outcome->text().toStdString();
    EXPECT_EQ(text.rfind(std::string("night1_01: FAILED: centroid step 1 failed (the frame "
                                     "C:\\night1\\night1_01.fit is no longer the one its "
                                     "star match file was made from: ") +
                             c.change + ")\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\n0 of 1 image measured\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(drive.root() / "night1" / "mpc_local.mpc"));
    outcome->close();
    frame().RunCommand(kCmdCloseAllImages);
  }

  // Saved after it was read: the file its save wrote is the frame.
  fs::remove(frameFile);
  drive.Write("night1/night1_01.fit", original);
  messages->QueueOpenFiles({"C:\\night1\\night1_01.fit"});
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  ImageDocument* doc = app->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->OnSaveDocument(QString::fromStdString("C:\\night1\\night1_01.fit")));
  messages->Clear();
  BatchOutcomeWindow* outcome = RunCentroidAndAstrometry(frame(), messages);
  ASSERT_NE(outcome, nullptr);
  EXPECT_NE(outcome->text().toStdString().find("\n1 of 1 image measured\n"), std::string::npos)
      << outcome->text().toStdString();
  outcome->close();
}

// The single centroid steps read the frame's pixels too: a frame another
// file took the place of after the desktop read it is not measured by
// either, and the step's outcome names the change.
TEST_F(SampleFrameCommands, TheCentroidStepsMeasureOnlyTheFrameAsItWasRead) {
  RealChainPrograms(drive, app->settings);
  CopySampleFrame(drive, "night1");
  messages->QueueOpenFiles({"C:\\night1\\night1_01.fit"});
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  ASSERT_TRUE(fs::exists(drive.root() / "night1" / "night1_01.shf"));
  const auto runStep = [this](int step) {
    messages->Clear();
    WhenOpen<CentroidParameterDialog>(
        [](CentroidParameterDialog& dialog) { dialog.okButton()->click(); });
    frame().RunCommand(step == 1 ? kCmdCentroidStep1 : kCmdRecentroidStep2);
    BatchOutcomeWindow* outcome = WaitForOutcome(frame());
    EXPECT_NE(outcome, nullptr);
    if (!outcome) return std::string();
    const std::string text = outcome->text().toStdString();
    outcome->close();
    return text;
  };
  // Step 1 on the frame as read measures it.
  ASSERT_NE(runStep(1).find("night1_01.cnt written"), std::string::npos);
  const fs::path night = drive.root() / "night1";

  // Another frame renamed over it: neither step measures it.
  fs::copy_file(fs::path(VELMORA_SAMPLE_NIGHT) / "night1_02.fit", night / "other.fit");
  fs::rename(night / "other.fit", night / "night1_01.fit");
  const std::string change =
      "(the frame C:\\night1\\night1_01.fit is no longer the one its star match file was made "
      "from: another file took its name)";
  for (const int step : {2, 1}) {
    SCOPED_TRACE(step);
    const std::string text = runStep(step);
    EXPECT_NE(text.find(": FAILED\n"), std::string::npos) << text;
    EXPECT_NE(text.find(change), std::string::npos) << text;
  }
  // The step files are removed before Spotwell would start: no step file
  // holds the other frame's measures.
  EXPECT_EQ(drive.Read("night1/night1_01.cnt"), "");
  EXPECT_FALSE(fs::exists(night / "night1_01.ast"));
}

// Reports a killed extractor left unequal (its journal still names a line
// the folder's reports lack) are completed by the next run's extractor: the
// outcome tells it with the image, as the extractor said it.
TEST_F(SampleFrameCommands, TheOutcomeTellsTheReportsTheExtractorCompleted) {
  RealChainPrograms(drive, app->settings);
  CopySampleFrame(drive, "night1");
  const std::string earlier =
      "     VLM0009  C2026 03 14.80000 12 31.19 +12 33 40.5          15.0 R      C51";
  std::vector<velmora::pipeline::JournalEntry> entries;
  for (const char* report : {"night1/mpc_local.mpc", "night1/mpc_localx.mpc"}) {
    entries.push_back({(drive.root() / report).string(), {earlier}});
  }
  drive.Write(std::string("night1/") + velmora::pipeline::kReportJournalName,
              velmora::pipeline::FormatReportJournal(entries));
  BatchOutcomeWindow* outcome = ProcessAndMeasureSampleFrame();
  ASSERT_NE(outcome, nullptr);
  const std::string text = outcome->text().toStdString();
  const std::string report = drive.Read("night1/mpc_local.mpc");
  ASSERT_NE(report.find(earlier), std::string::npos) << report;
  const std::string line = report.substr(report.find("VLM0001") - 5, 80);
  EXPECT_EQ(text.rfind("night1_01: measured, 1 MPC line in C:\\night1\\mpc_local.mpc\n  " + line +
                           "\n  pellucor1: a run stopped while it wrote the reports left its "
                           "lines out of C:\\night1\\mpc_local.mpc and "
                           "C:\\night1\\mpc_localx.mpc: they are put in from its journal, so "
                           "that the reports agree\n  log: C:\\CODE\\runs\\",
                       0),
            0u)
      << text;
  outcome->close();
}

#ifdef VELMORA_PAUSE_HOOK
// The report lines of one report file: its observations, without line ends.
std::vector<std::string> ReportLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line.substr(0, 80));
  }
  return lines;
}

// Runs stopped while the extractor writes the three reports: stopped before
// its third rename, when the collected report holds the image's line and the
// folder's two do not yet. The extractor holds the stop off until all three
// hold it, and the outcome follows the reports, as velmora-chain's verdict
// does: the image is measured, its line told, then the stop, whether the
// extractor was stopped or its batch runner (which passes the stop on and
// waits for it). A runner killed outright leaves no outcome, and once its
// extractor has ended nothing holds the image: the reports' line cannot be
// vouched for as this run's, and the run is told stopped. So is a run
// stopped before its extractor ran, though the reports hold the image's
// line from before.
TEST_F(SampleFrameCommands, ARunStoppedWhileItsExtractorWritesTheReportsIsToldAsTheyHoldIt) {
  RealChainPrograms(drive, app->settings);
  CopySampleFrame(drive, "night1");
  BatchOutcomeWindow* clean = ProcessAndMeasureSampleFrame();
  ASSERT_NE(clean, nullptr);
  clean->close();
  const std::string line = drive.Read("night1/mpc_local.mpc").substr(0, 80);
  ASSERT_EQ(line.size(), 80u);
  const std::vector<std::string> reports = {"mpc.mpc", "night1/mpc_local.mpc",
                                            "night1/mpc_localx.mpc"};
  const auto holding = [&] {
    int count = 0;
    for (const std::string& report : reports) {
      const std::vector<std::string> lines = ReportLines(drive.Read(report));
      if (lines == std::vector<std::string>{line}) ++count;
    }
    return count;
  };
  ASSERT_EQ(holding(), 3);
  // The extractor stops where the test says.
  const velmora::testing::PauseHook hook(VELMORA_PAUSE_HOOK, drive.root() / "paused");
  fs::remove(drive.root() / "pellucor1.dll");
  std::string wrapper = "#!/bin/sh\n";
  for (const std::string& entry : hook.Preload()) wrapper += "export '" + entry + "'\n";
  wrapper += std::string("exec '") + VELMORA_PELLUCOR1 + "' \"$@\"\n";
  fs::permissions(drive.Write("pellucor1.dll", wrapper), fs::perms::owner_all);
  const auto waitPaused = [&hook] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    return hook.WaitPaused([&] { return std::chrono::steady_clock::now() < deadline; });
  };
  const auto runCommand = [this] {
    WhenOpen<RunOptionsDialog>(
        [](RunOptionsDialog& dialog) { ButtonOf(dialog, "okButton")->click(); });
    frame().RunCommand(kCmdCentroidAndAstrometry);
  };
  const std::string measured =
      "night1_01: measured, 1 MPC line in C:\\night1\\mpc_local.mpc\n  " + line + "\n  but: ";
  struct Case {
    bool extractor;  // the extractor is stopped, else its batch runner
    int signal;
    std::string told;  // the outcome's first lines
  };
  for (const Case& c :
       {Case{true, SIGTERM, measured + "extractor failed (C:\\pellucor1.dll ended by signal 15)\n"},
        Case{false, SIGTERM, measured + "the run was stopped by signal 15 before its end\n"},
        Case{false, SIGINT, measured + "the run was stopped by signal 2 before its end\n"},
        Case{false, SIGHUP,
             measured + "the run was stopped by signal 1 (its window was closed) before its end\n"},
        Case{false, SIGKILL,
             "night1_01: STOPPED: its runner is gone and left no status (it was killed)\n"}}) {
    SCOPED_TRACE(std::string(c.extractor ? "pellucor1" : "batchrun") + ", signal " +
                 std::to_string(c.signal));
    for (const std::string& report : reports) fs::remove(drive.root() / report);
    hook.Release();
    hook.Set(3);
    runCommand();
    const std::optional<pid_t> paused = waitPaused();
    velmora::testing::PauseHook::Unset();
    ASSERT_TRUE(paused);
    // Mid-merge: the collected report holds the line, the others do not.
    EXPECT_EQ(ReportLines(drive.Read("mpc.mpc")), std::vector<std::string>{line});
    EXPECT_FALSE(fs::exists(drive.root() / "night1" / "mpc_local.mpc"));
    const pid_t stopped = c.extractor ? *paused : velmora::testing::ParentOf(*paused);
    ASSERT_GT(stopped, 1);
    ::kill(stopped, c.signal);
    QTest::qWait(200);
    hook.Release();
    BatchOutcomeWindow* outcome = WaitForOutcome(frame());
    ASSERT_NE(outcome, nullptr);
    // Told once the reports agree.
    EXPECT_EQ(holding(), 3);
    const std::string text = outcome->text().toStdString();
    EXPECT_EQ(text.rfind(c.told + "  log: C:\\CODE\\runs\\", 0), 0u) << text;
    const std::string count = c.signal == SIGKILL ? "\n0 of 1" : "\n1 of 1";
    EXPECT_NE(text.find(count + " image measured\n"), std::string::npos) << text;
    outcome->close();
    QTest::qWait(0);
  }

  // Stopped while the plate reduction works, before the extractor ran.
  const fs::path gridfix = drive.root() / "CODE" / "Gridfix1.exe";
  fs::remove(gridfix);
  const std::string pause = (drive.root() / "paused").string();
  std::ofstream(gridfix) << "#!/bin/sh\necho $$ > '" << pause << ".part'\nmv '" << pause
                         << ".part' '" << pause << "'\nwhile [ -e '" << pause
                         << "' ]; do sleep 0.01; done\nexec '" << VELMORA_GRIDFIX1 << "' \"$@\"\n";
  fs::permissions(gridfix, fs::perms::owner_all);
  std::map<std::string, std::string> before;
  for (const std::string& report : reports) before[report] = drive.Read(report);
  runCommand();
  const std::optional<pid_t> reducing = waitPaused();
  ASSERT_TRUE(reducing);
  ::kill(velmora::testing::ParentOf(*reducing), SIGTERM);
  QTest::qWait(200);
  hook.Release();
  BatchOutcomeWindow* outcome = WaitForOutcome(frame());
  ASSERT_NE(outcome, nullptr);
  const std::string text = outcome->text().toStdString();
  EXPECT_EQ(text.rfind("night1_01: STOPPED: the run was stopped by signal 15 before its end\n"
                       "  log: C:\\CODE\\runs\\",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\n0 of 1 image measured\n"), std::string::npos) << text;
  for (const std::string& report : reports) EXPECT_EQ(drive.Read(report), before[report]) << report;
  outcome->close();
}
#endif
#endif

#if defined(VELMORA_CHAIN) && defined(VELMORA_SAMPLE_NIGHT) && defined(VELMORA_SPOTWELL)
// One frame, measured from the desktop ("Centroid And Astrometry" with the
// run options as they open) and by velmora-chain, gives one report line:
// its object's box has a length, so both note it "t" (trailed).
TEST_F(PipelineCommands, TheChainWritesTheDesktopsReportLineForATrailedObject) {
  RealChainPrograms(drive, app->settings);
  // velmora-chain reads the same settings in its start folder.
  ASSERT_TRUE(WriteSettingsFile("C:\\CODE\\pellucor.ini", app->settings));
  CopySampleFrame(drive, "desk");
  CopySampleFrame(drive, "chain");
  ASSERT_NE(velmora::image::ReadObjectList((drive.root() / "desk" / "night1_01.xy").string())
                .rows.at(0)
                .length,
            0.0);
  messages->QueueOpenFiles({"C:\\desk\\night1_01.fit"});
  messages->QueueAnswer(Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  ASSERT_TRUE(fs::exists(drive.root() / "desk" / "night1_01.shf"));
  messages->Clear();
  char preset = 0;
  WhenOpen<RunOptionsDialog>([&preset](RunOptionsDialog& dialog) {
    preset = dialog.noteChar;
    ButtonOf(dialog, "okButton")->click();
  });
  frame().RunCommand(kCmdCentroidAndAstrometry);
  BatchOutcomeWindow* outcome = WaitForOutcome(frame());
  ASSERT_NE(outcome, nullptr);
  outcome->close();
  EXPECT_EQ(preset, 't');
  const std::string desktop = drive.Read("desk/mpc_local.mpc");
  ASSERT_EQ(desktop.size(), 82u) << desktop;
  EXPECT_EQ(desktop[13], 't') << desktop;

  velmora::platform::ProcessRequest request;
  request.program = VELMORA_CHAIN;
  request.arguments = {"C:\\chain\\night1_01.fit"};
  request.workingFolder = "C:\\CODE";
  request.standardInput = "/dev/null";
  request.standardOutput = "C:\\chain.log";
  request.errorToOutput = true;
  const velmora::platform::ProcessResult chain = velmora::platform::RunProcess(request);
  EXPECT_TRUE(chain.exited && chain.exitCode == 0) << drive.Read("chain.log");
  EXPECT_EQ(drive.Read("chain/mpc_local.mpc"), desktop) << drive.Read("chain.log");
}
#endif
#endif

// An editor that works in a terminal, with no terminal program to start it
// in, is named with the reason instead of being started to show nothing.
TEST_F(PipelineCommands, AnEditorForTheTerminalWithoutATerminalIsNamed) {
  Image("obs/m1.fit");
  ASSERT_NE(app->OpenDocumentFile("C:\\obs\\m1.fit"), nullptr);
  messages->Clear();
  const std::string marker = (drive.root() / "edited.txt").string();
  fs::permissions(drive.Write("bin/myeditor", "#!/bin/sh\necho \"$@\" > \"" + marker + "\"\n"),
                  fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (drive.root() / "bin").c_str(), 1);
  setenv("EDITOR", "myeditor", 1);
  unsetenv("VISUAL");
  setenv("XDG_DATA_HOME", (drive.root() / "share").c_str(), 1);
  setenv("XDG_DATA_DIRS", (drive.root() / "share").c_str(), 1);
  WhenOpen<MpcFilesDialog>([](MpcFilesDialog& dialog) {
    dialog.button(MpcFilesDialog::File::kLocal)->click();
    ButtonOf(dialog, "exitButton")->click();
  });
  frame().RunCommand(kCmdEditMpcFiles);
  setenv("PATH", path.c_str(), 1);
  unsetenv("EDITOR");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  const std::string expected =
      "myeditor works in a terminal window, and no terminal program (x-terminal-emulator or "
      "xterm) is installed: install one, or name a desktop editor in VISUAL or EDITOR.";
  EXPECT_EQ(messages->texts(), std::vector<std::string>(2, expected));
  EXPECT_FALSE(fs::exists(marker));
}

// --- MPC files ----------------------------------------------------------------------

TEST_F(PipelineCommands, MpcFilesOpenInTheEditorWhateverExists) {
  Image("obs/m1.fit");
  ASSERT_NE(app->OpenDocumentFile("C:\\obs\\m1.fit"), nullptr);
  messages->Clear();
  std::vector<std::string> opened;
  velmora::platform::ScopedTextEditor editor(
      [&opened](const std::string& path) { opened.push_back(path); }, false);
  WhenOpen<MpcFilesDialog>([](MpcFilesDialog& dialog) {
    using F = MpcFilesDialog::File;
    for (F file : {F::kHistory, F::kLocal, F::kLocalWithErrors, F::kImage, F::kOtherHistory}) {
      dialog.button(file)->click();
    }
    ButtonOf(dialog, "exitButton")->click();
  });
  frame().RunCommand(kCmdEditMpcFiles);
  ASSERT_EQ(messages->texts().size(), 2u);
  EXPECT_EQ(messages->texts()[0],
            velmora::platform::TextEditorPath() + "    editor file not found ! ");
  EXPECT_EQ(messages->texts()[1], "the function is not ready  ");
  EXPECT_EQ(opened, (std::vector<std::string>{"C:\\mpc.mpc", "C:\\obs\\mpc_local.mpc",
                                              "C:\\obs\\mpc_localx.mpc", "C:\\obs\\m1.mpc",
                                              "C:\\mpcfield.mpc"}));
}

}  // namespace
