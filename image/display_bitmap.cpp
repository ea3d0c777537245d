#include "image/display_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/large_buffer.h"
#include "image/fits_data_unit.h"
#include "platform/win_file.h"

namespace velmora::image {
namespace {

constexpr double kDegreesPerRadian = 57.2957795130823;

PaletteEntry FromColorRef(ColorRef c) {
  return {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
          static_cast<uint8_t>((c >> 16) & 0xFF)};
}

int Trunc(double v) { return static_cast<int>(v); }

}  // namespace

void IndexedBitmap::Resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  common::ResizeLargeBuffer(bits_,
                            static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
}

uint8_t IndexedBitmap::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return bits_[static_cast<std::size_t>(height_ - 1 - y) * width_ + x];
}

void IndexedBitmap::SetIndex(int x, int y, uint8_t index) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  bits_[static_cast<std::size_t>(height_ - 1 - y) * width_ + x] = index;
}

uint8_t IndexedBitmap::NearestIndex(ColorRef color) const {
  const PaletteEntry want = FromColorRef(color);
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& p = palette_[i];
    const long dr = p.red - want.red, dg = p.green - want.green, db = p.blue - want.blue;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

void IndexedBitmap::DrawLine(int x0, int y0, int x1, int y1, ColorRef color) {
  const uint8_t index = NearestIndex(color);
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (int guard = 0; guard <= dx - dy + 1; ++guard) {
    SetIndex(x0, y0, index);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

bool BuildDisplayBitmap(const FitsImage& image, int source, IndexedBitmap& bitmap) {
  if (image.allocated == 0) return false;
  bitmap.Resize(image.width, image.height);
  const uint8_t* lut = image.displayLut.data();
  const std::size_t w = static_cast<std::size_t>(image.width);
  std::vector<uint16_t> values(w);
  for (int k = 0; k < image.height; ++k) {
    image.ReadDisplayValues(source, static_cast<std::size_t>(image.height - 1 - k) * w, w,
                            values.data());
    uint8_t* out = bitmap.bits().data() + static_cast<std::size_t>(k) * w;
    for (std::size_t i = 0; i < w; ++i) out[i] = lut[values[i]];
  }
  return true;
}

Palette MakeDisplayPalette(const FitsImage& image) {
  const int b = image.blackLevel, w = image.whiteLevel, top = image.paletteTop;
  Palette palette{};
  auto grey = [](int v) {
    const uint8_t g = static_cast<uint8_t>(std::clamp(v, 0, 255));
    return PaletteEntry{g, g, g};
  };
  // Equal levels would divide by zero: they give the steepest ramp.
  const double step = static_cast<double>(w != b ? top / (w - b) : top);
  const int wl = std::min(w, 252);
  const int bl = b > 250 ? 251 : std::max(b, 0);
  const PaletteEntry black{0, 0, 0}, white{255, 255, 255};
  double v = 0;
  if (image.displayInverted == 0) {
    for (int k = 0; k < bl; ++k) palette[k] = black;
    for (int k = wl + 1; k < top && k < 256; ++k) palette[k] = white;
    for (int k = bl; k <= wl; ++k) {
      v = std::min<double>(top, v + step);
      palette[k] = grey(Trunc(v));
    }
    if (wl >= 0) palette[wl] = white;
    palette[253] = {0, 0, 250};
    palette[254] = {0, 255, 0};
    palette[255] = {255, 0, 0};
  } else {
    for (int k = 0; k < bl; ++k) palette[k] = white;
    for (int k = wl + 1; k < top && k < 256; ++k) palette[k] = black;
    for (int k = wl; k >= bl && k >= 0; --k) {
      v = std::min<double>(top, v + step);
      palette[k] = grey(Trunc(v));
    }
    palette[253] = {0, 255, 255};
    palette[254] = {255, 0, 0};
    palette[255] = {0, 255, 0};
  }
  return palette;
}

void DrawRotatedBox(IndexedBitmap& bitmap, double x, double y, double length, double width,
                    double angleDegrees, ColorRef color, bool markCentre) {
  if (length == 0) length = width;
  if (markCentre) bitmap.SetIndex(Trunc(x), Trunc(y), 255);
  const double a = angleDegrees / kDegreesPerRadian;
  const double c = std::cos(a), s = std::sin(a);
  const double r = width / 2, h = length / 2 - r;
  const double e1x = x - c * h, e1y = y - s * h;
  const double e2x = x + c * h, e2y = y + s * h;
  auto line = [&](double ax, double ay, double bx, double by) {
    bitmap.DrawLine(Trunc(ax), Trunc(ay), Trunc(bx), Trunc(by), color);
  };
  double previous = (angleDegrees + 90) / kDegreesPerRadian;
  for (int step = 1; step <= 18; ++step) {
    const double phi = (angleDegrees + 90 + 10 * step) / kDegreesPerRadian;
    line(e1x + r * std::cos(previous), e1y + r * std::sin(previous), e1x + r * std::cos(phi),
         e1y + r * std::sin(phi));
    line(e2x - r * std::cos(previous), e2y - r * std::sin(previous), e2x - r * std::cos(phi),
         e2y - r * std::sin(phi));
    previous = phi;
  }
  line(x - s * r + c * h, y + c * r + s * h, x - s * r - c * h, y + c * r - s * h);
  line(x + s * r + c * h, y - c * r + s * h, x + s * r - c * h, y - c * r - s * h);
}

void DrawEllipseOutline(IndexedBitmap& bitmap, double x, double y, double majorAxis,
                        double minorAxis, double angleDegrees, ColorRef color, bool markCentre) {
  const int n = Trunc(majorAxis);
  if (markCentre) bitmap.SetIndex(Trunc(x), Trunc(y), 254);
  if (n < 1) {
    bitmap.DrawLine(Trunc(x + minorAxis / 2 + 0.5), Trunc(y - minorAxis / 2 + 0.5),
                    Trunc(x + minorAxis / 2 + 0.5), Trunc(y - minorAxis / 2 + 0.5), color);
    return;
  }
  const double t = -angleDegrees / kDegreesPerRadian;
  auto point = [&](int k, int& px, int& py) {
    const double phi = static_cast<double>(k) / n * 6.2831853071796;
    const double X =
        std::cos(t) * std::sin(phi) * majorAxis / 2 - std::sin(t) * std::cos(phi) * minorAxis / 2;
    const double Y =
        std::sin(t) * std::sin(phi) * majorAxis / 2 + std::cos(t) * std::cos(phi) * minorAxis / 2;
    px = Trunc(X + x + 0.5);
    py = Trunc(y - Y + 0.5);
  };
  int fx, fy, px, py;
  point(0, fx, fy);
  px = fx, py = fy;
  for (int k = 1; k < n; ++k) {
    int qx, qy;
    point(k, qx, qy);
    bitmap.DrawLine(px, py, qx, qy, color);
    px = qx, py = qy;
  }
  bitmap.DrawLine(px, py, fx, fy, color);
}

void DrawMarkedObjects(IndexedBitmap& bitmap, const FitsImage& image) {
  if (image.markedCount <= 0) return;
  for (int i = 0; i < image.markedCount && i < kMaxMarkedObjects; ++i) {
    const int xi = Trunc(image.markedX[i] + 0.5), yi = Trunc(image.markedY[i] + 0.5);
    if (xi == 0 && yi == 0) break;
    const double length = image.markedLength[i], width = image.markedWidth[i];
    if (i == 0) {
      DrawRotatedBox(bitmap, xi, yi, length, width, image.markedAngle[i], kColorGreen, false);
      DrawRotatedBox(bitmap, xi, yi, length == 0 ? 0 : length + 2, width + 2, image.markedAngle[i],
                     kColorRed, false);
    }
    DrawRotatedBox(bitmap, xi, yi, length, width, image.markedAngle[i], kColorGreen, false);
  }
}

void DrawCrossArms(IndexedBitmap& bitmap, int x, int y) {
  bitmap.DrawLine(x - 5, y, x - 20, y, kColorRed);
  bitmap.DrawLine(x + 5, y, x + 20, y, kColorRed);
  bitmap.DrawLine(x, y - 5, x, y - 20, kColorRed);
  bitmap.DrawLine(x, y + 5, x, y + 20, kColorRed);
}

bool OpenImageWithoutPicture(FitsImage& image, const std::string& path, FitsLoadSettings& settings,
                             uint8_t invertedSwitch, DataUnitReader* dataUnit) {
  if (!image.LoadFits(path, settings, dataUnit)) return false;
  image.displayInverted = invertedSwitch;
  image.stretchMode = kStretchLogistic;
  if (const auto* counted = dataUnit ? dataUnit->CountedDisplayValues() : nullptr) {
    image.ComputeHistogramStats(*counted);
  } else {
    image.ComputeHistogramStats();
  }
  image.markerX = image.markerY = 0;
  image.selectionLeft = image.selectionRight = image.selectionTop = image.selectionBottom = 0;
  if (image.ReadObjectListFile() == 0) {
    image.markerX = image.markedX[0];
    image.markerY = image.markedY[0];
  }
  return true;
}

bool OpenImageForDisplay(FitsImage& image, const std::string& path, FitsLoadSettings& settings,
                         uint8_t invertedSwitch, IndexedBitmap& bitmap) {
  if (!OpenImageWithoutPicture(image, path, settings, invertedSwitch)) return false;
  BuildDisplayBitmap(image, 1, bitmap);
  bitmap.palette() = MakeDisplayPalette(image);
  return true;
}

Palette FalseColourPalette::GreyRamp() {
  Palette p;
  for (int i = 0; i < 256; ++i) {
    const uint8_t g = static_cast<uint8_t>(i);
    p[i] = {g, g, g};
  }
  return p;
}

void FalseColourPalette::AutoDisplayLevels() {
  int peak = 0;
  for (int i = 1; i < 256; ++i) {
    if (histogram[i] > histogram[peak]) peak = i;
  }
  if (histogram[peak] == 0) peak = 127;
  peak = std::clamp(peak, 10, 245);
  lowLevel = peak - 4;
  highLevel = peak + 5;
  brightness = -22;
  contrast = -200.0;
  rotation = 0;
}

Palette FalseColourPalette::Build() {
  Palette stepped;
  const double k = (200 - contrast) / 100;
  for (int i = 0; i < 256; ++i) {
    const double at = std::clamp((i - 128) * k + 128, 0.0, 255.0);
    PaletteEntry e = base[Trunc(at)];
    auto bright = [&](uint8_t c) {
      return static_cast<uint8_t>(std::clamp(c + brightness, 0, 255));
    };
    stepped[i] = {bright(e.red), bright(e.green), bright(e.blue)};
  }
  Palette rotated;
  for (int i = 0; i < 256; ++i) rotated[((i + rotation) % 256 + 256) % 256] = stepped[i];
  Palette moded = rotated;
  if (mode == 2) {
    for (int i = 0; i < 256; ++i) moded[i] = rotated[std::min(255, Trunc(std::log(i + 1.0) * 46))];
  } else if (mode == 3) {
    AutoDisplayLevels();
  }
  Palette result;
  const int low = std::clamp(lowLevel, 0, 255), high = std::clamp(highLevel, low, 255);
  const int q = 256 / (high - low + 1);
  for (int i = 0; i < 256; ++i) {
    if (i < low)
      result[i] = moded[0];
    else if (i > high)
      result[i] = moded[255];
    else
      result[i] = moded[std::min(255, (i - low) * q)];
  }
  return result;
}

Palette FalseColourPalette::LoadFromFile(int number) {
  auto bytes = platform::ReadWholeFile("Palette.dat");
  const std::size_t offset = static_cast<std::size_t>(std::max(number, 0)) * 1024;
  if (!bytes || bytes->size() < offset + 768) return GreyRamp();
  if (number == 0) {
    base = GreyRamp();
  } else {
    for (int i = 0; i < 256; ++i) {
      auto channel = [&](int c) {
        return static_cast<uint8_t>((static_cast<uint8_t>((*bytes)[offset + 3 * i + c]) & 0x3F) *
                                    4);
      };
      base[i] = {channel(0), channel(1), channel(2)};
    }
  }
  paletteNumber = number;
  return Build();
}

}  // namespace velmora::image
