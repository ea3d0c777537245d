// The automatic star search on frames of the sky generator against their
// truth tables, beside source-extractor on the same files: completeness by
// signal-to-noise ratio, false detections, and the search's time.
#include "benchmarks/stars/field_benchmark.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/auto_matching.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

extern char** environ;

namespace velmora::benchmarks {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Point {
  double x = 0, y = 0;
};

struct TrueSource {
  Point at;
  double snr = 0;
  bool star = false;  // a star or the moving object, not a hot pixel
};

struct Truth {
  int width = 0, height = 0;
  bool flip = false, mirror = false;
  std::vector<TrueSource> sources;
};

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  return cells;
}

// The signal-to-noise ratio of a star measured in the optimal aperture of
// its Gaussian image: flux over the noise of 4 pi sigma^2 pixels of sky.
Truth ReadTruth(const fs::path& path, const skygen::FieldDescription& field) {
  Truth truth;
  truth.width = field.width;
  truth.height = field.height;
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> columns;
  std::map<std::string, std::string> meta;
  const double sigma = field.SigmaPixels();
  const double area = 4 * M_PI * sigma * sigma;
  const double skyElectrons = field.sky * field.gain + field.readNoise * field.readNoise;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      const size_t comma = line.find(',');
      if (comma != std::string::npos) meta[line.substr(2, comma - 2)] = line.substr(comma + 1);
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (columns.empty()) {
      columns = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < cells.size() && i < columns.size(); ++i) row[columns[i]] = cells[i];
    TrueSource source;
    source.at = {std::stod(row["x"]), std::stod(row["y"])};
    source.star = row["kind"] != "hot";
    if (source.star) {
      const double electrons = std::stod(row["flux_adu"]) * field.gain;
      source.snr = electrons / std::sqrt(electrons + area * skyElectrons);
    }
    truth.sources.push_back(source);
  }
  truth.flip = meta["reader_flip"] == "1";
  truth.mirror = meta["reader_mirror"] == "1";
  return truth;
}

// Points by 32-pixel cells, for "is there one within r".
class PointIndex {
 public:
  explicit PointIndex(const std::vector<Point>& points) : points_(points) {
    for (size_t k = 0; k < points.size(); ++k) cells_[Key(points[k].x, points[k].y)].push_back(k);
  }
  bool Near(Point p, double radius) const {
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        const auto it = cells_.find(Key(p.x + 32 * dx, p.y + 32 * dy));
        if (it == cells_.end()) continue;
        for (size_t k : it->second) {
          if (std::hypot(points_[k].x - p.x, points_[k].y - p.y) <= radius) return true;
        }
      }
    }
    return false;
  }

 private:
  static long long Key(double x, double y) {
    return static_cast<long long>(std::floor(x / 32)) * 1000003 +
           static_cast<long long>(std::floor(y / 32));
  }
  const std::vector<Point>& points_;
  std::map<long long, std::vector<size_t>> cells_;
};

constexpr double kMatchRadius = 1.5;  // pixels

void Score(const char* name, const Truth& truth, const std::vector<Point>& found, int margin,
           double seconds) {
  // A star whose blob reaches the margin is left out by design: the scored
  // area keeps 8 pixels (a bright star's radius) inside the search.
  const double lowX = margin + 8, highX = truth.width - margin - 9;
  const double lowY = margin + 8, highY = truth.height - margin - 9;
  auto inside = [&](Point p) { return p.x >= lowX && p.x <= highX && p.y >= lowY && p.y <= highY; };
  const PointIndex foundIndex(found);
  struct Bin {
    const char* name;
    double low, high;
    int wanted = 0, got = 0;
  };
  Bin bins[] = {{"SNR>=20", 20, 1e300}, {"10-20", 10, 20}, {"9-11", 9, 11}, {"5-10", 5, 10}};
  std::vector<Point> truePoints;
  for (const TrueSource& s : truth.sources) {
    if (s.star) truePoints.push_back(s.at);
    if (!s.star || !inside(s.at)) continue;
    const bool hit = foundIndex.Near(s.at, kMatchRadius);
    for (Bin& bin : bins) {
      if (s.snr >= bin.low && s.snr < bin.high) {
        ++bin.wanted;
        bin.got += hit;
      }
    }
  }
  const PointIndex trueIndex(truePoints);
  int counted = 0, spurious = 0;
  for (const Point& p : found) {
    if (!inside(p)) continue;
    ++counted;
    spurious += !trueIndex.Near(p, kMatchRadius);
  }
  std::printf("  %-24s %7.3f s", name, seconds);
  for (const Bin& bin : bins) {
    std::printf("  %s %5.1f %%", bin.name, 100.0 * bin.got / std::max(bin.wanted, 1));
  }
  std::printf("  found %5d, false %4d (%.1f %%)\n", counted, spurious,
              100.0 * spurious / std::max(counted, 1));
}

