// The least a reader of a FITS image must do: one read of the primary data
// unit and one conversion of its big-endian values (BITPIX 16 with BZERO and
// BSCALE, or -32) into a float32 buffer. The yardstick of the image reader.
//
//   plain_read IMAGE.fit
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plain_read IMAGE.fit\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (!file) return 1;
  long bitpix = 0, width = 0, height = 0;
  double bzero = 0, bscale = 1;
  char card[81] = {};
  bool end = false;
  long cards = 0;
  while (!end && std::fread(card, 1, 80, file) == 80) {
    ++cards;
    const std::string key(card, 8);
    const double value = std::atof(card + 10);
    if (key == "BITPIX  ") bitpix = static_cast<long>(value);
    if (key == "NAXIS1  ") width = static_cast<long>(value);
    if (key == "NAXIS2  ") height = static_cast<long>(value);
    if (key == "BZERO   ") bzero = value;
    if (key == "BSCALE  ") bscale = value;
    end = key == "END     ";
  }
  if (!end || (bitpix != 16 && bitpix != -32) || width <= 0 || height <= 0) return 1;
  std::fseek(file, (cards * 80 + 2879) / 2880 * 2880, SEEK_SET);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t bytes = bitpix == 16 ? 2 : 4;
  const float zero = static_cast<float>(bzero), scale = static_cast<float>(bscale);
  // The float32 image is the only buffer of the image's size; the file's
  // bytes come through a chunk of 4 MB.
  // Backed by huge pages where the kernel allows, as the image reader's
  // buffers are: a fresh page costs more than reading it.
  std::unique_ptr<float[]> pixels(new float[count]);
  const auto first = (reinterpret_cast<std::uintptr_t>(pixels.get()) + (2u << 20) - 1) &
                     ~std::uintptr_t{(2u << 20) - 1};
  const auto last = (reinterpret_cast<std::uintptr_t>(pixels.get()) + count * sizeof(float)) &
                   ~std::uintptr_t{(2u << 20) - 1};
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  std::vector<unsigned char> chunk(size_t{1} << 22);
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(count - done, chunk.size() / bytes);
    if (std::fread(chunk.data(), 1, n * bytes, file) != n * bytes) return 1;
    for (size_t k = 0; k < n; ++k) {
      const unsigned char* p = chunk.data() + k * bytes;
      if (bitpix == 16) {
        pixels[done + k] =
            static_cast<float>(static_cast<int16_t>((p[0] << 8) | p[1])) * scale + zero;
      } else {
        const uint32_t u =
            (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        std::memcpy(&pixels[done + k], &u, 4);
      }
    }
    done += n;
  }
  std::fclose(file);
  double sum = 0;
  for (size_t k = 0; k < count; ++k) sum += pixels[k];
  std::printf("%ld x %ld, mean %.3f\n", width, height, sum / static_cast<double>(count));
  return 0;
}
