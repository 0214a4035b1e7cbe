// The harness's Wayland client: globals, a virtual pointer, the toplevel
// windows and the seat's idle time, on one connection of its own.
#include "harness/wayland_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

// Generated at build time by wayland-scanner from tests/harness/protocols/
// and the idle protocol of plasma-wayland-protocols.
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

namespace harness {

namespace {

// Linux input's code of the left button.
constexpr std::uint32_t kButtonLeft = 0x110;

// Time stamp for pointer events, from a clock that does not jump when the date is set: 5 s and
// 250000000 ns give 5250. Cutting it to 32 bits makes it wrap after about 49 days, so compare
// stamps by difference.
std::uint32_t millisecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// One advertised global. The name is the registry's number for it, which is what a removal event
// refers to; the interface is the text such as wl_output.
struct Global {
  std::uint32_t name;
  std::string interface;
  std::uint32_t version;
};

// A bound output. Its address is the listener's data, so it is kept behind a unique_ptr and stays
// put when the vector grows.
struct Output {
  wl_output* proxy = nullptr;
  std::string name;
};

// Window properties arrive one event at a time: they are gathered in pending and become visible in
// current when a done event closes the batch. The outputs list is outside this scheme and changes
// as soon as an enter or leave event arrives.
struct ToplevelRecord {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  Toplevel pending;
  Toplevel current;
  std::vector<wl_output*> outputs;
  bool announced = false;  // a done event has arrived
  bool closed = false;
};

}  // namespace

// Everything the connection holds, shared by the listener callbacks and the client's methods.
// Listeners keep its address as their data, so it must not move while the display is open.
// Callbacks run while a roundtrip dispatches events, on the thread that called it, so no lock is
// needed and the vectors change only inside roundtrips or in the methods themselves.
struct WaylandClient::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  std::vector<Global> globals;
  wl_seat* seat = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;
  zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
  // The version actually bound, which decides in connect() which creation request may be sent.
  std::uint32_t pointerManagerVersion = 0;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevelManager = nullptr;
  std::vector<std::unique_ptr<ToplevelRecord>> toplevels;
  org_kde_kwin_idle* idle = nullptr;
  org_kde_kwin_idle_timeout* idleTimeout = nullptr;
  IdleReport idleReport;

  // An error on a Wayland display is permanent, so once this is true it stays true for the life of
  // the client.
  bool broken() const { return !display || wl_display_get_error(display) != 0; }
};

namespace {

using State = WaylandClient::State;

// ---------------------------------------------------------------- outputs

void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void outputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void*, wl_output*, int32_t) {}
// The compositor sends this only to outputs bound at version 4 or later; with an older one the
// name stays empty.
void outputName(void* data, wl_output*, const char* name) {
  static_cast<Output*>(data)->name = name;
}
void outputDescription(void*, wl_output*, const char*) {}

// The order must follow the events of the protocol, since libwayland picks the handler by the
// event's number. Events of no interest still need an empty handler, because libwayland aborts
// when an event arrives for a null entry.
const wl_output_listener outputListener = {outputGeometry, outputMode,        outputDone,
                                           outputScale,    outputName,        outputDescription};

// ---------------------------------------------------------------- seat

void seatCapabilities(void*, wl_seat*, uint32_t) {}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {seatCapabilities, seatName};

// ---------------------------------------------------------------- toplevels

ToplevelRecord* recordOf(void* data) { return static_cast<ToplevelRecord*>(data); }

void toplevelTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
  recordOf(data)->pending.title = title;
}
void toplevelAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
  recordOf(data)->pending.appId = appId;
}
void toplevelOutputEnter(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
  // Keeps the proxy rather than a name, because the output's name may not have arrived yet;
  // toplevels() looks it up later.
  recordOf(data)->outputs.push_back(output);
}
void toplevelOutputLeave(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
  std::erase(recordOf(data)->outputs, output);
}
void toplevelState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
  Toplevel& t = recordOf(data)->pending;
  // Each state event carries the full set of states, so a flag missing from the array means off.
  // An array with maximized and activated sets those two and leaves minimized and fullscreen
  // false.
  t.maximized = t.minimized = t.activated = t.fullscreen = false;
  // wl_array counts its size in bytes: 8 bytes hold two states.
  const std::size_t count = states->size / sizeof(std::uint32_t);
  const auto* values = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < count; ++i) {
    switch (values[i]) {
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED:
        t.maximized = true;
        break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED:
        t.minimized = true;
        break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED:
        t.activated = true;
        break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN:
        t.fullscreen = true;
        break;
      default:
        break;
    }
  }
}
void toplevelDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
  ToplevelRecord* record = recordOf(data);
  // Copied, not moved or cleared: the compositor sends only what changed, so after a new title
  // alone the app id and the flags must still be in pending for the next batch.
  record->current = record->pending;
  record->announced = true;
}
// Marks the record and leaves it in the list, so the handle stays valid until toplevels() destroys
// it outside of event dispatch.
void toplevelClosed(void* data, zwlr_foreign_toplevel_handle_v1*) { recordOf(data)->closed = true; }
void toplevelParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener toplevelListener = {
    toplevelTitle, toplevelAppId, toplevelOutputEnter, toplevelOutputLeave,
    toplevelState, toplevelDone,  toplevelClosed,      toplevelParent};

void managerToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                     zwlr_foreign_toplevel_handle_v1* handle) {
  auto record = std::make_unique<ToplevelRecord>();
  record->handle = handle;
  // The listener has to be set before this callback returns, since the title, state and done
  // events for the new handle follow directly. The record lives on the heap, so the pointer given
  // here survives the move into the vector.
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevelListener, record.get());
  static_cast<State*>(data)->toplevels.push_back(std::move(record));
}
void managerFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
  zwlr_foreign_toplevel_manager_v1_destroy(manager);
  // Cleared so that the destructor does not destroy the same proxy a second time. Handles
  // announced earlier are objects of their own and stay in the list.
  static_cast<State*>(data)->toplevelManager = nullptr;
}
const zwlr_foreign_toplevel_manager_v1_listener managerListener = {managerToplevel,
                                                                   managerFinished};

// ---------------------------------------------------------------- idle

void idleIdle(void* data, org_kde_kwin_idle_timeout*) {
  IdleReport& report = static_cast<State*>(data)->idleReport;
  // The counter and the flag answer different questions: after an idle spell that has ended, idle
  // is false again but idleEvents still shows that it happened.
  ++report.idleEvents;
  report.idle = true;
}
void idleResumed(void* data, org_kde_kwin_idle_timeout*) {
  IdleReport& report = static_cast<State*>(data)->idleReport;
  ++report.resumedEvents;
  report.idle = false;
}
const org_kde_kwin_idle_timeout_listener idleListener = {idleIdle, idleResumed};

// ---------------------------------------------------------------- registry

// Binds what the harness uses, at the highest version both sides know.
void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
  State& s = *static_cast<State*>(data);
  // Recorded before the interface is looked at, so globals() also lists what is not bound below.
  s.globals.push_back(Global{name, interface, version});
  const std::string_view which = interface;
  auto bind = [&](const wl_interface* type, std::uint32_t highest) {
    // Binding above the advertised version is a protocol error, and binding above what the
    // listeners here cover would bring events without a handler. With a highest of 4, an
    // advertised 7 binds 4 and an advertised 3 binds 3.
    return wl_registry_bind(registry, name, type, std::min(version, highest));
  };
  // The first seat is taken and further ones are only listed, so pointer, activation and idle
  // requests all refer to the same seat.
  if (which == wl_seat_interface.name && !s.seat) {
    s.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 2));
    wl_seat_add_listener(s.seat, &seatListener, &s);
  } else if (which == wl_output_interface.name) {
    auto output = std::make_unique<Output>();
    output->proxy = static_cast<wl_output*>(bind(&wl_output_interface, 4));
    // This listener's data is the Output, not the State, so that a name event finds its own output
    // directly.
    wl_output_add_listener(output->proxy, &outputListener, output.get());
    s.outputs.push_back(std::move(output));
  } else if (which == zwlr_virtual_pointer_manager_v1_interface.name) {
    s.pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        bind(&zwlr_virtual_pointer_manager_v1_interface, 2));
    s.pointerManagerVersion = std::min(version, 2u);
  } else if (which == zwlr_foreign_toplevel_manager_v1_interface.name) {
    s.toplevelManager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
    zwlr_foreign_toplevel_manager_v1_add_listener(s.toplevelManager, &managerListener, &s);
  } else if (which == org_kde_kwin_idle_interface.name) {
    s.idle = static_cast<org_kde_kwin_idle*>(bind(&org_kde_kwin_idle_interface, 1));
  }
}
// Drops the entry from the list of globals only. Proxies already bound stay in State, so pointers
// to them held by toplevel records remain usable.
void registryGlobalRemove(void* data, wl_registry*, uint32_t name) {
  std::erase_if(static_cast<State*>(data)->globals,
                [&](const Global& global) { return global.name == name; });
}
const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

