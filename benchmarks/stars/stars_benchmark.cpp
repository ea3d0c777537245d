// Benchmarks of the star finder and the catalogue matcher on synthetic data.
//
//   stars_benchmark find [folder]   star finding on a 4096 x 4096 frame of
//                                   about 3000 stars: time and completeness
//                                   at SNR >= 10, beside source-extractor
//   stars_benchmark fields [folder] [runs]
//                                   the automatic star search on the sky
//                                   generator's faint and dense 4096 x 4096
//                                   fields (benchmarks/stars/fields) against
//                                   their truth, beside source-extractor
//   stars_benchmark gradient [folder]
//                                   completeness by SNR and false detections
//                                   on frames whose sky rises across the
//                                   frame by 0 to 16 sky sigmas, automatic
//                                   and dialog searches, beside
//                                   source-extractor
//   stars_benchmark nearmiss [n]    matching over n frames of each near miss
//                                   (true transform just beyond a tolerance:
//                                   all must be refused), just-inside
//                                   versions and lists without the bright
//                                   stars (all must be solved), in sparse,
//                                   medium and dense fields
//   stars_benchmark match           one automatic matching pass, and the
//                                   whole matching command, of 2000 found
//                                   against 15000 catalogue stars: time,
//                                   peak memory
//   stars_benchmark success [n]     matching over n synthetic frames of each
//                                   version of a field (shifted, turned,
//                                   mirrored, scaled, an unrelated list)
//                                   under two sets of tolerances: right,
//                                   refused, wrongly accepted
//   stars_benchmark sweep [folder] [n] [fields] [versions]
//                                   the sky generator's sparse, medium,
//                                   dense, faint and gradient frames (sweep_fields)
//                                   matched as the matching command does
//                                   against n draws of each version of
//                                   their own list (turned 0-15 degrees,
//                                   scaled 0-10 %, shifted up to twice the
//                                   maximum, mirrored, cut at a bright
//                                   magnitude, another sky's list) under
//                                   the default and wide tolerances: every
//                                   version inside right, none outside
//                                   accepted; VELMORA_SWEEP_FIELDS names
//                                   another folder of field descriptions,
//                                   VELMORA_SWEEP_VERSIONS a folder to write
//                                   the versions to for sweep_chain.sh
//
// Each mode runs in its own process so that its peak memory is its own.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/core/auto_matching.h"
#include "benchmarks/stars/field_benchmark.h"
#include "benchmarks/stars/gradient_benchmark.h"
#include "benchmarks/stars/match_sweep.h"
#include "image/fits_image.h"
#include "stars/star_finder.h"
#include "stars/star_matcher.h"
#include "stars/star_shape.h"

extern char** environ;

