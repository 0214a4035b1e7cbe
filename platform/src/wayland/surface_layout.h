// How the main window's surface is laid out in buffer pixels: the arithmetic
// of sizes, scales and transforms, apart from the protocol calls that hand it
// to the compositor, so that it can be tested alone.
//
// - A surface's size is in logical units (what xdg_toplevel.configure says).
// - Its scale is in 120ths: with wp_fractional_scale_v1 and wp_viewporter
//   the buffer is the logical size times the preferred scale, rounded half
//   away from zero, drawn at buffer scale 1 with the viewport's destination
//   the logical size; without them the scale is a whole number and the
//   compositor is told it as the buffer scale.
// - The buffer is drawn in the panel's own orientation and the compositor is
//   told the output's transform (wl_surface.set_buffer_transform), so the
//   picture stays upright on the panel whatever way the output is turned: a
//   transform of 90 or 270 swaps the buffer's width and height.
//
// Transforms are the numbers of wl_output.transform: 0 normal, 1 90, 2 180,
// 3 270 (degrees counter-clockwise), 4 to 7 the same after a flip about the
// vertical axis.
#pragma once

#include <cstdint>

namespace wayland::layout {

constexpr int wholeScale = 120;  // a scale of 1 in 120ths

struct BufferLayout {
  int bufferWidth = 0, bufferHeight = 0;  // what GL draws into
  int bufferScale = 1;                     // wl_surface.set_buffer_scale
  bool viewport = false;                   // the viewport's destination is set
  int viewportWidth = 0, viewportHeight = 0;
  int transform = 0;                       // wl_surface.set_buffer_transform
  int logicalWidth = 0, logicalHeight = 0;  // the surface's size it was made for
};

// A length in logical units at a scale in 120ths, rounded half away from
// zero (the rounding wp_fractional_scale_v1 asks for); never below 1.
int scaledLength(int logical, int scale120);

// True for the transforms that turn the picture a quarter: 90, 270 and their
// flipped forms.
bool turnsSideways(int transform);

// The layout of a surface of the given logical size. `fractional120` is the
// compositor's preferred fractional scale (0: not said, or no viewporter to
// draw it with), `wholeNumberScale` the integer scale otherwise.
BufferLayout layoutBuffer(int logicalWidth, int logicalHeight, int fractional120, int wholeNumberScale,
                          int transform);

// A position on the surface (logical units, as pointer and touch events give
// it) in buffer pixels of that layout, clamped to the buffer.
void surfaceToBuffer(const BufferLayout& layout, double surfaceX, double surfaceY, int* bufferX, int* bufferY);

}  // namespace wayland::layout
