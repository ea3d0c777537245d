// Values of the settings files that lie outside what the program takes. A
// settings file is the user's to edit and may come from another machine or
// program version; a value out of range is reported, naming the file, the
// setting and its allowed values, and its default is used in its place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/settings_record.h"

namespace velmora::app {

struct OutOfRangeSetting {
  std::string setting;  // its name as the user knows it: "Max Shift ( pixel )"
  std::string value;    // as found, made printable
  std::string allowed;  // "0 to 1000", "G, R, V or B"
  std::string used;     // the default put in its place
};

// The message for the values of one file: the file, then one line per
// value: "Max Shift ( pixel ) = 5000 is outside 0 to 1000; 200 is used".
std::string OutOfRangeMessage(const std::string& file,
                              const std::vector<OutOfRangeSetting>& settings);

// Checks every field of the record that the program reads (matching
// tolerances, catalogue choice and magnitudes, switches, orientation, plate
// order, forced geometry, focal length, program paths and MPC header texts)
// and puts the nearest end of the range or the default in place of each
// value outside its range. The
// reserved fields, those nothing reads, and the catalogue service address
// (which has its own rule, and reaches nothing but an HTTP request) are left
// as they are. The program paths' folder for the defaults is the current one.
std::vector<OutOfRangeSetting> RepairSettingsRanges(SettingsRecord& record);

// A whole number of the registry profile: `text` is what the key holds
// (nothing when the key is missing). A missing key gives `fallback`; a text
// that is not a whole number from low to high gives `fallback` too and is
// added to `found` under the key's name.
long long ProfileNumber(const std::string& key, const std::optional<std::string>& text,
                        long long low, long long high, long long fallback,
                        std::vector<OutOfRangeSetting>& found);

}  // namespace velmora::app
