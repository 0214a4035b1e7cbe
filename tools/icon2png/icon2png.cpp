// icon2png: writes one 32-bit image of a Windows icon file as a PNG, for the
// desktop's icon theme.
//
//   icon2png ICON_FILE SIDE OUTPUT_PNG
//
// SIDE is the image's width and height in pixels. The icon file is read and
// checked as the build embeds it (res/embed/resource_files.h) and the image
// decoded as the game decodes its window icon (decodeIconImage). The PNG is
// 8-bit RGBA with the icon's own alpha and carries no time stamp, so the same
// icon always gives the same bytes. Its pixels are stored, not compressed
// (icons are small), so writing it needs no library. The output appears
// complete or not at all: it is written beside its final name and renamed
// into place.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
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

// PNG's chunk check: CRC-32 (ISO 3309) of the chunk's type and data.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// zlib's check of the uncompressed data.
std::uint32_t adler32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : bytes) {
    a = (a + byte) % 65521u;
    b = (b + a) % 65521u;
  }
  return (b << 16) | a;
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  putBe32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  putBe32(out, crc32(out.data() + typeAt, 4 + data.size()));
}

// The PNG file of an image: RGBA, 8 bits a channel, no interlace; each row
// with filter 0 (none), in a zlib stream of stored deflate blocks.
std::vector<std::uint8_t> pngBytes(const IconPixels& image) {
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(image.height) * (1 + 4 * static_cast<std::size_t>(image.width)));
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(0);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t px = image.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                          static_cast<std::size_t>(x)];
      rows.insert(rows.end(), {static_cast<std::uint8_t>(px >> 16), static_cast<std::uint8_t>(px >> 8),
                               static_cast<std::uint8_t>(px), static_cast<std::uint8_t>(px >> 24)});
    }
  }
  std::vector<std::uint8_t> stream = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
  constexpr std::size_t maxStored = 65535;
  std::size_t at = 0;
  do {
    const std::size_t length = std::min(maxStored, rows.size() - at);
    const bool last = at + length == rows.size();
    stream.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
    stream.push_back(static_cast<std::uint8_t>(length));
    stream.push_back(static_cast<std::uint8_t>(length >> 8));
    stream.push_back(static_cast<std::uint8_t>(~length));
    stream.push_back(static_cast<std::uint8_t>(~length >> 8));
    stream.insert(stream.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                  rows.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < rows.size());
  putBe32(stream, adler32(rows));

  std::vector<std::uint8_t> header;
  putBe32(header, static_cast<std::uint32_t>(image.width));
  putBe32(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filters of method 0, no interlace
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", stream);
  putChunk(png, "IEND", {});
  return png;
}

bool writePng(const IconPixels& image, const std::string& path, std::string* error) {
  const std::vector<std::uint8_t> png = pngBytes(image);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = std::string("cannot create: ") + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) {
    *error = std::string("cannot write: ") + std::strerror(written ? errno : writeError);
    return false;
  }
  return true;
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
