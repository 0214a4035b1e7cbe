// Top-level windows over xdg-shell: the surface with its EGL window or shm
// buffers, the toplevel role while shown (title, app id, full screen, no
// decorations), sizes and the buffer scale that follows the outputs the
// surface is on, the idle inhibitor and the exported handle for portals.
//
// The main window's sizes are buffer pixels, as EGL draws (surface_layout.h:
// the logical size at the compositor's fractional or whole-number scale, in
// the panel's own orientation); a dialog's are surface units, which the
// dialog code draws at the scale itself, so that the core's layout of a
// dialog means the same on any output.
//
// Nothing is attached before the compositor's first configure. While the
// main window is shown, one frame callback at a time tells whether the
// compositor still shows it: unanswered for a while, or the surface on no
// output, and the core hears that the window cannot be seen.
#include "wayland_window.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "posix/clock.h"
#include "posix/output.h"
#include "wayland_dialog.h"
#include "wayland_display.h"
#include "wayland_input.h"

namespace wayland {
namespace {

// How long showing waits for the compositor's first configure.
constexpr std::int64_t showWaitNs = 3'000'000'000;
// Larger sizes than this are no window a compositor would show.
constexpr int maximumLogicalSize = 16384;

// How often a frame callback is asked for while the window is seen, and how
// long one may stay unanswered before the window counts as not seen. (A
// callback committed alone is answered by phoc, sway, KWin and mutter while
// they show the window, also when it presents nothing for a while; one
// unanswered is answered when the window shows again.)
constexpr std::int64_t frameAskPeriodNs = 250'000'000;
constexpr std::int64_t frameAnswerNs = 1'500'000'000;
// How long a window may be on no output before it counts as not seen (a
// window moving between outputs leaves one before it enters the next).
constexpr std::int64_t noOutputNs = 500'000'000;
// How long a full-screen window waits for the configure that follows a new
// scale or transform.
constexpr std::int64_t relayoutWaitNs = 200'000'000;

int clampSize(int value) { return std::clamp(value, 1, maximumLogicalSize); }

// What the core is told of the window's size.
void queueGeometry(const Window& w) {
  NativeEvent event;
  event.kind = NativeEvent::Configured;
  event.window = tokenOf(&w);
  if (w.kind == NativeWindowRequest::Main) {
    event.width = w.layout.bufferWidth;
    event.height = w.layout.bufferHeight;
  } else {
    event.width = w.logicalWidth;
    event.height = w.logicalHeight;
  }
  queueEvent(event);
}

void queueExposed(const Window& w) {
  NativeEvent event;
  event.kind = NativeEvent::Exposed;
  event.window = tokenOf(&w);
  queueEvent(event);
}

// The transform of the output the main window is on: the one its buffer is
// drawn for.
int outputTransform(const Window& w) {
  const Output* output = w.outputs.empty() ? primaryOutput() : w.outputs.front();
  return output ? output->transform : WL_OUTPUT_TRANSFORM_NORMAL;
}

// The compositor's fractional scale where the window can draw it (a
// viewport to scale by), else 0.
int fractionFor(const Window& w) { return w.viewport ? w.preferredFraction : 0; }

layout::BufferLayout layoutFor(const Window& w) {
  return layout::layoutBuffer(w.logicalWidth, w.logicalHeight, fractionFor(w), w.scale,
                                      outputTransform(w));
}

bool sameLayout(const layout::BufferLayout& a, const layout::BufferLayout& b) {
  return a.bufferWidth == b.bufferWidth && a.bufferHeight == b.bufferHeight && a.bufferScale == b.bufferScale &&
         a.viewport == b.viewport && a.viewportWidth == b.viewportWidth &&
         a.viewportHeight == b.viewportHeight && a.transform == b.transform;
}

void resizeBuffers(Window& w);
void applyWindowScale(Window& w);

// Whether a full-screen main window's layout fits its output: its buffer is
// the panel's pixels (to a pixel or two of rounding at fractional scales).
bool fitsOutput(const Window& w, const layout::BufferLayout& layout) {
  if (!w.fullScreen || w.pendingWidth <= 0) return true;
  const Output* output = w.outputs.empty() ? primaryOutput() : w.outputs.front();
  if (!output || output->modeWidth <= 0) return true;
  return std::abs(layout.bufferWidth - output->modeWidth) <= 2 && std::abs(layout.bufferHeight - output->modeHeight) <= 2;
}

// Takes the main window's new layout, when it has one.
// NOTE: a full-screen window hears of its output's new scale or transform
// and of its own new size in two messages, in either order; laid out
// between them it would show a frame at the old size and the new scale, or
// turned the wrong way. A layout that does not fit the output waits for the
// other message, and is taken a little later all the same when none comes.
void relayout(Window& w) {
  const layout::BufferLayout next = layoutFor(w);
  if (sameLayout(next, w.layout)) {
    w.relayoutDueNs = INT64_MAX;
  } else if (fitsOutput(w, next)) {
    resizeBuffers(w);
  } else if (w.relayoutDueNs == INT64_MAX) {
    w.relayoutDueNs = monotonicNs() + relayoutWaitNs;
  }
}

// Sizes the buffers for the window's logical size, scale and transform and
// tells the core; the EGL window's new size is used from the next frame on,
// which is also the commit that carries the new buffer scale, viewport and
// transform.
void resizeBuffers(Window& w) {
  if (w.kind == NativeWindowRequest::Main) {
    w.layout = layoutFor(w);
    w.relayoutDueNs = INT64_MAX;
    wl_egl_window_resize(w.eglWindow, w.layout.bufferWidth, w.layout.bufferHeight, 0, 0);
    wl_surface_set_buffer_scale(w.surface, w.layout.bufferScale);
    if (wl_surface_get_version(w.surface) >= WL_SURFACE_SET_BUFFER_TRANSFORM_SINCE_VERSION)
      wl_surface_set_buffer_transform(w.surface, w.layout.transform);
    if (w.viewport) {
      if (w.layout.viewport)
        wp_viewport_set_destination(w.viewport, w.layout.viewportWidth, w.layout.viewportHeight);
      else
        wp_viewport_set_destination(w.viewport, -1, -1);
    }
  } else {
    redrawDialog(w);
  }
  queueGeometry(w);
  queueExposed(w);
}

void queueVisibility(Window& w, bool seen) {
  if (w.seen == seen) return;
  w.seen = seen;
  NativeEvent event;
  event.kind = NativeEvent::Visibility;
  event.window = tokenOf(&w);
  event.down = seen;
  queueEvent(event);
}

void surfaceEnter(void* data, wl_surface*, wl_output* output) {
  auto* w = static_cast<Window*>(data);
  for (auto& known : wl().outputs) {
    if (known->output == output && std::find(w->outputs.begin(), w->outputs.end(), known.get()) == w->outputs.end())
      w->outputs.push_back(known.get());
  }
  w->enteredOutput = true;
  w->outputsLeftNs = INT64_MAX;
  applyWindowScale(*w);
}

void surfaceLeave(void* data, wl_surface*, wl_output* output) {
  auto* w = static_cast<Window*>(data);
  std::erase_if(w->outputs, [output](const Output* o) { return o->output == output; });
  applyWindowScale(*w);
  // On no output at all (the output turned off or gone) nothing shows it,
  // unless it is only moving from one output to the next.
  if (w->outputs.empty()) w->outputsLeftNs = monotonicNs();
}

void fractionalPreferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
  auto* w = static_cast<Window*>(data);
  // Between a tenth and eight times: anything else is no scale to draw at.
  w->preferredFraction = static_cast<int>(std::clamp<std::uint32_t>(scale, 12, 8 * layout::wholeScale));
  applyWindowScale(*w);
}

const wp_fractional_scale_v1_listener fractionalScaleListener = {fractionalPreferredScale};

#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
// Compositors of wl_surface 6 say which scale they want a surface drawn at;
// that wins over the scales of the outputs it is on.
void surfacePreferredScale(void* data, wl_surface*, std::int32_t factor) {
  auto* w = static_cast<Window*>(data);
  w->preferredScale = std::clamp(factor, 1, 8);
  applyWindowScale(*w);
}
void surfacePreferredTransform(void*, wl_surface*, std::uint32_t) {}
const wl_surface_listener surfaceListener = {surfaceEnter, surfaceLeave, surfacePreferredScale,
                                             surfacePreferredTransform};
#else
const wl_surface_listener surfaceListener = {surfaceEnter, surfaceLeave};
#endif

int windowScale(const Window& w) {
  return w.preferredScale > 0 ? w.preferredScale : scaleForOutputs(w.outputs);
}

void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
  auto* w = static_cast<Window*>(data);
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
void noteActivation(const Window& w) {
  if (w.kind != NativeWindowRequest::Main || !w.pendingActivated) return;
  NativeEvent event;
  event.kind = NativeEvent::Focus;
  event.window = tokenOf(&w);
  event.down = true;
  queueEvent(event);
}

void toplevelClose(void* data, xdg_toplevel*) {
  NativeEvent event;
  event.kind = NativeEvent::CloseRequest;
  event.window = tokenOf(static_cast<Window*>(data));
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
  auto* w = static_cast<Window*>(data);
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
      // The size asked for is in buffer pixels in the panel's orientation.
      const int fraction = fractionFor(*w) > 0 ? fractionFor(*w) : scale * layout::wholeScale;
      const bool sideways = layout::turnsSideways(outputTransform(*w));
      const int askedWidth = sideways ? w->requestedHeight : w->requestedWidth;
      const int askedHeight = sideways ? w->requestedWidth : w->requestedHeight;
      width = (askedWidth * layout::wholeScale + fraction - 1) / fraction;
      height = (askedHeight * layout::wholeScale + fraction - 1) / fraction;
    }
  }
  width = clampSize(width);
  height = clampSize(height);
  bool changed = width != w->logicalWidth || height != w->logicalHeight || scale != w->scale;
  w->logicalWidth = width;
  w->logicalHeight = height;
  w->scale = scale;
  if (w->kind == NativeWindowRequest::Main) {
    if (first)
      resizeBuffers(*w);
    else
      relayout(*w);
    return;
  }
  if (first || changed) {
    resizeBuffers(*w);
  } else {
    redrawDialog(*w);
  }
}

