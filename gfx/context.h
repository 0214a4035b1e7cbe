// The EGL rendering context of the main window, the GL state every frame
// relies on, the perspective projection and the camera.
#pragma once

#include <EGL/egl.h>
#include <GLES/gl.h>

#include "app/gles_app.h"

// EGL config attributes: 16-bit colour (5-6-5), no alpha, 16-bit depth, a
// window surface; closed by EGL_NONE, with one more EGL_NONE after it.
extern const EGLint configAttributes[16];

// Half of the vertical field of view, in radians (exact in single precision).
inline constexpr double halfFieldOfView = 0.39269953966140747;
inline constexpr GLfixed nearPlaneFixed = 65536;     // 1.0
inline constexpr GLfixed farPlaneFixed = 16384000;   // 250.0

// The frustum that setPerspective hands to glFrustumx, in 16.16 fixed point.
struct Frustum {
  GLfixed left, right, bottom, top, zNear, zFar;
};
// The frustum for a window of the given size, with its fixed-point truncation.
Frustum perspectiveFrustum(int width, int height);

bool createContext(GlesApp& app, HWND window);
void initGlState();
void updateViewport(GlesApp& app, HWND window);
void setPerspective(GlesApp& app, HWND window);
void applyCamera();
void releaseContext(GlesApp& app);
