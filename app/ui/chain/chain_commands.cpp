// The commands of the measuring chain: "Open and Process" of the File menu
// and the Astrometry menu of an image (centroid steps, astrometric solution,
// centroid and astrometry, MPC files). Their checks and batch files are the
// window-free steps of app/core/pipeline_runs.h; here they only show dialogs.
#include "app/ui/chain/chain_commands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "app/core/auto_matching.h"
#include "app/core/observation_note.h"
#include "app/core/pipeline_runs.h"
#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/chain/batch_outcome_window.h"
#include "app/ui/chain/centroid_parameter_dialog.h"
#include "app/ui/chain/mpc_files_dialog.h"
#include "app/ui/chain/run_options_dialog.h"
#include "app/ui/chain/step_stop_watch.h"
#include "app/ui/chain/stop_key_watch.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "platform/message_service.h"

namespace velmora::app {
namespace {

using platform::ShowMessage;

Application& App() { return *Application::instance(); }

}  // namespace

// --- application command ------------------------------------------------------------

namespace {

// Opens an image in automatic processing. Opening an image that is open
// already only brings its window to the front: it is measured as it stands,
// as the images opened now are. False when the file cannot be opened.
bool OpenAndMeasure(Application& app, const std::string& windowsPath) {
  const QString path = QString::fromStdString(windowsPath);
  ImageDocument* open = nullptr;
  for (ImageDocument* doc : app.Documents()) {
    if (doc->pathName().compare(path, Qt::CaseInsensitive) == 0) open = doc;
  }
  if (!app.OpenDocumentFile(path)) return false;
  if (open) {
    app.automaticFailure = "catalogue matching: not run";
    OnStarFinding(*open);
    OnMatching(*open);
  }
  return true;
}

}  // namespace

void Application::OnOpenAndProcess() {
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
    ++processed;
    // Each file's own outcome: a reason left by the file before never
    // passes for this one's.
    automaticFailure.clear();
    bool opened, stopped;
    {
      // Esc acts while the image is read and searched for stars too, not
      // only once its matching runs.
      StepStopWatch watch;
      opened = OpenAndMeasure(*this, name);
      stopped = watch.Stopped();
    }
    if (!opened) {
      failed.push_back({name, stopped ? std::string("reading the image: ") +
                                            MatchOutcomeText(MatchOutcome::Stopped)
                                      : std::string("could not be opened")});
    } else if (!automaticFailure.empty()) {
      failed.push_back({name, automaticFailure});
    }
    bool stop = false;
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
  if (!failed.empty()) ShowMessage(OpenAndProcessReport(failed, processed));
}

// --- document commands --------------------------------------------------------------

void ImageDocument::OnCentroidStep1() {
  Application& app = App();
  if (!CheckCentroidStep(image, app.settings)) return;
  LoadCentroidSetup(app.centroidSetup);
  CentroidParameterDialog dialog(app.centroidSetup);
  dialog.processMode = 1;
  if (dialog.exec() != QDialog::Accepted) return;
  ShowOutcomeWhenEnded("Centroid ( step 1 )", WriteAndStartCentroidStep(1, image, app.settings));
}

void ImageDocument::OnRecentroidStep2() {
  Application& app = App();
  if (!CheckCentroidStep(image, app.settings)) return;
  ShowOutcomeWhenEnded("Recentroid ( step 2 )", WriteAndStartCentroidStep(2, image, app.settings));
}

namespace {

// The run options dialog as both astrometry commands prepare it.
void PrepareRunOptions(RunOptionsDialog& dialog, const Application& app,
                       const image::FitsImage& image) {
  dialog.observatoryCode = app.settings.observatoryCode.str();
  dialog.highPrecision = app.settings.highPrecision;
  dialog.notePreset = NotePreset(image);
}

}  // namespace

void ImageDocument::OnCentroidAndAstrometry() {
  Application& app = App();
  if (!CheckCentroidAndAstrometry(image, app.settings)) return;
  RunOptionsDialog dialog(app.settings.defaultPlateOrder, app.centroidSetup);
  dialog.centroidEditEnabled = 1;
  dialog.scopeLocked = 0;
  PrepareRunOptions(dialog, app, image);
  if (dialog.exec() != QDialog::Accepted) return;
  const RunOptions options = dialog.Options();
  const RunImage active = RunImageOf(image);
  std::vector<RunImage> runList;
  if (options.scope == 1) {
    for (ImageDocument* doc : app.Documents()) runList.push_back(RunImageOf(doc->image));
  } else {
    runList.push_back(active);
  }
  ShowOutcomeWhenEnded(
      "Centroid And Astrometry",
      RunCentroidAndAstrometry(runList, active, options, app.settings, app.files.reportPath));
}

void ImageDocument::OnAstrometricSolution() {
  Application& app = App();
  RunOptionsDialog dialog(app.settings.defaultPlateOrder, app.centroidSetup);
  dialog.centroidEditEnabled = 0;
  dialog.scopeLocked = 1;
  PrepareRunOptions(dialog, app, image);
  if (dialog.exec() != QDialog::Accepted) return;
  ShowOutcomeWhenEnded(
      "Astrometric Solution (step 3)",
      RunAstrometricSolution(image, dialog.Options(), app.settings, app.files.reportPath));
}

void ImageDocument::OnEditMpcFiles() {
  MpcFilesDialog dialog(MpcFilesFor(App().startFolder, image));
  dialog.exec();
}

// --- menus ----------------------------------------------------------------------------

void AddPipelineMenus(QMenuBar* menuBar, QMenu* fileMenu, const AddCommandFunction& addCommand) {
  Application* app = Application::instance();
  // "Open and Process" follows "Open..." in the File menu.
  QAction* process = addCommand(fileMenu, kCmdOpenAndProcess, "Open and Process",
                                [app] { app->OnOpenAndProcess(); });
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
  for (QAction* action : menuBar->actions())
    if (action->menu() && action->text() == "&Astrometry") astrometry = action->menu();
  if (!astrometry) astrometry = menuBar->addMenu("&Astrometry");
  const auto onDocument = [app](void (ImageDocument::*handler)()) {
    return [app, handler] {
      if (ImageDocument* doc = app->ActiveDocument()) (doc->*handler)();
    };
  };
  addCommand(astrometry, kCmdCentroidStep1, "Centroid ( step 1 )",
             onDocument(&ImageDocument::OnCentroidStep1));
  addCommand(astrometry, kCmdRecentroidStep2, "Recentroid ( step 2 )",
             onDocument(&ImageDocument::OnRecentroidStep2));
  addCommand(astrometry, kCmdAstrometricSolution, "Astrometric Solution (step 3)",
             onDocument(&ImageDocument::OnAstrometricSolution));
  astrometry->addSeparator();
  addCommand(astrometry, kCmdCentroidAndAstrometry, "Centroid And Astrometry",
             onDocument(&ImageDocument::OnCentroidAndAstrometry));
  astrometry->addSeparator();
  addCommand(astrometry, kCmdEditMpcFiles, "Edit MPC Files",
             onDocument(&ImageDocument::OnEditMpcFiles));
}

}  // namespace velmora::app
