// The pointer source: where the pointer is, against the centre of the
// primary monitor, as the program itself measures both. The library calls
// the program's GetSystemMetrics and GetCursorPos, looked up among the
// program's symbols (the game exports them), so the display is the
// program's connection whatever the backend (on Wayland only the program's
// own surface sees the pointer). A program that does not provide them has
// no pointer source.
#include <dlfcn.h>

#include "platform/win_user.h"
#include "sources.h"

namespace tilt {
namespace {

// The program's definition of a Windows CE call, or null.
template <typename Call>
Call* programCall(const char* name) {
  return reinterpret_cast<Call*>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool openPointer(SourceState& state, const SourcePlaces&, const char*) {
  PointerSource& source = state.pointer;
  source = PointerSource{};
  auto* getSystemMetrics = programCall<decltype(GetSystemMetrics)>("GetSystemMetrics");
  auto* getCursorPos = programCall<decltype(GetCursorPos)>("GetCursorPos");
  if (!getSystemMetrics || !getCursorPos) return false;
  const int width = getSystemMetrics(SM_CXSCREEN);
  const int height = getSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0) return false;  // no display
  source = PointerSource{getCursorPos, width, height};
  return true;
}

ReadStatus readPointer(SourceState& state, Tilt* tilt) {
  const PointerSource& source = state.pointer;
  *tilt = Tilt{};
  if (!source.getCursorPos) return ReadStatus::Broken;
  POINT point{};
  if (!source.getCursorPos(&point)) return ReadStatus::Idle;  // not known now
  tilt->x = pointerTilt(point.x, source.width);
  // Screen rows grow downward; a pointer above the centre reads positive.
  tilt->y = static_cast<std::int16_t>(-pointerTilt(point.y, source.height));
  return ReadStatus::Live;
}

void closePointer(SourceState& state) { state.pointer = PointerSource{}; }

}  // namespace tilt
