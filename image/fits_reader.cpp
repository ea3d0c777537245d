// FitsImage::LoadFits: the header pass (cards, keyword dialects, dates,
// centre coordinates), the values derived from it, and the pixels.
//
// Every header byte is outside input: cards are read into strings of their
// own, never into fixed buffers, and the size of the data unit is checked
// against overflow and against the file before anything is allocated.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "common/file_limits.h"
#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/fits_wcs.h"
#include "image/mpc_text.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/win_file.h"

namespace velmora::image {

FitsLoadSettings& DefaultFitsLoadSettings() {
  static FitsLoadSettings settings;
  return settings;
}

namespace {

using platform::ShowMessage;

constexpr const char* kTimeConflict = " Warning !!  possible conflict to time keyword  ";

// A character that the header parsers skip as "'0' or below": blanks,
// quotes, punctuation, '0' itself and bytes above 127.
bool AtOrBelowZero(char c) { return static_cast<signed char>(c) <= '0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The card as its text: cut at the first NUL byte, as a C string would be.
std::string CardText(std::string_view card) {
  std::size_t nul = card.find('\0');
  return std::string(card.substr(0, nul));
}

std::string Sub(const std::string& text, std::size_t pos, std::size_t count = std::string::npos) {
  if (pos >= text.size()) return "";
  return text.substr(pos, count);
}

// Value field: columns 11 on, cut before a '/' in columns 31-40, else after
// column 40; apostrophes become blanks.
std::string CardValue(const std::string& text) {
  std::size_t end = 40;
  for (std::size_t i = 30; i < 40 && i < text.size(); ++i) {
    if (text[i] == '/') {
      end = i;
      break;
    }
  }
  std::string value = Sub(text, 10, end - 10);
  std::replace(value.begin(), value.end(), '\'', ' ');
  return value;
}

constexpr double kDegreesPerRadian = 57.2957795130823;

// The most two pixel axes may stray from square (radians) for the frame's
// turn to be read from the mean of their directions.
constexpr double kLargestSkew = 10 / kDegreesPerRadian;

// A card's number; an infinite or not-a-number value ("1E999", "NAN") counts
// as no value, so nothing derived from it can overflow or poison a loop.
double ToDouble(const std::string& value) {
  const double number = std::strtod(value.c_str(), nullptr);
  return std::isfinite(number) ? number : 0;
}

int ToInt(const std::string& value) {
  long v = std::strtol(value.c_str(), nullptr, 10);
  // Symmetric, so that a negated or absolute value still fits.
  v = std::clamp<long>(v, -std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
  return static_cast<int>(v);
}

// The longest exposure the reader accepts: one image is never a longer one,
// and the start of a mid-exposure time then lies at most a day back.
constexpr double kLongestExposureSeconds = 86400;

// A clock time of one day; a leap second may end a minute.
bool IsClockTime(long hours, long minutes, double seconds) {
  return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59 && seconds >= 0 && seconds < 61;
}

std::string ClockTimeText(long hours, long minutes, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%06.3f", static_cast<int>(hours),
                static_cast<int>(minutes), seconds);
  return text;
}

// A time text of decimal hours, for a UT card without ':'; nothing for a
// value that is not an hour of one day.
std::optional<std::string> DecimalHoursText(double hours) {
  if (!(hours >= 0 && hours < 24)) return std::nullopt;
  long long ms = std::min(std::llround(hours * 3600000.0), 24LL * 3600000 - 1);
  return ClockTimeText(static_cast<long>(ms / 3600000), static_cast<long>(ms / 60000 % 60),
                       static_cast<double>(ms % 60000) / 1000.0);
}

// The old FITS date form "dd/mm/yy", which the standard reads as 19yy, as
// "19yy-mm-dd"; nothing for any other text.
std::optional<std::string> OldFormDate(const std::string& text) {
  if (text.size() < 8 || text[2] != '/' || text[5] != '/') return std::nullopt;
  for (std::size_t i : {0, 1, 3, 4, 6, 7}) {
    if (!IsDigit(text[i])) return std::nullopt;
  }
  if (text.size() > 8 && IsDigit(text[8])) return std::nullopt;
  return "19" + text.substr(6, 2) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
}

// "yyyy-mm-dd" naming a day of the calendar (month 13 or 31 April do not).
bool IsCalendarDate(const std::string& date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(date[i])) return false;
  }
  const int year = std::stoi(date.substr(0, 4));
  const int month = std::stoi(date.substr(5, 2));
  const int day = std::stoi(date.substr(8, 2));
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

struct TimeParts {
  int hours = 0, minutes = 0;
  double seconds = 0;
};

TimeParts ReadTimeParts(const std::string& text) {
  TimeParts p;
  p.hours = static_cast<int>(LeadingInteger(Sub(text, 0, 2)));
  p.minutes = static_cast<int>(LeadingInteger(Sub(text, 3, 2)));
  p.seconds = LeadingDecimal(Sub(text, 6));
  return p;
}

}  // namespace

// Working state of one load, shared by the header pass and the derived values.
struct detail::FitsLoadState {
  bool extendSeen = false;
  bool cdSeen = false, raFound = false, decFound = false;
  bool utSeen = false, midSeen = false;
  int xSign = 0, ySign = 0;
  float pltScale = 0;
  double cdelt1 = 0, cdelt2 = 0;  // degrees per pixel, as the cards gave them
  // The PC matrix (PC1_1, PC1_2, PC2_1, PC2_2; the entries a header leaves
  // out are those of the unit matrix) and CROTA2, when the header has them.
  bool pcSeen = false;
  double pc[4] = {1, 0, 0, 1};
  bool crota2Seen = false;
  double crota2 = 0;
  // CRVAL1 and CRVAL2, whatever the settings say of them.
  bool crval1Seen = false, crval2Seen = false;
  double crval1 = 0, crval2 = 0;
  // The frame's linear WCS in degrees per pixel (CD1_1, CD1_2, CD2_1, CD2_2):
  // the CD matrix, or the one CDELT and CROTA2 describe; set with wcsMatrix.
  bool wcsMatrix = false;
  double cd[4] = {0, 0, 0, 0};
};

namespace {

enum class CardResult { Continue, Refused };

}  // namespace

bool NormalizeTimeKeyword(const std::string& text, std::string& out) {
  std::size_t i = 0;
  auto run = [&](bool allowDot) {
    std::string digits;
    while (i < text.size() && digits.size() < 15 &&
           (IsDigit(text[i]) || (allowDot && text[i] == '.'))) {
      digits.push_back(text[i++]);
    }
    return digits;
  };
  while (i < text.size() && !IsDigit(text[i])) ++i;
  const long hours = LeadingInteger(run(false));
  if (i < text.size()) ++i;
  const long minutes = LeadingInteger(run(false));
  if (i < text.size()) ++i;
  const double seconds = LeadingDecimal(run(true));
  if (!IsClockTime(hours, minutes, seconds)) return false;
  out = ClockTimeText(hours, minutes, static_cast<float>(seconds));
  return true;
}

bool FitsImage::ParseFitsDateValue(const std::string& value) {
  std::size_t i = 0;
  if (!value.empty() && AtOrBelowZero(value[0])) {
    while (i < value.size() && i < 20 && AtOrBelowZero(value[i])) ++i;
    if (i > 11) return false;
  }
  std::string date = OldFormDate(Sub(value, i)).value_or(Sub(value, i, 10));
  std::replace(date.begin(), date.end(), '/', '-');
  // A date that is no day of the calendar is no date: the load warns of it
  // as of a missing one.
  if (!IsCalendarDate(date)) return false;
  lastParsedDate = date;
  return true;
}

bool FitsImage::ParseFitsTimeValue(const std::string& value) {
  std::size_t i = 0;
  while (i < value.size() && AtOrBelowZero(value[i])) ++i;
  auto run = [&](auto accept) {
    std::string chars;
    while (i < value.size() && chars.size() < 79 && accept(value[i])) chars.push_back(value[i++]);
    return chars;
  };
  std::string h = run(IsDigit);
  if (i < value.size()) ++i;
  std::string m = run(IsDigit);
  if (i < value.size()) ++i;
  std::string s = run([](char c) { return c >= '.' && c <= '9'; });
  const long hours = LeadingInteger(h), minutes = LeadingInteger(m);
  const double seconds = LeadingDecimal(s);
  if (!IsClockTime(hours, minutes, seconds)) return false;
  lastParsedTime = ClockTimeText(hours, minutes, static_cast<float>(seconds));
  return true;
}

std::string FitsImage::CleanHeaderValue(const std::string& card) {
  std::string result;
  std::size_t quote = card.find('\'', 1);
  if (quote != std::string::npos) {
    std::size_t close = card.find('\'', quote + 1);
    if (close != std::string::npos) {
      result = card.substr(quote + 1, close - quote - 1);
      result.erase(0, result.find_first_not_of(' ') == std::string::npos
                          ? result.size()
                          : result.find_first_not_of(' '));
    }
  } else {
    std::size_t start = 9;
    while (start < card.size() && start <= 30 && card[start] == ' ') ++start;
    std::size_t end = card.find('/', start);
    result = Sub(card, start, end == std::string::npos ? std::string::npos : end - start);
  }
  // Trailing blanks are padding (a quoted FITS string is at least 8
  // characters long), not field separators.
  while (!result.empty() && result.back() == ' ') result.pop_back();
  std::replace(result.begin(), result.end(), ' ', ':');
  return result;
}

namespace {

// One HDU header as read from the file: its bytes (whole blocks) and the
// offset of its END card within them.
struct HeaderUnit {
  std::string bytes;
  std::size_t endOffset = 0;
};

enum class HeaderRead { Ok, Empty, NoEnd, TooLong };

// Reads whole 2880-byte blocks from `offset` until one holds an END card.
HeaderRead ReadHeaderUnit(std::FILE* file, std::uint64_t offset, HeaderUnit& unit) {
  unit = {};
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return HeaderRead::Empty;
  std::string block(fits::kBlockSize, '\0');
  while (true) {
    std::size_t got = std::fread(block.data(), 1, block.size(), file);
    if (got == 0) return unit.bytes.empty() ? HeaderRead::Empty : HeaderRead::NoEnd;
    const std::size_t start = unit.bytes.size();
    unit.bytes.append(block.data(), got);
    for (std::size_t at = start; at + 8 <= unit.bytes.size(); at += fits::kCardSize) {
      if (fits::CardStartsWith(unit.bytes, at, "END     ")) {
        unit.endOffset = at;
        unit.bytes.resize(fits::RoundUpToBlock(at + fits::kCardSize), ' ');
        return HeaderRead::Ok;
      }
    }
    if (got < block.size()) return HeaderRead::NoEnd;
    if (unit.bytes.size() >= common::kFitsHeaderLimit) return HeaderRead::TooLong;
  }
}

std::string Keyword(std::string_view card) { return std::string(card.substr(0, 8)); }

// The structural values of one header, read before the keyword pass.
struct Structure {
  int bitpix = 0;
  int naxis = -1;
  std::vector<long long> axes;  // NAXIS1.. as found
  std::string xtension;
  long long pcount = 0, gcount = 1;
  bool HasImage() const { return naxis != 0 && axes.size() >= 2 && axes[0] > 0 && axes[1] > 0; }
  // Bytes of the data unit, rounded to blocks; nullopt on overflow.
  std::optional<std::uint64_t> DataBytes() const {
    if (naxis <= 0 || axes.empty()) return 0;
    if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 &&
        bitpix != -64) {
      return std::nullopt;
    }
    // Every factor is checked before the next one: no product can wrap.
    constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1) << 62;
    unsigned __int128 n = 1;
    for (long long a : axes) {
      if (a < 0) return std::nullopt;
      n *= static_cast<unsigned __int128>(a);
      if (n > kLimit) return std::nullopt;
    }
    if (pcount > 0) n += static_cast<unsigned __int128>(pcount);
    if (n > kLimit) return std::nullopt;
    if (gcount > 1) n *= static_cast<unsigned __int128>(gcount);
    if (n > kLimit) return std::nullopt;
    n *= static_cast<unsigned __int128>(std::abs(bitpix) / 8);
    if (n > kLimit) return std::nullopt;
    return fits::RoundUpToBlock(static_cast<std::uint64_t>(n));
  }
};