namespace {

using velmora::image::FitsImage;
namespace stars = velmora::stars;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// --- synthetic frame -----------------------------------------------------------

constexpr int kSize = 4096;
constexpr double kSky = 1000;        // ADU, gain 1
constexpr double kReadNoise = 8;     // ADU
constexpr double kPsfSigma = 1.274;  // FWHM 3 pixels

struct TrueStar {
  double x, y, flux, snr;
};

double Snr(double flux) {
  const double area = 4 * M_PI * kPsfSigma * kPsfSigma;
  return flux / std::sqrt(flux + area * (kSky + kReadNoise * kReadNoise));
}

std::vector<float> RenderFrame(std::vector<TrueStar>& truth, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> position(6, kSize - 7), unit(0, 1);
  truth.clear();
  std::vector<double> signal(static_cast<size_t>(kSize) * kSize, 0);
  for (int k = 0; k < 3000; ++k) {
    // Counts grow towards faint stars; fluxes from SNR 2 to near saturation.
    const double flux = std::min(300 * std::pow(1 - unit(random), -1 / 0.6), 500000.0);
    TrueStar star{position(random), position(random), flux, Snr(flux)};
    truth.push_back(star);
    const double s = kPsfSigma * std::sqrt(2.0);
    for (int r = int(star.y) - 8; r <= int(star.y) + 8; ++r) {
      const double fy = 0.5 * (std::erf((r + 0.5 - star.y) / s) - std::erf((r - 0.5 - star.y) / s));
      for (int c = int(star.x) - 8; c <= int(star.x) + 8; ++c) {
        const double fx =
            0.5 * (std::erf((c + 0.5 - star.x) / s) - std::erf((c - 0.5 - star.x) / s));
        signal[static_cast<size_t>(r) * kSize + c] += flux * fx * fy;
      }
    }
  }
  std::normal_distribution<double> gauss(0, 1);
  std::vector<float> pixels(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) {
    const double variance = kSky + kReadNoise * kReadNoise + signal[i];
    pixels[i] = static_cast<float>(
        std::clamp(kSky + signal[i] + std::sqrt(variance) * gauss(random), 0.0, 65535.0));
  }
  return pixels;
}

// A plain FITS writer of our own for the comparison program: BITPIX -32.
void WriteFits(const std::string& path, const std::vector<float>& pixels) {
  std::string header;
  auto card = [&](const std::string& text) {
    std::string c = text;
    c.resize(80, ' ');
    header += c;
  };
  card("SIMPLE  =                    T");
  card("BITPIX  =                  -32");
  card("NAXIS   =                    2");
  card("NAXIS1  =                 " + std::to_string(kSize));
  card("NAXIS2  =                 " + std::to_string(kSize));
  card("GAIN    =                  1.0");
  card("END");
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  std::ofstream out(path, std::ios::binary);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  std::vector<char> data(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t bits;
    std::memcpy(&bits, &pixels[i], 4);
    data[4 * i] = static_cast<char>(bits >> 24);
    data[4 * i + 1] = static_cast<char>(bits >> 16);
    data[4 * i + 2] = static_cast<char>(bits >> 8);
    data[4 * i + 3] = static_cast<char>(bits);
  }
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  const size_t padding = (2880 - data.size() % 2880) % 2880;
  out.write(std::string(padding, '\0').data(), static_cast<std::streamsize>(padding));
}

// The preparation of the star mask as the automatic star search does it:
// borders cleared, everything not above background + offset zeroed, erosion
// and hole filling (written here only for the benchmark).
struct DisplayStats {
  int background;    // median display value
  double deviation;  // about the mean, of all display values
  double noise;      // robust: 1.4826 x median absolute deviation
};

DisplayStats Statistics(const FitsImage& image) {
  double sum = 0, square = 0;
  std::vector<long> histogram(65536, 0);
  for (int i = 0; i < image.pixelCount; ++i) {
    const double v = image.displayBuffer[i];
    sum += v;
    square += v * v;
    ++histogram[image.displayBuffer[i]];
  }
  auto median = [&](const std::vector<long>& counts) {
    int value = 0;
    for (long seen = counts[0]; seen < image.pixelCount / 2; seen += counts[++value]) {
    }
    return value;
  };
  DisplayStats stats;
  const double mean = sum / image.pixelCount;
  stats.deviation = std::sqrt(square / image.pixelCount - mean * mean);
  stats.background = median(histogram);
  std::vector<long> distances(65536, 0);
  for (int v = 0; v < 65536; ++v) distances[std::abs(v - stats.background)] += histogram[v];
  stats.noise = 1.4826 * median(distances);
  return stats;
}

void PrepareMask(FitsImage& image, float background, double offset) {
  const int w = image.width, h = image.height;
  auto at = [&](auto& buffer, int c, int r) -> uint16_t& {
    return buffer[static_cast<size_t>(r) * w + c];
  };
  image.backgroundLevel = background;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      uint16_t& v = at(image.displayBuffer, c, r);
      if (r < 10 || r >= h - 10 || c < 10 || c >= w - 10 || !(v > image.backgroundLevel + offset)) {
        v = 0;
      }
    }
  }
  image.SaveDisplayToBackup();
  for (int r = 1; r < h - 1; ++r) {
    for (int c = 1; c < w - 1; ++c) {
      auto zero = [&](int dc, int dr) { return at(image.displayBuffer, c + dc, r + dr) == 0; };
      int z = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) z += (dc || dr) && zero(dc, dr);
      }
      const bool sides = (zero(-1, -1) || zero(0, -1) || zero(1, -1)) &&
                         (zero(-1, 1) || zero(0, 1) || zero(1, 1)) &&
                         (zero(-1, -1) || zero(-1, 0) || zero(-1, 1)) &&
                         (zero(1, -1) || zero(1, 0) || zero(1, 1));
      if (z >= 6 || (z >= 5 && sides)) at(image.backupBuffer, c, r) = 0;
    }
  }
  image.RestoreDisplayFromBackup();
  for (int r = 1; r < h - 1; ++r) {
    for (int c = 1; c < w - 1; ++c) {
      if (at(image.displayBuffer, c, r) != 0) continue;
      int total = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc)
          total += (dc || dr) ? at(image.displayBuffer, c + dc, r + dr) : 0;
      }
      at(image.backupBuffer, c, r) = static_cast<uint16_t>(total / 8);
    }
  }
  image.RestoreDisplayFromBackup();
}

// The minimum-length search of the star finding command.
void SearchStars(FitsImage& image, int margin) {
  int best = 0;
  double bestLength = 0;
  for (double e = 10; e >= 3; e = e <= 5 ? e - 1 : e * 0.5) {
    stars::FindStars(image, margin, margin, e);
    image.SaveDisplayToBackup();
    stars::FilterTypicalStarShape(image, 0, 0);
    stars::SortStarsByFlux(image);
    if (image.starCount >= best) bestLength = e;
    best = std::max(best, image.starCount);
  }
  if (bestLength > 0) {
    stars::FindStars(image, margin, margin, bestLength);
    image.SaveDisplayToBackup();
    stars::FilterTypicalStarShape(image, 0, 0);
    image.shapeFilterEnabled = 1;
    stars::SortStarsByFlux(image);
  }
}

struct Point {
  double x, y;
};

