// Small fixtures for Spotwell's tests: a FITS writer independent of the
// program's reader, and star match lines in the catalogue layout.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "centroid/spotwell.h"

namespace velmora::spotwell::testing {

inline std::string Card(const std::string& key, const std::string& value) {
  std::string c = key;
  c.resize(8, ' ');
  if (!value.empty()) {
    c += "= ";
    std::string v = value;
    if (v.size() < 20) v = std::string(20 - v.size(), ' ') + v;
    c += v;
  }
  c.resize(80, ' ');
  return c;
}

// A FITS file with the given cards (before END) and the pixels in BITPIX
// 16, 32 or -32, big-endian, padded to whole blocks.
inline std::string FitsBytes(int bitpix, int nx, int ny, const std::vector<double>& pixels,
                             std::vector<std::string> extra_cards = {}, int blank_blocks = 0) {
  std::string header = Card("SIMPLE", "T") + Card("BITPIX", std::to_string(bitpix)) +
                       Card("NAXIS", "2") + Card("NAXIS1", std::to_string(nx)) +
                       Card("NAXIS2", std::to_string(ny));
  for (const std::string& c : extra_cards) header += c;
  // Blank cards that push END into a later block.
  header += std::string(static_cast<size_t>(blank_blocks) * 2880, ' ');
  header += Card("END", "");
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  std::string data;
  for (double v : pixels) {
    unsigned char b[4];
    int width = bitpix == 16 ? 2 : 4;
    std::uint32_t raw;
    if (bitpix == 16)
      raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
    else if (bitpix == 32)
      raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v)));
    else {
      float f = static_cast<float>(v);
      std::memcpy(&raw, &f, 4);
    }
    for (int k = 0; k < width; ++k) b[k] = static_cast<unsigned char>(raw >> (8 * (width - 1 - k)));
    data.append(reinterpret_cast<char*>(b), width);
  }
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  return header + data;
}

inline std::string FormatNumber(const char* format, double a) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a);
  return buffer;
}

// Columns 1-52 of a catalogue star line: a GAIA-style numeric identifier,
// RA h m s, Dec sign d m s, magnitude and running number.
inline std::string CataloguePrefix(const std::string& id, int h, int m, double s, char sign, int d,
                                   int dm, double ds, int number) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%-12.12s  %02d %02d %06.3f  %c%02d %02d %05.2f  %5.2f %4d",
                id.c_str(), h, m, s, sign, d, dm, ds, 14.5, number);
  std::string prefix = buffer;
  prefix.resize(52, ' ');
  return prefix;
}

// A star match line: prefix, position and the unmeasured tail.
inline std::string StarMatchLine(const std::string& prefix, double x, double y, double length = 0,
                                 double width = 3.0, double angle = 0) {
  std::string tail = "  9999999.9 " + FormatNumber("%6.2f", length) + " " +
                     FormatNumber("%5.2f", width) +
                     (angle == 0 ? std::string("    0.00") : "  " + FormatNumber("%+6.2f", angle)) +
                     "     0.0     0.0  7.0";
  return prefix + FormatNumber("%9.2f", x) + FormatNumber("%9.2f", y) + tail;
}

// A centroid setup file with the given largest aperture and step (tenths of
// a pixel), from the smallest aperture 2.0, gain 2.0, sky annulus 1.5 to 3.5.
inline std::string SetupText(int maxaper, int stepaper) {
  auto record = [](const std::string& value, const char* comment) {
    std::string text = value;
    text.resize(10, ' ');
    return text + comment + "\r\n";
  };
  return record(".FALSE.", "verbose") + record("1.5", "inner") + record("3.5", "outer") +
         record("2.0", "gain") + record("0.0", "wrap") + record("3.0", "snr") +
         record("10.0", "chauvenet") + record("20", "min") +
         record(std::to_string(maxaper), "max") + record(std::to_string(stepaper), "step");
}

// The first of lines that begins with start, or none.
inline const std::string* FindLine(const std::vector<std::string>& lines,
                                   const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return &l;
  return nullptr;
}

struct RunOutput {
  int status;
  std::string out, err;
};

// One in-process run of the program in the current folder.
// whole_frame_bytes: the largest 16-bit frame held whole (0: every frame is
// read by rows as it is measured).
inline RunOutput RunSpotwellInProcess(const std::vector<std::string>& args,
                                      std::size_t whole_frame_bytes = kWholeFrameBytes) {
  std::ostringstream out, err;
  int status = RunSpotwell(args, out, err, whole_frame_bytes);
  return {status, out.str(), err.str()};
}

// The built program run as a process in the current folder, its two
// output streams kept in files there (removed afterwards). The status is
// -1 when it could not start, -2 when it did not exit by itself.
RunOutput RunSpotwellProcess(const std::vector<std::string>& args);

}  // namespace velmora::spotwell::testing

namespace velmora::spotwell::testing {

// A small synthetic sky: Gaussian (optionally trailed) stars on a flat sky
// with deterministic Poisson-like noise, rounded to whole counts.
struct SynthStar {
  double x, y, flux, sigma;
  double length = 0, angle_deg = 0;  // a trail of this length along angle
};

struct SynthImage {
  int nx, ny;
  double sky;
  std::vector<double> pixels;
};

inline SynthImage MakeSynthImage(int nx, int ny, double sky, const std::vector<SynthStar>& stars,
                                 double gain = 2.0, unsigned seed = 1, bool noise = true) {
  SynthImage im{nx, ny, sky, std::vector<double>(static_cast<size_t>(nx) * ny, sky)};
  for (const SynthStar& s : stars) {
    // Sub-sampled along the trail; a point source is one sample.
    const int samples = s.length > 0 ? static_cast<int>(s.length * 8) + 1 : 1;
    const double ca = std::cos(s.angle_deg * M_PI / 180), sa = std::sin(s.angle_deg * M_PI / 180);
    for (int k = 0; k < samples; ++k) {
      const double t = samples == 1 ? 0 : (k / double(samples - 1) - 0.5) * s.length;
      const double cx = s.x + t * ca, cy = s.y + t * sa;
      const double f = s.flux / samples;
      for (int j = std::max(0, int(cy - 6 * s.sigma));
           j <= std::min(ny - 1, int(cy + 6 * s.sigma) + 1); ++j)
        for (int i = std::max(0, int(cx - 6 * s.sigma));
             i <= std::min(nx - 1, int(cx + 6 * s.sigma) + 1); ++i) {
          const double dx = i - cx, dy = j - cy;
          im.pixels[static_cast<size_t>(j) * nx + i] +=
              f / (2 * M_PI * s.sigma * s.sigma) *
              std::exp(-0.5 * (dx * dx + dy * dy) / (s.sigma * s.sigma));
        }
    }
  }
  if (noise) {
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto uniform = [&] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return ((state >> 11) + 0.5) / 9007199254740992.0;
    };
    for (double& p : im.pixels) {
      const double gauss = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
      p += gauss * std::sqrt(std::max(p, 1.0) / gain);
    }
  }
  for (double& p : im.pixels) p = std::round(p);
  return im;
}

}  // namespace velmora::spotwell::testing
