// The EGL context of the main window, the initial GL state, the projection
// and the camera.
#include "gfx/context.h"

#include <cmath>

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

// EGL calls count as failed when they report success but leave an error behind.
bool eglClean() { return eglGetError() == EGL_SUCCESS; }

// Converts to 16.16 fixed point the way the projection needs: multiply in
// single precision, then truncate toward zero.
GLfixed toFixed(float value) { return static_cast<GLfixed>(value * 65536.0f); }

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

bool createContext(GlesApp& gles, HWND window) {
  gles.display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(GetWindowDC(window)));
  if (gles.display == EGL_NO_DISPLAY) return false;

  EGLint major = 0, minor = 0;
  if (!eglInitialize(gles.display, &major, &minor) || !eglClean()) return false;

  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(gles.display, configAttributes, &config, 1, &count) || !eglClean() || count < 1)
    return false;

  gles.surface = eglCreateWindowSurface(gles.display, config,
                                        reinterpret_cast<EGLNativeWindowType>(window), nullptr);
  if (gles.surface == EGL_NO_SURFACE || !eglClean()) return false;

  gles.context = eglCreateContext(gles.display, config, EGL_NO_CONTEXT, nullptr);
  if (gles.context == EGL_NO_CONTEXT || !eglClean()) return false;

  if (!eglMakeCurrent(gles.display, gles.surface, gles.surface, gles.context) || !eglClean()) return false;
  return true;
}

void initGlState() {
  glClearColorx(0, 0, 0, 65536);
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
  glEnable(GL_TEXTURE_2D);
}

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