// Completeness at SNR >= 10 inside the searched area, and detections with no
// true star within 1.5 pixels.
void Score(const char* name, const std::vector<TrueStar>& truth, const std::vector<Point>& found,
           int margin, double seconds) {
  // Stars whose blob reaches the margin are rejected by design: the
  // scored area keeps 8 pixels (a bright star's radius) inside the scan.
  const double low = margin + 8, high = kSize - margin - 9;
  auto inside = [&](double x, double y) { return x >= low && x <= high && y >= low && y <= high; };
  std::vector<std::vector<int>> grid(64 * 64);
  for (size_t k = 0; k < found.size(); ++k) {
    const int gx = std::clamp(int(found[k].x / 64), 0, 63),
              gy = std::clamp(int(found[k].y / 64), 0, 63);
    grid[gx * 64 + gy].push_back(int(k));
  }
  auto near = [&](double x, double y, const std::vector<Point>& points,
                  const std::vector<std::vector<int>>* index) {
    if (index) {
      const int gx = int(x / 64), gy = int(y / 64);
      for (int a = std::max(gx - 1, 0); a <= std::min(gx + 1, 63); ++a) {
        for (int b = std::max(gy - 1, 0); b <= std::min(gy + 1, 63); ++b) {
          for (int k : (*index)[a * 64 + b]) {
            if (std::hypot(points[k].x - x, points[k].y - y) <= 1.5) return true;
          }
        }
      }
      return false;
    }
    for (const Point& p : points) {
      if (std::hypot(p.x - x, p.y - y) <= 1.5) return true;
    }
    return false;
  };
  int wanted = 0, got = 0, wanted5 = 0, got5 = 0;
  for (const TrueStar& star : truth) {
    if (!inside(star.x, star.y)) continue;
    const bool hit = near(star.x, star.y, found, &grid);
    if (star.snr >= 10) {
      ++wanted;
      got += hit;
    } else if (star.snr >= 5) {
      ++wanted5;
      got5 += hit;
    }
  }
  std::vector<Point> truthPoints;
  for (const TrueStar& star : truth) truthPoints.push_back({star.x, star.y});
  std::vector<std::vector<int>> truthGrid(64 * 64);
  for (size_t k = 0; k < truthPoints.size(); ++k) {
    truthGrid[std::clamp(int(truthPoints[k].x / 64), 0, 63) * 64 +
              std::clamp(int(truthPoints[k].y / 64), 0, 63)]
        .push_back(int(k));
  }
  int counted = 0, spurious = 0;
  for (const Point& p : found) {
    if (!inside(p.x, p.y)) continue;
    ++counted;
    spurious += !near(p.x, p.y, truthPoints, &truthGrid);
  }
  std::printf(
      "%-28s %7.3f s  SNR>=10: %4d / %4d = %5.1f %%   SNR 5-10: %4d / %4d   "
      "detections %5d, spurious %5d\n",
      name, seconds, got, wanted, 100.0 * got / std::max(wanted, 1), got5, wanted5, counted,
      spurious);
}

