// The measuring chain on inputs a user should never have, tried the way a
// new user tries them: object names no MPC report can carry, special files
// and huge files in place of frames, lists and settings, a settings path of
// bytes that are no text. Each is refused with a message that names it,
// the chain exits with a failing status, and no report changes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/settings_file.h"
#include "app/core/settings_record.h"
#include "restricted_child.h"
#include "special_files.h"
#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every byte of the output is printable ASCII or a line end.
bool AllPrintable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte >= 0x7F) && c != '\n' && c != '\r') return false;
  }
  return true;
}

class HostileInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = chain_.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}).at(0);
    const auto good = chain_.RunChain({"--plate-order", "2", frame_});
    ASSERT_EQ(good.status, 0) << good.output;
    for (const char* report : kReports) reports_.push_back(Read(report));
    ASSERT_FALSE(reports_[0].empty());
  }
  std::string Read(const std::string& relative) const { return chain_.drive().Read(relative); }
  fs::path Night(const std::string& name) const { return chain_.drive().root() / "night1" / name; }

  // The chain on the frame refuses it: the message names what it refused,
  // every byte it prints is printable, and no report has changed. Bound by
  // file permissions, the chain runs in a child that may not read past them
  // (root included).
  void ExpectRefused(const std::string& named, int status = 1, const std::string& frame = "",
                     bool boundByFilePermissions = false) {
    const std::vector<std::string> arguments = {"--plate-order", "2",
                                                frame.empty() ? frame_ : frame};
    const auto start = std::chrono::steady_clock::now();
    ChainDrive::Run run;
    if (boundByFilePermissions) {
      const std::optional<bool> ended = velmora::testing::RunBoundByFilePermissions(
          [&] { return chain_.RunChain(arguments).status == status; });
      run = {ended == std::optional<bool>(true) ? status : -1, Read("chain.log")};
    } else {
      run = chain_.RunChain(arguments);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(run.status, status) << run.output;
    EXPECT_TRUE(Has(run.output, named)) << run.output;
    EXPECT_TRUE(AllPrintable(run.output)) << run.output;
    EXPECT_FALSE(Has(run.output, "MPC lines of this run")) << run.output;
    for (size_t i = 0; i < std::size(kReports); ++i) {
      EXPECT_EQ(Read(kReports[i]), reports_[i]) << kReports[i];
    }
  }

  static constexpr const char* kReports[] = {"night1/mpc_local.mpc", "night1/mpc_localx.mpc",
                                             "CODE/mpc.mpc", "night1/night1_01.mpc"};
  ChainDrive chain_;
  std::string frame_;
  std::vector<std::string> reports_;
};

// An object name goes into the designation columns of the reports, which
// take letters, digits, blanks, '~' and '_' only.
TEST_F(HostileInputs, AnObjectNameNoReportCanCarryIsRefusedByName) {
  const std::string rest = "  544.33   460.81  4.7  4.0  -20.6 \r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"\xc3\x96LM0001", R"("\xC3\x96LM0001" holds the byte \xC3)"},
      {"\xd6LM0001", R"("\xD6LM0001" holds the byte \xD6)"},
      {std::string("VLM\0"
                   "001",
                   7),
       R"("VLM\x00001" holds the byte \x00)"},
      {"VLM\x1b]0;x\x07", R"("VLM\x1B]0;x\x07" holds the byte \x1B)"},
      {"C/2026 F3", R"("C/2026 F3" holds '/')"},
      {"   ", R"("   " holds only blanks)"},
      // Past the 12 designation columns two names would become one object.
      {"VLM0001ABCDE1", R"("VLM0001ABCDE1" has 13 characters, which an MPC report cannot )"
                        "carry: its designation columns hold 12"},
  };
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(shown);
    chain_.drive().Write("night1/night1_01.xy", "'" + name + "'" + rest);
    ExpectRefused("night1_01.xy line 1: The object name " + shown);
  }
}

