// Loading a catalogue star list into the matcher's table.
//
// Two forms, chosen by the name: a name ending in "coo" (any case) is read
// in the COO form, every other in the CAT form of the catalogue download.
// Both read each star line in the same fixed columns (0-based, both ends
// included): RA hours 14-15, minutes 17-18, seconds 20-25; DEC sign 28,
// degrees 29-30, minutes 32-33, seconds 35-39; magnitude 42-46; pixel x
// 52-60 and y 61-69.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>

#include "common/file_limits.h"
#include "image/coord_text.h"
#include "platform/message_service.h"
#include "platform/win_file.h"
#include "stars/angles.h"
#include "stars/star_matcher.h"

namespace velmora::stars {
namespace {

constexpr size_t kMaxLineLength = 499;
constexpr int kCatHeaderLines = 9;
// A star line holds its pixel position in columns 53-70 and the offsets
// after it: the star match file is made of star lines of 80 characters or
// more, and ends its stars at a shorter one.
constexpr size_t kStarLineLength = 80;

// The message for a list the file layer refused (no regular file, or larger
// than a list can be); nothing for a missing or unreadable one.
std::optional<std::string> ListRefusal(const std::string& path, int error) {
  return platform::InputRefusal(path, error, common::kStarListFileLimit, "a catalogue star list");
}

const char kListFilter[] =
    "file coord (*.cat, *.coo,*.ppmxl,*.gaia) |*.cat;*.coo;*.ppmxl;*.gaia| All files (*.*)|*.*|";

// Lines end at a carriage return (the byte after it is dropped) or, in the
// CAT form, at a line feed; the end of the file ends the last line. A line
// keeps at most 499 characters and ends at a zero byte.
std::vector<std::string> SplitLines(const std::string& bytes, bool lineFeedEnds) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    bool ended = false;  // a zero byte ends what the line holds
    while (i < bytes.size()) {
      const char ch = bytes[i++];
      if (ch == '\r') {
        if (i < bytes.size()) ++i;
        break;
      }
      if (lineFeedEnds && ch == '\n') break;
      if (ch == '\0') ended = true;
      if (!ended && line.size() < kMaxLineLength) line += ch;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The decimal number in columns first..last of a line (what of it exists).
double Field(const std::string& line, size_t first, size_t last) {
  if (first >= line.size()) return 0;
  return image::LeadingDecimal(line.substr(first, last - first + 1));
}

double RaDegrees(const std::string& line) {
  return 15 * (Field(line, 14, 15) + Field(line, 17, 18) / 60 + Field(line, 20, 25) / 3600);
}

double DecDegrees(const std::string& line) {
  const double dec = Field(line, 29, 30) + Field(line, 32, 33) / 60 + Field(line, 35, 39) / 3600;
  return (line.size() > 28 && line[28] == '-') ? -dec : dec;
}

bool StartsWith(const std::string& line, std::string_view prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWithCoo(const std::string& path) {
  if (path.size() < 3) return false;
  std::string tail = path.substr(path.size() - 3);
  for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return tail == "coo";
}

// "description|patterns|description|patterns|" into picker filters.
std::vector<platform::FileFilter> ParseFilter(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  std::vector<platform::FileFilter> filters;
  for (size_t k = 0; k + 1 < parts.size(); k += 2) filters.push_back({parts[k], parts[k + 1]});
  return filters;
}

}  // namespace

int StarMatcher::SelectListFiles(std::vector<std::string>& names, const std::string& filter,
                                 int maxFiles) {
  platform::OpenFileRequest request;
  request.filters = ParseFilter(filter);
  request.multiple = true;
  std::vector<std::string> chosen = platform::Messages().PickOpenFiles(request);
  if (chosen.empty()) return 0;
  if (chosen.size() > static_cast<size_t>(kMaxListFiles)) {
    platform::ShowMessage("Too many files selected: at most " + std::to_string(kMaxListFiles) +
                          " files ");
    return 0;
  }
  if (chosen.size() > static_cast<size_t>(std::max(maxFiles, 0))) return 0;
  names = std::move(chosen);
  return static_cast<int>(names.size());
}

int StarMatcher::LoadCatalogList(const std::string& name, bool quiet) {
  listRefusal.clear();
  std::string path;
  std::optional<std::string> bytes;
  switch (CurrentSettings().referenceCatalogId) {
    case kCatalogNone:
      platform::ShowMessage(" Setup No  default catalog  ???  ");
      return 1;
    case kCatalogPpmxl:
      platform::ShowMessage("oblsolete catalog PPMXL ");
      return 1;
    case kCatalogGaia:
    case kCatalogGaiaOther:
      path = name + ".gaia";
      bytes = platform::ReadWholeFile(path, common::kStarListFileLimit);
      if (!bytes) {
        // Something that is there but cannot be a list is named, also in
        // automatic processing: no download would take its place.
        if (const auto refusal = ListRefusal(path, errno)) {
          platform::ShowMessage(*refusal);
        } else if (!quiet) {
          platform::ShowMessage(
              "Stars list GAIA catalog Not found...\n\n Reload GAIA stars catalog or modify "
              "setup default catalog ");
        }
        return 1;
      }
      break;
    case kCatalogUserList: {
      // Nothing read is a failure in every branch, so that matching never
      // goes on with a stale or empty table.
      if (quiet) {
        platform::ShowMessage(
            "Open and Process is not compatible to Generic Catalog\n\n modify setup default "
            "catalog ");
        return 1;
      }
      platform::ShowMessage("select stars list file coordinate ... ");
      std::vector<std::string> names;
      const int chosen = SelectListFiles(names, kListFilter, 1);
      catalogStarCount = 0;
      if (chosen != 1) return 1;
      path = names[0];
      bytes = platform::ReadWholeFile(path, common::kStarListFileLimit);
      if (!bytes) {
        platform::ShowMessage(ListRefusal(path, errno).value_or("Stars list open error ???"));
        return 1;
      }
      break;
    }
    default:
      // No list belongs to this choice: the open of an empty name fails.
      break;
  }
  if (!path.empty() && !bytes) bytes = platform::ReadWholeFile(path, common::kStarListFileLimit);
  listFileName = path;
  centreRa = centreDec = 0;
  if (path.empty() || !bytes) {
    const auto refusal = path.empty() ? std::nullopt : ListRefusal(path, errno);
    platform::ShowMessage("Impossibile aprire..." + path + (refusal ? "\n\n" + *refusal : ""));
    return 1;
  }
  return ReadList(path, *bytes, quiet);
}

int StarMatcher::ReadList(const std::string& path, const std::string& bytes, bool quiet) {
  const bool cooForm = EndsWithCoo(path);
  const std::vector<std::string> lines = SplitLines(bytes, !cooForm);
  int count = 0;
  // A star line too short for its columns would be matched without a
  // position and give a star match file without stars: the list is
  // refused by name, and nothing of it is kept. Quietly, the caller says it.
  auto refuseShort = [&](size_t index) {
    const std::string& line = lines[index];
    listRefusal = "the star list " + path + " cannot be used: its line " +
                  std::to_string(index + 1) + " is a star line of " +
                  std::to_string(line.size()) + " characters, and a star line holds " +
                  std::to_string(kStarLineLength) +
                  " or more (the pixel position in columns 53-70)";
    if (!quiet) platform::ShowMessage("T" + listRefusal.substr(1));
    catalogStarCount = 0;
    return 1;
  };
  auto readStar = [&](const std::string& line) {
    const double ra = RaDegrees(line);
    const double dec = DecDegrees(line);
    const float x = static_cast<float>(Field(line, 52, 60));
    const float y = static_cast<float>(Field(line, 61, 69));
    raRad[count] = ra / kDegreesPerRadian;
    decRad[count] = dec / kDegreesPerRadian;
    magnitude[count] = static_cast<float>(Field(line, 42, 46));
    sourceX[count] = workX[count] = x;
    sourceY[count] = workY[count] = y;
    ++count;
  };

  if (cooForm) {
    for (size_t index = 0; index < lines.size(); ++index) {
      const std::string& line = lines[index];
      if (line.size() < 40) break;
      if (line[0] == '#') {
        if (StartsWith(line, "#RA ")) {
          const double hours =
              Field(line, 11, 12) + Field(line, 14, 15) / 60 + Field(line, 17, 20) / 3600;
          centreRa = static_cast<float>(15 * hours / kDegreesPerRadian);
        } else if (StartsWith(line, "#DEC ")) {
          double dec = Field(line, 12, 13) + Field(line, 15, 16) / 60 + Field(line, 17, 21) / 3600;
          if (line[11] == '-') dec = -dec;
          centreDec = static_cast<float>(dec / kDegreesPerRadian);
        }
        continue;
      }
      if (count >= kMaxCatalogStars) break;
      if (line.size() < kStarLineLength) return refuseShort(index);
      readStar(line);
    }
    catalogStarCount = count;
    return 0;
  }

  // CAT form: the header is looked for in the first nine lines. A centre at
  // exactly RA 0 h, DEC 0 is a valid centre: what counts is the line.
  bool centreFound = false;
  for (int k = 0; k < kCatHeaderLines && k < static_cast<int>(lines.size()); ++k) {
    const std::string& line = lines[static_cast<size_t>(k)];
    if (StartsWith(line, "Center")) {
      centreRa = static_cast<float>(RaDegrees(line) / kDegreesPerRadian);
      centreDec = static_cast<float>(DecDegrees(line) / kDegreesPerRadian);
      centreFound = true;
    } else if (StartsWith(line, "camera")) {
      cameraX = Field(line, 54, 60);
      cameraY = Field(line, 63, 69);
    }
  }
  if (!centreFound) {
    platform::ShowMessage("Center not found in to " + path);
    return 1;
  }
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (line.size() < 8) break;
    if (line.size() <= 51 || line[51] == ' ') continue;  // header and other lines
    if (count >= kMaxCatalogStars) break;
    if (line.size() < kStarLineLength) return refuseShort(index);
    readStar(line);
  }
  catalogStarCount = count;
  return 0;
}

}  // namespace velmora::stars