int RunProgram(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  std::filesystem::current_path(previous);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int FindBenchmark(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::vector<TrueStar> truth;
  const std::vector<float> pixels = RenderFrame(truth, 20261213);
  const std::string fitsPath = folder + "/frame.fits";
  WriteFits(fitsPath, pixels);
  int bright = 0;
  for (const TrueStar& s : truth) bright += s.snr >= 10;
  std::printf("frame %dx%d, %zu stars, %d with SNR >= 10\n", kSize, kSize, truth.size(), bright);

  FitsImage image;
  image.width = image.height = kSize;
  image.AllocateBuffers();
  std::copy(pixels.begin(), pixels.end(), image.pixels.begin());
  const auto [lowest, highest] = std::minmax_element(pixels.begin(), pixels.end());
  image.displayOffset = *lowest;
  image.displayScale = 65535.0f / (*highest - *lowest);
  const int margin = std::min((kSize + kSize) / 80, 40);

  image.ScaleToDisplay();
  const auto display = image.displayBuffer;
  const DisplayStats stats = Statistics(image);
  std::printf("display background %d, deviation of all values %.1f, robust noise %.1f\n",
              stats.background, stats.deviation, stats.noise);
  struct Threshold {
    const char* name;
    double offset;
  };
  // The automatic search's offset: two thirds of 1.5 x the deviation of
  // all display values (stars included); and offsets from the sky noise.
  const Threshold thresholds[] = {
      {"finder, automatic threshold", std::trunc(1.5 * stats.deviation) * 2 / 3},
      {"finder, 1.5 sigma threshold", 1.5 * stats.noise},
      {"finder, 2.5 sigma threshold", 2.5 * stats.noise},
  };
  for (const Threshold& threshold : thresholds) {
    image.displayBuffer = display;
    auto start = Clock::now();
    PrepareMask(image, static_cast<float>(stats.background), threshold.offset);
    const double prepare = Seconds(start);
    const auto mask = image.displayBuffer;
    start = Clock::now();
    stars::FindStars(image, margin, margin, 3);
    const double single = Seconds(start);
    std::vector<Point> unfiltered;
    for (int k = 0; k < image.starCount; ++k) {
      unfiltered.push_back({image.starX[k], image.starY[k]});
    }
    image.SaveDisplayToBackup();
    start = Clock::now();
    SearchStars(image, margin);
    const double search = Seconds(start);
    std::vector<Point> found;
    for (int k = 0; k < image.starCount; ++k) found.push_back({image.starX[k], image.starY[k]});
    std::printf(
        "offset %.1f: mask preparation %.3f s; one FindStars %.3f s; after the search %d stars "
        "(%d before the shape filter), typical shape %.1f x %.1f\n",
        threshold.offset, prepare, single, image.starCount, image.starCountBeforeFilter,
        image.shapeLength, image.shapeWidth);
    Score("  FindStars(3), no filter", truth, unfiltered, margin, single);
    Score(threshold.name, truth, found, margin, search);
  }

  std::ofstream(folder + "/bench.param") << "X_IMAGE\nY_IMAGE\nFLUX_AUTO\n";
  std::ofstream(folder + "/bench.conv")
      << "CONV NORM\n# 3x3 pyramidal convolution mask\n1 2 1\n2 4 2\n1 2 1\n";
  auto start = Clock::now();
  const int status = RunProgram({"source-extractor",
                                 "frame.fits",
                                 "-c",
                                 "none.sex",
                                 "-CATALOG_NAME",
                                 "frame.cat",
                                 "-CATALOG_TYPE",
                                 "ASCII",
                                 "-PARAMETERS_NAME",
                                 "bench.param",
                                 "-FILTER_NAME",
                                 "bench.conv",
                                 "-NTHREADS",
                                 "1",
                                 "-VERBOSE_TYPE",
                                 "QUIET",
                                 "-SATUR_LEVEL",
                                 "65535",
                                 "-GAIN",
                                 "1"},
                                folder);
  const double extractor = Seconds(start);
  if (status != 0) {
    std::printf("source-extractor failed (status %d)\n", status);
    return 1;
  }
  std::vector<Point> extracted;
  std::ifstream catalogue(folder + "/frame.cat");
  double x, y, flux;
  while (catalogue >> x >> y >> flux) extracted.push_back({x - 1, y - 1});  // 1-based
  Score("source-extractor 1 thread", truth, extracted, margin, extractor);
  return 0;
}

// --- matching ------------------------------------------------------------------

// A catalogue star list of 15000 stars in the list's own columns (predicted
// pixel positions, in random order as a catalogue service returns them) and
// the image's found stars: the catalogue laid onto the image by a known
// transform, 30 % of the stars missing, 3 % spurious detections (hot pixels,
// galaxies), 0.15 pixel of centroid noise, brightest first (magnitudes with
// 0.1 of scatter), at most 2000.
struct Frame {
  double shiftX = 0, shiftY = 0;  // at the image centre, pixels
  double turn = 0;                // degrees, as the matcher's rotation argument
  double scale = 1;               // image pixels per list pixel
  bool mirrored = false;          // the image is the list seen mirrored
  bool unrelated = false;         // the found stars belong to another sky
  double magnitudeScatter = 0.1;  // of the image's brightness order against the list's
  double distortion = 0;          // pixels of radial (cubic) distortion at the corners
  int catalogueStars = 15000;     // listed, over the image and 250 pixels around it
  int spurious = 300;             // found stars that are no catalogue star
  double brightCut = 0;           // list magnitudes below this left out (0: none)
};

struct Sky {
  std::vector<float> catX, catY, catMag;
  std::vector<float> foundX, foundY;  // brightest first
  // Where each catalogue star truly lies on the image (no centroid noise).
  std::vector<double> trueX, trueY;
};

constexpr double kCentre = (kSize + 1) / 2;  // the image centre the matcher turns about

void TrueImagePosition(const Frame& frame, double x, double y, double* ix, double* iy) {
  const double t = -frame.turn / 57.2957795130823, c = std::cos(t), s = std::sin(t);
  double u = (x - kCentre) * frame.scale, v = (y - kCentre) * frame.scale;
  if (frame.mirrored) u = -u;
  double px = c * u - s * v, py = s * u + c * v;
  // Optics the linear plate does not describe: pincushion growing with r^3.
  const double corner = kSize / std::sqrt(2.0);
  const double grow = frame.distortion * std::pow(std::hypot(px, py) / corner, 3);
  const double r = std::hypot(px, py);
  if (r > 0) px += grow * px / r, py += grow * py / r;
  *ix = px + kCentre + frame.shiftX;
  *iy = py + kCentre + frame.shiftY;
}

Sky MakeSky(unsigned seed, const Frame& frame) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> position(-250, kSize + 250), unit(0, 1);
  std::normal_distribution<double> gauss(0, 1);
  Sky sky;
  struct Seen {
    double mag;
    float x, y;
  };
  std::vector<Seen> seen;
  auto magnitude = [&] { return 10 + 11 * std::cbrt(unit(random)); };
  for (int k = 0; k < frame.catalogueStars; ++k) {
    const double x = position(random), y = position(random), mag = magnitude();
    sky.catX.push_back(float(x));
    sky.catY.push_back(float(y));
    sky.catMag.push_back(float(mag));
    double ix, iy;
    TrueImagePosition(frame, x, y, &ix, &iy);
    sky.trueX.push_back(ix);
    sky.trueY.push_back(iy);
  }
  // The stars the image shows: this catalogue's, or another sky's.
  std::mt19937_64 other(seed ^ 0x5eedULL);
  for (int k = 0; k < frame.catalogueStars; ++k) {
    double ix = sky.trueX[k], iy = sky.trueY[k], mag = sky.catMag[k];
    if (frame.unrelated) {
      ix = std::uniform_real_distribution<double>(-250, kSize + 250)(other);
      iy = std::uniform_real_distribution<double>(-250, kSize + 250)(other);
      mag = 10 + 11 * std::cbrt(std::uniform_real_distribution<double>(0, 1)(other));
    }
    if (unit(random) < 0.3) continue;  // missing from the image
    ix += 0.15 * gauss(random);
    iy += 0.15 * gauss(random);
    if (ix < 0 || iy < 0 || ix >= kSize || iy >= kSize) continue;
    seen.push_back({mag + frame.magnitudeScatter * gauss(random), float(ix), float(iy)});
  }
  for (int k = 0; k < frame.spurious; ++k) {
    seen.push_back({magnitude(), float(unit(random) * kSize), float(unit(random) * kSize)});
  }
  // A list cut at a bright limit: the image shows the stars it leaves out.
  if (frame.brightCut > 0) {
    size_t kept = 0;
    for (size_t k = 0; k < sky.catX.size(); ++k) {
      if (sky.catMag[k] < frame.brightCut) continue;
      sky.catX[kept] = sky.catX[k], sky.catY[kept] = sky.catY[k], sky.catMag[kept] = sky.catMag[k];
      sky.trueX[kept] = sky.trueX[k], sky.trueY[kept] = sky.trueY[k];
      ++kept;
    }
    for (auto* v : {&sky.catX, &sky.catY, &sky.catMag}) v->resize(kept);
    sky.trueX.resize(kept), sky.trueY.resize(kept);
  }
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.mag < b.mag; });
  seen.resize(std::min<size_t>(seen.size(), 2000));
  for (const Seen& star : seen) {
    sky.foundX.push_back(star.x);
    sky.foundY.push_back(star.y);
  }
  return sky;
}