const xdg_surface_listener xdgSurfaceListener = {surfaceConfigure};

// ---------------------------------------------------------------- seen or not

void frameDone(void* data, wl_callback* callback, std::uint32_t) {
  auto* w = static_cast<Window*>(data);
  wl_callback_destroy(callback);
  w->frameCallback = nullptr;
  w->nextFrameAskNs = monotonicNs() + frameAskPeriodNs;
  if (w->outputsLeftNs == INT64_MAX) queueVisibility(*w, true);
}

const wl_callback_listener frameListener = {frameDone};

// The main window is watched once it is shown with a buffer of its current
// layout: a commit of its own before then would show the old buffer at the
// new scale or transform.
bool watchable(const Window& w) {
  if (w.kind != NativeWindowRequest::Main || !w.toplevel || !w.configured || !w.eglWindow) return false;
  int width = 0, height = 0;
  wl_egl_window_get_attached_size(w.eglWindow, &width, &height);
  return width == w.layout.bufferWidth && height == w.layout.bufferHeight;
}

// Stops watching, for a role that goes or comes.
void forgetFrames(Window& w) {
  if (w.frameCallback) wl_callback_destroy(w.frameCallback);
  w.frameCallback = nullptr;
  w.frameAskedNs = w.nextFrameAskNs = 0;
  w.enteredOutput = false;
  w.outputsLeftNs = INT64_MAX;
  w.seen = true;
}

