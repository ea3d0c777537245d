#include "centroid/fit_models.h"

#include <cmath>
#include <ostream>

#include "centroid/columns.h"

namespace velmora::spotwell {

namespace {

// The common frame of the three misfits: model(dx, dy) gives the model
// value of a pixel at offset (dx, dy) from the fitted centre.
template <int K, class Model>
float ApertureMisfit(FitContext& ctx, float px, float py, Model&& model) {
  float misfit = 0, flux = 0, noise = 0;
  int n = 0;
  for (const AperturePixel& a : ctx.aperture) {
    const float dx = static_cast<float>(a.i) - px;
    const float dy = static_cast<float>(a.j) - py;
    const float m = model(dx, dy);
    flux += a.v - ctx.sky;
    noise += std::fabs(ctx.sky) + std::fabs(a.v);
    if (a.v != 0.0f) {
      ++n;
      const float r = a.v - ctx.sky - m;
      misfit += ctx.gain * r * r / std::fabs(a.v);
    }
  }
  ctx.misfit = misfit;
  ctx.n = n;
  ctx.redchi = misfit / static_cast<float>(n - K);
  if (ctx.redchi < 0.0f && ctx.out) *ctx.out << ' ' << ctx.prefix << ' ' << n << '\n';
  ctx.quality = std::sqrt(ctx.redchi);
  ctx.fluxsum = flux;
  ctx.ssr = noise > 0.0f ? flux / std::sqrt(noise) : 0.0f;
  return misfit;
}

}  // namespace

float TrailFitMisfit(FitContext& ctx, const Point<6>& p) {
  const float c5 = std::cos(p[4]), s5 = std::sin(p[4]);
  const float e1 = p[2] - 0.65f * p[3], e2 = p[2] + 0.65f * p[3];
  return ApertureMisfit<6>(ctx, p[0], p[1], [&](float dx, float dy) {
    const float u = dx * c5 + dy * s5;
    const float w = dy * c5 - dx * s5;
    const float g = std::exp(-0.5f * (w / p[3]) * (w / p[3]));
    const float a = std::fabs(u);
    float t;
    if (a > e2)
      t = 0.0f;
    else if (a > e1)
      t = (e2 - a) / (e2 - e1);
    else
      t = 1.0f;
    return p[5] * g * t;
  });
}

float GaussianFitMisfit(FitContext& ctx, const Point<4>& p) {
  return ApertureMisfit<4>(ctx, p[0], p[1], [&](float dx, float dy) {
    return p[3] * std::exp(-0.5f * (dx / p[2]) * (dx / p[2])) *
           std::exp(-0.5f * (dy / p[2]) * (dy / p[2]));
  });
}

float PositionFitMisfit(FitContext& ctx, const Point<3>& p) {
  const float s0 = ctx.sigma0;
  return ApertureMisfit<3>(ctx, p[0], p[1], [&](float dx, float dy) {
    return p[2] * std::exp(-0.5f * (dx / s0) * (dx / s0)) * std::exp(-0.5f * (dy / s0) * (dy / s0));
  });
}

std::string FormatResultRecord(const std::string& prefix, float x, float y, float flux,
                               float length, float width, float angle, float peak, float sky,
                               float r, float snr, float sx, float sy) {
  return common::FitTo(prefix, 52) + FormatReal(x, 9, 2) + FormatReal(y, 9, 2) +
         FormatReal(flux, 11, 1) + FormatReal(length, 7, 2) + FormatReal(width, 6, 2) +
         FormatReal(angle, 8, 2) + FormatReal(peak, 8, 1) + FormatReal(sky, 8, 1) +
         FormatReal(r, 5, 1) + FormatReal(snr, 8, 2) + FormatReal(sx, 8, 2) + FormatReal(sy, 8, 2);
}

void RejectLine(LineEntry& line, const char* text) {
  OverwriteColumns(line.linetext, 13, 52, text);
  line.linestatus = 'R';
}

namespace {

// The restarts, the uncertainty scan and the result of one model with K
// parameters; run(params, steps, minimum) is the model's minimiser.
template <int K, class Minimiser>
struct Strategy {
  FitContext& ctx;
  Minimiser run;

  // Runs the minimiser from params until the fit quality settles (at most
  // 500 runs); returns the last minimum.
  float MinimiseUntilSettled(Point<K>& params, const Point<K>& steps,
                             const std::function<void(float)>& shown) {
    float previous = 999.0f, minimum = 0.0f;
    for (int runs = 0; runs < 500; ++runs) {
      run(params, steps, minimum);
      const float q = ctx.quality;
      if (std::fabs(previous - q) < 0.001f) break;
      shown(q);
      previous = q;
    }
    return minimum;
  }

