// The EGL context of the main window, the initial GL state, the projection
// and the camera.
#include "gfx/context.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/gl_state.h"
#include "platform/error_line.h"
#include "platform/win_egl.h"
#include "platform/win_user.h"

const EGLint configAttributes[16] = {
    EGL_RED_SIZE,     5,
    EGL_GREEN_SIZE,   6,
    EGL_BLUE_SIZE,    5,
    EGL_ALPHA_SIZE,   0,
    EGL_DEPTH_SIZE,   16,
    EGL_STENCIL_SIZE, EGL_DONT_CARE,
    EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
    EGL_NONE,         EGL_NONE,
};

namespace {

// Says on standard error that drawing cannot be set up, and why.
bool contextFailed(const char* what, EGLint error) {
  if (error == EGL_SUCCESS)
    WriteProgramError("cannot draw: %s", what);
  else
    WriteProgramError("cannot draw: %s (EGL error 0x%04X)", what, static_cast<unsigned>(error));
  return false;
}

// Ends an EGL step. EGL calls count as failed when they report success but
// leave an error behind.
bool stepDone(bool succeeded, const char* failure) {
  EGLint error = eglGetError();
  if (succeeded && error == EGL_SUCCESS) return true;
  return contextFailed(failure, error);
}

// "this 16-bit screen", for the messages about what EGL offers.
struct ScreenName {
  char text[48];
};
ScreenName screenName(HDC dc) {
  ScreenName name{};
  int depth = GetDeviceCaps(dc, BITSPIXEL);
  if (depth > 0)
    std::snprintf(name.text, sizeof name.text, "this %d-bit screen", depth);
  else
    std::snprintf(name.text, sizeof name.text, "this screen");
  return name;
}

// The name part of a platform's extensions (EGL_KHR_platform_x11, ...).
const char* platformExtensionSuffix(unsigned platform) {
  switch (platform) {
    case EGL_PLATFORM_X11_KHR: return "x11";
    case EGL_PLATFORM_WAYLAND_KHR: return "wayland";
    default: return nullptr;
  }
}

// The calls of both platform routes, where EGL has them.
struct PlatformCalls {
  PFNEGLGETPLATFORMDISPLAYPROC getDisplay;
  PFNEGLCREATEPLATFORMWINDOWSURFACEPROC createWindowSurface;
  PFNEGLGETPLATFORMDISPLAYEXTPROC getDisplayExt;
  PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC createWindowSurfaceExt;
};

PlatformCalls platformCalls() {
  PlatformCalls calls{};
  calls.getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(eglGetProcAddress("eglGetPlatformDisplay"));
  calls.createWindowSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEPROC>(
      eglGetProcAddress("eglCreatePlatformWindowSurface"));
  calls.getDisplayExt =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  calls.createWindowSurfaceExt = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
      eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
  return calls;
}

EGLDisplay getDisplay(DisplayRoute route, const PlatformCalls& calls, unsigned platform, HDC dc) {
  switch (route) {
    case DisplayRoute::PlatformDisplay: return calls.getDisplay(platform, dc, nullptr);
    case DisplayRoute::PlatformDisplayExt: return calls.getDisplayExt(platform, dc, nullptr);
    case DisplayRoute::PlainDisplay: break;
  }
  return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(dc));
}

// NOTE: the platform calls take a pointer to the native window (on X11 the
// address of the window id), eglCreateWindowSurface the native window itself.
EGLSurface createWindowSurface(DisplayRoute route, const PlatformCalls& calls, EGLDisplay display,
                               EGLConfig config, HWND window) {
  switch (route) {
    case DisplayRoute::PlatformDisplay:
      return calls.createWindowSurface(display, config, GetWindowPlatformWindow(window), nullptr);
    case DisplayRoute::PlatformDisplayExt:
      return calls.createWindowSurfaceExt(display, config, GetWindowPlatformWindow(window), nullptr);
    case DisplayRoute::PlainDisplay: break;
  }
  return eglCreateWindowSurface(display, config,
                                reinterpret_cast<EGLNativeWindowType>(GetWindowNativeWindow(window)), nullptr);
}