Structure ReadStructure(const HeaderUnit& unit) {
  Structure s;
  for (std::size_t at = 0; at < unit.endOffset; at += fits::kCardSize) {
    std::string text = CardText(std::string_view(unit.bytes).substr(at, fits::kCardSize));
    std::string key = Keyword(text + "        ");
    std::string value = CardValue(text);
    if (key == "BITPIX  ")
      s.bitpix = ToInt(value);
    else if (key == "NAXIS   ")
      s.naxis = ToInt(value);
    else if (key.rfind("NAXIS", 0) == 0 && IsDigit(key[5])) {
      std::size_t n = static_cast<std::size_t>(std::atoi(key.c_str() + 5));
      if (n >= 1 && n <= 999) {
        if (s.axes.size() < n) s.axes.resize(n, 0);
        s.axes[n - 1] = std::strtoll(value.c_str(), nullptr, 10);
      }
    } else if (key == "XTENSION") {
      s.xtension = FitsImage::CleanHeaderValue(text);
    } else if (key == "PCOUNT  ")
      s.pcount = std::strtoll(value.c_str(), nullptr, 10);
    else if (key == "GCOUNT  ")
      s.gcount = std::strtoll(value.c_str(), nullptr, 10);
  }
  return s;
}

bool IsStructuralKeyword(const std::string& key) {
  return key == "SIMPLE  " || key == "BITPIX  " || key == "EXTEND  " || key == "END     " ||
         key == "XTENSION" || key == "PCOUNT  " || key == "GCOUNT  " || key.rfind("NAXIS", 0) == 0;
}

bool IsRepeatableKeyword(const std::string& key) {
  return key == "COMMENT " || key == "HISTORY " || key == "        ";
}

// A primary header without an image followed by an image extension becomes
// one primary header: SIMPLE, the extension's BITPIX and NAXIS cards, the
// primary's own keywords the extension does not repeat, the extension's
// other keywords, END.
std::string MergeImageExtension(const HeaderUnit& primary, const HeaderUnit& extension) {
  std::vector<std::string> structural, extensionRest, primaryRest;
  std::vector<std::string> extensionKeys;
  for (std::size_t at = 0; at < extension.endOffset; at += fits::kCardSize) {
    std::string card = extension.bytes.substr(at, fits::kCardSize);
    std::string key = Keyword(card);
    if (key == "XTENSION" || key == "PCOUNT  " || key == "GCOUNT  ") continue;
    if (key == "BITPIX  " || key.rfind("NAXIS", 0) == 0) {
      structural.push_back(card);
    } else {
      extensionRest.push_back(card);
      extensionKeys.push_back(key);
    }
  }
  for (std::size_t at = 0; at < primary.endOffset; at += fits::kCardSize) {
    std::string card = primary.bytes.substr(at, fits::kCardSize);
    std::string key = Keyword(card);
    if (IsStructuralKeyword(key)) continue;
    if (!IsRepeatableKeyword(key) &&
        std::find(extensionKeys.begin(), extensionKeys.end(), key) != extensionKeys.end()) {
      continue;
    }
    primaryRest.push_back(card);
  }
  std::string merged =
      fits::MakeCard("SIMPLE  =                    T / image of the first extension");
  for (const auto* list : {&structural, &primaryRest, &extensionRest}) {
    for (const std::string& card : *list) merged += card;
  }
  merged += fits::MakeCard("END");
  merged.resize(fits::RoundUpToBlock(merged.size()), ' ');
  return merged;
}

}  // namespace

