// Window classes and top-level windows over X11, the screen's metrics,
// finding other programs' windows, and the shell's full-screen switch.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "clock.h"
#include "icon.h"
#include "platform/win_shell.h"
#include "program_path.h"
#include "single_copy.h"
#include "text.h"
#include "window_internal.h"
#include "x11_display.h"

namespace {

// How long UpdateWindow waits at most for the server to show a new window.
constexpr std::int64_t showWaitNs = 1000000000;
// How long a copy that lost the first-copy claim waits for the first copy's
// window, and how often it looks.
constexpr std::int64_t firstCopyWaitNs = 5000000000;
constexpr long firstCopyPollNs = 10000000;

// Entries are never removed, and each sits in its own allocation, so the class pointers that
// window records hold stay valid while the vector grows.
std::vector<std::unique_ptr<WindowClassRecord>> classes;
std::vector<std::unique_ptr<WindowRecord>> windows;
// May name a window that is gone, so keyboardTargetWindow checks it against the records before
// using it.
HWND focused = nullptr;

const WindowClassRecord* findClass(LPCWSTR name) {
  // An integer passed as a name is no readable address, so it has to be turned away before the
  // string comparison.
  if (!name || IS_INTRESOURCE(name)) return nullptr;
  for (auto& c : classes)
    if (c->name == name) return c.get();
  return nullptr;
}

void setUtf8Property(Display* dpy, Window w, Atom property, const std::string& value) {
  XChangeProperty(dpy, w, property, platformAtoms().utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

// Identity for the desktop: class, titles, owning process, close protocol.
void setIdentity(Display* dpy, Window w, const WindowClassRecord& cls, const std::wstring& title) {
  const PlatformAtoms& a = platformAtoms();
  // The instance part of WM_CLASS: the program's file name, as Xt programs use.
  std::string instance = programName();
  std::string className = toUtf8(cls.name);
  XClassHint hint{instance.data(), className.data()};
  XSetClassHint(dpy, w, &hint);

  std::string utf8Title = toUtf8(title);
  XStoreName(dpy, w, utf8Title.c_str());
  setUtf8Property(dpy, w, a.netWmName, utf8Title);

  // _NET_WM_PID only means something together with WM_CLIENT_MACHINE.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XChangeProperty(dpy, w, a.wmClientMachine, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char*>(host), static_cast<int>(std::strlen(host)));
    long pid = getpid();
    XChangeProperty(dpy, w, a.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  Atom protocols[] = {a.wmDeleteWindow};
  XSetWMProtocols(dpy, w, protocols, 1);

  XWMHints* hints = XAllocWMHints();
  if (hints) {
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(dpy, w, hints);
    XFree(hints);
  }

  std::vector<unsigned long> icon = netWmIconData(cls.icon);
  if (!icon.empty())
    // NOTE: format-32 property data is passed to Xlib as an array of long.
    XChangeProperty(dpy, w, a.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

void setUndecorated(Display* dpy, Window w) {
  // Motif hints: flags = decorations, decorations = none.
  long hints[5] = {2, 0, 0, 0, 0};
  Atom a = platformAtoms().motifWmHints;
  XChangeProperty(dpy, w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

void setPositionHints(Display* dpy, Window w, int x, int y, int width, int height) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  hints->flags = USPosition | USSize | PPosition | PSize;
  hints->x = x;
  hints->y = y;
  hints->width = width;
  hints->height = height;
  XSetWMNormalHints(dpy, w, hints);
  XFree(hints);
}

// Asks the window manager to add or remove one _NET_WM_STATE of a mapped window.
void requestWmState(Display* dpy, Window w, Atom state, bool add) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = platformAtoms().netWmState;
  e.xclient.format = 32;
  e.xclient.data.l[0] = add ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  e.xclient.data.l[1] = static_cast<long>(state);
  e.xclient.data.l[2] = 0;
  e.xclient.data.l[3] = 1;  // source: an application
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
}

// The states a window wants in _NET_WM_STATE before it is mapped.
void setInitialWmStates(Display* dpy, Window w, const std::vector<Atom>& states) {
  XChangeProperty(dpy, w, platformAtoms().netWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
}

// A cursor with no visible pixel, made once per connection: one transparent
// pixel (the mask is all zero).
Cursor invisibleCursor(Display* dpy) {
  static Cursor cursor = None;
  if (cursor == None) {
    const char empty = 0;
    Pixmap bitmap = XCreateBitmapFromData(dpy, DefaultRootWindow(dpy), &empty, 1, 1);
    XColor black{};
    cursor = XCreatePixmapCursor(dpy, bitmap, bitmap, &black, &black, 0, 0);
    XFreePixmap(dpy, bitmap);
  }
  return cursor;
}

Window createXWindow(Display* dpy, int x, int y, int width, int height) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
  attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                          ButtonPressMask | ButtonReleaseMask | FocusChangeMask;
  return XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(std::max(width, 1)),
                       static_cast<unsigned>(std::max(height, 1)), 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWBackPixel | CWEventMask, &attributes);
}

std::string readUtf8Property(Display* dpy, Window w, Atom property, Atom type) {
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(dpy, w, property, 0, 1024, False, type, &actualType, &format, &count,
                         &after, &data) == Success &&
      data && format == 8)
    value.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return value;
}

bool windowMatches(Display* dpy, Window w, const std::string* className, const std::string* title) {
  if (className) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint)) return false;
    bool same = hint.res_class && *className == hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!same) return false;
  }
  if (title) {
    std::string name = readUtf8Property(dpy, w, platformAtoms().netWmName, platformAtoms().utf8String);
    if (name.empty()) name = readUtf8Property(dpy, w, XA_WM_NAME, AnyPropertyType);
    if (name != *title) return false;
  }
  return className || title;
}

