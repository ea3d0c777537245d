// The pixel operations of star-finding preparation, hot pixels, the
// gradient passes, the synthetic flat's fitting and the sub-pixel shift on
// a 2048 x 2048 sky with noise and stars.
//
//   image_ops_benchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>

#include "image/fits_image.h"

namespace {

using velmora::image::FitsImage;

constexpr int kSide = 2048;

std::unique_ptr<FitsImage> Sky() {
  auto image = std::make_unique<FitsImage>();
  image->width = kSide;
  image->height = kSide;
  image->AllocateBuffers();
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0, 20);
  std::uniform_int_distribution<int> where(0, kSide * kSide - 1);
  for (int i = 0; i < kSide * kSide; ++i)
    image->pixels[i] = 1000 + 0.05f * (i % kSide) + noise(random);
  for (int s = 0; s < 3000; ++s) image->pixels[where(random)] += 5000;
  image->displayScale = 2;
  image->displayOffset = 500;
  image->maxLevel = 65535;
  image->minLevel = 0;
  image->maxClip = 65535;
  image->ScaleToDisplay();
  image->SaveDisplayToBackup();
  image->ComputeHistogramStats();
  return image;
}

void Run(benchmark::State& state, const std::function<void(FitsImage&)>& operation) {
  auto image = Sky();
  for (auto _ : state) {
    operation(*image);
    benchmark::DoNotOptimize(image->pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSide) * kSide);
}

void ZeroBelowLocalBackground(benchmark::State& s) {
  Run(s, [](FitsImage& i) { i.ZeroBelowLocalBackground(30); });
}
void Erosion(benchmark::State& s) {
  Run(s, [](FitsImage& i) {
    i.ErodeDisplay();
    i.FillZeroPixels();
  });
}
void RemoveBrightPixels(benchmark::State& s) {
  Run(s, [](FitsImage& i) { i.RemoveBrightPixels(2, 2); });
}
void RemoveHotPixels(benchmark::State& s) {
  Run(s, [](FitsImage& i) { i.RemoveHotPixels(2, 2); });
}
void Gradient(benchmark::State& s) {
  Run(s, [](FitsImage& i) {
    i.RemoveGradientX();
    i.RemoveGradientY();
  });
}
void Shift(benchmark::State& s) {
  const int n = static_cast<int>(s.range(0));
  Run(s, [n](FitsImage& i) { i.ShiftImageSubpixel(0.35, -1.6, n); });
}
void FlipVertical(benchmark::State& s) {
  Run(s, [](FitsImage& i) { i.FlipVertical(); });
}

BENCHMARK(ZeroBelowLocalBackground)->Unit(benchmark::kMillisecond);
BENCHMARK(Erosion)->Unit(benchmark::kMillisecond);
BENCHMARK(RemoveBrightPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(RemoveHotPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(Gradient)->Unit(benchmark::kMillisecond);
BENCHMARK(Shift)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(FlipVertical)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
