// Icon resources: the group directory and the 32-bit images, parsed from
// their stored bytes (the build's resource tool checks the program's icon
// with the same code).
#include "icon.h"

#include <utility>

#include "le_bytes.h"

namespace {

constexpr std::size_t groupHeaderSize = 6;
constexpr std::size_t groupEntrySize = 14;
constexpr WORD iconType = 1;
constexpr std::uint32_t infoHeaderSize = 40;
// The limit on both sides also keeps the size arithmetic in decodeIconImage small: the largest
// image takes 40 + 262144 + 8192 = 270376 bytes.
constexpr int maxIconSide = 256;

// Returns false in every case, so a check can report and leave in one statement; a caller that
// wants no message passes a null error.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

std::string number(std::int64_t v) { return std::to_string(v); }

}  // namespace

bool parseIconGroup(const BYTE* data, std::size_t size, std::vector<IconGroupEntry>* entries,
                    std::string* error) {
  if (!entries) return fail(error, "no place for the entries");
  if (!data || size < groupHeaderSize)
    return fail(error, "icon group of " + number(static_cast<std::int64_t>(size)) +
                           " bytes: too short for its 6-byte header");
  WORD reserved = readLe16(data);
  WORD type = readLe16(data + 2);
  WORD count = readLe16(data + 4);
  if (reserved != 0 || type != iconType)
    return fail(error, "not an icon group (reserved " + number(reserved) + ", type " + number(type) + ")");
  if (count == 0) return fail(error, "icon group lists no image");
  // The count has 16 bits, so this is at most 6 + 14 * 65535 = 917496 and cannot overflow. Three
  // entries need 48 bytes; bytes beyond the last entry are accepted and ignored.
  std::size_t needed = groupHeaderSize + groupEntrySize * count;
  if (size < needed)
    return fail(error, "icon group of " + number(static_cast<std::int64_t>(size)) + " bytes: " +
                           number(count) + " entries need " + number(static_cast<std::int64_t>(needed)));
  // Built apart from the result, so the caller's entries change only when the whole directory has
  // been read.
  std::vector<IconGroupEntry> parsed;
  parsed.reserve(count);
  for (WORD i = 0; i < count; ++i) {
    // Within the size checked above for every i below count. Byte 3 of an entry is skipped, and
    // the image size and id are passed on as stored, not checked here.
    const BYTE* e = data + groupHeaderSize + groupEntrySize * i;
    IconGroupEntry entry{};
    entry.width = e[0] ? e[0] : maxIconSide;
    entry.height = e[1] ? e[1] : maxIconSide;
    entry.colourCount = e[2];
    entry.planes = readLe16(e + 4);
    entry.bitCount = readLe16(e + 6);
    entry.bytes = readLe32(e + 8);
    entry.id = readLe16(e + 12);
    parsed.push_back(entry);
  }
  *entries = std::move(parsed);
  return true;
}

bool decodeIconImage(const BYTE* data, std::size_t size, IconPixels* out, std::string* error) {
  if (!out) return fail(error, "no place for the pixels");
  if (!data || size < infoHeaderSize)
    return fail(error, "icon image of " + number(static_cast<std::int64_t>(size)) +
                           " bytes: shorter than its 40-byte header");
  std::uint32_t headerSize = readLe32(data);
  std::int32_t width = readLe32Signed(data + 4);
  std::int32_t doubleHeight = readLe32Signed(data + 8);
  WORD planes = readLe16(data + 12);
  WORD bitCount = readLe16(data + 14);
  std::uint32_t compression = readLe32(data + 16);
  std::uint32_t coloursUsed = readLe32(data + 32);
  if (headerSize != infoHeaderSize)
    return fail(error, "icon image header size is " + number(headerSize) + ", expected 40");
  // Both sides are bounded before anything is multiplied, so a negative or huge field never
  // reaches the size_t conversions below.
  if (width < 1 || width > maxIconSide)
    return fail(error, "icon image width " + number(width) + ", expected 1 to 256");
  // The header counts the colour rows and the mask rows together.
  if (doubleHeight < 2 || doubleHeight > 2 * maxIconSide || doubleHeight % 2 != 0)
    return fail(error, "icon image height field " + number(doubleHeight) +
                           ", expected twice a height of 1 to 256");
  if (planes != 1) return fail(error, "icon image planes " + number(planes) + ", expected 1");
  if (bitCount != 32)
    return fail(error, "icon image of " + number(bitCount) + " bits per pixel; only 32-bit images carry alpha");
  if (compression != 0) return fail(error, "icon image compression " + number(compression) + ", expected 0");
  if (coloursUsed != 0) return fail(error, "32-bit icon image with a colour table");

  const int height = doubleHeight / 2;
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  const std::size_t colourBytes = w * 4 * h;
  // Mask rows hold one bit per pixel, padded to 4 bytes: a width of 48 gives (48 + 31) / 32 * 4 =
  // 8 bytes, not 6.
  const std::size_t maskStride = (w + 31) / 32 * 4;
  const std::size_t needed = infoHeaderSize + colourBytes + maskStride * h;
  // The mask must be present even when the alpha channel makes it unused; longer data is accepted.
  if (size < needed)
    return fail(error, "icon image of " + number(static_cast<std::int64_t>(size)) + " bytes: a " +
                           number(width) + " x " + number(height) + " image with its mask needs " +
                           number(static_cast<std::int64_t>(needed)));

  const BYTE* colour = data + infoHeaderSize;
  const BYTE* mask = colour + colourBytes;
  bool anyAlpha = false;
  // One pixel with non-zero alpha is enough to use the stored alpha for the whole image, so the
  // mask is read only when every alpha is zero.
  for (std::size_t i = 0; i < w * h && !anyAlpha; ++i) anyAlpha = colour[i * 4 + 3] != 0;

  std::vector<std::uint32_t> argb(w * h);
  for (std::size_t r = 0; r < h; ++r) {  // stored rows run bottom-up
    std::size_t y = h - 1 - r;
    for (std::size_t x = 0; x < w; ++x) {
      const BYTE* px = colour + (r * w + x) * 4;
      std::uint32_t alpha = px[3];
      if (!anyAlpha) {
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted right by
        // 5. A set bit means transparent.
        bool transparent = (mask[r * maskStride + x / 8] >> (7 - x % 8)) & 1;
        alpha = transparent ? 0 : 255;
      }
      // Stored bytes 10 20 30 (hex; blue, green, red) with alpha FF become 0xFF302010, whatever
      // the byte order of the machine.
      argb[y * w + x] = (alpha << 24) | (std::uint32_t{px[2]} << 16) | (std::uint32_t{px[1]} << 8) | px[0];
    }
  }
  // The result is written only after every check has passed; a failure leaves it as it was.
  out->width = width;
  out->height = height;
  out->argb = std::move(argb);
  return true;
}
