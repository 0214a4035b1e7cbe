// The windows this process made over Wayland, main window and dialogs: what
// each one holds, and finding them. The window code (wayland_window.cpp)
// makes and changes them; the seat, the dialog's drawing and the single
// copy look them up here.
#pragma once

#include <wayland-client.h>
#include <wayland-egl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/backend.h"
#include "surface_layout.h"
#include "wayland_display.h"

namespace wayland {

// One wl_shm buffer of a dialog.
struct DialogBuffer {
  wl_buffer* buffer = nullptr;
  void* pixels = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0;
  bool busy = false;  // the compositor holds it
};

struct Window {
  NativeWindowRequest::Kind kind = NativeWindowRequest::Main;
  wl_surface* surface = nullptr;
  wl_egl_window* eglWindow = nullptr;  // the main window's: EGL draws into it
  // The toplevel role exists while the window is shown.
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  zxdg_exported_v2* exported = nullptr;
  std::string exportedHandle;
  zwp_idle_inhibitor_v1* idleInhibitor = nullptr;
  Window* owner = nullptr;

  std::string title;
  std::string appId;
  bool undecorated = false;
  bool hideCursor = false;
  bool fullScreen = false;
  bool visible = false;
  bool configured = false;   // the first configure of the current role arrived
  // Size in surface (logical) units and the whole-number scale (the
  // outputs', or the compositor's preferred buffer scale). A dialog's buffer
  // is logicalWidth * scale wide; the main window's is laid out by `layout`
  // (see surface_layout.h), with a fractional scale and the output's
  // transform where the compositor offers them.
  int logicalWidth = 0, logicalHeight = 0;
  int scale = 1;
  int preferredScale = 0;      // wl_surface's preferred buffer scale (0: not said)
  int preferredFraction = 0;   // wp_fractional_scale_v1's, in 120ths (0: not said)
  layout::BufferLayout layout;
  std::int64_t relayoutDueNs = INT64_MAX;  // a new layout waiting for its configure
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractionalScale = nullptr;
  int requestedWidth = 0, requestedHeight = 0;  // what the program asked for, buffer pixels
  // The last configure of the toplevel, applied at the surface's configure.
  int pendingWidth = 0, pendingHeight = 0;
  // Whether the last toplevel configure said the window is activated.
  bool pendingActivated = false;
  std::vector<Output*> outputs;         // outputs the surface is on
  bool enteredOutput = false;           // it has been on one since it was shown
  std::int64_t outputsLeftNs = INT64_MAX;  // when it left the last one (INT64_MAX: on one)

  // Whether the compositor shows the main window: it asks for frames
  // (a frame callback answered within a bound) and the surface is on an
  // output. One callback is in flight at a time.
  wl_callback* frameCallback = nullptr;
  std::int64_t frameAskedNs = 0;       // when the callback in flight was asked for
  std::int64_t nextFrameAskNs = 0;     // when to ask for the next one
  bool seen = true;                    // what the core was last told

  // Dialogs: what is shown and the buffers it is drawn into.
  DialogView view;
  bool viewSet = false;
  std::vector<std::unique_ptr<DialogBuffer>> buffers;
};

// Every window of ours, in creation order.
std::vector<std::unique_ptr<Window>>& windows();

// The token the core knows a window by: its record's address.
inline NativeWindow tokenOf(const Window* window) {
  return static_cast<NativeWindow>(reinterpret_cast<std::uintptr_t>(window));
}

// One of our windows; null for none.
Window* findWindow(NativeWindow window);
Window* findWindow(wl_surface* surface);
Window* mainWindow();

// The output that stands for the screen: the one the main window is on, else
// the first the compositor announced; null when there is none.
Output* primaryOutput();
// The buffer scale a surface on these outputs draws at.
int scaleForOutputs(const std::vector<Output*>& outputs);

// A position on the window's surface (logical units) in the window's own
// units: buffer pixels for the main window, surface units for a dialog.
void windowPosition(const Window& window, double x, double y, int* outX, int* outY);

}  // namespace wayland