// The compositor's socket at an absolute path (the runtime folder need not
// be the test's own XDG_RUNTIME_DIR).
int connectSocket(const std::string& path, std::string* why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because the terminating zero needs a byte: on Linux sun_path has 108
  // bytes, so 107 characters fit and 108 do not.
  if (path.size() >= sizeof address.sun_path) {
    *why = "the socket path is too long: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *why = "cannot connect to " + path + ": " + std::strerror(errno);
    // Closed after the message is built, since close may change errno.
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

WaylandClient::WaylandClient() : state_(std::make_unique<State>()) {}

// Also runs when connect() gives up halfway, so each proxy below may still be null. Without a
// display no proxy was ever made and there is nothing to free.
WaylandClient::~WaylandClient() {
  State& s = *state_;
  if (!s.display) return;
  // The compositor frees what a connection held when it closes; only the
  // client side's proxies are freed here.
  for (auto& record : s.toplevels) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(record->handle));
  for (auto& output : s.outputs) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(output->proxy));
  for (void* proxy : {static_cast<void*>(s.seat), static_cast<void*>(s.pointerManager),
                      static_cast<void*>(s.pointer), static_cast<void*>(s.toplevelManager),
                      static_cast<void*>(s.idle), static_cast<void*>(s.idleTimeout),
                      static_cast<void*>(s.registry)}) {
    if (proxy) wl_proxy_destroy(static_cast<wl_proxy*>(proxy));
  }
  // Comes last: the proxies belong to the display and must not be touched after it is gone.
  wl_display_disconnect(s.display);
}

std::unique_ptr<WaylandClient> WaylandClient::connect(const std::string& socketPath,
                                                      std::string* why) {
  const int fd = connectSocket(socketPath, why);
  if (fd < 0) return nullptr;
  std::unique_ptr<WaylandClient> client(new WaylandClient());
  State& s = *client->state_;
  // On success the display owns the descriptor, and disconnecting in the destructor closes it.
  s.display = wl_display_connect_to_fd(fd);
  if (!s.display) {
    *why = "wl_display_connect_to_fd failed on " + socketPath;
    close(fd);
    return nullptr;
  }
  s.registry = wl_display_get_registry(s.display);
  // Has to be in place before the first roundtrip, or the globals would be dispatched with no one
  // listening.
  wl_registry_add_listener(s.registry, &registryListener, &s);
  // The first roundtrip brings the globals, the second what binding them
  // sent (output names, the toplevels so far).
  if (wl_display_roundtrip(s.display) < 0 || wl_display_roundtrip(s.display) < 0) {
    *why = "no roundtrip with the compositor on " + socketPath + ": " +
           std::strerror(wl_display_get_error(s.display));
    return nullptr;
  }
  // NOTE: the virtual pointer is made now, before any other client runs. It
  // is the seat's only pointer; a client that sees the seat gain a pointer
  // later makes its wl_pointer only then, and the first events sent before
  // that are lost (XWayland loses the first tap).
  if (s.pointerManager) {
    // The first output is the one movePointer() maps its area onto. The protocol accepts null here
    // and leaves the choice to the compositor.
    wl_output* output = s.outputs.empty() ? nullptr : s.outputs.front()->proxy;
    s.pointer = s.pointerManagerVersion >= 2
                    ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                          s.pointerManager, s.seat, output)
                    : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s.pointerManager,
                                                                             s.seat);
    // Creation requests have no reply, so a refusal shows up only as a connection error at the
    // next roundtrip.
    if (wl_display_roundtrip(s.display) < 0) {
      *why = "the compositor refused a virtual pointer";
      return nullptr;
    }
  }
  return client;
}

// Sends the queued requests, waits for the compositor to reach them and dispatches what it sent on
// the way. This is where the callbacks above run, so data read before and after this call can
// differ.
bool WaylandClient::roundtrip() {
  State& s = *state_;
  if (s.broken()) return false;
  return wl_display_roundtrip(s.display) >= 0;
}

// Answers from the list as of the last roundtrip without asking again. An interface advertised
// twice, such as wl_output with two monitors, appears twice.
std::vector<std::string> WaylandClient::globals() const {
  std::vector<std::string> names;
  for (const Global& global : state_->globals) names.push_back(global.interface);
  return names;
}