void LoadSky(stars::StarMatcher& matcher, FitsImage& image, const Sky& sky) {
  for (size_t k = 0; k < sky.catX.size(); ++k) {
    matcher.sourceX[k] = sky.catX[k];
    matcher.sourceY[k] = sky.catY[k];
    matcher.magnitude[k] = sky.catMag[k];
  }
  matcher.catalogStarCount = static_cast<int>(sky.catX.size());
  matcher.cameraX = matcher.cameraY = kCentre;
  matcher.ResetWorkingPositions();
  image.width = image.height = kSize;
  image.centreX = image.centreY = static_cast<int>(kCentre);
  image.starCount = static_cast<int>(sky.foundX.size());
  std::copy(sky.foundX.begin(), sky.foundX.end(), image.starX.begin());
  std::copy(sky.foundY.begin(), sky.foundY.end(), image.starY.begin());
  image.positionAngle = 0;
  image.scaleX = image.scaleY = 1.0;
}

// One pass of the automatic matching: the catalogue pairs of the first
// min(count, 4999) stars up to the magnitude limit, the pairs longer than
// 100 pixels of the brightest found stars, the solution.
double buildSeconds = 0;

int MatchPass(stars::StarMatcher& matcher, const Sky& sky, int foundStars, float limit) {
  const auto start = Clock::now();
  matcher.BuildPairs(std::min(matcher.catalogStarCount, 4999), limit);
  buildSeconds = Seconds(start);
  matcher.pairCount = matcher.hitCount = 0;
  stars::StarPairVoting voting;
  voting.minLength = 100;
  long polls = 0;
  voting.cancel = [&] { return ++polls < 0; };  // the Esc check, never pressed here
  const int n = std::min<int>(foundStars, static_cast<int>(sky.foundX.size()));
  stars::VoteStarPairs(matcher, sky.foundX.data(), sky.foundY.data(), n, voting);
  return matcher.SolveFromVotes();
}

// What the matching command does in automatic processing, up to the
// accepted solution laid onto the catalogue: the voting passes, the
// acceptance threshold, and the matching dialog closing by itself.
struct Outcome {
  bool accepted = false;
  double seconds = 0;
  double worstError = 0;  // pixels, over the catalogue stars inside the image
};

Outcome MatchAsTheCommandDoes(stars::StarMatcher& matcher, const Sky& sky, bool speed) {
  FitsImage image;
  LoadSky(matcher, image, sky);
  uint8_t turned = 0;
  Outcome outcome;
  const auto start = Clock::now();
  const stars::CatalogMatch match =
      velmora::app::MatchImageToCatalogue(image, matcher, turned, speed);
  outcome.seconds = Seconds(start);
  outcome.accepted = match.accepted;
  if (!outcome.accepted) return outcome;
  velmora::app::ApplyAcceptedSolution(image, matcher, turned);
  for (int k = 0; k < matcher.catalogStarCount; ++k) {
    const double x = sky.trueX[k], y = sky.trueY[k];
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) continue;
    outcome.worstError =
        std::max(outcome.worstError, std::hypot(matcher.workX[k] - x, matcher.workY[k] - y));
  }
  return outcome;
}

