// Drives the Wayland display backend's table directly, without the Windows
// CE core: connects, makes the main window full screen, draws into it with
// EGL on the Wayland platform, and prints every event as one line on
// standard output, so a test (or a person) can watch the backend alone.
//
//   kwomp_wayland_probe [--frames N] [--colour RRGGBB] [--class NAME]
//                       [--dialog TEXT] [--single] [--idle] [--windowed]
//                       [--idle-while-focused] [--stop-after N]
//
// --frames N     draw N frames, 40 ms apart, then end (default: until closed)
// --colour       the clear colour (default 2040c0)
// --dialog TEXT  shows a dialog with TEXT and an OK button instead, until
//                OK, Enter, Escape or close
// --single       takes the single-copy claim first; another copy running:
//                asks it to come to the front and ends with 0
// --idle         holds the idle inhibitor from the start
// --windowed     does not ask for full screen
// --stop-after N presents N frames, then none (as the game does while a
//                finger is held down), still handling events
// --idle-while-focused  holds the idle inhibitor while the window has the
//                keyboard and gives it back when it loses it, as the core
//                does when its window is deactivated
//
// Lines: "connected DISPLAY", "screen W H", "running-copy", "configured X Y W H",
// "exposed", "focus in|out", "seen yes|no", "button down|up X Y", "key down|up SYM SCAN
// ctrl shift alt", "close", "pointer X Y", "portal ID", "egl OK|failed STEP",
// "drawn N" every 25 frames, "frames N" at the end, and "done".
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/backend.h"

namespace {

std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string describe(const NativeEvent& e) {
  char text[160];
  switch (e.kind) {
    case NativeEvent::Exposed:
      return "exposed";
    case NativeEvent::Configured:
      std::snprintf(text, sizeof text, "configured %d %d %d %d", e.x, e.y, e.width, e.height);
      return text;
    case NativeEvent::Focus:
      return e.down ? "focus in" : "focus out";
    case NativeEvent::Button:
      std::snprintf(text, sizeof text, "button %s %d %d", e.down ? "down" : "up", e.x, e.y);
      return text;
    case NativeEvent::Key:
      std::snprintf(text, sizeof text, "key %s 0x%x %u %d %d %d", e.down ? "down" : "up", e.keysym,
                    static_cast<unsigned>(e.scanCode), e.control, e.shift, e.alt);
      return text;
    case NativeEvent::CloseRequest:
      return "close";
    case NativeEvent::Visibility:
      return e.down ? "seen yes" : "seen no";
    default:
      return "none";
  }
}

struct Gl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
};

bool createGl(const Backend& b, NativeWindow window, Gl* gl) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return say("egl failed getPlatformDisplay"), false;
  gl->display = getPlatformDisplay(b.eglPlatform(), b.eglNativeDisplay(), nullptr);
  if (gl->display == EGL_NO_DISPLAY || !eglInitialize(gl->display, nullptr, nullptr))
    return say("egl failed initialize"), false;
  const EGLint attributes[] = {EGL_RED_SIZE,   5,  EGL_GREEN_SIZE,   6, EGL_BLUE_SIZE,    5,
                               EGL_DEPTH_SIZE, 16, EGL_SURFACE_TYPE, EGL_WINDOW_BIT,    EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_ES_BIT, EGL_NONE};
  // The first config of 24 colour bits or fewer, as the game takes (EGL
  // sorts deeper ones first, which some compositors show black).
  EGLConfig configs[64];
  EGLint count = 0;
  if (!eglChooseConfig(gl->display, attributes, configs, 64, &count) || count < 1)
    return say("egl failed config"), false;
  EGLConfig config = configs[0];
  for (EGLint i = count - 1; i >= 0; --i) {
    EGLint red = 0, green = 0, blue = 0;
    eglGetConfigAttrib(gl->display, configs[i], EGL_RED_SIZE, &red);
    eglGetConfigAttrib(gl->display, configs[i], EGL_GREEN_SIZE, &green);
    eglGetConfigAttrib(gl->display, configs[i], EGL_BLUE_SIZE, &blue);
    if (red + green + blue <= 24) config = configs[i];
  }
  gl->surface = eglCreateWindowSurface(gl->display, config,
                                       reinterpret_cast<EGLNativeWindowType>(b.eglNativeWindow(window)), nullptr);
  if (gl->surface == EGL_NO_SURFACE) return say("egl failed surface"), false;
  gl->context = eglCreateContext(gl->display, config, EGL_NO_CONTEXT, nullptr);
  if (gl->context == EGL_NO_CONTEXT) return say("egl failed context"), false;
  if (!eglMakeCurrent(gl->display, gl->surface, gl->surface, gl->context)) return say("egl failed current"), false;
  // Presents paced by the probe's own timer, as the game's are: a hidden
  // window gets no frame callbacks to wait for.
  eglSwapInterval(gl->display, 0);
  say("egl OK");
  return true;
}

