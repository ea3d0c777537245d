#include "catalog/ephemeris_client.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "catalog/text_format.h"
#include "image/coord_text.h"
#include "image/mpc_text.h"
#include "platform/http/http_fetch.h"
#include "platform/message_service.h"

namespace velmora::catalog {
namespace {

using platform::PercentEncodeValue;
using platform::ShowMessage;
using platform::WithReason;

// The two reader families word their failures differently.
enum class Reader { Ephemeris, Position };

constexpr size_t kAnswerCapacity = 15000;
constexpr size_t kMarkerFirst = 10;     // earliest position of an answer marker
constexpr size_t kMarkerLast = 15000;   // latest position of an answer marker
constexpr size_t kScoutKeyFirst = 5;    // a Scout key counts from this block position
constexpr size_t kScoutKeyLast = 1000;  // ... to this one

const char* SizeMessage(Reader reader) {
  return reader == Reader::Ephemeris ? "Error Buffer Reader" : "Read error";
}

// The fetch step shared by the four readers: one GET, at most 15000 bytes
// held (reads of 5000 bytes, none once more than 10000 are held, at most
// ten), the answer text cut at its first zero byte.
std::optional<std::string> FetchAnswer(const std::string& address, Reader reader) {
  platform::HttpReadLimits limits;
  limits.chunkBytes = 5000;
  limits.capacityBytes = kAnswerCapacity;
  limits.stopAboveBytes = 10000;
  limits.maxReads = 10;
  platform::HttpFetchResult fetched = platform::RunHttpFetch(address, limits);
  // Each failure keeps the reader's own words and adds the fetch's reason.
  const std::string reason = platform::FetchFailureReason(fetched);
  switch (fetched.status) {
    case platform::HttpFetchStatus::Cancelled:
      return std::nullopt;  // the user stopped it: nothing to report
    case platform::HttpFetchStatus::SessionFailed:
      ShowMessage(WithReason("INTERNET OPEN ERROR ", reason));
      return std::nullopt;
    case platform::HttpFetchStatus::OpenFailed:
      ShowMessage(WithReason("INTERNET OPEN URL ERROR ", reason));
      return std::nullopt;
    case platform::HttpFetchStatus::ReadFailed:
      if (reader == Reader::Position) {
        ShowMessage(WithReason("INTERNET Connect ERROR ", reason));
        return std::nullopt;
      }
      // What arrived still goes to the size test.
      ShowMessage(WithReason("INTERNET READ ERROR ", reason));
      break;
    case platform::HttpFetchStatus::Ok:
      // A service that refused the request sent its error page, not an
      // ephemeris: its status says why, where "OBJECT NOT FOUND" would not.
      if (!reason.empty()) {
        ShowMessage(WithReason("INTERNET OPEN URL ERROR ", reason));
        return std::nullopt;
      }
      if (reader == Reader::Position && fetched.body.size() < 10) {
        ShowMessage("INTERNET Read ERROR ");
        return std::nullopt;
      }
      break;
  }
  if (fetched.body.size() < 11 || fetched.body.size() > kAnswerCapacity) {
    ShowMessage(SizeMessage(reader));
    return std::nullopt;
  }
  std::string text = std::move(fetched.body);
  text.resize(std::min(text.find('\0'), text.size()));
  return text;
}

// Position of a marker when it lies where an answer carries it.
std::optional<size_t> FindMarker(const std::string& text, const char* marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos || at < kMarkerFirst || at > kMarkerLast) return std::nullopt;
  return at;
}

// The first data row of a Horizons table: the field base B (just after the
// blank that follows the third comma after "$$SOE") and the end of that row.
struct HorizonsRow {
  size_t base = 0;
  size_t end = 0;
};

// -1: no marker (the object is unknown to the service); 0: row found;
// 1: a marker without a complete first row.
int FindHorizonsRow(const std::string& text, size_t needed, HorizonsRow& row) {
  const std::optional<size_t> marker = FindMarker(text, "$$SOE");
  if (!marker) return -1;
  size_t at = *marker;
  for (int i = 0; i < 3 && at != std::string::npos; ++i) {
    at = text.find(',', i == 0 ? at : at + 1);
  }
  if (at == std::string::npos) return 1;
  at = text.find(' ', at + 1);
  if (at == std::string::npos) return 1;
  row.base = at + 1;
  row.end = std::min(text.find('\n', row.base), text.size());
  // The fixed fields must all lie inside the row; a shorter row is not the
  // table the readers were written for.
  return row.end >= row.base + needed ? 0 : 1;
}

// A sexagesimal field of a Horizons row: separators at the two positions,
// blanks (and commas, when asked) turned into '0'.
std::string SexagesimalField(const std::string& text, size_t at, size_t count, size_t first,
                             size_t second, bool commas) {
  std::string field = text.substr(at, count);
  field[first] = ':';
  field[second] = ':';
  for (char& c : field) {
    if (c == ' ' || (commas && c == ',')) c = '0';
  }
  return field;
}

// The value of one key of the Scout median block (double quotes already
// turned into '*'). Quoted values run to their closing quote, bare ones to
// the next ',', '}' or blank; an empty value, "null", a key outside block
// positions 5-1000 or a value without its closing quote give nothing.
std::optional<std::string> ScoutValue(const std::string& block, const std::string& key) {
  const size_t at = block.find(key);
  if (at == std::string::npos || at < kScoutKeyFirst || at > kScoutKeyLast) return std::nullopt;
  size_t i = block.find_first_not_of(" \t\r\n", at + key.size());
  if (i == std::string::npos || block[i] != ':') return std::nullopt;
  i = block.find_first_not_of(" \t\r\n", i + 1);
  if (i == std::string::npos) return std::nullopt;
  std::string value;
  if (block[i] == '*') {
    const size_t close = block.find('*', i + 1);
    if (close == std::string::npos) return std::nullopt;
    value = block.substr(i + 1, close - i - 1);
  } else {
    const size_t stop = block.find_first_of(",} \t\r\n]", i);
    value = block.substr(i, stop == std::string::npos ? std::string::npos : stop - i);
    if (value == "null") return std::nullopt;
  }
  if (value.empty()) return std::nullopt;
  return value;
}

// A Scout value as a number, all its digits kept.
std::optional<double> ScoutNumber(const std::optional<std::string>& value) {
  return value ? StrictNumber(*value) : std::nullopt;
}

// The median block of a Scout answer, or nothing after "OBJECT NOT FOUND".
std::optional<std::string> ScoutMedianBlock(const std::string& text) {
  const std::optional<size_t> marker = FindMarker(text, "median");
  if (!marker) {
    ShowMessage("OBJECT NOT FOUND");
    return std::nullopt;
  }
  std::string block = text.substr(*marker);
  for (char& c : block) {
    if (c == '"') c = '*';
  }
  return block;
}

// The DEC and RA of a Scout median block, in degrees, in the order the
// readers check them; each missing one is reported.
bool ScoutPosition(const std::string& block, double& ra, double& dec) {
  const std::optional<double> decValue = ScoutNumber(ScoutValue(block, "*dec*"));
  if (!decValue) {
    ShowMessage("dec  NOT FOUND");
    return false;
  }
  const std::optional<double> raValue = ScoutNumber(ScoutValue(block, "*ra*"));
  if (!raValue) {
    ShowMessage("ra  NOT FOUND");
    return false;
  }
  ra = *raValue;
  dec = *decValue;
  return true;
}

std::string Cut(std::string text, size_t dropAtEnd) {
  text.resize(text.size() > dropAtEnd ? text.size() - dropAtEnd : 0);
  return text;
}

}  // namespace

