// Fuzzes the icon parsers with arbitrary bytes, exactly as long as the
// input: the group directory (parseIconGroup) and the 32-bit image decoder
// (decodeIconImage). A directory taken has as many entries as its header
// says, each of a side from 1 to 256; an image taken has width x height
// pixels of a side from 1 to 256. A refusal says why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/src/core/icon.h"
#include "platform/src/core/le_bytes.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "icon parser fault: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<IconGroupEntry> entries;
  std::string error;
  if (parseIconGroup(data, size, &entries, &error)) {
    if (size < 6) fault("a group shorter than its header was taken");
    const std::size_t count = readLe16(data + 4);
    if (entries.size() != count || 6 + 14 * count > size) fault("the entries are not the header's");
    for (const IconGroupEntry& e : entries) {
      if (e.width < 1 || e.width > 256 || e.height < 1 || e.height > 256) fault("an entry's side is out of range");
    }
  } else if (error.empty()) {
    fault("a group refused without a reason");
  }

  IconPixels pixels;
  error.clear();
  if (decodeIconImage(data, size, &pixels, &error)) {
    if (pixels.width < 1 || pixels.width > 256 || pixels.height < 1 || pixels.height > 256) {
      fault("an image's side is out of range");
    }
    if (pixels.argb.size() != static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height)) {
      fault("the pixel count is not width x height");
    }
    // The image's pixels and mask both lie inside the data.
    const std::size_t maskRow = (static_cast<std::size_t>(pixels.width) + 31) / 32 * 4;
    const std::size_t needed = 40 + pixels.argb.size() * 4 + maskRow * static_cast<std::size_t>(pixels.height);
    if (needed > size) fault("an image was taken from past the end of the data");
  } else if (error.empty()) {
    fault("an image refused without a reason");
  }
  return 0;
}
