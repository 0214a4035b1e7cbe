// The EGL rendering context of the main window, the GL state every frame
// relies on, the perspective projection and the camera.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>

#include "gfx/fixed_point.h"
#include "gfx/gles_app.h"
#include "platform/win_types.h"

// EGL config attributes: 16-bit colour (5-6-5), no alpha, 16-bit depth, a
// window surface; closed by EGL_NONE, with one more EGL_NONE after it.
extern const EGLint configAttributes[16];

// Half of the vertical field of view, in radians (exact in single precision).
inline constexpr double halfFieldOfView = 0.39269953966140747;
inline constexpr GLfixed nearPlaneFixed = fixedOne;        // 1.0
inline constexpr GLfixed farPlaneFixed = 250 * fixedOne;    // 250.0, 16384000

// The frustum that setPerspective hands to glFrustumx, in 16.16 fixed point.
struct Frustum {
  GLfixed left, right, bottom, top, zNear, zFar;
};
// The frustum for a picture of the given size, with its fixed-point truncation.
Frustum perspectiveFrustum(int width, int height);

// The part of a window that the picture is drawn in, in window pixels, with
// rows counted from the top of the window.
struct PictureRect {
  int x, y, width, height;
};
// The whole window when it is at least as wide as 3:4. A narrower window (a
// tall phone panel) gets the largest 3:4 rectangle across its full width,
// centred vertically, so that nothing laid out for 3:4 is cut off at the
// sides; the bands above and below stay black.
PictureRect pictureRect(int width, int height);

// How createContext asks EGL for the display: for the native display's own
// platform, with EGL 1.5's eglGetPlatformDisplay or EGL_EXT_platform_base's
// eglGetPlatformDisplayEXT (each paired with its window-surface call), or,
// where EGL offers neither for that platform, with eglGetDisplay, which
// guesses the platform from the pointer.
enum class DisplayRoute { PlainDisplay, PlatformDisplay, PlatformDisplayExt };
// The route for a native platform (an EGL platform enum, 0 when unknown),
// given EGL's client extensions (eglQueryString(EGL_NO_DISPLAY,
// EGL_EXTENSIONS); null where EGL has none) and whether the EGL 1.5 and the
// EXT pair of calls resolve.
DisplayRoute displayRoute(unsigned platform, const char* clientExtensions, bool haveCoreCalls,
                          bool haveExtCalls);
// Whether a space-separated extension list names the extension, as a whole word.
bool hasExtension(const char* list, const char* name);

// Creates display, surface and context for the window and makes them
// current. On failure it stops at the failed step, keeps the handles made so
// far, and writes one line to standard error saying what failed.
bool createContext(GlesApp& app, HWND window);
void initGlState();
void updateViewport(GlesApp& app, HWND window);
void setPerspective(GlesApp& app, HWND window);
void applyCamera();
void releaseContext(GlesApp& app);

// The frame all text is drawn in, composed onto the camera: a translation,
// then a turn about (0, 0, 1), then a uniform scale with a z factor of 0.
// The two half turns cancel, so text stands upright, and text units grow
// rightward and upward from near the bottom-left corner of the view: a text
// point (tx, ty) at scale s lands at eye coordinates (s tx - 70, s ty - 100, -239).
struct TextFrame {
  GLfloat x, y, z;
  GLfloat turnDegrees;
};
inline constexpr TextFrame textTransform{70.0f, 100.0f, 1.0f, 180.0f};
// Composes textTransform at the given scale onto the model-view matrix; the
// caller brackets it with a matrix push and pop. A later glScalef composes
// onto the scale.
void applyTextTransform(float scale);
// Sets the current colour to opaque white, in fixed point.
void setOpaqueWhite();