// Candidate top-level windows: the window manager's client list where there
// is one, else every window of the tree (clients may sit inside frames).
std::vector<Window> candidateWindows(Display* dpy) {
  std::vector<Window> out;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), platformAtoms().netClientList, 0, 65536, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const Window* list = reinterpret_cast<const Window*>(data);
    out.assign(list, list + count);
  }
  if (data) XFree(data);
  if (!out.empty()) return out;

  std::vector<Window> pending{DefaultRootWindow(dpy)};
  while (!pending.empty() && out.size() < 100000) {
    Window w = pending.back();
    pending.pop_back();
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) continue;
    for (unsigned int i = 0; i < n; ++i) {
      out.push_back(children[i]);
      pending.push_back(children[i]);
    }
    if (children) XFree(children);
  }
  return out;
}

// The first candidate window that matches, 0 when none does.
Window searchWindows(Display* dpy, const std::string* className, const std::string* title) {
  XErrorTrap trap(dpy);
  for (Window w : candidateWindows(dpy))
    if (windowMatches(dpy, w, className, title)) return w;
  return 0;
}

Bool isShowingEventOf(Display*, XEvent* event, XPointer window) {
  return event->xany.window == *reinterpret_cast<Window*>(window) &&
         (event->type == MapNotify || event->type == Expose);
}

// Takes the map and exposure events of the window from the queue; true when
// the last exposure of a series after the map was among them.
bool takeShowingEvents(Display* dpy, WindowRecord& record) {
  bool exposed = false;
  XEvent event;
  while (XCheckIfEvent(dpy, &event, isShowingEventOf, reinterpret_cast<XPointer>(&record.xid))) {
    if (event.type == MapNotify) record.mapped = true;
    if (event.type == Expose && record.mapped && event.xexpose.count == 0) exposed = true;
  }
  return exposed;
}

bool viewable(Display* dpy, Window w) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable;
}

