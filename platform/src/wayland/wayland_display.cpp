// The connection to the compositor: the globals bound by name and version,
// the outputs with their modes and scales, the wait for events, and the end
// of the process when the compositor goes away.
#include "wayland_display.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "posix/clock.h"
#include "posix/end_signals.h"
#include "posix/hang_up.h"

namespace wayland {
namespace {

// The one connection of the process. The listeners below write it directly and other files reach
// it through wl(), so its pointers stay null until the global concerned has been bound.
State state;
// Called without any check, so setHooks must run before connect: the first round trip there
// already calls seatAdded.
Hooks hooks{};

// A compositor may take a client that leaves pings unanswered for hung. The answer goes out only
// while events are dispatched, so pumpEvents has to be called regularly.
void wmBasePing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmBaseListener = {wmBasePing};

// ---------------------------------------------------------------- outputs

void outputGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, const char*, const char*, std::int32_t transform) {
  static_cast<Output*>(data)->transform = transform;
}

void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                std::int32_t) {
  // An output may list modes it is not using; taking those would leave the size of whichever came
  // last.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* output = static_cast<Output*>(data);
  output->modeWidth = width;
  output->modeHeight = height;
}

// Geometry, mode and scale arrive as separate events. Acting only on the closing one lets the
// windows see a consistent set instead of a new size with an old scale.
void outputDone(void*, wl_output*) { hooks.outputsChanged(); }

void outputScale(void* data, wl_output*, std::int32_t factor) {
  // A scale below 1 is meaningless; a huge one would make absurd buffers.
  static_cast<Output*>(data)->scale = std::clamp(factor, 1, 8);
}

// Unused events still need a handler: libwayland aborts the process when an event arrives whose
// listener slot is null.
void outputName(void*, wl_output*, const char*) {}
void outputDescription(void*, wl_output*, const char*) {}

const wl_output_listener outputListener = {outputGeometry, outputMode,  outputDone,
                                           outputScale,    outputName, outputDescription};

void xdgOutputPosition(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void xdgOutputSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* output = static_cast<Output*>(data);
  output->logicalWidth = width;
  output->logicalHeight = height;
}
// Sent by xdg_output below version 3; from version 3 on, wl_output's own done event closes the
// batch instead, so both lead to the same hook.
void xdgOutputDone(void*, zxdg_output_v1*) { hooks.outputsChanged(); }
void xdgOutputName(void*, zxdg_output_v1*, const char*) {}
void xdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputListener = {xdgOutputPosition, xdgOutputSize, xdgOutputDone,
                                                   xdgOutputName, xdgOutputDescription};

// Called when an output appears and again when the manager does, since globals come in any order.
// Whichever is second does the work, and the check on xdgOutput keeps it to one per output. The
// listener keeps the address of `output`, which must therefore not move.
void watchXdgOutput(Output& output) {
  if (!state.outputManager || output.xdgOutput) return;
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(state.outputManager, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &xdgOutputListener, &output);
}

// ---------------------------------------------------------------- registry

template <typename T>
T* bind(std::uint32_t name, const wl_interface* interface, std::uint32_t offered, std::uint32_t wanted) {
  // Asking for more than is offered is a protocol error, and asking for more than the listeners
  // cover would bring events they have no slot for. With 4 wanted, an offer of 6 binds 4 and an
  // offer of 3 binds 3.
  return static_cast<T*>(wl_registry_bind(state.registry, name, interface, std::min(offered, wanted)));
}