int MatchBenchmark() {
  Frame frame;
  frame.shiftX = 150.4, frame.shiftY = -120.7, frame.turn = 1.0, frame.scale = 1.003;
  const Sky sky = MakeSky(7, frame);
  std::printf("catalogue %zu stars, found stars %zu\n", sky.catX.size(), sky.foundX.size());
  const long before = PeakMemoryKb();
  stars::StarMatcher matcher;
  FitsImage image;
  LoadSky(matcher, image, sky);
  struct Case {
    const char* name;
    int found;
    float limit;
  };
  for (const Case& c :
       {Case{"60 found stars, limit 20", 60, 20.0f}, Case{"25 found stars, limit 18.5", 25, 18.5f},
        Case{"61 found stars, no limit", 61, 99.0f}}) {
    for (int run = 0; run < 3; ++run) {
      matcher.ResetWorkingPositions();
      const auto start = Clock::now();
      const int kept = MatchPass(matcher, sky, c.found, c.limit);
      std::printf(
          "%-28s run %d: %.3f s (pairs %.3f s), listed pairs %d, hits %d, kept %d, shift (%+.2f, "
          "%+.2f) rotation %+.3f scale error %+.5f\n",
          c.name, run + 1, Seconds(start), buildSeconds, matcher.ListedPairCount(),
          matcher.hitCount, kept, matcher.shiftX, matcher.shiftY, matcher.rotation,
          matcher.scaleError);
    }
  }
  for (bool speed : {true, false}) {
    for (int run = 0; run < 3; ++run) {
      const Outcome outcome = MatchAsTheCommandDoes(matcher, sky, speed);
      std::printf(
          "the matching command, speed optimisation %s, run %d: %.3f s, %s, worst error "
          "%.3f px\n",
          speed ? "on " : "off", run + 1, outcome.seconds,
          outcome.accepted ? "accepted" : "refused", outcome.worstError);
    }
  }
  std::printf("peak memory: %.1f MB (%.1f MB before the matcher)\n", PeakMemoryKb() / 1024.0,
              before / 1024.0);
  return 0;
}

// Matching success over versions of one field, as the matching command
// runs in automatic processing (speed optimisation on, as set up), under
// the default tolerances (shift 200, scale 0.02, tilt 2) and wide ones
// (shift 200, scale 0.06, tilt 359). Each version is either inside the
// tolerances (it must come out right), outside them or a false field (it
// must be refused), or on a tolerance's edge (either). Right: accepted with
// every catalogue star inside the image within 1 pixel of its true place
// (plus the distortion a turn, scale and shift cannot follow); wrongly
// accepted: accepted and not right.
struct Version {
  const char* name;
  double shiftX, shiftY;  // pixels at the image centre, either sign
  double turn;            // degrees, either way
  double scale;           // relative error, either way
  bool mirrored = false;
  bool unrelated = false;
  double magnitudeScatter = 0.1;
  double distortion = 0;
};

enum class Expect { Right, Refused, Either };

Expect Expected(const Version& v, const stars::MatchSettings& s) {
  if (v.mirrored || v.unrelated) return Expect::Refused;
  auto within = [](double value, double limit, double edge) {
    return value < limit - edge ? 1 : value > limit + edge ? -1 : 0;
  };
  // The command retries with the catalogue turned by 180 degrees.
  const double turn = v.turn > 90 ? 180 - v.turn : v.turn;
  const int checks[] = {within(std::max(v.shiftX, v.shiftY), s.maxShift, 5),
                        within(v.scale, s.scaleTolerance, 0.001),
                        s.maxTilt >= 180 ? 1 : within(turn, s.maxTilt, 0.05)};
  if (std::all_of(std::begin(checks), std::end(checks), [](int c) { return c == 1; }))
    return Expect::Right;
  if (std::any_of(std::begin(checks), std::end(checks), [](int c) { return c == -1; }))
    return Expect::Refused;
  return Expect::Either;
}