// The header pass over one card. Kept as a member-like free function on the
// record so the keyword table reads as one list.
namespace {

class HeaderPass {
 public:
  HeaderPass(FitsImage& image, detail::FitsLoadState& state, const FitsLoadSettings& settings,
             const std::string& path)
      : im_(image), st_(state), settings_(settings), path_(path) {}

  CardResult Apply(std::string_view rawCard);
  // After the last card: the date cards that only stand in for a missing
  // observation date (see DeferredDate).
  void Finish();

 private:
  bool Is(const char* keyword) const { return key_ == keyword; }
  // The index in the PC matrix (row by row) of a PCi_j card, also in the
  // old spelling PC00i00j; -1 for any other card.
  int PcEntry() const {
    for (int k = 0; k < 4; ++k) {
      const char i = static_cast<char>('1' + k / 2), j = static_cast<char>('1' + k % 2);
      if (key_ == std::string{'P', 'C', i, '_', j, ' ', ' ', ' '} ||
          key_ == std::string{'P', 'C', '0', '0', i, '0', '0', j}) {
        return k;
      }
    }
    return -1;
  }
  void DateCard(bool guardedByUt);
  // DATE (when the file was written) and DATE-AVG (the middle of the
  // exposure) give the observation's date and time only when no card gives
  // its start (DATE-OBS, SHUTOUTC), whatever the order of the cards; DATE-AVG
  // goes before DATE, and a time card before the time either of them holds.
  struct DeferredDate {
    bool present = false;
    std::string text, value;
    bool utSeenBefore = false;
  };
  void Defer(DeferredDate& date) { date = {true, text_, value_, st_.utSeen}; }
  DeferredDate fileDate_, averageDate_;
  bool observationDateSeen_ = false;
  bool timeCardSeen_ = false;
  void ShutOpenCard();
  void CentreCard();
  std::optional<double> CoordinateValue(bool ra) const;

