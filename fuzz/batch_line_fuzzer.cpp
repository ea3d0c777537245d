// What the batch files are made of and read by: the check of the names that
// go into them, the interpreter's argument split of every line, and the
// tests on program paths and batch file heads. Running the lines is not
// fuzzed: they start programs and delete files.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "pipeline/batch_files.h"
#include "pipeline/batch_interpreter.h"
#include "pipeline/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::pipeline;
  const std::string text = velmora::fuzz::AsText(data, size);
  for (const std::string& line : SplitLines(text)) {
    BatchInterpreter::SplitArguments(line);
    ProgramFolder(line);
    try {
      CheckBatchText(line, "image name");
      // A name that passes holds nothing a batch line would read as syntax.
      if (line.find_first_of("&|<>\"%^*?\r\n") != std::string::npos) std::abort();
    } catch (const BatchTextError&) {
    }
  }
  IsOwnBatchFile("m1.bat", text);
  return 0;
}
