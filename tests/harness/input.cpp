// Pointer and keyboard input through the XTest extension.
#include "harness/core.h"
#include "harness/x_trap.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <array>

namespace harness {

namespace {

// Each call that sends input sets up its own XTrap, checks that the server has XTest, and queues
// fake events that the server treats like those of a real device. Clicks and key presses are built
// from separate down and up calls, so a test can also hold a button or key between them. Modifiers
// are pressed as real keys around the main key, in mirrored order. The cursor is read back through
// XFixes instead.
bool haveXTest(Display* dpy) {
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  return XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
}

struct ModifierKey {
  Modifier flag;
  KeySym key;
};
// The left-hand keys stand for the modifiers; `modifiers` arguments are these flags or-ed
// together.
constexpr std::array<ModifierKey, 3> kModifierKeys{
    {{kCtrl, XK_Control_L}, {kShift, XK_Shift_L}, {kAlt, XK_Alt_L}}};

// Sends one key event; false when the key symbol has no key code here.
bool fakeKey(Display* dpy, KeySym key, bool down) {
  // The key code names the physical key alone: XK_A and XK_a usually share one, so a capital needs
  // kShift as well.
  const KeyCode code = XKeysymToKeycode(dpy, key);
  if (code == 0) return false;
  XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
  return true;
}

bool fakeModifiers(Display* dpy, unsigned modifiers, bool down) {
  bool ok = true;
  // fakeKey stands before `&& ok` so that one missing key does not keep the others from being
  // sent, above all on release.
  for (const ModifierKey& mod : kModifierKeys)
    if (modifiers & mod.flag) ok = fakeKey(dpy, mod.key, down) && ok;
  return ok;
}

bool fakeButton(Display* dpy, unsigned button, bool down) {
  XTrap trap(dpy);
  if (!trap.usable() || !haveXTest(dpy)) return false;
  XTestFakeButtonEvent(dpy, button, down ? True : False, CurrentTime);
  return trap.ok();
}

}  // namespace

bool movePointer(Display* dpy, int x, int y) {
  XTrap trap(dpy);
  if (!trap.usable() || !haveXTest(dpy)) return false;
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
  return trap.ok();
}

bool buttonDown(Display* dpy, unsigned button) { return fakeButton(dpy, button, true); }

bool buttonUp(Display* dpy, unsigned button) { return fakeButton(dpy, button, false); }

bool tap(Display* dpy, int x, int y) {
  // The pointer must be in place before the press, since a button event goes to wherever the
  // pointer is.
  return movePointer(dpy, x, y) && buttonDown(dpy, 1) && buttonUp(dpy, 1);
}

bool keyDown(Display* dpy, KeySym key, unsigned modifiers) {
  XTrap trap(dpy);
  if (!trap.usable() || !haveXTest(dpy)) return false;
  // Checked before any modifier goes down, so an unknown key does not leave Ctrl or Shift held.
  if (XKeysymToKeycode(dpy, key) == 0) return false;
  const bool mods = fakeModifiers(dpy, modifiers, true);
  const bool sent = fakeKey(dpy, key, true);
  return trap.ok() && mods && sent;
}

bool keyUp(Display* dpy, KeySym key, unsigned modifiers) {
  XTrap trap(dpy);
  if (!trap.usable() || !haveXTest(dpy)) return false;
  // The key goes up before its modifiers, so the program still sees them held at the release.
  const bool sent = fakeKey(dpy, key, false);
  const bool mods = fakeModifiers(dpy, modifiers, false);
  return trap.ok() && sent && mods;
}

bool pressKey(Display* dpy, KeySym key, unsigned modifiers) {
  return keyDown(dpy, key, modifiers) && keyUp(dpy, key, modifiers);
}

std::optional<CursorPicture> cursorPicture(Display* dpy) {
  XTrap trap(dpy);
  int eventBase = 0;
  int errorBase = 0;
  if (!trap.usable() || !XFixesQueryExtension(dpy, &eventBase, &errorBase)) return std::nullopt;
  XFixesCursorImage* image = XFixesGetCursorImage(dpy);
  if (!image) return std::nullopt;
  CursorPicture picture{image->width, image->height, 0};
  // NOTE: the pixels are 32-bit ARGB values stored in longs.
  for (int i = 0; i < image->width * image->height; ++i)
    if ((image->pixels[i] >> 24) & 0xFF) ++picture.visiblePixels;
  XFree(image);
  return picture;
}

}  // namespace harness