  FitsImage& im_;
  detail::FitsLoadState& st_;
  const FitsLoadSettings& settings_;
  const std::string& path_;
  std::string text_, key_, value_;
};

std::optional<double> HeaderPass::CoordinateValue(bool ra) const {
  std::string t = FitsImage::CleanHeaderValue(text_);
  if (t.find(':', 1) != std::string::npos) {
    try {
      return ra ? ParseRaText(t) : ParseDecText(t);
    } catch (const TextArgumentError&) {
      return std::nullopt;  // an incomplete sexagesimal text: the card is ignored
    }
  }
  return ToDouble(t);
}

void HeaderPass::DateCard(bool guardedByUt) {
  if (im_.ParseFitsDateValue(value_)) im_.dateObs = im_.lastParsedDate;
  if (text_.find("Mid") != std::string::npos) st_.midSeen = true;
  std::size_t t = value_.substr(0, 20).find('T');
  if (t == std::string::npos) return;
  if (guardedByUt && st_.utSeen) {
    ShowMessage(kTimeConflict);
    return;
  }
  if (im_.ParseFitsTimeValue(value_.substr(t + 1))) im_.timeObs = im_.lastParsedTime;
}

void HeaderPass::Finish() {
  if (observationDateSeen_) return;
  const bool average = averageDate_.present;
  const DeferredDate& date = average ? averageDate_ : fileDate_;
  if (!date.present) return;
  text_ = date.text;
  value_ = date.value;
  if (im_.ParseFitsDateValue(value_)) im_.dateObs = im_.lastParsedDate;
  if (text_.find("Mid") != std::string::npos) st_.midSeen = true;
  std::size_t t = value_.substr(0, 20).find('T');
  if (t == std::string::npos) return;
  if (date.utSeenBefore) {
    ShowMessage(kTimeConflict);
    return;
  }
  if (timeCardSeen_) return;
  if (im_.ParseFitsTimeValue(value_.substr(t + 1))) {
    im_.timeObs = im_.lastParsedTime;
    if (average) st_.midSeen = true;
  }
}

void HeaderPass::ShutOpenCard() {
  const bool holdsT = value_.substr(0, 20).find('T') != std::string::npos;
  if (holdsT || value_.size() < 20) {
    if (st_.utSeen)
      ShowMessage(kTimeConflict);
    else
      im_.ParseFitsTimeValue(value_);
    return;
  }
  im_.ParseFitsDateValue(value_);
  std::size_t blank = 20;
  for (std::size_t i = 10; i < 20; ++i) {
    if (value_[i] == ' ') {
      blank = i;
      break;
    }
  }
  if (st_.utSeen)
    ShowMessage(kTimeConflict);
  else
    im_.ParseFitsTimeValue(Sub(value_, blank + 1));
}

void HeaderPass::CentreCard() {
  const bool stack = im_.baseName == "stack";
  const bool ra = Is("RA_DEG  ") || Is("RA      ") || Is("OBJCTRA ") || Is("VA_RA   ");
  std::optional<double> v = CoordinateValue(ra);
  if (!v) return;
  double value = *v;
  if (Is("RA_DEG  ")) {
    im_.raDegCard = value;
    im_.raText = FormatRaSexagesimal(value);
  } else if (Is("DEC_DEG ")) {
    im_.decDegCard = value;
    im_.decText = FormatDecSexagesimal(value);
  } else if (Is("RA      ")) {
    if (st_.raFound) return;
    im_.raDeg = value;
    im_.raText = FormatRaSexagesimal(value);
    if (stack) st_.raFound = true;
  } else if (Is("DEC     ")) {
    if (st_.decFound) return;
    im_.decDeg = value;
    im_.decText = FormatDecSexagesimal(value);
    if (stack) st_.decFound = true;
  } else if (Is("OBJCTRA ") || Is("VA_RA   ")) {
    if (Is("VA_RA   ")) value += 1.0 / 60.0;
    im_.raDeg = value;
    im_.raText = FormatRaSexagesimal(value);
    if (!stack) st_.raFound = true;
  } else {  // OBJCTDEC, VA_DEC
    if (Is("VA_DEC  ")) value += 11.0 / 3600.0;
    im_.decDeg = value;
    im_.decText = FormatDecSexagesimal(value);
    if (!stack) st_.decFound = true;
  }
}

CardResult HeaderPass::Apply(std::string_view rawCard) {
  text_ = CardText(rawCard);
  key_ = Keyword(std::string(rawCard) + std::string(8, '\0'));
  value_ = CardValue(text_);
  const double number = ToDouble(value_);
  const bool stack = im_.baseName == "stack";

  if (Is("BITPIX  ") || Is("ZBITPIX ")) {
    im_.bitpix = ToInt(value_);
  } else if (Is("NAXIS1  ") || Is("ZNAXIS1 ")) {
    im_.width = ToInt(value_);
  } else if (Is("NAXIS2  ") || Is("ZNAXIS2 ")) {
    im_.height = ToInt(value_);
  } else if (Is("BZERO   ")) {
    im_.bzero = number;
  } else if (Is("BSCALE  ")) {
    im_.bscale = number;
  } else if (Is("PLTSCALE")) {
    st_.pltScale =
        std::fabs(number) <= std::numeric_limits<float>::max() ? static_cast<float>(number) : 0.0f;
  } else if (Is("POSANGLE") || Is("PA      ") || Is("GS_V3_PA")) {
    im_.positionAngle = number;
  } else if (Is("CROTA1  ") || Is("CROTA2  ")) {
    im_.positionAngle = -number;
    if (Is("CROTA2  ")) st_.crota2Seen = true, st_.crota2 = number;
  } else if (PcEntry() >= 0) {
    st_.pc[PcEntry()] = number;
    st_.pcSeen = true;
  } else if (Is("EXTVER  ")) {
    im_.extver = std::isfinite(number) && std::fabs(number) < 2e9 ? static_cast<int>(number) : 0;
  } else if (Is("EXTEND  ")) {
    st_.extendSeen = true;
  } else if (Is("SATURATE")) {
    im_.saturation = number;
  } else if (Is("XPIXSZ  ") || Is("XPIXELSZ") || Is("PIXSIZE1")) {
    im_.pixelSizeX = number;
  } else if (Is("YPIXSZ  ") || Is("YPIXELSZ") || Is("PIXSIZE2")) {
    im_.pixelSizeY = number;
  } else if (Is("CCDXPIXE")) {
    im_.pixelSizeX = number * 1000000.0;
  } else if (Is("CCDYPIXE")) {
    im_.pixelSizeY = number * 1000000.0;
  } else if (Is("SECPIX1 ") || Is("PIXSCAL1")) {
    if (!st_.cdSeen) im_.scaleX = number;
  } else if (Is("SECPIX2 ") || Is("PIXSCAL2")) {
    if (!st_.cdSeen) im_.scaleY = number;
  } else if (Is("CCDSCALE")) {
    if (!st_.cdSeen) im_.scaleX = im_.scaleY = number;
  } else if (Is("SCALE   ")) {
    if (!st_.cdSeen && number != 0) {
      im_.scaleX = im_.scaleY = std::fabs(number);
      if (number < 0) st_.xSign = -1;
    }
  } else if (Is("CDELT1  ") || Is("CDELT1A ")) {
    if (!st_.cdSeen && number != 0) {
      st_.cdelt1 = number;
      double s = number * 3600;
      im_.scaleX = im_.scaleY = std::fabs(s);
      st_.xSign = st_.ySign = s < 0 ? +1 : -1;
    }
  } else if (Is("CDELT2  ") || Is("CDELT2A ")) {
    if (!st_.cdSeen && number != 0) {
      st_.cdelt2 = number;
      double s = number * 3600;
      im_.scaleY = std::fabs(s);
      st_.ySign = s < 0 ? +1 : -1;
    }
  } else if (Is("CD1_1   ") || Is("CD2_2   ") || Is("CD1_2   ") || Is("CD2_1   ")) {
    (Is("CD1_1   ")   ? im_.cd1_1
     : Is("CD2_2   ") ? im_.cd2_2
     : Is("CD1_2   ") ? im_.cd1_2
                      : im_.cd2_1) = number;
    st_.cdSeen = true;
  } else if (Is("FOCALLEN") || Is("TELFOCUS")) {
    im_.focalLength = number;
  } else if (Is("DATE-OBS")) {
    observationDateSeen_ = true;
    DateCard(false);
  } else if (Is("DATE    ")) {
    Defer(fileDate_);
  } else if (Is("DATE-AVG")) {
    Defer(averageDate_);
  } else if (text_.find("HIERARCH FPA.SHUTOUTC =") != std::string::npos) {
    observationDateSeen_ = true;
    std::string value = Sub(text_, 24);
    if (im_.ParseFitsDateValue(value)) im_.dateObs = im_.lastParsedDate;
    if (im_.ParseFitsTimeValue(Sub(value, 12))) im_.timeObs = im_.lastParsedTime;
  } else if (Is("TIME-OBS") || Is("UTIME   ") || Is("UTC-OBS ") || Is("SYS-UT  ")) {
    timeCardSeen_ = true;
    if (NormalizeTimeKeyword(text_, im_.lastParsedTime)) im_.timeObs = im_.lastParsedTime;
  } else if (Is("UT      ")) {
    timeCardSeen_ = true;
    std::optional<std::string> time;
    if (value_.find(':', 1) != std::string::npos) {
      std::string text;
      if (NormalizeTimeKeyword(value_, text)) time = text;
    } else {
      time = DecimalHoursText(number);
    }
    if (time) im_.timeObs = im_.lastParsedTime = *time;
    st_.utSeen = true;
  } else if (Is("SHUTOPEN")) {
    ShutOpenCard();
  } else if (Is("INSTRUME")) {
    im_.instrument = Sub(text_, 11, 40);
    if (im_.instrument.rfind("SBIG ST-8", 0) == 0) im_.sbigCamera = 1;
  } else if (Is("RA_DEG  ") || Is("DEC_DEG ") || Is("RA      ") || Is("DEC     ") ||
             Is("OBJCTRA ") || Is("VA_RA   ") || Is("OBJCTDEC") || Is("VA_DEC  ")) {
    CentreCard();
  } else if (Is("TTYPE1  ")) {
    if (FitsImage::CleanHeaderValue(text_).rfind("COMPRESSED_DATA", 0) == 0) {
      ShowMessage(path_ +
                  "\n\n find Keyword  TTYPE1=COMPRESSED_DATA  ....\n\n Rename extension file to  "
                  ".fz ");
      return CardResult::Refused;
    }
  } else if (Is("EQUINOX ")) {
    im_.equinox = number;
  } else if (Is("CRPIX1  ") || Is("CRPIX2  ")) {
    double& field = Is("CRPIX1  ") ? im_.crpix1 : im_.crpix2;
    if (!stack && field == 0) field = number;
  } else if (Is("CRVAL1  ")) {
    if (!stack) st_.crval1 = number, st_.crval1Seen = true;
    if (!stack && settings_.useWcsForRaDec == 1) {
      im_.raDeg = number;
      im_.raText = FormatRaSexagesimal(number);
      st_.raFound = true;
    }
  } else if (Is("CRVAL2  ")) {
    if (!stack) st_.crval2 = number, st_.crval2Seen = true;
    if (!stack && settings_.useWcsForRaDec == 1) {
      im_.decDeg = number;
      im_.decText = FormatDecSexagesimal(number);
      st_.decFound = true;
    }
  } else if (Is("EXPOSURE") || Is("EXPTIME ") || Is("TEXPTIME")) {
    // Read as it stands: a value that is no finite number gets the exposure
    // warning after the header, not a silent 0.
    im_.exposure = std::strtod(value_.c_str(), nullptr);
  } else if (Is("OBJECT  ")) {
    std::string name = Sub(text_, 9, 22);
    std::size_t first = 0, last = name.size();
    while (first < last && AtOrBelowZero(name[first]) && name[first] != '0') ++first;
    while (last > first && AtOrBelowZero(name[last - 1]) && name[last - 1] != '0') --last;
    if (last > first) im_.objectName = name.substr(first, last - first);
  }
  return CardResult::Continue;
}

// The date one day before year-month-day.
void PreviousDay(int& year, int& month, int& day) {
  if (day > 1) {
    --day;
    return;
  }
  if (month == 1) {
    --year;
    month = 12;
    day = 31;
    return;
  }
  --month;
  day = DaysInMonth(year, month);
}

// Big-endian decoding of one row of pixels into floats.
template <typename Decode>
void DecodeRow(const unsigned char* in, float* out, int count, int bytes, Decode decode) {
  for (int i = 0; i < count; ++i) out[i] = decode(in + static_cast<std::size_t>(i) * bytes);
}

inline std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
inline std::uint64_t Be64(const unsigned char* p) {
  return (std::uint64_t{Be32(p)} << 32) | Be32(p + 4);
}

// A scaled value as the reader keeps it: its sign and size as the file
// says (only the display clips); a value that is no finite number is 0.
inline float Scaled(double v) {
  if (!std::isfinite(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -double{FLT_MAX}, double{FLT_MAX}));
}

// Decodes n big-endian values of `bitpix` into scaled pixels. BITPIX 8 and
// 16 go through a table of every possible value.
void DecodePixels(const unsigned char* in, float* out, int n, int bitpix,
                  const std::vector<float>& table, double bs, double bz) {
  switch (bitpix) {
    case 8:
      for (int i = 0; i < n; ++i) out[i] = table[in[i]];
      break;
    case 16:
      if (table.empty()) {
        for (int i = 0; i < n; ++i) {
          const auto raw = static_cast<int16_t>((std::uint16_t{in[2 * i]} << 8) | in[2 * i + 1]);
          out[i] = Scaled(raw * bs + bz);
        }
        break;
      }
      for (int i = 0; i < n; ++i) out[i] = table[(std::size_t{in[2 * i]} << 8) | in[2 * i + 1]];
      break;
    case 32:
      DecodeRow(in, out, n, 4, [&](const unsigned char* p) {
        return Scaled(static_cast<int32_t>(Be32(p)) * bs + bz);
      });
      break;
    case -32:
      DecodeRow(in, out, n, 4, [&](const unsigned char* p) {
        if (p[0] == 0x7F) return 0.0f;
        float raw;
        std::uint32_t u = Be32(p);
        std::memcpy(&raw, &u, 4);
        return Scaled(raw * bs + bz);
      });
      break;
    case 64:
      DecodeRow(in, out, n, 8, [&](const unsigned char* p) {
        return Scaled(static_cast<double>(static_cast<int64_t>(Be64(p))) * bs + bz);
      });
      break;
    default:  // -64
      DecodeRow(in, out, n, 8, [&](const unsigned char* p) {
        double raw = 0;
        if (p[0] != 0x7F) {
          std::uint64_t u = Be64(p);
          std::memcpy(&raw, &u, 8);
        }
        return Scaled(raw * bs + bz);
      });
      break;
  }
}

}  // namespace

