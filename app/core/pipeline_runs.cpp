#include "app/core/pipeline_runs.h"

#include <cctype>
#include <chrono>
#include <cmath>

#include "app/core/centroid_setup.h"
#include "app/core/settings_file.h"
#include "pipeline/batch_launch.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/report_time_clash.h"
#include "pipeline/stack_files.h"
#include "platform/message_service.h"
#include "platform/process.h"
#include "platform/text_editor_choice.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::app {

using platform::ShowMessage;

namespace {

bool CanRead(const std::string& path) {
  try {
    if (!platform::FileExists(path)) return false;
    return platform::OpenInput(path).is_open();
  } catch (const platform::PathError&) {
    return false;
  }
}

// Writes a batch file whole; on a failure shows failureText.
bool WriteBatch(const std::string& path, const std::string& bytes, const std::string& failureText) {
  bool written = false;
  try {
    written = platform::WriteFileAtomic(path, bytes);
  } catch (const platform::PathError&) {
  }
  if (!written) ShowMessage(failureText);
  return written;
}

std::string CentroidFolder(const SettingsRecord& settings) {
  return pipeline::ProgramFolder(settings.centroidToolPath.str());
}

// The start parameters of a batch file of the run folder, whose own
// "Blank.txt" answers it when nobody is to press the keys.
std::string Parameters(const SettingsRecord& settings, const std::string& runFolder) {
  return pipeline::BatchParameters(settings.stepByStep != 0, runFolder);
}

// Writes a batch file into the run folder and starts it in workingFolder.
bool WriteAndStart(const std::string& path, const std::string& bytes,
                   const std::string& failureText, const SettingsRecord& settings,
                   const std::string& runFolder, const std::string& workingFolder,
                   const std::string& lockImage,
                   const std::optional<pipeline::PreparedFrame>& frame = std::nullopt) {
  return WriteBatch(path, bytes, failureText) &&
         StartBatch(path, Parameters(settings, runFolder), workingFolder, lockImage, "", frame);
}

// A run folder whose batch files never started would never count as ended.
StartedRuns Abandon(const std::string& runFolder) {
  pipeline::RemoveBatchRunFolder(runFolder);
  return {};
}

bool CheckObservatoryCode(const std::string& code, const std::string& where) {
  if (pipeline::IsObservatoryCode(code)) return true;
  ShowMessage(pipeline::ObservatoryCodeRefusal(code, where));
  return false;
}

std::string GridfixPath(const SettingsRecord& settings, int plateOrder) {
  return pipeline::GridfixPathForOrder(plateOrder, settings.linearSolverPath.str(),
                                       settings.quadraticSolverPath.str(),
                                       settings.cubicSolverPath.str());
}

// pellucor1.dll and pellucor2.dll in the extractor folder, in this order.
// Their messages have one blank more than those of the other programs.
bool RequireExtractorPrograms(const std::string& extractorFolder) {
  for (const char* program : {"pellucor1.dll", "pellucor2.dll"}) {
    const std::string path = extractorFolder + program;
    if (!CanRead(path)) {
      ShowMessage(path + "     not found ! ");
      return false;
    }
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Two images of one base name in one folder (two files of one name with
// other extensions, or one file opened twice) would write over each other's
// work files while both runs go on: the run is refused before it starts.
bool RequireSeparateWorkFiles(const std::vector<RunImage>& runList) {
  for (size_t i = 0; i < runList.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (Lower(runList[i].folder + runList[i].name) ==
          Lower(runList[j].folder + runList[j].name)) {
        ShowMessage("Two open images share the work files of " + runList[j].folder +
                    runList[j].name + " (.shf, .cnt, .ast, .mpc): close one of them and " +
                    "start again. Nothing was started.");
        return false;
      }
    }
  }
  return true;
}

// Two images that would give one object the same time (their star match
// files dated alike, a list copied from another frame's) would each
// replace the other's line in the reports: the run is refused before it
// starts, naming them.
bool RequireDistinctReportTimes(const std::vector<RunImage>& runList) {
  std::vector<pipeline::ImageReportTime> run;
  for (const RunImage& image : runList) {
    run.push_back(pipeline::ReportTimeOfWorkFiles(image.folder, image.name, image.ownTime));
  }
  const std::vector<pipeline::ReportTimeClash> clashes = pipeline::FindReportTimeClashes(run);
  if (clashes.empty()) return true;
  std::string text;
  for (const pipeline::ReportTimeClash& clash : clashes) {
    text += pipeline::ReportTimeClashText(clash, run) + "\n\n";
  }
  ShowMessage(text + "Nothing was started.");
  return false;
}

// Spotwell stops on a centroid setup that is there but cannot be read: a
// run started with it would measure nothing.
bool RequireReadableCentroidSetup() {
  const auto refusal = CentroidSetupReadRefusal();
  if (!refusal) return true;
  ShowMessage(*refusal + ". Nothing was started.");
  return false;
}

}  // namespace

std::string NotFoundText(const std::string& path) { return path + "    not found ! "; }

bool RequireReadable(const std::string& path) {
  if (CanRead(path)) return true;
  ShowMessage(NotFoundText(path));
  return false;
}

void WarnWhenNoObjectMarked(const image::FitsImage& image) {
  if (image.markerX == 0 && image.markerY == 0) {
    ShowMessage("No Object Selected  in to  " + image.baseName);
  }
}

bool WriteKeyboardAnswerFile(const std::string& folder) {
  return WriteBatch(folder + "Blank.txt", pipeline::KeyboardAnswerBytes(),
                    "error create Blank.txt ! ");
}

pipeline::BatchRunFolder PrepareRunFolder(const SettingsRecord& settings) {
  pipeline::BatchRunFolder folder = pipeline::BatchRunFolder::Create(CentroidFolder(settings));
  if (folder.empty()) {
    ShowMessage("error create Blank.txt ! ");
    return {};
  }
  if (!WriteKeyboardAnswerFile(folder.path())) {
    pipeline::RemoveBatchRunFolder(folder.path());
    return {};
  }
  // The keys of a run step by step are pressed in its terminal window.
  if (settings.stepByStep != 0 && platform::DesktopEnvironment::FromProcess().terminal.empty()) {
    ShowMessage(kNoTerminalForStepsText);
  }
  return folder;
}

bool StartBatch(const std::string& batchPath, const std::string& parameters,
                const std::string& workingFolder, const std::string& lockImage,
                const std::string& lockFolder,
                const std::optional<pipeline::PreparedFrame>& frame) {
  try {
    pipeline::StartBatchFile(batchPath, parameters, workingFolder, lockImage, lockFolder, frame);
    return true;
  } catch (const std::exception& error) {
    // A batch file that silently never runs would leave the user waiting
    // for results that never come.
    ShowMessage(batchPath + " could not be started: " + error.what());
    return false;
  }
}

bool CheckCentroidStep(const image::FitsImage& image, const SettingsRecord& settings) {
  if (!RequireReadable(settings.centroidToolPath.str())) return false;
  if (!RequireReadable(image.directory + image.baseName + ".shf")) return false;
  WarnWhenNoObjectMarked(image);
  return RequireReadableCentroidSetup();
}

StartedRuns WriteAndStartCentroidStep(int step, const image::FitsImage& image,
                                      const SettingsRecord& settings) {
  const std::string spotwell = settings.centroidToolPath.str();
  std::string bytes;
  try {
    bytes = step == 1 ? pipeline::CentroidStep1Batch(image.directory, image.baseName, spotwell)
                      : pipeline::CentroidStep2Batch(image.baseName, spotwell);
  } catch (const pipeline::BatchTextError& error) {
    ShowMessage(error.what());
    return {};
  }
  const pipeline::BatchRunFolder folder = PrepareRunFolder(settings);
  if (folder.empty()) return {};
  const std::string& runFolder = folder.path();
  StartedBatch batch;
  batch.batchPath = runFolder + (step == 1 ? "centroid1.bat" : "centroid2.bat");
  batch.title = (step == 1 ? "Centroid (step 1) of " : "Recentroid (step 2) of ") + image.baseName;
  batch.doneText =
      batch.title + ": done, " + image.baseName + (step == 1 ? ".cnt" : ".ast") + " written";
  if (!WriteAndStart(batch.batchPath, bytes,
                     step == 1 ? "error create centrod1.bat ! " : "error create centrod2.bat ! ",
                     settings, runFolder, image.directory, image.directory + image.baseName,
                     RunImageOf(image).frame)) {
    return Abandon(runFolder);
  }
  return {true, {batch}};
}

pipeline::ExtractorOptions ExtractorOptionsFor(const SettingsRecord& settings,
                                               const RunOptions& options,
                                               const std::string& observatoryCode) {
  pipeline::ExtractorOptions extractor;
  extractor.observatoryCode = observatoryCode;
  extractor.noteChar = options.noteChar;
  extractor.highPrecision = settings.highPrecision == 1;
  extractor.cometaryBest = options.cometaryBest == 1;
  extractor.catalogName = settings.catalogName.str();
  return extractor;
}

pipeline::ChainBatchInput ChainInputFor(const SettingsRecord& settings, const RunImage& image,
                                        const std::string& driveText, int plateOrder,
                                        const std::string& reportPath,
                                        const pipeline::ExtractorOptions& extractor) {
  pipeline::ChainBatchInput input;
  input.driveText = driveText;
  input.imageFolder = image.folder;
  input.name = image.name;
  input.spotwellPath = settings.centroidToolPath.str();
  input.gridfixPath = GridfixPath(settings, plateOrder);
  input.startFolder = pipeline::ProgramFolder(reportPath);
  input.extractorArguments = pipeline::ExtractorArgumentText(image.name, reportPath, extractor);
  return input;
}

RunImage RunImageOf(const image::FitsImage& image) {
  RunImage run{image.directory, image.baseName};
  run.ownTime = image.KnowsDate() && image.KnowsStartTime();
  if (image.fileStamp.known()) {
    run.frame = pipeline::PreparedFrame{
        image.directory + image.baseName + (image.extension.empty() ? "" : "." + image.extension),
        image.fileStamp};
  }
  return run;
}

bool CheckCentroidAndAstrometry(const image::FitsImage& active, const SettingsRecord& settings) {
  if (active.baseName == "stack") {
    ShowMessage("function not enabled for stack image\n use Centroid - Ricentroid and Astrometry");
    return false;
  }
  if (!RequireReadable(settings.centroidToolPath.str())) return false;
  if (!RequireReadable(active.directory + active.baseName + ".shf")) return false;
  return RequireReadableCentroidSetup();
}

StartedRuns RunCentroidAndAstrometry(const std::vector<RunImage>& runList, const RunImage& active,
                                     const RunOptions& options, SettingsRecord& settings,
                                     const std::string& reportPath) {
  settings.highPrecision = options.highPrecision;
  if (!RequireReadable(GridfixPath(settings, options.plateOrder))) return {};
  if (!RequireExtractorPrograms(pipeline::ProgramFolder(reportPath))) return {};
  if (!CheckObservatoryCode(options.observatoryCode, "the run options")) return {};
  if (!RequireSeparateWorkFiles(runList)) return {};
  if (!RequireDistinctReportTimes(runList)) return {};
  const std::string driveText = active.folder.substr(0, 2);
  const pipeline::ExtractorOptions extractor =
      ExtractorOptionsFor(settings, options, options.observatoryCode);
  // Every batch file is built before anything is written, so a name that a
  // batch file cannot carry stops the run before any image of it starts.
  StartedRuns started;
  std::vector<std::string> batches;
  try {
    for (const RunImage& image : runList) {
      StartedBatch batch;
      batch.title = image.name;
      batch.chain = true;
      batch.input =
          ChainInputFor(settings, image, driveText, options.plateOrder, reportPath, extractor);
      batches.push_back(pipeline::ImageBatch(batch.input));
      started.batches.push_back(batch);
    }
  } catch (const pipeline::BatchTextError& error) {
    ShowMessage(error.what());
    return {};
  }
  const pipeline::BatchRunFolder folder = PrepareRunFolder(settings);
  if (folder.empty()) return {};
  const std::string& runFolder = folder.path();
  // Batch files of earlier runs are stale: the folders of runs that have
  // ended go after a while, and those an earlier version of the program
  // wrote into the centroid program folder at once. Other batch files in
  // that folder are the user's and stay.
  pipeline::RemoveEndedBatchRunFolders(CentroidFolder(settings), pipeline::kEndedRunsKept);
  pipeline::DeleteOwnBatchFiles(CentroidFolder(settings));
  std::vector<std::string> baseNames;
  for (const RunImage& image : runList) baseNames.push_back(image.name);
  const std::vector<std::string> batchNames = pipeline::ImageBatchFileNames(baseNames);
  for (size_t i = 0; i < runList.size(); ++i) {
    StartedBatch& batch = started.batches[i];
    batch.batchPath = runFolder + batchNames[i];
    if (!WriteAndStart(batch.batchPath, batches[i], "error create " + batch.batchPath, settings,
                       runFolder, active.folder, runList[i].folder + runList[i].name,
                       runList[i].frame)) {
      if (i == 0) return Abandon(runFolder);
      started.batches.resize(i);
      return started;
    }
  }
  started.ok = true;
  return started;
}

StartedRuns RunAstrometricSolution(const image::FitsImage& active, const RunOptions& options,
                                   SettingsRecord& settings, const std::string& reportPath) {
  settings.highPrecision = options.highPrecision;
  const std::string gridfix = GridfixPath(settings, options.plateOrder);
  if (active.baseName == "stack") {
    if (!pipeline::RebuildStackFiles(active.directory)) return {};
  } else {
    WarnWhenNoObjectMarked(active);
  }
  if (!RequireReadable(gridfix)) return {};
  if (!RequireExtractorPrograms(pipeline::ProgramFolder(reportPath))) return {};
  const std::string code = settings.observatoryCode.str();
  if (!CheckObservatoryCode(code, "Setup (\"MPC - Code\")")) return {};
  StartedBatch batch;
  batch.title = active.baseName;
  batch.chain = true;
  std::string bytes;
  try {
    const pipeline::ExtractorOptions extractor = ExtractorOptionsFor(settings, options, code);
    batch.input =
        ChainInputFor(settings, {active.directory, active.baseName}, active.directory.substr(0, 2),
                      options.plateOrder, reportPath, extractor);
    bytes = pipeline::AstrometryBatch(batch.input);
  } catch (const pipeline::BatchTextError& error) {
    ShowMessage(error.what());
    return {};
  }
  const pipeline::BatchRunFolder folder = PrepareRunFolder(settings);
  if (folder.empty()) return {};
  const std::string& runFolder = folder.path();
  batch.batchPath = runFolder + "astromt1.bat";
  if (!WriteAndStart(batch.batchPath, bytes, "error create astromt1.bat ! ", settings, runFolder,
                     active.directory, active.directory + active.baseName)) {
    return Abandon(runFolder);
  }
  return {true, {batch}};
}

StartedRuns WriteAndStartDeleteFiles(const std::string& workFolder,
                                     const pipeline::DeleteGroups& groups,
                                     const std::string& reportPath, const std::string& headerPath,
                                     const SettingsRecord& settings) {
  // Nothing ticked: nothing to run, so nothing is written either.
  if (!groups.Any()) {
    ShowMessage("No Files Selected");
    return {true, {}};
  }
  std::string bytes;
  try {
    bytes = pipeline::DeleteFilesBatch(workFolder, groups, reportPath, headerPath);
  } catch (const pipeline::BatchTextError& error) {
    ShowMessage(error.what());
    return {};
  }
  const pipeline::BatchRunFolder folder =
      pipeline::BatchRunFolder::Create(CentroidFolder(settings));
  const std::string& runFolder = folder.path();
  StartedBatch batch;
  batch.batchPath = runFolder + "delfiles.bat";
  batch.title = "Delete files in " + workFolder;
  // The deletions are told done only once they are.
  batch.doneText = "Delete Select File Ok ";
  if (runFolder.empty()) {
    ShowMessage("error create delfiles.bat ! ");
    return {};
  }
  // The work files of the folder are deleted once no run of its images
  // writes or reads them, and none starts until they are.
  if (!WriteBatch(batch.batchPath, bytes, "error create delfiles.bat ! ") ||
      !StartBatch(batch.batchPath, " ", workFolder, "", workFolder)) {
    return Abandon(runFolder);
  }
  return {true, {batch}};
}

MpcFiles MpcFilesFor(const std::string& startFolder, const image::FitsImage& image) {
  MpcFiles files;
  files.historyFile = JoinWindowsPath(startFolder, "mpc.mpc");
  files.localFile = image.directory + "mpc_local.mpc";
  files.localErrorFile = image.directory + "mpc_localx.mpc";
  files.imageFile = image.directory + image.baseName + ".mpc";
  files.otherHistoryFile = JoinWindowsPath(startFolder, "mpcfield.mpc");
  return files;
}

}  // namespace velmora::app
