// MPC designation and date texts: conversions between what a user types or a
// FITS header holds and the Minor Planet Center's packed designations, its
// date form "yyyy mm dd.dddddddd" and the ISO date-time of the Scout service.
//   packed number          00433, C3456 (123456)
//   packed provisional     5 blanks + K19A12B (2019 AB12)
//   compact comet          C2019Y4 (C/2019 Y4)
// Stateless free functions; text arguments are taken by value. A text too
// short for the fields an operation reads throws TextArgumentError.
#pragma once

#include <string>

#include "image/coord_text.h"

namespace velmora::image {

// Packs a typed number or provisional designation, or unpacks a packed one;
// any other text comes back without its leading blanks. Throws
// TextArgumentError for a text that is not a number and has fewer than 5
// characters once its blanks are removed, and, with the reason, for a
// number or provisional designation the packed scheme has no form for
// (numbers from 620000, years outside 1800-2999, cycle counts from 620).
std::string FormatMpcDesignationFields(std::string name);

// "C2019Y4" -> "C/2019 Y4"; every other text unchanged.
std::string UnpackProvisionalDesignation(std::string name);

// A six-digit number from 100000 to 619999 -> its packed form ("C3456");
// every other text unchanged.
std::string PackMinorPlanetNumber(std::string number);

// MPC date of the middle of an exposure: date "yyyy-mm-dd", time
// "hh:mm:ss.ss" (a third decimal is ignored), exposure in seconds as a
// decimal text. Throws TextArgumentError for a date text shorter than 9 or a
// time text shorter than 10 characters.
std::string FormatMpcMidExposureDate(std::string date, std::string time, std::string exposure);

// Days of a month (1-12) of a year; every fourth year is a leap year, as the
// dates of the images and reports have always been counted.
int DaysInMonth(int year, int month);

// Whether an MPC date fills exactly the report's date columns ("yyyy mm
// dd.dddddddd"): a year past 9999 does not.
bool MpcDateFitsItsColumns(const std::string& mpcDate);

// "2023 05 12.34567" -> "2023-05-12T08:17:45" (seconds truncated).
std::string MpcDateToIso(std::string mpcDate);

}  // namespace velmora::image
