// The ten records of the centroid setup file "C:\CODE\centroid.setup": how
// Spotwell reads each one and the values it accepts. Spotwell refuses a file
// with a value outside these ranges, and Velmora's centroid parameter dialog
// refuses to save one, so that what the dialog writes Spotwell takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::common {

enum class SetupValueKind { kLogical, kReal, kInteger };

struct CentroidSetupField {
  const char* name;  // for messages: "the default gain"
  SetupValueKind kind;
  int columns;       // Spotwell reads columns 1 to `columns` of the record
  double low, high;  // the accepted values, both ends included
};

inline constexpr std::size_t kCentroidSetupRecords = 10;

// Records are counted from 0 here: verbose switch, inner and outer edge of
// the sky annulus (aperture radii), default gain, wraparound threshold, SNR
// threshold, trail rejection threshold (times the Chauvenet limit), smallest
// and largest aperture and aperture step (tenths of a pixel).
const CentroidSetupField& CentroidSetupFieldOf(std::size_t record);

// The value of a record as Spotwell reads it from its line: a logical
// (T or F, after an optional period; blank is false) as 1 or 0; a real or an
// integer from the first columns, blanks ignored and a blank field 0.
// Nothing when those columns do not hold a value of the record's kind.
std::optional<double> ReadCentroidSetupValue(std::size_t record, std::string_view line);

bool InCentroidSetupRange(std::size_t record, double value);

// The accepted values in words: "from 0.01 to 100".
std::string CentroidSetupRangeText(std::size_t record);

// What Spotwell and Velmora say of a record whose value lies outside its
// range: "Setup error: record N of the setup file PATH gives NAME VALUE;
// it must be from LOW to HIGH", VALUE as the record's line writes it in
// the columns read ("0 (blank)" when they are blank).
std::string CentroidSetupRangeMessage(std::size_t record, std::string_view line,
                                      std::string_view path);

// The number of records of a setup file's bytes, as Spotwell counts them:
// its lines, the last one counted also without a line end.
std::size_t CentroidSetupRecordCount(std::string_view bytes);

// What is wrong with a setup file of `records` records (fewer than ten),
// naming the missing ones: "is cut short: it holds 3 of the 10 records
// Spotwell reads; records 4 to 10 are missing (the default gain, ... and the
// aperture step (tenths of a pixel))". Spotwell stops on such a file.
std::string CentroidSetupMissingRecordsText(std::size_t records);

// The sky annulus must be a ring: its inner edge below its outer edge.
inline bool SkyAnnulusIsOpen(double inner, double outer) { return inner < outer; }

}  // namespace velmora::common
