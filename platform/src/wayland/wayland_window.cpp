// Top-level windows over xdg-shell: the surface with its EGL window or shm
// buffers, the toplevel role while shown (title, app id, full screen, no
// decorations), sizes and the buffer scale that follows the outputs the
// surface is on, the idle inhibitor and the exported handle for portals.
//
// The main window's sizes are buffer pixels (logical size times scale), as
// EGL draws; a dialog's are surface units, which the dialog code draws at the
// scale itself, so that the core's layout of a dialog means the same on any
// output.
#include <algorithm>

#include "wayland_internal.h"

namespace {

// How long showing waits for the compositor's first configure.
constexpr std::int64_t showWaitNs = 3'000'000'000;
// Larger sizes than this are no window a compositor would show.
constexpr int maximumLogicalSize = 16384;

int clampSize(int value) { return std::clamp(value, 1, maximumLogicalSize); }

// What the core is told of the window's size.
void queueGeometry(const WaylandWindow& w) {
  NativeEvent event;
  event.kind = NativeEvent::Configured;
  event.window = w.handle;
  const int factor = w.kind == NativeWindowRequest::Main ? w.scale : 1;
  event.width = w.logicalWidth * factor;
  event.height = w.logicalHeight * factor;
  queueEvent(event);
}

void queueExposed(const WaylandWindow& w) {
  NativeEvent event;
  event.kind = NativeEvent::Exposed;
  event.window = w.handle;
  queueEvent(event);
}

// Sizes the buffers for the window's logical size and scale and tells the
// core; the EGL window's new size is used from the next frame on, which is
// also the commit that carries the new buffer scale.
void resizeBuffers(WaylandWindow& w) {
  if (w.kind == NativeWindowRequest::Main) {
    wl_egl_window_resize(w.eglWindow, w.logicalWidth * w.scale, w.logicalHeight * w.scale, 0, 0);
    wl_surface_set_buffer_scale(w.surface, w.scale);
  } else {
    redrawDialog(w);
  }
  queueGeometry(w);
  queueExposed(w);
}

void surfaceEnter(void* data, wl_surface*, wl_output* output) {
  auto* w = static_cast<WaylandWindow*>(data);
  for (auto& known : wl().outputs) {
    if (known->output == output && std::find(w->outputs.begin(), w->outputs.end(), known.get()) == w->outputs.end())
      w->outputs.push_back(known.get());
  }
  applyWindowScale(*w);
}

void surfaceLeave(void* data, wl_surface*, wl_output* output) {
  auto* w = static_cast<WaylandWindow*>(data);
  std::erase_if(w->outputs, [output](const WaylandOutput* o) { return o->output == output; });
  applyWindowScale(*w);
}

#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
// Compositors of wl_surface 6 say which scale they want a surface drawn at;
// that wins over the scales of the outputs it is on.
void surfacePreferredScale(void* data, wl_surface*, std::int32_t factor) {
  auto* w = static_cast<WaylandWindow*>(data);
  w->preferredScale = std::clamp(factor, 1, 8);
  applyWindowScale(*w);
}
void surfacePreferredTransform(void*, wl_surface*, std::uint32_t) {}
const wl_surface_listener surfaceListener = {surfaceEnter, surfaceLeave, surfacePreferredScale,
                                             surfacePreferredTransform};
#else
const wl_surface_listener surfaceListener = {surfaceEnter, surfaceLeave};
#endif

int windowScale(const WaylandWindow& w) {
  return w.preferredScale > 0 ? w.preferredScale : scaleForOutputs(w.outputs);
}

void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
  auto* w = static_cast<WaylandWindow*>(data);
  w->pendingWidth = width;
  w->pendingHeight = height;
  w->pendingActivated = false;
  const auto* state = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < states->size / sizeof *state; ++i)
    if (state[i] == XDG_TOPLEVEL_STATE_ACTIVATED) w->pendingActivated = true;
}

// A configure that says the main window is the activated toplevel gives it
// the focus back, where the keyboard's focus did not come back with it (a
// compositor that activates a window on request and keeps the keyboard
// where it was).
void noteActivation(const WaylandWindow& w) {
  if (w.kind != NativeWindowRequest::Main || !w.pendingActivated) return;
  NativeEvent event;
  event.kind = NativeEvent::Focus;
  event.window = w.handle;
  event.down = true;
  queueEvent(event);
}

void toplevelClose(void* data, xdg_toplevel*) {
  NativeEvent event;
  event.kind = NativeEvent::CloseRequest;
  event.window = static_cast<WaylandWindow*>(data)->handle;
  queueEvent(event);
}

void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener toplevelListener = {toplevelConfigure, toplevelClose, toplevelBounds,
                                                toplevelCapabilities};