bool FitsImage::LoadFits(const std::string& path) {
  return LoadFits(path, DefaultFitsLoadSettings());
}

bool FitsImage::LoadFits(const std::string& path, FitsLoadSettings& settings) {
  const bool loaded = ReadFitsFile(path, settings);
  // A failed load leaves no image: buffers of an image read before would no
  // longer match the size the header pass has set.
  if (!loaded && allocated == 1) FreeBuffers();
  return loaded;
}

bool FitsImage::ReadFitsFile(const std::string& path, FitsLoadSettings& settings) {
  flatApplied = darkApplied = sbigCamera = 0;
  ResetMetadata();
  std::FILE* file = platform::OpenFile(path, "rb", common::kFrameFileLimit);
  if (file == nullptr) {
    // A path that is no frame (a folder, a device, a FIFO) says so.
    const auto refusal = platform::InputRefusal(path, errno, common::kFrameFileLimit, "a frame");
    ShowMessage("Impossibile aprire..." + path + (refusal ? "\n\n" + *refusal : ""));
    ResetMetadata();
    return false;
  }
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{file};

  TakeFileName(path);
  settings.lastImageFolder = directory;

  // First card: the file must say it is a simple FITS file.
  HeaderUnit primary;
  const HeaderRead firstRead = ReadHeaderUnit(file, 0, primary);
  if (firstRead == HeaderRead::Empty) {
    ShowMessage("Read error ! ");
    return false;
  }
  std::string first = primary.bytes.substr(0, fits::kCardSize);
  first.resize(fits::kCardSize, '\0');
  if (first.compare(0, 6, "SIMPLE") != 0) {
    ShowMessage(path + "\n\n  FILE IS NOT A VALID FIT FORMAT");
    ResetMetadata();
    return false;
  }
  if (first[29] != 'T') {
    ShowMessage(path + "\n\n FILE IS NOT A VALID FIT FORMAT ");
    ResetMetadata();
    return false;
  }
  if (first.compare(75, 2, "+D") == 0) darkApplied = 1;
  if (first.compare(78, 2, "+F") == 0) flatApplied = 1;
  if (firstRead == HeaderRead::TooLong) {
    ShowMessage(path + " is not read: it holds no END card in its first " +
                std::to_string(common::kFitsHeaderLimit) +
                " bytes, more than any FITS header can need");
    return false;
  }
  if (firstRead == HeaderRead::NoEnd) {
    ShowMessage("Read error ! ");  // the file ends inside its header
    return false;
  }

  // Which header and data unit hold the image: the primary one when it has
  // an image (extensions after it are left alone); otherwise the first
  // extension, when that is an image.
  const auto fileSize = platform::FileSize(path);
  const Structure primaryStructure = ReadStructure(primary);
  std::string header = primary.bytes;
  std::uint64_t dataOffset = primary.bytes.size();
  std::vector<const HeaderUnit*> passUnits{&primary};
  HeaderUnit extension;
  bool extensionIsImage = false;
  if (!primaryStructure.HasImage()) {
    auto primaryData = primaryStructure.DataBytes();
    if (primaryData &&
        ReadHeaderUnit(file, dataOffset + *primaryData, extension) == HeaderRead::Ok) {
      const Structure ext = ReadStructure(extension);
      passUnits.push_back(&extension);
      if (ext.HasImage() && ext.xtension.rfind("IMAGE", 0) == 0) {
        extensionIsImage = true;
        dataOffset += *primaryData + extension.bytes.size();
        header = MergeImageExtension(primary, extension);
        passUnits = {};
      }
    }
  }

  // The keyword pass.
  detail::FitsLoadState state;
  HeaderPass pass(*this, state, settings, path);
  auto runPass = [&](const std::string& bytes, std::size_t end) {
    for (std::size_t at = 0; at < end; at += fits::kCardSize) {
      if (pass.Apply(std::string_view(bytes).substr(at, fits::kCardSize)) == CardResult::Refused) {
        return false;
      }
    }
    return true;
  };
  bool passed = true;
  if (extensionIsImage) {
    passed = runPass(header, fits::FindEndCard(header));
  } else {
    for (const HeaderUnit* unit : passUnits) {
      if (passed) passed = runPass(unit->bytes, unit->endOffset);
    }
  }
  if (!passed) {
    ResetMetadata();
    return false;
  }
  pass.Finish();
  if (width <= 0 || height <= 0 || bitpix == 0) {
    ShowMessage(path + "not found image x,y dimension !! ");
    return false;
  }
  if (passUnits.size() > 1) {
    // The primary unit holds no image and the extension is not an image
    // either: its NAXIS cards describe a table, not pixels.
    ShowMessage(path + "\n\n no image in the primary unit or in its first extension ");
    return false;
  }
  if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != -32 && bitpix != 64 &&
      bitpix != -64) {
    ShowMessage(path + "\n\n BITPIX not supported ");
    return false;
  }
  const std::uint64_t bytesPerPixel = static_cast<std::uint64_t>(std::abs(bitpix) / 8);
  const std::uint64_t count =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (count >= static_cast<std::uint64_t>(std::numeric_limits<int32_t>::max())) {
    ShowMessage(path + "\n\n image size too large ");
    return false;
  }
  if (!fileSize || *fileSize < dataOffset || *fileSize - dataOffset < count * bytesPerPixel) {
    ShowMessage(path + "\n\n FILE IS TRUNCATED: image data incomplete ");
    return false;
  }

  platform::ProgressScope progress("Processing", height);
  DeriveScaleAndOrientation(state, settings, path);
  CheckDateAndTime(state);
  SettleCentreAndDates(state, settings);
  headerLength = static_cast<int32_t>(header.size());
  AllocatePixelBuffers();
  headerText.assign(header.begin(), header.end());

  if (!ReadPixels(file, dataOffset, path, progress)) return false;
  std::fclose(file);
  file = nullptr;
  FinishLoadDisplay(settings);
  return true;
}