void registryGlobal(void*, wl_registry*, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  // As a string_view, == compares the text, not the pointers. The null checks below keep the first
  // global of a kind and ignore later ones; outputs are the exception and are all collected.
  const std::string_view which = interface;
  if (which == wl_compositor_interface.name && !state.compositor) {
    // wl_surface.set_buffer_scale, which redrawDialog calls unconditionally, needs version 3. An
    // older compositor global stays unbound, and connect then reports it as missing.
    if (version < 3) return;
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
    constexpr std::uint32_t wanted = WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION;
#else
    constexpr std::uint32_t wanted = 4;
#endif
    // Surfaces inherit this version, so it is kept for choosing requests: at 3, redrawDialog falls
    // back from wl_surface_damage_buffer to wl_surface_damage.
    state.compositorVersion = std::min(version, wanted);
    state.compositor = bind<wl_compositor>(name, &wl_compositor_interface, version, wanted);
  } else if (which == wl_shm_interface.name && !state.shm) {
    state.shm = bind<wl_shm>(name, &wl_shm_interface, version, 1);
  } else if (which == xdg_wm_base_interface.name && !state.wmBase) {
    state.wmBase = bind<xdg_wm_base>(name, &xdg_wm_base_interface, version, 2);
    xdg_wm_base_add_listener(state.wmBase, &wmBaseListener, nullptr);
  } else if (which == wl_seat_interface.name && !state.seat) {
    hooks.seatAdded(name, version);
  } else if (which == wl_output_interface.name) {
    // Scale and done events exist only from version 2; without done, outputsChanged would not be
    // called for this output's changes.
    if (version < 2) return;
    // Held by pointer because both listeners keep the Output's address, which must survive the
    // growth of the vector.
    auto output = std::make_unique<Output>();
    output->name = name;
    output->output = bind<wl_output>(name, &wl_output_interface, version, 4);
    wl_output_add_listener(output->output, &outputListener, output.get());
    watchXdgOutput(*output);
    state.outputs.push_back(std::move(output));
  } else if (which == zxdg_output_manager_v1_interface.name && !state.outputManager) {
    state.outputManager = bind<zxdg_output_manager_v1>(name, &zxdg_output_manager_v1_interface, version, 3);
    for (auto& output : state.outputs) watchXdgOutput(*output);
  } else if (which == zwp_idle_inhibit_manager_v1_interface.name && !state.idleInhibitManager) {
    state.idleInhibitManager =
        bind<zwp_idle_inhibit_manager_v1>(name, &zwp_idle_inhibit_manager_v1_interface, version, 1);
  } else if (which == xdg_activation_v1_interface.name && !state.activation) {
    state.activation = bind<xdg_activation_v1>(name, &xdg_activation_v1_interface, version, 1);
  } else if (which == zxdg_decoration_manager_v1_interface.name && !state.decorationManager) {
    state.decorationManager =
        bind<zxdg_decoration_manager_v1>(name, &zxdg_decoration_manager_v1_interface, version, 1);
  } else if (which == zxdg_exporter_v2_interface.name && !state.exporter) {
    state.exporter = bind<zxdg_exporter_v2>(name, &zxdg_exporter_v2_interface, version, 1);
  } else if (which == wp_viewporter_interface.name && !state.viewporter) {
    state.viewporter = bind<wp_viewporter>(name, &wp_viewporter_interface, version, 1);
  } else if (which == wp_fractional_scale_manager_v1_interface.name && !state.fractionalScaleManager) {
    state.fractionalScaleManager =
        bind<wp_fractional_scale_manager_v1>(name, &wp_fractional_scale_manager_v1_interface, version, 1);
  }
}

void registryGlobalRemove(void*, wl_registry*, std::uint32_t name) {
  // A name belongs to one global, so a match on the seat ends the search. Names that are neither
  // the seat nor a listed output are ignored.
  if (state.seat && name == state.seatName) {
    hooks.seatRemoved();
    return;
  }
  auto it = std::find_if(state.outputs.begin(), state.outputs.end(),
                         [name](const auto& output) { return output->name == name; });
  if (it == state.outputs.end()) return;
  Output* output = it->get();
  // Runs while the Output still exists, so that whoever points to it can let go. outputsChanged
  // follows the erase and so sees only the outputs that remain.
  hooks.outputRemoved(output);
  if (output->xdgOutput) zxdg_output_v1_destroy(output->xdgOutput);
  // The release request tells the compositor too, but exists only from version 3; an output bound
  // at 2 can only have its proxy destroyed on this side.
  if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(output->output);
  else
    wl_output_destroy(output->output);
  state.outputs.erase(it);
  hooks.outputsChanged();
}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

