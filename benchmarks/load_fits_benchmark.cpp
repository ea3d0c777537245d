// LoadFits plus the display conversion of a document's open (statistics,
// lookup table, bitmap, palette) on 4096 x 4096 images of BITPIX 16 and -32,
// against reading the same file's bytes from the page cache.
//
//   load_fits_benchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "platform/win_file.h"

namespace {

constexpr int kSide = 4096;

std::string Card(const std::string& text) {
  std::string card = text;
  card.resize(80, ' ');
  return card;
}

// A synthetic sky: background, noise and a grid of Gaussian stars.
std::string MakeFile(int bitpix) {
  std::string header =
      Card("SIMPLE  =                    T") +
      Card("BITPIX  = " + std::string(20 - std::to_string(bitpix).size(), ' ') +
           std::to_string(bitpix)) +
      Card("NAXIS   =                    2") + Card("NAXIS1  =                 4096") +
      Card("NAXIS2  =                 4096") + Card("BZERO   =                32768") +
      Card("DATE-OBS= '2023-05-12T21:07:33.50'") + Card("EXPTIME =                  120") +
      Card("SECPIX1 =                  1.5") + Card("END");
  if (bitpix != 16) header.replace(5 * 80, 80, Card("COMMENT no zero point"));
  header.resize(2880, ' ');
  std::string data;
  data.reserve(static_cast<size_t>(kSide) * kSide * 4 + 2880);
  uint32_t state = 1;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      state = state * 1664525u + 1013904223u;
      double v = 1200 + static_cast<double>(state >> 24) * 0.2;
      const int dx = x % 64 - 32, dy = y % 64 - 32;
      v += 30000 * std::exp(-(dx * dx + dy * dy) / 8.0);
      if (bitpix == 16) {
        const auto raw = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int>(v) - 32768));
        data.push_back(static_cast<char>(raw >> 8));
        data.push_back(static_cast<char>(raw & 0xFF));
      } else {
        float f = static_cast<float>(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<char>((u >> s) & 0xFF));
      }
    }
  }
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  return header + data;
}

struct Files {
  std::filesystem::path root;
  Files() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora_bench_XXXXXX").string();
    root = mkdtemp(pattern.data());
    setenv("VELMORA_DRIVE_C", root.c_str(), 1);
    for (int bitpix : {16, -32}) {
      std::ofstream(root / Name(bitpix), std::ios::binary) << MakeFile(bitpix);
    }
  }
  ~Files() { std::filesystem::remove_all(root); }
  static std::string Name(int bitpix) { return bitpix == 16 ? "sky16.fit" : "sky32.fit"; }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void BM_ReadFileBytes(benchmark::State& state) {
  const int bitpix = static_cast<int>(state.range(0));
  const auto path = TheFiles().root / Files::Name(bitpix);
  std::vector<char> buffer(std::filesystem::file_size(path));
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(got);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

// Loading into a new record each time (as a document does), and into one
// record again and again (second argument 1): there the buffers' memory is
// already mapped, which leaves the reading and conversion work alone,
// without the kernel's first touch of fresh pages.
void BM_LoadFitsAndDisplay(benchmark::State& state) {
  const int bitpix = static_cast<int>(state.range(0));
  const bool reuse = state.range(1) == 1;
  const std::string path = "C:\\" + Files::Name(bitpix);
  TheFiles();
  velmora::image::FitsLoadSettings settings;
  velmora::image::IndexedBitmap bitmap;
  auto kept = std::make_unique<velmora::image::FitsImage>();
  for (auto _ : state) {
    if (!reuse) kept = std::make_unique<velmora::image::FitsImage>();
    if (!velmora::image::OpenImageForDisplay(*kept, path, settings, 0, bitmap)) {
      state.SkipWithError("load failed");
    }
    benchmark::DoNotOptimize(bitmap.bits().data());
  }
}

BENCHMARK(BM_ReadFileBytes)->Arg(16)->Arg(-32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFitsAndDisplay)
    ->ArgsProduct({{16, -32}, {0, 1}})
    ->ArgNames({"bitpix", "reuse"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
