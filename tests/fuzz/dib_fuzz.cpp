// Fuzzes the decoder of stored device-independent bitmaps (decodeDib) with
// arbitrary bytes, exactly as long as the input (so that AddressSanitizer
// sees any read past the end). A bitmap it takes must be what the bytes
// say: width x height pixels of three bytes, each row the stored row (rows
// padded to 4 bytes, bottom-up or top-down); one it refuses says why and
// leaves the output alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bitmap.h"
#include "platform/src/core/le_bytes.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "decodeDib fault: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BitmapPixels out;
  out.width = -7;
  std::string error;
  if (!decodeDib(data, size, &out, &error)) {
    if (error.empty()) fault("a refusal without a reason");
    if (out.width != -7 || !out.bgr.empty()) fault("a refusal changed the output");
    return 0;
  }
  if (size < 40) fault("a bitmap shorter than its header was taken");
  const std::int32_t width = readLe32Signed(data + 4);
  const std::int32_t height = readLe32Signed(data + 8);
  const std::uint64_t rows = height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height))
                                        : static_cast<std::uint64_t>(height);
  if (out.width != width || width <= 0 || static_cast<std::uint64_t>(out.height) != rows || rows == 0) {
    fault("the size taken is not the header's");
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  const std::size_t stride = (rowBytes + 3) / 4 * 4;
  if (out.bgr.size() != rowBytes * rows) fault("the pixel count is not width x height");
  if (40 + stride * rows > size) fault("rows were taken from past the end of the data");
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint64_t stored = height < 0 ? rows - 1 - r : r;
    if (std::memcmp(out.bgr.data() + r * rowBytes, data + 40 + stored * stride, rowBytes) != 0) {
      fault("a row is not the stored row");
    }
  }
  return 0;
}
