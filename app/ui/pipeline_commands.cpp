// The commands of the measuring chain: "Open and Process" of the File menu
// and the Astrometry menu of an image (centroid steps, astrometric solution,
// centroid and astrometry, MPC files). Their checks and batch files are the
// window-free steps of app/core/pipeline_runs.h; here they only show dialogs.
#include "app/ui/pipeline_commands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "app/core/auto_matching.h"
#include "app/core/pipeline_runs.h"
#include "app/ui/command_ids.h"
#include "app/ui/corvalence_app.h"
#include "app/ui/corvalence_doc.h"
#include "app/ui/pipeline_dialogs.h"
#include "platform/message_service.h"

namespace velmora::app {
namespace {

using platform::ShowMessage;

// Dereferences the application instance without a check, so it may only be called while the
// application exists.
CCorvalenceApp& App() { return *CCorvalenceApp::instance(); }

}  // namespace

// --- the stop keys of "Open and Process" ------------------------------------------

StopKeyWatch::StopKeyWatch() { qApp->installEventFilter(this); }

// Removes the application-wide filter the constructor installed, so watching ends with the
// object's scope.
StopKeyWatch::~StopKeyWatch() { qApp->removeEventFilter(this); }

bool StopKeyWatch::IsBreak(const QKeyEvent& event) {
  return event.key() == Qt::Key_Cancel ||
         (event.key() == Qt::Key_Pause && (event.modifiers() & Qt::ControlModifier));
}

bool StopKeyWatch::eventFilter(QObject* watched, QEvent* event) {
  // Auto-repeats are ignored, so holding a key counts as one press, and its real release still
  // clears held.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool down = event->type() == QEvent::KeyPress;
    // A key event reaches the filter once for every object it passes through;
    // a press is a press however often it is seen.
    if (key->key() == Qt::Key_Escape) {
      // pressed latches until Read clears it. held follows the latest press or release, so a key
      // still down when read also counts.
      escape_.pressed |= down;
      escape_.held = down;
    } else if (IsBreak(*key)) {
      break_.pressed |= down;
      break_.held = down;
    }
  }
  // The filter only watches and never takes the event, so keys still reach their targets.
  return QObject::eventFilter(watched, event);
}

bool StopKeyWatch::Read(State& state) {
  // A press and release between two reads gives true once, then false. A key still held gives true
  // on every read.
  const bool pressed = state.pressed || state.held;
  state.pressed = false;
  return pressed;
}

bool StopKeyWatch::EscapePressed() {
  // Pending events are processed first, so keys pressed since the last check pass through the
  // filter before the state is read.
  QCoreApplication::processEvents();
  return Read(escape_);
}

bool StopKeyWatch::BreakPressed() {
  QCoreApplication::processEvents();
  return Read(break_);
}

// --- application command ------------------------------------------------------------

void CCorvalenceApp::OnOpenAndProcess() {
  std::vector<std::string> names;
  const int count = PromptForFileNames(
      names,
      "file fits (*.fit, *.fits, *.fts, *.obf) |*.fit;*.fits;*.fts;*.obf| All files (*.*)|*.*|",
      1000);
  if (count == 0) return;
  if (ShowMessage(std::to_string(count) + "  files selected for automatic process confirm ? ",
                  platform::Buttons::YesNo) != platform::Answer::Yes) {
    return;
  }
  // Watching starts before the loop, so keys pressed while any file is being processed are caught.
  StopKeyWatch keys;
  automaticProcessing = 1;
  // The flag never outlives the run, however the run ends.
  struct ClearFlag {
    uint8_t& flag;
    ~ClearFlag() { flag = 0; }
  } clearFlag{automaticProcessing};
  // Every file that is not ready for measuring is named at the end, with the
  // step at which it failed.
  std::vector<FailedFile> failed;
  int processed = 0;
  for (int i = 0; i < count; ++i) {
    const std::string& name = names[static_cast<size_t>(i)];
    // Counts every file attempted, including failed ones and the one during which a stop was
    // asked.
    ++processed;
    if (!OpenDocumentFile(QString::fromStdString(name))) {
      failed.push_back({name, "could not be opened"});
    } else if (!automaticFailure.empty()) {
      failed.push_back({name, automaticFailure});
    }
    bool stop = false;
    // Both keys are read even when Escape already stopped the run, so each latch is cleared and
    // each key shows its own message.
    if (keys.EscapePressed()) {
      ShowMessage("Stopped automatic process (ESC)");
      stop = true;
    }
    if (keys.BreakPressed()) {
      ShowMessage("Stopped automatic process (CANC)");
      stop = true;
    }
    if (stop) break;
  }
  // Shown only when a file failed; a run with no failures ends without a message.
  if (!failed.empty()) ShowMessage(OpenAndProcessReport(failed, processed));
}

// --- document commands --------------------------------------------------------------

void CCorvalenceDoc::OnCentroidStep1() {
  CCorvalenceApp& app = App();
  if (!CheckCentroidStep(image, app.settings)) return;
  // Refreshes app.centroidSetup before the dialog is built from it.
  LoadCentroidSetup(app.centroidSetup);
  Ccentr_setup dialog(app.centroidSetup);
  dialog.processMode = 1;
  if (dialog.exec() != QDialog::Accepted) return;
  WriteAndStartCentroidStep(1, image, app.settings);
}

