// What every reader on the way to a report, and every writer that must
// not wait, does with what it finds where its file should be. The input has
// one part for each of twelve files; the
// first byte of a part chooses what lies at that file's path, the rest is
// the file's content when it is a regular one:
//   0 a regular file, 1 a link to /dev/zero, 2 a link to /dev/null,
//   3 a FIFO, 4 a folder, 5 a file (sparse) one byte larger than its
//   reader takes, 6 a link to nowhere, 7 nothing at all.
// The files: the frame, its catalogue star list, its object list, its star
// match file and centroid result file, its MPC observation file, the
// centroid setup, the settings file, a batch file, and what a run writes:
// the image's run log, its lock file and Spotwell's seeing test file. A run
// log, a lock file or a seeing test file that is no file is refused by name
// (the run log's program is never started, the lock is not taken, Spotwell
// measures nothing), never waited on. Then every reader
// runs: the desktop program's open of the frame with its object list, the
// catalogue list's loading, the settings and centroid setup, Spotwell's
// setup, input and frame, the line filter and the extractor's reading of
// the MPC file; and, where the star match file, the centroid result file
// or the batch file is no regular file, the whole of Spotwell, Gridfix and
// the batch interpreter on it (a regular batch file holds only "echo off":
// its content is another target's). A reader that opens a FIFO waits for
// ever: the fuzzer reports a timeout.
// Frames that say they hold more than kPixelCap pixels are left out, as in
// the frame_open target.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "app/core/auto_matching.h"
#include "app/core/centroid_setup.h"
#include "app/core/settings_file.h"
#include "centroid/fits_reader.h"
#include "centroid/setup_input.h"
#include "centroid/spotwell.h"
#include "common/file_limits.h"
#include "common/seeing_test_file.h"
#include "fuzz/fits_size.h"
#include "fuzz/fuzz_input.h"
#include "image/display_bitmap.h"
#include "image/object_list_file.h"
#include "linefilter/line_filter.h"
#include "pipeline/batch_interpreter.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/best_measures.h"
#include "pipeline/work_file_lock.h"
#include "platform/win_file.h"
#include "reduction/gridfix.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPixelCap = 128 * 128;

struct InputFile {
  const char* relative;  // below drive C:
  std::uintmax_t limit;  // of its reader; a file one byte larger is refused
};

// In the order of the input's parts. The settings file is read as its
// first 2088 bytes whatever its size.
const InputFile kFiles[] = {
    {"obs/m1.fit", velmora::common::kFrameFileLimit},
    {"obs/m1.gaia", velmora::common::kStarListFileLimit},
    {"obs/m1.xy", velmora::common::kObjectListFileLimit},
    {"obs/m1.shf", velmora::platform::kTextFileLimit},
    {"obs/m1.ast", velmora::platform::kTextFileLimit},
    {"obs/m1.mpc", velmora::platform::kTextFileLimit},
    {"CODE/centroid.setup", velmora::common::kCentroidSetupFileLimit},
    {"CODE/pellucor.ini", 1 << 20},
    {"obs/m1.bat", velmora::platform::kTextFileLimit},
    {"obs/m1.chain.log", velmora::platform::kTextFileLimit},
    {"obs/m1.lock", velmora::platform::kTextFileLimit},
    {"obs/seeing.test", velmora::platform::kTextFileLimit},
};

enum FileIndex {
  kStarMatchFile = 3,
  kResultFile = 4,
  kBatchFile = 8,
  kRunLog = 9,
  kLockFile = 10,
  kSeeingTest = 11
};
constexpr int kRegular = 0;

// Kinds of what a writer finds that are no file: a link to a device, a
// FIFO, a folder.
bool NoFile(int kind) { return kind >= 1 && kind <= 4; }

