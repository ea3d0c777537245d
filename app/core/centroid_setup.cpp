#include "app/core/centroid_setup.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <system_error>

#include "app/core/file_start.h"
#include "common/centroid_setup_fields.h"
#include "common/file_limits.h"
#include "platform/message_service.h"
#include "platform/win_file.h"

namespace velmora::app {

const std::array<std::string_view, CentroidSetup::kCount> kCentroidDefaults = {
    ".FALSE.", "1.5", "3.5", "1.620", "0.0", "3.0", "10.0", "20", "60", "1"};

const std::array<std::string_view, CentroidSetup::kCount> kCentroidComments = {
    "verbose mode \r\n",
    "inner edge of sky annulus in units of aperture radii \r\n",
    "outer edge of sky annulus in units of aperture radii \r\n",
    "default gain (1.62 = SNIFS)\r\n",
    "wraparound threshold \r\n",
    "SNR threshold \r\n",
    "automatic rejection threshold on trail length, width, angle (#times Chauvenet)\r\n",
    "minimum aperture size (tenths of a pixel) \r\n",
    "maximum aperture size (tenths of a pixel) \r\n",
    "aperture step size (tenths of a pixel) \r\n",
};

const std::array<std::string_view, CentroidSetup::kCount> kCentroidLabels = {
    "Verbose mode",
    "Sky annulus inner radius",
    "Sky annulus outer radius",
    "Default gain",
    "Wraparound threshold",
    "SNR threshold",
    "Automatic rejection threshold on trail  L, W, A",
    "Minimum aperture size (tenths of a pixel)",
    "Maximum aperture size (tenths of a pixel)",
    "Aperture step size (tenths of a pixel)"};

namespace {

// Record 8, the minimum aperture size, decides whether a file is usable.
constexpr std::size_t kMinimumApertureRecord = 7;

// The next line of text from position `at`: up to and including its line
// feed, at most kCentroidMaxLine characters; nothing at the end of the text.
std::optional<std::string_view> NextLine(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return std::nullopt;
  std::size_t length = std::min(kCentroidMaxLine, text.size() - at);
  std::size_t feed = text.substr(at, length).find('\n');
  if (feed != std::string_view::npos) length = feed + 1;
  std::string_view line = text.substr(at, length);
  at += length;
  return line;
}

// The record's text of a line: the part before the first blank, or the whole
// line, line end included, when it has none. A zero byte ends the line.
std::string RecordText(std::string_view line) {
  line = line.substr(0, line.find('\0'));
  return std::string(line.substr(0, line.find(' ')));
}

// The number at the start of a text, as the C library's atof reads it but
// independent of the locale (the desktop program runs in the user's locale,
// whose decimal comma would misread "1.5"). A text that is not a number
// reads as zero.
double LeadingNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
  if (at == std::string_view::npos) return 0.0;
  if (text[at] == '+') ++at;
  double value = 0.0;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc()) return 0.0;
  return value;
}

// The refusal of the setup file after a read failed with `error`.
std::optional<std::string> UnreadableSetupRefusal(int error) {
  return platform::UnreadableRefusal(kCentroidSetupPath, error, common::kCentroidSetupFileLimit,
                                     "a centroid setup file");
}

bool RestoreDefaults(CentroidSetup& setup) {
  SetDefaultCentroidSetup(setup);
  SaveCentroidSetup(setup);
  return false;
}

}  // namespace

std::string_view CentroidValuePart(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size()) {
    unsigned char code = static_cast<unsigned char>(text[n]);
    if (code < 46 || code > 127) break;
    ++n;
  }
  return text.substr(0, n);
}

std::string FormatCentroidSetup(const CentroidSetup& setup) {
  std::string bytes;
  for (std::size_t i = 0; i < CentroidSetup::kCount; ++i) {
    std::string_view value = CentroidValuePart(setup.texts[i]).substr(0, kCentroidValueWidth);
    bytes += value;
    bytes.append(kCentroidValueWidth - value.size(), ' ');
    bytes += kCentroidComments[i];
  }
  return bytes;
}

