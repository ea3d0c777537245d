#include "centroid/fit_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "centroid/columns.h"
#include "centroid/frame_edges.h"
#include "centroid/line_fields.h"
#include "centroid/line_ranges.h"
#include "centroid/start_shape.h"
#include "common/trail_rejections.h"

namespace velmora::spotwell {

void FitContext::Prepare() {
  std::vector<FitPixel>& fit_pixels = work.fit_pixels;
  fit_pixels.clear();
  work.residuals.clear();
  work.weights.clear();
  work.stretches.clear();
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
  fit_pixels.reserve(aperture.size());
  float flux = 0, noise = 0;
  double empty_misfit = 0;
  int count = 0;
  for (const AperturePixel& a : aperture) {
    flux += a.v - sky;
    noise += std::fabs(sky) + std::fabs(a.v);
    // A pixel of value 0 has no weight in the misfit.
    if (a.v != 0.0f) {
      ++count;
      const FitPixel f{a.i - first_column, a.j - first_row, a.v - sky, gain / std::fabs(a.v)};
      fit_pixels.push_back(f);
      empty_misfit += static_cast<double>(f.weight) * f.residual * f.residual;
      work.residuals.push_back(f.residual);
      work.weights.push_back(f.weight);
      RowStretch* last = work.stretches.empty() ? nullptr : &work.stretches.back();
      if (last && last->row == f.row && last->column + static_cast<int>(last->count) == f.column)
        ++last->count;
      else
        work.stretches.push_back({f.row, f.column, fit_pixels.size() - 1, 1});
    }
  }
  work.model.resize(fit_pixels.size());
  prepared_fluxsum = flux;
  prepared_ssr = noise > 0.0f ? flux / std::sqrt(noise) : 0.0f;
  prepared_n = count;
  prepared_empty_misfit = empty_misfit;
  // Two factors a column and a row: the trail model keeps both products of
  // the offset with the cosine and the sine.
  work.column_terms.assign(2 * static_cast<size_t>(last_column - first_column + 1), 0.0f);
  work.row_terms.assign(2 * static_cast<size_t>(last_row - first_row + 1), 0.0f);
  prepared = true;
}

namespace {

// exp(-z2 / 2), and 0 where it would underflow: the library's underflow
// path is many times slower than the exponential itself, and the far pixels
// of a wide aperture reach it at every evaluation.
inline float GaussianFactor(float z2) { return z2 > 174.0f ? 0.0f : std::exp(-0.5f * z2); }

// Values too small for a normal single-precision number are 0.
constexpr float kSmallestGaussian = 1.0e-37f;

// scale x g(k) for k from 0 to count - 1, for a Gaussian g of its place
// whose largest value is peak = g(k0): from k0 outwards, each value is the
// one before times a ratio (up, then down, from k0) that itself changes by
// the constant factor q from place to place.
void GaussianFromPeak(float* out, size_t count, size_t k0, float peak, float up, float down,
                      float q, float scale) {
  out[k0] = scale * peak;
  float g = peak, ratio = up;
  for (size_t k = k0 + 1; k < count; ++k) {
    g = g >= kSmallestGaussian ? g * ratio : 0.0f;
    ratio *= q;
    out[k] = scale * g;
  }
  g = peak;
  ratio = down;
  for (size_t k = k0; k-- > 0;) {
    g = g >= kSmallestGaussian ? g * ratio : 0.0f;
    ratio *= q;
    out[k] = scale * g;
  }
}

// scale x exp(-(first + k - centre)^2 / (2 sigma^2)) for k from 0 to
// count - 1: four exponentials in all instead of one a place.
void GaussianProfile(float* out, size_t count, int first, float centre, float sigma, float scale) {
  if (count == 0) return;
  const float a = 0.5f / (sigma * sigma);
  if (!std::isfinite(a)) {
    for (size_t k = 0; k < count; ++k) {
      const float d = static_cast<float>(first + static_cast<int>(k)) - centre;
      out[k] = scale * GaussianFactor((d / sigma) * (d / sigma));
    }
    return;
  }
  const float nearest = std::round(centre - static_cast<float>(first));
  const size_t k0 =
      static_cast<size_t>(std::min(std::max(nearest, 0.0f), static_cast<float>(count - 1)));
  const float d0 = static_cast<float>(first + static_cast<int>(k0)) - centre;
  const float peak = std::exp(-a * d0 * d0);
  if (!(peak >= kSmallestGaussian)) {
    std::fill(out, out + count, 0.0f);
    return;
  }
  GaussianFromPeak(out, count, k0, peak, std::exp(-a * (2.0f * d0 + 1.0f)),
                   std::exp(-a * (1.0f - 2.0f * d0)), std::exp(-2.0f * a), scale);
}

// exp(-z^2 / 2) at z = z_first + k t for k from 0 to count - 1 (t, the step
// of z from place to place, may be 0): the same recurrence, from the place
// of each block of 32 where |z| is least, so that its rounding errors stay
// within a few units of the last place however slowly z changes.
void GaussianAlongLine(float* out, size_t count, float z_first, float t) {
  constexpr size_t kBlock = 32;
  for (size_t first = 0; first < count; first += kBlock) {
    const size_t places = std::min(kBlock, count - first);
    const float z_block = z_first + static_cast<float>(first) * t;
    size_t k0 = 0;
    if (t != 0.0f) {
      const float nearest = std::round(-z_block / t);
      k0 = static_cast<size_t>(std::min(std::max(nearest, 0.0f), static_cast<float>(places - 1)));
    }
    const float z0 = z_block + static_cast<float>(k0) * t;
    const float peak = GaussianFactor(z0 * z0);
    if (!(peak >= kSmallestGaussian)) {
      std::fill(out + first, out + first + places, 0.0f);
      continue;
    }
    GaussianFromPeak(out + first, places, k0, peak, std::exp(-(z0 * t + 0.5f * t * t)),
                     std::exp(z0 * t - 0.5f * t * t), std::exp(-t * t), 1.0f);
  }
}

// erf within 1.5e-7 (Abramowitz and Stegun 7.1.26), a third of the
// library's cost: the trail model takes two a pixel. From 4 on erf is 1 to
// single precision.
inline float Erf(float z) {
  const float a = std::fabs(z);
  if (a >= 4.0f) return std::copysign(1.0f, z);
  const float t = 1.0f / (1.0f + 0.3275911f * a);
  const float poly =
      ((((1.061405429f * t - 1.453152027f) * t + 1.421413741f) * t - 0.284496736f) * t +
       0.254829592f) *
      t;
  return std::copysign(1.0f - poly * std::exp(-a * a), z);
}

// The common end of the three misfits: what an evaluation leaves behind.
template <int K>
float FinishMisfit(FitContext& ctx, float misfit) {
  ctx.misfit = misfit;
  ctx.n = ctx.prepared_n;
  ctx.redchi = misfit / static_cast<float>(ctx.n - K);
  if (ctx.redchi < 0.0f && ctx.messages && !ctx.warned) {
    std::string& messages = *ctx.messages;
    messages += ' ';
    messages.append(ctx.prefix);
    messages += ' ';
    messages += std::to_string(ctx.n);
    messages += '\n';
    ctx.warned = true;
  }
  ctx.quality = std::sqrt(ctx.redchi);
  ctx.fluxsum = ctx.prepared_fluxsum;
  ctx.ssr = ctx.prepared_ssr;
  return misfit;
}

// The chi-square over the misfit pixels of a model value m(pixel). Four
// partial sums, each over every fourth pixel, keep the additions of
// neighbouring pixels independent of one another; the order is fixed, so
// the sum is the same on every run.
template <class Model>
float SumMisfit(const FitContext& ctx, Model&& model) {
  const FitContext::FitPixel* pixels = ctx.work.fit_pixels.data();
  const size_t count = ctx.work.fit_pixels.size();
  auto term = [&model](const FitContext::FitPixel& f) {
    const float r = f.residual - model(f);
    return f.weight * r * r;
  };
  float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
  size_t at = 0;
  for (; at + 4 <= count; at += 4) {
    s0 += term(pixels[at]);
    s1 += term(pixels[at + 1]);
    s2 += term(pixels[at + 2]);
    s3 += term(pixels[at + 3]);
  }
  if (at < count) s0 += term(pixels[at++]);
  if (at < count) s1 += term(pixels[at++]);
  if (at < count) s2 += term(pixels[at++]);
  return (s0 + s1) + (s2 + s3);
}

// The same chi-square for model values given for each misfit pixel: four
// partial sums side by side in the four lanes of one vector, so pixel k
// goes to sum k mod 4 exactly as above.
float SumMisfitOfModel(const FitContext::Work& work) {
  typedef float Lanes __attribute__((vector_size(4 * sizeof(float))));
  const float* residual = work.residuals.data();
  const float* weight = work.weights.data();
  const float* model = work.model.data();
  const size_t count = work.model.size();
  Lanes sums = {0.0f, 0.0f, 0.0f, 0.0f};
  size_t at = 0;
  for (; at + 4 <= count; at += 4) {
    Lanes r, w, m;
    std::memcpy(&r, residual + at, sizeof r);
    std::memcpy(&w, weight + at, sizeof w);
    std::memcpy(&m, model + at, sizeof m);
    const Lanes d = r - m;
    sums += w * d * d;
  }
  float s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3];
  auto term = [&](size_t k) {
    const float d = residual[k] - model[k];
    return weight[k] * d * d;
  };
  if (at < count) s0 += term(at++);
  if (at < count) s1 += term(at++);
  if (at < count) s2 += term(at++);
  return (s0 + s1) + (s2 + s3);
}

// The two point models are a product of a column factor and a row factor:
// amplitude x exp(-dx^2 / 2 sigma^2) x exp(-dy^2 / 2 sigma^2), each
// exponential made once a column or row instead of once a pixel, and each
// pixel's model value the product of its two.
template <int K>
float SeparableMisfit(FitContext& ctx, float px, float py, float amplitude, float sigma) {
  if (!ctx.prepared) ctx.Prepare();
  FitContext::Work& work = ctx.work;
  const size_t columns = work.column_terms.size() / 2, rows = work.row_terms.size() / 2;
  GaussianProfile(work.column_terms.data(), columns, ctx.first_column, px, sigma, amplitude);
  GaussianProfile(work.row_terms.data(), rows, ctx.first_row, py, sigma, 1.0f);
  const float* column_terms = work.column_terms.data();
  float* model = work.model.data();
  for (const FitContext::RowStretch& stretch : work.stretches) {
    const float row_term = work.row_terms[static_cast<size_t>(stretch.row)];
    const float* terms = column_terms + stretch.column;
    float* out = model + stretch.first;
    for (size_t k = 0; k < stretch.count; ++k) out[k] = terms[k] * row_term;
  }
  return FinishMisfit<K>(ctx, SumMisfitOfModel(work));
}

// The places k, from k1 to k2, where |v0 + k step| <= limit; false when
// step is 0 (then every place or none).
bool PlacesWithin(float v0, float step, float limit, float& k1, float& k2) {
  if (step == 0.0f) return false;
  k1 = (-limit - v0) / step;
  k2 = (limit - v0) / step;
  if (k1 > k2) std::swap(k1, k2);
  return true;
}

// Trims [lo, hi] to first .. last (clamped before the conversion: they may
// lie far outside); an empty range when there is none (or a bound is NaN).
void TrimPlaces(float first, float last, int& lo, int& hi) {
  first = std::max(first, static_cast<float>(lo));
  last = std::min(last, static_cast<float>(hi));
  if (!(first <= last)) {
    hi = lo - 1;
    return;
  }
  lo = static_cast<int>(first);
  hi = static_cast<int>(last);
}

// Trims [lo, hi] to the places k where |v0 + k step| <= limit, with a
// place to spare on either side against rounding.
void KeepWithin(float v0, float step, float limit, int& lo, int& hi) {
  float k1, k2;
  if (!PlacesWithin(v0, step, limit, k1, k2)) {
    if (!(std::fabs(v0) <= limit)) hi = lo - 1;
    return;
  }
  TrimPlaces(std::floor(k1 - 1.0f), std::ceil(k2 + 1.0f), lo, hi);
}

// Trims [lo, hi] to places k where |v0 + k step| <= limit, a place short
// of the limits on either side against rounding.
void KeepWellWithin(float v0, float step, float limit, int& lo, int& hi) {
  float k1, k2;
  if (!PlacesWithin(v0, step, limit, k1, k2)) {
    if (!(std::fabs(v0) < limit)) hi = lo - 1;
    return;
  }
  TrimPlaces(std::ceil(k1 + 1.0f), std::floor(k2 - 1.0f), lo, hi);
}

// Beyond this many sigmas across a trail (or beyond its ends) its model is
// below 1e-13 of its peak: far below the noise of any pixel.
constexpr float kNearTrailSigmas = 8.0f;

// The trail's model at x (the distance from its centre along the trail, in
// units of sigma sqrt(2)) where the across-trail Gaussian is g: a is the
// half-length in the same units, norm = 1 / (2 erf(a)), series = 2/3 a^2.
struct TrailProfile {
  float amplitude, a, norm, series;
  bool short_segment;
  float operator()(float g, float x) const {
    // A short segment takes the profile's series, which has no
    // cancellation: exp(-x^2) (1 + 2/3 a^2 x^2).
    if (short_segment)
      return amplitude * g * GaussianFactor(2.0f * x * x) * (1.0f + series * x * x);
    // The sky beyond the ends and the middle of a long trail need no erf,
    // and beyond the middle only the nearer end's.
    const float ax = std::fabs(x);
    if (ax >= a + 4.0f) return 0.0f;
    const float far_end = a + ax >= 4.0f ? 1.0f : Erf(a + ax);
    return amplitude * g * (norm * (Erf(a - ax) + far_end));
  }
};

// The misfit of a trail in a long trail's window: that of a model of 0
// everywhere, made once a turn, corrected on the pixels where the model is
// not negligible, a band of kNearTrailSigmas either side of the trail and
// beyond its ends. Along each row of the band the across-trail Gaussian is
// made by recurrence, and the sum is kept in double precision (the
// correction of a bright trail is many times the misfit).
float NearTrailMisfit(FitContext& ctx, const Point<6>& p, float c5, float s5,
                      const TrailProfile& model) {
  FitContext::Work& work = ctx.work;
  const float sigma = p[3];
  const float k = 0.70710678f / sigma;
  const float across_limit = kNearTrailSigmas * sigma;
  const float along_limit = p[2] + kNearTrailSigmas * sigma;
  // Where both ends lie 4 units beyond x, the model is the across-trail
  // Gaussian times amplitude x 2 norm: no erf.
  const bool has_middle = !model.short_segment && model.a > 4.0f;
  const float middle_limit = (model.a - 4.0f) / k, two_norm = model.norm * 2.0f;
  float* across = work.model.data();
  const float* residuals = work.residuals.data();
  const float* weights = work.weights.data();
  // Four partial sums, each over every fourth place of a middle, keep the
  // additions independent of one another.
  double sums[4] = {0.0, 0.0, 0.0, 0.0};
  auto term = [&](size_t at, float m) {
    return static_cast<double>(weights[at]) * m *
           (static_cast<double>(m) - 2.0 * static_cast<double>(residuals[at]));
  };
  for (const FitContext::RowStretch& stretch : work.stretches) {
    // Across (w) and along (u) the trail at the stretch's first pixel; each
    // column further on, w changes by -s5 and u by c5.
    const float dy = static_cast<float>(ctx.first_row + stretch.row) - p[1];
    const float dx = static_cast<float>(ctx.first_column + stretch.column) - p[0];
    const float w0 = dy * c5 - dx * s5, u0 = dx * c5 + dy * s5;
    int lo = 0, hi = static_cast<int>(stretch.count) - 1;
    KeepWithin(w0, -s5, across_limit, lo, hi);
    KeepWithin(u0, c5, along_limit, lo, hi);
    if (lo > hi) continue;
    const size_t first = stretch.first + static_cast<size_t>(lo);
    const size_t places = static_cast<size_t>(hi - lo + 1);
    GaussianAlongLine(across + first, places, (w0 - static_cast<float>(lo) * s5) / sigma,
                      -s5 / sigma);
    int middle_lo = lo, middle_hi = has_middle ? hi : lo - 1;
    if (has_middle) KeepWellWithin(u0, c5, middle_limit, middle_lo, middle_hi);
    auto ends = [&](int from, int to) {
      for (int j = from; j < to; ++j) {
        const size_t at = stretch.first + static_cast<size_t>(j);
        const float g = across[at];
        if (g == 0.0f) continue;
        const float u = u0 + static_cast<float>(j) * c5;
        sums[0] += term(at, model(g, u * k));
      }
    };
    ends(lo, middle_lo);
    const size_t middle_first = stretch.first + static_cast<size_t>(middle_lo);
    const size_t middle_places =
        middle_hi >= middle_lo ? static_cast<size_t>(middle_hi - middle_lo + 1) : 0;
    for (size_t j = 0; j < middle_places; ++j) {
      const size_t at = middle_first + j;
      sums[j % 4] += term(at, model.amplitude * across[at] * two_norm);
    }
    ends(middle_hi + 1, hi + 1);
  }
  return static_cast<float>(ctx.prepared_empty_misfit +
                            ((sums[0] + sums[1]) + (sums[2] + sums[3])));
}

constexpr float kNoShape = std::numeric_limits<float>::infinity();

bool PhysicalSigma(const FitContext& ctx, float sigma) {
  return sigma >= ctx.sigma_min && sigma <= ctx.sigma_max;
}

}  // namespace