// Places the part's file and says which of the kinds above it is.
int Place(const InputFile& file, const std::string& part) {
  const fs::path path = velmora::fuzz::Sandbox() / file.relative;
  std::error_code ec;
  fs::remove_all(path, ec);
  fs::create_directories(path.parent_path(), ec);
  const int choice = part.empty() ? 7 : static_cast<unsigned char>(part[0]) % 8;
  const std::string content = part.empty() ? std::string() : part.substr(1);
  switch (choice) {
    case 0:
      velmora::fuzz::WriteSandboxFile(file.relative, content);
      break;
    case 1:
      fs::create_symlink("/dev/zero", path, ec);
      break;
    case 2:
      fs::create_symlink("/dev/null", path, ec);
      break;
    case 3:
      ::mkfifo(path.c_str(), 0644);
      break;
    case 4:
      fs::create_directory(path, ec);
      break;
    case 5:
      velmora::fuzz::WriteSandboxFile(file.relative, content);
      fs::resize_file(path, file.limit + 1, ec);
      break;
    case 6:
      fs::create_symlink(velmora::fuzz::Sandbox() / "nowhere" / "m1", path, ec);
      break;
    default:
      break;
  }
  return choice;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts =
      fuzz::SplitParts(fuzz::AsText(data, size), std::size(kFiles));
  if (!parts[0].empty() && static_cast<unsigned char>(parts[0][0]) % 8 == 0 &&
      fuzz::ClaimedFitsPixels(parts[0].substr(1)) > kPixelCap) {
    return 0;
  }
  int kinds[std::size(kFiles)];
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    const bool harmless = i == kBatchFile && !parts[i].empty();
    kinds[i] = Place(kFiles[i], harmless ? parts[i].substr(0, 1) + "echo off\r\n" : parts[i]);
  }
  fuzz::ClearMessages();

  // The desktop program and the chain.
  static app::SettingsRecord settings = [] {
    app::SettingsRecord record;
    app::SetDefaultSettings(record, "C:\\CODE\\");
    return record;
  }();
  app::SettingsRecord loaded;
  app::LoadSettingsFile("C:\\CODE\\pellucor.ini", loaded);
  app::CentroidSetup setup;
  app::LoadCentroidSetup(setup);
  image::FitsImage image;
  image::FitsLoadSettings loadSettings;
  image::OpenImageWithoutPicture(image, "C:\\obs\\m1.fit", loadSettings, 0);
  image::ReadObjectList("C:\\obs\\m1.xy");
  static const auto matcher = [] {
    return std::make_unique<stars::StarMatcher>([] { return app::MatchSettingsFrom(settings); });
  }();
  matcher->LoadCatalogList("C:\\obs\\m1", true);

  // Spotwell.
  std::ostringstream err;
  try {
    spotwell::RunState state;
    state.settings = spotwell::ReadSetup(err);
    state.names = spotwell::DeriveFileNames("C:\\obs\\m1.shf");
    spotwell::ReadInputFile(state, err);
  } catch (const spotwell::Stop&) {
  }
  try {
    spotwell::Image frame;
    spotwell::ReadFitsImage("C:\\obs\\m1.fit", spotwell::Settings{}, frame, err);
  } catch (const spotwell::Stop&) {
  }

  // The line filter and the extractor.
  std::istringstream keys;
  std::ostringstream out;
  linefilter::RunLineFilter({"C:\\obs\\m1.ast"}, keys, out, err);
  if (const std::optional<std::string> mpc = platform::ReadWholeFile("C:\\obs\\m1.mpc")) {
    std::optional<pipeline::RecordError> error;
    pipeline::SelectBestMeasures(*mpc, error);
  }

  // What a run writes, when it is no file: refused by name, never waited on.
  if (NoFile(kinds[kRunLog])) {
    platform::ProcessRequest request;
    request.program = "true";
    request.standardOutput = "C:\\obs\\m1.chain.log";
    try {
      platform::RunProcess(request);
      std::abort();  // a log that is no file was taken
    } catch (const platform::ProcessError&) {
    }
  }
  {
    const pipeline::WorkFileLock lock("C:\\obs\\", "m1", pipeline::WorkFileLock::NoWaiting{});
    if (NoFile(kinds[kLockFile]) && (lock.held() || lock.refusal().empty())) std::abort();
  }
  if (NoFile(kinds[kSeeingTest])) {
    ::setenv(common::kSeeingTestFileVariable, "C:\\obs\\seeing.test", 1);
    std::ostringstream progress;
    const int status = spotwell::RunSpotwell({"C:\\obs\\m1.shf"}, progress, err);
    ::unsetenv(common::kSeeingTestFileVariable);
    if (status == 0 || !progress.str().empty()) std::abort();
  }

  // The programs started on files that are no files: refused by name.
  if (kinds[kStarMatchFile] != kRegular) {
    std::ostringstream progress;
    spotwell::RunSpotwell({"C:\\obs\\m1.shf"}, progress, err);
  }
  if (kinds[kResultFile] != kRegular) {
    reduction::RunGridfix(reduction::SettingsForOrder(2), {"C:\\obs\\m1.ast"}, keys, out, err);
  }
  if (kinds[kBatchFile] != kRegular) {
    // batchrun holds its batch file before it runs it.
    if (const int held = pipeline::HoldBatchFile("C:\\obs\\m1.bat"); held >= 0) ::close(held);
    ::unsetenv(pipeline::BatchInterpreter::kBatchDepthVariable);
    pipeline::BatchInterpreter interpreter("C:\\obs\\", out, -1);
    interpreter.SetProgramRunner([](const platform::ProcessRequest& request) -> platform::ProcessResult {
      throw platform::ProcessError("not started: " + request.program);
    });
    interpreter.RunFile("C:\\obs\\m1.bat");
    if (interpreter.failures() == 0) std::abort();  // what is no batch file is never run
  }
  return 0;
}
