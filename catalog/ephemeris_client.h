// Clients of the two ephemeris services: the Horizons batch service
// (numbered, named and provisionally designated objects) and the Scout
// service (unconfirmed objects under a temporary designation).
//
// Build the address with the builder of a service and hand it to a reader
// of the same service. Every reader shows its own failure in a message box
// and answers 0 on success, -1 on failure; its results are valid only
// after 0 and are left untouched otherwise. Calls block until the answer
// is read (or the fetch's time-out ends them).
#pragma once

#include <string>

#include "catalog/service_addresses.h"

namespace velmora::catalog {

// What one ephemeris lookup yields, as texts. The motion rate (arcseconds
// per minute) and the position angle (degrees) are what the caller keeps
// in its scratch record as the last answer's rate and position-angle texts.
struct EphemerisAnswer {
  std::string raText;         // hh:mm:ss.ff (Horizons) or hh:mm:ss.sss (Scout)
  std::string decText;        // sdd:mm:ss.ff
  std::string magnitudeText;  // as the service gave it, or "Mag.= ???"
  std::string rateText;       // as the service gave it, or "Vel.= ???"
  std::string paText;         // as the service gave it, or "P.A.= ???"
};

// What a position reader yields; the caller keeps both in its scratch
// record (position text and magnitude).
struct PositionAnswer {
  std::string positionText;   // "hh:mm:ss +dd:mm:ss"
  double magnitude = -999.0;  // -999.0: the answer gave no usable magnitude
};

// The Horizons request for one object seen from one observatory between
// two times (MPC dates "%04d %02d %011.8f", sent as given), at one-minute
// steps. "error" after the message "Missing name object" when the name is
// empty. Every value is percent-encoded into the address.
std::string BuildHorizonsUrl(std::string observatoryCode, std::string objectName,
                             std::string startTime, std::string stopTime,
                             const std::string& serviceAddress = kHorizonsServiceAddress);

// The Scout request for a temporary designation at an MPC date
// ("YYYY MM DD.dddddddd", sent as YYYY-MM-DDTHH:MM:SS). "error" after
// "Missing name object" when the designation is empty.
std::string BuildScoutUrl(std::string observatoryCode, std::string designation, std::string mpcDate,
                          const std::string& serviceAddress = kScoutServiceAddress);

int ReadHorizonsEphemeris(const std::string& address, EphemerisAnswer& answer);
int ReadScoutEphemeris(const std::string& address, EphemerisAnswer& answer);
int ReadHorizonsPosition(const std::string& address, PositionAnswer& answer);
int ReadScoutPosition(const std::string& address, PositionAnswer& answer);

// A packed five-character permanent number ("A1234") unpacked ("101234");
// any other text unchanged.
std::string UnpackPackedNumber(std::string text);

// The taking apart of answers that were already fetched (the readers'
// second half), for callers and tests that hold an answer text. The
// messages and results are the readers'.
int ParseHorizonsEphemeris(const std::string& answerText, EphemerisAnswer& answer);
int ParseHorizonsPosition(const std::string& answerText, PositionAnswer& answer);
int ParseScoutEphemeris(const std::string& answerText, EphemerisAnswer& answer);
int ParseScoutPosition(const std::string& answerText, PositionAnswer& answer);

}  // namespace velmora::catalog