void exportedHandle(void* data, zxdg_exported_v2*, const char* handle) {
  static_cast<Window*>(data)->exportedHandle = handle ? handle : "";
}

const zxdg_exported_v2_listener exportedListener = {exportedHandle};

Output* fullScreenOutput() { return primaryOutput(); }

// The toplevel role, with everything the window asks of the compositor, and
// the initial commit that asks for the first configure.
void createRole(Window& w) {
  State& s = wl();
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
    Output* output = fullScreenOutput();
    xdg_toplevel_set_fullscreen(w.toplevel, output ? output->output : nullptr);
  }
  if (s.exporter) {
    w.exported = zxdg_exporter_v2_export_toplevel(s.exporter, w.surface);
    zxdg_exported_v2_add_listener(w.exported, &exportedListener, &w);
  }
  w.configured = false;
  w.pendingWidth = w.pendingHeight = 0;
  forgetFrames(w);
  wl_surface_commit(w.surface);
}

// Unmaps the window: the role goes, and the surface shows nothing.
void destroyRole(Window& w) {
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
  forgetFrames(w);
  wl_surface_attach(w.surface, nullptr, 0, 0);
  wl_surface_commit(w.surface);
}

// Takes the scale of the outputs the window is on (or the compositor's
// preferred one) and lays the window out again for it.
void applyWindowScale(Window& w) {
  const int scale = windowScale(w);
  const bool scaleChanged = scale != w.scale;
  w.scale = scale;
  // Before the first configure the size is not settled yet; the configure
  // sizes the buffers at the scale of that moment.
  if (!w.configured) return;
  if (w.kind != NativeWindowRequest::Main) {
    if (scaleChanged) resizeBuffers(w);
    return;
  }
  relayout(w);
}

}  // namespace