// Waits, for a bounded time, until the server has mapped a window just shown
// and sent the exposures of its showing, and takes those events from the
// queue: the paint about to be made answers them, and left there they would
// ask for a second paint at once. Other events stay queued in their order.
// NOTE: a window manager maps a client before the frame around it, so the
// map alone does not make it viewable; a viewable window that has no
// exposure queued once a round trip has passed is covered and gets none.
void awaitShowing(Display* dpy, WindowRecord& record) {
  const std::int64_t deadline = monotonicNs() + showWaitNs;
  bool seenViewable = false;
  for (;;) {
    if (takeShowingEvents(dpy, record)) return;
    if (seenViewable) return;
    if (record.mapped) {
      // The reply comes after every event the map caused, so the next look
      // at the queue finds the exposures if there are any.
      seenViewable = viewable(dpy, record.xid);
      if (seenViewable) continue;
    }
    if (monotonicNs() >= deadline) return;
    waitForDisplay(dpy, deadline);
  }
}

}  // namespace

WindowRecord* findWindowRecord(Window xid) {
  for (auto& w : windows)
    if (w->xid == xid) return w.get();
  return nullptr;
}

WindowRecord* findWindowRecord(HWND hwnd) { return hwnd ? findWindowRecord(xidOf(hwnd)) : nullptr; }

HWND keyboardTargetWindow() {
  if (focused && findWindowRecord(focused)) return focused;
  return windows.empty() ? nullptr : handleOf(windows.back()->xid);
}

void setFocusedWindow(HWND hwnd) { focused = hwnd; }

WindowRecord* firstWindowNeedingPaint() {
  for (auto& w : windows)
    if (w->visible && w->mapped && w->updatePending) return w.get();
  return nullptr;
}

void noteWindowGeometry(WindowRecord& record, int x, int y, int width, int height) {
  record.x = x;
  record.y = y;
  record.width = width;
  record.height = height;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !*wc->lpszClassName || findClass(wc->lpszClassName))
    return 0;
  // Nothing shrinks the list, so its size after the push makes a fresh atom: the first class gets
  // 0xC001, the second 0xC002.
  classes.push_back(std::make_unique<WindowClassRecord>(
      WindowClassRecord{wc->lpszClassName, wc->lpfnWndProc, wc->hIcon, wc->hCursor}));
  // Atoms are only told apart from zero by the program; any small unique value serves.
  return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
  Display* dpy = platformDisplay();
  const WindowClassRecord* cls = findClass(className);
  if (!dpy || !cls) return nullptr;

  Window xid = createXWindow(dpy, x, y, width, height);
  // Ids come from a counter, so one more try gives an even one.
  for (int attempt = 0; (xid & 1) && attempt < 4; ++attempt) {
    XDestroyWindow(dpy, xid);
    xid = createXWindow(dpy, x, y, width, height);
  }
  if (xid & 1) {
    XDestroyWindow(dpy, xid);
    return nullptr;
  }

  auto record = std::make_unique<WindowRecord>(WindowRecord{
      xid, cls, title && !IS_INTRESOURCE(title) ? title : L"", style, exStyle, false, false, true,
      x, y, width, height});
  setIdentity(dpy, xid, *cls, record->title);
  // A class without a cursor of its own shows no pointer, as on a touch
  // screen; a class with one keeps the desktop's pointer.
  if (!cls->cursor) XDefineCursor(dpy, xid, invisibleCursor(dpy));
  setPositionHints(dpy, xid, x, y, width, height);
  if (style & WS_POPUP) setUndecorated(dpy, xid);
  if (exStyle & WS_EX_TOPMOST) setInitialWmStates(dpy, xid, {platformAtoms().netWmStateAbove});
  windows.push_back(std::move(record));
  HWND hwnd = handleOf(xid);

  if (cls->proc(hwnd, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  WindowRecord* live = findWindowRecord(hwnd);
  if (!live) return nullptr;
  cls->proc(hwnd, WM_WINDOWPOSCHANGED, 0, 0);
  if ((style & WS_VISIBLE) && findWindowRecord(hwnd)) ShowWindow(hwnd, SW_SHOW);
  return findWindowRecord(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return FALSE;
  WNDPROC proc = record->windowClass->proc;
  proc(hwnd, WM_DESTROY, 0, 0);
  killWindowTimers(hwnd);
  if (focused == hwnd) focused = nullptr;
  Display* dpy = platformDisplay();
  Window xid = xidOf(hwnd);
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [xid](const auto& w) { return w->xid == xid; }),
                windows.end());
  XDestroyWindow(dpy, xid);
  XFlush(dpy);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return findWindowRecord(hwnd) ? TRUE : FALSE; }

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return FALSE;
  BOOL wasVisible = record->visible ? TRUE : FALSE;
  Display* dpy = platformDisplay();
  if (cmdShow == SW_HIDE) {
    if (record->visible) XUnmapWindow(dpy, record->xid);
    record->visible = false;
    record->mapped = false;
  } else {
    if (!record->visible) {
      XMapRaised(dpy, record->xid);
      record->updatePending = true;
      record->mapped = false;
    }
    record->visible = true;
  }
  XFlush(dpy);
  return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return FALSE;
  if (record->visible && !record->mapped) awaitShowing(platformDisplay(), *record);
  if (record->updatePending && record->visible) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// The rectangle is ignored and the whole window marked. Nothing is painted here, so several calls
