// The reference programs' window on Wayland: an xdg-shell toplevel asked for
// full screen, drawn through wl_egl, as the game draws there.
#include "reference_window.h"

#include <EGL/eglext.h>
#include <poll.h>
#include <time.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace reference {

// Everything one Wayland window owns, allocated by open and freed by close. The listeners receive
// it as their data pointer. Pointers stay null until their object exists, so close can tell how
// far a failed open got.
struct WaylandWindow {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  xdg_wm_base* shell = nullptr;
  wl_output* output = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* shellSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_egl_window* eglWindow = nullptr;
  // The size the compositor last asked for (0: the client's choice), the
  // output's mode, and whether a configure has been acknowledged.
  int pendingWidth = 0;
  int pendingHeight = 0;
  int outputWidth = 0;
  int outputHeight = 0;
  bool configured = false;
  bool closed = false;
  // Configure events write the new size through this pointer, so the Surface given to open must
  // stay at the same address until close.
  Surface* owner = nullptr;
};

namespace wayland {

namespace {

constexpr long long kNsPerSecond = 1'000'000'000;

void onPing(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener shellListener = {onPing};

void onOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t) {}
void onOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto* w = static_cast<WaylandWindow*>(data);
  // An output may announce several modes; only the current one gives the fallback size for
  // onSurfaceConfigure.
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    w->outputWidth = width;
    w->outputHeight = height;
  }
}
void onOutputDone(void*, wl_output*) {}
void onOutputScale(void*, wl_output*, int32_t) {}
// The output is bound at version 2 at most and the shell at version 1, so
// the later events (names, bounds, capabilities) never come.
const wl_output_listener outputListener = {onOutputGeometry, onOutputMode, onOutputDone, onOutputScale, nullptr,
                                           nullptr};

// The null checks keep the first global of each kind, so with several outputs only the first one
// announced supplies a fallback size.
void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* w = static_cast<WaylandWindow*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !w->compositor) {
    w->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && !w->shell) {
    w->shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(w->shell, &shellListener, w);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !w->output) {
    // Binding above the advertised version is a protocol error, hence the smaller of the two: an
    // offer of 4 is bound at 2, an offer of 1 at 1.
    w->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2));
    wl_output_add_listener(w->output, &outputListener, w);
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// Only stores the size. The protocol ends each batch of toplevel state with an xdg_surface
// configure, and onSurfaceConfigure applies the values then.
void onToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  auto* w = static_cast<WaylandWindow*>(data);
  w->pendingWidth = width;
  w->pendingHeight = height;
}
// Only sets a flag: dispatch reports it to the frame loop, and the wait for the first configure in
// open ends on it too.
void onToplevelClose(void* data, xdg_toplevel*) { static_cast<WaylandWindow*>(data)->closed = true; }
const xdg_toplevel_listener toplevelListener = {onToplevelConfigure, onToplevelClose, nullptr, nullptr};

// Takes the size the compositor asked for, or the output's where it leaves
// the choice to the client, and resizes the EGL window to it.
void onSurfaceConfigure(void* data, xdg_surface* shellSurface, uint32_t serial) {
  auto* w = static_cast<WaylandWindow*>(data);
  xdg_surface_ack_configure(shellSurface, serial);
  w->configured = true;
  // Each side falls back on its own: a request of 800x0 on a 1920x1080 output gives 800x1080. If
  // either side is still unknown, both are replaced by 480x640.
  int width = w->pendingWidth > 0 ? w->pendingWidth : w->outputWidth;
  int height = w->pendingHeight > 0 ? w->pendingHeight : w->outputHeight;
  if (width <= 0 || height <= 0) {
    width = 480;
    height = 640;
  }
  Surface& s = *w->owner;
  if (width == s.width && height == s.height) return;
  s.width = width;
  s.height = height;
  // The first configure comes before the EGL window exists, so only the size is kept and open
  // creates the window with it. Later ones are handled once the context is current, which
  // glViewport needs.
  if (w->eglWindow) {
    wl_egl_window_resize(w->eglWindow, width, height, 0, 0);
    glViewport(0, 0, width, height);
  }
}
const xdg_surface_listener surfaceListener = {onSurfaceConfigure};

// The first configuration of at most 8 bits a channel, as the game takes on
// Wayland: EGL lists the deepest colour first.
EGLConfig chooseConfig(EGLDisplay display) {
  // The first call only asks how many configurations match, the second fetches them. A null result
  // makes open fail.
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttributes, nullptr, 0, &count) || count < 1) return nullptr;
  std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
  if (!eglChooseConfig(display, configAttributes, configs.data(), count, &count) || count < 1) return nullptr;
  for (int i = 0; i < count; ++i) {
    EGLint red = 0, green = 0, blue = 0;
    eglGetConfigAttrib(display, configs[static_cast<std::size_t>(i)], EGL_RED_SIZE, &red);
    eglGetConfigAttrib(display, configs[static_cast<std::size_t>(i)], EGL_GREEN_SIZE, &green);
    eglGetConfigAttrib(display, configs[static_cast<std::size_t>(i)], EGL_BLUE_SIZE, &blue);
    // Tests the sum of the channels: 8+8+8 = 24 and 5+6+5 = 16 pass, 10+10+10 = 30 is skipped. If
    // nothing passes, the first match is used.
    if (red + green + blue <= 24) return configs[static_cast<std::size_t>(i)];
  }
  return configs.front();
}

}  // namespace

