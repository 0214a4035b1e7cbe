// The file source: the decimal integer in a regular file, read afresh on
// every read.
#include <cstring>

#include "sources.h"
#include "system.h"

namespace tilt {

bool openFile(SourceState& state, const SourcePlaces&, const char* path) {
  FileSource& source = state.file;
  const std::size_t length = path ? std::strlen(path) : 0;
  if (length == 0 || length >= sizeof source.path) return false;
  std::memcpy(source.path, path, length + 1);
  return true;
}

ReadStatus readFile(SourceState& state, Tilt* tilt) {
  *tilt = Tilt{};
  char text[numberTextLimit + 1];
  std::size_t size = 0;
  long long value = 0;
  if (!readSmallFile(state.file.path, text, sizeof text, &size) ||
      !parseInteger(text, size, &value)) {
    return ReadStatus::Idle;
  }
  tilt->x = clampReading(static_cast<double>(value));
  return ReadStatus::Live;
}

void closeFile(SourceState& state) { state.file = FileSource{}; }

}  // namespace tilt
