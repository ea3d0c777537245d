/*
 * Implements the library declared in robust_stats.h. Each routine that fails sets the calling
 * thread's liberr::errorcode and writes a one-line message through liberr::messages.
 * WeightedMeanWithRejection resets the word on entry and uses ChauvenetRejectionLimit as its
 * rejection threshold. The selection routines and angle helpers never touch the status word.
 */
#include "centroid/robust_stats.h"

#include <array>
#include <cmath>
#include <iostream>
#include <vector>

#include "common/chauvenet.h"

namespace velmora::spotwell {

namespace liberr {
constinit thread_local int errorcode = 0;
std::ostream* messages = &std::cerr;
}  // namespace liberr

namespace {
void WriteMessage(const char* text) { *liberr::messages << text << '\n' << std::flush; }
}  // namespace

long double ChauvenetRejectionLimit(int count, float factor) {
  // The product count x factor is what common::ChauvenetLimit judges; an empty answer becomes
  // status 1 and a limit of 0.
  const long double a = static_cast<long double>(count) * static_cast<long double>(factor);
  auto limit = common::ChauvenetLimit(a);
  if (!limit) {
    liberr::errorcode = 1;
    WriteMessage("***CHAUVENET: Invalid argument(s)");
    return 0.0L;
  }
  liberr::errorcode = 0;
  return *limit;
}

WeightedMeanResult WeightedMeanWithRejection(std::span<const float> values,
                                             std::span<const float> sigmas, bool scale, int n,
                                             std::span<float> residuals, std::span<float> normres) {
  WeightedMeanResult out;
  liberr::errorcode = 0;
  const size_t length = values.size();
  for (size_t i = 0; i < length; ++i) residuals[i] = normres[i] = 0.0f;
  if (n < 1) {
    liberr::errorcode = 1;
    WriteMessage("***AUTOMEAN: Too few elements");
    return out;
  }
  if (n == 1) {
    out.mean = values[0];
    out.kept = 1;
    return out;
  }
  std::vector<char> keep(length);
  std::vector<float> weight(length, 0.0f), xshift(length), xwt(length), xsqwt(length);
  int kept = 0;
  float shift = 0.0f;
  for (size_t i = 0; i < length; ++i) {
    // Only the first n elements with a nonzero sigma start as kept. Every nonzero sigma still gets
    // a weight, so rejected or excluded elements keep receiving residuals.
    keep[i] = static_cast<int>(i) < n && sigmas[i] != 0.0f;
    if (sigmas[i] != 0.0f) weight[i] = 1.0f / (sigmas[i] * sigmas[i]);
    if (keep[i]) {
      ++kept;
      shift += values[i];
    }
  }
  out.kept = kept;
  // Working on values minus their starting mean keeps the sums small, so sxx - sx*sx/s loses less
  // precision. Each iteration that rejects something moves the shift on by m.
  shift /= static_cast<float>(kept);
  float s = 0.0f, m = 0.0f, f = 0.0f;
  for (;;) {
    float sx = 0.0f, sxx = 0.0f;
    s = 0.0f;
    for (size_t i = 0; i < length; ++i) {
      xshift[i] = values[i] - shift;
      xwt[i] = weight[i] * xshift[i];
      xsqwt[i] = xwt[i] * xshift[i];
      if (keep[i]) {
        s += weight[i];
        sx += xwt[i];
        sxx += xsqwt[i];
      }
    }
    m = sx / s;
    const float chisq = sxx - sx * sx / s;
    out.mean = m;
    for (size_t i = 0; i < length; ++i) residuals[i] = xshift[i] - m;
    if (chisq <= 0.0f || kept < 2) {
      f = 0.0f;
      for (size_t i = 0; i < length; ++i) normres[i] = residuals[i];
      break;
    }
    // The scatter factor: with 5 kept and chisq 8, f = sqrt(8/4) ≈ 1.41.
    f = std::sqrt(chisq / static_cast<float>(kept - 1));
    for (size_t i = 0; i < length; ++i) {
      if (sigmas[i] == 0.0f) continue;
      // With scale off, a scatter of 1 or more is ignored and residuals are divided by sigma
      // alone. A scatter below 1 always divides in, which enlarges the normalised residuals.
      normres[i] =
          (!scale && f >= 1.0f) ? residuals[i] / sigmas[i] : residuals[i] / (sigmas[i] * f);
    }
    const long double limit = ChauvenetRejectionLimit(kept);
    int now = 0;
    for (size_t i = 0; i < length; ++i) {
      if (keep[i] && std::fabs(normres[i]) > limit) keep[i] = 0;
      if (keep[i]) ++now;
    }
    // No new rejection means the estimate has converged.
    if (now == kept) break;
    kept = now;
    out.kept = kept;
    // n/2 uses integer division, so with n = 9 at least 4 kept values are needed to iterate again.
    if (now >= n / 2) {
      shift += m;
      continue;
    }
    liberr::errorcode = 2;
    WriteMessage("***AUTOMEAN: Excessive rejection");
    break;
  }
  out.scatter = f;
  out.mean = shift + m;
  // With equal sigmas σ, s = kept/σ², giving sd = σ and sdm = σ/sqrt(kept) before any scaling.
  out.sd = std::sqrt(static_cast<float>(kept) / s);
  out.sdm = std::sqrt(1.0f / s);
  if (scale) {
    out.sd *= f;
    out.sdm *= f;
  }
  return out;
}

void MeanAndDeviation(std::span<const float> values, int n, float& mean, float& sd) {
  mean = 0.0f;
  sd = 0.0f;
  if (n <= 0) return;
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += values[i];
  mean = sum / static_cast<float>(n);
  if (n == 1) return;
  float squares = 0.0f;
  for (int i = 0; i < n; ++i) squares += (values[i] - mean) * (values[i] - mean);
  sd = std::sqrt(squares / static_cast<float>(n - 1));
}

float SelectKthSmallest(std::span<float> values, int k) {
  const int length = static_cast<int>(values.size());
  if (k <= 1) {
    float smallest = 3.4028235e38f;
    for (float v : values) smallest = std::min(smallest, v);
    return smallest;
  }
  if (k >= length) {
    float largest = -3.4028235e38f;
    for (float v : values) largest = std::max(largest, v);
    return largest;
  }
  // Partitioning with 1-based positions, as a median of three around l + 1.
  auto at = [&](int i) -> float& { return values[static_cast<size_t>(i - 1)]; };
  // Quickselect over the whole range l..r. Each pass narrows the range to the side of the pivot
  // that holds position k.
  int l = 1, r = length;
  for (;;) {
    // At most two elements are left: order them and answer position k.
    if (r - l <= 1) {
      if (r - l == 1 && at(r) < at(l)) std::swap(at(l), at(r));
      return at(k);
    }
    const int mid = (l + r) / 2;
    std::swap(at(mid), at(l + 1));
    if (at(l) > at(r)) std::swap(at(l), at(r));
    if (at(l + 1) > at(r)) std::swap(at(l + 1), at(r));
    if (at(l) > at(l + 1)) std::swap(at(l), at(l + 1));
    // The median of three leaves at(l) <= pivot <= at(r). These act as sentinels, so both scans
    // stop inside the range.
    const float pivot = at(l + 1);
    int i = l + 1, j = r;
    for (;;) {
      do ++i;
      while (at(i) < pivot);
      do --j;
      while (at(j) > pivot);
      if (j < i) break;
      std::swap(at(i), at(j));
    }
    at(l + 1) = at(j);
    at(j) = pivot;
    if (j >= k) r = j - 1;
    // When j == k both bounds move, the range empties, and at(k) is the pivot.
    if (j <= k) l = i;
  }
}

namespace {

// Four tallies of the 256 values of a byte, used in turn: the keys of a sky
// annulus share a few high bytes, and a single tally would wait on its own
// last increment at every key.
using ByteTallies = std::array<std::array<std::uint32_t, 256>, 4>;

// Tallies the byte of the keys that byte_of picks (each key counted keep(key)
// times, 0 or 1), then walks the byte's values up from 0 until the k-th
// smallest key is among them: answers that value and leaves k as the place
// among them.
template <class ByteOf, class Keep>
unsigned SelectByte(std::span<const std::uint16_t> keys, std::size_t& k, ByteOf byte_of,
                    Keep keep) {
  ByteTallies tally{};
  const std::size_t n = keys.size();
  std::size_t at = 0;
  for (; at + 4 <= n; at += 4)
    for (std::size_t q = 0; q < 4; ++q) tally[q][byte_of(keys[at + q])] += keep(keys[at + q]);
  for (; at < n; ++at) tally[0][byte_of(keys[at])] += keep(keys[at]);
  unsigned value = 0;
  for (;; ++value) {
    const std::size_t count =
        std::size_t{tally[0][value]} + tally[1][value] + tally[2][value] + tally[3][value];
    // Example: k = 5 with 3 keys at value 0 and 4 at value 1. k becomes 2 at value 1, which is
    // returned.
    if (k < count || value == 255) return value;
    k -= count;
  }
}

}  // namespace

std::uint16_t SelectKthSmallestKey(std::span<const std::uint16_t> keys, std::size_t k) {
  // The first pass finds the high byte and reduces k to a rank among keys with that high byte.
  // Example: keys 0x0102, 0x0105, 0x0201 with k = 1 give high 1 and k 1. The low pass over 0x02
  // and 0x05 then answers 0x0105.
  const unsigned high = SelectByte(
      keys, k, [](std::uint16_t key) { return key >> 8; },
      [](std::uint16_t) { return std::uint32_t{1}; });
  const unsigned low = SelectByte(
      keys, k, [](std::uint16_t key) { return key & 0xFFu; },
      [high](std::uint16_t key) { return static_cast<std::uint32_t>((key >> 8) == high); });
  return static_cast<std::uint16_t>(high << 8 | low);
}

long double GreatCircleDistance(long double ra1, long double dec1, long double ra2,
                                long double dec2) {
  const long double sd = std::sin((dec2 - dec1) / 2.0L);
  const long double sr = std::sin((ra2 - ra1) / 2.0L);
  const long double h = sd * sd + std::cos(dec1) * std::cos(dec2) * sr * sr;
  // The atan2 form keeps full accuracy both for tiny separations and near antipodal points.
  return 2.0L * std::atan2(std::sqrt(h), std::sqrt(1.0L - h));
}

long double SexagesimalToDecimal(char sign, int units, int minutes, long double seconds) {
  const long double value =
      (std::fabs(seconds) / 60.0L + std::abs(minutes)) / 60.0L + std::abs(units);
  return sign == '-' ? -value : value;
}

// The factor is pi/180.
long double DegreesToRadians(long double degrees) { return degrees * 0.01745329251994329577L; }

}  // namespace velmora::spotwell
