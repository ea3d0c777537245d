// The frame a run measures, as the run prepared it: its star match file was
// made from this file, and the programs of its batch file measure the frame
// only while the file under its name is still this one. A frame renamed
// over, copied over or removed meanwhile would give another frame's
// positions at this frame's time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/file_stamp.h"

namespace velmora::pipeline {

struct PreparedFrame {
  std::string path;  // Windows path
  image::FileStamp stamp;
};

// Why the file under frame.path is no longer the frame prepared ("the frame
// C:\obs\m1.fit is no longer the one its star match file was made from:
// another file took its name"); nothing when it is.
std::optional<std::string> PreparedFrameChange(const PreparedFrame& frame);

// The batch runner's option that hands the frame on: "--frame", the path
// and the stamp's text.
inline constexpr const char* kPreparedFrameOption = "--frame";
std::vector<std::string> PreparedFrameArguments(const PreparedFrame& frame);

}  // namespace velmora::pipeline
