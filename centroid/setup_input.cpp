#include "centroid/setup_input.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <ostream>
#include <utility>

#include "centroid/columns.h"
#include "centroid/line_ranges.h"
#include "centroid/robust_stats.h"
#include "common/centroid_setup_fields.h"
#include "common/file_limits.h"
#include "common/fixed_field.h"
#include "common/mpc_name.h"
#include "common/printable_text.h"
#include "platform/win_file.h"

namespace velmora::spotwell {

namespace {

[[noreturn]] void ThrowReadError(const std::string& what) { throw Stop("\nRead error: " + what); }

// A value outside its record's range stops the run before anything is
// measured: the ranges keep every fit and loop of the run bounded.
[[noreturn]] void RefuseSetupValue(std::size_t record, const std::string& line) {
  throw Stop("\n" + common::CentroidSetupRangeMessage(record, line, kSetupPath));
}

}  // namespace

std::vector<std::string> SplitRecords(const std::string& bytes) {
  std::vector<std::string> records;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    std::string line =
        bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    records.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return records;
}

Settings ReadSetup(std::ostream& err) {
  Settings s;
  auto bytes = platform::ReadWholeFile(kSetupPath, common::kCentroidSetupFileLimit);
  // Something that is there but cannot be read (a folder, a FIFO, a huge
  // file, no permission, an I/O error) is refused, not taken for a missing
  // setup: the defaults would measure with another gain and apertures.
  if (const auto refusal =
          bytes ? std::nullopt
                : platform::UnreadableRefusal(kSetupPath, errno, common::kCentroidSetupFileLimit,
                                              "a centroid setup file"))
    throw Stop("\n" + *refusal);
  if (bytes) {
    std::vector<std::string> records = SplitRecords(*bytes);
    if (records.size() < common::kCentroidSetupRecords)
      ThrowReadError("the setup file " + std::string(kSetupPath) + " " +
                     common::CentroidSetupMissingRecordsText(records.size()));
    std::array<double, common::kCentroidSetupRecords> values{};
    for (std::size_t record = 0; record < values.size(); ++record) {
      auto value = common::ReadCentroidSetupValue(record, records[record]);
      if (!value)
        ThrowReadError("record " + std::to_string(record + 1) + " of the setup file " +
                       std::string(kSetupPath) + " holds no " +
                       (record == 0  ? "logical value"
                        : record < 7 ? "number"
                                     : "whole number"));
      if (!common::InCentroidSetupRange(record, *value)) RefuseSetupValue(record, records[record]);
      values[record] = *value;
    }
    if (!common::SkyAnnulusIsOpen(values[1], values[2]))
      throw Stop("\nSetup error: records 2 and 3 of the setup file " + std::string(kSetupPath) +
                 " give a sky annulus whose inner edge " + FormatForMessage(values[1], 2) +
                 " does not lie below its outer edge " + FormatForMessage(values[2], 2));
    s.verbose = values[0] != 0.0;
    s.inneredge = static_cast<float>(values[1]);
    s.outeredge = static_cast<float>(values[2]);
    s.gaindefault = static_cast<float>(values[3]);
    s.wrapthreshold = static_cast<float>(values[4]);
    s.snrthreshold = static_cast<float>(values[5]);
    s.chauvthreshold = static_cast<float>(values[6]);
    s.minaper = static_cast<int>(values[7]);
    s.maxaper = static_cast<int>(values[8]);
    s.stepaper = static_cast<int>(values[9]);
  } else {
    err << "\nSetup file not found - using internal defaults\n";
  }
  err << "\n";
  err << "Sky annulus inner radius   " << FormatForConsole(s.inneredge, 7, 1) << "\n";
  err << "Sky annulus outer radius   " << FormatForConsole(s.outeredge, 7, 1) << "\n";
  err << "Wrap threshold set to      " << FormatForConsole(s.wrapthreshold, 7, 1) << "\n";
  err << "SNR threshold set to       " << FormatForConsole(s.snrthreshold, 7, 1) << "\n";
  err << "Chauvenet threshold set to " << FormatForConsole(s.chauvthreshold, 7, 1) << "\n";
  err << "Minimum aperture    set to " << FormatForConsole(s.minaper / 10.0f, 7, 1) << "\n";
  err << "Maximum aperture    set to " << FormatForConsole(s.maxaper / 10.0f, 7, 1) << "\n";
  err << "Aperture step size  set to " << FormatForConsole(s.stepaper / 10.0f, 7, 1) << "\n";
  return s;
}

std::string FormatObjectLine(const ObjectRecord& o, float aperture) {
  std::string name = o.name.substr(0, 12);
  name.resize(12, ' ');
  return name + std::string(40, ' ') + FormatReal(o.x, 9, 2) + FormatReal(o.y, 9, 2) +
         std::string(12, ' ') + FormatReal(o.length, 6, 2) + FormatReal(o.width, 6, 2) +
         FormatReal(o.angle, 8, 2) + std::string(17, ' ') + FormatReal(aperture, 4, 1);
}

bool ParseObjectRecord(const std::string& text, ObjectRecord& out) {
  std::vector<std::string> items;
  size_t k = 0;
  auto separator = [](char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; };
  while (k < text.size()) {
    while (k < text.size() && separator(text[k])) ++k;
    if (k >= text.size()) break;
    if (items.empty() && (text[k] == '"' || text[k] == '\'')) {
      const char quote = text[k];
      size_t end = text.find(quote, k + 1);
      if (end == std::string::npos) return false;
      items.push_back(text.substr(k + 1, end - k - 1));
      k = end + 1;
      continue;
    }
    size_t end = k;
    while (end < text.size() && !separator(text[end])) ++end;
    items.push_back(text.substr(k, end - k));
    k = end;
  }
  if (items.size() < 6) return false;
  float numbers[5];
  for (int i = 0; i < 5; ++i) {
    auto value = ParseReal(items[i + 1]);
    if (!value || items[i + 1].empty()) return false;
    auto single = ToSinglePrecision(*value);
    if (!single) return false;
    numbers[i] = *single;
  }
  // Whole: a name longer than the object lines' 12 columns is refused by
  // the reader, never cut here into another object's name.
  out.name = items[0];
  out.x = numbers[0];
  out.y = numbers[1];
  out.length = numbers[2];
  out.width = numbers[3];
  out.angle = numbers[4];
  return true;
}

namespace {

// The object list file's records, in order; blank lines are no records. A
// record that is not a name followed by five numbers, whose box no trail
// can have or whose name no MPC report can carry, is named on err and left
// out: the other objects and the stars are measured all the same.
std::vector<ObjectRecord> ReadObjectList(const std::string& name, std::ostream& err) {
  std::vector<ObjectRecord> objects;
  auto bytes = platform::ReadWholeFile(name, common::kObjectListFileLimit);
  if (!bytes) {
    const int error = errno;
    throw Stop("\n" +
               platform::InputRefusal(name, error, common::kObjectListFileLimit, "an object list")
                   .value_or("Object list file " + name + " cannot be read"));
  }
  int number = 0;
  for (const std::string& record : SplitRecords(*bytes)) {
    ++number;
    if (IsAllBlank(record)) continue;
    const std::string where =
        "\nObject list file " + common::PrintableText(name) + ", record " + std::to_string(number);
    ObjectRecord object;
    if (!ParseObjectRecord(record, object)) {
      err << where << ": not a name followed by x, y, box length, box width and angle"
          << " - record left out\n";
      continue;
    }
    // The box becomes the object lines' trail length and width.
    bool usable = true;
    for (const auto& [what, value] :
         {std::pair{"box length", object.length}, std::pair{"box width", object.width}}) {
      if (usable && !(std::fabs(value) <= kMaxTrailLength)) {
        err << where << ": the " << what << " " << FormatForMessage(value, 2)
            << " does not lie within " << FormatForMessage(kMaxTrailLength, 1)
            << " of 0 - record left out\n";
        usable = false;
      }
    }
    // Every object's name goes into the MPC reports: one they cannot carry
    // is no object to measure.
    if (usable) {
      if (const auto refusal = common::MpcNameRefusal(object.name)) {
        err << where << ": " << *refusal << " - record left out\n";
        usable = false;
      }
    }
    if (usable) objects.push_back(object);
  }
  return objects;
}

// Apertures of the setup range in tenths of a pixel. A zero step gives the
// smallest aperture once rather than an endless range.
std::vector<int> ApertureRange(const Settings& s) {
  std::vector<int> apertures;
  if (s.stepaper == 0) return {s.minaper};
  for (int a = s.minaper; s.stepaper > 0 ? a <= s.maxaper : a >= s.maxaper; a += s.stepaper)
    apertures.push_back(a);
  return apertures;
}

void MarkSourcePairs(RunState& state, std::ostream& err) {
  auto position = [&](int index, long double& ra, long double& dec) {
    const std::string& t = state.lines[index].linetext;
    auto h = ReadReal(t, 15, 16), m = ReadReal(t, 17, 19), s = ReadReal(t, 20, 26);
    auto d = ReadReal(t, 30, 31), dm = ReadReal(t, 32, 34), ds = ReadReal(t, 35, 40);
    if (!h || !m || !s || !d || !dm || !ds)
      ThrowReadError("line " + std::to_string(index + 1) + ": columns 15-40 hold no sky position");
    const long double pi = 3.14159265358979323846264338327950288L;
    ra = (std::fabs(static_cast<long double>(*h)) +
          (std::fabs(static_cast<long double>(*m)) +
           std::fabs(static_cast<long double>(*s)) / 60.0L) /
              60.0L) *
         pi / 12.0L;
    dec = DegreesToRadians(std::fabs(static_cast<long double>(*d)) +
                           (std::fabs(static_cast<long double>(*dm)) +
                            std::fabs(static_cast<long double>(*ds)) / 60.0L) /
                               60.0L);
    if (t[28] == '-') dec = -dec;
  };
  int pairs = 0;
  for (int i = 1; i + 1 < state.nlines; ++i) {
    if (!IsStarLine(state.lines[i].linetext) || !IsStarLine(state.lines[i + 1].linetext)) continue;
    long double ra1, dec1, ra2, dec2;
    position(i, ra1, dec1);
    position(i + 1, ra2, dec2);
    if (GreatCircleDistance(ra1, dec1, ra2, dec2) < 1.1e-5L) {
      state.lines[i].linetext[47] = '+';
      state.lines[i + 1].linetext[47] = '+';
      ++pairs;
    }
  }
  state.source_pairs = pairs;
  err << "Number of source pairs  = " << pairs << "\n";
}

}  // namespace

void ReadInputFile(RunState& state, std::ostream& err) {
  const std::string& input = state.names.argument;
  auto bytes = platform::ReadWholeFile(input);
  if (!bytes) {
    const int error = errno;
    throw Stop("\n" + platform::InputRefusal(input, error)
                          .value_or("Input catalog data file " + input + " cannot be read"));
  }
  std::vector<std::string> records = SplitRecords(*bytes);
  state.nlines = static_cast<int>(records.size());
  state.fresh = false;
  for (const std::string& record : records) {
    if (Columns(record, 73, 81) == "9999999.9") state.fresh = true;
  }
  // Whatever is there under the object list's name is read as one (and
  // refused when it cannot be), never passed over as a missing list.
  state.xyexists = platform::PathExists(state.names.xyname);

  if (state.fresh && state.xyexists) {
    std::vector<ObjectRecord> objects = ReadObjectList(state.names.xyname, err);
    if (!objects.empty()) {
      state.later_objects.assign(objects.begin() + 1, objects.end());
      std::vector<std::string> group;
      for (int a : ApertureRange(state.settings))
        group.push_back(FormatObjectLine(objects.front(), static_cast<float>(a) / 10.0f));
      // A repeated first run finds the group already in the file: the
      // lines are measured from there rather than appended a second time.
      auto trimmed = [](std::string_view record) {
        const size_t end = record.find_last_not_of(' ');
        return end == std::string_view::npos ? std::string_view() : record.substr(0, end + 1);
      };
      bool present = !group.empty();
      for (const std::string& line : group) {
        bool found = false;
        for (const std::string& record : records) {
          if (trimmed(record) == line) {
            found = true;
            break;
          }
        }
        present = present && found;
      }
      if (!present && !group.empty()) {
        std::string text;
        // A last record without its line end is ended first.
        if (!bytes->empty() && bytes->back() != '\n') text += "\r\n";
        for (const std::string& line : group) text += line + "\r\n";
        if (!platform::AppendToFile(input, text))
          throw Stop("\nUnable to append the object lines to " + input);
        records.insert(records.end(), group.begin(), group.end());
        state.nlines = static_cast<int>(records.size());
      }
    }
  }

  state.lines.clear();
  state.lines.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    LineEntry entry;
    entry.linetext = records[i].substr(0, kLineWidth);
    entry.linetext.resize(kLineWidth, ' ');
    entry.given_columns_13_14 = entry.linetext.substr(12, 2);
    auto x = ReadReal(entry.linetext, 53, 61);
    auto y = ReadReal(entry.linetext, 62, 70);
    if (!x || !y)
      ThrowReadError("line " + std::to_string(i + 1) + " of " + input +
                     ": columns 53-70 hold no position");
    entry.xinput = static_cast<float>(*x);
    entry.yinput = static_cast<float>(*y);
    if (i > 0 && IsStarLine(entry.linetext)) {
      if (auto magnitude = ReadReal(entry.linetext, 42, 47))
        entry.catalogue_magnitude = static_cast<float>(*magnitude);
    }
    // An object line's name goes into the MPC reports (line 1 is the
    // image's file name).
    if (i > 0 && IsObjectLine(entry.linetext)) {
      if (auto refusal = common::MpcNameRefusal(common::TrimRight(entry.linetext.substr(0, 12))))
        throw Stop("\nInput error: line " + std::to_string(i + 1) + " of " + input + ": " +
                   *refusal);
    }
    state.lines.push_back(std::move(entry));
  }
  err << "\nNumber of lines in file = " << state.nlines << "\n";
  MarkSourcePairs(state, err);
}

}  // namespace velmora::spotwell
