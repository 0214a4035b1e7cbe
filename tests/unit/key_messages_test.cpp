// Keys as messages: the key table from key symbols (the numbers X11 and
// xkbcommon share) to virtual-key codes, and the lParam of key and pointer
// messages.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/src/core/keys.h"
#include "platform/win_user.h"

namespace {

TEST(KeyTable, KeySymbolsGiveTheirVirtualKeys) {
  struct Case {
    unsigned keysym;
    BYTE vk;
  };
  const Case cases[] = {
      {XK_a, 'A'},          {XK_z, 'Z'},          {XK_A, 'A'},         {XK_Q, 'Q'},
      {XK_0, '0'},          {XK_9, '9'},          {XK_F1, VK_F1},      {XK_F12, VK_F1 + 11},
      {XK_Left, VK_LEFT},   {XK_Up, VK_UP},       {XK_Right, VK_RIGHT}, {XK_Down, VK_DOWN},
      {XK_KP_Left, VK_LEFT}, {XK_KP_Up, VK_UP},   {XK_KP_Right, VK_RIGHT}, {XK_KP_Down, VK_DOWN},
      {XK_Return, VK_RETURN}, {XK_KP_Enter, VK_RETURN}, {XK_KP_Begin, VK_RETURN},
      {XK_Escape, VK_ESCAPE}, {XK_space, VK_SPACE}, {XK_Tab, VK_TAB}, {XK_BackSpace, VK_BACK},
      {XK_Shift_L, VK_SHIFT}, {XK_Shift_R, VK_SHIFT}, {XK_Control_L, VK_CONTROL},
      {XK_Control_R, VK_CONTROL}, {XK_Alt_L, VK_MENU}, {XK_Alt_R, VK_MENU},
      // Keys the program has no name for.
      {XK_F13, 0}, {XK_Home, 0}, {XK_KP_5, 0}, {XK_exclam, 0}, {XK_adiaeresis, 0}, {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(virtualKeyOf(c.keysym), c.vk) << "keysym 0x" << std::hex << c.keysym;
}

TEST(KeyLParam, CountScanCodeAndTheDownAndReleaseBits) {
  struct Case {
    const char* what;
    unsigned count;
    BYTE scan;
    bool repeat, released;
    LPARAM lParam;
  };
  const Case cases[] = {
      {"a first press", 1, 0x24, false, false, 0x00240001},
      {"three repeats in one", 3, 0x24, true, false, 0x40240003},
      {"a release", 1, 0x24, false, true, static_cast<LPARAM>(0xC0240001u)},
      {"the highest key code", 1, 0xFF, false, false, 0x00FF0001},
      {"an injected key of no key", 1, 0, false, false, 0x00000001},
      {"a count past the low word keeps to it", 0x10001, 0x10, true, false, 0x40100001},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<DWORD>(keyLParam(c.count, c.scan, c.repeat, c.released)), static_cast<DWORD>(c.lParam))
        << c.what;
}

TEST(PointerLParam, XInTheLowWordYInTheHighBothUnsigned) {
  EXPECT_EQ(static_cast<DWORD>(pointerLParam(10, 20)), 0x0014000Au);
  EXPECT_EQ(static_cast<DWORD>(pointerLParam(719, 1439)), 0x059F02CFu);
  // A position left of or above the window wraps as the 16-bit words do.
  EXPECT_EQ(static_cast<DWORD>(pointerLParam(-1, -2)), 0xFFFEFFFFu);
}

}  // namespace
