// Start-up in this process: the main window, the first frame before any
// message is taken (into a window the server shows, and the only paint of
// its showing), and what the window procedure does with each message.
#include <stdlib.h>

#include "gfx/context.h"
#include "gl_fixture.h"
#include "platform/win_base.h"
#include "platform/win_egl.h"

namespace {

TEST(StartUp, MainWindowFirstFrameAndMessageTable) {
  ASSERT_TRUE(gltest::server().running());
  harness::TempDir dir;
  ASSERT_TRUE(harness::writeTextFile(dir.file("tilt"), "0\n"));
  setenv("KWOMP_TILT_SOURCE", ("file:" + dir.file("tilt")).c_str(), 1);

  int before = gltest::swapCount;
  ASSERT_TRUE(startInstance(GetModuleHandleW(nullptr), SW_SHOW));
  EXPECT_EQ(gltest::swapCount, before + 1) << "the first paint draws one frame during start-up";
  ASSERT_NE(app.display, nullptr);
  ASSERT_NE(app.context, nullptr);
  HWND window = FindWindowW(L"VESKTRO", L"KwompGLES");
  ASSERT_NE(window, nullptr);
  Display* dpy = gltest::server().display();
  EXPECT_TRUE(harness::isViewable(dpy, static_cast<Window>(GetWindowNativeWindow(window))))
      << "the first frame went to a window the server was not showing";

  // The map and its exposures were answered by that frame: the loop brings
  // timer ticks, and no second paint.
  int paints = 0;
  int ticks = 0;
  const DWORD loopStart = GetTickCount();
  MSG msg;
  while (GetTickCount() - loopStart < 300 && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_PAINT) ++paints;
    if (msg.message == WM_TIMER) ++ticks;
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(paints, 0);
  EXPECT_GT(ticks, 3);

  struct Case {
    const char* what;
    UINT message;
    WPARAM wParam;
    bool pointerDown;
    int frames;
  };
  const Case cases[] = {
      {"frame timer", WM_TIMER, 1, false, 1},
      {"keep-awake timer", WM_TIMER, 2, false, 1},
      {"a timer of another id", WM_TIMER, 7, false, 1},
      {"paint", WM_PAINT, 0, false, 1},
      {"timer while the pointer is down", WM_TIMER, 1, true, 0},
      {"paint while the pointer is down", WM_PAINT, 0, true, 0},
      {"accelerator command", WM_COMMAND, 40000, false, 0},
      {"unknown message", WM_USER + 77, 0xFFFFFFFF, false, 0},
  };
  for (const Case& c : cases) {
    app.pointerDown = c.pointerDown;
    int start = gltest::swapCount;
    EXPECT_EQ(SendMessageW(window, c.message, c.wParam, -1), 0) << c.what;
    EXPECT_EQ(gltest::swapCount - start, c.frames) << c.what;
  }
  app.pointerDown = false;

  // The keep-awake tick resets the display's idle time.
  Sleep(300);
  auto idleBefore = harness::idleMillis(dpy);
  ASSERT_TRUE(idleBefore.has_value());
  SendMessageW(window, WM_TIMER, 2, 0);
  auto idleAfter = harness::idleMillis(dpy);
  ASSERT_TRUE(idleAfter.has_value());
  EXPECT_LT(*idleAfter, *idleBefore);

  // Destroying the window ends the loop with code 0; the teardown releases EGL.
  DestroyWindow(window);
  int taken = 0;
  while (GetMessageW(&msg, nullptr, 0, 0) && taken < 1000) {
    ++taken;
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 0u);
  shutDown(app);
  EXPECT_EQ(app.display, nullptr);
  EXPECT_EQ(app.surface, nullptr);
  EXPECT_EQ(app.context, nullptr);
}

}  // namespace
