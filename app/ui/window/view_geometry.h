// Coordinate rules of the image view, free of any window so they can be
// checked on their own.
//
// Client point (px, py), device scroll position (sx, sy), zoom z. The image
// column and screen row are truncate((p + s) / z), the sums taken in single
// precision; the pixel-buffer row is height - 1 - screen row, because buffer
// row 0 is shown at the bottom of the window.
#pragma once

#include <algorithm>
#include <cmath>

namespace velmora::app {

struct ImagePoint {
  int x = 0;
  int y = 0;
};

inline ImagePoint WindowToImage(int px, int py, int sx, int sy, float zoom) {
  return {static_cast<int>(static_cast<float>(px + sx) / zoom),
          static_cast<int>(static_cast<float>(py + sy) / zoom)};
}

inline ImagePoint ImageToWindow(double x, double y, int sx, int sy, float zoom) {
  return {static_cast<int>(static_cast<float>(x) * zoom - static_cast<float>(sx)),
          static_cast<int>(static_cast<float>(y) * zoom - static_cast<float>(sy))};
}

inline int ZoomedExtent(int pixels, float zoom) {
  return static_cast<int>(static_cast<float>(pixels) * zoom);
}

struct SelectionBox {
  int left = 0, bottom = 0, right = 0, top = 0;
  bool operator==(const SelectionBox&) const = default;
};

// The image's selection box for a rectangle in client coordinates (right
// and bottom exclusive): every pixel whose cell on the screen the rectangle
// touches, no more. Columns left..right, buffer rows top (lower index) ..
// bottom (higher index), clamped to the image.
inline SelectionBox SelectionFromClientRect(int left, int top, int right, int bottom, int sx,
                                            int sy, float zoom, int width, int height) {
  const double z = zoom;
  auto first = [z](int p, int s) { return static_cast<int>(std::floor((p + s) / z)); };
  auto last = [z](int p, int s) { return static_cast<int>(std::ceil((p + s) / z)) - 1; };
  auto clamp = [](int v, int limit) { return v < 0 ? 0 : (v > limit ? limit : v); };
  const int c0 = clamp(first(left, sx), width - 1);
  const int c1 = clamp(std::max(first(left, sx), last(right, sx)), width - 1);
  const int y0 = clamp(first(top, sy), height - 1);
  const int y1 = clamp(std::max(first(top, sy), last(bottom, sy)), height - 1);
  SelectionBox box;
  box.left = c0;
  box.right = c1;
  box.top = height - 1 - y1;
  box.bottom = height - 1 - y0;
  return box;
}

// Direction of the east arrow, degrees counter-clockwise from the screen's
// right: with no rotation and no flips east points left and north up.
inline double EastArrowAngle(double rotation, int /*flipX*/, int flipY) {
  return flipY ? -rotation : 180.0 - rotation;
}

inline double NorthArrowAngle(double east, int flipX, int flipY) {
  return flipX == flipY ? east - 90.0 : east + 90.0;
}

inline int ArrowEndX(int x0, int length, double angleDegrees) {
  return x0 + static_cast<int>(std::cos(angleDegrees * M_PI / 180.0) * length);
}

inline int ArrowEndY(int y0, int length, double angleDegrees) {
  return y0 - static_cast<int>(std::sin(angleDegrees * M_PI / 180.0) * length);
}

// Sizes of the orientation overlay at a zoom: pen width, offset of the
// origin from the window's corner, arrow length and head length.
struct OverlaySizes {
  int penWidth, offset, length, head;
};

inline OverlaySizes OrientationOverlaySizes(float zoom) {
  if (zoom <= 1.0f) {
    return {1, static_cast<int>(100.0f - 6.0f / zoom), static_cast<int>(60.0f - 5.0f / zoom),
            static_cast<int>(11.0 - 0.5 / static_cast<double>(zoom))};
  }
  return {static_cast<int>(zoom / 10.0f + 2.0f), static_cast<int>(2.0f * zoom + 100.0f),
          static_cast<int>(2.0f * zoom + 60.0f), static_cast<int>(0.5f * zoom + 11.0f)};
}

// The scroll position that keeps the same proportion of a new total size;
// 0 when the new total fits the window.
inline int ProportionalScroll(int oldPosition, int oldTotal, int newTotal, int clientExtent) {
  if (newTotal <= clientExtent || oldTotal == 0) return 0;
  return static_cast<int>(static_cast<long long>(newTotal) * oldPosition / oldTotal);
}

// Where an image window goes and how large it is, along one axis: as large
// as its content wants (the zoomed picture with a margin of 2 pixels each
// side, and the window's own frame) but never beyond the workspace, so its
// title bar buttons and scroll bars stay in sight. It keeps its place while
// it fits there, or while at least half the workspace is left beyond it
// (then it shrinks); otherwise it moves in as far as needed.
struct FrameSpan {
  int position = 0, size = 0;
  bool operator==(const FrameSpan&) const = default;
};

inline FrameSpan FitFrameSpan(int position, int wanted, int workspace) {
  position = std::max(position, 0);
  const int size = std::max(1, std::min(wanted, workspace));
  if (position + size <= workspace) return {position, size};
  const int room = workspace - position;
  if (room >= workspace / 2) return {position, room};
  return {std::max(0, workspace - size), size};
}

// The same axis once the workspace has changed from oldWorkspace to
// workspace (the main window was laid out, maximised or resized). A window
// that has its content's size, or that the old workspace cut off, follows
// the new one and fits its content again; any other window (sized by the
// user) keeps its size while it fits and is only kept in sight.
inline FrameSpan RefitFrameSpan(int position, int size, int wanted, int oldWorkspace,
                                int workspace) {
  const bool fitted = size == wanted || position + size >= oldWorkspace;
  return FitFrameSpan(position, fitted ? wanted : size, workspace);
}

// The selection rectangle's handles: small squares just outside its
// corners and the middles of its sides, by which the rectangle is resized.
struct ClientRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const ClientRect&) const = default;
};

