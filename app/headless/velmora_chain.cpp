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
                        const std::string&) override {
    std::cerr << text << "\n";
    switch (buttons) {
      case platform::Buttons::YesNo:
      case platform::Buttons::YesNoCancel:
        return platform::Answer::Yes;
      default:
        return platform::Answer::Ok;
    }
  }
  std::vector<std::string> PickOpenFiles(const platform::OpenFileRequest&) override { return {}; }
  std::optional<std::string> PickSaveFile(const platform::SaveFileRequest&) override { return {}; }
  std::optional<std::string> PickFolder(const std::string&, const std::string&) override {
    return {};
  }
  std::optional<platform::Rgb> PickColor(const platform::Rgb&) override { return {}; }
  std::optional<platform::FontChoice> PickFont(const platform::FontChoice&) override { return {}; }
};

// The image-sized buffers of one frame, handed on to the next: a run of
// frames of one size makes them once, and their pages are not cleared again
// for every frame. Each frame still gets a fresh image record and matcher.
class SpareBuffers {
 public:
  void LendTo(image::FitsImage& image, stars::StarMatcher& matcher) { Swap(image, matcher); }
  void TakeBackFrom(image::FitsImage& image, stars::StarMatcher& matcher) { Swap(image, matcher); }

 private:
  void Swap(image::FitsImage& image, stars::StarMatcher& matcher) {
    image.pixels.swap(pixels_);
    image.displayBuffer.swap(display_);
    image.backupBuffer.swap(backup_);
    matcher.voteGrid.swap(votes_);
  }
  common::LargeBuffer<float> pixels_;
  common::LargeBuffer<uint16_t> display_, backup_;
  common::LargeBuffer<int32_t> votes_ = common::LargeBuffer<int32_t>(
      static_cast<size_t>(stars::kVoteGridSize) * stars::kVoteGridSize);
};

// Lends the spare buffers for one frame and takes them back however the
// frame ends.
class FrameBuffers {
 public:
  FrameBuffers(SpareBuffers& spare, image::FitsImage& image, stars::StarMatcher& matcher)
      : spare_(spare), image_(image), matcher_(matcher) {
    spare_.LendTo(image_, matcher_);
  }
  ~FrameBuffers() { spare_.TakeBackFrom(image_, matcher_); }
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;

 private:
  SpareBuffers& spare_;
  image::FitsImage& image_;
  stars::StarMatcher& matcher_;
};

int Usage() {
  std::cerr << "usage: velmora-chain [--plate-order 1|2|3] IMAGE...\n"
               "Runs the measuring chain on each image (Windows or native paths) with the\n"
               "settings of pellucor.ini in the current folder, unattended, and prints the\n"
               "MPC lines of this run. The plate order is the settings' unless given.\n"
               "The current folder is the start folder: the extractor pellucor1.dll and\n"
               "the line filter pellucor2.dll must lie there (C:\\CODE once\n"
               "scripts/install-programs.sh has run).\n"
               "Exit status 1 when any image failed; its line says at which step.\n";
  return 2;
}

// Refuses the whole run before anything is written or measured.
int Refuse(const std::string& why) {
  std::cerr << why << "\nvelmora-chain: nothing was measured.\n";
  return 2;
}

