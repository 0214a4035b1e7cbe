// Window pictures: grabbing, PNG files, and the few measures tests make on them.
#include "harness/core.h"
#include "harness/x_trap.h"

#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace harness {

// Pictures are held as packed RGB, three bytes a pixel, rows top to bottom with no padding;
// grabbing, PNG input and output and the measures all rely on that layout. Grabbing copies a
// viewable window's pixels out of the X server, and failures come back as an empty optional
// instead of a partial picture. The measures over an area go through one helper that first clips
// the area to the picture, so callers may pass rectangles that stick out or miss it altogether.
std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
  return out << "rgb(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ")";
}

// Negative sizes become 0. data_ is sized from the clamped members, so width_ and height_ must be
// declared before it. A 4x2 picture gets 24 zero bytes, which is black.
Image::Image(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      data_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3, 0) {}

// A point outside gives a default Rgb, so callers need no bounds check. In a picture 10 wide, (3,
// 2) starts at byte (2 * 10 + 3) * 3 = 69.
Rgb Image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{};
  const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
  return Rgb{data_[i], data_[i + 1], data_[i + 2]};
}

void Image::set(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
  data_[i] = colour.r;
  data_[i + 1] = colour.g;
  data_[i + 2] = colour.b;
}

// --------------------------------------------------------------------------- grabbing

namespace {

// The channel under `mask` scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // A mask without any bit set would keep the loop below from ending properly.
  if (mask == 0) return 0;
  // For mask 0xf800 the shift is 11 and the maximum 31, so a channel value of 16 becomes 16 * 255
  // / 31 = 131 and 31 becomes 255.
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long max = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(value * 255 / max);
}

std::optional<Image> grab(Display* dpy, Window window) {
  XTrap trap(dpy);
  if (!trap.usable() || window == 0) return std::nullopt;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(dpy, window, &attrs) || !trap.ok()) return std::nullopt;
  // XGetImage raises an X error for a window that is not viewable, so that case is turned away
  // first.
  if (attrs.map_state != IsViewable || attrs.width <= 0 || attrs.height <= 0) return std::nullopt;
  XImage* shot = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(attrs.width),
                           static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (!trap.ok() || !shot) {
    if (shot) XDestroyImage(shot);
    return std::nullopt;
  }
  Image image(shot->width, shot->height);
  // The common case, 24-bit colour in 32-bit pixels, is read directly.
  const bool direct = shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst &&
                      shot->red_mask == 0xff0000 && shot->green_mask == 0xff00 &&
                      shot->blue_mask == 0xff;
  // Runs on through the whole picture without being reset per row, since Image has no row padding;
  // the X image may have some, hence bytes_per_line below.
  std::uint8_t* out = image.data().data();
  for (int y = 0; y < shot->height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(shot->data) +
                      static_cast<std::size_t>(y) * static_cast<std::size_t>(shot->bytes_per_line);
    for (int x = 0; x < shot->width; ++x, out += 3) {
      if (direct) {
        // Least significant byte first, pixel 0x00112233 lies in memory as 33 22 11 00, so red is
        // the third byte.
        out[0] = row[x * 4 + 2];
        out[1] = row[x * 4 + 1];
        out[2] = row[x * 4 + 0];
      } else {
        const unsigned long pixel = XGetPixel(shot, x, y);
        out[0] = channel(pixel, shot->red_mask);
        out[1] = channel(pixel, shot->green_mask);
        out[2] = channel(pixel, shot->blue_mask);
      }
    }
  }
  XDestroyImage(shot);
  return image;
}

}  // namespace

std::optional<Image> grabWindow(Display* dpy, Window window) { return grab(dpy, window); }

std::optional<Image> grabRoot(Display* dpy) {
  // DefaultRootWindow reads through the display pointer, so null must be caught before grab() is
  // called.
  if (!dpy) return std::nullopt;
  return grab(dpy, DefaultRootWindow(dpy));
}

// --------------------------------------------------------------------------- PNG

bool writePng(const Image& image, const std::string& path) {
  if (image.empty()) return false;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  png.format = PNG_FORMAT_RGB;
  // The stride counts components, three to a pixel; the 0 before the data asks for no conversion
  // to 8 bits.
  const int ok = png_image_write_to_file(&png, path.c_str(), 0, image.data().data(),
                                         image.width() * 3, nullptr);
  png_image_free(&png);
  return ok != 0;
}

namespace {

// The PNG's pixels in `format`, rows top to bottom; empty when the file is
// no PNG or a picture of no size or one too large for a test.
std::vector<std::uint8_t> readPngPixels(const std::string& path, png_uint_32 format, int* width, int* height) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it. libpng then converts whatever the file holds to this format.
  png.format = format;
  // The limit keeps the buffer at no more than 16384 * 16384 * 4 bytes, 1 GiB, for RGBA.
  if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
    png_image_free(&png);
    return {};
  }
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
  const int ok = png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr);
  png_image_free(&png);
  if (!ok) return {};
  *width = static_cast<int>(png.width);
  *height = static_cast<int>(png.height);
  return pixels;
}

}  // namespace

