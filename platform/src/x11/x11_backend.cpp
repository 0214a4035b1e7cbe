// The X11 backend's table: each entry to the file of the backend that does
// it. The top of the backend: nothing else in it includes this.
#include "core/backend.h"
#include "x11_copies.h"
#include "x11_dialog.h"
#include "x11_display.h"
#include "x11_egl.h"
#include "x11_events.h"
#include "x11_idle.h"
#include "x11_screen.h"
#include "x11_window.h"

namespace x11 {
namespace {

void drawDialogWindow(NativeWindow dialog, const DialogView& view) {
  if (const X11Window* w = findWindow(dialog); w && w->kind == NativeWindowRequest::Dialog)
    drawDialog(w->xid, w->dialog, view);
}

// The class identifies another copy's windows here; the app id is Wayland's.
NativeWindow findRunningCopyOfClass(const std::string& className, const std::string&, const std::string& title) {
  return findRunningCopy(className, title);
}

}  // namespace
}  // namespace x11

extern const Backend x11Backend = {
    .name = "x11",
    .displayVariable = "DISPLAY",
    .displayKind = "X",
    .connect = x11::connect,
    .eglPlatform = x11::eglPlatform,
    .eglNativeDisplay = x11::eglNativeDisplay,
    .eglPlatformWindow = x11::eglPlatformWindow,
    .eglNativeWindow = x11::eglNativeWindow,
    .nativeVisual = x11::nativeVisual,
    .screenDepth = x11::screenDepth,
    .createWindow = x11::createWindow,
    .destroyWindow = x11::destroyWindow,
    .showWindow = x11::showWindow,
    .waitUntilShown = x11::waitUntilShown,
    .setFullScreen = x11::setFullScreen,
    .dialogArea = x11::dialogArea,
    .measureText = x11::measureText,
    .lineHeight = x11::lineHeight,
    .drawDialog = x11::drawDialogWindow,
    .nextEvent = x11::nextEvent,
    .waitUntil = x11::waitUntil,
    .screenSize = x11::screenSize,
    .pointerPosition = x11::pointerPosition,
    .findRunningCopy = x11::findRunningCopyOfClass,
    .activate = x11::activate,
    .resetIdle = x11::resetIdle,
    .releaseIdle = x11::releaseIdle,
    .portalWindowId = x11::portalWindowId,
};