enum class TrackerPart {
  None,
  Inside,
  TopLeft,
  Top,
  TopRight,
  Right,
  BottomRight,
  Bottom,
  BottomLeft,
  Left
};

inline constexpr int kTrackerHandleSize = 6;

// The handle of one part (TopLeft to Left) of the rectangle.
inline ClientRect TrackerHandle(const ClientRect& r, TrackerPart part) {
  const int h = kTrackerHandleSize;
  const int midX = (r.left + r.right) / 2 - h / 2, midY = (r.top + r.bottom) / 2 - h / 2;
  int x = midX, y = midY;
  switch (part) {
    case TrackerPart::TopLeft:
    case TrackerPart::Left:
    case TrackerPart::BottomLeft:
      x = r.left - h;
      break;
    case TrackerPart::TopRight:
    case TrackerPart::Right:
    case TrackerPart::BottomRight:
      x = r.right;
      break;
    default:
      break;
  }
  switch (part) {
    case TrackerPart::TopLeft:
    case TrackerPart::Top:
    case TrackerPart::TopRight:
      y = r.top - h;
      break;
    case TrackerPart::BottomLeft:
    case TrackerPart::Bottom:
    case TrackerPart::BottomRight:
      y = r.bottom;
      break;
    default:
      break;
  }
  return {x, y, x + h, y + h};
}

inline constexpr TrackerPart kTrackerHandles[] = {
    TrackerPart::TopLeft,     TrackerPart::Top,    TrackerPart::TopRight,   TrackerPart::Right,
    TrackerPart::BottomRight, TrackerPart::Bottom, TrackerPart::BottomLeft, TrackerPart::Left};

// Which part of the rectangle a point is on: a handle, the inside or none.
inline TrackerPart HitTestTracker(const ClientRect& r, int x, int y) {
  if (r.right <= r.left || r.bottom <= r.top) return TrackerPart::None;
  for (TrackerPart part : kTrackerHandles) {
    if (TrackerHandle(r, part).Contains(x, y)) return part;
  }
  return r.Contains(x, y) ? TrackerPart::Inside : TrackerPart::None;
}

// The rectangle after its handle (or, for Inside, the whole rectangle) was
// dragged by (dx, dy); an edge dragged past the opposite one turns it over.
inline ClientRect DragTracker(const ClientRect& r, TrackerPart part, int dx, int dy) {
  ClientRect out = r;
  const bool left =
      part == TrackerPart::TopLeft || part == TrackerPart::Left || part == TrackerPart::BottomLeft;
  const bool right = part == TrackerPart::TopRight || part == TrackerPart::Right ||
                     part == TrackerPart::BottomRight;
  const bool top =
      part == TrackerPart::TopLeft || part == TrackerPart::Top || part == TrackerPart::TopRight;
  const bool bottom = part == TrackerPart::BottomLeft || part == TrackerPart::Bottom ||
                      part == TrackerPart::BottomRight;
  if (part == TrackerPart::Inside) return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  if (left) out.left += dx;
  if (right) out.right += dx;
  if (top) out.top += dy;
  if (bottom) out.bottom += dy;
  if (out.left > out.right) std::swap(out.left, out.right);
  if (out.top > out.bottom) std::swap(out.top, out.bottom);
  return out;
}

}  // namespace velmora::app