// The first of the configs whose colour is no deeper than the screen's
// (0: unknown, the first of all).
// NOTE: where windows have no visuals to match (Wayland), EGL sorts the
// deepest colour first whatever minimum sizes are asked for, and Mesa's
// 10-bit configs come out black on compositors that cannot show such
// buffers (phoc and weston drawing with pixman).
EGLConfig firstConfigWithin(EGLDisplay display, const std::vector<EGLConfig>& configs, int depth) {
  if (depth > 0) {
    for (EGLConfig config : configs) {
      EGLint red = 0, green = 0, blue = 0;
      eglGetConfigAttrib(display, config, EGL_RED_SIZE, &red);
      eglGetConfigAttrib(display, config, EGL_GREEN_SIZE, &green);
      eglGetConfigAttrib(display, config, EGL_BLUE_SIZE, &blue);
      if (red + green + blue <= depth) return config;
    }
  }
  return configs.front();
}

// The first config that configAttributes match and whose native visual is
// the window's (any, where the window needs none in particular): a config of
// another visual draws garbage into the window or nothing at all. Null with a
// line on standard error when there is none.
EGLConfig chooseWindowConfig(EGLDisplay display, HWND window, HDC dc) {
  EGLint count = 0;
  if (!stepDone(eglChooseConfig(display, configAttributes, nullptr, 0, &count) == EGL_TRUE,
                "EGL cannot list its configurations"))
    return nullptr;
  std::vector<EGLConfig> configs(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count > 0 && !stepDone(eglChooseConfig(display, configAttributes, configs.data(), count, &count) == EGL_TRUE,
                             "EGL cannot list its configurations"))
    return nullptr;
  configs.resize(static_cast<std::size_t>(count > 0 ? count : 0));
  if (configs.empty()) {
    char what[160];
    std::snprintf(what, sizeof what,
                  "EGL has no configuration of 5-6-5 colour or more with a 16-bit depth buffer for %s",
                  screenName(dc).text);
    contextFailed(what, eglGetError());
    return nullptr;
  }
  unsigned visual = GetWindowNativeVisual(window);
  if (visual == 0) return firstConfigWithin(display, configs, GetDeviceCaps(dc, BITSPIXEL));
  for (EGLConfig config : configs) {
    EGLint id = 0;
    if (eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &id) && static_cast<unsigned>(id) == visual)
      return config;
  }
  char what[160];
  std::snprintf(what, sizeof what, "none of EGL's %zu configurations draws to the window's visual 0x%X on %s",
                configs.size(), visual, screenName(dc).text);
  contextFailed(what, eglGetError());
  return nullptr;
}

// Converts to 16.16 fixed point the way the projection needs: multiply in
// single precision, then truncate toward zero.
GLfixed toFixed(float value) { return static_cast<GLfixed>(value * static_cast<float>(fixedOne)); }

struct WindowSize {
  int width;
  int height;
};