// A chain run's own folder for its batch files and keyboard answers, gone
// when the run ends (the logs lie beside the images).
struct RunFolder {
  std::string path;
  ~RunFolder() {
    if (!path.empty()) pipeline::RemoveBatchRunFolder(path);
  }
};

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
  platform::InstallMessageService(std::make_unique<ConsoleMessages>());
  int plateOrder = 0;
  std::vector<std::string> images;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plate-order") == 0 && i + 1 < argc) {
      plateOrder = std::atoi(argv[++i]);
      if (plateOrder < 1 || plateOrder > 3) return Usage();
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      std::string path = argv[i];
      if (!platform::HasDriveLetter(path)) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec) return Refuse("velmora-chain: " + path + ": " + ec.message());
        path = platform::ToWindows(absolute);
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
  app::LoadSettings(files, settings);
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
  RunFolder runFolder{pipeline::CreateBatchRunFolder(pipeline::ProgramFolder(spotwell))};
  if (runFolder.path.empty() || !app::WriteKeyboardAnswerFile(runFolder.path)) {
    if (runFolder.path.empty()) std::cerr << "error create Blank.txt ! \n";
    return Refuse("velmora-chain: the run's folder cannot be made below " +
                  pipeline::ProgramFolder(spotwell));
  }

  std::vector<std::string> failed;  // "image: step"
  std::set<std::string> failedImages;
  std::vector<std::string> reportLines;
  std::vector<std::string> batchBaseNames;  // of this run so far
  SpareBuffers spare;
  for (const std::string& path : images) {
    const auto fail = [&](const std::string& step) {
      std::cout << "  FAILED: " << step << "\n";
      failed.push_back(path + ": " + step);
      failedImages.insert(path);
    };
    image::FitsImage image;
    stars::StarMatcher matcher([&settings] { return app::MatchSettingsFrom(settings); });
    const FrameBuffers buffers(spare, image, matcher);
    image::FitsLoadSettings loadSettings = app::FitsLoadSettingsFrom(settings);
    std::cout << path << ": ";
    // Opened as the document opens it: the display statistics steer the
    // star finder's threshold. Without a window no picture is made.
    if (!image::OpenImageWithoutPicture(image, path, loadSettings, 0)) {
      std::cout << "FITS READ ERROR..\n";
      fail("reading the image");
      continue;
    }
    // The same batch file "Centroid And Astrometry" writes for the image,
    // with no observation note. Built before anything is written: a name
    // that a batch file cannot carry fails this image, and the others go on.
    app::RunOptions runOptions;
    runOptions.plateOrder = plateOrder;
    const pipeline::ExtractorOptions extractor =
        app::ExtractorOptionsFor(settings, runOptions, code);
    pipeline::ChainBatchInput input;
    std::string batch;
    try {
      input =
          app::ChainInputFor(settings, {image.directory, image.baseName},
                             image.directory.substr(0, 2), plateOrder, files.reportPath, extractor);
      batch = pipeline::ImageBatch(input);
    } catch (const pipeline::BatchTextError& error) {
      std::cout << "\n";
      fail(std::string("image batch file: ") + error.what());
      continue;
    }
    // From the star match file to the report lines read back, the image's
    // work files are this run's alone.
    const pipeline::WorkFileLock lock(image.directory, image.baseName, [&image] {
      std::cout << "waiting for another run on " << image.directory << image.baseName
                << " to end . . . " << std::flush;
    });
    app::AutomaticStarFinding(image, {});
    matcher.AllocateWorkArrays();
    uint8_t turned = 0;
    const app::MatchResult match = app::AutomaticMatching(image, matcher, turned, settings);
    std::cout << image.starCount << " stars, " << app::MatchOutcomeText(match.outcome) << " ("
              << match.kept << " pairs kept)" << (match.reason.empty() ? "" : ": " + match.reason)
              << "\n";
    if (const std::string step = app::FailedAutomaticStep(match); !step.empty()) {
      fail(step);
      continue;
    }
    batchBaseNames.push_back(image.baseName);
    const std::string batchPath =
        runFolder.path + pipeline::ImageBatchFileNames(batchBaseNames).back();
    try {
      if (!platform::WriteFileAtomic(batchPath, batch)) {
        fail("image batch file: cannot write " + batchPath);
        continue;
      }
      platform::ProcessRequest request;
      request.program = pipeline::kBatchRunnerPath;
      request.arguments = {"--wait", batchPath, pipeline::BatchParameters(false, runFolder.path)};
      request.workingFolder = image.directory;
      request.standardInput = "/dev/null";
      request.standardOutput = image.directory + image.baseName + ".chain.log";
      request.errorToOutput = true;
      const platform::ProcessResult result = platform::RunProcess(request);
      const pipeline::ChainRunOutcome outcome =
          pipeline::EvaluateChainRun(input, result.exited ? result.exitCode : 128 + result.signal,
                                     platform::ReadWholeFile(request.standardOutput).value_or(""));
      std::cout << "  log " << request.standardOutput << "\n";
      for (const std::string& failure : outcome.failures) fail(failure);
      if (outcome.ok()) {
        std::cout << "  measured: " << outcome.reportLines.size() << " MPC line"
                  << (outcome.reportLines.size() == 1 ? "" : "s") << " in " << image.directory
                  << "mpc_local.mpc\n";
        reportLines.insert(reportLines.end(), outcome.reportLines.begin(),
                           outcome.reportLines.end());
      }
    } catch (const std::exception& error) {
      fail(error.what());
    }
  }
  if (!reportLines.empty()) {
    std::cout << "\nMPC lines of this run:\n";
    for (const std::string& line : reportLines) std::cout << line << "\n";
  }
  std::cout << "\n"
            << images.size() - failedImages.size() << " of " << images.size() << " images measured";
  if (!failed.empty()) {
    std::cout << "; failed:\n";
    for (const std::string& failure : failed) std::cout << "  " << failure << "\n";
  } else {
    std::cout << "\n";
  }
  return failed.empty() ? 0 : 1;
}
