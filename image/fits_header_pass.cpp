// The header pass of FitsImage::LoadFits: each card of the header looked
// up in the keyword table, in the order of the cards.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "common/printable_text.h"
#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/fits_reader_detail.h"
#include "image/fits_wcs.h"
#include "image/mpc_text.h"
#include "image/observation_instant.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/win_file.h"

namespace velmora::image {
namespace {

using platform::ShowMessage;
using namespace detail;

std::string Keyword(std::string_view card) { return std::string(card.substr(0, 8)); }

// A projection parameter of a celestial axis, PVi_j: the distortion terms
// of TPV (and of TAN as some solvers write it).
bool IsDistortionParameter(const std::string& keyword) {
  if (keyword.size() < 5 || keyword.size() > 6 || keyword.compare(0, 2, "PV") != 0) return false;
  if ((keyword[2] != '1' && keyword[2] != '2') || keyword[3] != '_') return false;
  return std::all_of(keyword.begin() + 4, keyword.end(), [](char c) { return IsDigit(c); });
}

// A unit of the last digit of a time's seconds as the text writes them
// ("22:48:42" a second, "22:48:42.063" a millisecond), read as
// NormalizeTimeKeyword reads the time; the reader keeps milliseconds.
double SecondsUnit(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  for (int field = 0; field < 2; ++field) {
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i < text.size()) ++i;
  }
  while (i < text.size() && IsDigit(text[i])) ++i;
  int decimals = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) ++decimals;
  }
  return std::pow(10.0, -std::min(decimals, 3));
}

// The same for decimal hours ("22.8117" a ten-thousandth of an hour).
double HoursUnit(const std::string& text) {
  const std::size_t point = text.find('.');
  int decimals = 0;
  if (point != std::string::npos) {
    for (std::size_t i = point + 1; i < text.size() && IsDigit(text[i]); ++i) ++decimals;
  }
  return std::max(3600 * std::pow(10.0, -decimals), 0.001);
}

double SecondsOfDay(const std::string& time) {
  return LeadingInteger(Sub(time, 0, 2)) * 3600.0 + LeadingInteger(Sub(time, 3, 2)) * 60.0 +
         LeadingDecimal(Sub(time, 6));
}

}  // namespace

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