WindowSize windowSize(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return WindowSize{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

Frustum perspectiveFrustum(int width, int height) {
  float aspect = static_cast<float>(width) / static_cast<float>(height);
  auto t = static_cast<float>(std::tan(halfFieldOfView));
  GLfixed right = toFixed(t * aspect);
  return Frustum{-right, right, toFixed(-t), toFixed(t), nearPlaneFixed, farPlaneFixed};
}

PictureRect pictureRect(int width, int height) {
  // width / height < 3 / 4, without rounding.
  if (static_cast<long long>(width) * 4 >= static_cast<long long>(height) * 3)
    return PictureRect{0, 0, width, height};
  int pictureHeight = static_cast<int>(static_cast<long long>(width) * 4 / 3);
  return PictureRect{0, (height - pictureHeight) / 2, width, pictureHeight};
}

bool hasExtension(const char* list, const char* name) {
  if (!list || !name || !*name) return false;
  std::size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[length] == '\0' || p[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

DisplayRoute displayRoute(unsigned platform, const char* clientExtensions, bool haveCoreCalls,
                          bool haveExtCalls) {
  const char* suffix = platformExtensionSuffix(platform);
  if (!suffix || !clientExtensions) return DisplayRoute::PlainDisplay;
  char khr[64], ext[64];
  std::snprintf(khr, sizeof khr, "EGL_KHR_platform_%s", suffix);
  std::snprintf(ext, sizeof ext, "EGL_EXT_platform_%s", suffix);
  if (haveCoreCalls && hasExtension(clientExtensions, khr)) return DisplayRoute::PlatformDisplay;
  if (haveExtCalls && hasExtension(clientExtensions, "EGL_EXT_platform_base") &&
      hasExtension(clientExtensions, ext))
    return DisplayRoute::PlatformDisplayExt;
  return DisplayRoute::PlainDisplay;
}

bool createContext(GlesApp& gles, HWND window) {
  HDC dc = GetWindowDC(window);
  unsigned platform = GetWindowDCPlatform(dc);
  PlatformCalls calls = platformCalls();
  DisplayRoute route = displayRoute(platform, eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                                    calls.getDisplay && calls.createWindowSurface,
                                    calls.getDisplayExt && calls.createWindowSurfaceExt);
  gles.display = getDisplay(route, calls, platform, dc);
  if (gles.display == EGL_NO_DISPLAY) return contextFailed("EGL gives no display for the window", eglGetError());

  EGLint major = 0, minor = 0;
  char what[96];
  std::snprintf(what, sizeof what, "EGL cannot be initialised on %s", screenName(dc).text);
  if (!stepDone(eglInitialize(gles.display, &major, &minor) == EGL_TRUE, what)) return false;

  EGLConfig config = chooseWindowConfig(gles.display, window, dc);
  if (!config) return false;

  gles.surface = createWindowSurface(route, calls, gles.display, config, window);
  if (!stepDone(gles.surface != EGL_NO_SURFACE, "EGL cannot make a surface for the window")) return false;

  gles.context = eglCreateContext(gles.display, config, EGL_NO_CONTEXT, nullptr);
  if (!stepDone(gles.context != EGL_NO_CONTEXT, "EGL cannot create an OpenGL ES context")) return false;

  if (!stepDone(eglMakeCurrent(gles.display, gles.surface, gles.surface, gles.context) == EGL_TRUE,
                "EGL cannot make the context current"))
    return false;
  // NOTE: on Wayland the driver waits in eglSwapBuffers for the compositor's
  // next frame callback, which never comes while the window is hidden
  // (another window in front, a phone's app switcher): the message loop
  // would stop there, and with it closing and raising the window. The frame
  // timer paces the frames, so the swap need not wait.
  if (platform == EGL_PLATFORM_WAYLAND_KHR) eglSwapInterval(gles.display, 0);
  return true;
}

void initGlState() {
  glClearColorx(0, 0, 0, fixedOne);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glShadeModel(GL_SMOOTH);
}

void updateViewport(GlesApp& gles, HWND window) {
  if (!gles.display) return;
  WindowSize size = windowSize(window);
  PictureRect picture = pictureRect(size.width, size.height);
  // GL counts viewport rows from the bottom of the window.
  glViewport(picture.x, size.height - picture.y - picture.height, picture.width, picture.height);
  setPerspective(gles, window);
}

void setPerspective(GlesApp&, HWND window) {
  WindowSize size = windowSize(window);
  PictureRect picture = pictureRect(size.width, size.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  Frustum f = perspectiveFrustum(picture.width, picture.height);
  glFrustumx(f.left, f.right, f.bottom, f.top, f.zNear, f.zFar);
  glMatrixMode(GL_MODELVIEW);
}

void applyCamera() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -240.0f);
  glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
  setCapability(GL_TEXTURE_2D, true);
}

void applyTextTransform(float scale) {
  glTranslatef(textTransform.x, textTransform.y, textTransform.z);
  glRotatef(textTransform.turnDegrees, 0.0f, 0.0f, 1.0f);
  glScalef(scale, scale, 0.0f);
}

void setOpaqueWhite() { setColorx(fixedOne, fixedOne, fixedOne, fixedOne); }

void releaseContext(GlesApp& gles) {
  eglMakeCurrent(gles.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (gles.surface) {
    eglDestroySurface(gles.display, gles.surface);
    gles.surface = nullptr;
  }
  if (gles.context) {
    eglDestroyContext(gles.display, gles.context);
    gles.context = nullptr;
  }
  if (gles.display) {
    eglTerminate(gles.display);
    gles.display = nullptr;
  }
}
