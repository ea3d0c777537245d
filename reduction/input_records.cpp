// Build settings, file names and the reading of the result file.
#include <cstring>
#include <ostream>

#include "common/exposure_line.h"
#include "common/fixed_field.h"
#include "common/mpc_name.h"
#include "common/plate_refusals.h"
#include "common/printable_text.h"
#include "common/report_date.h"
#include "reduction/gridfix.h"

namespace velmora::reduction {

using common::Columns;
using common::IsBlank;

BuildSettings SettingsForOrder(int order) {
  BuildSettings s;
  s.order = order;
  switch (order) {
    case 2:
      s.terms = 5, s.capacity = 5000, s.minStandards = 7, s.skipExcellent = false;
      s.banner = "Gridfix2             2013 Jul 09 version";
      break;
    case 3:
      s.terms = 9, s.capacity = 9000, s.minStandards = 11, s.skipExcellent = false;
      s.banner = "Gridfix3             2013 Jul 09 version";
      break;
    default:
      s.order = 1;
      s.terms = 2, s.capacity = 5000, s.minStandards = 4, s.skipExcellent = true;
      s.banner = "Gridfix1             2013 Jul 09 version";
      break;
  }
  return s;
}

std::optional<OutputNames> OutputNamesFor(const std::string& argument) {
  const std::string arg = common::FitTo(argument, 80);
  // The last ".ast": an image's own name may hold one ("n.astro"), and its
  // results must never take another image's names ("n.mpc").
  const std::size_t found = arg.rfind(".ast");
  const std::size_t i = found == std::string::npos ? 0 : found + 1;
  const char after = arg[i + 3];
  const char c = after == ' ' ? '1' : static_cast<char>(after + 1);
  // The rule advances the character after ".ast"; after '9' that is ':', and
  // other characters may give separators or wildcards. None of them may end
  // up in a file name.
  if (static_cast<unsigned char>(c) < 32 || std::strchr("\\/:*?\"<>|", c) != nullptr) {
    return std::nullopt;
  }
  OutputNames names;
  names.mpc = common::TrimRight(arg.substr(0, i)) + "mpc";
  names.ast = arg.substr(0, i + 3) + c;
  return names;
}

bool IsCatalogueStarLine(const std::string& line) {
  if (line.size() >= 4 && line[3] == '-') return true;
  return !IsBlank(line, 52, 52) && !IsBlank(line, 15, 40);
}

namespace {

std::string ErrorText(int code) {
  if (const common::PlateRefusal* refusal = common::PlateRefusalOfCode(code)) {
    return refusal->message;
  }
  switch (code) {
    case 1:
      return "Error reading input record";
    case 2:
      return "Arrays for standards are full!";
    case 3:
      return "Arrays for program objects are full!";
    case 4:
      return "Missing optical axis coordinates!";
    case 5:
      return "Missing chip center coordinates!";
    case 6:
      return "Error writing output record";
    default:
      return "Unknown error";
  }
}

// A field the program needs: a decoding error prints the line and ends the
// run with "Error reading input record".
struct Decoder {
  const std::string& line;
  std::ostream& out;