std::string BuildHorizonsUrl(std::string observatoryCode, std::string objectName,
                             std::string startTime, std::string stopTime,
                             const std::string& serviceAddress) {
  if (objectName.empty()) {
    ShowMessage("Missing name object");
    return "error";
  }
  return serviceAddress + "/horizons_batch.cgi?batch=1&COMMAND='" + PercentEncodeValue(objectName) +
         "'" + "&CENTER='" + PercentEncodeValue(observatoryCode) + "@399'" +
         "&MAKE_EPHEM=%27YES%27&TABLE_TYPE=%27OBSERVER%27" + "&START_TIME=%27" +
         PercentEncodeValue(startTime) + "%27" + "&STOP_TIME=%27" + PercentEncodeValue(stopTime) +
         "%27" + "&STEP_SIZE=%271 m%27" + "&QUANTITIES=%271,9,4,3,47%27&CSV_FORMAT=%27YES%27";
}

std::string BuildScoutUrl(std::string observatoryCode, std::string designation, std::string mpcDate,
                          const std::string& serviceAddress) {
  if (designation.empty()) {
    ShowMessage("Missing name object");
    return "error";
  }
  return serviceAddress + "/scout.api?tdes=" + PercentEncodeValue(designation) +
         "&obs-code=" + PercentEncodeValue(observatoryCode) +
         "&eph-start=" + PercentEncodeValue(image::MpcDateToIso(mpcDate)) + "&n-orbits=10";
}

