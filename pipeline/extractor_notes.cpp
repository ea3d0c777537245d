/*
 * Passes the extractor's messages to the notes file that the environment names, and reads them
 * back, one message per line.
 */
#include "pipeline/extractor_notes.h"

#include <cstdlib>

#include "pipeline/text_lines.h"
#include "platform/win_file.h"

namespace velmora::pipeline {

bool PassOnExtractorNote(const std::string& message) {
  const char* named = std::getenv(kExtractorNotesFileVariable);
  // With no variable, or an empty one, there is no file to write, and the result is true.
  if (named == nullptr || *named == '\0') return true;
  const std::string path = named;
  // It appends by rewriting the whole file; a file that is not there yet starts empty.
  return platform::WriteFileAtomic(path,
                                   platform::ReadWholeFile(path).value_or("") + message + "\n");
}

std::vector<std::string> ReadExtractorNotes(const std::string& path) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(path);
  return bytes ? SplitLines(*bytes) : std::vector<std::string>{};
}

}  // namespace velmora::pipeline
