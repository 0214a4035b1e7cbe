// What the files of the Wayland backend share: the one connection with the
// globals bound from it, the outputs, the windows, the seat's input state and
// the queue of events waiting for the core.
//
// Everything here lives on the window thread, the only thread that talks to
// the compositor (Mesa reads on the same connection from inside EGL calls,
// on a queue of its own, on that same thread).
#pragma once

#include <wayland-client.h>
#include <wayland-cursor.h>
#include <wayland-egl.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/backend.h"
#include "posix/clock.h"
#include "fractional-scale-v1-client-protocol.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wayland/surface_layout.h"
#include "xdg-shell-client-protocol.h"

struct WaylandOutput {
  wl_output* output = nullptr;
  std::uint32_t name = 0;  // the registry's name of the global
  zxdg_output_v1* xdgOutput = nullptr;
  int scale = 1;
  int modeWidth = 0, modeHeight = 0;  // the current mode, in pixels
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  int logicalWidth = 0, logicalHeight = 0;  // from xdg_output, 0 when not told
};

// One wl_shm buffer of a dialog.
struct DialogBuffer {
  wl_buffer* buffer = nullptr;
  void* pixels = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0;
  bool busy = false;  // the compositor holds it
};

struct WaylandWindow {
  NativeWindowRequest::Kind kind = NativeWindowRequest::Main;
  HWND handle = nullptr;
  wl_surface* surface = nullptr;
  wl_egl_window* eglWindow = nullptr;  // the main window's: EGL draws into it
  // The toplevel role exists while the window is shown.
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  zxdg_exported_v2* exported = nullptr;
  std::string exportedHandle;
  zwp_idle_inhibitor_v1* idleInhibitor = nullptr;
  WaylandWindow* owner = nullptr;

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
  wayland_layout::BufferLayout layout;
  std::int64_t relayoutDueNs = INT64_MAX;  // a new layout waiting for its configure
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractionalScale = nullptr;
  int requestedWidth = 0, requestedHeight = 0;  // what the program asked for, buffer pixels
  // The last configure of the toplevel, applied at the surface's configure.
  int pendingWidth = 0, pendingHeight = 0;
  // Whether the last toplevel configure said the window is activated.
  bool pendingActivated = false;
  std::vector<WaylandOutput*> outputs;  // outputs the surface is on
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

struct WaylandState {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  std::uint32_t compositorVersion = 0;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wl_seat* seat = nullptr;
  std::uint32_t seatName = 0;
  std::uint32_t seatVersion = 0;
  zwp_idle_inhibit_manager_v1* idleInhibitManager = nullptr;
  xdg_activation_v1* activation = nullptr;
  zxdg_decoration_manager_v1* decorationManager = nullptr;
  zxdg_output_manager_v1* outputManager = nullptr;
  zxdg_exporter_v2* exporter = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalScaleManager = nullptr;
  std::vector<std::unique_ptr<WaylandOutput>> outputs;
  std::vector<std::unique_ptr<WaylandWindow>> windows;
  std::deque<NativeEvent> events;
};

WaylandState& wl();

// Ends the process with status 0 when the connection has failed: the
// compositor is gone, and with it the session.
void exitIfConnectionLost();
// Reads and handles what has arrived, waiting at most until the deadline
// (CLOCK_MONOTONIC ns; 0: no wait, INT64_MAX: none) for something to arrive
// on the connection or on the extra descriptors of the single-copy socket.
void pumpEvents(std::int64_t deadlineNs);
// One round trip: the compositor has handled every request sent so far.
void roundtrip();

void queueEvent(const NativeEvent& event);

WaylandWindow* findWindow(HWND handle);
WaylandWindow* findWindow(wl_surface* surface);
WaylandWindow* mainWindow();
// The output that stands for the screen: the one the main window is on, else
// the first the compositor announced; null when there is none.
WaylandOutput* primaryOutput();
// An output's size in pixels as a full-screen main window on it is drawn:
// its current mode, the panel's own size and orientation (the window tells
// the compositor the output's transform instead of turning its picture).
void outputPixelSize(const WaylandOutput& output, int* width, int* height);
// The buffer scale a surface on these outputs draws at.
int scaleForOutputs(const std::vector<WaylandOutput*>& outputs);
// Called when an output's scale, mode or presence changed.
void outputsChanged();
void forgetOutput(WaylandOutput* output);

// Seat and input (wayland_input.cpp).
void bindSeat(std::uint32_t name, std::uint32_t version);
void releaseSeat();
void forgetWindowInput(WaylandWindow* window);
// The serial of the last input event, for activation requests; 0 when none.
std::uint32_t lastInputSerial();
// Due time of the next key repeat (INT64_MAX: none), and the repeats due now.
std::int64_t nextKeyRepeatNs();
void queueDueKeyRepeats(std::int64_t nowNs);
bool pointerPositionOnMain(int* x, int* y);

// Windows (wayland_window.cpp).
HWND waylandCreateWindow(const NativeWindowRequest& request);
void waylandDestroyWindow(HWND handle);
void waylandShowWindow(HWND handle, bool show);
bool waylandWaitUntilShown(HWND handle);
void waylandSetFullScreen(HWND handle, bool fullScreen);
void waylandResetIdle();
void waylandReleaseIdle();
std::string waylandPortalWindowId(HWND handle);
void applyWindowScale(WaylandWindow& window);
// A position on the window's surface (logical units) in the window's own
// units: buffer pixels for the main window, surface units for a dialog.
void windowPosition(const WaylandWindow& window, double x, double y, int* outX, int* outY);
// The main window's own timers: a layout waiting for its configure, and the
// frame callbacks that tell whether it is seen. When the next is due
// (INT64_MAX: none), and what is due now.
std::int64_t nextWindowDueNs();
void runWindowTimers(std::int64_t nowNs);

// The dialog (wayland_dialog.cpp).
void waylandDrawDialog(HWND dialog, const DialogView& view);
void waylandDialogArea(int* width, int* height);
int waylandMeasureText(const std::u32string& text);
int waylandLineHeight();
void redrawDialog(WaylandWindow& window);
void releaseDialogBuffers(WaylandWindow& window);

// Single copy (wayland_instance.cpp).
HWND waylandFindRunningCopy(const std::string& className, const std::string& title);
bool waylandActivate(HWND handle);
// The descriptors the event wait watches for the single-copy socket, and
// what to do when they are ready.
void instancePollFds(std::vector<int>* fds);
void serviceInstanceSocket(const std::vector<int>& readyFds);
