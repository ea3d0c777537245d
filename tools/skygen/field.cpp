#include "tools/skygen/field.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmora::skygen {
namespace {

struct LineReader {
  int line = 0;
  std::vector<std::string> words;

  [[noreturn]] void Fail(const std::string& what) const {
    throw FieldError("line " + std::to_string(line) + ": " + what);
  }

  void Expect(size_t count) const {
    if (words.size() - 1 != count) {
      Fail("'" + words[0] + "' takes " + std::to_string(count) + " value" +
           (count == 1 ? "" : "s") + ", found " + std::to_string(words.size() - 1));
    }
  }

  double Number(size_t index, double low, double high) const {
    const std::string& word = words[index];
    char* end = nullptr;
    double value = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || !std::isfinite(value)) {
      Fail("'" + word + "' is not a number");
    }
    if (value < low || value > high) {
      std::ostringstream range;
      range << "'" << words[0] << "' must lie between " << low << " and " << high << ", found "
            << word;
      Fail(range.str());
    }
    return value;
  }

  int Integer(size_t index, int low, int high) const {
    double value = Number(index, low, high);
    if (value != std::floor(value)) Fail("'" + words[index] + "' is not a whole number");
    return static_cast<int>(value);
  }

  bool YesNo(size_t index) const {
    const std::string& word = words[index];
    if (word == "yes" || word == "1") return true;
    if (word == "no" || word == "0") return false;
    Fail("'" + words[0] + "' takes yes or no, found '" + word + "'");
  }

  SkyPosition Position(size_t raIndex) const {
    auto ra = ParseRa(words[raIndex]);
    if (!ra) Fail("'" + words[raIndex] + "' is not a right ascension (hh:mm:ss.sss or degrees)");
    auto dec = ParseDec(words[raIndex + 1]);
    if (!dec) Fail("'" + words[raIndex + 1] + "' is not a declination (+dd:mm:ss.ss or degrees)");
    return {*ra, *dec};
  }

  // Names become file names and the object list's quoted names: letters,
  // digits, '_' and '-' only, so no name can reach outside the output folder.
  std::string Name(size_t index, size_t maxLength) const {
    const std::string& word = words[index];
    if (word.empty() || word.size() > maxLength) {
      Fail("'" + word + "' must have 1 to " + std::to_string(maxLength) + " characters");
    }
    for (char c : word) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
        Fail("'" + word + "' may hold only letters, digits, '_' and '-'");
      }
    }
    return word;
  }
};

// Settings that take one number.
struct NumberSetting {
  const char* key;
  double FieldDescription::*member;
  double low, high;
};
const NumberSetting kNumbers[] = {
    {"scale", &FieldDescription::scale, 0.01, 100},
    {"rotation", &FieldDescription::rotation, -360, 360},
    {"pixel_size", &FieldDescription::pixelSize, 0.1, 100},
    {"fwhm", &FieldDescription::fwhm, 0.1, 60},
    {"sky", &FieldDescription::sky, 0, 1e6},
    {"bias", &FieldDescription::bias, 0, 1e6},
    {"gain", &FieldDescription::gain, 0.01, 1000},
    {"read_noise", &FieldDescription::readNoise, 0, 1000},
    {"zero_point", &FieldDescription::zeroPoint, 0, 40},
    {"saturation", &FieldDescription::saturation, 1, 1e9},
    {"exposure", &FieldDescription::exposure, 0.001, 86400},
    {"interval", &FieldDescription::interval, 0, 86400},
    {"dither", &FieldDescription::dither, 0, 1000},
    {"margin", &FieldDescription::margin, 0, 10000},
    {"min_separation", &FieldDescription::minSeparation, 0, 3600},
    {"proper_motion", &FieldDescription::properMotion, 0, 10000},
    {"bright_star", &FieldDescription::brightStar, -2, 30},
};

// Settings that take one whole number.
struct IntegerSetting {
  const char* key;
  int FieldDescription::*member;
  int low, high;
};
const IntegerSetting kIntegers[] = {
    {"frames", &FieldDescription::frames, 1, 99},
    // The catalogue list numbers its stars in four columns.
    {"stars", &FieldDescription::stars, 0, 9998},
    {"hot_pixels", &FieldDescription::hotPixels, 0, 10000},
};

void ApplyDistortion(const LineReader& r, DistortionTerms& terms) {
  r.Expect(7);
  for (int i = 0; i < 7; ++i) terms[i] = r.Number(i + 1, -50, 50);
}