// before the next paint lead to just one.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return FALSE;
  record->updatePending = true;
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return nullptr;
  // Cleared before the drawing starts, so that an InvalidateRect made during the paint survives
  // and brings another one.
  record->updatePending = false;
  HDC dc = GetWindowDC(hwnd);
  if (ps) {
    std::memset(ps, 0, sizeof *ps);
    ps->hdc = dc;
    ps->rcPaint = RECT{0, 0, record->width, record->height};
  }
  return dc;
}

// Nothing to release: BeginPaint hands out the shared display, not a context of its own.
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

// Answers from the record without asking the backend. Right and bottom lie just outside the
// window: x 10 and width 800 give right 810.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record || !rect) return FALSE;
  *rect = RECT{record->x, record->y, record->x + record->width, record->y + record->height};
  return TRUE;
}

namespace {

struct MonitorRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The primary monitor where RandR names one (else its first output's
// monitor): a phone or laptop screen beside an external monitor is one
// monitor, not the whole X screen. Without RandR, the whole X screen.
MonitorRect primaryMonitor(Display* dpy) {
  MonitorRect monitor{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)),
                      DisplayHeight(dpy, DefaultScreen(dpy))};
  int eventBase, errorBase;
  if (!XRRQueryExtension(dpy, &eventBase, &errorBase)) return monitor;
  Window root = DefaultRootWindow(dpy);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (!res) return monitor;
  RROutput chosen = XRRGetOutputPrimary(dpy, root);
  if (!chosen && res->noutput > 0) chosen = res->outputs[0];
  if (XRROutputInfo* output = chosen ? XRRGetOutputInfo(dpy, res, chosen) : nullptr) {
    if (XRRCrtcInfo* crtc = output->crtc ? XRRGetCrtcInfo(dpy, res, output->crtc) : nullptr) {
      if (crtc->width > 0 && crtc->height > 0) {
        monitor = MonitorRect{crtc->x, crtc->y, static_cast<int>(crtc->width),
                              static_cast<int>(crtc->height)};
      }
      XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(res);
  return monitor;
}

// The primary monitor as last measured, and when (monotonic ns; 0: never).
MonitorRect measuredMonitor;
std::int64_t measuredMonitorNs = 0;

MonitorRect measurePrimaryMonitor(Display* dpy) {
  measuredMonitor = primaryMonitor(dpy);
  measuredMonitorNs = monotonicNs();
  return measuredMonitor;
}

}  // namespace

int GetSystemMetrics(int index) {
  Display* dpy = platformDisplay();
  if (!dpy || (index != SM_CXSCREEN && index != SM_CYSCREEN)) return 0;
  const MonitorRect monitor = measurePrimaryMonitor(dpy);
  return index == SM_CXSCREEN ? monitor.width : monitor.height;
}

BOOL GetCursorPos(POINT* point) {
  Display* dpy = platformDisplay();
  if (!dpy || !point) return FALSE;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &windowX,
                     &windowY, &mask)) {
    return FALSE;  // the pointer is on another X screen
  }
  // The pointer may be read every frame, the monitor takes five round trips:
  // its corner is the last measurement's while that is under a second old.
  const bool fresh = measuredMonitorNs != 0 && monotonicNs() - measuredMonitorNs < 1000000000;
  const MonitorRect monitor = fresh ? measuredMonitor : measurePrimaryMonitor(dpy);
  *point = POINT{rootX - monitor.x, rootY - monitor.y};
  return TRUE;
}