std::string CentroidSetupProblem(const CentroidSetup& setup, int* field_index) {
  auto refuse = [field_index](std::size_t i, const std::string& why) {
    if (field_index) *field_index = static_cast<int>(i);
    return why;
  };
  std::array<double, CentroidSetup::kCount> values{};
  for (std::size_t i = 0; i < CentroidSetup::kCount; ++i) {
    const std::string& text = setup.texts[i];
    const common::CentroidSetupField& field = common::CentroidSetupFieldOf(i);
    const std::string label = std::string(kCentroidLabels[i]) + ": \"" + text + "\" ";
    if (text.empty() || CentroidValuePart(text) != text)
      return refuse(i, label +
                           "cannot be written to the setup file as it is: a value has no sign, "
                           "blank or comma");
    if (text.size() > static_cast<std::size_t>(field.columns))
      return refuse(i, label + "is longer than the " + std::to_string(field.columns) +
                           " characters Spotwell reads");
    const std::optional<double> value = common::ReadCentroidSetupValue(i, text);
    if (!value) {
      const char* kind = field.kind == common::SetupValueKind::kLogical
                             ? "is neither .TRUE. nor .FALSE."
                         : field.kind == common::SetupValueKind::kReal ? "is not a number"
                                                                       : "is not a whole number";
      return refuse(i, label + kind);
    }
    if (!common::InCentroidSetupRange(i, *value))
      return refuse(i, label + "is out of range: it must be " + common::CentroidSetupRangeText(i));
    values[i] = *value;
  }
  if (!common::SkyAnnulusIsOpen(values[1], values[2]))
    return refuse(1, std::string(kCentroidLabels[1]) + " \"" + setup.texts[1] +
                         "\" must be below " + std::string(kCentroidLabels[2]) + " \"" +
                         setup.texts[2] + "\"");
  return {};
}

void SetDefaultCentroidSetup(CentroidSetup& setup) {
  for (std::size_t i = 0; i < CentroidSetup::kCount; ++i) {
    setup.texts[i] = std::string(kCentroidDefaults[i]);
  }
}

bool SaveCentroidSetup(const CentroidSetup& setup) {
  platform::CreateFolder(kCentroidSetupFolder);
  if (!platform::WriteFileAtomic(kCentroidSetupPath, FormatCentroidSetup(setup))) {
    platform::ShowMessage(kCentroidSetupErrorText);
    return false;
  }
  return true;
}

std::optional<std::string> CentroidSetupReadRefusal() {
  const std::optional<std::string> bytes =
      platform::ReadWholeFile(kCentroidSetupPath, common::kCentroidSetupFileLimit);
  std::optional<std::string> refusal;
  if (!bytes) {
    refusal = UnreadableSetupRefusal(errno);
  } else if (const std::size_t records = common::CentroidSetupRecordCount(*bytes);
             records > 0 && records < common::kCentroidSetupRecords) {
    // Spotwell stops on a setup cut short; an empty one gives way to the
    // defaults as a missing one does (LoadCentroidSetup writes them).
    refusal =
        std::string(kCentroidSetupPath) + " " + common::CentroidSetupMissingRecordsText(records);
  }
  if (!refusal) return std::nullopt;
  return *refusal + "; Spotwell measures nothing with it";
}

bool LoadCentroidSetup(CentroidSetup& setup) {
  // Ten lines are read at most.
  std::optional<std::string> bytes =
      ReadFileStart(kCentroidSetupPath, CentroidSetup::kCount * kCentroidMaxLine,
                    common::kCentroidSetupFileLimit);
  if (!bytes) {
    // Something there that cannot be read (no file, a huge file, no
    // permission, an I/O error) is named and left as it is: it may hold the
    // user's values. The defaults stand in.
    if (const auto refusal = UnreadableSetupRefusal(errno)) {
      platform::ShowMessage(*refusal +
                            "; the default centroid parameters are shown, and Spotwell "
                            "measures nothing until it can be read");
      SetDefaultCentroidSetup(setup);
      return false;
    }
  }
  if (!bytes || bytes->empty()) return RestoreDefaults(setup);

  std::size_t at = 0;
  std::string last;
  CentroidSetup read;
  for (std::string& text : read.texts) {
    if (std::optional<std::string_view> line = NextLine(*bytes, at)) last = RecordText(*line);
    text = last;
  }
  if (LeadingNumber(read.texts[kMinimumApertureRecord]) == 0.0) return RestoreDefaults(setup);
  // A value Spotwell would refuse is named with the values it takes, and the
  // last good value (or the default) stands in its place.
  for (std::size_t i = 0; i < CentroidSetup::kCount; ++i) {
    const std::optional<double> value = common::ReadCentroidSetupValue(i, read.texts[i]);
    if (!value || common::InCentroidSetupRange(i, *value)) continue;
    platform::ShowMessage(common::CentroidSetupRangeMessage(i, read.texts[i], kCentroidSetupPath));
    const std::optional<double> last = common::ReadCentroidSetupValue(i, setup.texts[i]);
    read.texts[i] = last && common::InCentroidSetupRange(i, *last)
                        ? setup.texts[i]
                        : std::string(kCentroidDefaults[i]);
  }
  setup = read;
  return true;
}

}  // namespace velmora::app
