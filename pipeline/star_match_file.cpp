#include "pipeline/star_match_file.h"

#include <cerrno>
#include <cstdio>

#include "common/exposure_line.h"
#include "common/file_limits.h"
#include "common/printable_text.h"
#include "image/list_exposure_line.h"
#include "pipeline/work_file_lock.h"
#include "platform/message_service.h"
#include "platform/win_file.h"

namespace velmora::pipeline {
namespace {

constexpr size_t kLineBuffer = 500;

// Lines of the list: up to a line feed, or a carriage return whose next
// character is dropped; a last line without its end is not a line.
std::vector<std::string> SplitListLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c == '\r') {
      lines.push_back(line);
      line.clear();
      ++i;  // the line feed of the pair
    } else if (line.size() < kLineBuffer - 1) {
      line.push_back(c);
    }
  }
  return lines;
}

bool IsStarLine(const std::string& line) { return line.size() >= 52 && line[51] != ' '; }

// The list's header lines that the star match file copies: every one
// before the first star line shorter than 80 characters, the first one
// only when it holds "Exposure".
std::vector<std::string> CopiedHeaderLines(const std::vector<std::string>& listLines) {
  std::vector<std::string> copied;
  bool first = true;
  for (const std::string& line : listLines) {
    if (IsStarLine(line)) {
      if (line.size() < 80) break;  // a short star line ends the list
      continue;
    }
    if (!first || line.find("Exposure") != std::string::npos) copied.push_back(line);
    first = false;
  }
  return copied;
}

}  // namespace

std::vector<std::string> StarListLines(const std::string& bytes) { return SplitListLines(bytes); }

std::optional<std::string> CopiedExposureLine(const std::vector<std::string>& listLines) {
  std::optional<std::string> dating;
  // The reduction takes the last one it reads.
  for (const std::string& line : CopiedHeaderLines(listLines)) {
    if (common::IsExposureLine(line)) dating = line;
  }
  return dating;
}

std::optional<image::ExposureLineConflict> ListDatesAnotherObservation(
    const std::vector<std::string>& listLines, const image::FitsImage& image) {
  for (const std::string& line : listLines) {
    if (IsStarLine(line) || !common::IsExposureLine(line)) continue;
    if (auto conflict = image::CompareExposureLine(image, line)) return conflict;
  }
  return std::nullopt;
}

std::optional<std::string> StarMatchExposureLine(const std::vector<std::string>& listLines,
                                                 const image::FitsImage& image) {
  if (ListDatesAnotherObservation(listLines, image)) return std::nullopt;
  if (std::optional<std::string> line = CopiedExposureLine(listLines)) return line;
  if (image::FrameDatesItsObservation(image)) return image::FrameExposureLine(image);
  return std::nullopt;
}

std::string StarLineTail(float typicalLength, float typicalWidth, float typicalTilt) {
  const float length = typicalLength == typicalWidth ? 0.0f : typicalLength;
  char tail[96];
  if (typicalTilt == 0.0f) {
    std::snprintf(tail, sizeof tail, "  9999999.9 %6.2f %5.2f    0.00     0.0     0.0  7.0", length,
                  typicalWidth);
  } else {
    std::snprintf(tail, sizeof tail, "  9999999.9 %6.2f %5.2f  %+6.2f     0.0     0.0  7.0", length,
                  typicalWidth, typicalTilt);
  }
  return tail;
}

