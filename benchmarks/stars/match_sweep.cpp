#include "benchmarks/stars/match_sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/auto_matching.h"
#include "app/core/settings_record.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "stars/star_matcher.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

namespace velmora::benchmarks {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kRadiansPerDegree = M_PI / 180;

// A version of a frame's list: the solution the matcher must find to lay
// the version back onto the frame (rotation in degrees, the matcher's sign;
// scale error; shift at the image centre in pixels), each drawn with a
// random sign; or a list that no solution lays onto the frame.
struct Version {
  std::string name;
  double turn = 0, scale = 0, shiftX = 0, shiftY = 0;
  bool mirrored = false;
  bool unrelated = false;
  double brightCut = 0;  // list stars brighter than this left out
};

struct Tolerances {
  const char* name;
  int maxShift;
  double scale, tilt;
};

enum class Expect { Right, Refused, Either };

Expect Expected(const Version& v, const Tolerances& t) {
  if (v.mirrored || v.unrelated) return Expect::Refused;
  // The matching retries with the list turned by 180 degrees.
  const double turn = std::fabs(std::remainder(v.turn, 180.0));
  auto within = [](double value, double limit, double edge) {
    return value < limit - edge ? 1 : value > limit + edge ? -1 : 0;
  };
  const int checks[] = {within(std::max(std::fabs(v.shiftX), std::fabs(v.shiftY)), t.maxShift, 4),
                        within(std::fabs(v.scale), t.scale, 0.0015), within(turn, t.tilt, 0.06)};
  if (std::all_of(std::begin(checks), std::end(checks), [](int c) { return c == 1; })) {
    return Expect::Right;
  }
  if (std::any_of(std::begin(checks), std::end(checks), [](int c) { return c == -1; })) {
    return Expect::Refused;
  }
  return Expect::Either;
}

std::vector<Version> Versions(const Tolerances& t) {
  std::vector<Version> versions;
  auto add = [&](const std::string& name, Version v) {
    v.name = name;
    versions.push_back(v);
  };
  char text[80];
  add("as predicted", {});
  for (double turn : {0.5, 1.0, 1.5, 1.9, 2.1, 2.5, 3.0, 3.5, 4.0, 5.0, 7.0, 9.5, 10.5, 12.0, 15.0,
                      90.0, 180.0}) {
    std::snprintf(text, sizeof text, "turned %.1f deg", turn);
    add(text, {"", turn, 0.002, 30, 20});
  }
  for (double scale : {0.005, 0.01, 0.015, 0.019, 0.021, 0.025, 0.03, 0.035, 0.04, 0.048, 0.052,
                       0.06, 0.08, 0.1}) {
    std::snprintf(text, sizeof text, "scaled %.1f %%", 100 * scale);
    add(text, {"", 0.3, scale, 30, 20});
  }
  for (double f : {0.25, 0.5, 0.95, 1.05, 1.25, 1.5, 2.0}) {
    const double shift = std::round(f * t.maxShift);
    std::snprintf(text, sizeof text, "shifted %.0f px", shift);
    add(text, {"", 0.3, 0.002, shift, 30});
  }
  {
    Version v{"", 0.9 * t.tilt, 0.9 * t.scale, 0.9 * t.maxShift, -0.9 * t.maxShift};
    add("all three at 90 %", v);
    v = {"", 1.6 * t.tilt, 1.6 * t.scale, 20, 30};
    add("turned and scaled 160 %", v);
    v = {"", 1.3 * t.tilt, 0.5 * t.scale, 1.3 * t.maxShift, 0};
    add("turned and shifted 130 %", v);
  }
  add("mirrored", {"", 0.4, 0.002, 30, 20, true});
  add("list from mag 13.5", {"", 0.5, 0.004, 40, 30, false, false, 13.5});
  add("unrelated list", {"", 0, 0, 0, 0, false, true});
  return versions;
}

struct ListStar {
  double x, y, magnitude;
};

// The star lines of a list: the pixel columns and the magnitude.
std::vector<ListStar> StarsOf(const std::vector<std::string>& lines) {
  std::vector<ListStar> stars;
  for (const std::string& line : lines) {
    if (line.size() < 70 || line[51] == ' ') continue;
    stars.push_back({std::atof(line.substr(53, 8).c_str()), std::atof(line.substr(62, 8).c_str()),
                     std::atof(line.substr(42, 5).c_str())});
  }
  return stars;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The list with each star line's pixel columns moved by place (or left
// out when place answers false).
template <typename Place>
std::string RewrittenList(const std::vector<std::string>& lines, Place place) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.size() < 70 || line[51] == ' ') {
      text += line + "\n";
      continue;
    }
    double x = std::atof(line.substr(53, 8).c_str()), y = std::atof(line.substr(62, 8).c_str());
    const double magnitude = std::atof(line.substr(42, 5).c_str());
    if (!place(x, y, magnitude)) continue;
    char columns[32];
    std::snprintf(columns, sizeof columns, "%8.2f %8.2f", x, y);
    if (std::string(columns).size() != 17) continue;  // beyond the columns
    text += line.substr(0, 53) + columns + line.substr(70) + "\n";
  }
  return text;
}

