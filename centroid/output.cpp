#include "centroid/output.h"

#include <cerrno>
#include <cmath>
#include <ostream>

#include "centroid/columns.h"
#include "centroid/fit_models.h"
#include "centroid/measure.h"
#include "centroid/setup_input.h"
#include "platform/win_file.h"

namespace velmora::spotwell {

namespace {

[[noreturn]] void ThrowReadError(int line, const char* what) {
  throw Stop("\nRead error: line " + std::to_string(line) + ": " + what);
}

void WriteFileOrStop(const std::string& name, const std::string& text) {
  if (!platform::WriteFileAtomic(name, text))
    throw Stop("\nUnable to write " + name + ": " + platform::FileFailureReason(name, errno));
}

}  // namespace

void WriteOutputs(RunState& state, std::ostream& out, std::ostream& err) {
  const TrailStatistics& ts = state.trail;
  // 1. Mean offsets of the fitted positions from the given ones.
  float sumx = 0, sumy = 0;
  int count = 0;
  for (const LineEntry& line : state.lines) {
    if (line.linetext[70] == ')') continue;
    auto x = ReadReal(line.linetext, 53, 61), y = ReadReal(line.linetext, 62, 70);
    if (!x || !y) {
      out << "\n" << line.linetext << "\n";
      continue;
    }
    sumx += static_cast<float>(*x) - line.xinput;
    sumy += static_cast<float>(*y) - line.yinput;
    ++count;
  }
  // With no line to average the offsets are 0.
  const float meandx = count ? sumx / static_cast<float>(count) : 0.0f;
  const float meandy = count ? sumy / static_cast<float>(count) : 0.0f;

  float baseaper = 0.0f;
  if (state.fresh) {
    // 2. The aperture of the object line with the best SNR.
    float best = 0.0f;
    for (size_t i = 0; i < state.lines.size(); ++i) {
      const std::string& t = state.lines[i].linetext;
      if (!IsObjectLine(t)) continue;
      auto aper = ReadReal(t, 120, 123), snr = ReadReal(t, 124, 131);
      if (!aper || !snr)
        ThrowReadError(static_cast<int>(i + 1), "columns 120-131 hold no aperture and SNR");
      if (static_cast<float>(*snr) > best) {
        best = static_cast<float>(*snr);
        baseaper = static_cast<float>(*aper);
      }
    }
    if (baseaper < 2.0f) baseaper = 2.0f;
    // 3. Every measured object line carries the base aperture.
    for (LineEntry& line : state.lines) {
      if (IsObjectLine(line.linetext) && !IsAllBlank(Columns(line.linetext, 71, 147)))
        OverwriteColumns(line.linetext, 120, 123, FormatReal(baseaper, 4, 1));
    }
    // 4. Star trails far from the means take the mean shape.
    if (ts.has_chauvenet) {
      const float c = ts.chauvenet;
      for (LineEntry& line : state.lines) {
        std::string& t = line.linetext;
        if (!IsStarLine(t)) continue;
        auto l = ReadReal(t, 82, 88), w = ReadReal(t, 89, 94), a = ReadReal(t, 95, 102);
        if (!l || !w || !a) continue;
        if (std::fabs(static_cast<float>(*l) - ts.mean_length) > c * ts.sd_length)
          OverwriteColumns(t, 82, 88, FormatReal(ts.mean_length, 7, 2));
        if (std::fabs(static_cast<float>(*w) - ts.mean_width) > c * ts.sd_width)
          OverwriteColumns(t, 89, 94, FormatReal(ts.mean_width, 6, 2));
        if (std::fabs(AngleDifference(static_cast<float>(*a), ts.mean_angle)) > c * ts.sd_angle)
          OverwriteColumns(t, 95, 102, FormatReal(ts.mean_angle, 8, 2));
      }
    }
  }

  // 5. Result file and log.
  std::string result, log;
  for (int i = 0; i < state.nlines; ++i) {
    LineEntry& line = state.lines[static_cast<size_t>(i)];
    std::string& t = line.linetext;
    if (t[70] == ')') {
      // A fit that moved too far goes back to its expected position with the
      // mean trail shape, to be measured again.
      OverwriteColumns(t, 53, 118,
                       FormatReal(line.xinput + meandx, 9, 2) +
                           FormatReal(line.yinput + meandy, 9, 2) + std::string(11, ' ') +
                           FormatReal(ts.mean_length, 7, 2) + FormatReal(ts.mean_width, 6, 2) +
                           FormatReal(ts.mean_angle, 8, 2) + std::string(16, ' '));
    }
    // The standards of a second run's result: a star whose trail cannot
    // place its centre along it is none.
    if (!state.fresh && line.unplaced_centre && !IsRejected(t))
      RejectLine(line, line.unplaced_centre);
    log += common::FitTo(t, 147) + line.statushistory + FormatReal(line.lastchi, 9, 3) + "\r\n";
    if (IsRejected(t) || (i == 0 && !state.fresh)) continue;
    result += common::TrimRight(t) + "\r\n";
  }
  // 6. The other objects, at seven apertures around the base aperture.
  if (state.fresh && state.xyexists) {
    for (const ObjectRecord& object : state.later_objects)
      for (int k = -3; k <= 3; ++k)
        result += FormatObjectLine(
                      object, baseaper + static_cast<float>(k * state.settings.stepaper) / 10.0f) +
                  "\r\n";
  }
  WriteFileOrStop(state.names.resultname, result);
  WriteFileOrStop(state.names.logname, log);

  // 8. Bad pixel list, rows ascending and columns within a row.
  std::string bp;
  const Image& image = state.image;
  for (size_t index : image.bad_pixels) {
    const auto width = static_cast<size_t>(image.naxis1);
    bp += FormatInt(static_cast<int>(index % width), 5) +
          FormatInt(static_cast<int>(index / width), 5) + "\r\n";
  }
  WriteFileOrStop(state.names.bpname, bp);

  // 9. Closing statistics.
  err << "\nAverage offset in x  is " << FormatForConsole(meandx, 6, 2) << " pixels\n"
      << "Average offset in y  is " << FormatForConsole(meandy, 6, 2) << " pixels\n\n"
      << "Average trail length is " << FormatForConsole(ts.mean_length, 6, 2) << " +/- "
      << FormatForConsole(ts.sd_length, 5, 2) << " pixels\n"
      << "Average PSF   width  is " << FormatForConsole(ts.mean_width, 6, 2) << " +/- "
      << FormatForConsole(ts.sd_width, 5, 2) << " pixels\n"
      << "Average trail angle  is " << FormatForConsole(ts.mean_angle, 6, 2) << " +/- "
      << FormatForConsole(ts.sd_angle, 5, 2) << " deg\n\n"
      << "Seeing estimate      is " << FormatForConsole(ts.seeing, 6, 2) << " +/- "
      << FormatForConsole(ts.seeing_sd, 5, 2) << " pixels\n";

  // 10. Trail statistics file.
  WriteFileOrStop(
      state.names.statsname,
      FormatReal(ts.mean_length, 6, 2) + FormatReal(ts.sd_length, 6, 2) + " length\r\n" +
          FormatReal(ts.mean_width, 6, 2) + FormatReal(ts.sd_width, 6, 2) + " width\r\n" +
          FormatReal(ts.mean_angle, 6, 2) + FormatReal(ts.sd_angle, 6, 2) + " angle\r\n");
}

}  // namespace velmora::spotwell
