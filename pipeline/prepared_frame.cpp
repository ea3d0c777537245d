/*
 * Turns image::ChangeSince's answer for the prepared frame into a message, and turns the frame
 * into the runner's three option words.
 */
#include "pipeline/prepared_frame.h"

#include "common/printable_text.h"

namespace velmora::pipeline {

std::optional<std::string> PreparedFrameChange(const PreparedFrame& frame) {
  const std::optional<std::string> change = image::ChangeSince(frame.path, frame.stamp);
  if (!change) return std::nullopt;
  // The path is made printable before it goes into the message.
  return "the frame " + common::PrintableText(frame.path) +
         " is no longer the one its star match file was made from: " + *change;
}

std::vector<std::string> PreparedFrameArguments(const PreparedFrame& frame) {
  return {kPreparedFrameOption, frame.path, image::FileStampText(frame.stamp)};
}

}  // namespace velmora::pipeline