float TrailFitMisfit(FitContext& ctx, const Point<6>& p) {
  if (!PhysicalSigma(ctx, p[3]) || !(p[2] >= 0.0f && p[2] <= ctx.half_length_max)) return kNoShape;
  if (!ctx.prepared) ctx.Prepare();
  const float c5 = std::cos(p[4]), s5 = std::sin(p[4]);
  // Along the trail, in units of sigma sqrt(2): the segment's half-length a
  // and the profile (erf(a - x) + erf(a + x)) / (2 erf(a)), 1 at the centre.
  const float k = 0.70710678f / p[3];
  const float a = p[2] * k;
  const bool short_segment = a < 0.05f;
  const TrailProfile model{p[5], a, short_segment ? 0.0f : 0.5f / Erf(a), 2.0f / 3.0f * a * a,
                           short_segment};
  if (ctx.near_trail_only) return FinishMisfit<6>(ctx, NearTrailMisfit(ctx, p, c5, s5, model));
  // Offsets times cosine and sine: x c5 and x s5 per column, y c5 and y s5
  // per row.
  const size_t columns = ctx.work.column_terms.size() / 2, rows = ctx.work.row_terms.size() / 2;
  float* xc = ctx.work.column_terms.data();
  float* xs = xc + columns;
  float* yc = ctx.work.row_terms.data();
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
                           const float g = GaussianFactor((w / p[3]) * (w / p[3]));
                           if (g == 0.0f) return 0.0f;
                           return model(g, u * k);
                         }));
}

