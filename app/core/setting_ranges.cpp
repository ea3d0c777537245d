/*
 * Checks a settings record field by field and puts a usable value in place of each one the program
 * cannot take, recording one OutOfRangeSetting per change for OutOfRangeMessage to turn into text.
 * A local Checker holds the record being repaired beside a default record. Its Range, Switch,
 * Letter and Text methods each test one field; on a failure they add an entry and overwrite the
 * field, Range by clamping to the nearer end of its range and the others by copying the default.
 * RepairSettingsRanges runs the checks in a fixed order, which is also the order of the message
 * lines. ProfileNumber is the separate check for registry whole numbers.
 */
#include "app/core/setting_ranges.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <system_error>

#include "common/printable_text.h"

namespace velmora::app {
namespace {

// Ten significant digits, so 0.2 gives "0.2" and 1000 gives "1000", not a padded fixed-point form.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A whole text that reads as a number (the C locale's form).
bool ReadsAsNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const char* start = text.data();
  while (start < end && *start == ' ') ++start;
  // std::from_chars takes no leading plus sign, so one is skipped here; leading and trailing
  // spaces are allowed around the number.
  if (start < end && *start == '+') ++start;
  auto [stop, error] = std::from_chars(start, end, value);
  while (stop < end && *stop == ' ') ++stop;
  // An empty or all-space text fails on start < end; a text such as "inf" parses but fails
  // std::isfinite.
  return error == std::errc() && stop == end && start < end && std::isfinite(value);
}

// Only bytes below 32 and DEL count, so bytes of 128 and above (UTF-8 letters) pass.
bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 32 || c == 127) return true;
  }
  return false;
}

class Checker {
 public:
  // The defaults are built once per Checker, and every replaced field copies its value from there.
  Checker(SettingsRecord& record) : record_(record) { SetDefaultSettings(defaults_); }

  // A number beyond an end of its range becomes that end, as the setup
  // dialog corrects it; one that is no number at all (NaN) its default.
  template <class T>
  void Range(const char* name, T SettingsRecord::*field, double low, double high) {
    const T value = record_.*field;
    if (value >= low && value <= high) return;  // false for NaN too
    const std::string found = Number(static_cast<double>(value));
    const std::string allowed = Number(low) + " to " + Number(high);
    // Only NaN differs from itself; for integer fields this branch is never taken.
    if (value != value) {
      Replace(name, found, allowed, field, Number(static_cast<double>(defaults_.*field)));
      return;
    }
    // Clamps to the nearer end, e.g. Max Shift 5000 with range 0 to 1000 becomes 1000 and is
    // reported with 1000 as the value used.
    const T end = static_cast<T>(value < low ? low : high);
    record_.*field = end;
    this->found.push_back({name, found, allowed, Number(static_cast<double>(end))});
  }

  template <class T>
  void Switch(const char* name, T SettingsRecord::*field) {
    const T value = record_.*field;
    // Any value other than exactly 0 or 1, e.g. 2 or -1, is replaced by the field's default.
    if (value == 0 || value == 1) return;
    Replace(name, Number(static_cast<double>(value)), "0 (off) or 1 (on)", field,
            Number(static_cast<double>(defaults_.*field)));
  }

  void Letter(const char* name, char SettingsRecord::*field, const std::string& letters,
              const std::string& allowed) {
    const char value = record_.*field;
    // A zero char is refused outright before the lookup in letters.
    if (value != 0 && letters.find(value) != std::string::npos) return;
    Replace(name, common::PrintableText(std::string(1, value)), allowed, field,
            std::string(1, defaults_.*field));
  }

  // A text field that must hold no control character (it becomes a line of
  // a file or part of a batch line) and pass `usable`.
  template <std::size_t N>
  void Text(const char* name, FixedText<N> SettingsRecord::*field, const std::string& allowed,
            const std::function<bool(const std::string&)>& usable = {}) {
    const std::string value = (record_.*field).str();
    // With no usable test given, only control characters make the text fail, and the whole text is
    // then replaced by the default.
    if (!HasControlCharacter(value) && (!usable || usable(value))) return;
    Replace(name, "\"" + common::PrintableText(value) + "\"", allowed, field,
            "\"" + (defaults_.*field).str() + "\"");
  }

  // Entries in the order the checks ran, handed back by RepairSettingsRanges.
  std::vector<OutOfRangeSetting> found;

 private:
  template <class T>
  void Replace(const char* name, const std::string& value, const std::string& allowed,
               T SettingsRecord::*field, const std::string& used) {
    found.push_back({name, value, allowed, used});
    record_.*field = defaults_.*field;
  }

  SettingsRecord& record_;
  SettingsRecord defaults_;
};

