// Our own decoder of stored device-independent bitmaps (BITMAPINFOHEADER, no
// file header) into 24-bit pixel copies, which stands in for the copy into a
// 24-bit DIB section. A pure function over bytes: the build's resource tool
// checks the program's bitmaps with it too.
#include <cstring>
#include <limits>
#include <utility>

#include "le_bytes.h"
#include "platform/bitmap.h"

namespace {

constexpr std::uint32_t infoHeaderSize = 40;
constexpr std::uint32_t bytesPerPixel = 3;
constexpr std::uint32_t compressionNone = 0;  // BI_RGB

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

std::string number(std::uint64_t v) { return std::to_string(v); }
std::string number(std::int64_t v) { return std::to_string(v); }

}  // namespace

bool decodeDib(const BYTE* data, std::size_t size, BitmapPixels* out, std::string* error) {
  if (!out) return fail(error, "no place for the pixels");
  if (!data && size) return fail(error, "no bitmap data");
  if (size < 4) return fail(error, "bitmap of " + number(std::uint64_t{size}) + " bytes: too short for a header");
  std::uint32_t headerSize = readLe32(data);
  if (headerSize != infoHeaderSize)
    return fail(error, "bitmap header size (biSize) is " + number(std::uint64_t{headerSize}) + ", expected 40");
  if (size < infoHeaderSize)
    return fail(error, "bitmap of " + number(std::uint64_t{size}) + " bytes: shorter than its 40-byte header");

  std::int32_t width = readLe32Signed(data + 4);
  std::int32_t height = readLe32Signed(data + 8);
  std::uint16_t planes = readLe16(data + 12);
  std::uint16_t bitCount = readLe16(data + 14);
  std::uint32_t compression = readLe32(data + 16);
  std::uint32_t sizeImage = readLe32(data + 20);
  std::uint32_t coloursUsed = readLe32(data + 32);

  if (planes != 1) return fail(error, "biPlanes is " + number(std::uint64_t{planes}) + ", expected 1");
  if (bitCount != 24)
    return fail(error, "biBitCount is " + number(std::uint64_t{bitCount}) + ", only 24-bit bitmaps are supported");
  if (compression != compressionNone)
    return fail(error, "biCompression is " + number(std::uint64_t{compression}) + ", expected 0 (BI_RGB)");
  if (coloursUsed != 0)
    return fail(error, "a 24-bit bitmap with a colour table (biClrUsed " + number(std::uint64_t{coloursUsed}) +
                           ") is not supported");
  if (width <= 0) return fail(error, "biWidth is " + number(std::int64_t{width}) + ", expected a positive width");
  // A negative height marks rows stored top-down; its size is the row count.
  if (height == 0 || height == std::numeric_limits<std::int32_t>::min())
    return fail(error, "biHeight is " + number(std::int64_t{height}) + ", expected a non-zero row count");

  const bool topDown = height < 0;
  const std::uint64_t rows = topDown ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height))
                                     : static_cast<std::uint64_t>(height);
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * bytesPerPixel;
  const std::uint64_t stride = (rowBytes + 3) / 4 * 4;  // DIB rows are padded to 4 bytes
  const std::uint64_t available = size - infoHeaderSize;
  // rows * stride <= available, without forming a product that could overflow.
  if (rows > available / stride)
    return fail(error, number(std::int64_t{width}) + " x " + number(rows) + " pixels need more than the " +
                           number(available) + " bytes that follow the header");
  const std::uint64_t imageBytes = rows * stride;
  if (sizeImage != 0 && (sizeImage < imageBytes || sizeImage > available))
    return fail(error, "biSizeImage is " + number(std::uint64_t{sizeImage}) + "; the rows take " +
                           number(imageBytes) + " bytes and " + number(available) + " follow the header");

  const std::uint64_t copyBytes = rows * rowBytes;  // <= imageBytes <= size: fits a size_t
  std::vector<BYTE> bgr(static_cast<std::size_t>(copyBytes));
  const BYTE* pixels = data + infoHeaderSize;
  for (std::uint64_t r = 0; r < rows; ++r) {
    // Row r of the copy counts from the bottom of the picture.
    std::uint64_t stored = topDown ? rows - 1 - r : r;
    std::memcpy(bgr.data() + r * rowBytes, pixels + stored * stride, static_cast<std::size_t>(rowBytes));
  }
  out->width = width;
  out->height = static_cast<int>(rows);
  out->bgr = std::move(bgr);
  return true;
}
