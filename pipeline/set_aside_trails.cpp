#include "pipeline/set_aside_trails.h"

#include <cstring>
#include <numeric>

#include "common/fixed_field.h"
#include "pipeline/result_freshness.h"
#include "pipeline/text_lines.h"
#include "platform/win_file.h"
#include "platform/win_path.h"
#include "stars/trail_agreement.h"

namespace velmora::pipeline {

namespace {

// The head of every reject text, before its reason.
constexpr const char* kRejectHead = "  reject - ";

// A catalogue star's line of a star match file: column 52 holds its last
// catalogue field, and its 123 columns its position and shape.
bool IsStarMatchStarLine(const std::string& line) { return line.size() >= 102 && line[51] != ' '; }

}  // namespace

SetAsideTrails CountSetAsideTrails(const std::string& log) {
  SetAsideTrails counts{};
  for (const std::string& line : SplitLines(log)) {
    // Spotwell writes a reject text from column 13; blank and short lines
    // (a log cut short among them) hold none.
    constexpr size_t kRejectColumn = 12;
    if (line.size() < kRejectColumn) continue;
    for (size_t k = 0; k < counts.size(); ++k) {
      const char* reject = common::kTrailRejections[k];
      if (line.compare(kRejectColumn, std::strlen(reject), reject) == 0) ++counts[k];
    }
  }
  return counts;
}

StarMatchShape ReadStarMatchShape(const std::string& starMatchFile) {
  const std::vector<std::string> lines = SplitLines(starMatchFile);
  // Line 1 names the image; every star line carries the one shape.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!IsStarMatchStarLine(line)) continue;
    return {common::ReadReal(line, 82, 88).value_or(0), common::ReadReal(line, 89, 94).value_or(0),
            common::ReadReal(line, 95, 102).value_or(0)};
  }
  return {};
}

std::string SetAsideTrailsText(const SetAsideTrails& setAside, const StarMatchShape& shape) {
  const int unplaced =
      std::accumulate(setAside.begin(), setAside.begin() + common::kUnplacedTrailRejections, 0);
  if (unplaced == 0) return "";
  std::string reasons;
  for (size_t k = 0; k < setAside.size(); ++k) {
    if (setAside[k] == 0) continue;
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(setAside[k]) + " " +
               (common::kTrailRejections[k] + std::strlen(kRejectHead));
  }
  const int total = std::accumulate(setAside.begin(), setAside.end(), 0);
  std::string text = "centroid step 2 set aside " + std::to_string(total) + " catalogue star" +
                     (total == 1 ? "" : "s") + " as no standards (" + reasons + ")";
  // A point shape (no longer than it is wide) names no trails.
  if (shape.length > shape.width) {
    text += "; " + stars::StarsAreTrailsText(shape.length, shape.tiltDegrees);
  }
  return text +
         ": shorter trails (a shorter exposure, or tracking nearer the sidereal rate) keep more "
         "of them as standards";
}

std::string SetAsideTrailsOfRun(const std::string& folder, const std::string& input,
                                const timespec& since) {
  // NAME.cnt: the log is NAME.ast.log, the star match file NAME.shf.
  if (input.size() < 4) return "";
  const std::string stem = input.substr(0, input.size() - 3);
  const auto inFolder = [&folder](const std::string& file) {
    return platform::HasDriveLetter(file) ? file : folder + file;
  };
  const std::string log = inFolder(stem + "ast.log");
  if (!WrittenSince(log, since)) return "";
  const SetAsideTrails setAside = CountSetAsideTrails(platform::ReadWholeFile(log).value_or(""));
  const std::string starMatch = platform::ReadWholeFile(inFolder(stem + "shf")).value_or("");
  return SetAsideTrailsText(setAside, ReadStarMatchShape(starMatch));
}

}  // namespace velmora::pipeline
