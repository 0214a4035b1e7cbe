// Top-level windows over xdg-shell: the surface with its EGL window or shm
// buffers, the toplevel role while shown, sizes and the buffer scale that
// follow the outputs, whether the compositor shows the main window, the
// idle inhibitor and the exported handle for portals.
#pragma once

#include <cstdint>
#include <string>

#include "core/backend.h"
#include "wayland_window_list.h"

namespace wayland {

NativeWindow createWindow(const NativeWindowRequest& request);
void destroyWindow(NativeWindow window);
void showWindow(NativeWindow window, bool show);
bool waitUntilShown(NativeWindow window);
void setFullScreen(NativeWindow window, bool fullScreen);
void resetIdle();
void releaseIdle();
std::string portalWindowId(NativeWindow window);

// The outputs' modes, scales or number changed: every window takes its
// scale and layout afresh; and an output that is going is forgotten.
void outputsChanged();
void forgetOutput(Output* output);

// The main window's own timers: a layout waiting for its configure, and the
// frame callbacks that tell whether it is seen. When the next is due
// (INT64_MAX: none), and what is due now.
std::int64_t nextWindowDueNs();
void runWindowTimers(std::int64_t nowNs);

}  // namespace wayland