float GaussianFitMisfit(FitContext& ctx, const Point<4>& p) {
  if (!PhysicalSigma(ctx, p[2])) return kNoShape;
  return SeparableMisfit<4>(ctx, p[0], p[1], p[3], p[2]);
}

float PositionFitMisfit(FitContext& ctx, const Point<3>& p) {
  return SeparableMisfit<3>(ctx, p[0], p[1], p[2], ctx.sigma0);
}

void WriteResultRecord(LineEntry& line, float x, float y, float flux, float length, float width,
                       float angle, float peak, float sky, float r, float snr, float sx, float sy) {
  std::string& text = line.linetext;
  text.resize(147, ' ');
  LineFields& f = line.fields;
  // The numbers the columns now hold are the fields the next turn reads.
  const auto x_ = PutField(text, 53, 61, x, 2), y_ = PutField(text, 62, 70, y, 2);
  const auto flux_ = PutField(text, 71, 81, flux, 1), length_ = PutField(text, 82, 88, length, 2);
  const auto width_ = PutField(text, 89, 94, width, 2), angle_ = PutField(text, 95, 102, angle, 2);
  const auto peak_ = PutField(text, 103, 110, peak, 1), sky_ = PutField(text, 111, 118, sky, 1);
  const auto r_ = PutField(text, 119, 123, r, 1);
  PutField(text, 124, 131, snr, SnrDecimals(snr).value_or(2));
  f.sigma_x = PutField(text, 132, 139, sx, 2).value_or(0.0f);
  f.sigma_y = PutField(text, 140, 147, sy, 2).value_or(0.0f);
  f.readable = x_ && y_ && flux_ && length_ && width_ && angle_ && peak_ && sky_ && r_;
  if (f.readable) {
    f.x = *x_;
    f.y = *y_;
    f.length = *length_;
    f.width = *width_;
    f.angle = *angle_;
    f.peak = *peak_;
    f.sky = *sky_;
    f.r = *r_;
  }
  f.measured_no_more = IsRejected(text);  // columns 71-147 now hold numbers
  f.star = IsStarLine(text);
  f.unmeasured = IsUnmeasured(text);
  line.fields_text = text;
}

