/*
 * Tests the date and time form. It opens from an image's date, time, exposure, size and scale, and
 * recomputes the mid-exposure date on each exposure keystroke. The exposure text is tidied only
 * when the field is left. OK checks its fields in a fixed order, reporting the first failure, and
 * the form is then applied back to the image. The mid-exposure fraction is the start time plus
 * half the exposure, over 86400. For example, 21:07:33.50 plus 60 s is 76113.5 s, which gives
 * .88094329.
 */
#include "app/core/date_time_form.h"

#include <gtest/gtest.h>

#include "platform/scripted_message_service.h"

using namespace velmora::app;
using velmora::image::FitsImage;
using velmora::platform::ScopedScriptedMessages;

namespace {

// Sets only the image fields that the form reads.
void Fill(FitsImage& image, const std::string& date, const std::string& time, double exposure) {
  image.dateObs = date;
  image.timeObs = time;
  image.exposure = exposure;
  image.baseName = "m42";
  image.width = 1000;
  image.height = 800;
  image.scaleX = 1.2;
}

}  // namespace

TEST(DateTimeForm, OpensWithTheImageValuesAndTheMidExposureDate) {
  FitsImage image;
  Fill(image, "2023-05-12", "21:07:33.50", 120);
  const DateTimeForm form = DateTimeFormForImage(image);
  EXPECT_EQ(form.initialExposure, "  120.000");
  EXPECT_EQ(form.midExposureText, "2023 05 12.88094329");
  EXPECT_EQ(form.imageSizeText, " 1000 x 800  pixels");
  EXPECT_EQ(form.scaleText, "  1.200");
  // 1000 px x 1.2 arcsec = 1200 arcsec = 20.0 arcmin. 800 x 1.2 = 960 arcsec = 16.0 arcmin.
  EXPECT_EQ(form.fieldSizeText, " 20.0' x  16.0'");
  EXPECT_EQ(form.fileNameText, "m42");
  // The digits are the date and time with their separators removed, as the masked inputs take
  // them.
  EXPECT_EQ(form.InitialDateDigits(), "20230512");
  EXPECT_EQ(form.InitialTimeDigits(), "21073350");
}

TEST(DateTimeForm, ExposureFollowsWhileTypedAndIsTidiedWhenLeft) {
  FitsImage image;
  Fill(image, "2023-05-12", "21:07:33.50", 120);
  DateTimeForm form = DateTimeFormForImage(image);
  form.dateText = "2023-05-12";
  form.timeText = "21:07:33.50";
  // Clearing the field and typing 120: the text is never rewritten on the
  // way, the mid-exposure date follows each keystroke.
  for (const char* typed : {"", "1", "12", "120"}) {
    form.exposureText = typed;
    form.OnExposureChanged();
    EXPECT_EQ(form.exposureText, typed);
  }
  EXPECT_EQ(form.midExposureText, "2023 05 12.88094329");
  form.exposureText = "";
  form.OnExposureChanged();
  // With no exposure, 76053.5 / 86400 = .88024884.
  EXPECT_EQ(form.midExposureText, "2023 05 12.88024884");  // an empty field counts as 0
  form.OnExposureLeft();
  EXPECT_EQ(form.exposureText, "0");
  form.exposureText = "1a2b0";
  form.OnExposureLeft();
  // The non-digits are dropped from "1a2b0", and the date goes back to the 120 s value.
  EXPECT_EQ(form.exposureText, "120");
  EXPECT_EQ(form.midExposureText, "2023 05 12.88094329");
}

TEST(DateTimeForm, MidExposureCrossesMidnight) {
  // 23:59:30 plus 60 s is 00:00:30 on the next day, and 30 / 86400 = .00034722.
  EXPECT_EQ(MidExposureText("2023-12-31", "23:59:30.00", "120"), "2024 01 01.00034722");
  EXPECT_EQ(MidExposureText("2023", "23", "1"), "");  // too short to read: no date
}

// The earlier cases are each valid in the fields checked later, so every message shows which check
// runs first. Time format comes before date format, then pixel scale, then a seconds value of 60,
// then a day that does not exist (2023 is no leap year).
TEST(DateTimeForm, OkChecksInOrder) {
  struct Case {
    const char* date;
    const char* time;
    const char* scale;
    bool ok;
    const char* message;
  } cases[] = {
      {"2023-05-12", "21:07:3_.50", "0", false, kTimeFormatErrorText},
      {"2023-05-1_", "21:07:33.50", "1.2", false, kDateFormatErrorText},
      {"2023-05-12", "21:07:33.50", "0.000", false, kInvalidPixelSizeText},
      {"2023-05-12", "23:59:60.00", "1.2", false, "seconds error ??"},
      {"2023-02-29", "21:07:33.50", "1.2", false, "invalid date"},
      {"2023-05-12", "21:07:33.50", "1.2", true, ""},
  };
  for (const Case& c : cases) {
    // A fresh message script per case, so each case sees only its own message.
    ScopedScriptedMessages messages;
    DateTimeForm form;
    form.dateText = c.date;
    form.timeText = c.time;
    form.scaleText = c.scale;
    // An untidy exposure never stops OK in any case.
    form.exposureText = "12x0";
    EXPECT_EQ(form.CheckForOk(), c.ok) << c.date << " " << c.time;
    if (c.ok) {
      EXPECT_TRUE(messages->texts().empty());
    } else {
      ASSERT_EQ(messages->texts().size(), 1u) << c.date << " " << c.time;
      EXPECT_EQ(messages->texts()[0], c.message);
    }
  }
}

TEST(DateTimeForm, OkGivesTheImageDateTimeAndExposure) {
  FitsImage image;
  Fill(image, "2023-05-12", "21:07:33.50", 120);
  DateTimeForm form = DateTimeFormForImage(image);
  form.dateText = "2023-05-13";
  form.timeText = "01:02:03.04";
  form.exposureText = "30.5";
  ApplyDateTimeForm(form, image);
  EXPECT_EQ(image.dateObs, "2023-05-13");
  EXPECT_EQ(image.timeObs, "01:02:03.04");
  EXPECT_DOUBLE_EQ(image.exposure, 30.5);
}
