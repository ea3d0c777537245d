#include "common/centroid_setup_fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "common/fixed_field.h"

namespace velmora::common {

namespace {

// The ranges keep every run's work bounded: the apertures and the sky
// annulus size the windows of every fit, the aperture range and step the
// number of object lines; the gain must be positive for the noise and the
// misfits to be defined.
constexpr std::array<CentroidSetupField, kCentroidSetupRecords> kFields = {{
    {"the verbose switch", SetupValueKind::kLogical, 7, 0, 1},
    {"the inner edge of the sky annulus (aperture radii)", SetupValueKind::kReal, 5, 0, 10},
    {"the outer edge of the sky annulus (aperture radii)", SetupValueKind::kReal, 5, 0.1, 10},
    {"the default gain", SetupValueKind::kReal, 5, 0.01, 100},
    {"the wraparound threshold", SetupValueKind::kReal, 5, -65536, 65536},
    {"the SNR threshold", SetupValueKind::kReal, 5, 0, 1000},
    {"the trail rejection threshold (Chauvenet limits)", SetupValueKind::kReal, 5, 0.1, 1000},
    {"the smallest aperture (tenths of a pixel)", SetupValueKind::kInteger, 3, 10, 300},
    {"the largest aperture (tenths of a pixel)", SetupValueKind::kInteger, 3, 10, 300},
    {"the aperture step (tenths of a pixel)", SetupValueKind::kInteger, 3, -50, 50},
}};

std::optional<double> ReadLogical(std::string_view field) {
  size_t k = field.find_first_not_of(' ');
  if (k == std::string_view::npos) return 0.0;
  if (field[k] == '.') ++k;
  if (k >= field.size()) return std::nullopt;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(field[k])));
  if (c != 'T' && c != 'F') return std::nullopt;
  return c == 'T' ? 1.0 : 0.0;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

const CentroidSetupField& CentroidSetupFieldOf(std::size_t record) { return kFields.at(record); }

std::optional<double> ReadCentroidSetupValue(std::size_t record, std::string_view line) {
  const CentroidSetupField& field = kFields.at(record);
  switch (field.kind) {
    case SetupValueKind::kLogical:
      return ReadLogical(Columns(line, 1, field.columns));
    case SetupValueKind::kReal:
      return ReadReal(line, 1, field.columns);
    case SetupValueKind::kInteger:
      if (auto value = ReadInt(line, 1, field.columns)) return static_cast<double>(*value);
      return std::nullopt;
  }
  return std::nullopt;
}

bool InCentroidSetupRange(std::size_t record, double value) {
  const CentroidSetupField& field = kFields.at(record);
  return value >= field.low && value <= field.high;
}

std::string CentroidSetupRangeText(std::size_t record) {
  const CentroidSetupField& field = kFields.at(record);
  return "from " + Number(field.low) + " to " + Number(field.high);
}

std::string CentroidSetupRangeMessage(std::size_t record, std::string_view line,
                                      std::string_view path) {
  const CentroidSetupField& field = kFields.at(record);
  std::string text = TrimRight(line.substr(0, static_cast<std::size_t>(field.columns)));
  text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  return "Setup error: record " + std::to_string(record + 1) + " of the setup file " +
         std::string(path) + " gives " + field.name + " " + (text.empty() ? "0 (blank)" : text) +
         "; it must be " + CentroidSetupRangeText(record);
}

std::size_t CentroidSetupRecordCount(std::string_view bytes) {
  const auto feeds = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  return feeds + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

std::string CentroidSetupMissingRecordsText(std::size_t records) {
  const std::size_t first = records + 1;
  std::string text = "is cut short: it holds " + std::to_string(records) + " of the " +
                     std::to_string(kCentroidSetupRecords) + " records Spotwell reads; ";
  text += first == kCentroidSetupRecords
              ? "record " + std::to_string(first) + " is missing ("
              : "records " + std::to_string(first) + " to " +
                    std::to_string(kCentroidSetupRecords) + " are missing (";
  for (std::size_t record = records; record < kCentroidSetupRecords; ++record) {
    if (record > records) text += record + 1 == kCentroidSetupRecords ? " and " : ", ";
    text += kFields[record].name;
  }
  return text + ")";
}

}  // namespace velmora::common