int RunProgram(const std::vector<std::string>& arguments, const fs::path& folder) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  fs::current_path(previous);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// source-extractor with its default detection (1.5 sigma on the image
// filtered by a 3 x 3 pyramid, 5 pixels), one thread; its positions in the
// frame of the reader's pixels.
bool Extract(const fs::path& folder, const std::string& fits, const Truth& truth,
             std::vector<Point>& found, double& seconds) {
  std::ofstream(folder / "bench.param") << "X_IMAGE\nY_IMAGE\n";
  std::ofstream(folder / "bench.conv")
      << "CONV NORM\n# 3x3 pyramidal convolution mask\n1 2 1\n2 4 2\n1 2 1\n";
  const auto start = Clock::now();
  const int status = RunProgram(
      {"source-extractor", fits, "-c", "none.sex", "-CATALOG_NAME", "frame.cat", "-CATALOG_TYPE",
       "ASCII", "-PARAMETERS_NAME", "bench.param", "-FILTER_NAME", "bench.conv", "-NTHREADS", "1",
       "-VERBOSE_TYPE", "QUIET", "-SATUR_LEVEL", "65535"},
      folder);
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != 0) return false;
  std::ifstream catalogue(folder / "frame.cat");
  double x, y;
  while (catalogue >> x >> y) {
    Point p{x - 1, y - 1};  // FITS pixels count from 1
    if (truth.mirror) p.x = truth.width - 1 - p.x;
    if (truth.flip) p.y = truth.height - 1 - p.y;
    found.push_back(p);
  }
  return true;
}

}  // namespace

int FieldsBenchmark(const std::string& folder, int runs) {
  const fs::path fields = fs::path(VELMORA_SOURCE_DIR) / "benchmarks/stars/fields";
  const fs::path drive = fs::absolute(folder);
  fs::create_directories(drive);
  setenv("VELMORA_DRIVE_C", drive.c_str(), 1);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fields)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const skygen::FieldDescription field = skygen::ReadFieldDescription(file.string());
    const std::string base = field.name + "_01";
    if (!fs::exists(drive / (base + ".fit"))) skygen::GenerateNight(field, drive);
    const Truth truth = ReadTruth(drive / (base + ".truth.csv"), field);
    std::printf("%s: %d x %d, %d stars of magnitude %.1f to %.1f, FWHM %.1f px\n",
                file.filename().c_str(), field.width, field.height, field.stars,
                field.magnitudeBright, field.magnitudeFaint, field.fwhm / field.scale);

    std::vector<double> times;
    image::FitsImage image;
    for (int run = 0; run < std::max(runs, 1); ++run) {
      image::FitsLoadSettings settings;
      if (!image::OpenImageWithoutPicture(image, "C:\\" + base + ".fit", settings, 0)) {
        std::printf("  cannot open the frame\n");
        return 1;
      }
      const auto start = Clock::now();
      app::AutomaticStarFinding(image, {});
      times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::vector<Point> found;
    for (int k = 0; k < image.starCount; ++k) found.push_back({image.starX[k], image.starY[k]});
    const int margin = std::min((image.width + image.height) / 80, 40);
    Score("automatic star search", truth, found, margin, times[times.size() / 2]);

    std::vector<Point> extracted;
    double seconds = 0;
    if (Extract(drive, base + ".fit", truth, extracted, seconds)) {
      Score("source-extractor", truth, extracted, margin, seconds);
    } else {
      std::printf("  source-extractor did not run\n");
    }
  }
  return 0;
}

}  // namespace velmora::benchmarks