int ParseHorizonsEphemeris(const std::string& text, EphemerisAnswer& answer) {
  HorizonsRow row;
  const int found = FindHorizonsRow(text, 113, row);
  if (found != 0) {
    ShowMessage(found < 0 ? "OBJECT NOT FOUND" : SizeMessage(Reader::Ephemeris));
    return -1;
  }
  const size_t b = row.base;
  EphemerisAnswer result;
  result.raText = SexagesimalField(text, b, 11, 2, 5, false);
  result.decText = SexagesimalField(text, b + 13, 12, 3, 6, true);
  result.magnitudeText = text.substr(b + 27, 6);
  result.rateText = text.substr(b + 93, 8);
  result.paText = text.substr(b + 105, 8);
  answer = std::move(result);
  return 0;
}

int ParseHorizonsPosition(const std::string& text, PositionAnswer& answer) {
  HorizonsRow row;
  const int found = FindHorizonsRow(text, 33, row);
  if (found != 0) {
    ShowMessage(found < 0 ? "OBJECT NOT FOUND" : SizeMessage(Reader::Position));
    return -1;
  }
  const size_t b = row.base;
  answer.positionText = SexagesimalField(text, b, 8, 2, 5, false) + " " +
                        SexagesimalField(text, b + 13, 9, 3, 6, false);
  answer.magnitude = std::atof(text.substr(b + 27, 6).c_str());
  return 0;
}

int ParseScoutEphemeris(const std::string& text, EphemerisAnswer& answer) {
  const std::optional<std::string> block = ScoutMedianBlock(text);
  if (!block) return -1;
  double ra = 0, dec = 0;
  if (!ScoutPosition(*block, ra, dec)) return -1;
  EphemerisAnswer result;
  result.decText = image::FormatDecSexagesimal(dec);
  result.raText = image::FormatRaSexagesimal(ra);
  result.magnitudeText = ScoutValue(*block, "*vmag*").value_or("Mag.= ???");
  result.rateText = ScoutValue(*block, "*rate*").value_or("Vel.= ???");
  result.paText = ScoutValue(*block, "*pa*").value_or("P.A.= ???");
  answer = std::move(result);
  return 0;
}

int ParseScoutPosition(const std::string& text, PositionAnswer& answer) {
  const std::optional<std::string> block = ScoutMedianBlock(text);
  if (!block) return -1;
  double ra = 0, dec = 0;
  if (!ScoutPosition(*block, ra, dec)) return -1;
  answer.positionText =
      Cut(image::FormatRaSexagesimal(ra), 4) + " " + Cut(image::FormatDecSexagesimal(dec), 3);
  answer.magnitude = ScoutNumber(ScoutValue(*block, "*vmag*")).value_or(-999.0);
  return 0;
}

int ReadHorizonsEphemeris(const std::string& address, EphemerisAnswer& answer) {
  const std::optional<std::string> text = FetchAnswer(address, Reader::Ephemeris);
  return text ? ParseHorizonsEphemeris(*text, answer) : -1;
}

int ReadScoutEphemeris(const std::string& address, EphemerisAnswer& answer) {
  const std::optional<std::string> text = FetchAnswer(address, Reader::Ephemeris);
  return text ? ParseScoutEphemeris(*text, answer) : -1;
}

int ReadHorizonsPosition(const std::string& address, PositionAnswer& answer) {
  const std::optional<std::string> text = FetchAnswer(address, Reader::Position);
  return text ? ParseHorizonsPosition(*text, answer) : -1;
}

int ReadScoutPosition(const std::string& address, PositionAnswer& answer) {
  const std::optional<std::string> text = FetchAnswer(address, Reader::Position);
  return text ? ParseScoutPosition(*text, answer) : -1;
}

std::string UnpackPackedNumber(std::string text) {
  if (text.size() != 5) return text;
  const char first = text[0];
  int value = 0;
  if (first >= 'A' && first <= 'Z') {
    value = first - 'A' + 10;
  } else if (first >= 'a' && first <= 'z') {
    value = first - 'a' + 36;
  } else {
    return text;
  }
  for (size_t i = 1; i < 5; ++i) {
    if (text[i] < '0' || text[i] > '9') return text;
  }
  return Format("%2d%s", value, text.substr(1).c_str());
}

}  // namespace velmora::catalog