struct FieldFrame {
  std::string name;
  fs::path fit, list;
  std::vector<std::string> lines;
};

struct Tally {
  int right = 0, refused = 0, wrong = 0, missed = 0, outsideAccepted = 0;
  double slowest = 0, slowestUnrelated = 0;
};

}  // namespace

int MatchSweepBenchmark(const SweepOptions& options) {
  const fs::path fields = options.fieldsFolder.empty()
                              ? fs::path(VELMORA_SOURCE_DIR) / "benchmarks/stars/sweep_fields"
                              : fs::path(options.fieldsFolder);
  const fs::path drive = fs::absolute(options.folder);
  fs::create_directories(drive);
  setenv("VELMORA_DRIVE_C", drive.c_str(), 1);
  auto generate = [&](const std::string& file) {
    const skygen::FieldDescription field =
        skygen::ReadFieldDescription((fields / (file + ".txt")).string());
    const std::string base = field.name + "_01";
    if (!fs::exists(drive / (base + ".fit"))) skygen::GenerateNight(field, drive);
    return FieldFrame{field.name, drive / (base + ".fit"), drive / (base + ".gaia"),
                      ReadLines(drive / (base + ".gaia"))};
  };
  const FieldFrame other = generate("other");
  const Tolerances tolerances[] = {{"default tolerances", 200, 0.02, 2.0},
                                   {"wide tolerances", 400, 0.05, 10.0}};
  std::mt19937_64 random(20260501);
  std::uniform_real_distribution<double> unit(0, 1);
  Tally all;
  std::vector<std::string> names = {"sparse", "medium", "dense", "faint", "gradient"};
  if (!options.fields.empty()) {
    names.clear();
    std::stringstream list(options.fields);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  }
  for (const std::string& name : names) {
    const char* file = name.c_str();
    const FieldFrame frame = generate(file);
    image::FitsImage image;
    image::FitsLoadSettings loadSettings;
    const std::string windowsPath = "C:\\" + frame.fit.filename().string();
    if (!image::OpenImageWithoutPicture(image, windowsPath, loadSettings, 0)) {
      std::printf("%s: cannot open the frame\n", file);
      return 1;
    }
    const auto findStart = Clock::now();
    app::AutomaticStarFinding(image, {});
    const double findSeconds = std::chrono::duration<double>(Clock::now() - findStart).count();
    const std::vector<ListStar> listed = StarsOf(frame.lines);
    const double cx = image.centreX, cy = image.centreY;
    const double angle0 = image.positionAngle, rotation0 = image.rotation;
    // Where the right match puts each listed star: its predicted place
    // turned by the frame's position angle about the centre.
    std::vector<double> rightX, rightY;
    {
      const double t = -angle0 * kRadiansPerDegree, c = std::cos(t), s = std::sin(t);
      for (const ListStar& star : listed) {
        const double u = star.x - cx, v = star.y - cy;
        rightX.push_back(c * u - s * v + cx);
        rightY.push_back(s * u + c * v + cy);
      }
    }
    std::printf("\n%s: %d x %d, %zu listed stars, %d found stars (%.2f s)\n", file, image.width,
                image.height, listed.size(), image.starCount, findSeconds);
    for (const Tolerances& tol : tolerances) {
      app::SettingsRecord settings;
      app::SetDefaultSettings(settings, "C:\\CODE");
      settings.maxShiftPixels = tol.maxShift;
      settings.scaleError = tol.scale;
      settings.maxTiltDegrees = tol.tilt;
      settings.referenceCatalog = 3;
      stars::StarMatcher matcher([&settings] { return app::MatchSettingsFrom(settings); });
      const fs::path versions =
          options.versionsFolder.empty()
              ? fs::path()
              : fs::path(options.versionsFolder) / (tol.maxShift == 200 ? "default" : "wide");
      if (!versions.empty()) {
        fs::create_directories(versions);
        std::ofstream(versions / "pellucor.ini", std::ios::binary)
            << app::SerializeSettingsRecord(settings);
      }
      int versionNumber = 0;
      std::printf("  %s (shift %d px, scale %.0f %%, tilt %.0f deg)\n", tol.name, tol.maxShift,
                  100 * tol.scale, tol.tilt);
      std::printf("  %-26s %-8s %6s %7s %6s %9s %8s  %s\n", "version", "expected", "right",
                  "refused", "wrong", "worst px", "cpu s", "refusal");
      Tally tally;
      for (const Version& version : Versions(tol)) {
        if (!options.versions.empty()) {
          bool named = false;
          std::stringstream list(options.versions);
          for (std::string part; std::getline(list, part, '|');) {
            named = named || version.name.find(part) != std::string::npos;
          }
          if (!named) continue;
        }
        const Expect expected = Expected(version, tol);
        int right = 0, refused = 0, wrong = 0;
        double worst = 0, slowest = 0;
        std::string reason;
        for (int variant = 0; variant < std::max(options.variants, 1); ++variant) {
          auto sign = [&] { return unit(random) < 0.5 ? -1.0 : 1.0; };
          const double rot = sign() * version.turn;
          // The scale error as the tolerance measures it: listed lengths over
          // found lengths, less 1; the matcher's (1 - scale error) is its
          // inverse.
          const double e = 1 - 1 / (1 + sign() * version.scale);
          // The shift is the solution's, in the frame's turned axes.
          const double sx = sign() * version.shiftX, sy = sign() * version.shiftY;
          std::string text;
          if (version.unrelated) {
            text = RewrittenList(other.lines, [](double&, double&, double) { return true; });
          } else {
            // The list that the solution (turn, scale error, shift about the
            // centre) lays onto the frame's: its inverse applied to the list.
            const double ta = angle0 * kRadiansPerDegree;
            const double shx = std::cos(ta) * sx + std::sin(ta) * sy;
            const double shy = -std::sin(ta) * sx + std::cos(ta) * sy;
            const double t = rot * kRadiansPerDegree, c = std::cos(t), s = std::sin(t);
            text = RewrittenList(frame.lines, [&](double& x, double& y, double magnitude) {
              if (version.brightCut > 0 && magnitude < version.brightCut) return false;
              double u = (x - cx - shx) / (1 - e), v = (y - cy - shy) / (1 - e);
              if (version.mirrored) u = -u;
              x = c * u - s * v + cx;
              y = s * u + c * v + cy;
              return true;
            });
          }
          {
            std::ofstream out(frame.list, std::ios::binary);
            out << text;
          }
          std::string copyName;
          if (!versions.empty()) {
            char base[96];
            std::snprintf(base, sizeof base, "%s_v%02d_%d", file, versionNumber, variant);
            copyName = base;
            fs::copy_file(frame.fit, versions / (copyName + ".fit"),
                          fs::copy_options::overwrite_existing);
            std::ofstream(versions / (copyName + ".gaia"), std::ios::binary) << text;
          }
          // What this version came to here, for the run of velmora-chain.
          const auto note = [&](const char* outcome) {
            if (copyName.empty()) return;
            std::ofstream(versions / "outcomes.txt", std::ios::app)
                << copyName << " "
                << (expected == Expect::Right     ? "right"
                    : expected == Expect::Refused ? "refused"
                                                  : "either")
                << " " << outcome << " " << version.name << "\n";
          };
          image.positionAngle = angle0;
          image.rotation = rotation0;
          uint8_t turned = 0;
          // Processor time: the matching runs on one thread, and a busy
          // machine should not blur the figure.
          const std::clock_t start = std::clock();
          const app::MatchResult result = app::AutomaticMatching(image, matcher, turned, settings);
          const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
          slowest = std::max(slowest, seconds);
          if (version.unrelated) tally.slowestUnrelated = std::max(tally.slowestUnrelated, seconds);
          if (result.outcome != app::MatchOutcome::Accepted) {
            ++refused;
            if (reason.empty()) reason = result.reason;
            note("refused");
            continue;
          }
          double error = 0;
          // The lists keep their star order; a cut list is compared by place.
          int index = 0;
          for (size_t k = 0; k < listed.size(); ++k) {
            if (version.brightCut > 0 && listed[k].magnitude < version.brightCut) continue;
            if (version.unrelated) break;
            const bool inside = rightX[k] >= 0 && rightY[k] >= 0 && rightX[k] < image.width &&
                                rightY[k] < image.height;
            if (inside) {
              error = std::max(error, std::hypot(matcher.workX[index] - rightX[k],
                                                 matcher.workY[index] - rightY[k]));
            }
            ++index;
          }
          if (version.unrelated) error = INFINITY;
          worst = std::max(worst, std::isfinite(error) ? error : 1e9);
          if (!version.mirrored && error <= 1.0) {
            ++right;
            note("right");
          } else {
            ++wrong;
            note("wrong");
            if (std::getenv("SWEEP_DEBUG")) {
              int near = 0;
              for (int f = 0; f < image.starCount; ++f) {
                for (int k = 0; k < matcher.catalogStarCount; ++k) {
                  if (std::hypot(matcher.workX[k] - image.starX[f],
                                 matcher.workY[k] - image.starY[f]) <= 1.5) {
                    ++near;
                    break;
                  }
                }
              }
              std::printf(
                  "    wrong: truth rot %+.3f e %+.4f shift %+.1f %+.1f; solution rot %+.3f e "
                  "%+.4f shift %+.1f %+.1f, kept %d hits %d; %d of %d found stars within 1.5 px\n",
                  rot, e, sx, sy, matcher.rotation, matcher.scaleError, matcher.shiftX,
                  matcher.shiftY, result.kept, result.hits, near, image.starCount);
            }
          }
        }
        ++versionNumber;
        tally.right += right, tally.refused += refused, tally.wrong += wrong;
        if (expected == Expect::Right) tally.missed += refused;
        if (expected == Expect::Refused) tally.outsideAccepted += right;
        tally.slowest = std::max(tally.slowest, slowest);
        const char* expectText = expected == Expect::Right     ? "right"
                                 : expected == Expect::Refused ? "refused"
                                                               : "either";
        const bool bad = wrong > 0 || (expected == Expect::Right && refused > 0) ||
                         (expected == Expect::Refused && right > 0);
        std::printf("  %-26s %-8s %4d %6d %7d %9.2f %7.2fs %s %s\n", version.name.c_str(),
                    expectText, right, refused, wrong, worst > 1e8 ? -1.0 : worst, slowest,
                    bad ? "<<" : "  ", reason.c_str());
      }
      std::printf(
          "  all: %d right, %d refused, %d wrongly accepted; %d refused inside the tolerances, "
          "%d accepted outside them; slowest %.2f s, slowest unrelated %.2f s (processor time)\n",
          tally.right, tally.refused, tally.wrong, tally.missed, tally.outsideAccepted,
          tally.slowest, tally.slowestUnrelated);
      all.right += tally.right, all.refused += tally.refused, all.wrong += tally.wrong;
      all.missed += tally.missed, all.outsideAccepted += tally.outsideAccepted;
      all.slowest = std::max(all.slowest, tally.slowest);
      all.slowestUnrelated = std::max(all.slowestUnrelated, tally.slowestUnrelated);
    }
    std::ofstream restore(frame.list, std::ios::binary);
    for (const std::string& line : frame.lines) restore << line << "\n";
  }
  std::printf(
      "\nsweep: %d right, %d refused, %d wrongly accepted; %d refused inside the tolerances, %d "
      "accepted outside them; slowest match %.2f s, slowest refusal of an unrelated list %.2f s "
      "(processor time)\n",
      all.right, all.refused, all.wrong, all.missed, all.outsideAccepted, all.slowest,
      all.slowestUnrelated);
  return 0;
}

}  // namespace velmora::benchmarks
