#include "pipeline/report_time_clash.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "common/file_limits.h"
#include "common/fixed_field.h"
#include "common/printable_text.h"
#include "common/report_date.h"
#include "image/object_list_file.h"
#include "pipeline/best_measures.h"
#include "pipeline/star_match_file.h"
#include "pipeline/text_lines.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::pipeline {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An image as one file, however it is named: "C:\\night\\m1", "c:/night/./m1"
// and its native path alike.
std::string ImageKey(const std::string& image) {
  try {
    std::error_code ec;
    const std::filesystem::path file =
        std::filesystem::weakly_canonical(platform::ToNative(image), ec);
    if (!ec) return Lower(file.string());
  } catch (const platform::PathError&) {
  }
  return Lower(image);
}

// The stacked image is dated as its reference frame by its making: its
// lines stand for that frame's observation.
bool IsStack(const std::string& baseName) { return baseName == "stack"; }

std::string BaseNameOf(const std::string& image) {
  const std::size_t slash = image.find_last_of('\\');
  return slash == std::string::npos ? image : image.substr(slash + 1);
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string HowToDate(const std::string& image) {
  return common::PrintableText(image) +
         " states no date and start time of its own and takes those of its catalogue star list "
         "(a list copied from another frame's dates it as that frame): give it its own with Edit "
         "Image Date/Time and Save, or DATE-OBS in its header";
}

// An object's name as a message shows it, without the blanks that place
// it in the designation columns.
std::string Shown(const std::string& object) {
  const std::size_t first = object.find_first_not_of(' ');
  return common::PrintableText(first == std::string::npos ? "" : object.substr(first));
}

}  // namespace

std::vector<ReportTimeClash> FindReportTimeClashes(const std::vector<ImageReportTime>& run) {
  // Each object and time with the first index of every image that gives
  // it, in run order.
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> givers;
  std::vector<std::pair<std::string, std::string>> order;
  std::map<std::string, std::size_t> firstOfImage;
  std::map<std::size_t, std::vector<std::size_t>> namingsOfImage;  // by its first index
  for (std::size_t i = 0; i < run.size(); ++i) {
    const ImageReportTime& image = run[i];
    if (image.date.empty() || IsStack(BaseNameOf(image.image))) continue;
    // An image named again is the image named first.
    const auto [first, isFirst] = firstOfImage.emplace(ImageKey(image.image), i);
    namingsOfImage[first->second].push_back(i);
    if (!isFirst) continue;
    std::set<std::string> objects;
    for (const std::string& object : image.objects) objects.insert(common::TrimRight(object));
    for (const std::string& object : objects) {
      const std::pair<std::string, std::string> key{object, image.date};
      std::vector<std::size_t>& images = givers[key];
      if (images.empty()) order.push_back(key);
      images.push_back(i);
    }
  }
  std::vector<ReportTimeClash> clashes;
  for (const auto& key : order) {
    const std::vector<std::size_t>& images = givers[key];
    if (images.size() < 2) continue;
    std::vector<std::size_t> namings;
    for (std::size_t i : images) {
      namings.insert(namings.end(), namingsOfImage[i].begin(), namingsOfImage[i].end());
    }
    std::sort(namings.begin(), namings.end());
    clashes.push_back({key.first, key.second, images, namings});
  }
  return clashes;
}

std::string ReportTimeClashText(const ReportTimeClash& clash,
                                const std::vector<ImageReportTime>& run) {
  std::vector<std::string> names, undated;
  for (std::size_t i : clash.images) {
    names.push_back(common::PrintableText(run[i].image));
    if (!run[i].ownTime) undated.push_back(run[i].image);
  }
  std::string text = Listed(names) + " would each give " + Shown(clash.object) +
                     " the report time " + clash.date +
                     ": the reports keep one line per object and time, so each image's line would "
                     "replace the other's, and none of them is measured. ";
  if (undated.empty()) {
    text +=
        "Their headers all state that time: correct the frame dated wrongly (Edit Image "
        "Date/Time, then Save). ";
  } else {
    for (const std::string& image : undated) text += HowToDate(image) + ". ";
  }
  return text;
}

ImageReportTime ReportTimeOfWorkFiles(const std::string& folder, const std::string& baseName,
                                      bool ownTime) {
  ImageReportTime time;
  time.image = folder + baseName;
  time.ownTime = ownTime;
  const std::string name = folder + baseName;
  if (const std::optional<std::string> shf =
          platform::ReadWholeFile(name + ".shf", common::kStarListFileLimit)) {
    if (const std::optional<std::string> line = CopiedExposureLine(StarListLines(*shf))) {
      time.date = common::ReportDateOfExposureLine(*line).value_or("");
    }
  }
  for (const image::ObjectListRow& row : image::ReadObjectList(name + ".xy").rows) {
    time.objects.push_back(row.name);
  }
  return time;
}

std::optional<std::string> FolderReportTimeClash(const std::string& input,
                                                 const std::vector<std::string>& records) {
  const std::size_t slash = input.find_last_of('\\');
  const std::string folder = slash == std::string::npos ? "" : input.substr(0, slash + 1);
  const std::string inputName = slash == std::string::npos ? input : input.substr(slash + 1);
  const std::string inputBase = inputName.substr(0, inputName.find_last_of('.'));
  if (IsStack(inputBase)) return std::nullopt;
  std::map<std::string, std::string> keys;  // observation key -> record
  for (const std::string& record : records) keys.emplace(ObservationKey(record), record);
  for (const std::string& name : platform::ListFolder(folder, "*.mpc")) {
    const std::string base = name.substr(0, name.size() - 4);
    if (Lower(name) == Lower(inputName) || IsStack(base)) continue;
    // Another image's MPC observation file lies beside the file the plate
    // reduction made it from; the reports (80 columns and with the
    // uncertainties) have none.
    if (!platform::FileExists(folder + base + ".ast")) continue;
    const std::optional<std::string> bytes = platform::ReadWholeFile(folder + name);
    if (!bytes) continue;
    for (const std::string& line : SplitLines(*bytes)) {
      if (line.size() < 32 || common::IsBlank(line, 1, 12)) continue;
      const auto found = keys.find(ObservationKey(line));
      if (found == keys.end()) continue;
      const std::string object = common::TrimRight(found->second.substr(0, 12));
      return inputName + " gives " + Shown(object) + " the report time " +
             found->second.substr(15, 17) + " that " + common::PrintableText(name) +
             " of the image " + common::PrintableText(folder + base) +
             " gives it: the reports keep one line per object and time, so the line of one "
             "would replace the other's. A frame whose header states no date and start time takes "
             "those of its catalogue star list (a list copied from another frame's dates it as "
             "that frame): give it its own with Edit Image Date/Time and Save, or correct the "
             "frame dated wrongly; nothing collected";
    }
  }
  return std::nullopt;
}

}  // namespace velmora::pipeline
