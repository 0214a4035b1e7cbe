// The seat: pointer and touch become button 1 presses and releases at
// window positions, the keyboard goes through its xkbcommon keymap to key
// symbols (with the compositor's key repeat), keyboard focus becomes focus
// events. The cursor is hidden over windows without one and is the theme's
// arrow elsewhere.
#include "wayland_input.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "posix/clock.h"
#include "wayland_display.h"

namespace wayland {
namespace {

struct Seat {
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_touch* touch = nullptr;

  Window* pointerWindow = nullptr;
  double pointerX = 0, pointerY = 0;  // surface units on pointerWindow
  std::uint32_t pointerEnterSerial = 0;
  // The pointer's last position over the main window, buffer pixels.
  bool mainPositionKnown = false;
  int mainX = 0, mainY = 0;

  // One touch point at a time acts as the button.
  bool touching = false;
  std::int32_t touchId = 0;
  Window* touchWindow = nullptr;
  double touchX = 0, touchY = 0;

  Window* keyboardWindow = nullptr;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;
  std::int32_t repeatRate = 25, repeatDelayMs = 600;  // until the compositor says
  bool repeating = false;
  NativeEvent repeatEvent;
  std::int64_t repeatDueNs = INT64_MAX;

  std::uint32_t lastSerial = 0;

