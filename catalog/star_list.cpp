// The catalog star list: its header, and the GAIA download that fills it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "catalog/catalog_query.h"
#include "catalog/text_format.h"
#include "image/coord_text.h"
#include "image/list_exposure_line.h"
#include "image/sky_model.h"
#include "platform/http/http_fetch.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/win_file.h"

namespace velmora::catalog {
namespace {

constexpr int kIdentifierWidth = 19;  // digits of the longest GAIA source identifier

// One comma-separated field of a TAP answer as a number. The services
// write a value they do not have as an empty field, "null" or "NaN".
enum class Field { Number, Missing, Bad };

bool IsNoValue(std::string text) {
  const size_t begin = text.find_first_not_of(" \t\"");
  if (begin == std::string::npos) return true;
  text = text.substr(begin, text.find_last_not_of(" \t\"") - begin + 1);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == "null" || text == "nan";
}

// A field without the quotes a CSV writer may put around any value.
std::string Unquoted(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t");
  std::string piece = text.substr(begin, end - begin + 1);
  if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') {
    piece = piece.substr(1, piece.size() - 2);
  }
  return piece;
}

Field ParseNumber(const std::string& text, double& value) {
  value = 0.0;
  if (IsNoValue(text)) return Field::Missing;
  const std::optional<double> number = StrictNumber(Unquoted(text));
  if (!number) return Field::Bad;
  value = *number;
  return Field::Number;
}

size_t SplitFields(const std::string& row, std::string fields[], size_t capacity) {
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t comma = row.find(',', start);
    if (count < capacity) fields[count] = row.substr(start, comma - start);
    ++count;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return count;
}

// The identifier columns: the source identifier right-aligned in 19
// characters, of which characters 6-17 are kept (digits 7 to 18 of a full
// 19-digit identifier; a shorter one keeps its digits in the same places).
std::string IdentifierColumns(const std::string& identifier) {
  std::string wide = identifier.size() >= kIdentifierWidth
                         ? identifier.substr(identifier.size() - kIdentifierWidth)
                         : std::string(kIdentifierWidth - identifier.size(), ' ') + identifier;
  return wide.substr(6, 12);
}

// "  hh mm ss.sss" of a right ascension in degrees, brought into 0-24 h and
// rounded once, so that the seconds never print as 60.000.
std::string RaColumns(double raDegrees) {
  const long long perDay = 86'400'000;  // milliseconds of time in 24 h
  long long ms = std::llround(raDegrees / 15.0 * 3'600'000.0);
  ms = ((ms % perDay) + perDay) % perDay;
  const long long hours = ms / 3'600'000;
  const long long minutes = (ms % 3'600'000) / 60'000;
  const double seconds = static_cast<double>(ms % 60'000) / 1000.0;
  return Format("  %02lld %02lld %06.3f", hours, minutes, seconds);
}

// "  +dd mm ss.ss" of a declination in degrees, rounded once.
std::string DecColumns(double decDegrees) {
  long long cs = std::llround(std::fabs(decDegrees) * 360'000.0);  // centiarcseconds
  const char sign = decDegrees < 0 && cs > 0 ? '-' : '+';
  const long long degrees = cs / 360'000;
  const long long minutes = (cs % 360'000) / 6000;
  const double seconds = static_cast<double>(cs % 6000) / 100.0;
  return Format("  %c%02lld %02lld %05.2f", sign, degrees, minutes, seconds);
}

// The running number in its four columns. Numbers from 10000 on (a list
// holds up to 15000) keep their last four digits with leading zeros, so
// they stay numeric, stay apart from the first 9999 and move no column.
std::string NumberColumns(int number) {
  return number < 10000 ? Format("%4d", number) : Format("%04d", number % 10000);
}

// True when the value prints in "%8.2f" without widening its field.
bool FitsEightColumns(double value) { return value > -9999.995 && value < 99999.995; }

// Julian day number of a civil date at 0 h (proleptic Gregorian calendar).
double JulianDay(int year, int month, int day) {
  const int a = (14 - month) / 12;
  const int y = year + 4800 - a;
  const int m = month + 12 * a - 3;
  const long jdn = day + (153 * m + 2) / 5 + 365L * y + y / 4 - y / 100 + y / 400 - 32045;
  return static_cast<double>(jdn) - 0.5;
}

// Whether an answer is no text at all (an image, a compressed file): it
// holds zero bytes or mostly bytes no text has.
bool IsBinary(const std::string& text) {
  const std::string head = text.substr(0, 4096);
  size_t odd = 0;
  for (unsigned char c : head) {
    if (c == 0) return true;
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') ++odd;
  }
  return odd * 10 > head.size();
}

// The first line of a text as a message can show it: control characters
// marked '?', at most 160 characters.
std::string PrintableLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  for (char& c : line) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  if (line.size() > 160) line = line.substr(0, 160) + "...";
  return line;
}

// The first line of an answer as a message can show it; a binary answer
// is only named.
std::string FirstLine(const std::string& text) {
  if (IsBinary(text)) return Format("(%zu bytes of binary data)", text.size());
  return PrintableLine(text);
}

}  // namespace

std::string CatalogQuery::StarListHeaderText() {
  axisRaText = ReplaceChars(axisRaText, ":", ' ');
  axisDecText = ReplaceChars(axisDecText, ":", ' ');

  std::string text = image::ExposureLineText(dateText, timeText, exposureText) + "\n";
  const std::string centreRa = ReplaceChars(centreRaText, ":", ' ');
  const std::string centreDec = ReplaceChars(centreDecText, ":+", ' ');
  text += "Center        " + centreRa + "  " + centreDec + "\n";

  if (axisRaText == "00 00 00.000" && axisDecText == "+00 00 00.00") {
    axisRaText = centreRa;
    axisDecText = centreDec;
    chipOffsetX = cameraX;
    chipOffsetY = cameraY;
  }
  text += "Axis          " + axisRaText + "  " + axisDecText + "\n";
  text += "camera" + std::string(47, ' ') + Format("%8.2f %8.2f\n", cameraX, cameraY);

  const char* chipFormat = chipOffsetX < 0 ? (chipOffsetY < 0 ? "%+8.2f%+8.2f\n" : "%+8.2f %8.2f\n")
                                           : (chipOffsetY < 0 ? "%8.2f%+8.2f\n" : "%8.2f %8.2f\n");
  text += "chip" + std::string(49, ' ') + Format(chipFormat, chipOffsetX, chipOffsetY);
  return text;
}

void CatalogQuery::WriteStarListHeader(std::FILE* file) {
  const std::string text = StarListHeaderText();
  std::fwrite(text.data(), 1, text.size(), file);
}

double CatalogQuery::YearsSinceEpoch(int epochSelector) const {
  if (!applyProperMotion || dateText.size() < 10) return 0.0;
  const long year = image::LeadingInteger(dateText);
  const long month = image::LeadingInteger(dateText.substr(5));
  const long day = image::LeadingInteger(dateText.substr(8));
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31) return 0.0;
  double epoch = 0.0;
  switch (epochSelector) {
    case 1:
      epoch = 2015.0;
      break;
    case 2:
      epoch = 2015.5;
      break;
    case 3:
      epoch = 2016.0;
      break;
    default:
      return 0.0;
  }
  double jd = JulianDay(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
  if (timeText.size() >= 8 && timeText[2] == ':' && timeText[5] == ':') {
    jd += (image::LeadingDecimal(timeText.substr(0, 2)) +
           image::LeadingDecimal(timeText.substr(3, 2)) / 60.0 +
           image::LeadingDecimal(timeText.substr(6)) / 3600.0) /
          24.0;
  }
  // Julian epochs: J2000.0 is JD 2451545.0, a Julian year 365.25 days.
  const double observationEpoch = 2000.0 + (jd - 2451545.0) / 365.25;
  return observationEpoch - epoch;
}

int CatalogQuery::BuildGaiaStarList(const std::string& answer, double cameraX, double cameraY,
                                    int epochSelector, std::string& listText, std::string& error,
                                    bool lastRowComplete, SkippedRows* skipped) {
  error.clear();
  SkippedRows skippedHere;
  if (skipped == nullptr) skipped = &skippedHere;
  *skipped = SkippedRows{};
  const double years = YearsSinceEpoch(epochSelector);
  // Where the stars fall on the image: its own world coordinates when they
  // place it, else its plate about the list's centre at the camera position
  // (the list's scale along the rows, the image's own ratio of the two
  // scales up the columns, its turn, flip and mirror). The list holds each
  // prediction turned back about the camera position by the angle the
  // matcher turns the list by, so that the matcher's working positions are
  // the predictions themselves.
  image::SkyModel model;
  double turn = 0;
  if (image != nullptr && image->worldCoordinates) {
    model = *image->worldCoordinates;
    turn = image::PredictionTurn(*image);
  } else {
    const bool anisotropic = image != nullptr && image->scaleX > 0 && image->scaleY > 0;
    const double scaleY = anisotropic ? plateScale * image->scaleY / image->scaleX : plateScale;
    if (image != nullptr) turn = image->positionAngle;
    model = image::PlateSkyModel({RaTextToDegrees(), DecTextToDegrees()}, cameraX, cameraY,
                                 plateScale, scaleY, turn, image != nullptr ? image->flipX : 0,
                                 image != nullptr ? image->flipY : 0);
  }
  turn /= kDegreesPerRadian;
  const double cosTurn = std::cos(turn), sinTurn = std::sin(turn);

  auto notTable = [&](const std::string& why) {
    error = "GAIA answer is not a star table (" + why + "):\n" + FirstLine(answer);
    return -1;
  };

  // The header row names the six columns of the query.
  if (IsBinary(answer)) return notTable("binary data");
  const size_t headerEnd = answer.find('\n');
  if (headerEnd == std::string::npos) return notTable("no header row");
  {
    std::string header = answer.substr(0, headerEnd);
    if (!header.empty() && header.back() == '\r') header.pop_back();
    std::string names[6];
    if (header.find('<') != std::string::npos || SplitFields(header, names, 6) != 6 ||
        std::any_of(std::begin(names), std::end(names),
                    [](const std::string& n) { return n.find_first_not_of(" \"") == n.npos; })) {
      return notTable("header row without the six columns");
    }
  }

  listText = StarListHeaderText();
  platform::ProgressScope progress("Internet->GAIA ", kMaxCatalogStars);
  int count = 0;
  int rowNumber = 1;  // the header is row 1
  size_t start = headerEnd + 1;
  while (start < answer.size() && count < kMaxCatalogStars) {
    size_t end = answer.find('\n', start);
    if (end == std::string::npos) {
      if (!lastRowComplete) break;  // the answer was cut inside this row
      end = answer.size();
    }
    std::string row = answer.substr(start, end - start);
    start = end + 1;
    ++rowNumber;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.find_first_not_of(" \t") == std::string::npos) continue;

    // A row the table cannot hold is left out and counted; the first one
    // is kept with its reason, so the user sees what came.
    auto badRow = [&](const char* why) {
      if (skipped->count++ == 0) {
        skipped->firstRow = rowNumber;
        skipped->firstReason = why;
        skipped->firstText = PrintableLine(row);
      }
    };
    std::string fields[6];
    if (SplitFields(row, fields, 6) != 6) {
      badRow("not six columns");
      continue;
    }
    const std::string identifier = Unquoted(fields[0]);
    if (identifier.empty() || identifier.find_first_not_of("0123456789") != std::string::npos) {
      badRow("no source identifier");
      continue;
    }
    double ra = 0, dec = 0, pmra = 0, pmdec = 0, g = 0;
    const Field raField = ParseNumber(fields[1], ra);
    const Field decField = ParseNumber(fields[2], dec);
    if (raField == Field::Bad || decField == Field::Bad) {
      badRow("text in the position");
      continue;
    }
    // A star without proper motion keeps its catalogue position.
    if (ParseNumber(fields[3], pmra) == Field::Bad || ParseNumber(fields[4], pmdec) == Field::Bad) {
      badRow("text in the proper motion");
      continue;
    }
    const Field magnitude = ParseNumber(fields[5], g);
    if (magnitude == Field::Bad) {
      badRow("text in the magnitude");
      continue;
    }
    // A source without a position cannot be placed on the image, one
    // without a G magnitude not in the range: only that row is left out.
    if (raField == Field::Missing || decField == Field::Missing) continue;
    if (magnitude == Field::Missing || g < magnitudeMin || g > magnitudeMax) continue;

    // Linear proper motion to the observation date; pmra already carries
    // the cosine of the star's own declination.
    const double cosDec = std::cos(dec / kDegreesPerRadian);
    const double raNow = ra + (cosDec > 1e-9 ? pmra * years / 3'600'000.0 / cosDec : 0.0);
    const double decNow = dec + pmdec * years / 3'600'000.0;

    const std::optional<image::PixelPosition> predicted = model.SkyToPixel(raNow, decNow);
    if (!predicted) continue;  // on the far side of the sky: no place on the image
    const double u = predicted->x - cameraX, v = predicted->r - cameraY;
    ComputeRadialScale(ra, dec);
    const double x = (cosTurn * u - sinTurn * v) * radialScaleX;
    const double y = (sinTurn * u + cosTurn * v) * radialScaleY;
    // A position that would widen its columns lies far off any image.
    if (!FitsEightColumns(cameraX + x) || !FitsEightColumns(cameraY + y)) continue;

    ++count;
    progress.Step();
    listText += IdentifierColumns(identifier);
    listText += RaColumns(raNow);
    listText += DecColumns(decNow);
    listText += Format("  %5.2f ", g) + NumberColumns(count) + " ";
    listText += Format("%8.2f %8.2f     (%5.2f)  (%5.2f) \n", cameraX + x, cameraY + y, x, y);
    if (count == kMaxCatalogStars) {
      platform::ShowMessage("catalog stars >LIMIT stop ectraction");
    }
  }
  return count;
}

int CatalogQuery::DownloadGaiaStarList(std::string listPath, std::string request, double cameraX,
                                       double cameraY, int epochSelector, SkippedRows* skipped) {
  downloadFailure.clear();
  if (request.empty()) {
    downloadFailure = "no GAIA query: the reference catalogue of the setup is no GAIA service";
    return 0;
  }
  platform::HttpReadLimits limits;
  limits.chunkBytes = 8000;
  limits.capacityBytes = 20'000'000;
  const platform::HttpFetchResult fetched = platform::RunHttpFetch(request, limits);
  const std::string reason = platform::FetchFailureReason(fetched);
  switch (fetched.status) {
    case platform::HttpFetchStatus::Cancelled:
      downloadFailure = "the download was stopped";
      return 0;
    case platform::HttpFetchStatus::SessionFailed:
    case platform::HttpFetchStatus::OpenFailed:
      downloadFailure = "GAIA service not reached: " + reason;
      return 0;
    case platform::HttpFetchStatus::ReadFailed:
      downloadFailure = "INTERNET READ ERROR \n" + reason;
      return 0;
    case platform::HttpFetchStatus::Ok:
      break;
  }
  // Only a successful answer is a star list, whatever its body looks like:
  // a service in trouble may send an old or partial table with its error.
  if (fetched.httpStatus < 200 || fetched.httpStatus > 299) {
    downloadFailure =
        Format("GAIA service refused the query (HTTP status %ld):\n", fetched.httpStatus) +
        FirstLine(fetched.body);
    return 0;
  }

  std::string list, error;
  const int count = BuildGaiaStarList(fetched.body, cameraX, cameraY, epochSelector, list, error,
                                      !fetched.cutByLimits, skipped);
  if (count < 0) {
    downloadFailure = error;
    return 0;
  }
  if (count == 0) {
    downloadFailure = Format("no GAIA star of the field is within magnitudes %.1f to %.1f",
                             magnitudeMin, magnitudeMax);
    return 0;
  }
  // Written beside the old list and renamed over it, so a failure keeps it.
  if (!platform::WriteFileAtomic(listPath, list)) {
    downloadFailure = "Cannot write the star list " + listPath;
    return 0;
  }
  return count;
}

}  // namespace velmora::catalog