NativeWindow createWindow(const NativeWindowRequest& request) {
  State& s = wl();
  auto w = std::make_unique<Window>();
  w->kind = request.kind;
  w->title = request.title;
  w->appId = request.appId;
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
  if (!w->surface) return NativeWindow::none;
  wl_surface_add_listener(w->surface, &surfaceListener, w.get());
  if (request.kind == NativeWindowRequest::Main) {
    // A fractional scale is drawn with a viewport scaling the buffer to the
    // surface's size; a compositor that offers one but not the other gets
    // whole-number scales.
    if (s.viewporter && s.fractionalScaleManager) {
      w->viewport = wp_viewporter_get_viewport(s.viewporter, w->surface);
      w->fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(s.fractionalScaleManager, w->surface);
      wp_fractional_scale_v1_add_listener(w->fractionalScale, &fractionalScaleListener, w.get());
    }
    w->layout = layout::layoutBuffer(w->logicalWidth, w->logicalHeight, 0, w->scale,
                                             WL_OUTPUT_TRANSFORM_NORMAL);
    w->eglWindow = wl_egl_window_create(w->surface, w->layout.bufferWidth, w->layout.bufferHeight);
    if (!w->eglWindow) {
      if (w->fractionalScale) wp_fractional_scale_v1_destroy(w->fractionalScale);
      if (w->viewport) wp_viewport_destroy(w->viewport);
      wl_surface_destroy(w->surface);
      return NativeWindow::none;
    }
  }
  const NativeWindow token = tokenOf(w.get());
  windows().push_back(std::move(w));
  return token;
}

void destroyWindow(NativeWindow window) {
  Window* w = findWindow(window);
  if (!w) return;
  State& s = wl();
  for (auto& other : windows())
    if (other->owner == w) other->owner = nullptr;
  forgetWindowInput(w);
  if (w->toplevel) destroyRole(*w);
  if (w->idleInhibitor) zwp_idle_inhibitor_v1_destroy(w->idleInhibitor);
  releaseDialogBuffers(*w);
  // NOTE: EGL may still hold a surface on the EGL window; Mesa hears of its
  // destruction through the window's destroy callback and fails later swaps
  // on it instead of touching freed memory.
  if (w->eglWindow) wl_egl_window_destroy(w->eglWindow);
  if (w->frameCallback) wl_callback_destroy(w->frameCallback);
  if (w->fractionalScale) wp_fractional_scale_v1_destroy(w->fractionalScale);
  if (w->viewport) wp_viewport_destroy(w->viewport);
  wl_surface_destroy(w->surface);
  std::erase_if(s.events, [window](const NativeEvent& e) { return e.window == window; });
  std::erase_if(windows(), [w](const auto& p) { return p.get() == w; });
  wl_display_flush(s.display);
}