bool WaylandClient::movePointer(int x, int y, int width, int height) {
  State& s = *state_;
  // The sizes are checked before clamping, because std::clamp needs an upper bound that is not
  // below 0.
  if (s.broken() || !s.pointer || width <= 0 || height <= 0) return false;
  const auto clamp = [](int v, int extent) {
    // Keeps the point inside the area: for a width of 100, x = -5 becomes 0 and x = 100 becomes
    // 99.
    return static_cast<std::uint32_t>(std::clamp(v, 0, extent - 1));
  };
  zwlr_virtual_pointer_v1_motion_absolute(s.pointer, millisecondsNow(), clamp(x, width),
                                          clamp(y, height), static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height));
  // A frame closes a group of pointer events that belong together; the motion is complete only
  // with it.
  zwlr_virtual_pointer_v1_frame(s.pointer);
  return roundtrip();
}

// Acts wherever the last movePointer() left the pointer. A click takes two calls, down and then
// up, and each one is handled by the compositor before the call returns.
bool WaylandClient::button(bool down) {
  State& s = *state_;
  if (s.broken() || !s.pointer) return false;
  zwlr_virtual_pointer_v1_button(s.pointer, millisecondsNow(), kButtonLeft,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED
                                      : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(s.pointer);
  return roundtrip();
}

std::vector<Toplevel> WaylandClient::toplevels() {
  State& s = *state_;
  std::vector<Toplevel> out;
  if (!roundtrip()) return out;
  // Closed windows are forgotten once seen closed.
  std::erase_if(s.toplevels, [](const std::unique_ptr<ToplevelRecord>& record) {
    if (!record->closed) return false;
    // The proxy's listener data is the record, so the proxy goes first and the record is freed
    // afterwards, when the lambda returns true.
    zwlr_foreign_toplevel_handle_v1_destroy(record->handle);
    return true;
  });
  for (const auto& record : s.toplevels) {
    // Until the first done event, current still holds default values and not a window's real
    // properties.
    if (!record->announced) continue;
    Toplevel t = record->current;
    for (wl_output* output : record->outputs) {
      // Translates proxies into output names in the order the window entered them; a proxy that
      // matches no bound output adds nothing.
      for (const auto& known : s.outputs)
        if (known->proxy == output) t.outputs.push_back(known->name);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// The title must match exactly, and of several windows with the same title the one announced first
// is taken. True means that the compositor has handled the request, not that the window is now
// active; toplevels() tells that.
bool WaylandClient::activate(std::string_view title) {
  State& s = *state_;
  if (!roundtrip() || !s.seat) return false;
  for (const auto& record : s.toplevels) {
    // Closed records can still be in the list here, because only toplevels() removes them, and a
    // request for a closed window would have no effect.
    if (record->announced && !record->closed && record->current.title == title) {
      zwlr_foreign_toplevel_handle_v1_activate(record->handle, s.seat);
      return roundtrip();
    }
  }
  return false;
}

// A request to close, which the application may answer with a question or ignore. Callers that
// need the window gone should watch toplevels() afterwards.
bool WaylandClient::closeToplevel(std::string_view title) {
  State& s = *state_;
  if (!roundtrip()) return false;
  for (const auto& record : s.toplevels) {
    if (record->announced && !record->closed && record->current.title == title) {
      zwlr_foreign_toplevel_handle_v1_close(record->handle);
      return roundtrip();
    }
  }
  return false;
}

// Starts a fresh watch and replaces the previous one, so there is one timer at a time and the
// counts begin at zero again.
bool WaylandClient::watchIdle(unsigned milliseconds) {
  State& s = *state_;
  if (s.broken() || !s.idle || !s.seat) return false;
  // Released before the report is reset: libwayland drops events for a destroyed proxy, so a late
  // event of the old timer cannot be counted for the new one.
  if (s.idleTimeout) org_kde_kwin_idle_timeout_release(s.idleTimeout);
  s.idleReport = IdleReport{};
  s.idleReport.supported = true;
  s.idleTimeout = org_kde_kwin_idle_get_idle_timeout(s.idle, s.seat, milliseconds);
  // Set before the roundtrip below, which may already deliver an idle event when the period is
  // short.
  org_kde_kwin_idle_timeout_add_listener(s.idleTimeout, &idleListener, &s);
  return roundtrip();
}

IdleReport WaylandClient::idleReport() {
  // Brings in idle and resume events sent since the last call, so the report is not older than
  // this call.
  roundtrip();
  return state_->idleReport;
}

}  // namespace harness
