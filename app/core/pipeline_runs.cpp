#include "app/core/pipeline_runs.h"

#include <cctype>
#include <cmath>

#include "app/core/settings_file.h"
#include "pipeline/batch_launch.h"
#include "pipeline/stack_files.h"
#include "platform/message_service.h"
#include "platform/process.h"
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

std::string Parameters(const SettingsRecord& settings) {
  return pipeline::BatchParameters(settings.stepByStep != 0, CentroidFolder(settings));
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

bool WriteKeyboardAnswerFile(const std::string& centroidFolder) {
  return WriteBatch(centroidFolder + "Blank.txt", pipeline::KeyboardAnswerBytes(),
                    "error create Blank.txt ! ");
}

bool StartBatch(const std::string& batchPath, const std::string& parameters,
                const std::string& workingFolder) {
  try {
    pipeline::StartBatchFile(batchPath, parameters, workingFolder);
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
  return true;
}

bool WriteAndStartCentroidStep(int step, const image::FitsImage& image,
                               const SettingsRecord& settings) {
  const std::string spotwell = settings.centroidToolPath.str();
  const std::string folder = CentroidFolder(settings);
  std::string bytes;
  try {
    bytes = step == 1 ? pipeline::CentroidStep1Batch(image.directory, image.baseName, spotwell)
                      : pipeline::CentroidStep2Batch(image.baseName, spotwell);
  } catch (const pipeline::BatchTextError& error) {
    ShowMessage(error.what());
    return false;
  }
  if (!WriteKeyboardAnswerFile(folder)) return false;
  const std::string batch = step == 1 ? "centroid1.bat" : "centroid2.bat";
  if (!WriteBatch(folder + batch, bytes,
                  step == 1 ? "error create centrod1.bat ! " : "error create centrod2.bat ! ")) {
    return false;
  }
  return StartBatch(folder + batch, Parameters(settings), image.directory);
}

int NotePreset(const image::FitsImage& image) {
  int preset = 0;
  // A length that is not a number counts as not 0, as the comparison reads it.
  if (!image.markedLength.empty() && image.markedLength[0] != 0.0) preset = 27;
  const size_t plus = image.baseName.find('+');
  if (plus != std::string::npos && plus != 0) preset = 14;
  return preset;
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

bool CheckCentroidAndAstrometry(const image::FitsImage& active, const SettingsRecord& settings) {
  if (active.baseName == "stack") {
    ShowMessage("function not enabled for stack image\n use Centroid - Ricentroid and Astrometry");
    return false;
  }
  if (!RequireReadable(settings.centroidToolPath.str())) return false;
  return RequireReadable(active.directory + active.baseName + ".shf");
}

bool RunCentroidAndAstrometry(const std::vector<RunImage>& runList, const RunImage& active,
                              const RunOptions& options, SettingsRecord& settings,
                              const std::string& reportPath) {
  settings.highPrecision = options.highPrecision;
  if (!RequireReadable(GridfixPath(settings, options.plateOrder))) return false;
  if (!RequireExtractorPrograms(pipeline::ProgramFolder(reportPath))) return false;
  if (!RequireSeparateWorkFiles(runList)) return false;
  const std::string driveText = active.folder.substr(0, 2);
  const pipeline::ExtractorOptions extractor =
      ExtractorOptionsFor(settings, options, options.observatoryCode);
  // Every batch file is built before anything is written, so a name that a
  // batch file cannot carry stops the run before any image of it starts.
  std::vector<std::string> batches;
  try {
    for (const RunImage& image : runList) {
      batches.push_back(pipeline::ImageBatch(
          ChainInputFor(settings, image, driveText, options.plateOrder, reportPath, extractor)));
    }
  } catch (const pipeline::BatchTextError& error) {
    ShowMessage(error.what());
    return false;
  }
  const std::string folder = CentroidFolder(settings);
  if (!WriteKeyboardAnswerFile(folder)) return false;
  // Batch files of an earlier run would be stale; other batch files in the
  // folder are the user's and stay.
  pipeline::DeleteOwnBatchFiles(folder);
  const std::string parameters = Parameters(settings);
  std::vector<std::string> baseNames;
  for (const RunImage& image : runList) baseNames.push_back(image.name);
  const std::vector<std::string> batchNames = pipeline::ImageBatchFileNames(baseNames);
  for (size_t i = 0; i < runList.size(); ++i) {
    const std::string path = folder + batchNames[i];
    if (!WriteBatch(path, batches[i], "error create " + path)) return false;
    if (!StartBatch(path, parameters, active.folder)) return false;
  }
  return true;
}

bool RunAstrometricSolution(const image::FitsImage& active, const RunOptions& options,
                            SettingsRecord& settings, const std::string& reportPath) {
  settings.highPrecision = options.highPrecision;
  const std::string gridfix = GridfixPath(settings, options.plateOrder);
  if (active.baseName == "stack") {
    if (!pipeline::RebuildStackFiles(active.directory)) return false;
  } else {
    WarnWhenNoObjectMarked(active);
  }
  if (!RequireReadable(gridfix)) return false;
  const std::string folder = CentroidFolder(settings);
  if (!WriteKeyboardAnswerFile(folder)) return false;
  if (!RequireExtractorPrograms(pipeline::ProgramFolder(reportPath))) return false;
  std::string bytes;
  try {
    const pipeline::ExtractorOptions extractor =
        ExtractorOptionsFor(settings, options, settings.observatoryCode.str());
    bytes = pipeline::AstrometryBatch(ChainInputFor(settings, {active.directory, active.baseName},
                                                    active.directory.substr(0, 2),
                                                    options.plateOrder, reportPath, extractor));
  } catch (const pipeline::BatchTextError& error) {
    ShowMessage(error.what());
    return false;
  }
  if (!WriteBatch(folder + "astromt1.bat", bytes, "error create astromt1.bat ! ")) return false;
  return StartBatch(folder + "astromt1.bat", Parameters(settings), active.directory);
}

bool WriteAndStartDeleteFiles(const std::string& workFolder, const pipeline::DeleteGroups& groups,
                              const std::string& reportPath, const std::string& headerPath,
                              const SettingsRecord& settings) {
  std::string bytes;
  try {
    bytes = pipeline::DeleteFilesBatch(workFolder, groups, reportPath, headerPath);
  } catch (const pipeline::BatchTextError& error) {
    ShowMessage(error.what());
    return false;
  }
  const std::string path = CentroidFolder(settings) + "delfiles.bat";
  if (!WriteBatch(path, bytes, "error create delfiles.bat ! ")) return false;
  if (!groups.Any()) {
    ShowMessage("No Files Selected");
    return true;
  }
  if (!StartBatch(path, " ", workFolder)) return false;
  ShowMessage("Delete Select File Ok ");
  return true;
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