// The compositor's configure, taken whole: the main window takes the size it
// is given (0 leaves the choice to us: the size asked for, or the last one);
// a dialog keeps its own.
void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  auto* w = static_cast<WaylandWindow*>(data);
  xdg_surface_ack_configure(surface, serial);
  noteActivation(*w);
  const bool first = !w->configured;
  w->configured = true;
  const int scale = windowScale(*w);
  int width = w->logicalWidth, height = w->logicalHeight;
  if (w->kind == NativeWindowRequest::Main) {
    if (w->pendingWidth > 0 && w->pendingHeight > 0) {
      width = w->pendingWidth;
      height = w->pendingHeight;
    } else if (first) {
      width = (w->requestedWidth + scale - 1) / scale;
      height = (w->requestedHeight + scale - 1) / scale;
    }
  }
  width = clampSize(width);
  height = clampSize(height);
  const bool changed = width != w->logicalWidth || height != w->logicalHeight || scale != w->scale;
  w->logicalWidth = width;
  w->logicalHeight = height;
  w->scale = scale;
  if (first || changed) {
    resizeBuffers(*w);
  } else if (w->kind == NativeWindowRequest::Dialog) {
    redrawDialog(*w);
  }
}

const xdg_surface_listener xdgSurfaceListener = {surfaceConfigure};

void exportedHandle(void* data, zxdg_exported_v2*, const char* handle) {
  static_cast<WaylandWindow*>(data)->exportedHandle = handle ? handle : "";
}

const zxdg_exported_v2_listener exportedListener = {exportedHandle};

WaylandOutput* fullScreenOutput() { return primaryOutput(); }