TEST_F(HostileInputs, SpecialFilesAreRefusedByNameWithoutWaiting) {
  struct Case {
    const char* file;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"night1_01.gaia", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "it is a character device, not a file"},
      {"night1_01.gaia", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); },
       "it is a FIFO (a named pipe), not a file"},
      {"night1_01.gaia",
       [](const fs::path& p) {
         { std::ofstream out(p); }
         fs::resize_file(p, std::uintmax_t{2} << 30);  // sparse
       },
       "it holds 2147483648 bytes, more than the 7519509 bytes a catalogue star list can need"},
      {"night1_01.xy", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "it is a character device, not a file"},
      {"night1_01.xy", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); },
       "it is a FIFO (a named pipe), not a file"},
      {"night1_01.xy", [](const fs::path& p) { fs::create_directory(p); },
       "it is a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.why);
    const fs::path path = Night(c.file);
    const fs::path kept = Night("kept");
    fs::rename(path, kept);
    c.make(path);
    ExpectRefused("C:\\night1\\" + std::string(c.file) + " is not read: " + c.why);
    fs::remove_all(path);
    fs::rename(kept, path);
  }
  // A frame that is no file.
  fs::create_symlink("/dev/zero", Night("zero.fit"));
  ExpectRefused("C:\\night1\\zero.fit is not read: it is a character device, not a file", 1,
                "C:\\night1\\zero.fit");
  ::mkfifo(Night("fifo.fit").c_str(), 0644);
  ExpectRefused("C:\\night1\\fifo.fit is not read: it is a FIFO (a named pipe), not a file", 1,
                "C:\\night1\\fifo.fit");
  // A frame whose header never ends is not read on to its end.
  {
    std::ofstream out(Night("endless.fit"), std::ios::binary);
    out << std::string("SIMPLE  =                    T").append(50, ' ');
  }
  fs::resize_file(Night("endless.fit"), std::uintmax_t{4} << 30);  // sparse
  ExpectRefused(
      "C:\\night1\\endless.fit is not read: it holds no END card in its first 8640000 "
      "bytes, more than any FITS header can need",
      1, "C:\\night1\\endless.fit");
}

// What the chain writes beside the image: its log, the image's lock file
// and its folder's, and Spotwell's seeing test file. Something that is no
// file in one's place (a FIFO, a folder, a device, a socket) is named and
// the image is not run; nothing waits for it, whether the chain measures one
// image at a time or several side by side, and it is left as it was.
TEST_F(HostileInputs, SpecialFilesWhereTheChainWritesAreRefusedByNameWithoutWaiting) {
  const std::pair<const char*, const char*> files[] = {
      {"night1_01.chain.log", "; nothing is run"},
      {"night1_01.lock", ": the image's work files cannot be locked; nothing is run"},
      {".lock", ": the image's work files cannot be locked; nothing is run"},
      {"seeing.test", "; nothing is run"}};
  for (const char* threads : {"4", "1"}) {
    for (const auto& [name, after] : files) {
      for (const velmora::testing::SpecialFile& special : velmora::testing::SpecialFiles()) {
        // On one thread the FIFO stands for the others.
        if (threads == std::string("1") && special.kind != std::string("FIFO")) continue;
        SCOPED_TRACE(std::string(name) + ": " + special.kind + ", threads " + threads);
        ::setenv("VELMORA_THREADS", threads, 1);
        const fs::path path = Night(name);
        const fs::path kept = Night("kept");
        const bool existed = fs::exists(path);
        if (existed) fs::rename(path, kept);
        special.make(path);
        const fs::file_type made = fs::symlink_status(path).type();
        const auto run = chain_.RunChainWithin(120, {"--plate-order", "2", frame_});
        ::unsetenv("VELMORA_THREADS");
        EXPECT_TRUE(run.has_value()) << "the chain waited";
        if (run) {
          EXPECT_EQ(run->status, 1) << run->output;
          EXPECT_TRUE(Has(run->output, "  FAILED: C:\\night1\\" + std::string(name) +
                                           " is not written: " + special.why + after))
              << run->output;
          EXPECT_FALSE(Has(run->output, "MPC lines of this run")) << run->output;
        }
        for (size_t i = 0; i < std::size(kReports); ++i) {
          EXPECT_EQ(Read(kReports[i]), reports_[i]) << kReports[i];
        }
        EXPECT_EQ(fs::symlink_status(path).type(), made);
        fs::remove_all(path);
        if (existed) fs::rename(kept, path);
      }
    }
  }
}

