// floor: the least a program shaped like the game can cost. One undecorated
// window the size of the screen, the game's EGL configuration and OpenGL ES
// 1.1, and every 40 ms a clear and a present; nothing else. bench/compare
// measures the game against it.
//
//   floor [--seconds N]
//
// Frames follow a monotonic schedule (t0, t0 + 40 ms, ...): between them the
// program sleeps in ppoll() on the X connection until the next deadline, so
// there is no busy loop and no drift, and a late frame skips the ticks it
// missed instead of making them up. The first frame is presented at once. It
// ends on WM_DELETE_WINDOW, after N seconds, or with status 0 when the display
// connection is lost.
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long long kFramePeriodNs = 40'000'000;
constexpr long long kNsPerSecond = 1'000'000'000;

// The game's configuration: 5-6-5 colour, 16-bit depth, a window surface.
constexpr EGLint kConfigAttribs[] = {EGL_RED_SIZE,     5,
                                     EGL_GREEN_SIZE,   6,
                                     EGL_BLUE_SIZE,    5,
                                     EGL_ALPHA_SIZE,   0,
                                     EGL_DEPTH_SIZE,   16,
                                     EGL_STENCIL_SIZE, EGL_DONT_CARE,
                                     EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                                     EGL_NONE};
constexpr EGLint kContextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};

long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// Seconds to run, 0 for "until closed"; false on a bad command line.
bool parseArgs(int argc, char** argv, double& seconds) {
  seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") != 0 || i + 1 >= argc) return false;
    const char* text = argv[++i];
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value <= 0 ||
        value > 1e6)
      return false;
    seconds = value;
  }
  return true;
}

// NOTE: Xlib ends the process after an I/O error unless both handlers return;
// here the session is over, which is not a failure.
int onIoError(Display*) { return 0; }
void onIoErrorExit(Display*, void*) {
  static const char message[] = "floor: display connection lost\n";
  ssize_t ignored = write(2, message, sizeof message - 1);
  (void)ignored;
  _exit(0);
}

struct FloorWindow {
  ::Window id = 0;
  Atom deleteWindow = 0;
  Colormap colormap = 0;
};

// An undecorated top-level window covering the screen, in the config's visual.
bool createWindow(Display* dpy, EGLDisplay egl, EGLConfig config, FloorWindow& out) {
  const int screen = DefaultScreen(dpy);
  const ::Window root = RootWindow(dpy, screen);
  EGLint visualId = 0;
  eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &visualId);
  XVisualInfo want{};
  want.visualid = static_cast<VisualID>(visualId);
  int count = 0;
  XVisualInfo* info = XGetVisualInfo(dpy, VisualIDMask, &want, &count);
  Visual* visual = info && count > 0 ? info->visual : DefaultVisual(dpy, screen);
  const int depth = info && count > 0 ? info->depth : DefaultDepth(dpy, screen);
  if (info) XFree(info);

  XSetWindowAttributes attrs{};
  out.colormap = XCreateColormap(dpy, root, visual, AllocNone);
  attrs.colormap = out.colormap;
  attrs.background_pixel = 0;
  attrs.border_pixel = 0;
  attrs.event_mask = StructureNotifyMask | ExposureMask;
  const unsigned width = static_cast<unsigned>(DisplayWidth(dpy, screen));
  const unsigned height = static_cast<unsigned>(DisplayHeight(dpy, screen));
  out.id = XCreateWindow(dpy, root, 0, 0, width, height, 0, depth, InputOutput, visual,
                         CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
  if (!out.id) return false;

  XClassHint cls{};
  char name[] = "floor";
  char className[] = "Floor";
  cls.res_name = name;
  cls.res_class = className;
  XSetClassHint(dpy, out.id, &cls);
  XStoreName(dpy, out.id, "floor");
  out.deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, out.id, &out.deleteWindow, 1);
  // flags, functions, decorations, input mode, status: decorations off.
  const long motifHints[5] = {1L << 1, 0, 0, 0, 0};
  const Atom motif = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  XChangeProperty(dpy, out.id, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motifHints), 5);
  XMapWindow(dpy, out.id);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  if (!parseArgs(argc, argv, seconds)) {
    std::fprintf(stderr, "usage: floor [--seconds N]   (N > 0)\n");
    return 2;
  }
  XSetIOErrorHandler(onIoError);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "floor: cannot open display \"%s\"\n", XDisplayName(nullptr));
    return 1;
  }
  XSetIOErrorExitHandler(dpy, onIoErrorExit, nullptr);

  EGLDisplay egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(dpy));
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr) ||
      !eglChooseConfig(egl, kConfigAttribs, &config, 1, &configs) || configs < 1) {
    std::fprintf(stderr, "floor: no EGL configuration (error 0x%x)\n", eglGetError());
    XCloseDisplay(dpy);
    return 1;
  }
  FloorWindow window;
  if (!createWindow(dpy, egl, config, window)) {
    std::fprintf(stderr, "floor: cannot create the window\n");
    eglTerminate(egl);
    XCloseDisplay(dpy);
    return 1;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  EGLSurface surface = eglCreateWindowSurface(
      egl, config, static_cast<EGLNativeWindowType>(window.id), nullptr);
  EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, kContextAttribs);
  if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(egl, surface, surface, context)) {
    std::fprintf(stderr, "floor: cannot set up OpenGL ES (error 0x%x)\n", eglGetError());
    if (context != EGL_NO_CONTEXT) eglDestroyContext(egl, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
    eglTerminate(egl);
    XCloseDisplay(dpy);
    return 1;
  }
  glClearColor(0, 0, 0, 1);

  const long long start = monotonicNs();
  const long long end = seconds > 0 ? start + static_cast<long long>(seconds * 1e9) : 0;
  long long next = start;
  const int fd = ConnectionNumber(dpy);
  bool running = true;
  while (running) {
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == ClientMessage && event.xclient.format == 32 &&
          static_cast<Atom>(event.xclient.data.l[0]) == window.deleteWindow)
        running = false;
      else if (event.type == ConfigureNotify)
        glViewport(0, 0, event.xconfigure.width, event.xconfigure.height);
    }
    long long now = monotonicNs();
    if (!running || (end && now >= end)) break;
    if (now >= next) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      eglSwapBuffers(egl, surface);
      now = monotonicNs();
      next += kFramePeriodNs;
      if (next <= now) next += (now - next) / kFramePeriodNs * kFramePeriodNs + kFramePeriodNs;
      continue;
    }
    const long long wake = end && end < next ? end : next;
    const long long wait = wake - now;
    const timespec timeout{static_cast<time_t>(wait / kNsPerSecond),
                           static_cast<long>(wait % kNsPerSecond)};
    XFlush(dpy);
    pollfd p{fd, POLLIN, 0};
    ppoll(&p, 1, &timeout, nullptr);
  }

  eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(egl, context);
  eglDestroySurface(egl, surface);
  eglTerminate(egl);
  XDestroyWindow(dpy, window.id);
  XFreeColormap(dpy, window.colormap);
  XCloseDisplay(dpy);
  return 0;
}
