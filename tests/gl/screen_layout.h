// Where the title and pause screens put their texts on a 480 x 640 window,
// worked out independently of the drawing code: each text's lower-left
// corner and extent in eye coordinates (in the plane 239 units in front of
// the eye, mirrors already folded in), projected through the frustum that a
// 3:4 picture gets (right 20359, top 27145 in 16.16, near 1). A window
// narrower than 3:4 shows the same picture in a centred 3:4 rectangle: the
// functions take that rectangle, the whole 480 x 640 window by default.
//
// Shared by the gl tier (drawing into a window of the test) and the e2e tier
// (grabbing the real game's window).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "harness/harness.h"

namespace layout {

inline constexpr int screenWidth = 480;
inline constexpr int screenHeight = 640;
inline constexpr double frustumRight = 20359 / 65536.0;
inline constexpr double frustumTop = 27145 / 65536.0;
inline constexpr double textDepth = 239;

// A text's lower-left corner and its width and height, in eye units.
struct EyeRect {
  double x, y, width, height;
};

// The picture of a 480 x 640 window: all of it.
inline constexpr harness::Rect fullPicture{0, 0, screenWidth, screenHeight};

inline double pixelColumn(double eyeX, const harness::Rect& picture = fullPicture) {
  return picture.x + picture.width / 2.0 * (1 + eyeX / (textDepth * frustumRight));
}
// Rows from the top of the window.
inline double pixelRow(double eyeY, const harness::Rect& picture = fullPicture) {
  return picture.y + picture.height / 2.0 * (1 - eyeY / (textDepth * frustumTop));
}

// The pixels an eye rectangle covers, grown by `slack` on every side and
// clipped to the picture.
inline harness::Rect screenRect(const EyeRect& eye, int slack, const harness::Rect& picture = fullPicture) {
  const int left =
      std::max(picture.x, static_cast<int>(std::floor(pixelColumn(eye.x, picture))) - slack);
  const int right = std::min(picture.x + picture.width,
                             static_cast<int>(std::ceil(pixelColumn(eye.x + eye.width, picture))) + slack);
  const int top =
      std::max(picture.y, static_cast<int>(std::floor(pixelRow(eye.y + eye.height, picture))) - slack);
  const int bottom = std::min(picture.y + picture.height,
                              static_cast<int>(std::ceil(pixelRow(eye.y, picture))) + slack);
  return harness::Rect{left, top, right - left, bottom - top};
}

// The same rectangle shrunk by `inset` pixels, for checks that must not pick
// up a neighbour's filtered edge.
inline harness::Rect innerRect(const EyeRect& eye, int inset, const harness::Rect& picture = fullPicture) {
  const harness::Rect r = screenRect(eye, 0, picture);
  return harness::Rect{r.x + inset, r.y + inset, r.width - 2 * inset, r.height - 2 * inset};
}

// Title screen: the credit line along the bottom, and the ten copies of the
// title word in drawing order (left column top to bottom, then the right).
inline constexpr EyeRect titleCredit{-70, -92.6, 144.3, 5.55};
inline EyeRect titleCopy(int order) {
  const int row = order % 5;
  const double x = order < 5 ? -62.6 : 7.7;
  return EyeRect{x, 48.0 - 14.8 * row, 55.5, 11.1};
}
// Green and blue of each copy on the first title frame (phase 0).
inline double firstFrameShade(int order) {
  const double offset = 0.25 * (order % 5);
  return std::sin(order < 5 ? offset : -offset);
}

// Pause screen.
inline constexpr EyeRect pauseCredit{-70, 88.7, 144.3, 5.55};
inline constexpr EyeRect pauseWord{-21.8, -9.5, 45.2, 9.05};
inline constexpr EyeRect exitWord{-18.7, 44.7, 36.2, 9.05};
inline constexpr EyeRect resumeWord{-27.8, -54.8, 54.3, 9.05};
inline EyeRect bestScoreText(int digits) { return EyeRect{26.5, -100, 9.05 * digits, 9.05}; }

inline std::vector<harness::Rect> titleRects(int slack, const harness::Rect& picture = fullPicture) {
  std::vector<harness::Rect> rects{screenRect(titleCredit, slack, picture)};
  for (int i = 0; i < 10; ++i) rects.push_back(screenRect(titleCopy(i), slack, picture));
  return rects;
}

inline std::vector<harness::Rect> pauseRects(int scoreDigits, int slack,
                                             const harness::Rect& picture = fullPicture) {
  return {screenRect(pauseCredit, slack, picture), screenRect(pauseWord, slack, picture),
          screenRect(bestScoreText(scoreDigits), slack, picture), screenRect(exitWord, slack, picture),
          screenRect(resumeWord, slack, picture)};
}

inline bool insideAny(const std::vector<harness::Rect>& rects, int x, int y) {
  for (const harness::Rect& r : rects) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  }
  return false;
}

// Inked pixels (brightest channel above `threshold`) outside every rectangle.
inline int inkOutside(const harness::Image& image, const std::vector<harness::Rect>& rects,
                      int threshold) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const harness::Rgb c = image.at(x, y);
      const int brightest = std::max({int{c.r}, int{c.g}, int{c.b}});
      if (brightest > threshold && !insideAny(rects, x, y)) ++count;
    }
  }
  return count;
}

}  // namespace layout