namespace detail {

// The card as its text: cut at the first NUL byte, as a C string would be.
std::string CardText(std::string_view card) {
  std::size_t nul = card.find('\0');
  return std::string(card.substr(0, nul));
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

std::optional<double> HeaderPass::CoordinateValue(bool ra) {
  std::string t = FitsImage::CleanHeaderValue(text_);
  if (t.find(':', 1) != std::string::npos) {
    try {
      return ra ? ParseRaText(t) : ParseDecText(t);
    } catch (const TextArgumentError&) {
      return std::nullopt;  // an incomplete sexagesimal text: the card is ignored
    }
  }
  // Degrees, written as a number or as a string of one.
  if (t.empty()) return std::nullopt;
  if (const std::optional<double> degrees = fits::ParseRealValue(t)) return degrees;
  NoteUnread(fits::CardValueOf(text_));
  return std::nullopt;
}

void HeaderPass::LookAhead(std::string_view bytes, std::size_t end) {
  for (std::size_t at = 0; at + 8 <= end && at + 8 <= bytes.size(); at += fits::kCardSize) {
    if (bytes.substr(at, 8) == "DATE-OBS") dateObsInHeader_ = true;
  }
}

void HeaderPass::DateCard(bool guardedByUt, bool mayBeMiddle) {
  if (im_.ParseFitsDateValue(value_)) im_.dateObs = im_.lastParsedDate;
  if (mayBeMiddle && SaysMiddleOfExposure(text_)) st_.midSeen = true;
  std::size_t t = value_.substr(0, 20).find('T');
  if (t == std::string::npos) return;
  if (guardedByUt && st_.utSeen) {
    ShowMessage(kTimeConflict);
    return;
  }
  const std::string time = value_.substr(t + 1);
  if (im_.ParseFitsTimeValue(time) && TakesStartTime(im_.lastParsedTime, SecondsUnit(time))) {
    im_.timeObs = im_.lastParsedTime;
  }
}

bool HeaderPass::TakesStartTime(const std::string& time, double unit) {
  const double seconds = SecondsOfDay(time);
  if (start_) {
    // The coarser time is the finer one cut (up to a unit below it) or
    // rounded (up to half a unit above it) to its digits; two times to the
    // same digits may be one instant cut and rounded, a unit apart.
    constexpr double kSlack = 1e-6;
    const bool coarser = unit > start_->unit;
    const double coarseUnit = std::max(unit, start_->unit);
    const double finerAbove = std::remainder(
        coarser ? start_->secondsOfDay - seconds : seconds - start_->secondsOfDay, 86400.0);
    const bool agree = unit == start_->unit ? std::fabs(finerAbove) < unit + kSlack
                                            : finerAbove > -coarseUnit / 2 - kSlack &&
                                                  finerAbove < coarseUnit - kSlack;
    if (!agree && st_.startConflict.empty()) {
      st_.startConflict = start_->card + ", " + CardShown();
    }
    if (agree && coarser) {
      // The last time read is the start's, so no conflict is seen.
      im_.lastParsedTime = im_.timeObs;
      return false;
    }
  }
  start_ = StartReading{seconds, unit, CardShown()};
  return true;
}

std::string HeaderPass::CardShown() const {
  const std::string keyword =
      key_ == "HIERARCH" ? std::string("HIERARCH FPA.SHUTOUTC") : TrimmedKey();
  const fits::CardValueText value = fits::CardValueOf(text_);
  return keyword + " = " +
         common::PrintableText(value.quoted ? "'" + value.text + "'" : value.text);
}

void HeaderPass::Finish() {
  if (observationDateSeen_) return;
  const bool average = averageDate_.present;
  const DeferredDate& date = average ? averageDate_ : fileDate_;
  if (!date.present) return;
  text_ = date.text;
  value_ = date.value;
  if (im_.ParseFitsDateValue(value_)) {
    im_.dateObs = im_.lastParsedDate;
    im_.dateFromFileDate = !average;
  }
  if (SaysMiddleOfExposure(text_)) st_.midSeen = true;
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
    im_.startFromFileDate = !average;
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

std::optional<double> HeaderPass::Number() {
  const fits::CardValueText value = fits::CardValueOf(text_);
  // A card without a value (FITS allows an undefined one) is as if absent.
  if (!value.present || (value.text.empty() && !value.quoted)) return std::nullopt;
  if (const std::optional<double> number = fits::ParseRealValue(value.text)) return number;
  NoteUnread(value);
  return std::nullopt;
}

std::string HeaderPass::TrimmedKey() const {
  std::string keyword = key_;
  while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
  return keyword;
}

void HeaderPass::NoteUnread(const fits::CardValueText& value) {
  const std::string keyword = TrimmedKey();
  const std::string shown = value.quoted ? "'" + value.text + "'" : value.text;
  st_.unreadCards.push_back(keyword + " = " + common::PrintableText(shown));
}

CardResult HeaderPass::Refuse(const std::string& why) {
  ShowMessage(path_ + "\n\n header card " + CardShown() + ": " + why + " ");
  return CardResult::Refused;
}

CardResult HeaderPass::Apply(std::string_view rawCard) {
  text_ = CardText(rawCard);
  key_ = Keyword(std::string(rawCard) + std::string(8, '\0'));
  value_ = CardValue(text_);
  const bool stack = im_.baseName == "stack";
  // The card's number, when the card is one of those read as numbers.
  auto set = [&](double& field) {
    if (const std::optional<double> n = Number()) field = *n;
  };

  if (Is("BITPIX  ") || Is("ZBITPIX ") || Is("NAXIS1  ") || Is("ZNAXIS1 ") || Is("NAXIS2  ") ||
      Is("ZNAXIS2 ")) {
    const fits::CardValueText value = fits::CardValueOf(text_);
    const std::optional<long long> whole =
        value.quoted ? std::nullopt : fits::ParseIntegerValue(value.text);
    if (!whole) return Refuse("not an integer");
    const int v = static_cast<int>(std::clamp<long long>(*whole, -std::numeric_limits<int>::max(),
                                                         std::numeric_limits<int>::max()));
    (Is("BITPIX  ") || Is("ZBITPIX ")   ? im_.bitpix
     : Is("NAXIS1  ") || Is("ZNAXIS1 ") ? im_.width
                                        : im_.height) = v;
  } else if (Is("BZERO   ") || Is("BSCALE  ")) {
    // The pixels' values depend on them: a scale that is no number leaves
    // no pixel readable.
    const fits::CardValueText value = fits::CardValueOf(text_);
    if (value.present && !(value.text.empty() && !value.quoted)) {
      const std::optional<double> n = fits::ParseRealValue(value.text);
      if (!n) return Refuse("not a finite number");
      (Is("BZERO   ") ? im_.bzero : im_.bscale) = *n;
    }
  } else if (Is("PLTSCALE")) {
    if (const std::optional<double> n = Number()) {
      st_.pltScale =
          std::fabs(*n) <= std::numeric_limits<float>::max() ? static_cast<float>(*n) : 0.0f;
    }
  } else if (Is("POSANGLE") || Is("PA      ") || Is("GS_V3_PA")) {
    set(im_.positionAngle);
  } else if (Is("CROTA1  ") || Is("CROTA2  ")) {
    if (const std::optional<double> n = Number()) {
      im_.positionAngle = -*n;
      if (Is("CROTA2  ")) st_.crota2Seen = true, st_.crota2 = *n;
    }
  } else if (PcEntry() >= 0) {
    if (const std::optional<double> n = Number()) {
      st_.pc[PcEntry()] = *n;
      st_.pcSeen = true;
    }
  } else if (Is("EXTVER  ")) {
    if (const std::optional<double> n = Number()) {
      im_.extver = std::fabs(*n) < 2e9 ? static_cast<int>(*n) : 0;
    }
  } else if (Is("EXTEND  ")) {
    st_.extendSeen = true;
  } else if (Is("SATURATE")) {
    set(im_.saturation);
  } else if (Is("XPIXSZ  ") || Is("XPIXELSZ") || Is("PIXSIZE1")) {
    set(im_.pixelSizeX);
  } else if (Is("YPIXSZ  ") || Is("YPIXELSZ") || Is("PIXSIZE2")) {
    set(im_.pixelSizeY);
  } else if (Is("CCDXPIXE")) {
    if (const std::optional<double> n = Number()) im_.pixelSizeX = *n * 1000000.0;
  } else if (Is("CCDYPIXE")) {
    if (const std::optional<double> n = Number()) im_.pixelSizeY = *n * 1000000.0;
  } else if (Is("SECPIX1 ") || Is("PIXSCAL1")) {
    const std::optional<double> n = Number();
    if (n && !st_.cdSeen) im_.scaleX = *n;
  } else if (Is("SECPIX2 ") || Is("PIXSCAL2")) {
    const std::optional<double> n = Number();
    if (n && !st_.cdSeen) im_.scaleY = *n;
  } else if (Is("CCDSCALE")) {
    const std::optional<double> n = Number();
    if (n && !st_.cdSeen) im_.scaleX = im_.scaleY = *n;
  } else if (Is("SCALE   ")) {
    const std::optional<double> n = Number();
    if (n && !st_.cdSeen && *n != 0) {
      im_.scaleX = im_.scaleY = std::fabs(*n);
      if (*n < 0) st_.xSign = -1;
    }
  } else if (Is("CDELT1  ") || Is("CDELT1A ")) {
    const std::optional<double> n = Number();
    if (n && !st_.cdSeen && *n != 0) {
      st_.cdelt1 = *n;
      double s = *n * 3600;
      im_.scaleX = im_.scaleY = std::fabs(s);
      st_.xSign = st_.ySign = s < 0 ? +1 : -1;
    }
  } else if (Is("CDELT2  ") || Is("CDELT2A ")) {
    const std::optional<double> n = Number();
    if (n && !st_.cdSeen && *n != 0) {
      st_.cdelt2 = *n;
      double s = *n * 3600;
      im_.scaleY = std::fabs(s);
      st_.ySign = s < 0 ? +1 : -1;
    }
  } else if (Is("CD1_1   ") || Is("CD2_2   ") || Is("CD1_2   ") || Is("CD2_1   ")) {
    if (const std::optional<double> n = Number()) {
      (Is("CD1_1   ")   ? im_.cd1_1
       : Is("CD2_2   ") ? im_.cd2_2
       : Is("CD1_2   ") ? im_.cd1_2
                        : im_.cd2_1) = *n;
      st_.cdSeen = true;
    }
  } else if (Is("CTYPE1  ") || Is("CTYPE2  ")) {
    st_.ctype[Is("CTYPE1  ") ? 0 : 1] = fits::CardValueOf(text_).text;
  } else if (const std::optional<SipKeyword> sip = ParseSipKeyword(TrimmedKey())) {
    if (const std::optional<double> n = Number()) st_.sipCards.push_back({*sip, *n});
  } else if (IsDistortionParameter(TrimmedKey())) {
    if (st_.pvCard.empty()) {
      const fits::CardValueText value = fits::CardValueOf(text_);
      st_.pvCard = TrimmedKey() + " = " + common::PrintableText(value.text);
    }
  } else if (Is("LONPOLE ")) {
    if (const std::optional<double> n = Number()) st_.lonpole = *n;
  } else if (Is("FOCALLEN") || Is("TELFOCUS")) {
    set(im_.focalLength);
  } else if (Is("DATE-OBS") || (Is("DATE-BEG") && !dateObsInHeader_)) {
    // DATE-BEG, the start by its definition, is read as DATE-OBS is in a
    // header without DATE-OBS; it never gives the middle.
    observationDateSeen_ = true;
    st_.startDateSeen = true;
    DateCard(false, Is("DATE-OBS"));
  } else if (Is("DATE    ")) {
    Defer(fileDate_);
  } else if (Is("DATE-AVG")) {
    Defer(averageDate_);
  } else if (Is("DATE-END")) {
    st_.endOfExposure = fits::CardValueOf(text_).text;
  } else if (text_.find("HIERARCH FPA.SHUTOUTC =") != std::string::npos) {
    observationDateSeen_ = true;
    std::string value = Sub(text_, 24);
    if (im_.ParseFitsDateValue(value)) im_.dateObs = im_.lastParsedDate;
    const std::string time = Sub(value, 12);
    if (im_.ParseFitsTimeValue(time) && TakesStartTime(im_.lastParsedTime, SecondsUnit(time))) {
      im_.timeObs = im_.lastParsedTime;
    }
  } else if (Is("TIME-OBS") || Is("UTIME   ") || Is("UTC-OBS ") || Is("SYS-UT  ")) {
    timeCardSeen_ = true;
    if (NormalizeTimeKeyword(text_, im_.lastParsedTime) &&
        TakesStartTime(im_.lastParsedTime, SecondsUnit(text_))) {
      im_.timeObs = im_.lastParsedTime;
    }
  } else if (Is("UT      ")) {
    timeCardSeen_ = true;
    std::optional<std::string> time;
    double unit = 1;
    if (value_.find(':', 1) != std::string::npos) {
      std::string text;
      if (NormalizeTimeKeyword(value_, text)) time = text;
      unit = SecondsUnit(value_);
    } else if (const std::optional<double> hours = Number()) {
      time = DecimalHoursText(*hours);
      unit = HoursUnit(fits::CardValueOf(text_).text);
    }
    if (time) {
      im_.lastParsedTime = *time;
      if (TakesStartTime(*time, unit)) im_.timeObs = *time;
    }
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
      // A file named .fz already is read once expanded: renaming it is no help.
      const std::string& ext = im_.extension;
      const bool namedFz =
          ext.size() == 2 && (ext[0] == 'f' || ext[0] == 'F') && (ext[1] == 'z' || ext[1] == 'Z');
      ShowMessage(path_ + "\n\n find Keyword  TTYPE1=COMPRESSED_DATA  ....\n\n " +
                  (namedFz ? "a tile-compressed file: File > Open expands it (funpack) "
                           : "Rename extension file to  .fz "));
      return CardResult::Refused;
    }
  } else if (Is("EQUINOX ")) {
    set(im_.equinox);
  } else if (Is("CRPIX1  ") || Is("CRPIX2  ")) {
    // The first card of each wins; 0 is a reference pixel like any other.
    const int axis = Is("CRPIX1  ") ? 0 : 1;
    const std::optional<double> n = Number();
    if (n && !stack && !st_.crpixSeen[axis]) {
      (axis == 0 ? im_.crpix1 : im_.crpix2) = *n;
      st_.crpixSeen[axis] = true;
    }
  } else if (Is("CRVAL1  ") || Is("CRVAL2  ")) {
    const bool ra = Is("CRVAL1  ");
    const std::optional<double> n = Number();
    if (n && !stack) {
      (ra ? st_.crval1 : st_.crval2) = *n;
      (ra ? st_.crval1Seen : st_.crval2Seen) = true;
      if (settings_.useWcsForRaDec == 1) {
        // The centre when the header gives no complete WCS; a complete one
        // places the frame after the pass, whatever the order of the cards.
        (ra ? im_.raDeg : im_.decDeg) = *n;
        (ra ? im_.raText : im_.decText) = ra ? FormatRaSexagesimal(*n) : FormatDecSexagesimal(*n);
        (ra ? st_.raFound : st_.decFound) = true;
      }
    }
  } else if (Is("EXPOSURE") || Is("EXPTIME ") || Is("TEXPTIME")) {
    if (const std::optional<double> n = Number()) {
      // Cards that differ by more than a requested and a measured shutter
      // time do leave the middle of the exposure unknown.
      constexpr double kSameExposure = 0.01;
      if (st_.exposureSeen && std::fabs(*n - im_.exposure) > kSameExposure &&
          st_.exposureConflict.empty()) {
        st_.exposureConflict = st_.exposureCard + ", " + CardShown();
      }
      if (!st_.exposureSeen) st_.exposureCard = CardShown();
      im_.exposure = *n;
      st_.exposureSeen = true;
    }
  } else if (Is("OBJECT  ")) {
    std::string name = Sub(text_, 9, 22);
    std::size_t first = 0, last = name.size();
    while (first < last && AtOrBelowZero(name[first]) && name[first] != '0') ++first;
    while (last > first && AtOrBelowZero(name[last - 1]) && name[last - 1] != '0') --last;
    if (last > first) im_.objectName = name.substr(first, last - first);
  }
  return CardResult::Continue;
}

}  // namespace detail
}  // namespace velmora::image
