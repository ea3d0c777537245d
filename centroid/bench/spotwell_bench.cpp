// Spotwell's accuracy against the Cramer-Rao bound, and its speed.
//
// Stars: images of Gaussian stars (FWHM 2-4 pixels, optimal SNR 10-300,
// known positions) with photon noise, read noise and a flat sky. Every star
// is measured by a first run of the program from a position up to half a
// pixel off, once with the star match file's width the true mean width and
// once with the star finder's default width of 5 pixels; its fitted position
// is compared with the truth. The bound for each star is the Cramer-Rao bound
// of x (and y) for a pixel-integrated Gaussian with unknown position, flux
// and width on a known sky, under the same noise. Per SNR bin the RMS error
// is given against the RMS bound, with the mean offset, and the stars the run
// did not measure (rejected, or moved off their star).
//
// Short trails: trailed objects of 2 to 16 pixels at any angle, each given as
// object lines at the apertures 2.0 to 6.0 pixels (as the object list gives
// them, with a box of the trail's length plus two FWHM and a slightly wrong
// angle), measured by the first run and the second run of the chain. Their
// errors along and across the trail are given against the bounds of a
// trailed Gaussian with unknown centre, length, direction, width and flux,
// and the spread of the aperture variants of one trail along it.
//
// Speed: one run on a 4096 x 4096 image with a 2000-star star match file.
// Speed again with every star trailed by 8 pixels, as on a frame taken
// without tracking.
//
// Long trails: every star trailed by 190 to 499 pixels, as on a frame
// tracked on a fast mover, at the aperture radius 7 and 30: the time of one
// trail's measurement on one thread, and the positions against the truth.
//
//   spotwell_bench [images] [star aperture radius] [parts]
// parts: s stars, t short trails, p speed, r speed with trailed stars, l long
// trails (190 to 499 pixels, one thread), k keep the files (their folder is
// printed); default "stp".
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "centroid/bench/cramer_rao.h"
#include "centroid/columns.h"
#include "centroid/setup_input.h"
#include "centroid/spotwell.h"
#include "tools/skygen/fits_writer.h"
#include "tools/skygen/random.h"

namespace fs = std::filesystem;
using velmora::skygen::Image;
using velmora::skygen::SkyRandom;
using velmora::spotwell::ReadReal;
using velmora::spotwell::bench::Bounds;
using velmora::spotwell::bench::FisherModel;
using velmora::spotwell::bench::Noise;
using velmora::spotwell::bench::Shape;

