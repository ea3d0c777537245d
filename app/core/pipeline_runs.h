// The window-free steps of the document's pipeline commands: the checks they
// make before writing anything (each failure one message box), the batch
// files they write into the centroid program folder and their start through
// the batch runner. The desktop program's command handlers show the dialogs
// between these steps; the headless chain builds its image batch files with
// the same input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/settings_record.h"
#include "image/fits_image.h"
#include "pipeline/batch_files.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/prepared_frame.h"

namespace velmora::app {

// "path    not found ! ", the message of a missing file or program.
std::string NotFoundText(const std::string& path);

// True when the file can be opened for reading; otherwise shows
// NotFoundText(path) and answers false.
bool RequireReadable(const std::string& path);

// No object marked (the marker exactly at 0, 0): the warning
// "No Object Selected  in to  " and the base name. Only warns.
void WarnWhenNoObjectMarked(const image::FitsImage& image);

// Writes "Blank.txt" (100 carriage returns) into folder; on a failure shows
// "error create Blank.txt ! " and answers false.
bool WriteKeyboardAnswerFile(const std::string& folder);

// What a run step by step says when no terminal program is installed to
// show it and take its keys.
inline constexpr const char* kNoTerminalForStepsText =
    "\"Astrometry Step by Step\" shows each step in a terminal window, and no terminal program "
    "(x-terminal-emulator or xterm) is installed: the run goes on without a window and waits "
    "for no key. Its outcome is shown when it ends.";

// A new run folder below the centroid program folder (batch_run_folder.h)
// with its "Blank.txt", held while it lives (its batch files are started
// meanwhile); empty() after "error create Blank.txt ! " was shown. With
// "Astrometry Step by Step" on and no terminal program installed,
// kNoTerminalForStepsText is shown.
pipeline::BatchRunFolder PrepareRunFolder(const SettingsRecord& settings);

// Starts a batch file through the batch runner, not waited for; lockImage
// and lockFolder as pipeline::StartBatchFile. When the runner cannot be
// started the reason is shown and the answer is false.
bool StartBatch(const std::string& batchPath, const std::string& parameters,
                const std::string& workingFolder, const std::string& lockImage = "",
                const std::string& lockFolder = "",
                const std::optional<pipeline::PreparedFrame>& frame = std::nullopt);

// A batch file a command started, with what is needed to tell its outcome
// once the runner has left its status (batch_run_outcome.h).
struct StartedBatch {
  std::string title;      // the image's name, or the step and the image's name
  std::string batchPath;  // in the run's own folder
  std::string doneText;   // what is told when nothing failed (not for chain batch files)
  // The image batch file or "astromt1.bat": its outcome is told in the
  // chain's steps, with the report lines it gave.
  bool chain = false;
  pipeline::ChainBatchInput input;  // of a chain batch file
};

// What a command started: ok when it went through to its end; the batch
// files started before a failure run on all the same.
struct StartedRuns {
  bool ok = false;
  std::vector<StartedBatch> batches;
  explicit operator bool() const { return ok; }
};

// --- centroid steps ----------------------------------------------------------

// The checks both steps make first: the Spotwell program and the star match
// file must be readable; a missing marked object only warns; a centroid
// setup that is there must be readable.
bool CheckCentroidStep(const image::FitsImage& image, const SettingsRecord& settings);

// Writes "Blank.txt" and "centroid1.bat" (step 1) or "centroid2.bat" (step 2)
// into a run folder of its own and starts the batch file in the image
// folder. Not ok when a file cannot be written or the names cannot be
// carried by a batch file (each shown).
StartedRuns WriteAndStartCentroidStep(int step, const image::FitsImage& image,
                                      const SettingsRecord& settings);

// --- run options ---------------------------------------------------------------

// What the run options dialog answers.
struct RunOptions {
  int plateOrder = 1;  // 1, 2 or 3: Gridfix1, Gridfix2, Gridfix3
  int scope = 1;       // 0 only the current image, 1 every open image
  std::string observatoryCode;
  int highPrecision = 0;
  int cometaryBest = 0;
  char noteChar = '-';
};

// --- astrometry runs -----------------------------------------------------------

// One image of a run: its folder (ending with a backslash) and base name,
// and the frame's file as the image was read from it (or last saved to it),
// when it was: the run measures the frame only while the file is that one.
struct RunImage {
  std::string folder;
  std::string name;
  std::optional<pipeline::PreparedFrame> frame = std::nullopt;
  // Its frame states its date and start time, or they were set since
  // (image::FitsImage::KnowsDate, KnowsStartTime), rather than taking its
  // catalogue star list's.
  bool ownTime = true;
};

// An open image as a run takes it, with its frame's file.
RunImage RunImageOf(const image::FitsImage& image);

// The input of one image's batch file: the settings' programs, the Gridfix
// build of plateOrder, the extractor folder (where the collected report
// lies) and the extractor's arguments. The driveText is the active image's.
pipeline::ChainBatchInput ChainInputFor(const SettingsRecord& settings, const RunImage& image,
                                        const std::string& driveText, int plateOrder,
                                        const std::string& reportPath,
                                        const pipeline::ExtractorOptions& extractor);

// The extractor options of a run: the observatory code given, the note and
// switches of the options, the settings' catalogue name.
pipeline::ExtractorOptions ExtractorOptionsFor(const SettingsRecord& settings,
                                               const RunOptions& options,
                                               const std::string& observatoryCode);

// "Centroid And Astrometry" before its dialog: the stacked image is refused,
// the Spotwell program and the active image's star match file must be there,
// and a centroid setup that is there must be readable.
bool CheckCentroidAndAstrometry(const image::FitsImage& active, const SettingsRecord& settings);

// "Centroid And Astrometry" after its dialog ended with OK: stores the
// high-precision choice, checks the Gridfix build and the extractor and line
// filter in the report's folder, refuses an observatory code that is not
// one and two images that would share their work files (one base name in
// one folder), makes the run's folder with its "Blank.txt", removes the
// folders of earlier runs that have ended (and batch files an earlier
// version left in the centroid program folder), and writes and starts one
// image batch file per image of runList in the run folder
// (ImageBatchFileNames: images of one name in other folders each get their
// own), each started in the active image's folder and holding its image's
// work-file lock.
StartedRuns RunCentroidAndAstrometry(const std::vector<RunImage>& runList, const RunImage& active,
                                     const RunOptions& options, SettingsRecord& settings,
                                     const std::string& reportPath);

// "Astrometric Solution (step 3)" after its dialog ended with OK: stores the
// high-precision choice, rebuilds the stacked image's files (image "stack")
// or warns about a missing marked object, checks the Gridfix build, makes
// the run's folder with its "Blank.txt", checks the extractor and line
// filter and the observatory code, writes "astromt1.bat" and starts it in
// the image folder. The observatory field comes from the settings.
StartedRuns RunAstrometricSolution(const image::FitsImage& active, const RunOptions& options,
                                   SettingsRecord& settings, const std::string& reportPath);

// --- work files ----------------------------------------------------------------

// Writes "delfiles.bat" for the ticked groups into a run folder of its own
// and, when a group is ticked, starts it in workFolder holding the lock of
// every work file there (it waits for the runs of its images to end; its
// outcome, "Delete Select File Ok " when nothing failed, is told once it has
// ended); with nothing ticked shows "No Files Selected" and starts nothing.
// Not ok when the file cannot be written or started.
StartedRuns WriteAndStartDeleteFiles(const std::string& workFolder,
                                     const pipeline::DeleteGroups& groups,
                                     const std::string& reportPath, const std::string& headerPath,
                                     const SettingsRecord& settings);

// The five report files the MPC-file dialog opens, in button order:
// mpc.mpc and mpcfield.mpc of the start folder, mpc_local.mpc,
// mpc_localx.mpc and name.mpc of the image folder.
struct MpcFiles {
  std::string historyFile, localFile, localErrorFile, imageFile, otherHistoryFile;
};
MpcFiles MpcFilesFor(const std::string& startFolder, const image::FitsImage& image);

}  // namespace velmora::app