// The toplevel role, with everything the window asks of the compositor, and
// the initial commit that asks for the first configure.
void createRole(WaylandWindow& w) {
  WaylandState& s = wl();
  // A surface that has a buffer may not take the role: drop whatever was
  // drawn while hidden.
  wl_surface_attach(w.surface, nullptr, 0, 0);
  wl_surface_commit(w.surface);
  w.xdgSurface = xdg_wm_base_get_xdg_surface(s.wmBase, w.surface);
  xdg_surface_add_listener(w.xdgSurface, &xdgSurfaceListener, &w);
  w.toplevel = xdg_surface_get_toplevel(w.xdgSurface);
  xdg_toplevel_add_listener(w.toplevel, &toplevelListener, &w);
  xdg_toplevel_set_title(w.toplevel, w.title.c_str());
  if (!w.appId.empty()) xdg_toplevel_set_app_id(w.toplevel, w.appId.c_str());
  if (w.owner && w.owner->toplevel) xdg_toplevel_set_parent(w.toplevel, w.owner->toplevel);
  if (w.kind == NativeWindowRequest::Dialog) {
    xdg_toplevel_set_min_size(w.toplevel, w.logicalWidth, w.logicalHeight);
    xdg_toplevel_set_max_size(w.toplevel, w.logicalWidth, w.logicalHeight);
  }
  if (s.decorationManager) {
    w.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(s.decorationManager, w.toplevel);
    // A window without decorations says it draws its own (it draws none);
    // other windows get the compositor's title bar.
    zxdg_toplevel_decoration_v1_set_mode(w.decoration, w.undecorated
                                                           ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE
                                                           : ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  if (w.fullScreen) {
    WaylandOutput* output = fullScreenOutput();
    xdg_toplevel_set_fullscreen(w.toplevel, output ? output->output : nullptr);
  }
  if (s.exporter) {
    w.exported = zxdg_exporter_v2_export_toplevel(s.exporter, w.surface);
    zxdg_exported_v2_add_listener(w.exported, &exportedListener, &w);
  }
  w.configured = false;
  w.pendingWidth = w.pendingHeight = 0;
  wl_surface_commit(w.surface);
}

// Unmaps the window: the role goes, and the surface shows nothing.
void destroyRole(WaylandWindow& w) {
  if (w.exported) zxdg_exported_v2_destroy(w.exported);
  w.exported = nullptr;
  w.exportedHandle.clear();
  if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
  w.decoration = nullptr;
  if (w.toplevel) xdg_toplevel_destroy(w.toplevel);
  w.toplevel = nullptr;
  if (w.xdgSurface) xdg_surface_destroy(w.xdgSurface);
  w.xdgSurface = nullptr;
  w.configured = false;
  wl_surface_attach(w.surface, nullptr, 0, 0);
  wl_surface_commit(w.surface);
}

}  // namespace

void applyWindowScale(WaylandWindow& w) {
  const int scale = windowScale(w);
  if (scale == w.scale) return;
  w.scale = scale;
  // Before the first configure the size is not settled yet; the configure
  // sizes the buffers at the scale of that moment.
  if (w.configured) resizeBuffers(w);
}

HWND waylandCreateWindow(const NativeWindowRequest& request) {
  WaylandState& s = wl();
  auto w = std::make_unique<WaylandWindow>();
  w->kind = request.kind;
  w->title = request.title;
  w->appId = applicationId(request.className);
  w->undecorated = request.undecorated;
  w->hideCursor = request.hideCursor;
  w->owner = findWindow(request.owner);
  w->scale = scaleForOutputs({});
  w->requestedWidth = clampSize(request.width);
  w->requestedHeight = clampSize(request.height);
  if (request.kind == NativeWindowRequest::Main) {
    w->logicalWidth = clampSize((w->requestedWidth + w->scale - 1) / w->scale);
    w->logicalHeight = clampSize((w->requestedHeight + w->scale - 1) / w->scale);
  } else {
    w->logicalWidth = w->requestedWidth;
    w->logicalHeight = w->requestedHeight;
  }
  w->surface = wl_compositor_create_surface(s.compositor);
  if (!w->surface) return nullptr;
  wl_surface_add_listener(w->surface, &surfaceListener, w.get());
  if (request.kind == NativeWindowRequest::Main) {
    // NOTE: the handle is the EGL window itself, as EGL takes it for the
    // native window; its address comes from malloc, so bit 0 is clear.
    w->eglWindow = wl_egl_window_create(w->surface, w->logicalWidth * w->scale, w->logicalHeight * w->scale);
    if (!w->eglWindow) {
      wl_surface_destroy(w->surface);
      return nullptr;
    }
    w->handle = reinterpret_cast<HWND>(w->eglWindow);
  } else {
    w->handle = reinterpret_cast<HWND>(w.get());
  }
  if (reinterpret_cast<std::uintptr_t>(w->handle) & 1) {
    if (w->eglWindow) wl_egl_window_destroy(w->eglWindow);
    wl_surface_destroy(w->surface);
    return nullptr;
  }
  HWND handle = w->handle;
  s.windows.push_back(std::move(w));
  return handle;
}

void waylandDestroyWindow(HWND handle) {
  WaylandWindow* w = findWindow(handle);
  if (!w) return;
  WaylandState& s = wl();
  for (auto& other : s.windows)
    if (other->owner == w) other->owner = nullptr;
  forgetWindowInput(w);
  if (w->toplevel) destroyRole(*w);
  if (w->idleInhibitor) zwp_idle_inhibitor_v1_destroy(w->idleInhibitor);
  releaseDialogBuffers(*w);
  // NOTE: EGL may still hold a surface on the EGL window; Mesa hears of its
  // destruction through the window's destroy callback and fails later swaps
  // on it instead of touching freed memory.
  if (w->eglWindow) wl_egl_window_destroy(w->eglWindow);
  wl_surface_destroy(w->surface);
  std::erase_if(s.events, [handle](const NativeEvent& e) { return e.window == handle; });
  std::erase_if(s.windows, [w](const auto& p) { return p.get() == w; });
  wl_display_flush(s.display);
}

void waylandShowWindow(HWND handle, bool show) {
  WaylandWindow* w = findWindow(handle);
  if (!w || show == w->visible) return;
  w->visible = show;
  if (!show) {
    destroyRole(*w);
    wl_display_flush(wl().display);
    return;
  }
  createRole(*w);
  // The window can be drawn into once the compositor has configured it.
  const std::int64_t deadline = monotonicNowNs() + showWaitNs;
  while (!w->configured && monotonicNowNs() < deadline) {
    pumpEvents(deadline);
    w = findWindow(handle);
    if (!w) return;
  }
}

bool waylandWaitUntilShown(HWND handle) {
  WaylandWindow* w = findWindow(handle);
  if (!w || !w->configured) return false;
  // The paint about to be made answers the exposures of the first configure.
  std::erase_if(wl().events, [handle](const NativeEvent& e) {
    return e.window == handle && e.kind == NativeEvent::Exposed;
  });
  return true;
}

void waylandSetFullScreen(HWND handle, bool fullScreen) {
  WaylandWindow* w = findWindow(handle);
  if (!w || w->fullScreen == fullScreen) return;
  w->fullScreen = fullScreen;
  if (!w->toplevel) return;  // asked for when it is shown
  if (fullScreen) {
    WaylandOutput* output = fullScreenOutput();
    xdg_toplevel_set_fullscreen(w->toplevel, output ? output->output : nullptr);
  } else {
    xdg_toplevel_unset_fullscreen(w->toplevel);
  }
  wl_display_flush(wl().display);
}

void waylandResetIdle() {
  WaylandState& s = wl();
  WaylandWindow* main = mainWindow();
  // The compositor keeps from going idle while the inhibiting surface is
  // visible; one inhibitor for the life of the window does it.
  if (!s.idleInhibitManager || !main || main->idleInhibitor) return;
  main->idleInhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(s.idleInhibitManager, main->surface);
  wl_display_flush(s.display);
}

void waylandReleaseIdle() {
  WaylandWindow* main = mainWindow();
  if (!main || !main->idleInhibitor) return;
  zwp_idle_inhibitor_v1_destroy(main->idleInhibitor);
  main->idleInhibitor = nullptr;
  wl_display_flush(wl().display);
}

std::string waylandPortalWindowId(HWND handle) {
  const WaylandWindow* w = findWindow(handle);
  if (!w || w->exportedHandle.empty()) return {};
  return "wayland:" + w->exportedHandle;
}