std::optional<Image> readPng(const std::string& path) {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels = readPngPixels(path, PNG_FORMAT_RGB, &width, &height);
  if (pixels.empty()) return std::nullopt;
  Image image(width, height);
  // The moved buffer has the width * height * 3 bytes that Image expects, because it was read as
  // PNG_FORMAT_RGB.
  image.data() = std::move(pixels);
  return image;
}

std::optional<RgbaImage> readRgbaPng(const std::string& path) {
  RgbaImage image;
  image.pixels = readPngPixels(path, PNG_FORMAT_RGBA, &image.width, &image.height);
  if (image.pixels.empty()) return std::nullopt;
  return image;
}

// --------------------------------------------------------------------------- measures

namespace {

// For a 100x50 picture, the area at (-10, 40) of size 30x20 becomes (0, 40) of size 20x10. Without
// overlap the result is a default Rect.
Rect clip(const Image& image, Rect area) {
  const int x0 = std::max(area.x, 0);
  const int y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + area.width, image.width());
  const int y1 = std::min(area.y + area.height, image.height());
  if (x1 <= x0 || y1 <= y0) return Rect{};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Judges by the brightest channel, strictly above the threshold: at 40, rgb(10, 41, 0) is ink and
// rgb(40, 40, 40) is not.
bool inked(Rgb pixel, int threshold) {
  return std::max({int(pixel.r), int(pixel.g), int(pixel.b)}) > threshold;
}

// The visitor gets coordinates in the whole picture, not relative to the area.
template <typename Visit>
void forEachPixel(const Image& image, Rect area, Visit visit) {
  const Rect r = clip(image, area);
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) visit(x, y, image.at(x, y));
}

}  // namespace

int countInk(const Image& image, Rect area, int threshold) {
  int count = 0;
  forEachPixel(image, area, [&](int, int, Rgb pixel) { count += inked(pixel, threshold); });
  return count;
}

std::optional<Rect> inkBounds(const Image& image, Rect area, int threshold) {
  // The bounds start inside out, so the first inked pixel sets all four; x1 still at -1 afterwards
  // means there was no ink.
  int x0 = image.width();
  int y0 = image.height();
  int x1 = -1;
  int y1 = -1;
  forEachPixel(image, area, [&](int x, int y, Rgb pixel) {
    if (!inked(pixel, threshold)) return;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  });
  if (x1 < 0) return std::nullopt;
  // Both ends are inclusive, hence the + 1: ink in columns 3 to 7 is 5 wide.
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Red must be more than twice each other channel: rgb(200, 90, 80) passes, rgb(200, 110, 0) does
// not.
bool isRed(Rgb c) { return c.r > 90 && c.r > 2 * c.g && c.r > 2 * c.b; }

bool isBlue(Rgb c) { return c.b > 120 && c.b > c.r + 60; }

int countBlue(const Image& image) {
  // Looks at every second column of every second row, so a solid 8x8 blue picture counts 16, not
  // 64.
  int count = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) count += isBlue(image.at(x, y)) ? 1 : 0;
  return count;
}

std::optional<double> ballColumn(const Image& image) {
  double sum = 0;
  int count = 0;
  forEachPixel(image, image.bounds(), [&](int x, int, Rgb pixel) {
    if (isRed(pixel)) {
      sum += x;
      ++count;
    }
  });
  // Fewer than 20 red pixels is taken as no ball, which also rules out dividing by zero. Otherwise
  // the result is the mean column, possibly fractional.
  if (count < 20) return std::nullopt;
  return sum / count;
}

// Every channel must be within the tolerance, limits included; 0 asks for an exact match.
int countNear(const Image& image, Rect area, Rgb colour, int tolerance) {
  int count = 0;
  forEachPixel(image, area, [&](int, int, Rgb p) {
    count += std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
             std::abs(p.b - colour.b) <= tolerance;
  });
  return count;
}

Rgb averageColour(const Image& image, Rect area) {
  unsigned long long sum[3] = {0, 0, 0};
  unsigned long long count = 0;
  forEachPixel(image, area, [&](int, int, Rgb p) {
    sum[0] += p.r;
    sum[1] += p.g;
    sum[2] += p.b;
    ++count;
  });
  // An area wholly outside the picture visits nothing and must not reach the divisions, which
  // round down: 10 and 11 average to 10.
  if (count == 0) return Rgb{};
  return Rgb{static_cast<std::uint8_t>(sum[0] / count), static_cast<std::uint8_t>(sum[1] / count),
             static_cast<std::uint8_t>(sum[2] / count)};
}

int countDifferent(const Image& a, const Image& b, int tolerance) {
  // Sizes that differ give -1, so callers must tell that apart from a count; 0 means no pixel
  // differs by more than the tolerance.
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  int count = 0;
  forEachPixel(a, a.bounds(), [&](int x, int y, Rgb p) {
    const Rgb q = b.at(x, y);
    count += std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance ||
             std::abs(p.b - q.b) > tolerance;
  });
  return count;
}

}  // namespace harness
