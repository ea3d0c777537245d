// What the extractor says on standard error that the outcome of an image's
// run must carry besides its report lines: that it completed reports a
// stopped run had left unequal. Its standard error reaches only the run's
// log; so the batch runner names a file through the environment, and the
// extractor writes each such message there too, as it showed it (the file
// lies in the run folder: BatchNotesPath).
#pragma once

#include <string>
#include <vector>

namespace velmora::pipeline {

inline constexpr const char* kExtractorNotesFileVariable = "VELMORA_EXTRACTOR_NOTES_FILE";

// Adds the message to the notes file the environment names; nothing without
// one. False when the file could not be written.
bool PassOnExtractorNote(const std::string& message);

// The messages of a notes file, in their order; none without the file.
std::vector<std::string> ReadExtractorNotes(const std::string& path);

}  // namespace velmora::pipeline
