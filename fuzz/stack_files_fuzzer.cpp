// The stacked image's files: the astrometric solution's rebuild of
// stack.ast and stack.cnt from stack.ref (part 1), the stacked image's
// stack.cnt (part 2) and the reference image's ".ast" and ".cnt" files
// (parts 3 and 4), and the stacking's stack.ref and stack.shf from the
// reference image's star match file (part 5). A file is only ever replaced
// whole: after a failed rebuild both outputs are as they were.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "fuzz/fuzz_input.h"
#include "pipeline/stack_files.h"
#include "pipeline/stack_output.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 5);
  fuzz::ClearMessages();
  // The reference image's folder and name are what stack.ref names, as far
  // as that stays on drive C: (Z: is the whole file system).
  std::string ref = parts[0];
  for (std::size_t i = 1; i < ref.size(); ++i) {
    if (ref[i] == ':') ref[i - 1] = 'C';
  }
  fuzz::WriteSandboxFile("obs/stack.ref", ref);
  fuzz::WriteSandboxFile("obs/stack.cnt", parts[1]);
  fuzz::WriteSandboxFile("obs/stack.ast", "earlier stack.ast\r\n");
  const std::string reference = pipeline::StackReferenceName(ref);
  // The reference's files are written only on drive C:; a name without a
  // drive would be the fuzzer's own folder. They are removed when the input
  // is done: every input names other ones, and a drive full of them slowed
  // each run down and grew without end.
  const bool onDrive =
      reference.size() > 2 && reference[1] == ':' && reference.find('\0') == std::string::npos;
  if (onDrive) {
    platform::WriteFileAtomic(reference + ".ast", parts[2]);
    platform::WriteFileAtomic(reference + ".cnt", parts[3]);
  }
  struct RemovedAfter {
    std::string reference;
    ~RemovedAfter() {
      if (reference.empty()) return;
      for (const char* extension : {".ast", ".cnt"}) {
        try {
          std::error_code ignored;
          std::filesystem::remove(platform::ToNative(reference + extension), ignored);
        } catch (const platform::PathError&) {
        }
      }
    }
  } removed{onDrive ? reference : std::string()};
  const auto before = [] {
    return std::pair{platform::ReadWholeFile("C:\\obs\\stack.ast"),
                     platform::ReadWholeFile("C:\\obs\\stack.cnt")};
  };
  const auto [astBefore, cntBefore] = before();
  const std::optional<std::string> referenceAst = platform::ReadWholeFile(reference + ".ast");
  if (pipeline::RebuildStackFiles("C:\\obs\\")) {
    const std::string tail = pipeline::StackTail(cntBefore.value_or(""));
    if (before().first != referenceAst.value_or("") + tail) std::abort();
  } else if (before() != std::pair{astBefore, cntBefore}) {
    std::abort();
  }

  fuzz::WriteSandboxFile("obs/ref.shf", parts[4]);
  pipeline::StackMatchFileText(parts[4]);
  pipeline::WriteStackReferenceFile("C:\\obs\\", "ref");
  pipeline::WriteStackMatchFile("C:\\obs\\", "ref");
  return 0;
}
