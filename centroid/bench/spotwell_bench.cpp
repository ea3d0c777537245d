// Spotwell's accuracy against the Cramer-Rao bound, and its speed.
//
// Accuracy: images of Gaussian stars (FWHM 2-4 pixels, optimal SNR 10-300,
// known positions) from the synthetic sky generator, with photon noise,
// read noise and a flat sky. Every star is measured by a first run of the
// program from a position up to half a pixel off, and its fitted position
// compared with the truth. The bound for each star is the Cramer-Rao bound
// of x (and y) for a pixel-integrated Gaussian with unknown position, flux
// and width on a known sky, under the same noise. Per SNR bin the RMS error is given
// against the RMS bound, with the mean offset.
//
// Speed: one run on a 4096 x 4096 image with a 2000-star star match file.
//
//   spotwell_bench [images] [aperture radius]
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "centroid/columns.h"
#include "centroid/setup_input.h"
#include "centroid/spotwell.h"
#include "tools/skygen/fits_writer.h"
#include "tools/skygen/random.h"
#include "tools/skygen/render.h"

namespace fs = std::filesystem;
using velmora::skygen::Image;
using velmora::skygen::SkyRandom;

namespace {

constexpr double kGain = 2.0;       // electrons per ADU
constexpr double kReadNoise = 8.0;  // electrons
constexpr double kSky = 1000.0;     // ADU

double PixelShare(int i, double centre, double sigma) {
  const double k = 1.0 / (sigma * std::sqrt(2.0));
  return 0.5 * (std::erf((i + 0.5 - centre) * k) - std::erf((i - 0.5 - centre) * k));
}

double PixelVariance(double mu) {
  return mu / kGain + (kReadNoise / kGain) * (kReadNoise / kGain) + 1.0 / 12.0;
}

struct Star {
  int id;
  double x, y, sigma, flux;
  double snr = 0, crb_x = 0, crb_y = 0;
};

// Fisher information of (x, y, flux, sigma) for one star; fills the bounds
// of x and y (square roots of the diagonal of the inverse). The sky counts
// as known: the program takes it from an annulus of many more pixels than
// the star's, so a bound with the sky free would flatter the fit.
void CramerRaoBounds(Star& s) {
  constexpr int P = 4;
  std::array<std::array<double, P>, P> f{};
  const int r = static_cast<int>(std::ceil(7 * s.sigma));
  const int ic = static_cast<int>(std::lround(s.x)), jc = static_cast<int>(std::lround(s.y));
  auto model = [&](int i, int j, const std::array<double, P>& p) {
    return kSky + p[2] * PixelShare(i, p[0], p[3]) * PixelShare(j, p[1], p[3]);
  };
  const std::array<double, P> p0 = {s.x, s.y, s.flux, s.sigma};
  const std::array<double, P> h = {1e-4, 1e-4, 1e-3 * s.flux, 1e-5};
  double flux_info = 0;
  for (int j = jc - r; j <= jc + r; ++j)
    for (int i = ic - r; i <= ic + r; ++i) {
      std::array<double, P> d;
      for (int k = 0; k < P; ++k) {
        auto a = p0, b = p0;
        a[k] += h[k];
        b[k] -= h[k];
        d[k] = (model(i, j, a) - model(i, j, b)) / (2 * h[k]);
      }
      const double var = PixelVariance(model(i, j, p0));
      for (int a = 0; a < P; ++a)
        for (int b = 0; b < P; ++b) f[a][b] += d[a] * d[b] / var;
      flux_info += d[2] * d[2] / var;
    }
  // Invert by Gauss-Jordan (the matrix is small and well conditioned).
  std::array<std::array<double, 2 * P>, P> m{};
  for (int a = 0; a < P; ++a) {
    for (int b = 0; b < P; ++b) m[a][b] = f[a][b];
    m[a][P + a] = 1;
  }
  for (int c = 0; c < P; ++c) {
    int pivot = c;
    for (int a = c + 1; a < P; ++a)
      if (std::fabs(m[a][c]) > std::fabs(m[pivot][c])) pivot = a;
    std::swap(m[c], m[pivot]);
    const double div = m[c][c];
    for (double& v : m[c]) v /= div;
    for (int a = 0; a < P; ++a) {
      if (a == c) continue;
      const double factor = m[a][c];
      for (int b = 0; b < 2 * P; ++b) m[a][b] -= factor * m[c][b];
    }
  }
  s.crb_x = std::sqrt(m[0][P + 0]);
  s.crb_y = std::sqrt(m[1][P + 1]);
  // The SNR of an optimal (PSF-weighted) flux measurement, all else known.
  s.snr = s.flux * std::sqrt(flux_info);
}

// The flux that gives a star the wanted optimal SNR.
double FluxForSnr(double snr, const Star& shape) {
  double lo = 1, hi = 1e8;
  for (int k = 0; k < 60; ++k) {
    Star s = shape;
    s.flux = std::sqrt(lo * hi);
    CramerRaoBounds(s);
    (s.snr < snr ? lo : hi) = s.flux;
  }
  return std::sqrt(lo * hi);
}

std::string FitsBytesOf(const Image& image) {
  velmora::skygen::FitsHeader header;
  header.Real("GAIN", kGain, "%.3f", "electrons per ADU");
  return velmora::skygen::EncodeFits(header, image, 16);
}

Image Expose(int w, int h, const std::vector<Star>& stars, std::uint64_t seed) {
  Image model{w, h, std::vector<double>(static_cast<size_t>(w) * h, kSky)};
  for (const Star& s : stars) velmora::skygen::AddGaussian(model, s.x, s.y, s.sigma, s.flux);
  SkyRandom random(seed, 7);
  for (double& v : model.pixels)
    v = static_cast<double>(random.Poisson(v * kGain)) / kGain +
        random.Normal() * kReadNoise / kGain;
  return model;
}

std::string StarMatchLine(const Star& s, double gx, double gy, double width, double aperture) {
  char prefix[64];
  // A catalogue-style prefix: numeric identifier, a position, magnitude, number.
  std::snprintf(prefix, sizeof prefix, "%012d  %02d %02d %06.3f  +%02d %02d %05.2f  %5.2f %4d",
                100000 + s.id, s.id % 24, s.id % 60, (s.id % 600) / 10.0, s.id % 80, s.id % 60,
                (s.id % 6000) / 100.0, 12.0, s.id % 10000);
  char tail[160];
  std::snprintf(tail, sizeof tail, "%9.2f%9.2f  9999999.9 %6.2f %5.2f    0.00     0.0     0.0%5.1f",
                gx, gy, 0.0, width, aperture);
  return std::string(prefix) + tail;
}

const char* kVelmoraSetup =
    ".FALSE.   \r\n1.5       \r\n3.5       \r\n1.620     \r\n0.0       \r\n3.0       \r\n"
    "10.0      \r\n20        \r\n60        \r\n1         \r\n";

// Runs the program on one image and star list in folder; returns the
// result lines by star id, and the wall time of the run.
std::map<int, std::string> MeasureWithSpotwell(const fs::path& folder, const Image& image,
                                               const std::vector<Star>& stars, SkyRandom& random,
                                               double aperture, double& seconds) {
  fs::create_directories(folder / "CODE");
  setenv("VELMORA_DRIVE_C", folder.c_str(), 1);
  std::ofstream(folder / "CODE" / "centroid.setup", std::ios::binary) << kVelmoraSetup;
  std::ofstream(folder / "b.fit", std::ios::binary) << FitsBytesOf(image);
  std::string shf = "b.fit\r\n";
  // One typical width for the whole image, as the star match file has it.
  double mean_width = 0;
  for (const Star& s : stars) mean_width += 2 * s.sigma / stars.size();
  for (const Star& s : stars)
    shf += StarMatchLine(s, s.x + random.Uniform(-0.5, 0.5), s.y + random.Uniform(-0.5, 0.5),
                         mean_width, aperture) +
           "\r\n";
  std::ofstream(folder / "b.shf", std::ios::binary) << shf;
  fs::current_path(folder);
  std::ostringstream out, err;
  const auto start = std::chrono::steady_clock::now();
  const int status = velmora::spotwell::RunSpotwell({"b.shf"}, out, err);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) std::cerr << err.str();
  std::map<int, std::string> lines;
  std::ifstream in(folder / "b.cnt", std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  for (const std::string& l : velmora::spotwell::SplitRecords(whole.str())) {
    if (l.size() < 147) continue;
    lines[std::atoi(l.substr(0, 12).c_str()) - 100000] = l;
  }
  return lines;
}

struct Bin {
  double lo, hi;
  int stars = 0, measured = 0;
  double sum_dx = 0, sum_dy = 0, sum_sq = 0, sum_crb_sq = 0, sum_snr = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int images = argc > 1 ? std::atoi(argv[1]) : 6;
  const double aperture = argc > 2 ? std::atof(argv[2]) : 7.0;
  const fs::path base = fs::temp_directory_path() / ("spotwell_bench_" + std::to_string(getpid()));
  const fs::path start_folder = fs::current_path();

