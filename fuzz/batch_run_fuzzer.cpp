// Batch files of any content run by the command interpreter in a folder of
// a few files: echo, cd, del, copy, rename, pause, nested batch files and
// program lines. Nothing is started (a stand-in answers for every program
// from its name) and no drive but C: is used (a drive letter other than C
// is turned into C), so a run touches the sandbox only. The interpreter
// never crashes or hangs, and its status agrees with its failed lines.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "fuzz/fuzz_input.h"
#include "pipeline/batch_interpreter.h"

namespace {

// Every "X:" with a letter other than C becomes "C:": Z: is the whole file
// system.
std::string OnDriveCOnly(std::string text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[i - 1]))) text[i - 1] = 'C';
  }
  return text;
}

velmora::platform::ProcessResult StandIn(const velmora::platform::ProcessRequest& request) {
  std::size_t sum = 0;
  for (char c : request.program) sum += static_cast<unsigned char>(c);
  for (const std::string& argument : request.arguments) sum += argument.size();
  if (sum % 7 == 0) throw velmora::platform::ProcessError("missing: " + request.program);
  velmora::platform::ProcessResult result;
  result.exited = sum % 5 != 0;
  result.exitCode = result.exited ? static_cast<int>(sum % 3) : -1;
  result.signal = result.exited ? 0 : 9;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts =
      fuzz::SplitParts(OnDriveCOnly(fuzz::AsText(data, size)), 2);
  std::error_code ec;
  std::filesystem::remove_all(fuzz::Sandbox() / "obs", ec);
  std::filesystem::remove_all(fuzz::Sandbox() / "CODE", ec);
  fuzz::WriteSandboxFile("obs/m1.shf", "star lines\r\n");
  fuzz::WriteSandboxFile("obs/m1.cnt", "result\r\n");
  fuzz::WriteSandboxFile("obs/m1.ast", "filtered\r\n");
  fuzz::WriteSandboxFile("CODE/Blank.txt", std::string(100, '\r'));
  fuzz::WriteSandboxFile("CODE/other.bat", parts[1]);
  fuzz::WriteSandboxFile("CODE/m1.bat", parts[0]);
  static const int keys = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Each run starts a chain of its own, as a batch file started by Velmora.
  ::unsetenv(pipeline::BatchInterpreter::kBatchDepthVariable);
  std::ostringstream out;
  pipeline::BatchInterpreter interpreter("C:\\obs\\", out, keys);
  interpreter.SetProgramRunner(StandIn);
  interpreter.RunFile("C:\\CODE\\m1.bat");
  if ((interpreter.failures() == 0) != (interpreter.ExitStatus() == 0)) std::abort();
  if (out.str().find('\x1b') != std::string::npos) std::abort();  // echoes are escaped
  return 0;
}