// Knowns of the camera and the telescope: orientation, plate scale, pixel
// size and focal length from what the header gave and from the settings.
void FitsImage::DeriveScaleAndOrientation(detail::FitsLoadState& state, FitsLoadSettings& settings,
                                          const std::string& path) {
  knownObjectX = knownObjectY = knownObjectRate = knownObjectAngle = 0;
  knownObjectShown = 0;
  const bool sbig = instrument.rfind("SBIG ST-8", 0) == 0;
  if (sbig && focalLength == 0 && scaleX == 0 && settings.focalLengthMm > 0) {
    focalLength = settings.focalLengthMm;
    scaleX = 206.265 / focalLength * pixelSizeX;
    scaleY = 206.265 / focalLength * pixelSizeY;
  }
  const double headerAngle = positionAngle;
  if (settings.mirrorEastRight == 1) positionAngle = -positionAngle;
  if (settings.flipNorthDown == 1) positionAngle = -positionAngle;

  // The frame's linear WCS in the precedence of the FITS standard: the CD
  // matrix; else diag(CDELT1, CDELT2) times the PC matrix; else
  // diag(CDELT1, CDELT2) turned by CROTA2 (or, without it, by the header's
  // angle, which holds -CROTA1 or the position angle), so that every
  // description of one sky reads the same.
  double* cd = state.cd;
  cd[0] = cd1_1, cd[1] = cd1_2, cd[2] = cd2_1, cd[3] = cd2_2;
  if (cd[0] * cd[3] - cd[1] * cd[2] == 0 && state.pcSeen) {
    const double c1 = state.cdelt1 != 0 ? state.cdelt1 : 1.0;
    const double c2 = state.cdelt2 != 0 ? state.cdelt2 : 1.0;
    cd[0] = c1 * state.pc[0], cd[1] = c1 * state.pc[1];
    cd[2] = c2 * state.pc[2], cd[3] = c2 * state.pc[3];
  } else if (cd[0] * cd[3] - cd[1] * cd[2] == 0 && state.cdelt1 != 0 && state.cdelt2 != 0) {
    const double r = (state.crota2Seen ? state.crota2 : -headerAngle) / kDegreesPerRadian;
    cd[0] = state.cdelt1 * std::cos(r), cd[1] = -state.cdelt2 * std::sin(r);
    cd[2] = state.cdelt1 * std::sin(r), cd[3] = state.cdelt2 * std::cos(r);
  }
  const double determinant = cd[0] * cd[3] - cd[1] * cd[2];
  state.wcsMatrix = determinant != 0 && std::isfinite(determinant);
  const bool cdMatrix = state.wcsMatrix;
  if (cdMatrix) {
    // The sky runs (xi, eta) = CD (x, y). A frame seen the right way round
    // (east left with north up) has a negative determinant; one seen mirrored
    // a positive one. With m = -1 for a mirrored frame the matrix is
    // [[-m cos r, m sin r], [sin r, cos r]] diag(scaleX, scaleY): each
    // column, the sky step of one pixel along a row or up a column, gives r
    // whatever the two scales, and the two readings are averaged. A frame
    // turned more than 90 degrees is taken as flipped and mirrored (turned
    // by 180) plus what is left, so every sign case, and axes with exact
    // zeros, gives the turn the flags leave.
    const double m = determinant > 0 ? -1 : 1;
    const double alongRows = std::atan2(cd[2], -m * cd[0]);
    const double upColumns = std::atan2(m * cd[1], cd[3]);
    const double disagreement = std::remainder(alongRows - upColumns, 2 * M_PI);
    const double turn = upColumns + disagreement / 2;
    scaleX = std::hypot(cd[0], cd[2]) * 3600;
    scaleY = std::hypot(cd[1], cd[3]) * 3600;
    const bool flipped = std::cos(turn) < 0;
    const bool mirrored = (m < 0) != flipped;
    double p = std::remainder((flipped ? turn - M_PI : turn) * kDegreesPerRadian, 360.0);
    if (p == -180) p = 180;
    // Axes far from square to each other give no usable angle. A little
    // skew, as unequal CDELT rows turned by a PC matrix give it (0.7 degrees
    // for scales 2 % apart turned 20 degrees), still has its mean turn.
    if (std::fabs(disagreement) > kLargestSkew) p = 0;
    positionAngle = p;
    // The signs in the form the orientation table reads them.
    state.xSign = mirrored ? +1 : -1;
    state.ySign = flipped ? -1 : +1;
  }

  // CDELT keeps its signs the other way round from the CD matrix (+1 for a
  // negative CDELT1, the usual east-left sky). Without a CD matrix the frame
  // is diag(CDELT1, CDELT2) turned by CROTA2, so with the signs turned to the
  // matrix's the same geometry gets the same flip and mirror, and the centre
  // moves from the reference pixel the right way.
  if (!cdMatrix && state.xSign != 0 && state.ySign != 0) {
    state.xSign = -state.xSign;
    state.ySign = -state.ySign;
  }

  int& flip = settings.flipNorthDown;
  int& mirror = settings.mirrorEastRight;
  if (settings.defaultOrientation == 1) {
    const int xs = state.xSign, ys = state.ySign;
    if (xs != 0 && ys != 0) {
      if (xs == -1 && ys == 1)
        flip = 0, mirror = 0;
      else if (xs == -1 && ys == -1)
        flip = 1, mirror = 0;
      else if (xs == 1 && ys == 1)
        flip = 0, mirror = 1;
      else
        flip = 1, mirror = 1;
      // CROTA2 turns the sky the other way in a frame seen mirrored (both
      // CDELT of one sign); the CD matrix's angle already holds it. The
      // header's angle is taken as read: the flags it was turned by above
      // are the previous image's, just replaced.
      if (!cdMatrix) positionAngle = xs == ys ? -headerAngle : headerAngle;
    }
    flipX = flip;
    flipY = mirror;
  } else {
    if (settings.forceRotation) positionAngle = settings.forcedRotation;
    flipX = flip == 1 ? 1 : 0;
    flipY = mirror == 1 ? 1 : 0;
  }
  rotation = positionAngle;

  if (scaleX == 0 && pixelSizeX == 0) {
    if (focalLength <= 0) focalLength = 2000;
    ShowMessage(path + "\n\n Pixel sixe not found will use the default value ");
    scaleX = scaleY = 1;
    pixelSizeX = pixelSizeY = focalLength / 206.265;
  }
  if (settings.forcePixelSize) scaleX = scaleY = settings.forcedPixelSize;
  drawFlipX = flip;
  drawFlipY = mirror;
  if (scaleX == 0 && pixelSizeX > 0 && focalLength == 0 && settings.focalLengthMm > 0) {
    focalLength = settings.focalLengthMm;
    scaleX = 206.265 / focalLength * pixelSizeX;
    scaleY = 206.265 / focalLength * pixelSizeY;
  }
}