// Drops a connection that is not used after all, with what was bound on it.
void disconnect() {
  // Called whether or not a seat was announced, so the hook must cope with having none.
  hooks.seatRemoved();
  for (auto& output : state.outputs) {
    if (output->xdgOutput) zxdg_output_v1_destroy(output->xdgOutput);
    wl_output_destroy(output->output);
  }
  if (state.compositor) wl_compositor_destroy(state.compositor);
  if (state.shm) wl_shm_destroy(state.shm);
  if (state.wmBase) xdg_wm_base_destroy(state.wmBase);
  if (state.idleInhibitManager) zwp_idle_inhibit_manager_v1_destroy(state.idleInhibitManager);
  if (state.activation) xdg_activation_v1_destroy(state.activation);
  if (state.decorationManager) zxdg_decoration_manager_v1_destroy(state.decorationManager);
  if (state.outputManager) zxdg_output_manager_v1_destroy(state.outputManager);
  if (state.exporter) zxdg_exporter_v2_destroy(state.exporter);
  if (state.viewporter) wp_viewporter_destroy(state.viewporter);
  if (state.fractionalScaleManager) wp_fractional_scale_manager_v1_destroy(state.fractionalScaleManager);
  if (state.registry) wl_registry_destroy(state.registry);
  // Comes after every proxy is destroyed, as proxies must not outlive their display. The reset
  // that follows clears all pointers, so wl().display reads as null again.
  wl_display_disconnect(state.display);
  state = State{};
}

// Ends the process with status 0 when the connection has failed: the
// compositor is gone, and with it the session.
void exitIfConnectionLost() {
  // Such an error is permanent: libwayland cannot use the display again. _exit skips destructors
  // and exit handlers.
  if (state.display && wl_display_get_error(state.display) != 0) _exit(0);
}

// Why a connection to the compositor named `name` failed, from its errno.
std::string connectCause(const std::string& name, bool socketGiven, int error) {
  if (socketGiven) return std::string("WAYLAND_SOCKET: ") + std::strerror(error);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // name[0] relies on a name that is not empty, which connect ensures. With "wayland-0" and a
  // runtime directory of /run/user/1000 the path is /run/user/1000/wayland-0.
  const std::string path = name[0] == '/' ? name : std::string(runtime ? runtime : "") + "/" + name;
  // Either there is no socket file, or one is left that nobody listens on; both mean that no
  // compositor runs there.
  if (error == ENOENT || error == ECONNREFUSED) return "no compositor at " + path;
  return path + ": " + std::strerror(error);
}

}  // namespace

State& wl() { return state; }

void setHooks(const Hooks& given) { hooks = given; }

// Appended at the back while nextEvent takes from the front, so events keep their order.
void queueEvent(const NativeEvent& event) { state.events.push_back(event); }