bool WriteStarMatchFile(const image::FitsImage& image, const stars::StarMatcher& matcher,
                        std::string* refusal) {
  const std::string path = image.directory + image.baseName + ".shf";
  // A run that measures the image reads this file: it is written only
  // while no other run holds the image's work files.
  const WorkFilesWriterLock lock(image.directory, image.baseName);
  if (lock.busy()) {
    platform::ShowMessage(lock.BusyText("the star match file " + common::PrintableText(path)));
    return false;
  }
  // The positions of an earlier match no longer hold for this one.
  const auto dropEarlier = [&path] {
    if (platform::FileExists(path)) platform::RemoveFile(path);
  };
  const std::string imageName = image.baseName + "." + image.extension;
  if (imageName.size() > kStarMatchImageNameLimit) {
    platform::ShowMessage("The image name " + common::PrintableText(imageName) + " is " +
                          std::to_string(imageName.size()) +
                          " characters long: the star match "
                          "file " +
                          path + " holds at most " + std::to_string(kStarMatchImageNameLimit) +
                          " in its first line, where the centroid program reads it. Rename the "
                          "image to measure it.");
    dropEarlier();
    return false;
  }
  auto list = platform::ReadWholeFile(matcher.listFileName, common::kStarListFileLimit);
  if (!list) {
    const auto refusal = platform::InputRefusal(
        matcher.listFileName, errno, common::kStarListFileLimit, "a catalogue star list");
    platform::ShowMessage("Open error..." + matcher.listFileName +
                          (refusal ? "\n\n" + *refusal : ""));
    dropEarlier();
    return false;
  }
  // The reduction dates the report lines from the list's Exposure line: a
  // list made for another frame, or for the frame this one replaced, must
  // not date this one.
  const std::vector<std::string> lines = StarListLines(*list);
  if (const auto conflict = ListDatesAnotherObservation(lines, image)) {
    const std::string why = "the catalogue star list " + matcher.listFileName +
                            " dates the observation " + conflict->list + "; the frame " +
                            common::PrintableText(imageName) + " " + conflict->frame;
    platform::ShowMessage(
        "Star match file " + path + " not written: " + why +
        ".\n\n The report lines would carry the list's time. Make the list again for this "
        "frame, or correct the frame's date and time (Edit Image Date/Time). ");
    if (refusal) *refusal = why;
    dropEarlier();
    return false;
  }
  // A list without an Exposure line leaves the dating to the frame: its
  // own line follows the image name, where the list's would stand.
  std::string frameLine;
  if (!CopiedExposureLine(lines)) {
    if (!image::FrameDatesItsObservation(image)) {
      const std::string why = "the catalogue star list " + matcher.listFileName +
                              " has no Exposure line, and the frame " +
                              common::PrintableText(imageName) + " states " +
                              image::FrameObservationText(image);
      platform::ShowMessage("Star match file " + path + " not written: " + why +
                            ".\n\n The report lines would carry no date. Give the frame its "
                            "date, start time and exposure (Edit Image Date/Time, then Save), or "
                            "make the list again for it. ");
      if (refusal) *refusal = why;
      dropEarlier();
      return false;
    }
    frameLine = image::FrameExposureLine(image);
  }
  const std::string tail = StarLineTail(image.shapeLength, image.shapeWidth, image.shapeAngle);
  const std::string crlf = "\r\n";
  std::string out;
  int star = 0;
  int headers = 0;
  for (const std::string& line : lines) {
    if (IsStarLine(line)) {
      if (line.size() < 80) {
        out += crlf;  // a short star line ends the star list
        break;
      }
      // Star lines past the stars the matcher loaded have no position.
      if (star < matcher.catalogStarCount) {
        const double x = matcher.workX[star], y = matcher.workY[star];
        const bool inFrame = x > 0 && x < image.width && y > 0 && y < image.height;
        if (inFrame && matcher.enabled[star] == 1) {
          char position[32];
          std::snprintf(position, sizeof position, "%9.2f%9.2f", x, y);
          out += line.substr(0, 52) + position + tail + crlf;
        }
      }
      ++star;
    } else {
      if (headers == 0) {
        out += imageName + crlf;
        if (!frameLine.empty()) out += frameLine + crlf;
        if (line.find("Exposure") != std::string::npos) out += line + crlf;
      } else {
        out += line + crlf;
      }
      ++headers;
    }
  }
  if (headers == 0) out = imageName + crlf + (frameLine.empty() ? "" : frameLine + crlf) + out;
  if (!platform::WriteFileAtomic(path, out)) {
    const int error = errno;
    platform::ShowMessage("Open error..." + path + "\n\n" +
                          platform::FileFailureReason(path, error));
    dropEarlier();
    return false;
  }
  return true;
}

}  // namespace velmora::pipeline
