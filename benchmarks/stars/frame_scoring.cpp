#include "benchmarks/stars/frame_scoring.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>

#include "tools/skygen/truth_table.h"

extern char** environ;

namespace velmora::benchmarks {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMatchRadius = 1.5;  // pixels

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

}  // namespace

Truth ReadTruth(const fs::path& path, const skygen::FieldDescription& field) {
  Truth truth;
  truth.width = field.width;
  truth.height = field.height;
  skygen::TruthTable table = skygen::ReadTruthTable(path);
  const double sigma = field.SigmaPixels();
  const double area = 4 * M_PI * sigma * sigma;
  for (auto& row : table.rows) {
    TrueSource source;
    source.at = {std::stod(row["x"]), std::stod(row["y"])};
    source.star = row["kind"] != "hot";
    if (source.star) {
      const double skyElectrons =
          field.SkyAt(source.at.x, source.at.y) * field.gain + field.readNoise * field.readNoise;
      const double electrons = std::stod(row["flux_adu"]) * field.gain;
      source.snr = electrons / std::sqrt(electrons + area * skyElectrons);
    }
    truth.sources.push_back(source);
  }
  truth.flip = table.meta["reader_flip"] == "1";
  truth.mirror = table.meta["reader_mirror"] == "1";
  return truth;
}

FrameScore ScoreFound(const Truth& truth, const std::vector<Point>& found, int margin,
                      const std::vector<SnrBin>& bins) {
  // A star whose blob reaches the margin is left out by design: the scored
  // area keeps 8 pixels (a bright star's radius) inside the search.
  const double lowX = margin + 8, highX = truth.width - margin - 9;
  const double lowY = margin + 8, highY = truth.height - margin - 9;
  auto inside = [&](Point p) { return p.x >= lowX && p.x <= highX && p.y >= lowY && p.y <= highY; };
  const PointIndex foundIndex(found);
  FrameScore score;
  score.bins.resize(bins.size());
  std::vector<Point> truePoints;
  for (const TrueSource& s : truth.sources) {
    if (s.star) truePoints.push_back(s.at);
    if (!s.star || !inside(s.at)) continue;
    const bool hit = foundIndex.Near(s.at, kMatchRadius);
    for (size_t b = 0; b < bins.size(); ++b) {
      if (s.snr >= bins[b].low && s.snr < bins[b].high) {
        ++score.bins[b].wanted;
        score.bins[b].got += hit;
      }
    }
  }
  const PointIndex trueIndex(truePoints);
  for (const Point& p : found) {
    if (!inside(p)) continue;
    ++score.counted;
    score.spurious += !trueIndex.Near(p, kMatchRadius);
  }
  return score;
}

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

}  // namespace velmora::benchmarks