// Each program on the way to a report refuses the name by itself too, for
// files that did not come through the chain: Spotwell an object line of the
// star match file, pellucor1 a record of the MPC observation file.
TEST_F(HostileInputs, EveryProgramOnTheWayToAReportRefusesTheName) {
  const auto run = [&](const char* program, const std::vector<std::string>& arguments) {
    velmora::platform::ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workingFolder = "C:\\night1";
    request.standardInput = "/dev/null";
    request.standardOutput = "C:\\program.log";
    request.errorToOutput = true;
    const auto result = velmora::platform::RunProcess(request);
    return std::pair{result.exited ? result.exitCode : -1, Read("program.log")};
  };
  const std::string utf8 = "\xc3\x96LM0001";
  const std::string shown = R"("\xC3\x96LM0001" holds the byte \xC3)";

  std::string shf = Read("night1/night1_01.shf");
  const size_t object = shf.find("     VLM0001");
  ASSERT_NE(object, std::string::npos);
  shf.replace(object, 12, utf8 + "    ");
  chain_.drive().Write("night1/night1_01.shf", shf);
  const std::string cnt = Read("night1/night1_01.cnt");
  auto [status, output] = run(VELMORA_SPOTWELL, {"night1_01.shf"});
  EXPECT_EQ(status, 1) << output;
  EXPECT_TRUE(Has(output, "of night1_01.shf: The object name " + shown)) << output;
  EXPECT_TRUE(AllPrintable(output)) << output;
  EXPECT_EQ(Read("night1/night1_01.cnt"), cnt);

  std::string mpc = Read("night1/night1_01.mpc");
  const size_t record = mpc.find("     VLM0001");
  ASSERT_NE(record, std::string::npos);
  mpc.replace(record, 12, utf8 + "    ");
  chain_.drive().Write("night1/night1_01.mpc", mpc);
  std::tie(status, output) =
      run(VELMORA_PELLUCOR1, {"night1_01.mpc", "C:\\CODE\\mpc.mpc", "mpc_local.mpc", "568",
                              "mpc_localx.mpc", "-", "x", "1"});
  EXPECT_EQ(status, 1) << output;
  EXPECT_TRUE(Has(output, "The object name " + shown)) << output;
  EXPECT_TRUE(AllPrintable(output)) << output;
  for (size_t i = 0; i + 1 < std::size(kReports); ++i) {
    EXPECT_EQ(Read(kReports[i]), reports_[i]) << kReports[i];
  }
}

// Settings that are no file are named, kept, and not replaced by defaults
// that would report another observatory's code.
TEST_F(HostileInputs, SettingsThatAreNoFileStopTheChain) {
  const fs::path ini = chain_.code() / "pellucor.ini";
  fs::rename(ini, chain_.code() / "kept.ini");
  ::mkfifo(ini.c_str(), 0644);
  ExpectRefused(
      "C:\\CODE\\pellucor.ini is not read: it is a FIFO (a named pipe), not a file; "
      "the default settings are used",
      2);
  EXPECT_TRUE(fs::is_fifo(ini));
}