// Lays a dialog out as the platform's message box does: lines, margins and
// a centred OK button.
DialogView layOut(const Backend& b, const std::string& text, int* width, int* height) {
  DialogView v;
  v.margin = 16;
  v.lineHeight = b.lineHeight();
  std::u32string line;
  for (unsigned char c : text) {
    if (c == '\n') {
      v.lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  v.lines.push_back(line);
  int widest = 0;
  for (const auto& l : v.lines) widest = std::max(widest, b.measureText(l));
  v.buttonWidth = 80;
  v.buttonHeight = 26;
  *width = std::max(220, widest + 2 * v.margin);
  *height = v.margin + static_cast<int>(v.lines.size()) * v.lineHeight + v.margin + v.buttonHeight + v.margin;
  v.buttonX = (*width - v.buttonWidth) / 2;
  v.buttonY = *height - v.margin - v.buttonHeight;
  return v;
}

int runDialog(const Backend& b, const std::string& text) {
  NativeWindowRequest request;
  request.kind = NativeWindowRequest::Dialog;
  request.title = "Error";
  request.className = "MessageBox";
  request.appId = "MessageBox";
  request.topmost = true;
  DialogView view = layOut(b, text, &request.width, &request.height);
  const NativeWindow dialog = b.createWindow(request);
  if (dialog == NativeWindow::none) return say("dialog failed"), 1;
  b.showWindow(dialog, true);
  for (;;) {
    NativeEvent e;
    while (b.nextEvent(&e)) {
      say(describe(e));
      const bool inButton = e.x >= view.buttonX && e.x < view.buttonX + view.buttonWidth && e.y >= view.buttonY &&
                            e.y < view.buttonY + view.buttonHeight;
      if (e.kind == NativeEvent::Exposed) b.drawDialog(dialog, view);
      if (e.kind == NativeEvent::CloseRequest) return say("done"), 0;
      if (e.kind == NativeEvent::Key && e.down && (e.keysym == 0xff0d || e.keysym == 0xff8d || e.keysym == 0xff1b))
        return say("done"), 0;
      if (e.kind == NativeEvent::Button && e.down && inButton) {
        view.pressed = true;
        b.drawDialog(dialog, view);
      }
      if (e.kind == NativeEvent::Button && !e.down && view.pressed) {
        view.pressed = false;
        b.drawDialog(dialog, view);
        if (inButton) return say("done"), 0;
      }
    }
    b.waitUntil(INT64_MAX);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long frames = -1;
  unsigned colour = 0x2040c0;
  std::string className = "ProbeClass";
  std::string dialogText;
  bool dialog = false, single = false, idle = false, windowed = false, idleWhileFocused = false;
  long stopAfter = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--frames" && hasValue) {
      frames = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--colour" && hasValue) {
      colour = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 16));
    } else if (arg == "--class" && hasValue) {
      className = argv[++i];
    } else if (arg == "--dialog" && hasValue) {
      dialog = true;
      dialogText = argv[++i];
    } else if (arg == "--single") {
      single = true;
    } else if (arg == "--idle") {
      idle = true;
    } else if (arg == "--windowed") {
      windowed = true;
    } else if (arg == "--stop-after" && hasValue) {
      stopAfter = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--idle-while-focused") {
      idleWhileFocused = true;
    } else {
      std::fprintf(stderr, "kwomp_wayland_probe: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  const Backend& b = waylandBackend;
  ConnectFailure failure;
  if (!b.connect(&failure)) {
    say("no display " + failure.display + " (" + failure.cause + ")");
    return 0;
  }
  say("connected");
  int screenWidth = 0, screenHeight = 0;
  b.screenSize(&screenWidth, &screenHeight);
  say("screen " + std::to_string(screenWidth) + " " + std::to_string(screenHeight));

  if (single) {
    // The probe has no core: a window's app id is its class name (--class).
    if (const NativeWindow other = b.findRunningCopy(className, className, "KwompGLES"); other != NativeWindow::none) {
      say("running-copy");
      b.activate(other);
      return 0;
    }
  }
  if (dialog) return runDialog(b, dialogText);

  NativeWindowRequest request;
  request.className = className;
  request.appId = className;
  request.title = "KwompGLES";
  request.width = screenWidth > 0 ? screenWidth : 480;
  request.height = screenHeight > 0 ? screenHeight : 640;
  request.undecorated = true;
  request.topmost = true;
  request.hideCursor = true;
  const NativeWindow window = b.createWindow(request);
  if (window == NativeWindow::none) return say("window failed"), 1;
  if (!windowed) b.setFullScreen(window, true);
  b.showWindow(window, true);
  if (idle) b.resetIdle();
  Gl gl;
  if (!createGl(b, window, &gl)) return 1;

  int width = request.width, height = request.height;
  long drawn = 0;
  std::int64_t next = nowNs();
  int lastPointerX = -1, lastPointerY = -1;
  std::string lastPortal;
  for (;;) {
    NativeEvent e;
    while (b.nextEvent(&e)) {
      say(describe(e));
      if (e.kind == NativeEvent::Configured) {
        width = e.width;
        height = e.height;
      }
      if (e.kind == NativeEvent::Focus && idleWhileFocused) {
        if (e.down)
          b.resetIdle();
        else
          b.releaseIdle();
      }
      if (e.kind == NativeEvent::CloseRequest) {
        b.destroyWindow(window);
        say("done");
        return 0;
      }
    }
    const std::int64_t now = nowNs();
    if (stopAfter >= 0 && drawn >= stopAfter) {
      b.waitUntil(INT64_MAX);
      continue;
    }
    if (now >= next) {
      glViewport(0, 0, width, height);
      glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                   static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                   static_cast<float>(colour & 0xFF) / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      eglSwapBuffers(gl.display, gl.surface);
      ++drawn;
      if (drawn % 25 == 0) say("drawn " + std::to_string(drawn));
      next += 40'000'000;
      if (next < now) next = now + 40'000'000;
      int px = 0, py = 0;
      if (b.pointerPosition(&px, &py) && (px != lastPointerX || py != lastPointerY)) {
        lastPointerX = px;
        lastPointerY = py;
        say("pointer " + std::to_string(px) + " " + std::to_string(py));
      }
      const std::string portal = b.portalWindowId(window);
      if (portal != lastPortal) {
        lastPortal = portal;
        say("portal " + portal);
      }
      if (frames >= 0 && drawn >= frames) {
        say("frames " + std::to_string(drawn));
        b.destroyWindow(window);
        say("done");
        return 0;
      }
    }
    b.waitUntil(next);
  }
}