std::string FormatResultRecord(const std::string& prefix, float x, float y, float flux,
                               float length, float width, float angle, float peak, float sky,
                               float r, float snr, float sx, float sy) {
  return common::FitTo(prefix, 52) + FormatReal(x, 9, 2) + FormatReal(y, 9, 2) +
         FormatReal(flux, 11, 1) + FormatReal(length, 7, 2) + FormatReal(width, 6, 2) +
         FormatReal(angle, 8, 2) + FormatReal(peak, 8, 1) + FormatReal(sky, 8, 1) +
         FormatReal(r, 5, 1) + FormatReal(snr, 8, SnrDecimals(snr).value_or(2)) +
         FormatReal(sx, 8, 2) + FormatReal(sy, 8, 2);
}

std::optional<int> SnrDecimals(float snr) {
  if (snr > -9999.0f && snr < 99999.0f) return 2;
  for (int decimals = 2; decimals >= 0; --decimals)
    if (FormatReal(snr, 8, decimals).find('*') == std::string::npos) return decimals;
  return std::nullopt;
}

void RejectLine(LineEntry& line, const char* text) {
  OverwriteColumns(line.linetext, 13, 52, text);
  line.linestatus = 'R';
}

namespace {

// The change of misfit (about the reduced chi-square times the pixels) at
// which a long trail's fit counts as settled.
constexpr float kLongTrailMisfitChange = 0.3f;

// A trail whose half-length is more than this many sigma sqrt(2) has a flat
// middle: both its ends lie beyond where the other's profile reaches (as
// in TrailProfile).
constexpr float kFlatMiddle = 4.0f;
// The searches along such a trail after its fit has settled, at most.
constexpr int kAlongTrailSearches = 3;
// A golden-section search narrows its interval by this factor a step.
constexpr float kGoldenSection = 0.618034f;
constexpr float kAlongTrailPrecision = 0.01f;

bool HasFlatMiddle(const Point<6>& p) { return p[2] * (0.70710678f / p[3]) > kFlatMiddle; }

// The centre of a trail with a flat middle, along the trail, rests on its
// two ends alone: an end blurred by the across-trail Gaussian is placed to
// sqrt(2) times a pixel's noise over the trail's peak, whatever the width,
// and the centre, the mean of the two, to the noise over the peak. Faint
// trails on a crowded frame are found farther off than even that, by the
// light of the trails about their ends: a standard whose centre is not held
// to half a pixel this way would shift the plate along the trails.
constexpr float kMaxAlongTrailUncertainty = 0.5f;

// A neighbour's light along a trail, where the two trails lie side by side,
// at most this fraction of the trail's own: more lengthens the trail at the
// end the neighbour's trail runs past and moves its centre along it (a
// neighbour with an eighth of its light on its line moved a 300-pixel
// trail's centre by a pixel).
constexpr float kMaxNeighbourLight = 0.05f;

// True when the trail of line k, fitted as p, has a neighbour among the
// catalogue stars of the input, its trail alike, whose trail runs along it
// within reach of its ends and whose light on its line is more than
// kMaxNeighbourLight of its own (by the two catalogue magnitudes and the
// across-trail Gaussian of p).
bool OverlappedByANeighbour(const RunState& state, int k, const Point<6>& p) {
  const LineEntry& line = state.lines[static_cast<size_t>(k)];
  if (!std::isfinite(line.catalogue_magnitude)) return false;
  const float c = std::cos(p[4]), s = std::sin(p[4]);
  const float reach = 2.0f * p[2] + kNearTrailSigmas * p[3];
  for (size_t n = 1; n < state.lines.size(); ++n) {
    const LineEntry& other = state.lines[n];
    if (n == static_cast<size_t>(k) || !std::isfinite(other.catalogue_magnitude)) continue;
    const float dx = other.xinput - p[0], dy = other.yinput - p[1];
    const float along = dx * c + dy * s, across = (dy * c - dx * s) / p[3];
    if (!(std::fabs(along) <= reach) || !(std::fabs(across) < kNearTrailSigmas)) continue;
    const float light =
        std::pow(10.0f, -0.4f * (other.catalogue_magnitude - line.catalogue_magnitude)) *
        GaussianFactor(across * across);
    if (light > kMaxNeighbourLight) return true;
  }
  return false;
}

// The uncertainty of the centre along the trail of p by its ends, in
// pixels, with each pixel's variance its counts over the gain as in the
// misfit; infinite for a trail with no peak above the sky.
float AlongTrailUncertainty(const FitContext& ctx, const Point<6>& p) {
  if (!(p[5] > 0.0f)) return std::numeric_limits<float>::infinity();
  return std::sqrt(std::fabs(ctx.sky) / ctx.gain) / p[5];
}

// The place of least misfit along the trail of p within bound of its
// centre (golden-section search to a hundredth of a pixel), as the offset
// from p along the trail; gain receives how much lower the misfit is
// there. The context's values of the last evaluation are those of p again
// afterwards.
float LeastMisfitAlongTrail(FitContext& ctx, const Point<6>& p, float bound, float& gain) {
  const float misfit = ctx.misfit, redchi = ctx.redchi, quality = ctx.quality;
  const float c = std::cos(p[4]), s = std::sin(p[4]);
  auto along = [&](float u) {
    Point<6> q = p;
    q[0] += u * c;
    q[1] += u * s;
    return TrailFitMisfit(ctx, q);
  };
  float lo = -bound, hi = bound;
  float a = hi - kGoldenSection * (hi - lo), b = lo + kGoldenSection * (hi - lo);
  float fa = along(a), fb = along(b);
  while (hi - lo > kAlongTrailPrecision) {
    if (fa < fb) {
      hi = b;
      b = a;
      fb = fa;
      a = hi - kGoldenSection * (hi - lo);
      fa = along(a);
    } else {
      lo = a;
      a = b;
      fa = fb;
      b = lo + kGoldenSection * (hi - lo);
      fb = along(b);
    }
  }
  const float u = 0.5f * (lo + hi);
  gain = along(0.0f) - along(u);
  ctx.misfit = misfit;
  ctx.redchi = redchi;
  ctx.quality = quality;
  return u;
}

// The restarts, the uncertainty scan and the result of one model with K
// parameters; run(params, steps, minimum) is the model's minimiser.
template <int K, class Minimiser>
struct Strategy {
  FitContext& ctx;
  Minimiser run;

