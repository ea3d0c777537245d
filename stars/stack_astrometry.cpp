/*
 * Splits an astrometry result file into lines the way a 500-character line store would read them.
 * It reads the plate centre from the first "Axis" line. It averages per-star scale and turn
 * samples over the star lines that come before that line. A pixel-by-pixel mean of several float
 * images completes the set.
 */
#include "stars/stack_astrometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image/coord_text.h"

namespace velmora::stars {

namespace {

// Pi held to single precision, used for every degree conversion in this file.
constexpr double kSinglePi = 3.1415927410125732;

// Lines as a line store of 500 characters reads them: a longer line comes
// in pieces.
std::vector<std::string> StoreLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    const size_t stop = end == std::string::npos ? bytes.size() : end + 1;
    // Pieces hold at most 499 characters, and the newline counts among them. For example, 1000
    // characters plus '\n' give pieces of 499, 499 and 3.
    for (size_t p = at; p < stop; p += 499)
      lines.push_back(bytes.substr(p, std::min<size_t>(499, stop - p)));
    at = stop;
  }
  return lines;
}

bool IsAxisLine(const std::string& line) {
  const size_t at = line.find("xis");
  // A "xis" found at the very first character does not mark an Axis line.
  return at != std::string::npos && at > 0;
}

std::string Field(const std::string& line, size_t column, size_t count) {
  // Columns count from 1. A line shorter than the column gives an empty field.
  if (line.size() < column) return "";
  std::string text = line.substr(column - 1, count);
  // The line end is not part of a field.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string BlanksToColons(std::string text) {
  std::replace(text.begin(), text.end(), ' ', ':');
  return text;
}

}  // namespace

bool ReadAxisCentre(const std::string& bytes, std::string& raText, std::string& decText) {
  for (const std::string& line : StoreLines(bytes)) {
    if (!IsAxisLine(line)) continue;
    raText = BlanksToColons(Field(line, 15, 12));
    decText = BlanksToColons(Field(line, 29, 12));
    return true;
  }
  return false;
}

ScaleRotationEstimate EstimateScaleRotation(const std::string& bytes, int width, int height,
                                            double centreRaDeg, double centreDecDeg) {
  ScaleRotationEstimate result;
  double scaleSum = 0, rotationSum = 0;
  const std::vector<std::string> lines = StoreLines(bytes);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    // When the function returns, lines holds the number of the Axis line or of the last line.
    result.lines = number;
    if (number < 4 || number > 5998) continue;
    const std::string& line = lines[i];
    if (IsAxisLine(line)) {
      if (number > 4 && result.stars > 3) {
        result.ok = true;
        result.measured = true;
        result.scale = scaleSum / result.stars;
        result.rotation = rotationSum / result.stars;
      }
      return result;
    }
    // A line whose field at column 72 reads zero, or is not a number, is not taken as a star.
    if (std::atof(Field(line, 72, 10).c_str()) == 0) continue;
    const std::string ra = BlanksToColons(Field(line, 15, 12));
    // Blanks turned into colons make "::" wherever two blanks stood, so a blank right ascension is
    // skipped.
    if (ra.find("::") != std::string::npos) continue;
    const std::string dec = BlanksToColons(Field(line, 29, 12));
    const double x = std::atof(Field(line, 53, 9).c_str());
    const double y = std::atof(Field(line, 62, 9).c_str());
    const double a = image::ParseRaText(ra);
    const double d = image::ParseDecFixedColumns(dec);
    const double dDec = d - centreDecDeg;
    // The right ascension difference is scaled by cos(dec) so it becomes a distance on the sky in
    // degrees, and s is that distance in arcseconds.
    const double dRa = std::cos(d * kSinglePi / 180) * (centreRaDeg - a);
    const double s = std::sqrt(dDec * dDec + dRa * dRa) * 3600;
    // This is integer division, so a width of 1001 puts the middle at 500.
    const double px = x - width / 2;
    const double py = y - height / 2;
    const double r = std::sqrt(px * px + py * py);
    // The turn is the gap between the absolute angle of the sky offset and that of the pixel
    // offset, in degrees.
    const double turn =
        std::fabs(std::fabs(std::atan(dRa / dDec)) - std::fabs(std::atan(px / py))) * 180 /
        kSinglePi;
    // A star at the image middle or at the plate centre gives no usable sample.
    if (r == 0 || !std::isfinite(s / r) || !std::isfinite(turn)) continue;
    scaleSum += s / r;
    rotationSum += turn;
    ++result.stars;
  }
  // With no Axis line, the means are not filled in, and ok needs only at least 2 stars.
  result.ok = result.lines > 4 && result.stars >= 2;
  return result;
}

std::vector<float> MeanOfImages(const std::vector<const float*>& images, int count) {
  // A negative count gives an empty result, and no images give count zeros.
  std::vector<float> mean(static_cast<size_t>(std::max(count, 0)), 0.0f);
  if (images.empty()) return mean;
  for (int i = 0; i < count; ++i) {
    double sum = 0;
    for (const float* pixels : images) sum += pixels[i];
    mean[i] = static_cast<float>(sum / static_cast<double>(images.size()));
  }
  return mean;
}

}  // namespace velmora::stars