  [[noreturn]] void Fail() const {
    out << common::PrintableText(common::TrimRight(line)) << kEol;
    throw GridfixError(1, 1);
  }
  double Real(int first, int last) const {
    auto v = common::ReadReal(line, first, last);
    if (!v) Fail();
    return *v;
  }
  std::int32_t Int(int first, int last) const {
    auto v = common::ReadInt(line, first, last);
    if (!v) Fail();
    return *v;
  }
};

}  // namespace

GridfixError::GridfixError(int code, std::int32_t status, std::string text)
    : std::runtime_error(text.empty() ? ErrorText(code) : text), code_(code), status_(status) {}

InputTables ReadInput(const std::string& text, const BuildSettings& build, std::ostream& out) {
  InputTables t;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string raw = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = common::FitTo(raw, kRecordWidth);
    const Decoder field{line, out};
    const std::string key = ToUpperCase(line.substr(0, 12));

    if (common::IsExposureLine(line)) {
      // Whole, so that the next generation reads the same date.
      t.ast += common::TrimRight(line) + kEol;
      const std::int32_t year = field.Int(15, 18), month = field.Int(20, 21),
                         day = field.Int(23, 24), h = field.Int(26, 27), m = field.Int(29, 30);
      // The catalogue list writes the time as hh:mm:ss.ss (the seconds with
      // their hundredths in columns 32-36) and the exposure after two blanks;
      // a line with the seconds in columns 32-35 and the exposure in 37-42
      // is read the same.
      const common::ExposureLineColumns columns = common::ExposureLineColumnsOf(line);
      const double s = field.Real(columns.secondsFirst, columns.secondsLast);
      const double exposure = columns.exposureFirst <= columns.exposureLast
                                  ? field.Real(columns.exposureFirst, columns.exposureLast)
                                  : 0.0;
      t.dated = true;
      t.year = year;
      t.month = month;
      t.day = common::MiddleOfExposureDay(day, h, m, s, exposure);
      continue;
    }
    if (IsCatalogueStarLine(line) && IsBlank(line, 103, 118)) continue;  // never measured

    const float mag = static_cast<float>(field.Real(42, 47));
    const std::int32_t number = field.Int(48, 52);
    const double x = field.Real(53, 61), y = field.Real(62, 70);
    const float flux = static_cast<float>(field.Real(71, 81));
    const float width = static_cast<float>(field.Real(89, 94));
    float snr = static_cast<float>(field.Real(124, 131));
    const double xerr = field.Real(132, 139), yerr = field.Real(140, 147);
    if (snr == 0) snr = 1.0f;
    const double xn = (x - 2048) * (1.0 / 2048), yn = (y - 2048) * (1.0 / 2048);

    if (IsBlank(line, 15, 40)) {
      // A named object without a measured place (a line cut short or edited
      // by hand) would be placed at the frame's corner and reported there.
      if (!IsBlank(line, 1, 12) && (IsBlank(line, 53, 61) || IsBlank(line, 62, 70))) field.Fail();
      // A program object's name becomes the designation of its MPC record.
      if (auto refusal = common::MpcNameRefusal(common::TrimRight(line.substr(0, 12)),
                                                "The program object name")) {
        out << common::PrintableText(common::TrimRight(line)) << kEol;
        throw GridfixError(0, 0, *refusal);
      }
      t.ast += line + kEol;
      if (static_cast<int>(t.objects.size()) >= build.capacity) throw GridfixError(3);
      t.objects.push_back({line.substr(0, 12), xn, yn, flux, 0.5f * width, snr, xerr, yerr});
      continue;
    }

    const std::int32_t rh = field.Int(15, 16), rm = field.Int(18, 19);
    const double rs = field.Real(21, 26);
    const char sign = line[28];
    const std::int32_t dd = field.Int(30, 31), dm = field.Int(33, 34);
    const double ds = field.Real(36, 40);
    const double ra = DegreesToRadians(15.0 * SexagesimalToDecimal('+', rh, rm, rs));
    const double dec = DegreesToRadians(SexagesimalToDecimal(sign, dd, dm, ds));
    if (key == "AXIS        ") {
      t.ra0 = ra;
      t.dec0 = dec;
      t.axis = true;
    } else if (key == "CENTER      ") {
      t.center = true;
    } else {
      if (static_cast<int>(t.standards.size()) >= build.capacity) throw GridfixError(2);
      Standard s;
      s.line = line;
      s.id = line.substr(0, 12);
      s.ra = ra;
      s.dec = dec;
      s.x = xn;
      s.y = yn;
      s.flux = flux;
      s.mag = mag;
      s.number = number;
      s.xerr = xerr;
      s.yerr = yerr;
      s.index = static_cast<int>(t.standards.size());
      t.standards.push_back(std::move(s));
    }
  }
  if (!t.axis) throw GridfixError(4);
  if (!t.center) throw GridfixError(5);
  return t;
}

std::optional<std::string> AnswerReader::ReadLine() {
  std::string line;
  int c = in_.get();
  if (afterCr_ && c == '\n') c = in_.get();  // the LF of a CR LF pair
  afterCr_ = false;
  if (c == std::char_traits<char>::eof()) return std::nullopt;
  while (c != std::char_traits<char>::eof() && c != '\n' && c != '\r') {
    line += static_cast<char>(c);
    c = in_.get();
  }
  afterCr_ = c == '\r';
  return line;
}

}  // namespace velmora::reduction
