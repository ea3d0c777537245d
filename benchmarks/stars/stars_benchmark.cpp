// Benchmarks of the star finder and the catalogue matcher on synthetic data.
//
//   stars_benchmark find [folder]   star finding on a 4096 x 4096 frame of
//                                   about 3000 stars: time and completeness
//                                   at SNR >= 10, beside source-extractor
//   stars_benchmark match           one automatic matching pass against
//                                   15000 catalogue stars: time, peak memory
//   stars_benchmark success [n]     matching success over n synthetic frames
//                                   for each of seven rotations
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
  auto at = [&](std::vector<uint16_t>& buffer, int c, int r) -> uint16_t& {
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
  const std::vector<uint16_t> display = image.displayBuffer;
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
    const std::vector<uint16_t> mask = image.displayBuffer;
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

struct Sky {
  std::vector<float> catX, catY, catMag;
  std::vector<float> foundX, foundY;  // brightest first
  std::vector<int> foundIndex;        // catalogue index of each found star
};

// A catalogue of 15000 stars and the image's found stars: the catalogue
// turned by `angle` degrees and scaled about the centre, shifted, 30 % of
// the stars missing, 0.15 pixel of position noise.
Sky MakeSky(unsigned seed, double shiftX, double shiftY, double angle, double scale) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> position(-250, kSize + 250), unit(0, 1);
  std::normal_distribution<double> gauss(0, 1);
  Sky sky;
  struct Seen {
    double mag;
    int index;
    float x, y;
  };
  std::vector<Seen> seen;
  const double c = std::cos(angle / 57.2957795130823), s = std::sin(angle / 57.2957795130823);
  const double centre = kSize / 2.0;
  for (int k = 0; k < stars::kMaxCatalogStars; ++k) {
    const double x = position(random), y = position(random);
    const double mag = 10 + 11 * std::cbrt(unit(random));
    sky.catX.push_back(float(x));
    sky.catY.push_back(float(y));
    sky.catMag.push_back(float(mag));
    if (unit(random) < 0.3) continue;  // missing from the image
    const double u = (x - centre) * scale, v = (y - centre) * scale;
    const double ix = c * u - s * v + centre + shiftX + 0.15 * gauss(random);
    const double iy = s * u + c * v + centre + shiftY + 0.15 * gauss(random);
    if (ix < 0 || iy < 0 || ix >= kSize || iy >= kSize) continue;
    seen.push_back({mag + 0.1 * gauss(random), k, float(ix), float(iy)});
  }
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.mag < b.mag; });
  seen.resize(std::min<size_t>(seen.size(), 2000));
  for (const Seen& star : seen) {
    sky.foundX.push_back(star.x);
    sky.foundY.push_back(star.y);
    sky.foundIndex.push_back(star.index);
  }
  return sky;
}

void LoadSky(stars::StarMatcher& matcher, const Sky& sky) {
  for (size_t k = 0; k < sky.catX.size(); ++k) {
    matcher.sourceX[k] = sky.catX[k];
    matcher.sourceY[k] = sky.catY[k];
    matcher.magnitude[k] = sky.catMag[k];
  }
  matcher.catalogStarCount = static_cast<int>(sky.catX.size());
  matcher.cameraX = matcher.cameraY = kSize / 2.0;
  matcher.ResetWorkingPositions();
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

int MatchBenchmark() {
  const Sky sky = MakeSky(7, 150.4, -120.7, 1.0, 1.003);
  std::printf("catalogue %zu stars, found stars %zu\n", sky.catX.size(), sky.foundX.size());
  const long before = PeakMemoryKb();
  stars::StarMatcher matcher;
  LoadSky(matcher, sky);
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
          "%-28s run %d: %.3f s (pairs %.3f s), listed pairs %d, hits %d, kept %d, shift (%+.0f, "
          "%+.0f) "
          "rotation %+.2f scale error %+.4f\n",
          c.name, run + 1, Seconds(start), buildSeconds, matcher.ListedPairCount(),
          matcher.hitCount, kept, matcher.shiftX, matcher.shiftY, matcher.rotation,
          matcher.scaleError);
    }
  }
  std::printf("peak memory: %.1f MB (%.1f MB before the matcher)\n", PeakMemoryKb() / 1024.0,
              before / 1024.0);
  return 0;
}

