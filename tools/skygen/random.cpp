#include "tools/skygen/random.h"

#include <cmath>

namespace velmora::skygen {
namespace {

// SplitMix64: spreads a seed and a stream number over the 32-bit seed of the
// engine, so neighbouring seeds give unrelated sequences.
std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

constexpr double kLogSqrtTwoPi = 0.91893853320467274178;

}  // namespace

SkyRandom::SkyRandom(std::uint64_t seed, std::uint64_t stream)
    : engine_(static_cast<std::uint32_t>(SplitMix(SplitMix(seed) ^ stream) >> 32)) {}

std::uint64_t SkyRandom::Bits64() {
  std::uint64_t high = engine_();
  std::uint64_t low = engine_();
  return (high << 32) | low;
}

double SkyRandom::Uniform() {
  // The classic 53-bit construction from two 32-bit outputs.
  std::uint32_t a = engine_() >> 5;
  std::uint32_t b = engine_() >> 6;
  return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

double SkyRandom::Uniform(double low, double high) { return low + (high - low) * Uniform(); }

std::uint32_t SkyRandom::Below(std::uint32_t count) {
  // Rejection keeps every value equally likely.
  std::uint32_t limit = static_cast<std::uint32_t>((0x100000000ULL / count) * count - 1);
  for (;;) {
    std::uint32_t value = engine_();
    if (value <= limit) return value % count;
  }
}

double SkyRandom::Normal() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  for (;;) {
    double u = 2.0 * Uniform() - 1.0;
    double v = 2.0 * Uniform() - 1.0;
    double s = u * u + v * v;
    if (s >= 1.0 || s == 0.0) continue;
    double factor = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * factor;
    haveSpare_ = true;
    return u * factor;
  }
}

double LogFactorial(std::int64_t k) {
  static const double kSmall[] = {0.0,
                                  0.0,
                                  0.69314718055994530942,
                                  1.79175946922805500081,
                                  3.17805383034794561964,
                                  4.78749174278204599425,
                                  6.57925121201010099506,
                                  8.52516136106541430017,
                                  10.60460290274525022842,
                                  12.80182748008146961121};
  if (k < 10) return kSmall[k < 0 ? 0 : k];
  // Stirling's series for log Gamma(k + 1); below 1e-12 from k = 10 on.
  double z = static_cast<double>(k) + 1.0;
  double inverse = 1.0 / z;
  double inverse2 = inverse * inverse;
  return (z - 0.5) * std::log(z) - z + kLogSqrtTwoPi +
         inverse * (1.0 / 12.0 - inverse2 * (1.0 / 360.0 - inverse2 / 1260.0));
}

std::int64_t SkyRandom::Poisson(double mean) {
  if (!(mean > 0.0)) return 0;
  if (mean < 10.0) {
    // Multiplication of uniforms: exact and quick for small means.
    double limit = std::exp(-mean);
    double product = Uniform();
    std::int64_t count = 0;
    while (product > limit) {
      ++count;
      product *= Uniform();
    }
    return count;
  }
  // Hoermann's transformed rejection with squeeze (PTRS): exact for any mean
  // of 10 or more and about one pass per value.
  double root = std::sqrt(mean);
  double logMean = std::log(mean);
  double b = 0.931 + 2.53 * root;
  double a = -0.059 + 0.02483 * b;
  double inverseAlpha = 1.1239 + 1.1328 / (b - 3.4);
  double vr = 0.9277 - 3.6224 / (b - 2.0);
  for (;;) {
    double u = Uniform() - 0.5;
    double v = Uniform();
    double us = 0.5 - std::fabs(u);
    std::int64_t k = static_cast<std::int64_t>(std::floor((2.0 * a / us + b) * u + mean + 0.43));
    if (us >= 0.07 && v <= vr) return k;
    if (k < 0 || (us < 0.013 && v > us)) continue;
    if (std::log(v) + std::log(inverseAlpha) - std::log(a / (us * us) + b) <=
        -mean + static_cast<double>(k) * logMean - LogFactorial(k)) {
      return k;
    }
  }
}

}  // namespace velmora::skygen