// Date and time: warnings for missing or disagreeing cards, and the start of
// an exposure whose card gives its middle.
void FitsImage::CheckDateAndTime(const detail::FitsLoadState& state) {
  // Date and time checks.
  if (timeObs == "00:00:00.000" && lastParsedTime.empty()) {
    lastParsedTime = "00:00:00.000";
    ShowMessage(" Warning !!  TIME error  ");
  }
  if (dateObs == "0000-00-00" && lastParsedDate.empty()) {
    dateObs = lastParsedDate = "2000-01-01";
    ShowMessage(" Warning !!  DATE error  ");
  }
  if (timeObs == "00:00:00.000") timeObs = lastParsedTime;
  if (dateObs == "0000-00-00") dateObs = lastParsedDate;
  {
    TimeParts a = ReadTimeParts(timeObs), b = ReadTimeParts(lastParsedTime);
    double ta = a.hours * 3600.0 + a.minutes * 60.0 + a.seconds;
    double tb = b.hours * 3600.0 + b.minutes * 60.0 + b.seconds;
    if (std::fabs(ta - tb) > 1.0) ShowMessage(kTimeConflict);
    if (dateObs != lastParsedDate) ShowMessage(" Warning !! possible conflict to date keyword  ");
  }

  if (!(exposure >= 0 && exposure <= kLongestExposureSeconds)) {
    ShowMessage(" Warning !!  EXPOSURE error  ");
    exposure = 0;
  }
  if (state.midSeen && exposure > 0) {
    double h = exposure / 3600 * 15 * 0.5;
    double s = 0;
    try {
      s = ParseRaText(timeObs) - h;
    } catch (const TextArgumentError&) {
      s = -h;
    }
    int year = static_cast<int>(LeadingInteger(Sub(dateObs, 0)));
    int month = static_cast<int>(LeadingInteger(Sub(dateObs, 5)));
    int day = static_cast<int>(LeadingInteger(Sub(dateObs, 8)));
    // Half an exposure of at most a day reaches back at most one day.
    if (s < 0) {
      s += 360;
      PreviousDay(year, month, day);
    }
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    dateObs = date;
    timeObs = FormatRaSexagesimal(s);
  }
  timeObs = timeObs.substr(0, 11);
}

// Plate values completed from one another, the centre moved from the
// reference pixel, the equinox, the fallback centre and the MPC dates.
void FitsImage::SettleCentreAndDates(const detail::FitsLoadState& state,
                                     const FitsLoadSettings& settings) {
  maxLevel = 0;
  pixelCount = width * height;
  centreX = (width + 1) / 2;
  centreY = (height + 1) / 2;

  {
    double& sx = scaleX;
    double& sy = scaleY;
    double& px = pixelSizeX;
    double& py = pixelSizeY;
    double& f = focalLength;
    const double pl = state.pltScale;
    if (sx == 0 && sy == 0 && pl > 0 && px > 0 && py > 0) {
      sx = pl / 1000 * px;
      sy = pl / 1000 * py;
    }
    if (sx > 0) {
      if (px == 0 && f == 0) px = 9;
      if (px > 0) f = px * 206.265 / sx;
    }
    if (sx == 0 && px > 0 && f > 0) sx = 206.265 / f * px;
    if (sy == 0 && py > 0 && f > 0) sy = 206.265 / f * py;
    if (sx == 0 && px > 0 && f == 0) sx = 2;
    if (sy == 0 && py > 0 && f == 0) sy = 2;
    if (px == 0 && sx > 0 && f > 0) px = sx * f / 206.265;
    if (py == 0 && sy > 0 && f > 0) py = sy * f / 206.265;
    if (px != 0 && sx != 0) f = px * 206.265 / sx;
  }
  widthCopy = width;
  heightCopy = height;

  // A header whose only centre is its world coordinates (as a plate solver
  // leaves it) is placed by them, whatever the settings say; a centre card
  // (RA, OBJCTRA ...) keeps its place before them unless the settings put
  // the WCS first.
  const bool referencePixel = crpix1 != 0 || crpix2 != 0;
  const bool noCentreCard = raDeg == 0 && decDeg == 0 && raText.size() <= 1 && decText.size() <= 1;
  const bool onlyWcs =
      noCentreCard && state.crval1Seen && state.crval2Seen && state.wcsMatrix && referencePixel;
  if (onlyWcs) {
    raDeg = state.crval1;
    decDeg = state.crval2;
  }
  const bool fromWcs = (settings.useWcsForRaDec == 1 || onlyWcs) && referencePixel;
  UpdateCoordinateTexts();
  if (fromWcs && state.wcsMatrix) {
    // The sky position of the centre pixel through the frame's own WCS:
    // its offset from the reference pixel turned and scaled by the matrix,
    // then the tangent plane at CRVAL back onto the sphere.
    const double* cd = state.cd;
    const double px = FitsPixelFromZeroBased(centreX) - crpix1;
    const double py = FitsPixelFromZeroBased(centreY) - crpix2;
    const double xi = (cd[0] * px + cd[1] * py) / kDegreesPerRadian;
    const double eta = (cd[2] * px + cd[3] * py) / kDegreesPerRadian;
    const double ra0 = raDeg / kDegreesPerRadian, dec0 = decDeg / kDegreesPerRadian;
    const double across = std::cos(dec0) - eta * std::sin(dec0);
    double ra = (ra0 + std::atan2(xi, across)) * kDegreesPerRadian;
    ra = std::fmod(ra, 360.0);
    if (ra < 0) ra += 360;
    raDeg = ra;
    decDeg = std::atan2(std::sin(dec0) + eta * std::cos(dec0), std::hypot(xi, across)) *
             kDegreesPerRadian;
  } else if (fromWcs) {
    // Only the scale and the signs are known: the offset along the axes.
    const double dx = (ZeroBasedFromFitsPixel(crpix1) - centreX) * scaleX / 3600;
    const double dy = (ZeroBasedFromFitsPixel(crpix2) - centreY) * scaleX / 3600;
    decDeg -= dy * state.ySign;
    const double cosDec = std::cos(decDeg / kDegreesPerRadian);
    if (std::fabs(cosDec) > 1e-12) raDeg -= dx / cosDec * state.xSign;
  }
  UpdateCoordinateTexts();

  if (equinox != 2000) {
    char question[128];
    std::snprintf(question, sizeof question,
                  "The coordinate Epoch is J%8.3f you want to correct it to J2000 ?", equinox);
    if (ShowMessage(question, platform::Buttons::YesNo, platform::Icon::Question) ==
        platform::Answer::Yes) {
      const double n = equinox - 2000;
      const double alpha = raDeg / 57.2957795130823;
      const double delta = decDeg / 57.2957795130823;
      decDeg -= std::cos(alpha) * 20.04 * n / 3600;
      raDeg -= (std::tan(delta) * std::sin(alpha) * 1.336 + 3.075) * 15 * n / 3600;
      UpdateCoordinateTexts();
    }
  }
  raTextAtLoad = raWorkText;
  decTextAtLoad = decWorkText;
  skyScale = scaleX;
  if (raDeg == 0 && decDeg == 0) ReadDefaultGaiaCentre();

  UpdateMpcDates();
  // A middle of the exposure past the year 9999 has no place in the
  // report's date columns: the date is refused as a missing one is.
  if (!mpcDate.empty() && !MpcDateFitsItsColumns(mpcDate)) {
    ShowMessage(" Warning !!  DATE error  ");
    dateObs = lastParsedDate = "2000-01-01";
    UpdateMpcDates();
  }
  TakeObservationTimeAsInHeader();
}

