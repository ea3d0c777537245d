// Reading the centroid setup file, the input file (star match file or
// centroid result file), the object list file, and marking source pairs.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "centroid/run_state.h"

namespace velmora::spotwell {

// The path the program reads its settings from.
inline constexpr const char* kSetupPath = "C:\\CODE\\Centroid.setup";

// Reads the ten setup records (or keeps the defaults when the file is
// missing) and echoes them on err. Throws Stop on an unreadable record.
Settings ReadSetup(std::ostream& err);

// The 123-column object line for one object and aperture radius.
std::string FormatObjectLine(const ObjectRecord& object, float aperture);

// One free-format object list record; nothing when it is not a name
// followed by five numbers.
bool ParseObjectRecord(const std::string& text, ObjectRecord& out);

// Reads the input file named in state.names (which must exist), appends
// the first object's lines on a first run, fills the line table and marks
// the source pairs. Throws Stop on unreadable input.
void ReadInputFile(RunState& state, std::ostream& err);

// Splits file bytes into records (LF or CR LF ended; a last line without
// an end counts).
std::vector<std::string> SplitRecords(const std::string& bytes);

}  // namespace velmora::spotwell
