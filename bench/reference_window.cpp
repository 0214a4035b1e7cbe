/*
 * Opens one window for drawing with OpenGL ES, on Wayland or X11, and presents a frame every 40 ms
 * until the window closes or a time limit passes. open picks the display system from the
 * environment; after that, whether Surface::wayland is set steers run to the matching half. run
 * alternates between dispatching events, drawing when a frame is due and sleeping on the
 * connection until the next deadline. close also takes a half-opened Surface, which open relies on
 * after a failure.
 */
#include "reference_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reference {

namespace {

constexpr long long kFramePeriodNs = 40'000'000;
constexpr long long kNsPerSecond = 1'000'000'000;

// Holds the pointer given to open, not a copy, so that string must outlive its use in later
// messages.
const char* programName = "reference";

long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// NOTE: Xlib ends the process after an I/O error unless both handlers return;
// here the session is over, which is not a failure.
int onIoError(Display*) { return 0; }
// Takes the place of Xlib's default exit handler, which would end the process with status 1.
void onIoErrorExit(Display*, void*) { connectionLost(); }

// An undecorated top-level window covering the screen, in the config's visual.
bool createWindow(Surface& s, EGLConfig config) {
  Display* dpy = s.dpy;
  const int screen = DefaultScreen(dpy);
  const ::Window root = RootWindow(dpy, screen);
  // The window must have the visual that belongs to the EGL config, or creating the EGL surface
  // can fail. The screen's default serves when no visual has that id.
  EGLint visualId = 0;
  eglGetConfigAttrib(s.egl, config, EGL_NATIVE_VISUAL_ID, &visualId);
  XVisualInfo want{};
  want.visualid = static_cast<VisualID>(visualId);
  int count = 0;
  XVisualInfo* info = XGetVisualInfo(dpy, VisualIDMask, &want, &count);
  Visual* visual = info && count > 0 ? info->visual : DefaultVisual(dpy, screen);
  const int depth = info && count > 0 ? info->depth : DefaultDepth(dpy, screen);
  if (info) XFree(info);

  XSetWindowAttributes attrs{};
  // A window whose visual differs from its parent's needs its own colormap and border pixel, or
  // XCreateWindow fails with BadMatch.
  s.colormap = XCreateColormap(dpy, root, visual, AllocNone);
  attrs.colormap = s.colormap;
  attrs.background_pixel = 0;
  attrs.border_pixel = 0;
  attrs.event_mask = StructureNotifyMask | ExposureMask;
  s.width = DisplayWidth(dpy, screen);
  s.height = DisplayHeight(dpy, screen);
  s.window = XCreateWindow(dpy, root, 0, 0, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height),
                           0, depth, InputOutput, visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask,
                           &attrs);
  if (!s.window) return false;

  XClassHint cls{};
  char name[64];
  std::snprintf(name, sizeof name, "%s", programName);
  char className[] = "Floor";
  cls.res_name = name;
  cls.res_class = className;
  XSetClassHint(dpy, s.window, &cls);
  XStoreName(dpy, s.window, programName);
  s.deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  // With this protocol set, a request to close arrives as a ClientMessage that dispatchX11
  // recognises, instead of the window manager cutting the connection.
  XSetWMProtocols(dpy, s.window, &s.deleteWindow, 1);
  // flags, functions, decorations, input mode, status: decorations off.
  const long motifHints[5] = {1L << 1, 0, 0, 0, 0};
  const Atom motif = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  // Xlib takes format 32 data as an array of long, even where long has 64 bits, hence the element
  // type.
  XChangeProperty(dpy, s.window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motifHints), 5);
  XMapWindow(dpy, s.window);
  return true;
}

bool openX11(const char* program, Surface& s) {
  XSetIOErrorHandler(onIoError);
  s.dpy = XOpenDisplay(nullptr);
  if (!s.dpy) {
    std::fprintf(stderr, "%s: cannot open display \"%s\"\n", program, XDisplayName(nullptr));
    return false;
  }
  XSetIOErrorExitHandler(s.dpy, onIoErrorExit, nullptr);

  s.egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(s.dpy));
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (s.egl == EGL_NO_DISPLAY || !eglInitialize(s.egl, nullptr, nullptr) ||
      !eglChooseConfig(s.egl, configAttributes, &config, 1, &configs) || configs < 1) {
    std::fprintf(stderr, "%s: no EGL configuration (error 0x%x)\n", program, eglGetError());
    return false;
  }
  if (!createWindow(s, config)) {
    std::fprintf(stderr, "%s: cannot create the window\n", program);
    return false;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  s.surface = eglCreateWindowSurface(s.egl, config, static_cast<EGLNativeWindowType>(s.window), nullptr);
  s.context = eglCreateContext(s.egl, config, EGL_NO_CONTEXT, contextAttributes);
  if (s.surface == EGL_NO_SURFACE || s.context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(s.egl, s.surface, s.surface, s.context)) {
    std::fprintf(stderr, "%s: cannot set up OpenGL ES (error 0x%x)\n", program, eglGetError());
    return false;
  }
  return true;
}

