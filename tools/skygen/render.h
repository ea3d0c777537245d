// Rendering of a frame: the noise-free model of the sky and sources, then
// the noise and the defects of a real chip.
#pragma once

#include <string>
#include <vector>

#include "tools/skygen/field.h"
#include "tools/skygen/sky.h"

namespace velmora::skygen {

// One source as it falls on a frame.
struct Source {
  enum class Kind { kStar, kObject };
  Kind kind = Kind::kStar;
  int index = 0;            // into Sky::stars or FieldDescription::objects
  std::string id;           // catalogue identifier or object name
  SkyPosition sky;          // at the middle of the exposure
  double x = 0.0, y = 0.0;  // pixel at the middle of the exposure
  double startX = 0.0, startY = 0.0, endX = 0.0, endY = 0.0;  // trail ends
  double magnitude = 0.0;
  double flux = 0.0;                            // ADU over the exposure
  double peak = 0.0;                            // highest model pixel above the sky, ADU
  bool saturated = false;                       // sky, bias and peak reach the saturation level
  std::vector<std::pair<double, double>> path;  // sub-exposure positions
};

// A pixel image, row after row, 0-based (x, y) at index y * width + x.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<double> pixels;
  double& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  double at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Where every star and object of the sky stands on the frame, including the
// sub-exposure positions that draw trails.
std::vector<Source> PlaceSources(const FieldDescription& field, const Sky& sky, const Frame& frame);

// Adds a Gaussian of the given total flux centred at (x, y), integrated over
// each pixel, so the pixels of a source wholly inside the image sum to its
// flux. Pixels outside the image are left out.
void AddGaussian(Image& image, double x, double y, double sigma, double flux);

// The noise-free frame above the bias: sky plus every source. Fills each
// source's peak and saturated flag.
Image RenderModel(const FieldDescription& field, std::vector<Source>& sources);

// The frame as the camera records it: photon noise of the model, read
// noise, bias, hot pixels, clipping at 0 and at the saturation level, and
// whole ADU for BITPIX 16. The noise stream depends on the seed and the frame.
Image ExposeFrame(const FieldDescription& field, const Sky& sky, const Frame& frame,
                  const Image& model);

}  // namespace velmora::skygen