void CCorvalenceDoc::OnRecentroidStep2() {
  CCorvalenceApp& app = App();
  if (!CheckCentroidStep(image, app.settings)) return;
  // Runs the same check as step 1 but opens no dialog.
  WriteAndStartCentroidStep(2, image, app.settings);
}

namespace {

// The run options dialog as both astrometry commands prepare it.
void PrepareRunOptions(Dlg_astrofile& dialog, const CCorvalenceApp& app,
                       const image::FitsImage& image) {
  dialog.observatoryCode = app.settings.observatoryCode.str();
  dialog.highPrecision = app.settings.highPrecision;
  dialog.notePreset = NotePreset(image);
}

}  // namespace

void CCorvalenceDoc::OnCentroidAndAstrometry() {
  CCorvalenceApp& app = App();
  if (!CheckCentroidAndAstrometry(image, app.settings)) return;
  Dlg_astrofile dialog(app.settings.defaultPlateOrder, app.centroidSetup);
  dialog.centroidEditEnabled = 1;
  dialog.scopeLocked = 0;
  PrepareRunOptions(dialog, app, image);
  if (dialog.exec() != QDialog::Accepted) return;
  const RunOptions options = dialog.Options();
  const RunImage active{image.directory, image.baseName};
  std::vector<RunImage> runList;
  // Scope 1 runs every open document in the order Documents gives them; any other scope runs only
  // this image. The active image is passed either way.
  if (options.scope == 1) {
    for (CCorvalenceDoc* doc : app.Documents()) {
      runList.push_back({doc->image.directory, doc->image.baseName});
    }
  } else {
    runList.push_back(active);
  }
  RunCentroidAndAstrometry(runList, active, options, app.settings, app.files.reportPath);
}

void CCorvalenceDoc::OnAstrometricSolution() {
  CCorvalenceApp& app = App();
  Dlg_astrofile dialog(app.settings.defaultPlateOrder, app.centroidSetup);
  dialog.centroidEditEnabled = 0;
  dialog.scopeLocked = 1;
  PrepareRunOptions(dialog, app, image);
  if (dialog.exec() != QDialog::Accepted) return;
  RunAstrometricSolution(image, dialog.Options(), app.settings, app.files.reportPath);
}

void CCorvalenceDoc::OnEditMpcFiles() {
  // The dialog's answer is not checked.
  Dlg_mpc dialog(MpcFilesFor(App().startFolder, image));
  dialog.exec();
}

// --- menus ----------------------------------------------------------------------------

void AddPipelineMenus(QMenuBar* menuBar, QMenu* fileMenu, const AddCommandFunction& addCommand) {
  CCorvalenceApp* app = CCorvalenceApp::instance();
  // "Open and Process" follows "Open..." in the File menu.
  QAction* process = addCommand(fileMenu, kCmdOpenAndProcess, "Open and Process",
                                [app] { app->OnOpenAndProcess(); });
  // addCommand appends the action, which is then moved to just after the entry whose data is
  // kCmdFileOpen. If it already follows that entry, it stays. If there is no Open entry, or Open
  // is last, it stays at the end.
  const QList<QAction*> actions = fileMenu->actions();
  for (qsizetype i = 0; i + 1 < actions.size(); ++i) {
    if (actions[i]->data().toInt() == kCmdFileOpen && actions[i + 1] != process) {
      fileMenu->removeAction(process);
      fileMenu->insertAction(actions[i + 1], process);
      break;
    }
  }

  // The star tools may have opened the menu already (stacking).
  QMenu* astrometry = nullptr;
  // Matched by the exact text, ampersand included; any other title would add a second Astrometry
  // menu.
  for (QAction* action : menuBar->actions())
    if (action->menu() && action->text() == "&Astrometry") astrometry = action->menu();
  if (!astrometry) astrometry = menuBar->addMenu("&Astrometry");
  const auto onDocument = [app](void (CCorvalenceDoc::*handler)()) {
    return [app, handler] {
      if (CCorvalenceDoc* doc = app->ActiveDocument()) (doc->*handler)();
    };
  };
  addCommand(astrometry, kCmdCentroidStep1, "Centroid ( step 1 )",
             onDocument(&CCorvalenceDoc::OnCentroidStep1));
  addCommand(astrometry, kCmdRecentroidStep2, "Recentroid ( step 2 )",
             onDocument(&CCorvalenceDoc::OnRecentroidStep2));
  addCommand(astrometry, kCmdAstrometricSolution, "Astrometric Solution (step 3)",
             onDocument(&CCorvalenceDoc::OnAstrometricSolution));
  astrometry->addSeparator();
  addCommand(astrometry, kCmdCentroidAndAstrometry, "Centroid And Astrometry",
             onDocument(&CCorvalenceDoc::OnCentroidAndAstrometry));
  astrometry->addSeparator();
  addCommand(astrometry, kCmdEditMpcFiles, "Edit MPC Files",
             onDocument(&CCorvalenceDoc::OnEditMpcFiles));
}

}  // namespace velmora::app