  // Runs the minimiser from params until the fit quality settles (at most
  // 500 runs); returns the last minimum.
  template <class Shown>
  float MinimiseUntilSettled(Point<K>& params, const Point<K>& steps, Shown&& shown,
                             float settled = 0.001f) {
    float previous = 999.0f, minimum = 0.0f;
    for (int runs = 0; runs < 500; ++runs) {
      run(params, steps, minimum);
      const float q = ctx.quality;
      if (std::fabs(previous - q) < settled) break;
      shown(q);
      // A quality that is not a number (fewer pixels than parameters) can
      // never settle: further runs would change nothing.
      if (!std::isfinite(q)) break;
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

bool IsUnmeasured(const std::string& text) {
  if (text.size() < 81) return IsUnmeasured(common::FitTo(text, 81));
  const std::string_view flux = std::string_view(text).substr(70, 11);
  return flux.find_first_not_of(' ') == std::string_view::npos ||
         flux.find("9999999.9") != std::string_view::npos;
}

void FitAndRecordLine(RunState& state, int k, FitContext& ctx, TurnValues t, TurnRecord& record) {
  LineEntry& line = state.lines[static_cast<size_t>(k)];
  const bool trailed = t.length > 0.0f;
  const bool first_start = state.fresh && state.pass == 1;
  // A line fitted for the first time starts from the shape its own image
  // shows; later turns refine what the previous turn fitted.
  const bool first_fit = first_start || IsUnmeasured(line.linetext);
  ctx.sigma_min = kMinimumSigma;
  ctx.sigma_max = std::max(t.r, kMinimumSigma);
  ctx.half_length_max = std::min(0.5f * t.length + t.r, 0.5f * kMaxTrailLength);
  float x0 = t.x, y0 = t.y;
  float sigma_start = 0.5f * t.width, half_length_start = 0.5f * t.length;
  if (trailed && first_fit) {
    if (first_start) {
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
    }
    const StartShape own =
        TrailStartShape(ctx, x0, y0, std::cos(t.theta), std::sin(t.theta), sigma_start, t.r);
    if (own.found) {
      x0 = own.x;
      y0 = own.y;
      sigma_start = own.sigma;
      half_length_start = own.half_length;
    }
  } else if (!trailed && t.width >= 0.0f && first_fit) {
    if (first_start) {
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
    const StartShape own = PointStartShape(ctx, x0, y0, sigma_start, t.r);
    if (own.found) {
      x0 = own.x;
      y0 = own.y;
      sigma_start = own.sigma;
    }
  }
  // Every fit starts from a shape it may take.
  sigma_start = std::min(std::max(sigma_start, ctx.sigma_min), ctx.sigma_max);
  half_length_start = std::min(std::max(half_length_start, 0.0f), ctx.half_length_max);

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
  bool beyond_frame = false;
  line.unplaced_centre = nullptr;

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
    // A long trail's position along it rests on its two ends only: its fit
    // goes on until the misfit changes by a fraction of one, not by a
    // fraction of its many pixels' misfit as the relative tolerances would
    // have it.
    float tolerance = kTrailFitTolerance, settled = 0.001f;
    if (ctx.near_trail_only) {
      if (!ctx.prepared) ctx.Prepare();
      const float pixels = static_cast<float>(std::max(ctx.prepared_n, 1));
      tolerance = settled = kLongTrailMisfitChange / pixels;
    }
    auto strategy = MakeStrategy<6>(ctx, [&](Point<6>& p, const Point<6>& s, float& m) {
      MinimiseTrailFit(
          p, s, [&](const Point<6>& q) { return TrailFitMisfit(ctx, q); }, m, tolerance);
    });
    Point<6> p = {x0, y0, half_length_start, sigma_start, t.theta, t.peak - ctx.sky};
    Point<6> steps = {0.1f, 0.1f, 0.1f, 0.01f, 0.01f, root_peak};
    // The angle's step turns a long trail's ends by no more than the
    // position's step moves them.
    if (ctx.near_trail_only)
      steps[4] = std::min(steps[4], 0.1f / std::max(half_length_start, 1.0f));
    float fbest = strategy.MinimiseUntilSettled(p, steps, shown, settled);
    // Along a trail with a flat middle the misfit hardly changes as its
    // centre slides: the simplex, whose first steps all go one way, stops
    // ahead of the least misfit, on a faint trail by a pixel and more, and
    // always towards larger columns and rows. The centre is sought along
    // the trail, and the fit settles again from there.
    for (int search = 0; search < kAlongTrailSearches && HasFlatMiddle(p); ++search) {
      float gain = 0;
      const float u = LeastMisfitAlongTrail(ctx, p, bound, gain);
      if (!(gain > 0.0f)) break;
      p[0] += u * std::cos(p[4]);
      p[1] += u * std::sin(p[4]);
      fbest = strategy.MinimiseUntilSettled(p, steps, shown, settled);
    }
    finish(strategy, p, steps, fbest);
    // A star whose trail's ends cannot place its centre along the trail
    // (too faint, or a neighbour's trail runs past one of them) is measured
    // with the others, so that the trail statistics of every pass are
    // theirs, and left out of the second run's result: no standard. The
    // program's object is measured all the same.
    if (finishing && IsStarLine(line.linetext) && HasFlatMiddle(p)) {
      if (AlongTrailUncertainty(ctx, p) > kMaxAlongTrailUncertainty)
        line.unplaced_centre = common::kTrailEndsTooFaint;
      else if (OverlappedByANeighbour(state, k, p))
        line.unplaced_centre = common::kNeighbourTrailAlongside;
    }
    x = p[0];
    y = p[1];
    // A trail shorter than half its width has no direction the image could
    // show: its length and angle would follow the noise from turn to turn,
    // and the line would never settle. It is measured as the point it is
    // from the next turn on.
    length = p[2] < 0.5f * p[3] ? 0.0f : 2.0f * p[2];
    width = 2.0f * p[3];
    angle = 57.29578f * p[4];
    peak = p[5] + ctx.sky;
    // The trail the fit found must lie where the frame shows it whole, as
    // the turn's own trail did: a fit that ran to an edge has followed the
    // part of a trail the frame cuts, and its centre is off along it.
    const float fitted_hl = 0.5f * length;
    const TrailReach reach = ReachOfTrail(length > 0.0f, fitted_hl, std::sin(p[4]), std::cos(p[4]));
    const float w = static_cast<float>(state.image.naxis1);
    const float h = static_cast<float>(state.image.naxis2);
    beyond_frame =
        !ApertureInsideFrame(w, h, x, y, reach, FitRadiusToFrame(w, h, x, y, reach, t.r));
  } else if (t.width >= 0.0f) {
    auto strategy = MakeStrategy<4>(ctx, [&](Point<4>& p, const Point<4>& s, float& m) {
      MinimiseGaussianFit(
          p, s, [&](const Point<4>& q) { return GaussianFitMisfit(ctx, q); }, m);
    });
    Point<4> p = {x0, y0, sigma_start, t.peak - ctx.sky};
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
  if (beyond_frame) {
    RejectLine(line, kBeyondArray);
    return;
  }

  const float snr = std::sqrt(ctx.gain) * ctx.ssr;
  // Sums beyond single precision (values near its largest) give no SNR:
  // no record could carry the line, nor could a later step compare it.
  if (!std::isfinite(snr)) {
    record.Diagnostics() << "\nLine " << line_number
                         << ": the flux and noise sums of its aperture give no SNR"
                         << " - line rejected\n";
    RejectLine(line, kNoSnr);
    return;
  }
  if (state.fresh || snr >= state.settings.snrthreshold) {
    if (!SnrDecimals(snr)) {
      record.Diagnostics() << "\nLine " << line_number << ": its SNR " << FormatForMessage(snr, 2)
                           << " does not fit the columns of its record - line rejected\n";
      RejectLine(line, kSnrTooLarge);
      return;
    }
    // Columns 13-14 hold the low pixels of the measurement written, or the
    // line's own two characters from the input file: never the count of an
    // earlier turn whose fit this one replaced.
    if (ctx.lowcount != 0)
      common::PutInt(line.linetext, 13, 14, ctx.lowcount);
    else
      OverwriteColumns(line.linetext, 13, 14, line.given_columns_13_14);
    WriteResultRecord(line, x, y, ctx.fluxsum, length, width, angle, peak, ctx.sky, t.r, snr, sx,
                      sy);
    if (std::fabs(x - line.xinput) > t.r || std::fabs(y - line.yinput) > t.r) {
      line.linetext[53] = '(';
      line.linetext[70] = ')';  // the position no longer reads as a number
    }
  } else {
    RejectLine(line, "  reject - SNR below threshold");
  }
}

}  // namespace velmora::spotwell