  wl_cursor_theme* cursorTheme = nullptr;
  int cursorThemeScale = 0;
  wl_surface* cursorSurface = nullptr;
};

Seat seat;

void queueButton(Window* w, bool down, double x, double y, std::uint32_t time) {
  if (!w) return;
  NativeEvent event;
  event.kind = NativeEvent::Button;
  event.window = tokenOf(w);
  event.down = down;
  event.time = time;
  windowPosition(*w, x, y, &event.x, &event.y);
  queueEvent(event);
}

// ---------------------------------------------------------------- cursor

void showCursor(std::uint32_t serial) {
  Window* w = seat.pointerWindow;
  if (!seat.pointer || !w) return;
  if (w->hideCursor) {
    wl_pointer_set_cursor(seat.pointer, serial, nullptr, 0, 0);
    return;
  }
  const int scale = w->scale;
  if (!seat.cursorTheme || seat.cursorThemeScale != scale) {
    if (seat.cursorTheme) wl_cursor_theme_destroy(seat.cursorTheme);
    const char* theme = std::getenv("XCURSOR_THEME");
    const char* sizeText = std::getenv("XCURSOR_SIZE");
    int size = sizeText ? std::atoi(sizeText) : 24;
    if (size <= 0 || size > 256) size = 24;
    seat.cursorTheme = wl_cursor_theme_load(theme, size * scale, wl().shm);
    seat.cursorThemeScale = scale;
  }
  wl_cursor* cursor = nullptr;
  if (seat.cursorTheme) {
    cursor = wl_cursor_theme_get_cursor(seat.cursorTheme, "left_ptr");
    if (!cursor) cursor = wl_cursor_theme_get_cursor(seat.cursorTheme, "default");
  }
  if (!cursor || cursor->image_count == 0) return;
  wl_cursor_image* image = cursor->images[0];
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (!buffer) return;
  if (!seat.cursorSurface) seat.cursorSurface = wl_compositor_create_surface(wl().compositor);
  wl_surface_set_buffer_scale(seat.cursorSurface, scale);
  wl_surface_attach(seat.cursorSurface, buffer, 0, 0);
  wl_surface_damage(seat.cursorSurface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(seat.cursorSurface);
  wl_pointer_set_cursor(seat.pointer, serial, seat.cursorSurface, static_cast<std::int32_t>(image->hotspot_x) / scale,
                        static_cast<std::int32_t>(image->hotspot_y) / scale);
}

// ---------------------------------------------------------------- pointer

void notePointerPosition(wl_fixed_t x, wl_fixed_t y) {
  seat.pointerX = wl_fixed_to_double(x);
  seat.pointerY = wl_fixed_to_double(y);
  Window* w = seat.pointerWindow;
  if (w && w->kind == NativeWindowRequest::Main) {
    windowPosition(*w, seat.pointerX, seat.pointerY, &seat.mainX, &seat.mainY);
    seat.mainPositionKnown = true;
  }
}

void pointerEnter(void*, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  seat.pointerWindow = findWindow(surface);
  seat.pointerEnterSerial = serial;
  notePointerPosition(x, y);
  showCursor(serial);
}

void pointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) { seat.pointerWindow = nullptr; }

void pointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  notePointerPosition(x, y);
  // NOTE: phoc puts its default arrow back whenever an input device comes or
  // goes, and says so to nobody when the seat keeps the same kinds of device
  // (a second keyboard): the pointer hidden over a full-screen window would
  // show until it left the window. It is hidden again as soon as it moves.
  if (seat.pointerWindow && seat.pointerWindow->hideCursor)
    wl_pointer_set_cursor(seat.pointer, seat.pointerEnterSerial, nullptr, 0, 0);
}

void pointerButton(void*, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
                   std::uint32_t state) {
  seat.lastSerial = serial;
  if (button != BTN_LEFT) return;
  queueButton(seat.pointerWindow, state == WL_POINTER_BUTTON_STATE_PRESSED, seat.pointerX, seat.pointerY, time);
}

void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

const wl_pointer_listener pointerListener = {pointerEnter, pointerLeave,      pointerMotion,
                                             pointerButton, pointerAxis,      pointerFrame,
                                             pointerAxisSource, pointerAxisStop, pointerAxisDiscrete,
                                             pointerAxisValue120};

// ---------------------------------------------------------------- touch

void touchDown(void*, wl_touch*, std::uint32_t serial, std::uint32_t time, wl_surface* surface, std::int32_t id,
               wl_fixed_t x, wl_fixed_t y) {
  seat.lastSerial = serial;
  if (seat.touching) return;  // a second finger while one is down is no second button
  Window* w = findWindow(surface);
  if (!w) return;
  seat.touching = true;
  seat.touchId = id;
  seat.touchWindow = w;
  seat.touchX = wl_fixed_to_double(x);
  seat.touchY = wl_fixed_to_double(y);
  queueButton(w, true, seat.touchX, seat.touchY, time);
}

void endTouch(std::uint32_t time) {
  if (!seat.touching) return;
  seat.touching = false;
  queueButton(seat.touchWindow, false, seat.touchX, seat.touchY, time);
  seat.touchWindow = nullptr;
}

void touchUp(void*, wl_touch*, std::uint32_t serial, std::uint32_t time, std::int32_t id) {
  seat.lastSerial = serial;
  if (seat.touching && id == seat.touchId) endTouch(time);
}

void touchMotion(void*, wl_touch*, std::uint32_t, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
  if (!seat.touching || id != seat.touchId) return;
  seat.touchX = wl_fixed_to_double(x);
  seat.touchY = wl_fixed_to_double(y);
}

void touchFrame(void*, wl_touch*) {}

// The compositor took the touch for a gesture of its own: the finger is
// lifted as far as the window knows, so nothing stays held down.
void touchCancel(void*, wl_touch*) { endTouch(0); }

void touchShape(void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void touchOrientation(void*, wl_touch*, std::int32_t, wl_fixed_t) {}

const wl_touch_listener touchListener = {touchDown,   touchUp,    touchMotion,     touchFrame,
                                         touchCancel, touchShape, touchOrientation};

// ---------------------------------------------------------------- keyboard

void stopRepeat() {
  seat.repeating = false;
  seat.repeatDueNs = INT64_MAX;
}

void dropKeymap() {
  stopRepeat();
  if (seat.keyState) xkb_state_unref(seat.keyState);
  if (seat.keymap) xkb_keymap_unref(seat.keymap);
  seat.keyState = nullptr;
  seat.keymap = nullptr;
}

void keyboardKeymap(void*, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  dropKeymap();
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
    close(fd);
    return;
  }
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return;
  if (!seat.xkb) seat.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (seat.xkb) {
    // The keymap is text closed by a NUL; a map without one is read up to
    // its end.
    const char* text = static_cast<const char*>(map);
    seat.keymap = xkb_keymap_new_from_buffer(seat.xkb, text, strnlen(text, size), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  munmap(map, size);
  if (seat.keymap) seat.keyState = xkb_state_new(seat.keymap);
}

void queueFocus(Window* w, bool gained) {
  if (!w) return;
  NativeEvent event;
  event.kind = NativeEvent::Focus;
  event.window = tokenOf(w);
  event.down = gained;
  queueEvent(event);
}

void keyboardEnter(void*, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array*) {
  seat.lastSerial = serial;
  seat.keyboardWindow = findWindow(surface);
  queueFocus(seat.keyboardWindow, true);
}

void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {
  stopRepeat();
  queueFocus(seat.keyboardWindow, false);
  seat.keyboardWindow = nullptr;
}

void keyboardKey(void*, wl_keyboard*, std::uint32_t serial, std::uint32_t time, std::uint32_t key,
                 std::uint32_t state) {
  seat.lastSerial = serial;
  Window* w = seat.keyboardWindow;
  if (!w || !seat.keyState) return;
  const xkb_keycode_t code = key + 8;  // evdev codes are X key codes less 8
  const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  NativeEvent event;
  event.kind = NativeEvent::Key;
  event.window = tokenOf(w);
  event.down = down;
  event.time = time;
  event.scanCode = static_cast<std::uint8_t>(code & 0xFF);
  // The key's first symbol in the active layout, whatever the modifiers:
  // Shift or Num Lock change no key's meaning for the program.
  const xkb_layout_index_t layout = xkb_state_key_get_layout(seat.keyState, code);
  const xkb_keysym_t* syms = nullptr;
  if (layout != XKB_LAYOUT_INVALID &&
      xkb_keymap_key_get_syms_by_level(seat.keymap, code, layout, 0, &syms) > 0)
    event.keysym = syms[0];
  else
    event.keysym = xkb_state_key_get_one_sym(seat.keyState, code);
  event.control = xkb_state_mod_name_is_active(seat.keyState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
  event.shift = xkb_state_mod_name_is_active(seat.keyState, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
  event.alt = xkb_state_mod_name_is_active(seat.keyState, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
  queueEvent(event);

  if (down && seat.repeatRate > 0 && xkb_keymap_key_repeats(seat.keymap, code)) {
    seat.repeating = true;
    seat.repeatEvent = event;
    seat.repeatEvent.repeat = true;
    seat.repeatDueNs = monotonicNs() + static_cast<std::int64_t>(seat.repeatDelayMs) * 1000000;
  } else if (!down && seat.repeating && seat.repeatEvent.scanCode == event.scanCode) {
    stopRepeat();
  }
}

void keyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                       std::uint32_t locked, std::uint32_t group) {
  if (seat.keyState) xkb_state_update_mask(seat.keyState, depressed, latched, locked, 0, 0, group);
}

void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
  seat.repeatRate = std::clamp(rate, 0, 1000);
  seat.repeatDelayMs = std::clamp(delay, 0, 10000);
  if (seat.repeatRate == 0) stopRepeat();
}

const wl_keyboard_listener keyboardListener = {keyboardKeymap, keyboardEnter,     keyboardLeave,
                                               keyboardKey,    keyboardModifiers, keyboardRepeatInfo};

// ---------------------------------------------------------------- seat

void releasePointer() {
  if (!seat.pointer) return;
  if (wl_pointer_get_version(seat.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
    wl_pointer_release(seat.pointer);
  else
    wl_pointer_destroy(seat.pointer);
  seat.pointer = nullptr;
  seat.pointerWindow = nullptr;
}

void releaseKeyboard() {
  if (!seat.keyboard) return;
  if (wl_keyboard_get_version(seat.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
    wl_keyboard_release(seat.keyboard);
  else
    wl_keyboard_destroy(seat.keyboard);
  seat.keyboard = nullptr;
  seat.keyboardWindow = nullptr;
  dropKeymap();
}

void releaseTouch() {
  if (!seat.touch) return;
  endTouch(0);
  if (wl_touch_get_version(seat.touch) >= WL_TOUCH_RELEASE_SINCE_VERSION)
    wl_touch_release(seat.touch);
  else
    wl_touch_destroy(seat.touch);
  seat.touch = nullptr;
}

void seatCapabilities(void*, wl_seat* s, std::uint32_t caps) {
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !seat.pointer) {
    seat.pointer = wl_seat_get_pointer(s);
    wl_pointer_add_listener(seat.pointer, &pointerListener, nullptr);
  } else if (!(caps & WL_SEAT_CAPABILITY_POINTER)) {
    releasePointer();
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !seat.keyboard) {
    seat.keyboard = wl_seat_get_keyboard(s);
    wl_keyboard_add_listener(seat.keyboard, &keyboardListener, nullptr);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD)) {
    releaseKeyboard();
  }
  if ((caps & WL_SEAT_CAPABILITY_TOUCH) && !seat.touch) {
    seat.touch = wl_seat_get_touch(s);
    wl_touch_add_listener(seat.touch, &touchListener, nullptr);
  } else if (!(caps & WL_SEAT_CAPABILITY_TOUCH)) {
    releaseTouch();
  }
  // NOTE: phoc puts its default arrow back whenever an input device comes or
  // goes, even over a surface that hid the pointer; when the seat's kinds of
  // device change, the window under the pointer can set its cursor again at
  // once (see pointerMotion for the other changes).
  if (seat.pointer && seat.pointerWindow) showCursor(seat.pointerEnterSerial);
}

void seatName(void*, wl_seat*, const char*) {}

const wl_seat_listener seatListener = {seatCapabilities, seatName};

}  // namespace

void bindSeat(std::uint32_t name, std::uint32_t version) {
  State& s = wl();
  s.seatName = name;
  s.seatVersion = std::min(version, 7u);
  s.seat = static_cast<wl_seat*>(wl_registry_bind(s.registry, name, &wl_seat_interface, s.seatVersion));
  wl_seat_add_listener(s.seat, &seatListener, nullptr);
}

void releaseSeat() {
  State& s = wl();
  if (!s.seat) return;
  releasePointer();
  releaseKeyboard();
  releaseTouch();
  if (s.seatVersion >= WL_SEAT_RELEASE_SINCE_VERSION)
    wl_seat_release(s.seat);
  else
    wl_seat_destroy(s.seat);
  s.seat = nullptr;
  s.seatName = 0;
}

void forgetWindowInput(Window* w) {
  if (seat.pointerWindow == w) seat.pointerWindow = nullptr;
  if (seat.keyboardWindow == w) {
    seat.keyboardWindow = nullptr;
    stopRepeat();
  }
  if (seat.touchWindow == w) {
    seat.touching = false;
    seat.touchWindow = nullptr;
  }
  if (seat.repeating && seat.repeatEvent.window == tokenOf(w)) stopRepeat();
}

std::uint32_t lastInputSerial() { return seat.lastSerial; }

std::int64_t nextKeyRepeatNs() { return seat.repeating ? seat.repeatDueNs : INT64_MAX; }

void queueDueKeyRepeats(std::int64_t nowNs) {
  if (!seat.repeating || nowNs < seat.repeatDueNs) return;
  // One repeat for the time that passed, however long: a busy program gets
  // no burst of keys when it looks again.
  queueEvent(seat.repeatEvent);
  const std::int64_t period = 1000000000 / std::max(seat.repeatRate, 1);
  seat.repeatDueNs = std::max(seat.repeatDueNs + period, nowNs + period / 2);
}

bool pointerPositionOnMain(int* x, int* y) {
  // Wayland tells the pointer's position only while it is over one of the
  // program's surfaces: elsewhere the last position over the main window
  // holds, as if the pointer had stopped at the window's edge.
  if (!seat.mainPositionKnown) return false;
  if (x) *x = seat.mainX;
  if (y) *y = seat.mainY;
  return true;
}

}  // namespace wayland