  // Moves parameter `axis` away from its best value in steps of 0.01 (the
  // others refitted) until the misfit rises by the reduced chi-square, or
  // the bound is passed; returns the larger of the two distances.
  float ScanUncertainty(const Point<K>& params, Point<K> steps, int axis, float fbest,
                        float bound) {
    float largest = 0.0f;
    for (float direction : {1.0f, -1.0f}) {
      Point<K> err = params;
      float d = 0.0f, minimum = 0.0f;
      for (;;) {
        d += 0.01f;
        err[axis] = params[axis] + direction * d;
        run(err, steps, minimum);
        const float nu = ctx.redchi > 1.0f ? ctx.redchi : 1.0f;
        if (minimum > fbest + nu || d > bound) break;
      }
      largest = direction > 0 ? d : std::max(largest, d);
    }
    return largest;
  }
};

template <int K, class Minimiser>
Strategy<K, Minimiser> MakeStrategy(FitContext& ctx, Minimiser run) {
  return Strategy<K, Minimiser>{ctx, run};
}

}  // namespace

void FitAndRecordLine(RunState& state, int k, FitContext& ctx, TurnValues t, std::ostream& out) {
  LineEntry& line = state.lines[static_cast<size_t>(k)];
  const bool trailed = t.length > 0.0f;
  const bool first_start = state.fresh && state.pass == 1;
  float x0 = t.x, y0 = t.y;
  if (first_start && trailed) {
    // Intensity-weighted centroid of the aperture.
    float sw = 0, si = 0, sj = 0;
    for (const AperturePixel& a : ctx.aperture) {
      const float w = a.v - ctx.sky;
      sw += w;
      si += static_cast<float>(a.i) * w;
      sj += static_cast<float>(a.j) * w;
    }
    const float cx = si / sw, cy = sj / sw;
    if (std::fabs(cx - t.x) < t.r && std::fabs(cy - t.y) < t.r) {
      x0 = cx;
      y0 = cy;
    }
  } else if (first_start && t.width >= 0.0f) {
    // The brightest aperture pixel.
    float best = 0.0f;
    bool found = false;
    for (const AperturePixel& a : ctx.aperture) {
      if (a.v > best) {
        best = a.v;
        x0 = static_cast<float>(a.i);
        y0 = static_cast<float>(a.j);
        found = true;
      }
    }
    if (!found) {
      x0 = std::round(t.x);
      y0 = std::round(t.y);
    }
  }

  const int line_number = k + 1;
  auto shown = [&](float q) {
    out << '\r' << line.linestatus << FormatInt(line_number, 5) << FormatReal(q, 15, 8)
        << FormatInt(state.kept, 5) << FormatInt(state.pass, 5) << std::flush;
  };
  const bool finishing = line.linestatus == 'E' || state.pass == 50;
  const float bound = std::min(t.r, 5.0f);
  const float root_peak = 0.1f * std::sqrt(std::fabs(t.peak));
  float x = t.x, y = t.y, length = t.length, width = t.width, angle = t.angle_deg, peak = t.peak;
  float sx = t.sigma_x, sy = t.sigma_y;

  auto finish = [&](auto& strategy, auto params, auto steps, float fbest) {
    if (!finishing) return;
    steps[0] = 0.0f;
    sx = strategy.ScanUncertainty(params, steps, 0, fbest, bound);
    steps[0] = 0.1f;
    steps[1] = 0.0f;
    sy = strategy.ScanUncertainty(params, steps, 1, fbest, bound);
    line.linestatus = 'D';
  };

  if (trailed) {
    auto strategy = MakeStrategy<6>(ctx, [&](Point<6>& p, const Point<6>& s, float& m) {
      MinimiseTrailFit(
          p, s, [&](const Point<6>& q) { return TrailFitMisfit(ctx, q); }, m);
    });
    Point<6> p = {x0, y0, 0.5f * t.length, 0.5f * t.width, t.theta, t.peak - ctx.sky};
    const Point<6> steps = {0.1f, 0.1f, 0.1f, 0.01f, 0.01f, root_peak};
    const float fbest = strategy.MinimiseUntilSettled(p, steps, shown);
    finish(strategy, p, steps, fbest);
    x = p[0];
    y = p[1];
    length = 2.0f * p[2];
    width = 2.0f * p[3];
    angle = 57.29578f * p[4];
    peak = p[5] + ctx.sky;
  } else if (t.width >= 0.0f) {
    auto strategy = MakeStrategy<4>(ctx, [&](Point<4>& p, const Point<4>& s, float& m) {
      MinimiseGaussianFit(
          p, s, [&](const Point<4>& q) { return GaussianFitMisfit(ctx, q); }, m);
    });
    Point<4> p = {x0, y0, 0.5f * t.width, t.peak - ctx.sky};
    const Point<4> steps = {0.1f, 0.1f, 0.01f, root_peak};
    const float fbest = strategy.MinimiseUntilSettled(p, steps, shown);
    finish(strategy, p, steps, fbest);
    x = p[0];
    y = p[1];
    width = 2.0f * p[2];
    peak = p[3] + ctx.sky;
  } else {
    auto strategy = MakeStrategy<3>(ctx, [&](Point<3>& p, const Point<3>& s, float& m) {
      MinimisePositionFit(
          p, s, [&](const Point<3>& q) { return PositionFitMisfit(ctx, q); }, m);
    });
    Point<3> p = {x0, y0, t.peak - ctx.sky};
    const Point<3> steps = {0.1f, 0.1f, root_peak};
    const float fbest = strategy.MinimiseUntilSettled(p, steps, shown);
    finish(strategy, p, steps, fbest);
    x = p[0];
    y = p[1];
    peak = p[2] + ctx.sky;
  }
  line.lastchi = ctx.quality;

  const float snr = std::sqrt(ctx.gain) * ctx.ssr;
  if (state.fresh || snr >= state.settings.snrthreshold) {
    std::string prefix = Columns(line.linetext, 1, 52);
    if (ctx.lowcount != 0) OverwriteColumns(prefix, 13, 14, FormatInt(ctx.lowcount, 2));
    line.linetext = FormatResultRecord(prefix, x, y, ctx.fluxsum, length, width, angle, peak,
                                       ctx.sky, t.r, snr, sx, sy);
    if (std::fabs(x - line.xinput) > t.r || std::fabs(y - line.yinput) > t.r) {
      line.linetext[53] = '(';
      line.linetext[70] = ')';
    }
  } else {
    RejectLine(line, "  reject - SNR below threshold");
  }
}

}  // namespace velmora::spotwell
