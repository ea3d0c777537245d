#include "centroid/setup_input.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <ostream>

#include "centroid/columns.h"
#include "centroid/robust_stats.h"
#include "common/fixed_field.h"
#include "platform/win_file.h"

namespace velmora::spotwell {

namespace {

[[noreturn]] void ThrowReadError(const std::string& what) { throw Stop("\nRead error: " + what); }

bool ParseLogical(const std::string& field, bool& value) {
  size_t k = field.find_first_not_of(' ');
  if (k == std::string::npos) {
    value = false;
    return true;
  }
  if (field[k] == '.') ++k;
  if (k >= field.size()) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(field[k])));
  if (c != 'T' && c != 'F') return false;
  value = c == 'T';
  return true;
}

// A setup value as the message shows it: at least one decimal, no more
// than the file's five columns can hold.
std::string SetupNumber(float value) {
  std::string text = FormatReal(value, 16, 3);
  text.erase(0, text.find_first_not_of(' '));
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

// Every value of the setup file against the range Spotwell can work with: a
// hand-edited file may hold anything, and a gain or threshold below 0, an
// empty sky annulus or a hundred-pixel aperture makes a run that measures
// nothing, never ends or fills the disk. The apertures are whole tenths of
// a pixel; the largest measured is 20 pixels.
void CheckSetupRanges(const Settings& s) {
  auto refuse = [](int record, const std::string& what, const std::string& value,
                   const std::string& rule) {
    throw Stop("\nSetup error: record " + std::to_string(record) + " of the setup file " +
               std::string(kSetupPath) + " gives the " + what + " " + value + "; it must be " +
               rule);
  };
  auto real = [&](int record, const char* what, float value, float low, bool low_allowed,
                  float high) {
    const bool above = low_allowed ? value >= low : value > low;
    if (above && value <= high) return;  // false for NaN too
    refuse(record, what, SetupNumber(value),
           std::string(low_allowed ? "from " : "above ") + SetupNumber(low) +
               (low_allowed ? " to " : " and at most ") + SetupNumber(high));
  };
  auto tenths = [&](int record, const char* what, int value, int low, int high) {
    if (value >= low && value <= high) return;
    refuse(record, what, SetupNumber(value / 10.0f),
           "from " + SetupNumber(low / 10.0f) + " to " + SetupNumber(high / 10.0f));
  };
  constexpr int kLargestAperture = 200;
  real(2, "inner edge of the sky annulus", s.inneredge, 0.0f, true, 10.0f);
  if (!(s.outeredge > s.inneredge && s.outeredge <= 10.0f))
    refuse(3, "outer edge of the sky annulus", SetupNumber(s.outeredge),
           "above the inner edge " + SetupNumber(s.inneredge) + " and at most 10.0");
  real(4, "default gain", s.gaindefault, 0.0f, false, 1000.0f);
  real(5, "wrap threshold", s.wrapthreshold, -65536.0f, true, 65536.0f);
  real(6, "SNR threshold", s.snrthreshold, 0.0f, true, 1000.0f);
  real(7, "Chauvenet threshold", s.chauvthreshold, 0.0f, false, 1000.0f);
  tenths(8, "smallest aperture radius", s.minaper, 1, kLargestAperture);
  tenths(9, "largest aperture radius", s.maxaper, 1, kLargestAperture);
  tenths(10, "aperture step", s.stepaper, -kLargestAperture, kLargestAperture);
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
    records.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return records;
}

Settings ReadSetup(std::ostream& err) {
  Settings s;
  if (auto bytes = platform::ReadWholeFile(kSetupPath)) {
    std::vector<std::string> records = SplitRecords(*bytes);
    if (records.size() < 10)
      ThrowReadError("the setup file " + std::string(kSetupPath) + " holds fewer than ten records");
    auto number = [&](int record, float& target) {
      auto value = ReadReal(records[record - 1], 1, 5);
      if (!value) ThrowReadError("record " + std::to_string(record) + " of the setup file");
      target = static_cast<float>(*value);
    };
    auto integer = [&](int record, int& target) {
      auto value = common::ReadInt(records[record - 1], 1, 3);
      if (!value) ThrowReadError("record " + std::to_string(record) + " of the setup file");
      target = *value;
    };
    if (!ParseLogical(Columns(records[0], 1, 7), s.verbose))
      ThrowReadError("record 1 of the setup file");
    number(2, s.inneredge);
    number(3, s.outeredge);
    number(4, s.gaindefault);
    number(5, s.wrapthreshold);
    number(6, s.snrthreshold);
    number(7, s.chauvthreshold);
    integer(8, s.minaper);
    integer(9, s.maxaper);
    integer(10, s.stepaper);
    CheckSetupRanges(s);
  } else {
    err << "\nSetup file not found - using internal defaults\n";
  }
  err << "\n";
  err << "Sky annulus inner radius   " << FormatReal(s.inneredge, 7, 1) << "\n";
  err << "Sky annulus outer radius   " << FormatReal(s.outeredge, 7, 1) << "\n";
  err << "Wrap threshold set to      " << FormatReal(s.wrapthreshold, 7, 1) << "\n";
  err << "SNR threshold set to       " << FormatReal(s.snrthreshold, 7, 1) << "\n";
  err << "Chauvenet threshold set to " << FormatReal(s.chauvthreshold, 7, 1) << "\n";
  err << "Minimum aperture    set to " << FormatReal(s.minaper / 10.0f, 7, 1) << "\n";
  err << "Maximum aperture    set to " << FormatReal(s.maxaper / 10.0f, 7, 1) << "\n";
  err << "Aperture step size  set to " << FormatReal(s.stepaper / 10.0f, 7, 1) << "\n";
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
  out.name = items[0].substr(0, 12);
  out.x = numbers[0];
  out.y = numbers[1];
  out.length = numbers[2];
  out.width = numbers[3];
  out.angle = numbers[4];
  return true;
}

namespace {

// The object list file's records, in order; blank lines are no records.
std::vector<ObjectRecord> ReadObjectList(const std::string& name) {
  std::vector<ObjectRecord> objects;
  auto bytes = platform::ReadWholeFile(name);
  if (!bytes) throw Stop("\nObject list file " + name + " cannot be read");
  int number = 0;
  for (const std::string& record : SplitRecords(*bytes)) {
    ++number;
    if (IsAllBlank(record)) continue;
    ObjectRecord object;
    if (!ParseObjectRecord(record, object)) {
      // Only the first record is needed before the measurement; a later
      // malformed record ends the list, as its end would.
      if (objects.empty()) ThrowReadError("record " + std::to_string(number) + " of " + name);
      break;
    }
    objects.push_back(object);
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
  if (!bytes) throw Stop("\nInput catalog data file " + input + " cannot be read");
  std::vector<std::string> records = SplitRecords(*bytes);
  state.nlines = static_cast<int>(records.size());
  state.fresh = false;
  for (const std::string& record : records) {
    if (Columns(record, 73, 81) == "9999999.9") state.fresh = true;
  }
  state.xyexists = platform::FileExists(state.names.xyname);

  if (state.fresh && state.xyexists) {
    std::vector<ObjectRecord> objects = ReadObjectList(state.names.xyname);
    if (!objects.empty()) {
      state.later_objects.assign(objects.begin() + 1, objects.end());
      std::vector<std::string> group;
      for (int a : ApertureRange(state.settings))
        group.push_back(FormatObjectLine(objects.front(), static_cast<float>(a) / 10.0f));
      // A repeated first run finds the group already in the file: the
      // lines are measured from there rather than appended a second time.
      bool present = !group.empty();
      for (const std::string& line : group) {
        bool found = false;
        for (const std::string& record : records)
          found = found || common::TrimRight(record) == line;
        present = present && found;
      }
      if (!present && !group.empty()) {
        std::string text;
        // A last record without its line end is ended first.
        if (!bytes->empty() && bytes->back() != '\n') text += "\r\n";
        for (const std::string& line : group) text += line + "\r\n";
        if (!platform::AppendToFile(input, text))
          throw Stop("\nUnable to append the object lines to " + input + ": " +
                     platform::FileFailureReason(input, errno));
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
    auto x = ReadReal(entry.linetext, 53, 61);
    auto y = ReadReal(entry.linetext, 62, 70);
    if (!x || !y)
      ThrowReadError("line " + std::to_string(i + 1) + " of " + input +
                     ": columns 53-70 hold no position");
    entry.xinput = static_cast<float>(*x);
    entry.yinput = static_cast<float>(*y);
    state.lines.push_back(std::move(entry));
  }
  err << "\nNumber of lines in file = " << state.nlines << "\n";
  MarkSourcePairs(state, err);
}

}  // namespace velmora::spotwell