// Makes one pass: wait, read, dispatch, then the other descriptors and the timers. It may return
// before the deadline and without having queued an event. nextEvent passes 0, a time long past, so
// as not to wait.
void pumpEvents(std::int64_t deadlineNs) {
  wl_display* d = state.display;
  // Fails while events already read are undispatched; they must be run first or the wait could
  // sleep on them. Once it succeeds, each path must either read or cancel, or other threads
  // reading this display would block.
  while (wl_display_prepare_read(d) != 0) {
    if (wl_display_dispatch_pending(d) < 0) _exit(0);
  }
  // Requests go out before the wait; a full socket is waited on too, so a
  // slow compositor holds up nothing but this wait.
  bool writable = true;
  if (wl_display_flush(d) < 0) {
    if (errno != EAGAIN) {
      wl_display_cancel_read(d);
      _exit(0);
    }
    writable = false;
  }
  std::vector<int> extra;
  hooks.pollFds(&extra);
  std::vector<pollfd> fds;
  // The order matters below: the display is first, the hook's descriptors follow, and the end
  // signal entry is last.
  fds.push_back(pollfd{wl_display_get_fd(d), static_cast<short>(POLLIN | (writable ? 0 : POLLOUT)), 0});
  for (int fd : extra) fds.push_back(pollfd{fd, POLLIN, 0});
  fds.push_back(endSignalPollEntry());

  // The earlier of the two ends the wait: with a deadline 500 ms away and a key repeat due in 120
  // ms, it lasts 120 ms at most.
  const std::int64_t due = std::min(deadlineNs, hooks.nextDueNs());
  const int ready = pollUntil(fds.data(), fds.size(), due);
  endSignalPolled(fds.back());
  fds.pop_back();
  // A hang-up goes to the read as well, which then fails and ends the process. Waking for POLLOUT
  // alone cancels the read; the next call flushes the rest.
  if (ready > 0 && ((fds[0].revents & POLLIN) || hungUp(fds[0].revents))) {
    if (wl_display_read_events(d) < 0) _exit(0);
  } else {
    wl_display_cancel_read(d);
  }
  // Reading only queues events; the listeners run here.
  if (wl_display_dispatch_pending(d) < 0) _exit(0);
  exitIfConnectionLost();

  std::vector<int> readyFds;
  // Starts past the display; the end signal entry has already been popped. Any returned bit
  // counts, so errors and hang-ups reach the hook too.
  for (std::size_t i = 1; i < fds.size(); ++i)
    if (fds[i].revents) readyFds.push_back(fds[i].fd);
  hooks.serviceFds(readyFds);
  // The clock is read after the wait, so whatever came due during it runs in this pass.
  hooks.runDue(monotonicNs());
}

void outputPixelSize(const Output& output, int* width, int* height) {
  // NOTE: never the logical size times the scale: mutter with whole-number
  // scales gives xdg_output's logical size in pixels already, and with a
  // fractional scale the product is not the panel's size either. The mode
  // is in the panel's own orientation, which is how the main window draws.
  *width = std::max(output.modeWidth, 0);
  *height = std::max(output.modeHeight, 0);
}

// On failure fills `failure`, if given, and leaves no connection behind; on success `failure` is
// untouched.
bool connect(ConnectFailure* failure) {
  const char* named = std::getenv("WAYLAND_DISPLAY");
  const std::string name = named && *named ? named : "wayland-0";
  const char* socket = std::getenv("WAYLAND_SOCKET");
  // Noted before connecting, because libwayland removes WAYLAND_SOCKET from the environment when
  // it takes the descriptor over.
  const bool socketGiven = socket && *socket;
  auto fail = [&](std::string cause) {
    if (failure) *failure = ConnectFailure{name, std::move(cause)};
    return false;
  };
  // A display named relative to XDG_RUNTIME_DIR cannot be found without it;
  // libwayland would print a line of its own and fail.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!socketGiven && name[0] != '/' && !(runtime && *runtime)) return fail("XDG_RUNTIME_DIR is not set");
  // Cleared so that an older error is not reported as the cause; if the call sets none, ENOENT
  // stands in and reads as "no compositor at" the path.
  errno = 0;
  state.display = wl_display_connect(nullptr);
  if (!state.display) return fail(connectCause(name, socketGiven, errno ? errno : ENOENT));
  state.registry = wl_display_get_registry(state.display);
  wl_registry_add_listener(state.registry, &registryListener, nullptr);
  // The first round trip announces the globals, the second what the bound
  // ones tell at once (outputs' modes and scales, the seat's capabilities).
  if (wl_display_roundtrip(state.display) < 0) {
    disconnect();
    return fail("the compositor closed the connection");
  }
  // Only these three are required, and the first one lacking is named. Every other global may stay
  // null, so its users have to check.
  const char* missing = !state.compositor ? "wl_compositor" : !state.wmBase ? "xdg_wm_base" : !state.shm ? "wl_shm" : nullptr;
  if (missing) {
    disconnect();
    return fail(std::string("the compositor offers no ") + missing);
  }
  if (wl_display_roundtrip(state.display) < 0) {
    disconnect();
    return fail("the compositor closed the connection");
  }
  // Left until the connection is kept, since the failures above close this descriptor.
  exitWhenHungUp(wl_display_get_fd(state.display));
  return true;
}

}  // namespace wayland
