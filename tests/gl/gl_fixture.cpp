/*
 * Gives each test a window and a GL context on a shared X server, and reads results back as images
 * and matrices. SetUp starts the server on first use, opens a window through createWindow, builds
 * the context on it and applies the program's state; TearDown undoes this in reverse. Windows
 * share one class whose procedure routes messages by handle, and pumpUntil drives that routing.
 */
#include "gl_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "gfx/context.h"
#include "platform/win_base.h"

namespace gltest {

// Runs on across tests, so a test has to compare against an earlier reading or reset it.
std::atomic<int> swapCount{0};

harness::XServer& server() {
  // Built once and never deleted, so it outlives every window. If the start fails, DISPLAY is left
  // alone and SetUp reports the failure through running().
  static harness::XServer* instance = [] {
    auto* s = new harness::XServer;
    harness::ServerOptions options;
    options.width = 480;
    options.height = 640;
    if (s->start(options)) {
      setenv("DISPLAY", s->displayName().c_str(), 1);
      // The private X server, even when the tests run in a Wayland session.
      unsetenv("WAYLAND_DISPLAY");
    }
    return s;
  }();
  return *instance;
}

namespace {

const WCHAR* const testClassName = L"GlTestWindow";

struct ProcSlot {
  HWND hwnd;
  WNDPROC proc;
};
std::vector<ProcSlot> procs;
// Set only while CreateWindowExW runs, when the new handle is not yet known to procs.
WNDPROC pendingProc = nullptr;

LRESULT routingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  for (const ProcSlot& slot : procs)
    if (slot.hwnd == hwnd) return slot.proc(hwnd, message, wParam, lParam);
  // Messages sent during creation arrive before the slot exists.
  if (pendingProc) return pendingProc(hwnd, message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

HWND createWindow(int width, int height, WNDPROC proc) {
  // Comes first so that DISPLAY is set before any platform call can connect.
  server();
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = routingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = testClassName;
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  pendingProc = proc ? proc : DefWindowProcW;
  HWND hwnd = CreateWindowExW(0, testClassName, L"gl test", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd) procs.push_back(ProcSlot{hwnd, pendingProc});
  pendingProc = nullptr;
  return hwnd;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  // A timer bounds every wait, so GetMessageW never blocks past the deadline.
  UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
  // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFFF0
  // to 0x10 is 32 ms.
  DWORD start = GetTickCount();
  // Tested before any message is taken, so a condition that already holds returns true with the
  // queue untouched.
  bool ok = done();
  while (!ok && static_cast<int>(GetTickCount() - start) < timeoutMs) {
    MSG msg;
    // WM_QUIT ends the wait early with false.
    if (!GetMessageW(&msg, nullptr, 0, 0)) break;
    DispatchMessageW(&msg);
    ok = done();
  }
  KillTimer(nullptr, timer);
  return ok;
}

void GlTest::SetUp() {
  ASSERT_TRUE(server().running()) << "no Xvfb for the gl tier";
  window = createWindow(width, height);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(createContext(gles, window));
  // GL calls need the context made just above.
  initGlState();
  updateViewport(gles, window);
  applyCamera();
}

void GlTest::TearDown() {
  // Released while its window still exists. Google Test also runs TearDown after a failed SetUp,
  // hence the null check below.
  releaseContext(gles);
  if (window) DestroyWindow(window);
  window = nullptr;
}

harness::Image GlTest::readFrame() const {
  harness::Image image(width, height);
  std::vector<GLubyte> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // GL's first row is the bottom one, so image row 0 comes from GL row 639 at height 640.
      // Alpha is dropped.
      const GLubyte* p = &rgba[(static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) * 4];
      image.set(x, y, harness::Rgb{p[0], p[1], p[2]});
    }
  }
  return image;
}

void GlTest::readMatrix(GLenum which, GLfloat out[16]) {
  // Anything but GL_PROJECTION reads the model-view matrix.
  glGetFloatv(which == GL_PROJECTION ? GL_PROJECTION_MATRIX : GL_MODELVIEW_MATRIX, out);
}

}  // namespace gltest

// Counts presents and hands each one on to EGL.
extern "C" EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  using SwapFn = EGLBoolean (*)(EGLDisplay, EGLSurface);
  static auto real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "eglSwapBuffers"));
  // Counted before forwarding, so a present that EGL rejects counts too.
  ++gltest::swapCount;
  return real ? real(display, surface) : EGL_FALSE;
}