namespace {

constexpr Noise kNoise = {1000.0, 2.0, 8.0};  // sky ADU, electrons per ADU, read noise e-
constexpr double kFinderWidth = 5.0;          // the star finder's width when it has none
constexpr double kPi = 3.14159265358979323846;

struct Source {
  Source(int id_, const Shape& shape_) : id(id_), shape(shape_) {}
  int id;
  Shape shape;
  double flux = 0;
  Bounds bounds;
};

std::string FitsBytesOf(const Image& image) {
  velmora::skygen::FitsHeader header;
  header.Real("GAIN", kNoise.gain, "%.3f", "electrons per ADU");
  return velmora::skygen::EncodeFits(header, image, 16);
}

Image Expose(int w, int h, const std::vector<Source>& sources, std::uint64_t seed) {
  Image model{w, h, std::vector<double>(static_cast<size_t>(w) * h, kNoise.sky)};
  for (const Source& s : sources) velmora::spotwell::bench::AddSource(model, s.shape, s.flux);
  SkyRandom random(seed, 7);
  for (double& v : model.pixels)
    v = static_cast<double>(random.Poisson(v * kNoise.gain)) / kNoise.gain +
        random.Normal() * kNoise.read_noise / kNoise.gain;
  return model;
}

std::string StarMatchLine(int id, double gx, double gy, double width, double aperture) {
  char prefix[64];
  // A catalogue-style prefix: numeric identifier, a position, magnitude, number.
  std::snprintf(prefix, sizeof prefix, "%012d  %02d %02d %06.3f  +%02d %02d %05.2f  %5.2f %4d",
                100000 + id, id % 24, id % 60, (id % 600) / 10.0, id % 80, id % 60,
                (id % 6000) / 100.0, 12.0, id % 10000);
  char tail[160];
  std::snprintf(tail, sizeof tail, "%9.2f%9.2f  9999999.9 %6.2f %5.2f    0.00     0.0     0.0%5.1f",
                gx, gy, 0.0, width, aperture);
  return std::string(prefix) + tail;
}

// An object line as the object list gives it (columns 1-12 the name).
std::string ObjectLine(const std::string& name, double x, double y, double length, double width,
                       double angle_deg, double aperture) {
  char line[160];
  std::snprintf(line, sizeof line, "%-12.12s%40s%9.2f%9.2f%12s%6.2f%6.2f%8.2f%17s%4.1f",
                name.c_str(), "", x, y, "", length, width, angle_deg, "", aperture);
  return line;
}

const char* kVelmoraSetup =
    ".FALSE.   \r\n1.5       \r\n3.5       \r\n1.620     \r\n0.0       \r\n3.0       \r\n"
    "10.0      \r\n20        \r\n60        \r\n1         \r\n";

// The lines of a result file by their first 12 columns.
std::map<std::string, std::string> ReadResult(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  std::map<std::string, std::string> lines;
  for (const std::string& l : velmora::spotwell::SplitRecords(whole.str()))
    if (l.size() >= 123) lines[l.substr(0, 12)] = l;
  return lines;
}

// The wall times of a first run and of the second run that follows it,
// and the processor times of the two (on one thread, as the runs take it
// on a busy machine).
struct RunTimes {
  double first = 0, second = 0;
  double first_cpu = 0, second_cpu = 0;
  double Both() const { return first + second; }
};

double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs the program on one image and star match file in folder, the first
// run and, when asked, the second.
RunTimes TimeSpotwell(const fs::path& folder, const Image& image, const std::string& shf,
                      bool second_run, const char* setup = kVelmoraSetup) {
  fs::create_directories(folder / "CODE");
  setenv("VELMORA_DRIVE_C", folder.c_str(), 1);
  std::ofstream(folder / "CODE" / "centroid.setup", std::ios::binary) << setup;
  std::ofstream(folder / "b.fit", std::ios::binary) << FitsBytesOf(image);
  std::ofstream(folder / "b.shf", std::ios::binary) << shf;
  fs::current_path(folder);
  RunTimes times;
  for (const char* input : {"b.shf", "b.cnt"}) {
    if (input[2] == 'c' && !second_run) break;
    const auto start = std::chrono::steady_clock::now();
    const double start_cpu = ProcessorSeconds();
    std::ostringstream out, err;
    if (velmora::spotwell::RunSpotwell({input}, out, err) != 0) std::cerr << err.str();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (input[2] == 's' ? times.first : times.second) = seconds;
    (input[2] == 's' ? times.first_cpu : times.second_cpu) = ProcessorSeconds() - start_cpu;
  }
  return times;
}

// The same, the wall time of both runs.
double RunSpotwell(const fs::path& folder, const Image& image, const std::string& shf,
                   bool second_run) {
  return TimeSpotwell(folder, image, shf, second_run).Both();
}

// A measured position of a result line: not rejected, not moved, with a flux.
bool MeasuredPosition(const std::string& line, double& x, double& y) {
  if (line.size() < 131 || line[70] == ')' || velmora::spotwell::IsAllBlank(line.substr(70, 11)))
    return false;
  auto xv = ReadReal(line, 53, 61), yv = ReadReal(line, 62, 70);
  if (!xv || !yv) return false;
  x = *xv;
  y = *yv;
  return true;
}

struct Bin {
  double lo, hi;
  int sources = 0, measured = 0;
  double sum_dx = 0, sum_dy = 0, sum_sq = 0, sum_crb_sq = 0;
};

// Stars -------------------------------------------------------------------

void StarAccuracy(int images, double aperture, const fs::path& base) {
  for (const bool finder_width : {false, true}) {
    std::vector<Bin> bins = {{10, 20}, {20, 50}, {50, 100}, {100, 300}};
    int total = 0, bright = 0, bright_lost = 0;
    double seconds = 0;
    for (int n = 0; n < images; ++n) {
      SkyRandom random(1000 + n, 1);
      const int w = 1024, h = 1024, spacing = 48;
      std::vector<Source> stars;
      for (int gy = spacing; gy < h - spacing / 2; gy += spacing)
        for (int gx = spacing; gx < w - spacing / 2; gx += spacing) {
          Source s(static_cast<int>(stars.size()) + 1,
                   {gx + random.Uniform(-0.5, 0.5), gy + random.Uniform(-0.5, 0.5),
                    random.Uniform(2.0, 4.0) / 2.3548});
          FisherModel model(s.shape, kNoise);
          s.flux = model.FluxForSnr(std::exp(random.Uniform(std::log(10.0), std::log(300.0))));
          s.bounds = model.At(s.flux);
          stars.push_back(s);
        }
      const Image image = Expose(w, h, stars, 1000 + n);
      // One typical width for the whole image, as the star match file has it.
      double width = kFinderWidth;
      if (!finder_width) {
        width = 0;
        for (const Source& s : stars) width += 2 * s.shape.sigma / stars.size();
      }
      std::string shf = "b.fit\r\n";
      for (const Source& s : stars)
        shf += StarMatchLine(s.id, s.shape.x + random.Uniform(-0.5, 0.5),
                             s.shape.y + random.Uniform(-0.5, 0.5), width, aperture) +
               "\r\n";
      seconds += RunSpotwell(base / ("acc" + std::to_string(n)), image, shf, false);
      const auto lines = ReadResult(base / ("acc" + std::to_string(n)) / "b.cnt");
      total += static_cast<int>(stars.size());
      for (const Source& s : stars) {
        char name[40];
        std::snprintf(name, sizeof name, "%012d", 100000 + s.id);
        auto it = lines.find(name);
        double x = 0, y = 0;
        const bool measured = it != lines.end() && MeasuredPosition(it->second, x, y) &&
                              std::hypot(x - s.shape.x, y - s.shape.y) < 1.0;
        if (s.bounds.snr >= 100) {
          ++bright;
          bright_lost += !measured;
        }
        for (Bin& b : bins) {
          if (s.bounds.snr < b.lo || s.bounds.snr >= b.hi) continue;
          ++b.sources;
          if (!measured) break;
          ++b.measured;
          const double dx = x - s.shape.x, dy = y - s.shape.y;
          b.sum_dx += dx;
          b.sum_dy += dy;
          b.sum_sq += 0.5 * (dx * dx + dy * dy);
          b.sum_crb_sq += 0.5 * (s.bounds.x * s.bounds.x + s.bounds.y * s.bounds.y);
        }
      }
    }
    std::printf(
        "\nStars: %d images of 1024 x 1024, %d stars, FWHM 2-4 px, sky %.0f ADU, gain %.1f, "
        "read noise %.0f e-, aperture %.1f px, star match width %s\n",
        images, total, kNoise.sky, kNoise.gain, kNoise.read_noise, aperture,
        finder_width ? "5.00 (the finder's)" : "the true mean");
    std::printf("%-10s %6s %8s %10s %10s %7s %9s %9s\n", "SNR", "stars", "measured", "RMS err",
                "RMS bound", "ratio", "mean dx", "mean dy");
    for (const Bin& b : bins) {
      if (!b.measured) {
        std::printf("%4.0f-%-5.0f %6d %8d\n", b.lo, b.hi, b.sources, 0);
        continue;
      }
      const double rms = std::sqrt(b.sum_sq / b.measured);
      const double crb = std::sqrt(b.sum_crb_sq / b.measured);
      std::printf("%4.0f-%-5.0f %6d %8d %10.4f %10.4f %7.2f %+9.4f %+9.4f\n", b.lo, b.hi, b.sources,
                  b.measured, rms, crb, rms / crb, b.sum_dx / b.measured, b.sum_dy / b.measured);
    }
    std::printf("Brightest (SNR >= 100) not measured in the first run: %d of %d\n", bright_lost,
                bright);
    std::printf("Time of the runs: %.1f s\n", seconds);
  }
}

// Short trails --------------------------------------------------------------

struct TrailBin {
  int sources = 0, lost = 0, variants = 0;
  double sum_along_sq = 0, sum_across_sq = 0, crb_along_sq = 0, crb_across_sq = 0;
  double sum_spread = 0, max_spread = 0;
};

void TrailAccuracy(int images, const fs::path& base) {
  const std::vector<double> lengths = {2, 4, 8, 16};
  const std::vector<double> snr_edges = {20, 50, 100, 300};
  const std::vector<double> apertures = {2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0};
  // [run][length][snr bin]
  std::vector<std::vector<std::vector<TrailBin>>> bins(
      2, std::vector<std::vector<TrailBin>>(lengths.size(), std::vector<TrailBin>(3)));
  double seconds = 0;
  for (int n = 0; n < images; ++n) {
    SkyRandom random(5000 + n, 1);
    const int w = 1024, h = 1024, spacing = 64;
    std::vector<Source> trails;
    std::vector<size_t> length_of;
    std::vector<int> bin_of;
    for (int gy = spacing; gy < h - spacing / 2; gy += spacing)
      for (int gx = spacing; gx < w - spacing / 2; gx += spacing) {
        const size_t li = trails.size() % lengths.size();
        Source s(
            static_cast<int>(trails.size()) + 1,
            {gx + random.Uniform(-0.5, 0.5), gy + random.Uniform(-0.5, 0.5),
             random.Uniform(2.0, 4.0) / 2.3548, lengths[li], random.Uniform(-kPi / 2, kPi / 2)});
        FisherModel model(s.shape, kNoise);
        const double snr = std::exp(random.Uniform(std::log(20.0), std::log(300.0)));
        s.flux = model.FluxForSnr(snr);
        s.bounds = model.At(s.flux);
        int bin = 0;
        while (bin + 1 < 3 && snr >= snr_edges[bin + 1]) ++bin;
        trails.push_back(s);
        length_of.push_back(li);
        bin_of.push_back(bin);
      }
    const Image image = Expose(w, h, trails, 5000 + n);
    // One catalogue star so that the file is a first run's star match file.
    std::string shf = "b.fit\r\n" + StarMatchLine(1, 10, 10, 2.0, 3.0) + "\r\n";
    for (const Source& s : trails) {
      // The object list's box: the trail and two FWHM around it, drawn by
      // hand at a slightly wrong angle, centred up to half a pixel off.
      const double fwhm = 2.3548 * s.shape.sigma;
      const double box_width = std::max(2.0, std::round(2.0 * fwhm * 10) / 10);
      const double angle = s.shape.angle * 180 / kPi + random.Uniform(-5, 5);
      const double x = s.shape.x + random.Uniform(-0.5, 0.5);
      const double y = s.shape.y + random.Uniform(-0.5, 0.5);
      for (size_t v = 0; v < apertures.size(); ++v) {
        char name[40];
        std::snprintf(name, sizeof name, "T%04dV%zu", s.id, v);
        shf += ObjectLine(name, x, y, s.shape.length + box_width, box_width, angle, apertures[v]) +
               "\r\n";
      }
    }
    const fs::path folder = base / ("trail" + std::to_string(n));
    seconds += RunSpotwell(folder, image, shf, true);
    const char* results[2] = {"b.cnt", "b.ast"};
    for (int run = 0; run < 2; ++run) {
      const auto lines = ReadResult(folder / results[run]);
      for (size_t t = 0; t < trails.size(); ++t) {
        const Source& s = trails[t];
        TrailBin& b = bins[run][length_of[t]][bin_of[t]];
        ++b.sources;
        const double c = std::cos(s.shape.angle), sn = std::sin(s.shape.angle);
        double lo = 1e9, hi = -1e9;
        bool lost = false;
        for (size_t v = 0; v < apertures.size(); ++v) {
          char name[40];
          std::snprintf(name, sizeof name, "T%04dV%zu", s.id, v);
          auto it = lines.find((std::string(name) + "            ").substr(0, 12));
          double x = 0, y = 0;
          if (it == lines.end() || !MeasuredPosition(it->second, x, y) ||
              std::hypot(x - s.shape.x, y - s.shape.y) > 2.0) {
            lost = true;
            continue;
          }
          const double along = (x - s.shape.x) * c + (y - s.shape.y) * sn;
          const double across = (y - s.shape.y) * c - (x - s.shape.x) * sn;
          ++b.variants;
          b.sum_along_sq += along * along;
          b.sum_across_sq += across * across;
          b.crb_along_sq += s.bounds.along * s.bounds.along;
          b.crb_across_sq += s.bounds.across * s.bounds.across;
          lo = std::min(lo, along);
          hi = std::max(hi, along);
        }
        b.lost += lost;
        if (hi >= lo) {
          b.sum_spread += hi - lo;
          b.max_spread = std::max(b.max_spread, hi - lo);
        }
      }
    }
  }
  for (int run = 0; run < 2; ++run) {
    std::printf(
        "\nShort trails, %s run: %d images of 1024 x 1024, FWHM 2-4 px, %zu aperture variants "
        "(2.0-6.0 px) per trail\n",
        run == 0 ? "first" : "second", images, apertures.size());
    std::printf("%6s %-8s %6s %5s %9s %9s %6s %9s %9s %6s %7s %7s\n", "length", "SNR", "trails",
                "lost", "RMS along", "bound", "ratio", "RMS acr.", "bound", "ratio", "spread",
                "max");
    for (size_t li = 0; li < lengths.size(); ++li)
      for (int bi = 0; bi < 3; ++bi) {
        const TrailBin& b = bins[run][li][bi];
        if (!b.variants) {
          std::printf("%6.0f %3.0f-%-4.0f %6d %5d\n", lengths[li], snr_edges[bi], snr_edges[bi + 1],
                      b.sources, b.lost);
          continue;
        }
        const double along = std::sqrt(b.sum_along_sq / b.variants);
        const double crb_along = std::sqrt(b.crb_along_sq / b.variants);
        const double across = std::sqrt(b.sum_across_sq / b.variants);
        const double crb_across = std::sqrt(b.crb_across_sq / b.variants);
        std::printf("%6.0f %3.0f-%-4.0f %6d %5d %9.4f %9.4f %6.2f %9.4f %9.4f %6.2f %7.3f %7.3f\n",
                    lengths[li], snr_edges[bi], snr_edges[bi + 1], b.sources, b.lost, along,
                    crb_along, along / crb_along, across, crb_across, across / crb_across,
                    b.sum_spread / std::max(1, b.sources - b.lost), b.max_spread);
      }
  }
  std::printf("Time of the trail runs (both runs): %.1f s\n", seconds);
}

// Speed -------------------------------------------------------------------

// One run on 4096 x 4096 with 2000 stars, untrailed or (as on a frame
// taken without tracking) all trailed by the same length and angle.
void Speed(double aperture, const fs::path& base, double trail) {
  SkyRandom random(77, 1);
  std::vector<Source> stars;
  double width = 0;
  for (int k = 0; k < 2000; ++k) {
    Source s(k + 1, {60 + (k % 45) * 88 + random.Uniform(-0.5, 0.5),
                     60 + (k / 45) * 88 + random.Uniform(-0.5, 0.5),
                     random.Uniform(2.0, 4.0) / 2.3548, trail, 0.3});
    s.flux = FisherModel(s.shape, kNoise)
                 .FluxForSnr(std::exp(random.Uniform(std::log(10.0), std::log(300.0))));
    width += 2 * s.shape.sigma / 2000;
    stars.push_back(s);
  }
  const Image image = Expose(4096, 4096, stars, 77);
  std::string shf = "b.fit\r\n";
  for (const Source& s : stars) {
    std::string line = StarMatchLine(s.id, s.shape.x + random.Uniform(-0.5, 0.5),
                                     s.shape.y + random.Uniform(-0.5, 0.5), width, aperture);
    if (trail > 0) {
      // The finder's typical shape: the trail's length and angle.
      char shape[32];
      std::snprintf(shape, sizeof shape, "%7.2f", trail);
      line.replace(81, 7, shape);
      std::snprintf(shape, sizeof shape, "%8.2f", 0.3 * 180 / kPi);
      line.replace(94, 8, shape);
    }
    shf += line + "\r\n";
  }
  const fs::path folder = base / (trail > 0 ? "speed_trailed" : "speed");
  const double seconds = RunSpotwell(folder, image, shf, false);
  int measured = 0;
  for (const auto& [name, line] : ReadResult(folder / "b.cnt")) {
    double x, y;
    measured += MeasuredPosition(line, x, y);
  }
  std::printf("\nSpeed: 2000-star star match file on 4096 x 4096%s: %.2f s (%d stars measured)\n",
              trail > 0 ? ", every star trailed 8 px" : "", seconds, measured);
}

// Long trails -------------------------------------------------------------

// Frames taken while tracking a fast mover: every star trailed by one
// length of 190 to 499 pixels, measured at the aperture radius 7 and at the
// setup's widest, 30, by the first and the second run on one thread. Per
// case: the time of one trail's measurement in each run (the run's time
// over its stars), the stars measured, and the RMS error of their positions
// along and across the trail.
void LongTrails(const fs::path& base) {
  const char* threads = std::getenv("VELMORA_THREADS");
  const std::string kept_threads = threads ? threads : "";
  setenv("VELMORA_THREADS", "1", 1);
  std::printf(
      "\nLong trails: 6 stars of SNR 100-200 on 1400 x 1400, FWHM 3 px, one thread (processor "
      "seconds a star)\n");
  std::printf("%6s %6s %10s %10s %8s %10s %8s %10s %8s\n", "length", "radius", "1st s/star",
              "2nd s/star", "measured", "RMS along", "bound", "RMS acr.", "bound");
  const double angle = 0.3;
  for (const double length : {190.0, 300.0, 499.0})
    for (const double radius : {7.0, 30.0}) {
      SkyRandom random(900 + static_cast<int>(length), 1);
      std::vector<Source> stars;
      for (int k = 0; k < 6; ++k) {
        Source s(k + 1, {350.0 + 700.0 * (k % 2) + random.Uniform(-0.5, 0.5),
                         250.0 + 450.0 * (k / 2) + random.Uniform(-0.5, 0.5), 3.0 / 2.3548, length,
                         angle});
        const FisherModel model(s.shape, kNoise);
        s.flux = model.FluxForSnr(random.Uniform(100.0, 200.0));
        s.bounds = model.At(s.flux);
        stars.push_back(s);
      }
      const Image image = Expose(1400, 1400, stars, 900 + static_cast<int>(length));
      std::string shf = "b.fit\r\n";
      for (const Source& s : stars) {
        // The star finder's typical shape: the trail's length, width and
        // angle, each a little off.
        std::string line = StarMatchLine(s.id, s.shape.x + random.Uniform(-1.0, 1.0),
                                         s.shape.y + random.Uniform(-1.0, 1.0), 3.5, radius);
        char shape[32];
        std::snprintf(shape, sizeof shape, "%7.2f",
                      std::min(499.5, std::round(length + random.Uniform(-3, 3))));
        line.replace(81, 7, shape);
        std::snprintf(shape, sizeof shape, "%8.2f", angle * 180 / kPi + random.Uniform(-0.5, 0.5));
        line.replace(94, 8, shape);
        shf += line + "\r\n";
      }
      const fs::path folder = base / ("long" + std::to_string(static_cast<int>(length)) + "_" +
                                      std::to_string(static_cast<int>(radius)));
      const RunTimes times = TimeSpotwell(folder, image, shf, true);
      int measured = 0;
      double along_sq = 0, across_sq = 0, crb_along_sq = 0, crb_across_sq = 0;
      const auto lines = ReadResult(folder / "b.ast");
      for (const Source& s : stars) {
        char name[40];
        std::snprintf(name, sizeof name, "%012d", 100000 + s.id);
        auto it = lines.find(name);
        double x = 0, y = 0;
        if (it == lines.end() || !MeasuredPosition(it->second, x, y) ||
            std::hypot(x - s.shape.x, y - s.shape.y) > 2.0)
          continue;
        ++measured;
        const double c = std::cos(angle), sn = std::sin(angle);
        const double along = (x - s.shape.x) * c + (y - s.shape.y) * sn;
        const double across = (y - s.shape.y) * c - (x - s.shape.x) * sn;
        along_sq += along * along;
        across_sq += across * across;
        crb_along_sq += s.bounds.along * s.bounds.along;
        crb_across_sq += s.bounds.across * s.bounds.across;
      }
      std::printf("%6.0f %6.1f %10.3f %10.3f %5d/%zu", length, radius,
                  times.first_cpu / stars.size(), times.second_cpu / stars.size(), measured,
                  stars.size());
      if (measured)
        std::printf(" %10.4f %8.4f %10.4f %8.4f", std::sqrt(along_sq / measured),
                    std::sqrt(crb_along_sq / measured), std::sqrt(across_sq / measured),
                    std::sqrt(crb_across_sq / measured));
      std::printf("\n");
      std::fflush(stdout);
    }
  if (threads)
    setenv("VELMORA_THREADS", kept_threads.c_str(), 1);
  else
    unsetenv("VELMORA_THREADS");
}

}  // namespace

int main(int argc, char** argv) {
  const int images = argc > 1 ? std::atoi(argv[1]) : 6;
  const double aperture = argc > 2 ? std::atof(argv[2]) : 7.0;
  const std::string parts = argc > 3 ? argv[3] : "stp";
  const fs::path base = fs::temp_directory_path() / ("spotwell_bench_" + std::to_string(getpid()));
  const fs::path start_folder = fs::current_path();
  if (parts.find('s') != std::string::npos) StarAccuracy(images, aperture, base);
  if (parts.find('t') != std::string::npos) TrailAccuracy(images, base);
  if (parts.find('p') != std::string::npos) Speed(aperture, base, 0);
  if (parts.find('r') != std::string::npos) Speed(aperture, base, 8);
  if (parts.find('l') != std::string::npos) LongTrails(base);
  fs::current_path(start_folder);
  // "k" keeps the images and star match files, to time the program itself.
  if (parts.find('k') != std::string::npos) {
    std::printf("Files kept in %s\n", base.c_str());
  } else {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  return 0;
}