// Handles the X events that arrived; false once the window was closed.
bool dispatchX11(Surface& s) {
  bool running = true;
  // XPending also flushes requests and reads the connection, and XNextEvent cannot block while it
  // counts events. A close request does not stop the loop, so the queue is still emptied.
  while (XPending(s.dpy)) {
    XEvent event;
    XNextEvent(s.dpy, &event);
    if (event.type == ClientMessage && event.xclient.format == 32 &&
        static_cast<Atom>(event.xclient.data.l[0]) == s.deleteWindow) {
      running = false;
    } else if (event.type == ConfigureNotify &&
               (event.xconfigure.width != s.width || event.xconfigure.height != s.height)) {
      s.width = event.xconfigure.width;
      s.height = event.xconfigure.height;
      glViewport(0, 0, s.width, s.height);
    }
  }
  return running;
}

// ppoll knows nothing of Xlib's output buffer, so requests are flushed first. Events are left for
// dispatchX11 on the next pass, and waking early does no harm because run checks the clock again.
void waitX11(Surface& s, long long ns) {
  const timespec timeout{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
  XFlush(s.dpy);
  pollfd p{ConnectionNumber(s.dpy), POLLIN, 0};
  ppoll(&p, 1, &timeout, nullptr);
}

}  // namespace

// Colour and depth sizes are minimums. No renderable type is given, and EGL's default is OpenGL ES
// 1.x, which matches contextAttributes.
const EGLint configAttributes[] = {EGL_RED_SIZE,     5,
                                   EGL_GREEN_SIZE,   6,
                                   EGL_BLUE_SIZE,    5,
                                   EGL_ALPHA_SIZE,   0,
                                   EGL_DEPTH_SIZE,   16,
                                   EGL_STENCIL_SIZE, EGL_DONT_CARE,
                                   EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                                   EGL_NONE};
const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};

// Writes straight to descriptor 2 and leaves with _exit, so no exit handlers or static destructors
// run that might still use the dead connection.
void connectionLost() {
  char message[96];
  const int length = std::snprintf(message, sizeof message, "%s: display connection lost\n", programName);
  if (length > 0) {
    ssize_t ignored = write(2, message, static_cast<std::size_t>(length));
    (void)ignored;
  }
  _exit(0);
}

const char* name() { return programName; }

// Arguments come in pairs, so an option without a value fails, and a repeated option keeps its
// last value. With a null resDir, --res is refused like an unknown option.
bool parseArgs(int argc, char** argv, double& seconds, const char** resDir) {
  seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) return false;
    if (resDir && std::strcmp(argv[i], "--res") == 0) {
      *resDir = argv[++i];
      continue;
    }
    if (std::strcmp(argv[i], "--seconds") != 0) return false;
    const char* text = argv[++i];
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    // Refuses trailing text (5s), zero, negatives, nan and inf. The cap of 1e6 seconds is 1e15 ns,
    // which fits the long long used in run.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value <= 0 ||
        value > 1e6)
      return false;
    seconds = value;
  }
  return true;
}

bool open(const char* program, Surface& s) {
  programName = program;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty WAYLAND_DISPLAY counts as unset. A failed Wayland open is not retried on X11.
  const bool opened = wayland && *wayland ? wayland::open(program, s) : openX11(program, s);
  if (!opened) {
    close(s);
    return false;
  }
  glViewport(0, 0, s.width, s.height);
  glClearColor(0, 0, 0, 1);
  return true;
}

void run(Surface& s, double seconds, void (*drawFrame)(void*), void* data) {
  const long long start = monotonicNs();
  const long long end = seconds > 0 ? start + static_cast<long long>(seconds * 1e9) : 0;
  long long next = start;
  bool running = true;
  while (running) {
    // Events come first, so a resize is in place before the frame is drawn.
    running = s.wayland ? wayland::dispatch(s) : dispatchX11(s);
    long long now = monotonicNs();
    if (!running || (end && now >= end)) break;
    if (now >= next) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      if (drawFrame) drawFrame(data);
      eglSwapBuffers(s.egl, s.surface);
      now = monotonicNs();
      next += kFramePeriodNs;
      // Moves to the first tick after now. With next at 40 ms and the frame done at 130 ms, it
      // adds 90 / 40 * 40 + 40 = 120 and gives 160, dropping the ticks at 40, 80 and 120.
      if (next <= now) next += (now - next) / kFramePeriodNs * kFramePeriodNs + kFramePeriodNs;
      continue;
    }
    const long long wake = end && end < next ? end : next;
    if (s.wayland)
      wayland::wait(s, wake - now);
    else
      waitX11(s, wake - now);
  }
}

// EGL goes first because its surface and display rest on the native ones, and the context is
// unbound because a current one is not freed until released. The reset at the end leaves a second
// close nothing to free.
void close(Surface& s) {
  if (s.egl != EGL_NO_DISPLAY) {
    eglMakeCurrent(s.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (s.context != EGL_NO_CONTEXT) eglDestroyContext(s.egl, s.context);
    if (s.surface != EGL_NO_SURFACE) eglDestroySurface(s.egl, s.surface);
    eglTerminate(s.egl);
  }
  if (s.wayland) wayland::close(s);
  if (s.dpy) {
    if (s.window) XDestroyWindow(s.dpy, s.window);
    if (s.colormap) XFreeColormap(s.dpy, s.colormap);
    XCloseDisplay(s.dpy);
  }
  s = Surface{};
}

}  // namespace reference
