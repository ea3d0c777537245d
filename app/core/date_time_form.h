// The texts of the image date, time and size dialog and their rules: the
// MPC date of mid-exposure while date, time and exposure are typed, the
// field of view from the plate scale, and the checks before the dialog may
// close. Window-free; the dialog shows the texts.
#pragma once

#include <string>

#include "image/fits_image.h"

namespace velmora::app {

inline constexpr const char* kDateMask = "####-##-##";
inline constexpr const char* kTimeMask = "##:##:##.##";
inline constexpr const char* kTimeFormatErrorText = "Time format error (2) ( hh:mm:ss.ss ) ";
inline constexpr const char* kDateFormatErrorText = "Date format error ( aaa-mm-gg ) ";
inline constexpr const char* kInvalidPixelSizeText = "Invalid pixel size ";

struct DateTimeForm {
  std::string dateText, timeText, exposureText, midExposureText;
  std::string fileNameText, imageSizeText, scaleText, fieldSizeText;
  std::string initialDate, initialTime, initialExposure;
  double imageWidth = 0, imageHeight = 0;

  // The digits the masked date and time fields start with.
  std::string InitialDateDigits() const;
  std::string InitialTimeDigits() const;

  // Change handlers.
  void OnDateOrTimeChanged();
  // While the exposure is typed the mid-exposure date follows its digits
  // (an empty field counting as 0); the typed text itself is not rewritten.
  void OnExposureChanged();
  // Leaving the exposure field: only its digits and dots stay, "0" when
  // nothing is left.
  void OnExposureLeft();
  void OnScaleChanged();
  // OK: false, after its message, when a check fails.
  bool CheckForOk();
};

// "%5.1f' x %5.1f'": the field of view in arcminutes.
std::string FieldSizeArcminText(double width, double height, double scale);
// The MPC date of mid-exposure, or an empty text when date or time are too
// short to read.
std::string MidExposureText(const std::string& date, const std::string& time,
                            const std::string& exposure);

// The form as the "Edit Image Date/Time" command fills it.
DateTimeForm DateTimeFormForImage(const image::FitsImage& image);
// What the command takes back on OK: date, time and exposure.
void ApplyDateTimeForm(const DateTimeForm& form, image::FitsImage& image);

}  // namespace velmora::app
