#include "app/core/date_time_form.h"

#include <algorithm>
#include <cstdio>

#include "app/core/text_printf.h"
#include "image/coord_text.h"
#include "image/mpc_text.h"
#include "platform/message_service.h"

namespace velmora::app {
namespace {

std::string Without(std::string text, const std::string& characters) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [&](char c) { return characters.find(c) != std::string::npos; }),
             text.end());
  return text;
}

}  // namespace

std::string FieldSizeArcminText(double width, double height, double scale) {
  return FormatText("%5.1f' x %5.1f'", width * scale / 60.0, height * scale / 60.0);
}

std::string MidExposureText(const std::string& date, const std::string& time,
                            const std::string& exposure) {
  try {
    return image::FormatMpcMidExposureDate(date, time, exposure);
  } catch (const image::TextArgumentError&) {
    return {};
  }
}

std::string DateTimeForm::InitialDateDigits() const { return Without(initialDate, "-"); }
std::string DateTimeForm::InitialTimeDigits() const { return Without(initialTime, ":."); }

void DateTimeForm::OnDateOrTimeChanged() {
  midExposureText = MidExposureText(dateText, timeText, exposureText);
}

namespace {

std::string ExposureDigits(const std::string& text) {
  std::string digits = image::KeepDigitsAndDots(text);
  return digits.empty() ? "0" : digits;
}

}  // namespace

void DateTimeForm::OnExposureChanged() {
  midExposureText = MidExposureText(dateText, timeText, ExposureDigits(exposureText));
}

void DateTimeForm::OnExposureLeft() {
  exposureText = ExposureDigits(exposureText);
  midExposureText = MidExposureText(dateText, timeText, exposureText);
}

void DateTimeForm::OnScaleChanged() {
  scaleText = image::KeepDigitsAndDots(scaleText);
  if (scaleText.empty()) scaleText.assign(1, '0');
  fieldSizeText = FieldSizeArcminText(imageWidth, imageHeight, image::LeadingDecimal(scaleText));
}

bool DateTimeForm::CheckForOk() {
  if (!image::MatchDigitMask(kTimeMask, timeText)) {
    platform::ShowMessage(kTimeFormatErrorText);
    return false;
  }
  if (!image::MatchDigitMask(kDateMask, dateText)) {
    platform::ShowMessage(kDateFormatErrorText);
    return false;
  }
  OnExposureLeft();
  if (image::LeadingDecimal(scaleText) <= 0) {
    platform::ShowMessage(kInvalidPixelSizeText);
    return false;
  }
  if (!image::ValidateTimeText(timeText)) return false;
  if (!image::ValidateDateText(dateText)) return false;
  return true;
}

DateTimeForm DateTimeFormForImage(const image::FitsImage& image) {
  DateTimeForm form;
  form.initialDate = image.dateObs;
  form.initialTime = image.timeObs;
  form.fileNameText = image.baseName;
  form.initialExposure = FormatText("%9.3f", image.exposure);
  form.exposureText = form.initialExposure;
  form.imageSizeText = FormatText(" %d x %d  pixels", image.width, image.height);
  form.imageWidth = image.width;
  form.imageHeight = image.height;
  form.scaleText = FormatText("%7.3f", image.scaleX);
  form.fieldSizeText = FieldSizeArcminText(image.width, image.height, image.scaleX);
  form.midExposureText = MidExposureText(image.dateObs, image.timeObs, form.initialExposure);
  return form;
}

void ApplyDateTimeForm(const DateTimeForm& form, image::FitsImage& image) {
  image.dateObs = form.dateText.substr(0, 25);
  image.timeObs = form.timeText.substr(0, 15);
  image.exposure = image::LeadingDecimal(form.exposureText);
  // The dates the lookups and the overlay use follow at once; the header
  // takes the new values when the image is saved.
  image.UpdateMpcDates();
}

}  // namespace velmora::app