// A centroid setup that is there but cannot be read, or is cut short, stops
// the chain before any image: Spotwell would stop on it.
TEST_F(HostileInputs, ACentroidSetupThatCannotBeReadStopsTheChain) {
  const fs::path setup = chain_.code() / "centroid.setup";
  fs::rename(setup, chain_.code() / "kept.setup");
  ::mkfifo(setup.c_str(), 0644);
  ExpectRefused(
      "velmora-chain: C:\\CODE\\centroid.setup is not read: it is a FIFO (a named "
      "pipe), not a file; Spotwell measures nothing with it",
      2);
  fs::remove(setup);
  fs::create_symlink("/dev/zero", setup);
  ExpectRefused("C:\\CODE\\centroid.setup is not read: it is a character device, not a file", 2);
  EXPECT_TRUE(fs::is_symlink(setup));
  fs::remove(setup);
  fs::create_directory(setup);
  ExpectRefused("C:\\CODE\\centroid.setup is not read: it is a folder, not a file", 2);
  fs::remove(setup);
  // A link whose file is gone is no missing setup: the defaults written over
  // it would measure with another gain and other apertures.
  const fs::path gone = chain_.drive().root() / "gone" / "centroid.setup";
  fs::create_symlink(gone, setup);
  ExpectRefused("velmora-chain: C:\\CODE\\centroid.setup is not read: it is a symbolic link to " +
                    gone.string() + ", which is not there; Spotwell measures nothing with it",
                2);
  EXPECT_EQ(fs::read_symlink(setup), gone);
  EXPECT_FALSE(fs::exists(gone));
  fs::remove(setup);
  // One cut short would stop Spotwell on every image: the chain names the
  // records it lacks before any image, and keeps it.
  const std::string whole = Read("CODE/kept.setup");
  const std::pair<size_t, std::string> cuts[] = {
      {3,
       "records 4 to 10 are missing (the default gain, the wraparound threshold, the SNR "
       "threshold, the trail rejection threshold (Chauvenet limits), the smallest aperture "
       "(tenths of a pixel), the largest aperture (tenths of a pixel) and the aperture step "
       "(tenths of a pixel))"},
      {9, "record 10 is missing (the aperture step (tenths of a pixel))"},
  };
  for (const auto& [records, missing] : cuts) {
    size_t end = 0;
    for (size_t i = 0; i < records; ++i) end = whole.find('\n', end) + 1;
    chain_.drive().Write("CODE/centroid.setup", whole.substr(0, end));
    ExpectRefused("velmora-chain: C:\\CODE\\centroid.setup is cut short: it holds " +
                      std::to_string(records) + " of the 10 records Spotwell reads; " + missing +
                      "; Spotwell measures nothing with it\nvelmora-chain: nothing was measured.",
                  2);
    EXPECT_EQ(Read("CODE/centroid.setup"), whole.substr(0, end));
  }
  // A file the user may not read is no missing one: it is named, and kept
  // with the user's values.
  std::string own = Read("CODE/kept.setup");
  const size_t gain = own.find("1.620     default gain");
  ASSERT_NE(gain, std::string::npos);
  own.replace(gain, 5, "2.000");
  chain_.drive().Write("CODE/centroid.setup", own);
  fs::permissions(setup, fs::perms::owner_write);
  ExpectRefused(
      "velmora-chain: C:\\CODE\\centroid.setup is not read: permission denied; "
      "Spotwell measures nothing with it",
      2, "", true);
  fs::permissions(setup, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Read("CODE/centroid.setup"), own);
  // A missing or empty one is written with the defaults and the images are
  // measured.
  for (const bool empty : {false, true}) {
    fs::remove(setup);
    if (empty) chain_.drive().Write("CODE/centroid.setup", "");
    const auto run = chain_.RunChain({"--plate-order", "2", frame_});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Read("CODE/centroid.setup"), Read("CODE/kept.setup"));
  }
}

// Bytes that are no text in a setting reach no terminal raw.
TEST_F(HostileInputs, ASettingOfBytesThatAreNoTextIsShownEscaped) {
  const std::string ini = Read("CODE/pellucor.ini");
  ASSERT_EQ(ini.size(), velmora::app::SettingsRecord::kSize);
  velmora::app::SettingsRecord record = *velmora::app::ParseSettingsRecord(ini);
  record.centroidToolPath.Set("C:\\CODE\\\xff\xff.exe");
  chain_.drive().Write("CODE/pellucor.ini", velmora::app::SerializeSettingsRecord(record));
  ExpectRefused("C:\\CODE\\\\xFF\\xFF.exe    not found ! ", 2);
}

}  // namespace
