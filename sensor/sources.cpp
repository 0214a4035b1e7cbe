// The table of tilt sources, and KWOMP_TILT_SOURCE values read against it.
#include <cstdio>
#include <cstring>

#include "sources.h"

namespace tilt {
namespace {

const char* describeEvdev(const SourceState& state) { return state.evdev.description; }

// Rows that share a name must agree on argumentName and argumentRequired, since parsing and the
// accepted texts look at the first such row alone.
const TiltSource table[] = {
    {"file", HTC_SOURCE_FILE, "PATH", true, false, openFile, readFile, closeFile,
     [](const SourceState& state) -> const char* { return state.file.path; }, nullptr},
    {"iio", HTC_SOURCE_IIO, "DIR", false, true, openIio, readIio, closeIio,
     [](const SourceState& state) -> const char* { return state.iio.directory; }, nullptr},
    {"evdev", HTC_SOURCE_EVDEV_ACCEL, "DEVICE", false, true, openEvdevAccelerometer, readEvdev,
     closeEvdev, describeEvdev, nullptr},
    {"evdev", HTC_SOURCE_GAMEPAD, "DEVICE", false, true, openGamepad, readEvdev, closeEvdev,
     describeEvdev, rumbleEvdev},
    {"pointer", HTC_SOURCE_POINTER, nullptr, false, true, openPointer, readPointer, closePointer,
     [](const SourceState&) { return "the pointer"; }, nullptr},
};

// The first row of that name, of the length given.
const TiltSource* rowNamed(const char* name, std::size_t length) {
  for (const TiltSource& row : table) {
    // The name may end at a colon instead of a NUL, so the lengths are compared too: by strncmp
    // alone, "e:x" would match "evdev".
    if (std::strlen(row.name) == length && std::strncmp(row.name, name, length) == 0) return &row;
  }
  return nullptr;
}

// Whether an earlier row has the same name as table[index].
bool nameSeenBefore(std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    if (std::strcmp(table[i].name, table[index].name) == 0) return true;
  }
  return false;
}

}  // namespace

std::span<const TiltSource> tiltSources() { return table; }

SourceChoice parseSourceChoice(const char* text) {
  if (!text || !*text) return SourceChoice{};
  const char* colon = std::strchr(text, ':');
  const std::size_t nameLength = colon ? static_cast<std::size_t>(colon - text) : std::strlen(text);
  const TiltSource* row = rowNamed(text, nameLength);
  const SourceChoice invalid{SourceChoice::Invalid, nullptr, nullptr};
  if (!row) return invalid;
  if (!colon) {
    if (row->argumentRequired) return invalid;
    return SourceChoice{SourceChoice::Named, row->name, nullptr};
  }
  if (!row->argumentName || colon[1] == '\0') return invalid;
  // Only the first colon separates, so "file:/a:b" gives the argument "/a:b". The name comes from
  // the row because the text's own name has no NUL after it.
  return SourceChoice{SourceChoice::Named, row->name, colon + 1};
}

bool choiceTakes(const SourceChoice& choice, const TiltSource& row) {
  switch (choice.mode) {
    case SourceChoice::Automatic: return row.automatic;
    // Compared by name, not by row, so "evdev" takes both evdev rows although parsing found the
    // first.
    case SourceChoice::Named: return std::strcmp(choice.name, row.name) == 0;
    case SourceChoice::Invalid: break;
  }
  return false;
}

const char* sourceTextsAccepted() {
  // Made once from the table: "file:PATH, iio, iio:DIR, evdev, evdev:DEVICE or pointer".
  static char texts[256];
  // A first character other than NUL marks the text as already made.
  if (texts[0]) return texts;
  const char* parts[2 * sizeof table / sizeof table[0]];
  // One buffer per row, because parts keeps pointers into them until the joining below.
  char withArgument[sizeof table / sizeof table[0]][64];
  std::size_t count = 0;
  for (std::size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
    const TiltSource& row = table[i];
    if (nameSeenBefore(i)) continue;
    if (!row.argumentRequired) parts[count++] = row.name;
    if (row.argumentName) {
      std::snprintf(withArgument[i], sizeof withArgument[i], "%s:%s", row.name, row.argumentName);
      parts[count++] = withArgument[i];
    }
  }
  std::size_t used = 0;
  for (std::size_t i = 0; i < count && used < sizeof texts; ++i) {
    // With the six parts of this table, i = 0 gets no separator, 1 to 4 get a comma and 5 gets "
    // or ".
    const char* separator = i == 0 ? "" : i + 1 == count ? " or " : ", ";
    const int written = std::snprintf(texts + used, sizeof texts - used, "%s%s", separator, parts[i]);
    if (written < 0) break;
    // snprintf returns the full length even when it cut the text, so used can pass the buffer's
    // size; the loop condition then stops before the subtraction wraps around.
    used += static_cast<std::size_t>(written);
  }
  return texts;
}

}  // namespace tilt