void Apply(const LineReader& r, FieldDescription& f) {
  const std::string& key = r.words[0];
  for (const NumberSetting& setting : kNumbers) {
    if (key != setting.key) continue;
    r.Expect(1);
    f.*setting.member = r.Number(1, setting.low, setting.high);
    return;
  }
  for (const IntegerSetting& setting : kIntegers) {
    if (key != setting.key) continue;
    r.Expect(1);
    f.*setting.member = r.Integer(1, setting.low, setting.high);
    return;
  }
  if (key == "name") {
    r.Expect(1);
    f.name = r.Name(1, 40);
  } else if (key == "seed") {
    r.Expect(1);
    f.seed = static_cast<std::uint64_t>(r.Integer(1, 0, 2147483647));
  } else if (key == "centre") {
    r.Expect(2);
    f.centre = r.Position(1);
    f.centreGiven = true;
  } else if (key == "mirror") {
    r.Expect(1);
    f.mirror = r.YesNo(1);
  } else if (key == "size") {
    r.Expect(2);
    f.width = r.Integer(1, 16, 16384);
    f.height = r.Integer(2, 16, 16384);
  } else if (key == "distortion_x") {
    ApplyDistortion(r, f.distortionX);
  } else if (key == "distortion_y") {
    ApplyDistortion(r, f.distortionY);
  } else if (key == "bitpix") {
    r.Expect(1);
    f.bitpix = r.Integer(1, -32, 16);
    if (f.bitpix != 16 && f.bitpix != -32) r.Fail("'bitpix' must be 16 or -32");
  } else if (key == "start") {
    // "2026-03-14T21:30:00.000" or "2026-03-14 21:30:00.000".
    if (r.words.size() != 3) r.Expect(1);
    std::string text = r.words.size() == 3 ? r.words[1] + " " + r.words[2] : r.words[1];
    auto instant = ParseInstant(text);
    if (!instant) r.Fail("'" + text + "' is not a time yyyy-mm-ddThh:mm:ss.sss");
    f.start = *instant;
    f.startGiven = true;
  } else if (key == "pointing_error") {
    r.Expect(2);
    f.pointingError = r.Number(1, 0, 600);
    f.pointingErrorAngle = r.Number(2, -360, 360);
  } else if (key == "sky_gradient") {
    r.Expect(2);
    f.skyGradient = r.Number(1, -1e6, 1e6);
    f.skyGradientAngle = r.Number(2, -360, 360);
  } else if (key == "magnitudes") {
    r.Expect(2);
    f.magnitudeBright = r.Number(1, -2, 30);
    f.magnitudeFaint = r.Number(2, -2, 30);
    if (f.magnitudeFaint < f.magnitudeBright) r.Fail("the faint limit comes before the bright one");
  } else if (key == "star_trail") {
    r.Expect(2);
    f.starTrailLength = r.Number(1, 0, 1000);
    f.starTrailAngle = r.Number(2, -360, 360);
  } else if (key == "object") {
    r.Expect(6);
    if (f.objects.size() >= 100) r.Fail("at most 100 objects");
    MovingObject object;
    // The object list keeps names of up to 19 characters, the centroid
    // program uses 12.
    object.name = r.Name(1, 12);
    object.position = r.Position(2);
    object.rate = r.Number(4, 0, 100000);
    object.positionAngle = r.Number(5, -360, 360);
    object.magnitude = r.Number(6, -2, 30);
    f.objects.push_back(object);
  } else {
    r.Fail("unknown setting '" + key + "'");
  }
}

}  // namespace

double FieldDescription::SkyAt(double x, double y) const {
  if (skyGradient == 0.0) return sky;
  const double a = skyGradientAngle * kRadPerDeg;
  const double c = std::cos(a), s = std::sin(a);
  // The frame's extent along the direction, from the first pixel centre to
  // the last: the sky rises by skyGradient over it.
  const double extent = std::fabs(c) * (width - 1) + std::fabs(s) * (height - 1);
  const double along = (x - 0.5 * (width - 1)) * c + (y - 0.5 * (height - 1)) * s;
  return sky + (extent > 0.0 ? skyGradient * along / extent : 0.0);
}

FieldDescription ParseFieldDescription(const std::string& text) {
  FieldDescription field;
  std::istringstream lines(text);
  std::string line;
  LineReader reader;
  while (std::getline(lines, line)) {
    ++reader.line;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    reader.words.clear();
    for (std::string word; words >> word;) reader.words.push_back(word);
    if (reader.words.empty()) continue;
    Apply(reader, field);
  }
  // Times are kept to the millisecond, as the header writes them.
  field.start = std::round(field.start * 1000.0) / 1000.0;
  field.interval = std::round(field.interval * 1000.0) / 1000.0;
  if (!field.centreGiven) throw FieldError("the field has no 'centre'");
  if (!field.startGiven) throw FieldError("the field has no 'start' time");
  if (field.frames > 1 && field.interval < field.exposure) {
    throw FieldError("'interval' is shorter than the exposure: frames would overlap");
  }
  if (std::fabs(field.skyGradient) > 2.0 * field.sky) {
    throw FieldError("'sky_gradient' takes the sky below 0 at the edge of the frame");
  }
  if (field.saturation > 65535.0 && field.bitpix == 16) {
    throw FieldError("'saturation' above 65535 does not fit BITPIX 16");
  }
  return field;
}

FieldDescription ReadFieldDescription(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FieldError("cannot read the field description " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return ParseFieldDescription(text.str());
}

}  // namespace velmora::skygen
