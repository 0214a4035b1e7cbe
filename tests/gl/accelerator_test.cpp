// Key input through the real X server: translation to virtual keys and the
// accelerator table of the program's resources.
#include "gl_fixture.h"
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

#include "platform/win_base.h"
#include "platform/win_egl.h"
#include "res/resource_ids.h"

namespace {

using namespace std::chrono_literals;

// Filled by recordingProc in order of arrival and read by keysDown and commands; shared by the
// tests, so SetUp empties it.
std::vector<MSG> dispatched;

// Sees only what gets past the accelerator step in pumpFor, plus the WM_COMMAND messages that step
// sends straight to the window.
LRESULT recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_COMMAND) dispatched.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class Accelerators : public testing::Test {
 protected:
  void SetUp() override {
    window = gltest::createWindow(200, 200, recordingProc);
    ASSERT_NE(window, nullptr);
    dpy = gltest::server().display();
    Window xwindow = static_cast<Window>(GetWindowNativeWindow(window));
    // X refuses the input focus to a window that is not viewable yet (BadMatch), so the wait must
    // come before XSetInputFocus.
    ASSERT_TRUE(harness::waitUntil([&] { return harness::isViewable(dpy, xwindow); }, 5000ms));
    XSetInputFocus(dpy, xwindow, RevertToParent, CurrentTime);
    // Makes the server handle the focus change before a test presses its first key.
    XSync(dpy, False);
    table = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(acceleratorTableId));
    ASSERT_NE(table, nullptr);
    // Last, so that nothing recorded while the window was set up counts in a test.
    dispatched.clear();
  }
  void TearDown() override { DestroyWindow(window); }

  // The program's loop: accelerators first, the rest dispatched.
  void pumpFor(int ms) {
    DWORD start = GetTickCount();
    // GetMessageW blocks on an empty queue; a tick every 10 ms wakes it so that the deadline is
    // checked again. Without a window the timer gets a new id, which KillTimer needs.
    UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
    // The unsigned difference stays right when the tick count wraps around.
    while (static_cast<int>(GetTickCount() - start) < ms) {
      MSG msg;
      if (!GetMessageW(&msg, nullptr, 0, 0)) break;
      if (!TranslateAcceleratorW(msg.hwnd, table, &msg)) DispatchMessageW(&msg);
    }
    KillTimer(nullptr, timer);
  }

  std::vector<WPARAM> keysDown() const {
    std::vector<WPARAM> keys;
    for (const MSG& m : dispatched)
      if (m.message == WM_KEYDOWN) keys.push_back(m.wParam);
    return keys;
  }
  std::vector<WORD> commands() const {
    std::vector<WORD> ids;
    for (const MSG& m : dispatched)
      if (m.message == WM_COMMAND) ids.push_back(LOWORD(m.wParam));
    return ids;
  }

  HWND window = nullptr;
  Display* dpy = nullptr;
  HACCEL table = nullptr;
};

TEST_F(Accelerators, CtrlAAndCtrlQBecomeCommandsAndNeverReachTheKeyHandler) {
  ASSERT_TRUE(harness::pressKey(dpy, XK_a, harness::kCtrl));
  ASSERT_TRUE(harness::pressKey(dpy, XK_q, harness::kCtrl));
  pumpFor(300);
  EXPECT_EQ(commands(), (std::vector<WORD>{40002, 40000}));
  // Other keys are let through here, since the Ctrl press may itself arrive as a key message.
  for (WPARAM key : keysDown()) {
    EXPECT_NE(key, 'A');
    EXPECT_NE(key, 'Q');
  }
}

TEST_F(Accelerators, PlainKeysArriveAsVirtualKeys) {
  ASSERT_TRUE(harness::pressKey(dpy, XK_a));
  ASSERT_TRUE(harness::pressKey(dpy, XK_Left));
  ASSERT_TRUE(harness::pressKey(dpy, XK_Up));
  ASSERT_TRUE(harness::pressKey(dpy, XK_Right));
  ASSERT_TRUE(harness::pressKey(dpy, XK_Down));
  ASSERT_TRUE(harness::pressKey(dpy, XK_Return));
  ASSERT_TRUE(harness::pressKey(dpy, XK_KP_Enter));
  ASSERT_TRUE(harness::pressKey(dpy, XK_Print));  // no virtual key: no message
  pumpFor(300);
  EXPECT_TRUE(commands().empty());
  // Eight presses give seven keys: Print adds none, and Return and the keypad's Enter both become
  // VK_RETURN.
  EXPECT_EQ(keysDown(), (std::vector<WPARAM>{'A', VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN, VK_RETURN}));
}

}  // namespace
