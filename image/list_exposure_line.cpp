#include "image/list_exposure_line.h"

#include <cmath>
#include <cstdio>

#include "common/exposure_line.h"
#include "common/fixed_field.h"
#include "common/printable_text.h"
#include "image/observation_instant.h"

namespace velmora::image {
namespace {

// Room for the rounding of a number read back from its text.
constexpr double kReadingSlack = 1e-6;

std::string ExposureText(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%05.1f", seconds);
  return text;
}

// A unit of the last of `decimals` digits after the point.
double Unit(int decimals) { return std::pow(10.0, -decimals); }

int DecimalsOf(const std::string& time) {
  const std::size_t point = time.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(time.size() - point - 1);
}

}  // namespace

std::string FrameObservationText(const FitsImage& image) {
  std::string text = image.KnowsDate() ? image.dateObs : "(no date)";
  text += " " + (image.KnowsStartTime() ? image.timeObs : std::string("(no start time)"));
  if (image.dateFromFileDate && image.dateObs == image.headerDateObs) {
    text += " (from DATE, when the file was written)";
  }
  text += ", " + (image.KnowsExposure() ? ExposureText(image.exposure) + " s"
                                        : std::string("(no exposure)"));
  return text;
}

namespace {

std::string ListSays(const std::string& line, const common::ExposureLineValues* values) {
  if (values == nullptr) {
    return "'" + common::PrintableText(common::TrimRight(line)) +
           "' (no date and time that can be read)";
  }
  const common::ExposureLineColumns c = common::ExposureLineColumnsOf(line);
  std::string text = common::Columns(line, 15, 24) + " " + common::Columns(line, 26, c.secondsLast);
  text += ", " + (c.exposureFirst <= c.exposureLast
                      ? common::Columns(line, c.exposureFirst, c.exposureLast) + " s"
                      : std::string("(no exposure)"));
  return text;
}

// Whether a value written with the digits of `listUnit` (cut or rounded)
// may be the frame's, itself kept to `frameUnit` (cut, after the header's
// seconds were rounded to `frameRounding`): the list's value lies less than
// its unit (and that rounding) below the frame's, and less than half of it
// (and the frame's own unit) above.
bool MayBeWrittenFrom(double list, double frame, double listUnit, double frameUnit,
                      double frameRounding = 0) {
  const double d = list - frame;
  return d > -listUnit - frameRounding + kReadingSlack &&
         d < listUnit / 2 + frameUnit + kReadingSlack;
}

// The reader rounds a header's seconds to the millisecond before it cuts
// them to the hundredths the frame keeps.
constexpr double kHeaderSecondsRounding = 0.0005;

bool Agrees(const FitsImage& image, const common::ExposureLineValues& v) {
  const bool date = image.KnowsDate(), time = image.KnowsStartTime();
  const double listUnit = Unit(v.secondsDecimals), frameUnit = Unit(DecimalsOf(image.timeObs));
  if (date && time) {
    const std::optional<double> frame = ObservationInstant(image.dateObs, image.timeObs);
    const double list = CivilInstant(v.year, v.month, v.day, v.hour, v.minute, v.seconds);
    if (!frame || !MayBeWrittenFrom(list, *frame, listUnit, frameUnit, kHeaderSecondsRounding))
      return false;
  } else if (date) {
    const std::optional<double> frame = ObservationInstant(image.dateObs, "00:00:00");
    if (!frame || *frame != CivilInstant(v.year, v.month, v.day, 0, 0, 0)) return false;
  } else if (time) {
    const std::optional<double> frame = ObservationInstant("1970-01-01", image.timeObs);
    if (!frame) return false;
    // Times of day only: a list's time rounded past midnight is the next
    // day's 00:00.
    const double list = CivilInstant(1970, 1, 1, v.hour, v.minute, v.seconds);
    const double sameDay = *frame + std::remainder(list - *frame, 86400.0);
    if (!MayBeWrittenFrom(sameDay, *frame, listUnit, frameUnit, kHeaderSecondsRounding))
      return false;
  }
  // The exposure is the header's number as it stands.
  return !image.KnowsExposure() ||
         MayBeWrittenFrom(v.exposure, image.exposure, Unit(v.exposureDecimals), 0);
}

}  // namespace

std::string ExposureLineText(const std::string& date, const std::string& time,
                             const std::string& exposure) {
  return "Exposure      " + date + " " + time + "  " + exposure;
}

std::string FrameExposureLine(const FitsImage& image) {
  return ExposureLineText(image.dateObs, image.timeObs, ExposureText(image.exposure));
}

bool FrameDatesItsObservation(const FitsImage& image) {
  return image.KnowsDate() && image.KnowsStartTime() && image.KnowsExposure();
}

std::string WithFrameExposureLine(const std::string& listText, const FitsImage& image) {
  const std::string own = FrameExposureLine(image);
  std::string out;
  bool replaced = false;
  std::size_t at = 0;
  while (at < listText.size()) {
    std::size_t end = listText.find('\n', at);
    end = end == std::string::npos ? listText.size() : end;
    std::string line = listText.substr(at, end - at);
    const bool carriageReturn = !line.empty() && line.back() == '\r';
    if (carriageReturn) line.pop_back();
    if (common::IsExposureLine(line)) {
      line = own;
      replaced = true;
    }
    out += line + (carriageReturn ? "\r" : "") + (end < listText.size() ? "\n" : "");
    at = end + 1;
  }
  return replaced ? out : own + "\n" + out;
}

std::optional<ExposureLineConflict> CompareExposureLine(const FitsImage& image,
                                                        const std::string& line) {
  if (!image.KnowsDate() && !image.KnowsStartTime() && !image.KnowsExposure()) {
    return std::nullopt;
  }
  const std::optional<common::ExposureLineValues> values = common::ReadExposureLine(line);
  if (values && Agrees(image, *values)) return std::nullopt;
  return ExposureLineConflict{ListSays(line, values ? &*values : nullptr),
                              FrameObservationText(image)};
}

}  // namespace velmora::image
