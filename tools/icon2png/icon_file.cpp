/*
 * Turns one image of a Windows icon held in memory into top-down RGBA bytes. The directory is
 * walked in file order; each entry reached has its byte range checked before its size is compared,
 * and the first 32-bit match goes to the decoder. The decoder then holds the image's own header
 * against the directory entry and works out the bytes needed before it touches a pixel. The
 * functions share no state: failures return false with a message, and the caller's image is
 * written only once everything has succeeded.
 */
#include "icon_file.h"

#include <utility>

namespace icon2png {
namespace {

constexpr std::size_t headerSize = 6;
constexpr std::size_t entrySize = 16;
constexpr std::size_t infoHeaderSize = 40;
constexpr int maxSide = 256;

// Numbers are put together byte by byte, so neither the host's byte order nor the alignment of the
// pointer matters. The caller must have checked that the bytes exist.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened before its shift, as a top byte of 128 or more moved up 24 places would
  // not fit a signed int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Returns false so that callers can report and leave in one statement. A null error pointer just
// drops the message.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

std::string str(std::uint64_t v) { return std::to_string(v); }

// A directory entry whose byte range lies inside the file.
struct Entry {
  int width;
  int height;
  std::size_t offset;
  std::size_t bytes;
};

// Decodes a 32-bit image known to lie inside the file.
bool decodeImage(const std::uint8_t* image, std::size_t bytes, const Entry& entry, RgbaImage* out,
                 std::string* error) {
  const std::string where = str(static_cast<std::uint64_t>(entry.width)) + " x " +
                            str(static_cast<std::uint64_t>(entry.height)) + " image: ";
  if (bytes < infoHeaderSize) return fail(error, where + "shorter than its 40-byte header");
  const std::uint32_t width = le32(image + 4);
  const std::uint32_t doubleHeight = le32(image + 8);
  if (le32(image) != infoHeaderSize) return fail(error, where + "header size is not 40");
  // The stored height counts colour and mask rows together: a 32 x 32 image says 64. Passing this
  // test also limits both sides to 256, which keeps the size sums below from overflowing.
  if (width != static_cast<std::uint32_t>(entry.width) ||
      doubleHeight != 2 * static_cast<std::uint32_t>(entry.height))
    return fail(error, where + "its header says " + str(width) + " x " + str(doubleHeight) +
                           " (colour and mask rows), not what the directory says");
  if (le16(image + 12) != 1) return fail(error, where + "planes is not 1");
  if (le32(image + 16) != 0) return fail(error, where + "compressed; only uncompressed images are read");
  if (le32(image + 32) != 0) return fail(error, where + "a 32-bit image with a colour table");

  const std::size_t w = width;
  const std::size_t h = doubleHeight / 2;
  const std::size_t colourBytes = w * h * 4;
  // Mask rows hold one bit per pixel, padded to whole 4-byte units: a width of 48 gives (48 + 31)
  // / 32 = 2 units, so 8 bytes.
  const std::size_t maskStride = (w + 31) / 32 * 4;
  const std::size_t needed = infoHeaderSize + colourBytes + maskStride * h;
  // A 48 x 48 image needs 40 + 9216 + 384 = 9640 bytes. Extra bytes after the mask are accepted
  // and ignored.
  if (bytes < needed)
    return fail(error, where + str(bytes) + " bytes, its pixels and mask need " + str(needed));

  const std::uint8_t* colour = image + infoHeaderSize;
  const std::uint8_t* mask = colour + colourBytes;
  bool anyAlpha = false;
  for (std::size_t i = 0; i < w * h && !anyAlpha; ++i) anyAlpha = colour[i * 4 + 3] != 0;

  std::vector<std::uint8_t> rgba(colourBytes);
  for (std::size_t row = 0; row < h; ++row) {  // stored bottom-up
    const std::size_t y = h - 1 - row;
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* bgra = colour + (row * w + x) * 4;
      std::uint8_t* px = &rgba[(y * w + x) * 4];
      px[0] = bgra[2];
      px[1] = bgra[1];
      px[2] = bgra[0];
      if (anyAlpha) {
        px[3] = bgra[3];
      } else {
        // The leftmost pixel sits in the highest bit: x = 10 reads bit 5 of the row's second byte.
        // A set bit means transparent.
        const bool transparent = (mask[row * maskStride + x / 8] >> (7 - x % 8)) & 1;
        px[3] = transparent ? 0 : 255;
      }
    }
  }
  out->width = entry.width;
  out->height = entry.height;
  out->rgba = std::move(rgba);
  return true;
}

}  // namespace

bool extractIconImage(const std::uint8_t* data, std::size_t size, int side, RgbaImage* out,
                      std::string* error) {
  if (!out) return fail(error, "no place for the image");
  if (side < 1 || side > maxSide) return fail(error, "image size " + std::to_string(side) + ", expected 1 to 256");
  if (!data || size < headerSize) return fail(error, "shorter than the 6-byte icon header");
  if (le16(data) != 0 || le16(data + 2) != 1) return fail(error, "not an icon file (bad header)");
  const std::size_t count = le16(data + 4);
  if (count == 0) return fail(error, "the icon holds no images");
  // A count of at most 65535 puts the end near 1 MB, so this cannot overflow.
  const std::size_t directoryEnd = headerSize + count * entrySize;
  if (size < directoryEnd)
    return fail(error, "the directory of " + str(count) + " images runs past the end of the file");

  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = data + headerSize + i * entrySize;
    // A side byte of 0 stands for 256, which does not fit in a byte. The file stores the byte
    // count before the offset, the reverse of the order in Entry.
    Entry entry{e[0] ? e[0] : maxSide, e[1] ? e[1] : maxSide, le32(e + 12), le32(e + 8)};
    // Comparing with size - offset avoids a sum that could wrap, and testing the offset first
    // keeps that difference from going below zero. One bad entry ahead of the match fails the
    // whole file, even if its size was not asked for.
    if (entry.offset < directoryEnd || entry.offset > size || entry.bytes > size - entry.offset)
      return fail(error, "image " + str(i) + " lies outside the file (offset " + str(entry.offset) +
                             ", " + str(entry.bytes) + " bytes, file of " + str(size) + ")");
    if (entry.width != side || entry.height != side) continue;
    const std::uint8_t* image = data + entry.offset;
    // The image's own header decides its depth (some files leave the
    // directory's bit count 0).
    if (entry.bytes < infoHeaderSize || le16(image + 14) != 32) continue;
    // The first match is final: if it fails to decode, later entries of the same size are not
    // tried.
    return decodeImage(image, entry.bytes, entry, out, error);
  }
  return fail(error, "no 32-bit " + std::to_string(side) + " x " + std::to_string(side) + " image in the icon");
}

}  // namespace icon2png
