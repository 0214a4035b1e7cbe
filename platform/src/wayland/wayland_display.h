// The Wayland backend's connection: the one wl_display with the globals
// bound from it, the outputs with their modes and scales, the queue of
// events waiting for the core, and the wait for events. The bottom of the
// backend: every other file of it uses this, and this uses none of them;
// what the rest must hear of the connection (the seat or an output coming
// and going, the timers and descriptors that share the wait) reaches them
// through the hooks that the backend's table sets.
//
// Everything here lives on the window thread, the only thread that talks to
// the compositor (Mesa reads on the same connection from inside EGL calls,
// on a queue of its own, on that same thread).
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/backend.h"
#include "fractional-scale-v1-client-protocol.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wayland {

struct Output {
  wl_output* output = nullptr;
  std::uint32_t name = 0;  // the registry's name of the global
  zxdg_output_v1* xdgOutput = nullptr;
  int scale = 1;
  int modeWidth = 0, modeHeight = 0;  // the current mode, in pixels
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  int logicalWidth = 0, logicalHeight = 0;  // from xdg_output, 0 when not told
};

struct State {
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
  std::vector<std::unique_ptr<Output>> outputs;
  std::deque<NativeEvent> events;
};

State& wl();

// What the rest of the backend does when the connection has news for it,
// and what shares the event wait. Set once, before connect.
struct Hooks {
  // The registry announced the seat (bind it), or took it away.
  void (*seatAdded)(std::uint32_t name, std::uint32_t version);
  void (*seatRemoved)();
  // An output is about to go; the outputs' modes, scales or number changed.
  void (*outputRemoved)(Output* output);
  void (*outputsChanged)();
  // The descriptors the wait watches besides the connection, and what is
  // done for those that were ready.
  void (*pollFds)(std::vector<int>* fds);
  void (*serviceFds)(const std::vector<int>& readyFds);
  // When the next timer of the seat or the windows is due (INT64_MAX: none),
  // and running those due at `nowNs`.
  std::int64_t (*nextDueNs)();
  void (*runDue)(std::int64_t nowNs);
};
void setHooks(const Hooks& hooks);

// Opens the connection named by the environment and binds its globals;
// false, with what was tried, when there is no compositor to use. When it
// is lost later the process ends at once with status 0.
bool connect(ConnectFailure* failure);

// Reads and handles what has arrived, waiting at most until the deadline
// (CLOCK_MONOTONIC ns; 0: no wait, INT64_MAX: none) for something to arrive
// on the connection or on the hooks' descriptors, then runs the hooks'
// timers that are due.
void pumpEvents(std::int64_t deadlineNs);

// Events for the core, in the order they are taken.
void queueEvent(const NativeEvent& event);

// An output's size in pixels as a full-screen main window on it is drawn:
// its current mode, the panel's own size and orientation (the window tells
// the compositor the output's transform instead of turning its picture).
void outputPixelSize(const Output& output, int* width, int* height);

}  // namespace wayland
