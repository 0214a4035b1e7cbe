#include "surface_layout.h"

#include <algorithm>
#include <cstdint>

namespace wayland::layout {

int scaledLength(int logical, int scale120) {
  const std::int64_t product = static_cast<std::int64_t>(logical) * scale120;
  // Half away from zero: lengths are positive, so half up.
  const std::int64_t rounded = (product + wholeScale / 2) / wholeScale;
  return static_cast<int>(std::clamp<std::int64_t>(rounded, 1, INT32_MAX));
}

bool turnsSideways(int transform) { return transform % 2 == 1; }

BufferLayout layoutBuffer(int logicalWidth, int logicalHeight, int fractional120, int wholeNumberScale,
                          int transform) {
  BufferLayout layout;
  layout.logicalWidth = std::max(logicalWidth, 1);
  layout.logicalHeight = std::max(logicalHeight, 1);
  layout.transform = transform >= 0 && transform <= 7 ? transform : 0;
  int width = 0, height = 0;  // the surface in pixels, as the output shows it
  if (fractional120 > 0) {
    layout.viewport = true;
    layout.viewportWidth = layout.logicalWidth;
    layout.viewportHeight = layout.logicalHeight;
    width = scaledLength(layout.logicalWidth, fractional120);
    height = scaledLength(layout.logicalHeight, fractional120);
  } else {
    layout.bufferScale = std::max(wholeNumberScale, 1);
    width = layout.logicalWidth * layout.bufferScale;
    height = layout.logicalHeight * layout.bufferScale;
  }
  if (turnsSideways(layout.transform)) std::swap(width, height);
  layout.bufferWidth = width;
  layout.bufferHeight = height;
  return layout;
}

void surfaceToBuffer(const BufferLayout& layout, double surfaceX, double surfaceY, int* bufferX, int* bufferY) {
  const bool sideways = turnsSideways(layout.transform);
  // The surface in pixels as the output shows it (before the buffer's
  // transform is undone).
  const double width = sideways ? layout.bufferHeight : layout.bufferWidth;
  const double height = sideways ? layout.bufferWidth : layout.bufferHeight;
  double x = surfaceX * width / layout.logicalWidth;
  double y = surfaceY * height / layout.logicalHeight;
  // The buffer is the surface's picture turned by the transform (the
  // compositor turns it back): 90 is a quarter turn counter-clockwise, the
  // flipped forms mirror about the vertical axis first.
  if (layout.transform >= 4) x = width - x;
  double bx = x, by = y;
  switch (layout.transform % 4) {
    case 1:
      bx = y;
      by = width - x;
      break;
    case 2:
      bx = width - x;
      by = height - y;
      break;
    case 3:
      bx = height - y;
      by = x;
      break;
    default:
      break;
  }
  *bufferX = std::clamp(static_cast<int>(bx), 0, std::max(layout.bufferWidth - 1, 0));
  *bufferY = std::clamp(static_cast<int>(by), 0, std::max(layout.bufferHeight - 1, 0));
}

}  // namespace wayland::layout
