// The measuring chain without a window. For each image named on the command
// line: open it as the desktop program does in automatic processing (reader,
// object list, star finding, catalogue matching, star match file), then run
// its image batch file through the batch runner and wait for it: Spotwell
// twice, the line filter, the plate reduction of the chosen order and the
// extractor. The start folder (settings, MPC header and collected report) is
// the current folder, as for the desktop program.
//
// Nobody is there to press a key: every pause and question of the batch
// file is answered by the keyboard answer file, whatever the settings'
// "Astrometry Step by Step" says, and nothing is read from the terminal.
// Each image's line says which step failed, or that no MPC line came out;
// the exit status is 1 when any image failed, 2 when nothing was run (a
// missing program, an observatory code that is not one).
//
// Any number of chains and desktop runs may go at once: the batch files and
// keyboard answers of this run lie in a run folder of its own, and each
// image's work files are locked from its matching to the reading of its
// results, so that a second run of the same image waits.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/auto_matching.h"
#include "app/core/centroid_setup.h"
#include "app/core/fits_load_settings_from.h"
#include "app/core/pipeline_runs.h"
#include "app/core/settings_file.h"
#include "app/headless/chain_run.h"
#include "app/headless/report_time_check.h"
#include "common/command_line.h"
#include "common/escaped_output.h"
#include "common/printable_text.h"
#include "image/display_bitmap.h"
#include "image/fits_load_settings.h"
#include "pipeline/batch_files.h"
#include "pipeline/batch_launch.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/chain_run_outcome.h"
#include "pipeline/work_file_lock.h"
#include "platform/message_service.h"
#include "platform/process.h"
#include "platform/win_file.h"
#include "platform/win_path.h"
#include "stars/star_matcher.h"

using namespace velmora;

