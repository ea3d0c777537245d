#include "centroid/fit_models.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "centroid/columns.h"

namespace velmora::spotwell {

void FitContext::Prepare() {
  fit_pixels.clear();
  first_column = first_row = 0;
  int last_column = -1, last_row = -1;
  if (!aperture.empty()) {
    first_column = last_column = aperture.front().i;
    first_row = last_row = aperture.front().j;
  }
  for (const AperturePixel& a : aperture) {
    first_column = std::min(first_column, a.i);
    last_column = std::max(last_column, a.i);
    first_row = std::min(first_row, a.j);
    last_row = std::max(last_row, a.j);
  }
  // The sums in aperture order, as every evaluation would make them.
  float flux = 0, noise = 0;
  int count = 0;
  for (const AperturePixel& a : aperture) {
    flux += a.v - sky;
    noise += std::fabs(sky) + std::fabs(a.v);
    // A pixel of value 0 has no weight in the misfit.
    if (a.v != 0.0f) {
      ++count;
      fit_pixels.push_back({a.i - first_column, a.j - first_row, a.v - sky, std::fabs(a.v)});
    }
  }
  prepared_fluxsum = flux;
  prepared_ssr = noise > 0.0f ? flux / std::sqrt(noise) : 0.0f;
  prepared_n = count;
  // Two factors a column and a row: the trail model keeps both products of
  // the offset with the cosine and the sine.
  column_terms.assign(2 * static_cast<size_t>(last_column - first_column + 1), 0.0f);
  row_terms.assign(2 * static_cast<size_t>(last_row - first_row + 1), 0.0f);
  prepared = true;
}

namespace {

// The common end of the three misfits: what an evaluation leaves behind.
template <int K>
float FinishMisfit(FitContext& ctx, float misfit) {
  ctx.misfit = misfit;
  ctx.n = ctx.prepared_n;
  ctx.redchi = misfit / static_cast<float>(ctx.n - K);
  if (ctx.redchi < 0.0f && ctx.messages)
    *ctx.messages += ' ' + ctx.prefix + ' ' + std::to_string(ctx.n) + '\n';
  ctx.quality = std::sqrt(ctx.redchi);
  ctx.fluxsum = ctx.prepared_fluxsum;
  ctx.ssr = ctx.prepared_ssr;
  return misfit;
}

// The chi-square over the misfit pixels of a model value m(pixel): each
// pixel's own counts are its variance.
template <class Model>
float SumMisfit(const FitContext& ctx, Model&& model) {
  float misfit = 0;
  for (const FitContext::FitPixel& f : ctx.fit_pixels) {
    const float r = f.residual - model(f);
    misfit += ctx.gain * r * r / f.magnitude;
  }
  return misfit;
}

// The two point models are a product of a column factor and a row factor:
// amplitude x exp(-dx^2 / 2 sigma^2) x exp(-dy^2 / 2 sigma^2), each
// exponential made once a column or row instead of once a pixel.
template <int K>
float SeparableMisfit(FitContext& ctx, float px, float py, float amplitude, float sigma) {
  if (!ctx.prepared) ctx.Prepare();
  const size_t columns = ctx.column_terms.size() / 2, rows = ctx.row_terms.size() / 2;
  for (size_t c = 0; c < columns; ++c) {
    const float dx = static_cast<float>(ctx.first_column + static_cast<int>(c)) - px;
    ctx.column_terms[c] = amplitude * std::exp(-0.5f * (dx / sigma) * (dx / sigma));
  }
  for (size_t r = 0; r < rows; ++r) {
    const float dy = static_cast<float>(ctx.first_row + static_cast<int>(r)) - py;
    ctx.row_terms[r] = std::exp(-0.5f * (dy / sigma) * (dy / sigma));
  }
  const float* column_terms = ctx.column_terms.data();
  const float* row_terms = ctx.row_terms.data();
  return FinishMisfit<K>(ctx, SumMisfit(ctx, [&](const FitContext::FitPixel& f) {
                           return column_terms[f.column] * row_terms[f.row];
                         }));
}

}  // namespace

float TrailFitMisfit(FitContext& ctx, const Point<6>& p) {
  if (!ctx.prepared) ctx.Prepare();
  const float c5 = std::cos(p[4]), s5 = std::sin(p[4]);
  const float e1 = p[2] - 0.65f * p[3], e2 = p[2] + 0.65f * p[3];
  // Offsets times cosine and sine: x c5 and x s5 per column, y c5 and y s5
  // per row.
  const size_t columns = ctx.column_terms.size() / 2, rows = ctx.row_terms.size() / 2;
  float* xc = ctx.column_terms.data();
  float* xs = xc + columns;
  float* yc = ctx.row_terms.data();
  float* ys = yc + rows;
  for (size_t c = 0; c < columns; ++c) {
    const float dx = static_cast<float>(ctx.first_column + static_cast<int>(c)) - p[0];
    xc[c] = dx * c5;
    xs[c] = dx * s5;
  }
  for (size_t r = 0; r < rows; ++r) {
    const float dy = static_cast<float>(ctx.first_row + static_cast<int>(r)) - p[1];
    yc[r] = dy * c5;
    ys[r] = dy * s5;
  }
  return FinishMisfit<6>(ctx, SumMisfit(ctx, [&](const FitContext::FitPixel& f) {
                           const float u = xc[f.column] + ys[f.row];  // along the trail
                           const float w = yc[f.row] - xs[f.column];  // across it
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
                         }));
}

float GaussianFitMisfit(FitContext& ctx, const Point<4>& p) {
  return SeparableMisfit<4>(ctx, p[0], p[1], p[3], p[2]);
}

float PositionFitMisfit(FitContext& ctx, const Point<3>& p) {
  return SeparableMisfit<3>(ctx, p[0], p[1], p[2], ctx.sigma0);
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

void FitAndRecordLine(RunState& state, int k, FitContext& ctx, TurnValues t, TurnRecord& record) {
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
    record.out += '\r';
    record.out += line.linestatus;
    record.out += FormatInt(line_number, 5);
    record.out += FormatReal(q, 15, 8);
    record.kept_fields.push_back(record.out.size());
    record.out.append(5, ' ');
    record.out += FormatInt(state.pass, 5);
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