// The pixels of the data unit at dataOffset, decoded by BITPIX.
bool FitsImage::ReadPixels(std::FILE* file, std::uint64_t dataOffset, const std::string& path,
                           platform::ProgressScope& progress) {
  if (bitpix == 8) saturation = 255;
  if (fseeko(file, static_cast<off_t>(dataOffset), SEEK_SET) != 0) {
    ShowMessage("Read error ! ");
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(std::abs(bitpix) / 8);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * bytes;
  // Several rows per read keep the calls few; the progress still steps once per row.
  // No more rows than the image has: the chunk is zero-filled when made.
  const int rowsPerChunk = static_cast<int>(std::clamp<std::size_t>(
      (1u << 22) / rowBytes, 1, static_cast<std::size_t>(std::max(height, 1))));
  std::vector<unsigned char> chunk(rowBytes * static_cast<std::size_t>(rowsPerChunk));
  const double bs = bscale, bz = bzero;
  // A table of every raw value pays off for frames of more pixels than it
  // has entries; smaller 16-bit frames are scaled pixel by pixel, alike.
  std::vector<float> lut16;
  const std::size_t tableSize = bitpix == 16 ? 65536 : 256;
  if (bitpix == 8 ||
      (bitpix == 16 && static_cast<std::size_t>(std::max(pixelCount, 0)) >= tableSize)) {
    lut16.resize(tableSize);
    for (int i = 0; i < static_cast<int>(lut16.size()); ++i) {
      if (bitpix == 8) {
        lut16[i] = static_cast<float>(i);
      } else {
        lut16[i] = Scaled(static_cast<int16_t>(static_cast<uint16_t>(i)) * bs + bz);
      }
    }
  }
  for (int row = 0; row < height; row += rowsPerChunk) {
    const int rows = std::min(rowsPerChunk, height - row);
    const std::size_t want = rowBytes * static_cast<std::size_t>(rows);
    if (std::fread(chunk.data(), 1, want, file) != want) {
      ShowMessage(path + "\n\n FILE IS TRUNCATED: image data incomplete ");
      return false;
    }
    float* out = pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    DecodePixels(chunk.data(), out, rows * width, bitpix, lut16, bs, bz);
    for (int r = 0; r < rows; ++r) progress.Step();
  }
  return true;
}

// Levels of the loaded pixels and the display buffer made from them.
void FitsImage::FinishLoadDisplay(const FitsLoadSettings& settings) {
  ComputeLoadStatistics();
  if (minLevel == maxLevel) minLevel -= 1;
  if (maxLevel > 65535) maxLevel = 3 * rawMean;
  // Levels that do not span a range (a flat image, or a mean below the
  // minimum) get a range of one unit, so the scale stays finite.
  if (!(maxLevel > minLevel)) maxLevel = minLevel + 1;
  displayScale = 65535.0f / (maxLevel - minLevel);
  // The display values are the scaled pixels from here on: the display and
  // backup buffers are made when something works on them.
  RefreshDisplay();
  maxLevel = 65535;
  minLevel = 0;
  saturation = 65535;
  meanLevel = (rawMean - displayOffset) * displayScale;
  observatoryCode = settings.observatoryCode;
}

void FitsImage::ComputeLoadStatistics() {
  minLevel = 1.17e38f;
  maxLevel = 0;
  pixelSum = 0;
  long long count = 0;
  // The edges of a frame (overscan, a dark or hot first column) stay out of
  // the levels: an 11-pixel border, narrower on a frame too small to keep
  // most of its pixels inside one, so that even a 1 x 1 frame has levels.
  const int borderX = std::min(11, (width - 1) / 4);
  const int borderY = std::min(11, (height - 1) / 4);
  if (width > 0 && height > 0) {
    // Four lanes of running minimum, maximum and sum break the chains of
    // dependent operations; each row's sum is the sum of its lanes, so the
    // result is the same on every run.
    float lo[4] = {minLevel, minLevel, minLevel, minLevel}, hi[4] = {0, 0, 0, 0};
    const int first = borderX, last = width - 1 - borderX;
    for (int row = borderY; row <= height - 1 - borderY; ++row) {
      const float* p = pixels.data() + static_cast<std::size_t>(row) * width;
      double sum[4] = {0, 0, 0, 0};
      int counted[4] = {0, 0, 0, 0};
      auto take = [&](int lane, float v) {
        if (v > 0) {
          hi[lane] = std::max(hi[lane], v);
          lo[lane] = std::min(lo[lane], v);
          sum[lane] += v;
          ++counted[lane];
        }
      };
      int col = first;
      for (; col + 3 <= last; col += 4) {
        take(0, p[col]);
        take(1, p[col + 1]);
        take(2, p[col + 2]);
        take(3, p[col + 3]);
      }
      for (; col <= last; ++col) take(0, p[col]);
      pixelSum += (sum[0] + sum[1]) + (sum[2] + sum[3]);
      count += counted[0] + counted[1] + counted[2] + counted[3];
    }
    minLevel = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
    maxLevel = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
  }
  // No pixel above 0 inside the border: the levels start at 0 and the
  // mean is 0.
  if (count == 0) minLevel = 0;
  float m = maxLevel;
  if (saturation > 0 && saturation < m) m = maxLevel = static_cast<float>(saturation);
  displayOffset = minLevel;
  rawMean = meanLevel = count > 0 ? static_cast<float>(pixelSum / static_cast<double>(count)) : 0;
  saturation = m;
  maxClip = m;
  if (m > 65535 && minLevel < 1000) {
    maxLevel = 65535;
    meanLevel = 65535 / m * rawMean;
  }
}

void FitsImage::ReadDefaultGaiaCentre() {
  auto bytes = platform::ReadWholeFile(directory + "default.gaia", common::kStarListFileLimit);
  if (!bytes) return;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (lines.size() < 2 && at < bytes->size()) {
    std::size_t end = bytes->find('\n', at);
    if (end == std::string::npos) end = bytes->size();
    std::string line = bytes->substr(at, std::min<std::size_t>(end - at, 499));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  if (lines.size() < 2 || lines[1].find("enter", 1) == std::string::npos) return;
  const std::string ra = Sub(lines[1], 12, 14);
  const std::string dec = Sub(lines[1], 28, 12);
  double raValue = 0;
  try {
    raValue = ParseRaText(ra);
  } catch (const TextArgumentError&) {
    return;  // a line too short to hold a centre
  }
  raText = ra;
  decText = dec;
  raDeg = raValue;
  decDeg = ParseDecFixedColumns(decText);
  UpdateCoordinateTexts();
  raTextAtLoad = raWorkText;
  decTextAtLoad = decWorkText;
}

}  // namespace velmora::image