namespace {

// Headless runs print every message box on standard error and take its
// default button.
class ConsoleMessages : public platform::MessageService {
 public:
  platform::Answer Show(const std::string& text, platform::Buttons buttons, platform::Icon,
                        const std::string&, platform::DefaultButton defaultButton) override {
    chain::PrintMessage(common::PrintableLines(text));
    return platform::DefaultAnswer(buttons, defaultButton);
  }
  std::vector<std::string> PickOpenFiles(const platform::OpenFileRequest&) override { return {}; }
  std::optional<std::string> PickSaveFile(const platform::SaveFileRequest&) override { return {}; }
  std::optional<std::string> PickFolder(const std::string&, const std::string&) override {
    return {};
  }
  std::optional<platform::Rgb> PickColor(const platform::Rgb&) override { return {}; }
  std::optional<platform::FontChoice> PickFont(const platform::FontChoice&) override { return {}; }
};

constexpr const char kUsage[] =
    "usage: velmora-chain [--plate-order 1|2|3] IMAGE...\n"
    "Runs the measuring chain on each image (Windows or native paths) with the\n"
    "settings of pellucor.ini in the current folder, unattended, and prints the\n"
    "MPC lines of this run. The plate order is the settings' unless given.\n"
    "The current folder is the start folder: the extractor pellucor1.dll and\n"
    "the line filter pellucor2.dll must lie there (C:\\CODE once\n"
    "scripts/install-programs.sh has run).\n"
    "Exit status 1 when any image failed; its line says at which step, 2 when\n"
    "nothing was run, 3 when its output could not be written.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// Refuses the whole run before anything is written or measured.
int Refuse(const std::string& why) {
  std::cerr << why << "\nvelmora-chain: nothing was measured.\n";
  return 2;
}

// A chain run's own folder for its batch files and keyboard answers, held
// while the run goes on and gone when it ends (the logs lie beside the
// images). A run that was killed leaves it, held by nobody: the next run
// removes it.
struct RunFolder {
  pipeline::BatchRunFolder folder;
  ~RunFolder() {
    if (!folder.empty()) pipeline::RemoveBatchRunFolder(folder.path());
  }
};

// A chain stopped by a signal says so; the batch run of the image it was
// measuring ends with it and says so in the image's log.
void SayWhenStopped() {
  // Plain texts: a signal may come while the program ends, after the
  // destructors of its statics have run.
  static constexpr const char* texts[] = {"\nvelmora-chain: stopped by signal 1 before its end\n",
                                          "\nvelmora-chain: stopped by signal 2 before its end\n",
                                          "\nvelmora-chain: stopped by signal 15 before its end\n"};
  static constexpr int signals[] = {SIGHUP, SIGINT, SIGTERM};
  for (int signal : signals) {
    std::signal(signal, [](int caught) {
      for (int i = 0; i < 3; ++i) {
        if (signals[i] != caught) continue;
        const ssize_t written = ::write(STDERR_FILENO, texts[i], std::strlen(texts[i]));
        (void)written;
      }
      ::_exit(128 + caught);
    });
  }
}

// The start folder holds the extractor and the line filter, which every
// batch file runs from there: a chain started anywhere else would match
// every image and then fail at every step. Why it cannot run, or nothing.
std::optional<std::string> MissingStartFolderProgram(const std::string& startFolder) {
  for (const char* program : {"pellucor1.dll", "pellucor2.dll"}) {
    const std::string path = startFolder + program;
    if (!platform::FileExists(path)) {
      return app::NotFoundText(path) +
             "\nvelmora-chain runs in the folder of the extractor pellucor1.dll and the line "
             "filter pellucor2.dll, its start folder (C:\\CODE once scripts/install-programs.sh "
             "has run): start it there.";
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const common::EscapedOutput escapedOut(std::cout), escapedErr(std::cerr);
  platform::InstallMessageService(std::make_unique<ConsoleMessages>());
  int plateOrder = 0;
  std::vector<std::string> images;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plate-order") == 0) {
      // "1.9" or "2abc" is no plate order, not the order of its first digit.
      const char* order = i + 1 < argc ? argv[++i] : "";
      if (std::strlen(order) != 1 || order[0] < '1' || order[0] > '3') {
        std::cerr << "velmora-chain: --plate-order needs 1, 2 or 3\n";
        return Usage();
      }
      plateOrder = order[0] - '0';
    } else if (common::IsOption(argv[i])) {
      return common::AnswerOption(argv[i], "velmora-chain", kUsage, std::cout, std::cerr, 2);
    } else {
      std::string path = argv[i];
      if (!platform::HasDriveLetter(path)) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec) return Refuse("velmora-chain: " + path + ": " + ec.message());
        path = platform::ToWindows(absolute);
      } else {
        // "C:/night/m1.fit" names the same file as "C:\night\m1.fit", and
        // the image's work files are named after its folder and base name.
        std::replace(path.begin(), path.end(), '/', '\\');
      }
      images.push_back(path);
    }
  }
  if (images.empty()) return Usage();

  std::string startFolder;
  try {
    startFolder = platform::CurrentFolderWindows();
  } catch (const platform::PathError&) {
    return Refuse("velmora-chain: the folder it was started in cannot be read (was it deleted?)");
  }
  if (const auto missing = MissingStartFolderProgram(startFolder)) return Refuse(*missing);
  const app::StartupFiles files = app::StartupFilesFor(startFolder);
  app::SettingsRecord settings;
  // Settings that are there but could not be read and are kept as they are
  // (no file but a FIFO or a folder, or an invalid one that could not be
  // set aside) are the user's, unknown: the defaults would put another
  // observatory's code and programs in their place.
  if (app::LoadSettings(files, settings).outcome == app::SettingsLoadOutcome::InvalidKept) {
    return Refuse("velmora-chain: the settings in " + files.settingsPath +
                  " cannot be read and are kept as they are");
  }
  // Spotwell stops on a centroid setup that is there but cannot be read:
  // every image would fail with it.
  if (const auto refusal = app::CentroidSetupReadRefusal()) {
    return Refuse("velmora-chain: " + *refusal);
  }
  app::CentroidSetup centroidSetup;
  app::LoadCentroidSetup(centroidSetup);
  if (plateOrder == 0) {
    plateOrder = settings.defaultPlateOrder >= '1' && settings.defaultPlateOrder <= '3'
                     ? settings.defaultPlateOrder - '0'
                     : 2;
  }
  const std::string spotwell = settings.centroidToolPath.str();
  const std::string gridfix = pipeline::GridfixPathForOrder(
      plateOrder, settings.linearSolverPath.str(), settings.quadraticSolverPath.str(),
      settings.cubicSolverPath.str());
  for (const std::string& program : {spotwell, gridfix, std::string(pipeline::kBatchRunnerPath)}) {
    if (!platform::FileExists(program)) return Refuse(app::NotFoundText(program));
  }
  const std::string code = settings.observatoryCode.str();
  if (!pipeline::IsObservatoryCode(code)) {
    return Refuse(pipeline::ObservatoryCodeRefusal(
        code, "the desktop program's Setup (\"MPC - Code\"), saved in " + files.settingsPath));
  }
  SayWhenStopped();
  RunFolder runFolder{pipeline::BatchRunFolder::Create(pipeline::ProgramFolder(spotwell))};
  if (runFolder.folder.empty() || !app::WriteKeyboardAnswerFile(runFolder.folder.path())) {
    if (runFolder.folder.empty()) std::cerr << "error create Blank.txt ! \n";
    return Refuse("velmora-chain: the run's folder cannot be made below " +
                  pipeline::ProgramFolder(spotwell));
  }

  // Images that would give one object the report time another image of
  // the run gives it fail before anything is measured or written: one
  // line would replace the other in the reports.
  const std::vector<std::string> refusals = chain::ReportTimeRefusals(images, settings);
  chain::ChainRun run(settings, files, plateOrder, code, runFolder.folder.path());
  run.Measure(images, refusals);
  run.Settle();
  // Folders of runs that have ended are cleaned up, killed ones too; done
  // last, when the programs of a run killed just before this one have
  // ended (this run waited for them).
  pipeline::RemoveEndedBatchRunFolders(pipeline::ProgramFolder(spotwell), pipeline::kEndedRunsKept);
  const std::vector<std::string>& failed = run.failed;
  const std::vector<std::string>& reportLines = run.reportLines;
  if (!reportLines.empty()) {
    std::cout << "\nMPC lines of this run:\n";
    for (const std::string& line : reportLines) std::cout << common::PrintableText(line) << "\n";
  }
  std::cout << "\n"
            << images.size() - run.imagesFailed << " of " << images.size() << " images measured";
  if (!failed.empty()) {
    std::cout << "; failed:\n";
    for (const std::string& failure : failed) {
      std::cout << "  " << common::PrintableText(failure) << "\n";
    }
  } else {
    std::cout << "\n";
  }
  // Output the user never got (a full disk, a closed terminal) is no
  // outcome told: the run must not pass for one whose verdicts were read.
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::cerr << "velmora-chain: its output could not be written: each image's outcome is in "
                 "its log beside it (NAME.chain.log), and its lines in the reports\n";
    return 3;
  }
  return failed.empty() ? 0 : 1;
}