int SuccessBenchmark(int framesPerVersion) {
  const Version versions[] = {
      {"identical", 0, 0, 0, 0},
      {"pointing 40/30 px off", 40, 30, 0, 0},
      {"turned 0.3 deg", 0, 0, 0.3, 0},
      {"turned 1 deg", 0, 0, 1, 0},
      {"turned 1.9 deg", 0, 0, 1.9, 0},
      {"turned 3 deg", 0, 0, 3, 0},
      {"turned 10 deg", 0, 0, 10, 0},
      {"turned 90 deg", 0, 0, 90, 0},
      {"turned 180 deg", 0, 0, 180, 0},
      {"mirrored", 0, 0, 0, 0, true},
      {"mirrored, 40/30 px, 1 deg", 40, 30, 1, 0, true},
      {"scale off 0.3 %", 0, 0, 0, 0.003},
      {"scale off 1 %", 0, 0, 0, 0.01},
      {"scale off 2 %", 0, 0, 0, 0.02},
      {"scale off 5 %", 0, 0, 0, 0.05},
      {"40/30 px, 1 deg, 1 %", 40, 30, 1, 0.01},
      {"150/100 px, 1.9 deg, 0.3 %", 150, 100, 1.9, 0.003},
      {"40/30 px, 10 deg, 1 %", 40, 30, 10, 0.01},
      {"250/30 px off", 250, 30, 0, 0},
      {"brightness scatter 2 mag", 40, 30, 1, 0.003, false, false, 2.0},
      {"4 px distortion, 1 deg", 40, 30, 1, 0.003, false, false, 0.1, 4.0},
      {"unrelated list", 0, 0, 0, 0, false, true},
  };
  struct Settings {
    const char* name;
    stars::MatchSettings match;
  };
  const Settings settingSets[] = {{"default tolerances", {200, 0.02, 2.0, 3}},
                                  {"wide tolerances", {200, 0.06, 359.0, 3}}};
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> unit(0, 1);
  int wrongAll = 0, missedAll = 0;
  double slowest = 0;
  for (const Settings& settings : settingSets) {
    stars::StarMatcher matcher([&settings] { return settings.match; });
    std::printf("\n%s (shift %d, scale %.2f, tilt %.0f), speed optimisation on\n", settings.name,
                settings.match.maxShift, settings.match.scaleTolerance, settings.match.maxTilt);
    std::printf("%-26s %-8s %6s %8s %8s %10s %9s\n", "version", "expected", "right", "refused",
                "wrong", "worst px", "slowest");
    int right = 0, refused = 0, wrong = 0, total = 0;
    for (const Version& v : versions) {
      const Expect expected = Expected(v, settings.match);
      int vRight = 0, vRefused = 0, vWrong = 0;
      double worst = 0, vSlowest = 0;
      for (int f = 0; f < framesPerVersion; ++f) {
        Frame frame;
        frame.shiftX = unit(random) < 0.5 ? -v.shiftX : v.shiftX;
        frame.shiftY = unit(random) < 0.5 ? -v.shiftY : v.shiftY;
        frame.turn = unit(random) < 0.5 ? -v.turn : v.turn;
        frame.scale = 1 + (unit(random) < 0.5 ? -v.scale : v.scale);
        frame.mirrored = v.mirrored;
        frame.unrelated = v.unrelated;
        frame.magnitudeScatter = v.magnitudeScatter;
        frame.distortion = v.distortion;
        const Sky sky = MakeSky(static_cast<unsigned>(1000 + 37 * total + f), frame);
        const Outcome outcome = MatchAsTheCommandDoes(matcher, sky, true);
        vSlowest = std::max(vSlowest, outcome.seconds);
        if (!outcome.accepted) {
          ++vRefused;
        } else if (outcome.worstError <= 1.0 + v.distortion) {
          ++vRight;
          worst = std::max(worst, outcome.worstError);
        } else {
          ++vWrong;
          worst = std::max(worst, outcome.worstError);
        }
      }
      ++total;
      right += vRight, refused += vRefused, wrong += vWrong;
      wrongAll += vWrong;
      if (expected == Expect::Right) missedAll += vRefused;
      slowest = std::max(slowest, vSlowest);
      const char* expectText = expected == Expect::Right     ? "right"
                               : expected == Expect::Refused ? "refused"
                                                             : "either";
      std::printf("%-26s %-8s %3d/%-2d %5d/%-2d %5d/%-2d %10.3f %8.3fs\n", v.name, expectText,
                  vRight, framesPerVersion, vRefused, framesPerVersion, vWrong, framesPerVersion,
                  worst, vSlowest);
    }
    std::printf("all: %d right, %d refused, %d wrongly accepted\n", right, refused, wrong);
  }
  std::printf(
      "\nwrongly accepted anywhere: %d; refused although inside the tolerances: %d; "
      "slowest match %.3f s\n",
      wrongAll, missedAll, slowest);
  return 0;
}

