// The gl tier's fixture: a real Mesa context on a private Xvfb, made through
// the platform's window and the program's own createContext.
//
// One Xvfb serves the whole test process (the platform keeps one display
// connection per process); DISPLAY points at it before the platform first
// connects. Each test gets a fresh window and context, with the program's
// initial GL state, viewport, projection and camera in force.
#pragma once

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <atomic>

#include "app/gles_app.h"
#include "harness/harness.h"
#include "platform/win_user.h"

namespace gltest {

// The process's server, started on first use at 480 x 640.
harness::XServer& server();

// Presents counted by the test executable's own eglSwapBuffers, which
// passes every call on to EGL.
extern std::atomic<int> swapCount;

// A visible top-level window of the test class, of the given size, at (0, 0).
// Messages go to `proc` (DefWindowProcW when null).
HWND createWindow(int width, int height, WNDPROC proc = nullptr);

// Runs the message loop until `done` holds or `timeoutMs` passes; true when done.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);

class GlTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The back buffer as it stands, top row first (read before the swap).
  harness::Image readFrame() const;
  // Model-view and projection matrices as GL holds them (column-major).
  static void readMatrix(GLenum which, GLfloat out[16]);

  int width = 480;
  int height = 640;
  HWND window = nullptr;
  GlesApp gles;
};

}  // namespace gltest