HDC GetWindowDC(HWND) { return reinterpret_cast<HDC>(platformDisplay()); }

int ReleaseDC(HWND, HDC) { return 1; }

HGDIOBJ GetStockObject(int object) {
  // Stock objects are never drawn with here: the window background is black.
  static int stock[8];
  // Only the address matters: each index from 0 to 7 gives a distinct non-null handle, any other
  // gives null.
  return object >= 0 && object < 8 ? &stock[object] : nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
  Display* dpy = platformDisplay();
  if (!dpy) return nullptr;
  std::string cls, name;
  const std::string* clsPtr = nullptr;
  const std::string* namePtr = nullptr;
  if (className && !IS_INTRESOURCE(className)) {
    cls = toUtf8(className);
    clsPtr = &cls;
  }
  if (title) {
    name = toUtf8(title);
    namePtr = &name;
  }
  if (Window found = searchWindows(dpy, clsPtr, namePtr)) return handleOf(found);
  // A look-up by class and title before this process has any window is how
  // a program finds its own running copy. Of copies that look at the same
  // moment the first to claim the pair goes on to make the window (null
  // here); the others wait for that window and are given it. Should the
  // claim's holder end first, the claim is free again for a waiting copy.
  if (!clsPtr || !namePtr || !windows.empty()) return nullptr;
  const std::int64_t deadline = monotonicNs() + firstCopyWaitNs;
  while (!claimFirstCopy(className, title)) {
    if (monotonicNs() >= deadline) return nullptr;
    // NOTE: not Sleep, which is the program's own wait (a test driver
    // replaces it to record the game's waits).
    const timespec pause{0, firstCopyPollNs};
    nanosleep(&pause, nullptr);
    if (Window found = searchWindows(dpy, clsPtr, namePtr)) return handleOf(found);
  }
  return nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  Display* dpy = platformDisplay();
  if (!dpy || !hwnd) return FALSE;
  Window w = xidOf(hwnd) & ~static_cast<Window>(1);
  XErrorTrap trap(dpy);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = platformAtoms().netActiveWindow;
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // source: on the user's behalf (another copy was started)
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  XRaiseWindow(dpy, w);
  return trap.ok() ? TRUE : FALSE;
}

BOOL SHFullScreen(HWND hwnd, DWORD state) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return FALSE;
  Display* dpy = platformDisplay();
  if (state & (SHFS_HIDETASKBAR | SHFS_SHOWTASKBAR)) {
    bool hide = (state & SHFS_HIDETASKBAR) != 0;
    if (record->visible) {
      requestWmState(dpy, record->xid, platformAtoms().netWmStateFullscreen, hide);
    } else {
      // Not mapped yet: the window manager reads the states when it maps the window.
      std::vector<Atom> states;
      if (record->exStyle & WS_EX_TOPMOST) states.push_back(platformAtoms().netWmStateAbove);
      if (hide) states.push_back(platformAtoms().netWmStateFullscreen);
      setInitialWmStates(dpy, record->xid, states);
    }
    // Without a window manager nobody acts on the request: cover the screen ourselves.
    if (hide && !windowManagerSupports(platformAtoms().netWmStateFullscreen)) {
      int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
      XMoveResizeWindow(dpy, record->xid, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XFlush(dpy);
  }
  return TRUE;
}