// Near misses: versions of fields of several densities whose true transform
// lies just beyond one tolerance (rotation, shift, scale) must all be
// refused; those just inside must all be solved right. Also fields whose
// list lacks the frame's brightest stars (cut at a bright limit).
int NearMissBenchmark(int framesPerVersion) {
  struct Density {
    const char* name;
    int catalogue, spurious;
  };
  const Density densities[] = {{"sparse (600 listed)", 600, 20},
                               {"medium (3000 listed)", 3000, 100},
                               {"dense (15000 listed)", 15000, 300}};
  struct NearVersion {
    const char* name;
    double shift, turn, scale, brightCut;
    bool inside;
  };
  const NearVersion versions[] = {
      {"turned 2.05 deg", 20, 2.05, 0.002, 0, false},
      {"turned 2.2 deg", 20, 2.2, 0.002, 0, false},
      {"turned 2.5 deg", 20, 2.5, 0.002, 0, false},
      {"turned 2.8 deg", 20, 2.8, 0.002, 0, false},
      {"shift 201 px", 201, 0.3, 0.002, 0, false},
      {"shift 205 px", 205, 0.3, 0.002, 0, false},
      {"shift 210 px", 210, 0.3, 0.002, 0, false},
      {"shift 220 px", 220, 0.3, 0.002, 0, false},
      {"scale 2.1 %", 20, 0.3, 0.021, 0, false},
      {"scale 2.3 %", 20, 0.3, 0.023, 0, false},
      {"scale 2.6 %", 20, 0.3, 0.026, 0, false},
      {"turned 3.1 deg", 20, 3.1, 0.002, 0, false},
      {"turned 3.5 deg", 20, 3.5, 0.002, 0, false},
      {"turned 4.2 deg", 20, 4.2, 0.002, 0, false},
      {"turned 6 deg", 20, 6, 0.002, 0, false},
      {"scale 3.1 %", 20, 0.3, 0.031, 0, false},
      {"scale 3.5 %", 20, 0.3, 0.035, 0, false},
      {"scale 4.2 %", 20, 0.3, 0.042, 0, false},
      {"shift 260 px", 260, 0.3, 0.002, 0, false},
      {"shift 360 px", 360, 0.3, 0.002, 0, false},
      {"turned 1.95 deg", 20, 1.95, 0.002, 0, true},
      {"shift 195 px", 195, 0.3, 0.002, 0, true},
      {"scale 1.9 %", 20, 0.3, 0.019, 0, true},
      {"list from mag 13", 60, 0.8, 0.004, 13, true},
      {"list from mag 14", 60, 0.8, 0.004, 14, true},
  };
  const stars::MatchSettings settings{200, 0.02, 2.0, 3};
  stars::StarMatcher matcher([&settings] { return settings; });
  std::mt19937_64 random(4711);
  std::uniform_real_distribution<double> unit(0, 1);
  int wrongAll = 0, missedAll = 0, seed = 0;
  for (const Density& density : densities) {
    std::printf("\n%s, tolerances shift 200, scale 0.02, tilt 2\n", density.name);
    std::printf("%-18s %-8s %7s %8s %8s %9s\n", "version", "expected", "right", "refused", "wrong",
                "slowest");
    for (const NearVersion& v : versions) {
      int right = 0, refused = 0, wrong = 0;
      double slowest = 0;
      for (int f = 0; f < framesPerVersion; ++f) {
        Frame frame;
        // The version's edge on one axis, the other axis well inside.
        const bool onX = unit(random) < 0.5;
        const double other = 40 * unit(random);
        frame.shiftX = (unit(random) < 0.5 ? -1 : 1) * (onX ? v.shift : other);
        frame.shiftY = (unit(random) < 0.5 ? -1 : 1) * (onX ? other : v.shift);
        frame.turn = unit(random) < 0.5 ? -v.turn : v.turn;
        frame.scale = 1 + (unit(random) < 0.5 ? -v.scale : v.scale);
        frame.catalogueStars = density.catalogue;
        frame.spurious = density.spurious;
        frame.brightCut = v.brightCut;
        const Sky sky = MakeSky(static_cast<unsigned>(50000 + ++seed), frame);
        const Outcome outcome = MatchAsTheCommandDoes(matcher, sky, true);
        slowest = std::max(slowest, outcome.seconds);
        if (!outcome.accepted) {
          ++refused;
        } else if (v.inside && outcome.worstError <= 1.0) {
          ++right;
        } else {
          ++wrong;
        }
      }
      wrongAll += wrong;
      if (v.inside) missedAll += refused;
      std::printf("%-18s %-8s %4d/%-2d %5d/%-2d %5d/%-2d %8.3fs\n", v.name,
                  v.inside ? "right" : "refused", right, framesPerVersion, refused,
                  framesPerVersion, wrong, framesPerVersion, slowest);
    }
  }
  std::printf("\nwrongly accepted: %d; refused although inside the tolerances: %d\n", wrongAll,
              missedAll);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "find") return FindBenchmark(argc > 2 ? argv[2] : "stars_benchmark_data");
  if (mode == "fields") {
    return velmora::benchmarks::FieldsBenchmark(argc > 2 ? argv[2] : "stars_benchmark_fields",
                                                argc > 3 ? std::atoi(argv[3]) : 3);
  }
  if (mode == "gradient") {
    return velmora::benchmarks::GradientBenchmark(argc > 2 ? argv[2] : "stars_benchmark_gradient");
  }
  if (mode == "match") return MatchBenchmark();
  if (mode == "nearmiss") return NearMissBenchmark(argc > 2 ? std::atoi(argv[2]) : 10);
  if (mode == "success") return SuccessBenchmark(argc > 2 ? std::atoi(argv[2]) : 5);
  if (mode == "sweep") {
    velmora::benchmarks::SweepOptions options;
    if (argc > 2) options.folder = argv[2];
    if (argc > 3) options.variants = std::atoi(argv[3]);
    if (argc > 4) options.fields = argv[4];
    if (argc > 5) options.versions = argv[5];
    if (const char* folder = std::getenv("VELMORA_SWEEP_FIELDS")) options.fieldsFolder = folder;
    if (const char* folder = std::getenv("VELMORA_SWEEP_VERSIONS")) options.versionsFolder = folder;
    return velmora::benchmarks::MatchSweepBenchmark(options);
  }
  std::fprintf(stderr,
               "usage: stars_benchmark find [folder] | fields [folder] [runs] | gradient [folder] "
               "| match | success [frames] | nearmiss [frames] | sweep [folder] [draws] [fields] "
               "[versions]\n");
  return 2;
}