  std::vector<Bin> bins = {{10, 20}, {20, 50}, {50, 100}, {100, 300}};
  double total_seconds = 0;
  int total_stars = 0;
  for (int n = 0; n < images; ++n) {
    SkyRandom random(1000 + n, 1);
    const int w = 1024, h = 1024, spacing = 48;
    std::vector<Star> stars;
    for (int gy = spacing; gy < h - spacing / 2; gy += spacing)
      for (int gx = spacing; gx < w - spacing / 2; gx += spacing) {
        Star s{static_cast<int>(stars.size()) + 1, gx + random.Uniform(-0.5, 0.5),
               gy + random.Uniform(-0.5, 0.5), random.Uniform(2.0, 4.0) / 2.3548, 0};
        const double snr = std::exp(random.Uniform(std::log(10.0), std::log(300.0)));
        s.flux = FluxForSnr(snr, s);
        CramerRaoBounds(s);
        stars.push_back(s);
      }
    const Image image = Expose(w, h, stars, 1000 + n);
    double seconds = 0;
    auto lines = MeasureWithSpotwell(base / ("acc" + std::to_string(n)), image, stars, random,
                                     aperture, seconds);
    total_seconds += seconds;
    total_stars += static_cast<int>(stars.size());
    for (const Star& s : stars) {
      for (Bin& b : bins) {
        if (s.snr < b.lo || s.snr >= b.hi) continue;
        ++b.stars;
        auto it = lines.find(s.id);
        if (it == lines.end()) break;
        auto x = velmora::spotwell::ReadReal(it->second, 53, 61);
        auto y = velmora::spotwell::ReadReal(it->second, 62, 70);
        auto snr = velmora::spotwell::ReadReal(it->second, 124, 131);
        if (!x || !y || !snr) break;
        ++b.measured;
        const double dx = *x - s.x, dy = *y - s.y;
        b.sum_dx += dx;
        b.sum_dy += dy;
        b.sum_sq += 0.5 * (dx * dx + dy * dy);
        b.sum_crb_sq += 0.5 * (s.crb_x * s.crb_x + s.crb_y * s.crb_y);
        b.sum_snr += *snr;
      }
    }
  }
  std::printf(
      "Accuracy: %d images of 1024 x 1024, %d stars, FWHM 2-4 px, sky %.0f ADU, gain %.1f, "
      "read noise %.0f e-, aperture %.1f px\n",
      images, total_stars, kSky, kGain, kReadNoise, aperture);
  std::printf("%-10s %6s %8s %10s %10s %7s %9s %9s %10s\n", "SNR", "stars", "measured", "RMS err",
              "RMS bound", "ratio", "mean dx", "mean dy", "Spotwell SNR");
  for (const Bin& b : bins) {
    if (!b.measured) {
      std::printf("%4.0f-%-5.0f %6d %8d\n", b.lo, b.hi, b.stars, 0);
      continue;
    }
    const double rms = std::sqrt(b.sum_sq / b.measured), crb = std::sqrt(b.sum_crb_sq / b.measured);
    std::printf("%4.0f-%-5.0f %6d %8d %10.4f %10.4f %7.2f %+9.4f %+9.4f %10.1f\n", b.lo, b.hi,
                b.stars, b.measured, rms, crb, rms / crb, b.sum_dx / b.measured,
                b.sum_dy / b.measured, b.sum_snr / b.measured);
  }
  std::printf("Time of the accuracy runs: %.1f s for %d stars\n", total_seconds, total_stars);

  // Speed: 2000 stars on 4096 x 4096.
  {
    SkyRandom random(77, 1);
    std::vector<Star> stars;
    for (int k = 0; k < 2000; ++k) {
      Star s{k + 1, 60 + (k % 45) * 88 + random.Uniform(-0.5, 0.5),
             60 + (k / 45) * 88 + random.Uniform(-0.5, 0.5), random.Uniform(2.0, 4.0) / 2.3548, 0};
      s.flux = FluxForSnr(std::exp(random.Uniform(std::log(10.0), std::log(300.0))), s);
      stars.push_back(s);
    }
    const Image image = Expose(4096, 4096, stars, 77);
    double seconds = 0;
    auto lines = MeasureWithSpotwell(base / "speed", image, stars, random, aperture, seconds);
    std::printf("Speed: 2000-star star match file on 4096 x 4096: %.1f s (%zu stars measured)\n",
                seconds, lines.size());
  }
  fs::current_path(start_folder);
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
