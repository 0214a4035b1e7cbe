// The Wayland backend's table: each entry to the file of the backend that
// does it, the few that are one line here, and the hooks by which the
// connection reaches the seat, the windows and the single-copy socket. The
// top of the backend: nothing else in it includes this.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/backend.h"
#include "wayland_dialog.h"
#include "wayland_display.h"
#include "wayland_input.h"
#include "wayland_instance.h"
#include "wayland_window.h"
#include "wayland_window_list.h"

namespace wayland {
namespace {

std::int64_t nextDueNs() { return std::min(nextKeyRepeatNs(), nextWindowDueNs()); }

void runDue(std::int64_t nowNs) {
  queueDueKeyRepeats(nowNs);
  runWindowTimers(nowNs);
}

bool connectWithHooks(ConnectFailure* failure) {
  setHooks(Hooks{
      .seatAdded = bindSeat,
      .seatRemoved = releaseSeat,
      .outputRemoved = forgetOutput,
      .outputsChanged = outputsChanged,
      .pollFds = instancePollFds,
      .serviceFds = serviceInstanceSocket,
      .nextDueNs = nextDueNs,
      .runDue = runDue,
  });
  return connect(failure);
}

unsigned eglPlatform() {
  return 0x31D8;  // EGL_PLATFORM_WAYLAND_KHR
}

void* eglNativeDisplay() { return wl().display; }

// EGL takes the wl_egl_window for both kinds of window surface.
void* eglPlatformWindow(NativeWindow window) {
  const Window* w = findWindow(window);
  return w ? w->eglWindow : nullptr;
}

std::uintptr_t eglNativeWindow(NativeWindow window) {
  return reinterpret_cast<std::uintptr_t>(eglPlatformWindow(window));
}

// Wayland has no visuals: any window config draws into any surface.
unsigned nativeVisual(NativeWindow) { return 0; }

// What a compositor composes in: 8 bits a channel.
int screenDepth() { return wl().display ? 24 : 0; }

void drawDialog(NativeWindow dialog, const DialogView& view) {
  if (Window* w = findWindow(dialog)) setDialogView(*w, view);
}

bool nextEvent(NativeEvent* out) {
  State& s = wl();
  if (s.events.empty()) pumpEvents(0);
  if (s.events.empty()) return false;
  *out = s.events.front();
  s.events.pop_front();
  return true;
}

void waitUntil(std::int64_t deadlineNs) {
  if (!wl().events.empty()) return;
  pumpEvents(deadlineNs);
}

void screenSize(int* width, int* height) {
  int w = 0, h = 0;
  if (const Output* output = primaryOutput()) outputPixelSize(*output, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

// A Wayland client cannot see other clients' windows: the running copy is
// the one that holds the claim named for the app id.
NativeWindow findRunningCopyOfApp(const std::string&, const std::string& appId, const std::string&) {
  return findRunningCopy(appId);
}

}  // namespace
}  // namespace wayland

extern const Backend waylandBackend = {
    .name = "wayland",
    .displayVariable = "WAYLAND_DISPLAY",
    .displayKind = "Wayland",
    .connect = wayland::connectWithHooks,
    .eglPlatform = wayland::eglPlatform,
    .eglNativeDisplay = wayland::eglNativeDisplay,
    .eglPlatformWindow = wayland::eglPlatformWindow,
    .eglNativeWindow = wayland::eglNativeWindow,
    .nativeVisual = wayland::nativeVisual,
    .screenDepth = wayland::screenDepth,
    .createWindow = wayland::createWindow,
    .destroyWindow = wayland::destroyWindow,
    .showWindow = wayland::showWindow,
    .waitUntilShown = wayland::waitUntilShown,
    .setFullScreen = wayland::setFullScreen,
    .dialogArea = wayland::dialogArea,
    .measureText = wayland::measureText,
    .lineHeight = wayland::lineHeight,
    .drawDialog = wayland::drawDialog,
    .nextEvent = wayland::nextEvent,
    .waitUntil = wayland::waitUntil,
    .screenSize = wayland::screenSize,
    .pointerPosition = wayland::pointerPositionOnMain,
    .findRunningCopy = wayland::findRunningCopyOfApp,
    .activate = wayland::activate,
    .resetIdle = wayland::resetIdle,
    .releaseIdle = wayland::releaseIdle,
    .portalWindowId = wayland::portalWindowId,
};
