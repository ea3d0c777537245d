// Random numbers for the synthetic sky that come out the same on every
// machine. The engine is std::mt19937, whose output the C++ standard fixes
// bit for bit; the distributions are our own, because the library's
// distributions may differ from one standard library to another.
#pragma once

#include <cstdint>
#include <random>

namespace velmora::skygen {

class SkyRandom {
 public:
  // One independent stream per (seed, stream) pair: the night's sky, each
  // frame's noise and so on draw from their own streams, so adding a frame
  // never changes the stars.
  explicit SkyRandom(std::uint64_t seed, std::uint64_t stream = 0);

  // Uniform in [0, 1) with 53 random bits.
  double Uniform();
  // Uniform in [low, high).
  double Uniform(double low, double high);
  // Uniform integer in [0, count), count > 0.
  std::uint32_t Below(std::uint32_t count);
  // Standard normal (Marsaglia's polar method).
  double Normal();
  // Poisson with the given mean (0 for a mean of 0 or less).
  std::int64_t Poisson(double mean);
  // 64 random bits.
  std::uint64_t Bits64();

 private:
  std::mt19937 engine_;
  bool haveSpare_ = false;
  double spare_ = 0.0;
};

// log(k!) without the global state of lgamma.
double LogFactorial(std::int64_t k);

}  // namespace velmora::skygen