// Accepts " 12.5 " (value 12.5), refuses "31" and any text that does not read as a number.
bool IsMagnitude(const std::string& text) {
  double value = 0;
  return ReadsAsNumber(text, value) && value >= -5 && value <= 30;
}

}  // namespace

// One line per entry after a heading that names the file in printable form.
std::string OutOfRangeMessage(const std::string& file,
                              const std::vector<OutOfRangeSetting>& settings) {
  std::string text = "Setting out of range in " + common::PrintableText(file) + ":";
  for (const OutOfRangeSetting& s : settings) {
    text += "\n" + s.setting + " = " + s.value + " is outside " + s.allowed + "; " + s.used +
            " is used";
  }
  return text;
}

std::vector<OutOfRangeSetting> RepairSettingsRanges(SettingsRecord& record) {
  using R = SettingsRecord;
  Checker check(record);
  check.Text("Magnitude Extract Range (from)", &R::magnitudeFrom, "a magnitude from -5 to 30",
             IsMagnitude);
  check.Text("Magnitude Extract Range (to)", &R::magnitudeTo, "a magnitude from -5 to 30",
             IsMagnitude);
  check.Letter("Magnitude Pass Band", &R::passBand, "GRVB", "G, R, V or B");
  check.Range("Max Shift ( pixel )", &R::maxShiftPixels, 0, 1000);
  check.Range("Max Tilt (degrees)", &R::maxTiltDegrees, 0, 359);
  check.Range("Dimension Error", &R::scaleError, 0.01, 0.20);
  check.Switch("Speed Optimization", &R::speedOptimization);
  check.Range("reference catalogue", &R::referenceCatalog, 0, 5);
  check.Range("focal length (mm)", &R::focalLengthMm, 1, 100000);
  check.Range("Default Orientation", &R::defaultOrientation, 0, 4);
  // The observatory code is never replaced: a code that is none (empty,
  // blank, short) is refused by every run that would report with it, and a
  // default in its place would put reports under another observatory.
  check.Text("Contact", &R::contact, "a text without control characters");
  check.Text("E-Mail", &R::email, "a text without control characters");
  check.Text("Observer", &R::observer, "a text without control characters");
  check.Text("Measurer", &R::measurer, "a text without control characters");
  check.Text("Telescope", &R::telescope, "a text without control characters");
  check.Text("catalogue name", &R::catalogName, "a text without control characters");
  check.Switch("Astrometry Step by Step", &R::stepByStep);
  check.Switch("High Precision Output Format", &R::highPrecision);
  check.Text("Spotwell program", &R::centroidToolPath, "a path without control characters");
  check.Text("Gridfix1 program", &R::linearSolverPath, "a path without control characters");
  check.Text("Gridfix2 program", &R::quadraticSolverPath, "a path without control characters");
  check.Text("Gridfix3 program", &R::cubicSolverPath, "a path without control characters");
  check.Switch("flip (north down)", &R::flipNorthDown);
  check.Switch("mirror (east right)", &R::mirrorEastRight);
  check.Range("Force Pixel Size (arcsec)", &R::forcedPixelSize, 0, 60);
  check.Range("Force CCD Rotation (degrees)", &R::forcedRotation, -359.9, 359.9);
  check.Switch("force pixel size", &R::forcePixelSize);
  check.Switch("force rotation", &R::forceRotation);
  check.Letter("plate order", &R::defaultPlateOrder, "123", "1, 2 or 3");
  check.Switch("Use WCS  to  RA/DEC", &R::useWcsForRaDec);
  return check.found;
}

// Unlike ReadsAsNumber, no spaces are skipped, so " 5" is refused and reported.
long long ProfileNumber(const std::string& key, const std::optional<std::string>& text,
                        long long low, long long high, long long fallback,
                        std::vector<OutOfRangeSetting>& found) {
  // Only a missing key returns the fallback unreported; a present but empty text fails the start <
  // end test and is reported.
  if (!text) return fallback;
  long long value = 0;
  const char* end = text->data() + text->size();
  const char* start = text->data();
  if (start < end && *start == '+') ++start;
  auto [stop, error] = std::from_chars(start, end, value);
  // A number too large for long long makes from_chars fail with result_out_of_range, which is
  // reported like any other bad text. E.g. "abc" with low 0, high 10 and fallback 5 adds
  // ("\"abc\"", "a whole number from 0 to 10", "5") and returns 5.
  if (error == std::errc() && stop == end && start < end && value >= low && value <= high) {
    return value;
  }
  found.push_back({key, "\"" + common::PrintableText(*text) + "\"",
                   "a whole number from " + std::to_string(low) + " to " + std::to_string(high),
                   std::to_string(fallback)});
  return fallback;
}

}  // namespace velmora::app
