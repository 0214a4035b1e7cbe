// icon2png: writes one 32-bit image of a Windows icon file as a PNG, for the
// desktop's icon theme.
//
//   icon2png ICON_FILE SIDE OUTPUT_PNG
//
// SIDE is the image's width and height in pixels. The icon file is read and
// checked as the build embeds it (res/embed/resource_files.h) and the image
// decoded as the game decodes its window icon (decodeIconImage). The PNG is
// RGBA with the icon's own alpha and carries no time stamp, so the same icon
// always gives the same bytes. The output appears complete or not at all: it
// is written beside its final name and renamed into place.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/src/core/icon.h"
#include "resource_files.h"

namespace {

// Larger than any icon with images of at most 256 x 256 pixels needs.
constexpr long maxIconFileBytes = 16L * 1024 * 1024;

bool readFile(const char* path, std::vector<std::uint8_t>* out, std::string* error) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::uint8_t> data;
  std::uint8_t buffer[65536];
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    data.insert(data.end(), buffer, buffer + n);
    if (data.size() > static_cast<std::size_t>(maxIconFileBytes)) {
      *error = "larger than " + std::to_string(maxIconFileBytes) + " bytes; not an icon";
      ok = false;
      break;
    }
    if (n < sizeof buffer) {
      if (std::ferror(file)) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        ok = false;
      }
      break;
    }
  }
  std::fclose(file);
  if (ok) *out = std::move(data);
  return ok;
}

// A decimal side of 1 to 256 and nothing else.
bool parseSide(const char* text, int* side) {
  if (!*text) return false;
  int value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > 256) return false;
  }
  *side = value;
  return value >= 1;
}

// Finds the 32-bit image of side x side pixels in an icon file and decodes it.
bool extractIconImage(const std::vector<std::uint8_t>& file, int side, IconPixels* out, std::string* error) {
  std::vector<resource_files::IconFileImage> images;
  if (!resource_files::readIconFile(file.data(), file.size(), &images, error)) return false;
  for (const resource_files::IconFileImage& image : images) {
    if (image.width != side || image.height != side || image.bitCount != 32) continue;
    return decodeIconImage(image.data, image.bytes, out, error);
  }
  *error = "no 32-bit " + std::to_string(side) + " x " + std::to_string(side) + " image in the icon";
  return false;
}

bool writePng(const IconPixels& image, const std::string& path, std::string* error) {
  // ARGB values, the top row first, as RGBA bytes.
  std::vector<std::uint8_t> rgba;
  rgba.reserve(image.argb.size() * 4);
  for (std::uint32_t px : image.argb)
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(px >> 16), static_cast<std::uint8_t>(px >> 8),
                             static_cast<std::uint8_t>(px), static_cast<std::uint8_t>(px >> 24)});
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  const int ok = png_image_write_to_file(&png, path.c_str(), 0, rgba.data(),
                                         static_cast<png_int_32>(image.width * 4), nullptr);
  if (!ok) *error = png.message;
  png_image_free(&png);
  return ok != 0;
}

}  // namespace

int main(int argc, char** argv) {
  int side = 0;
  if (argc != 4 || !parseSide(argv[2], &side)) {
    std::fprintf(stderr, "usage: icon2png ICON_FILE SIDE OUTPUT_PNG   (SIDE: 1 to 256 pixels)\n");
    return 2;
  }
  const char* input = argv[1];
  const std::string output = argv[3];
  std::vector<std::uint8_t> data;
  std::string error;
  if (!readFile(input, &data, &error)) {
    std::fprintf(stderr, "icon2png: %s: %s\n", input, error.c_str());
    return 1;
  }
  IconPixels image;
  if (!extractIconImage(data, side, &image, &error)) {
    std::fprintf(stderr, "icon2png: %s: %s\n", input, error.c_str());
    return 1;
  }
  const std::string temporary = output + ".part";
  if (!writePng(image, temporary, &error)) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "icon2png: %s: %s\n", output.c_str(), error.c_str());
    return 1;
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "icon2png: %s: %s\n", output.c_str(), std::strerror(errno));
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
