// The "Exposure" line of a catalogue star list against the frame the list
// is used with. The star match file carries the line on to the reduction,
// which dates every report line from it: the line must state the frame's
// own date, start time and exposure, and a list made for another frame
// (or for the frame as it was before it was replaced) must not pass for
// this one's.
#pragma once

#include <optional>
#include <string>

#include "image/fits_image.h"

namespace velmora::image {

// "Exposure      <date> <time>  <exposure>": the line of a catalogue star
// list for an observation of that date ("yyyy-mm-dd"), start time (UT,
// "hh:mm:ss.ss") and exposure text (seconds, "%05.1f"), without its end.
std::string ExposureLineText(const std::string& date, const std::string& time,
                             const std::string& exposure);

// The frame's own line: its date, start time and exposure, as the image
// date and time dialog shows them.
std::string FrameExposureLine(const FitsImage& image);

// Whether the frame knows the date, start time and exposure its own line
// states (see FitsImage::KnowsDate): its line dates the observation.
bool FrameDatesItsObservation(const FitsImage& image);

// What the frame says of the observation, "yyyy-mm-dd hh:mm:ss.ss, eee.e
// s", with "(no date)", "(no start time)" or "(no exposure)" for what it
// does not know, and what DATE gave said so.
std::string FrameObservationText(const FitsImage& image);

// The list's text with the frame's own line in place of each of its
// Exposure lines, or before its first line when it has none; every other
// byte as it was.
std::string WithFrameExposureLine(const std::string& listText, const FitsImage& image);

// What an Exposure line and the frame say of the observation, each as
// "yyyy-mm-dd hh:mm:ss.ss, eee.e s", when they disagree.
struct ExposureLineConflict {
  std::string list, frame;
};
// Nothing when the line states the frame's start and exposure at the
// precision the line writes them: each of the line's values may be the
// frame's written with the line's digits, cut or rounded (less than a unit
// of its last digit below, at most half a unit above; the frame's start,
// kept to hundredths of a second cut from its header, may lie a hundredth
// below it). What the frame does not know (its header gave no date, start
// time or exposure, and none was set since) is not compared: a frame
// without any of them takes the list's line as it is.
std::optional<ExposureLineConflict> CompareExposureLine(const FitsImage& image,
                                                        const std::string& line);

}  // namespace velmora::image