void showWindow(NativeWindow window, bool show) {
  Window* w = findWindow(window);
  if (!w || show == w->visible) return;
  w->visible = show;
  if (!show) {
    destroyRole(*w);
    wl_display_flush(wl().display);
    return;
  }
  createRole(*w);
  // The window can be drawn into once the compositor has configured it.
  const std::int64_t deadline = monotonicNs() + showWaitNs;
  while (!w->configured && monotonicNs() < deadline) {
    pumpEvents(deadline);
    w = findWindow(window);
    if (!w) return;
  }
  if (w->configured || w->kind != NativeWindowRequest::Main) return;
  // A compositor that does not configure the window is given the output's
  // size, the size a full-screen window would have had.
  int width = w->requestedWidth, height = w->requestedHeight;
  if (const Output* output = primaryOutput()) outputPixelSize(*output, &width, &height);
  tellError("the compositor did not configure the window in " + std::to_string(showWaitNs / 1'000'000'000) +
            " s; drawing at " + std::to_string(std::max(width, 1)) + "x" + std::to_string(std::max(height, 1)));
  w->requestedWidth = clampSize(width);
  w->requestedHeight = clampSize(height);
  w->pendingWidth = w->pendingHeight = 0;
  w->configured = true;
  w->logicalWidth = clampSize((w->requestedWidth + w->scale - 1) / w->scale);
  w->logicalHeight = clampSize((w->requestedHeight + w->scale - 1) / w->scale);
  resizeBuffers(*w);
}

bool waitUntilShown(NativeWindow window) {
  Window* w = findWindow(window);
  if (!w || !w->configured) return false;
  // The paint about to be made answers the exposures of the first configure.
  std::erase_if(wl().events, [window](const NativeEvent& e) {
    return e.window == window && e.kind == NativeEvent::Exposed;
  });
  return true;
}

void setFullScreen(NativeWindow window, bool fullScreen) {
  Window* w = findWindow(window);
  if (!w || w->fullScreen == fullScreen) return;
  w->fullScreen = fullScreen;
  if (!w->toplevel) return;  // asked for when it is shown
  if (fullScreen) {
    Output* output = fullScreenOutput();
    xdg_toplevel_set_fullscreen(w->toplevel, output ? output->output : nullptr);
  } else {
    xdg_toplevel_unset_fullscreen(w->toplevel);
  }
  wl_display_flush(wl().display);
}

void resetIdle() {
  State& s = wl();
  Window* main = mainWindow();
  // The compositor keeps from going idle while the inhibiting surface is
  // visible; one inhibitor for the life of the window does it.
  if (!s.idleInhibitManager || !main || main->idleInhibitor) return;
  main->idleInhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(s.idleInhibitManager, main->surface);
  wl_display_flush(s.display);
}

void releaseIdle() {
  Window* main = mainWindow();
  if (!main || !main->idleInhibitor) return;
  zwp_idle_inhibitor_v1_destroy(main->idleInhibitor);
  main->idleInhibitor = nullptr;
  wl_display_flush(wl().display);
}

std::string portalWindowId(NativeWindow window) {
  const Window* w = findWindow(window);
  if (!w || w->exportedHandle.empty()) return {};
  return "wayland:" + w->exportedHandle;
}

void outputsChanged() {
  for (auto& w : windows()) applyWindowScale(*w);
}

void forgetOutput(Output* output) {
  for (auto& w : windows()) std::erase(w->outputs, output);
}

std::int64_t nextWindowDueNs() {
  const Window* main = mainWindow();
  if (!main) return INT64_MAX;
  std::int64_t due = main->relayoutDueNs;
  if (main->seen && main->outputsLeftNs != INT64_MAX) due = std::min(due, main->outputsLeftNs + noOutputNs);
  if (!watchable(*main)) return due;
  if (!main->frameCallback) return std::min(due, main->nextFrameAskNs);
  // Unanswered and already said: the answer itself wakes the wait.
  return main->seen ? std::min(due, main->frameAskedNs + frameAnswerNs) : due;
}

void runWindowTimers(std::int64_t nowNs) {
  Window* main = mainWindow();
  if (!main) return;
  if (nowNs >= main->relayoutDueNs) resizeBuffers(*main);
  if (main->outputsLeftNs != INT64_MAX && nowNs - main->outputsLeftNs >= noOutputNs) queueVisibility(*main, false);
  if (!watchable(*main)) return;
  if (main->frameCallback) {
    if (nowNs - main->frameAskedNs >= frameAnswerNs) queueVisibility(*main, false);
    return;
  }
  if (nowNs < main->nextFrameAskNs) return;
  // A commit of the callback alone: the buffer, its scale and its transform
  // stay as the last present left them.
  main->frameCallback = wl_surface_frame(main->surface);
  wl_callback_add_listener(main->frameCallback, &frameListener, main);
  wl_surface_commit(main->surface);
  main->frameAskedNs = nowNs;
  wl_display_flush(wl().display);
}

}  // namespace wayland