// Matching success by rotation: shifts up to the maximum (200), scale
// within 0.2 %, 30 % of the catalogue missing. A frame succeeds when the
// pass keeps at least 15 hits (the acceptance of 51 found stars or more) and
// the solution, applied as the matching command applies it, puts at least
// 80 % of the 60 brightest found stars within 5 pixels of their catalogue
// star. `sorted`: the catalogue list brightest first (else in random order,
// as a catalogue service returns it).
int SuccessBenchmark(int framesPerAngle, bool sorted) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> unit(-1, 1);
  stars::StarMatcher matcher;
  int total = 0, successes = 0;
  double slowest = 0;
  std::printf("catalogue %s\n", sorted ? "brightest first" : "in random order");
  for (double angle : {0.0, 0.05, 0.1, 0.25, 0.5, 1.0, 2.0}) {
    int ok = 0;
    double worstError = 0;
    for (int f = 0; f < framesPerAngle; ++f) {
      const double shiftX = 199 * unit(random), shiftY = 199 * unit(random);
      const double scale = 1 + 0.002 * unit(random);
      const double turn = unit(random) < 0 ? -angle : angle;
      Sky sky = MakeSky(1000 + total, shiftX, shiftY, turn, scale);
      if (sorted) {
        std::vector<int> order(sky.catX.size()), place(sky.catX.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = int(k);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return sky.catMag[a] < sky.catMag[b]; });
        Sky copy = sky;
        for (size_t k = 0; k < order.size(); ++k) {
          sky.catX[k] = copy.catX[order[k]];
          sky.catY[k] = copy.catY[order[k]];
          sky.catMag[k] = copy.catMag[order[k]];
          place[order[k]] = int(k);
        }
        for (int& index : sky.foundIndex) index = place[index];
      }
      ++total;
      LoadSky(matcher, sky);
      const auto start = Clock::now();
      const int kept = MatchPass(matcher, sky, 60, 20.0f);
      slowest = std::max(slowest, Seconds(start));
      matcher.ResetWorkingPositions();
      matcher.TransformWorkingPositions(matcher.shiftX, matcher.shiftY, matcher.scaleError,
                                        matcher.rotation);
      int close = 0;
      const int n = std::min<int>(60, static_cast<int>(sky.foundX.size()));
      for (int k = 0; k < n; ++k) {
        const int i = sky.foundIndex[k];
        close +=
            std::hypot(matcher.workX[i] - sky.foundX[k], matcher.workY[i] - sky.foundY[k]) <= 5;
      }
      const bool success = kept >= 15 && close >= 0.8 * n;
      ok += success;
      if (success) worstError = std::max(worstError, std::fabs(matcher.rotation + turn));
    }
    successes += ok;
    std::printf(
        "rotation %4.2f deg: %2d / %2d matched (largest rotation error of a match %.3f deg)\n",
        angle, ok, framesPerAngle, worstError);
  }
  std::printf("all: %d / %d, slowest pass %.3f s\n", successes, total, slowest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "find") return FindBenchmark(argc > 2 ? argv[2] : "stars_benchmark_data");
  if (mode == "match") return MatchBenchmark();
  if (mode == "success") {
    const int frames = argc > 2 ? std::atoi(argv[2]) : 10;
    return SuccessBenchmark(frames, false) | SuccessBenchmark(frames, true);
  }
  std::fprintf(stderr, "usage: stars_benchmark find [folder] | match | success [frames]\n");
  return 2;
}
