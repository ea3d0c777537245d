// Instants of the observation's time: seconds from 1970-01-01T00:00 UT,
// Gregorian calendar, and back to the date texts of the headers.
#pragma once

#include <optional>
#include <string>

namespace velmora::image {

// The instant of a date and a time of day.
double CivilInstant(int year, int month, int day, int hour, int minute, double seconds);

// The instant of a date "yyyy-mm-dd" and a time "hh:mm:ss" with or without
// decimals; nothing for texts of another form.
std::optional<double> ObservationInstant(const std::string& date, const std::string& time);

// "yyyy-mm-ddThh:mm:ss.sss" of an instant, to the millisecond.
std::string IsoInstantText(double instant);

// Whether a date card's text says that its time is the middle of the
// exposure ("Mid exposure", "mid-exposure", "MID-EXPOSURE"), in any case.
bool SaysMiddleOfExposure(const std::string& cardText);

}  // namespace velmora::image
