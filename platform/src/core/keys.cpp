// The key table and the lParams of key and pointer messages.
#include "keys.h"

#include "platform/win_user.h"

namespace {

// Key symbols the program has names for (the numbers X11 and xkbcommon share).
constexpr std::uint32_t symBackSpace = 0xff08, symTab = 0xff09, symReturn = 0xff0d, symEscape = 0xff1b;
constexpr std::uint32_t symLeft = 0xff51, symUp = 0xff52, symRight = 0xff53, symDown = 0xff54;
constexpr std::uint32_t symKeypadEnter = 0xff8d, symKeypadLeft = 0xff96, symKeypadUp = 0xff97,
                        symKeypadRight = 0xff98, symKeypadDown = 0xff99, symKeypadBegin = 0xff9d;
constexpr std::uint32_t symF1 = 0xffbe, symF12 = 0xffc9;
constexpr std::uint32_t symShiftLeft = 0xffe1, symShiftRight = 0xffe2, symControlLeft = 0xffe3,
                        symControlRight = 0xffe4, symAltLeft = 0xffe9, symAltRight = 0xffea;

}  // namespace

BYTE virtualKeyOf(std::uint32_t sym) {
  // Both cases of a letter give the capital's code, so Shift or Caps Lock does not change which
  // key the program sees.
  if (sym >= 'a' && sym <= 'z') return static_cast<BYTE>('A' + (sym - 'a'));
  if (sym >= 'A' && sym <= 'Z') return static_cast<BYTE>(sym);
  if (sym >= '0' && sym <= '9') return static_cast<BYTE>(sym);
  // Relies on the symbols and the virtual-key codes both running without gaps from F1 to F12:
  // 0xffc2 is 4 past symF1 and gives VK_F5.
  if (sym >= symF1 && sym <= symF12) return static_cast<BYTE>(VK_F1 + (sym - symF1));
  switch (sym) {
    case symLeft:
    case symKeypadLeft:
      return VK_LEFT;
    case symUp:
    case symKeypadUp:
      return VK_UP;
    case symRight:
    case symKeypadRight:
      return VK_RIGHT;
    case symDown:
    case symKeypadDown:
      return VK_DOWN;
    // The navigation pad's centre key of a phone keyboard arrives as KP_Begin.
    case symReturn:
    case symKeypadEnter:
    case symKeypadBegin:
      return VK_RETURN;
    case symEscape:
      return VK_ESCAPE;
    case ' ':
      return VK_SPACE;
    case symTab:
      return VK_TAB;
    case symBackSpace:
      return VK_BACK;
    // Left and right keys share one code, the same one setModifierState writes for GetKeyState.
    case symShiftLeft:
    case symShiftRight:
      return VK_SHIFT;
    case symControlLeft:
    case symControlRight:
      return VK_CONTROL;
    case symAltLeft:
    case symAltRight:
      return VK_MENU;
    default:
      // translateNativeEvent makes no message for a 0, and the message box ignores it.
      return 0;
  }
}

// The count is cut to 16 bits; takeQueuedRepeats stops early enough that its count plus one still
// fits. Releasing scan code 0x24 with a count of 1 sets the low 32 bits to 0xC0240001.
LPARAM keyLParam(unsigned repeatCount, BYTE scanCode, bool repeat, bool released) {
  LPARAM lParam = static_cast<LPARAM>(repeatCount & 0xFFFF) | (static_cast<LPARAM>(scanCode) << 16);
  if (repeat || released) lParam |= static_cast<LPARAM>(1) << 30;
  if (released) lParam |= static_cast<LPARAM>(1) << 31;
  return lParam;
}

// Negative coordinates keep their low 16 bits, so -5 is stored as 0xFFFB and must be read back as
// a signed 16-bit value.
LPARAM pointerLParam(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(x & 0xFFFF), static_cast<WORD>(y & 0xFFFF));
}