// Stores the state in the Surface before anything can fail, so after a false return
// reference::open can clean up with close. A connection that breaks midway ends the process
// through connectionLost instead.
bool open(const char* program, Surface& s) {
  auto* w = new WaylandWindow;
  w->owner = &s;
  s.wayland = w;
  w->display = wl_display_connect(nullptr);
  if (!w->display) {
    std::fprintf(stderr, "%s: cannot connect to the Wayland compositor \"%s\"\n", program,
                 std::getenv("WAYLAND_DISPLAY"));
    return false;
  }
  w->registry = wl_display_get_registry(w->display);
  wl_registry_add_listener(w->registry, &registryListener, w);
  // The globals, then the output's mode.
  if (wl_display_roundtrip(w->display) < 0 || wl_display_roundtrip(w->display) < 0) connectionLost();
  if (!w->compositor || !w->shell) {
    std::fprintf(stderr, "%s: the compositor offers no %s\n", program, w->compositor ? "xdg_wm_base" : "wl_compositor");
    return false;
  }
  w->surface = wl_compositor_create_surface(w->compositor);
  w->shellSurface = xdg_wm_base_get_xdg_surface(w->shell, w->surface);
  xdg_surface_add_listener(w->shellSurface, &surfaceListener, w);
  w->toplevel = xdg_surface_get_toplevel(w->shellSurface);
  xdg_toplevel_add_listener(w->toplevel, &toplevelListener, w);
  xdg_toplevel_set_title(w->toplevel, program);
  xdg_toplevel_set_app_id(w->toplevel, program);
  xdg_toplevel_set_fullscreen(w->toplevel, nullptr);
  // Nothing is attached before the first configure.
  wl_surface_commit(w->surface);
  // Blocks until the first configure has given the size for the EGL window. The commit without a
  // buffer above is what prompts the compositor to send it.
  while (!w->configured && !w->closed)
    if (wl_display_dispatch(w->display) < 0) connectionLost();

  // The platform call tells EGL outright that this is a Wayland display. Plain eglGetDisplay, used
  // when the function is not found, has to work that out from the pointer.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  s.egl = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, w->display, nullptr)
                             : eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(w->display));
  EGLConfig config = nullptr;
  if (s.egl == EGL_NO_DISPLAY || !eglInitialize(s.egl, nullptr, nullptr) || !(config = chooseConfig(s.egl))) {
    std::fprintf(stderr, "%s: no EGL configuration (error 0x%x)\n", program, eglGetError());
    return false;
  }
  w->eglWindow = wl_egl_window_create(w->surface, s.width, s.height);
  eglBindAPI(EGL_OPENGL_ES_API);
  s.surface = w->eglWindow ? eglCreateWindowSurface(s.egl, config, reinterpret_cast<EGLNativeWindowType>(w->eglWindow),
                                                    nullptr)
                           : EGL_NO_SURFACE;
  s.context = eglCreateContext(s.egl, config, EGL_NO_CONTEXT, contextAttributes);
  if (s.surface == EGL_NO_SURFACE || s.context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(s.egl, s.surface, s.surface, s.context)) {
    std::fprintf(stderr, "%s: cannot set up OpenGL ES (error 0x%x)\n", program, eglGetError());
    return false;
  }
  // Acts on the surface bound to the current context, so it has to follow eglMakeCurrent.
  eglSwapInterval(s.egl, 0);
  return true;
}

bool dispatch(Surface& s) {
  // Runs the handlers for events already queued without reading the connection; wait does the
  // reading.
  if (wl_display_dispatch_pending(s.wayland->display) < 0) connectionLost();
  return !s.wayland->closed;
}

void wait(Surface& s, long long ns) {
  wl_display* display = s.wayland->display;
  // A read can be prepared only while the queue is empty, so queued events are handled first
  // instead of being slept on.
  while (wl_display_prepare_read(display) != 0)
    if (wl_display_dispatch_pending(display) < 0) connectionLost();
  // EAGAIN means the socket is full for now and the remaining requests go out with a later flush.
  // From here on each path has to end the prepared read, by reading or by cancelling.
  if (wl_display_flush(display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display);
    connectionLost();
  }
  const timespec timeout{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
  pollfd p{wl_display_get_fd(display), POLLIN, 0};
  // Hangups and errors also go to the read, which then fails and leads to connectionLost. After a
  // timeout or a signal the read is cancelled, and run looks at the clock again.
  if (ppoll(&p, 1, &timeout, nullptr) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    if (wl_display_read_events(display) < 0) connectionLost();
  } else {
    wl_display_cancel_read(display);
  }
}

// Destroys the role objects before what they are built on: toplevel, xdg_surface, wl_surface, then
// the shell, as xdg-shell requires. reference::close has already shut EGL down, which used the EGL
// window and the connection.
void close(Surface& s) {
  WaylandWindow* w = s.wayland;
  if (w->eglWindow) wl_egl_window_destroy(w->eglWindow);
  if (w->toplevel) xdg_toplevel_destroy(w->toplevel);
  if (w->shellSurface) xdg_surface_destroy(w->shellSurface);
  if (w->surface) wl_surface_destroy(w->surface);
  if (w->output) wl_output_destroy(w->output);
  if (w->shell) xdg_wm_base_destroy(w->shell);
  if (w->compositor) wl_compositor_destroy(w->compositor);
  if (w->registry) wl_registry_destroy(w->registry);
  if (w->display) wl_display_disconnect(w->display);
  delete w;
  s.wayland = nullptr;
}

}  // namespace wayland

}  // namespace reference
