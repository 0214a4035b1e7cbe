// Finding windows and reading what they show the window manager.
#include "harness/core.h"
#include "harness/x_trap.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdio>
#include <sstream>

namespace harness {

namespace {

// Large enough for any icon; the server sends what there is.
constexpr long kWholeProperty = 1L << 24;

// Owns the buffer Xlib allocates, so every return path frees it. Pass it by reference: a copy
// would free the same buffer again.
struct RawProperty {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~RawProperty() {
    if (data) XFree(data);
  }
};

bool readProperty(Display* dpy, Window window, const char* name, RawProperty& out) {
  XTrap trap(dpy);
  if (!trap.usable() || window == 0) return false;
  const Atom atom = XInternAtom(dpy, name, False);
  unsigned long after = 0;
  // The length is in 32-bit units whatever the property's format, so the limit comes to 64 MiB.
  // AnyPropertyType leaves it to callers to check the format.
  const int status = XGetWindowProperty(dpy, window, atom, 0, kWholeProperty, False,
                                        AnyPropertyType, &out.type, &out.format, &out.count,
                                        &after, &out.data);
  // A property the window does not have is still a Success, with type None, so the type must be
  // checked too.
  return trap.ok() && status == Success && out.type != None;
}

// Depth first: each window comes before its own descendants, and siblings go from bottom to top of
// the stack. The starting window is not included. A window that disappears during the walk just
// adds no children. Runs under the caller's trap.
void collectTree(Display* dpy, Window window, std::vector<Window>& out) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    out.push_back(children[i]);
    collectTree(dpy, children[i], out);
  }
  if (children) XFree(children);
}

// Empty fields in the query match everything; the ones given must all hold.
bool matches(Display* dpy, Window window, const WindowQuery& query) {
  if (!query.className.empty()) {
    std::optional<WmClass> cls = wmClass(dpy, window);
    if (!cls || cls->className != query.className) return false;
  }
  if (!query.title.empty()) {
    std::optional<std::string> name = wmName(dpy, window);
    std::optional<std::string> netName = netWmName(dpy, window);
    // Either name may match. A missing property compares unequal to the title, so a window with
    // neither is turned down.
    if (name != query.title && netName != query.title) return false;
  }
  return !query.viewableOnly || isViewable(dpy, window);
}

// Asks the server anew on each call, so two calls can disagree when the window changes or goes
// away in between.
std::optional<XWindowAttributes> attributes(Display* dpy, Window window) {
  XTrap trap(dpy);
  if (!trap.usable() || window == 0) return std::nullopt;
  XWindowAttributes attrs{};
  const Status got = XGetWindowAttributes(dpy, window, &attrs);
  if (!trap.ok() || !got) return std::nullopt;
  return attrs;
}

}  // namespace

// Gives the usual X form, such as 640x480+10+20; a negative x of -5 reads 640x480+-5+20.
std::ostream& operator<<(std::ostream& out, const Rect& rect) {
  return out << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
}

std::vector<Window> findWindows(Display* dpy, const WindowQuery& query) {
  std::vector<Window> all;
  {
    // One trap covers the whole walk and ends with this block, before matches() calls helpers that
    // set up their own.
    XTrap trap(dpy);
    if (!trap.usable()) return {};
    collectTree(dpy, DefaultRootWindow(dpy), all);
  }
  std::vector<Window> found;
  for (Window window : all)
    if (matches(dpy, window, query)) found.push_back(window);
  return found;
}

// Returns the first match in tree order, so an outer window wins over a matching one inside it; 0
// on timeout.
Window waitForWindow(Display* dpy, const WindowQuery& query, Millis timeout) {
  Window found = 0;
  waitUntil(
      [&] {
        std::vector<Window> windows = findWindows(dpy, query);
        found = windows.empty() ? 0 : windows.front();
        // A lost connection ends the wait at once, as no window can appear on it any more.
        return found != 0 || connectionLost(dpy);
      },
      timeout);
  return found;
}

bool waitForNoWindow(Display* dpy, const WindowQuery& query, Millis timeout) {
  return waitUntil([&] { return findWindows(dpy, query).empty(); }, timeout);
}

int countWindows(Display* dpy, std::string_view className) {
  WindowQuery query;
  query.className = std::string(className);
  return static_cast<int>(findWindows(dpy, query).size());
}

bool windowExists(Display* dpy, Window window) { return attributes(dpy, window).has_value(); }

bool isViewable(Display* dpy, Window window) {
  std::optional<XWindowAttributes> attrs = attributes(dpy, window);
  // IsViewable needs every ancestor mapped as well, so a mapped window inside an unmapped frame is
  // not viewable.
  return attrs && attrs->map_state == IsViewable;
}

bool isOverrideRedirect(Display* dpy, Window window) {
  std::optional<XWindowAttributes> attrs = attributes(dpy, window);
  return attrs && attrs->override_redirect;
}

std::optional<Rect> rootGeometry(Display* dpy, Window window) {
  std::optional<XWindowAttributes> attrs = attributes(dpy, window);
  if (!attrs) return std::nullopt;
  XTrap trap(dpy);
  int x = 0;
  int y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the window's own origin is translated to the root. Without borders, a client at (4, 24) in
  // a frame at (100, 50) gives (104, 74).
  const Bool same = XTranslateCoordinates(dpy, window, attrs->root, 0, 0, &x, &y, &child);
  if (!trap.ok() || !same) return std::nullopt;
  return Rect{x, y, attrs->width, attrs->height};
}

// Climbs from parent to parent until the next one up is the root. Under a window manager that
// reparents, the result is the frame and not the client's window; without one it may be the window
// itself.
Window topLevelOf(Display* dpy, Window window) {
  XTrap trap(dpy);
  if (!trap.usable() || window == 0) return 0;
  Window current = window;
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, current, &root, &parent, &children, &count)) return 0;
    // Not used here, but XQueryTree allocates the list anyway, so it is freed on every step.
    if (children) XFree(children);
    // The root has no parent to climb to, so it is answered before the parent is looked at.
    if (current == root) return 0;
    if (parent == root) return current;
    current = parent;
  }
}

std::optional<WmClass> wmClass(Display* dpy, Window window) {
  XTrap trap(dpy);
  if (!trap.usable() || window == 0) return std::nullopt;
  XClassHint hint{};
  const Status got = XGetClassHint(dpy, window, &hint);
  std::optional<WmClass> result;
  if (got) {
    result = WmClass{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    // Both strings are freed before the trap is checked, so the early return for an X error leaks
    // nothing.
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (!trap.ok()) return std::nullopt;
  return result;
}

std::optional<std::string> stringProperty(Display* dpy, Window window, const char* name) {
  RawProperty prop;
  if (!readProperty(dpy, window, name, prop) || prop.format != 8) return std::nullopt;
  // At format 8 the count is in bytes. Using it keeps zero bytes inside the value, and the text is
  // returned without any conversion, whatever its type.
  return std::string(reinterpret_cast<const char*>(prop.data), prop.count);
}

std::optional<std::string> wmName(Display* dpy, Window window) {
  return stringProperty(dpy, window, "WM_NAME");
}

std::optional<std::string> netWmName(Display* dpy, Window window) {
  return stringProperty(dpy, window, "_NET_WM_NAME");
}

// Takes any property of format 32, whatever its type, so atoms, window ids and hints are read
// through here too. A missing property and an empty one both give an empty list.
std::vector<long> cardinalProperty(Display* dpy, Window window, const char* name) {
  RawProperty prop;
  if (!readProperty(dpy, window, name, prop) || prop.format != 32) return {};
  // NOTE: Xlib hands 32-bit items over as longs.
  const long* items = reinterpret_cast<const long*>(prop.data);
  return std::vector<long>(items, items + prop.count);
}

std::vector<std::string> atomNamesProperty(Display* dpy, Window window, const char* name) {
  std::vector<long> atoms = cardinalProperty(dpy, window, name);
  std::vector<std::string> names;
  XTrap trap(dpy);
  if (!trap.usable()) return {};
  for (long atom : atoms) {
    char* text = XGetAtomName(dpy, static_cast<Atom>(atom));
    // An atom without a name gives an empty string, so the names stay in step with the atoms.
    names.emplace_back(text ? text : "");
    if (text) XFree(text);
  }
  return names;
}

std::optional<long> netWmPid(Display* dpy, Window window) {
  std::vector<long> pid = cardinalProperty(dpy, window, "_NET_WM_PID");
  if (pid.size() != 1) return std::nullopt;
  return pid[0];
}

std::vector<std::string> netWmState(Display* dpy, Window window) {
  return atomNamesProperty(dpy, window, "_NET_WM_STATE");
}

std::vector<std::string> wmProtocols(Display* dpy, Window window) {
  return atomNamesProperty(dpy, window, "WM_PROTOCOLS");
}

// The property is a run of icons, each a width, a height and then width * height pixels. For 16x16
// and 32x32, `at` goes from 0 to 258 to 1284, the end of the data. Anything malformed drops the
// whole list, including the sizes already read.
std::vector<IconSize> netWmIconSizes(Display* dpy, Window window) {
  const std::vector<long> data = cardinalProperty(dpy, window, "_NET_WM_ICON");
  std::vector<IconSize> sizes;
  std::size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 2) return {};
    const long width = data[at];
    const long height = data[at + 1];
    // Checked before the casts: a negative size would turn into a huge unsigned one, and the upper
    // limit keeps the product small.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return {};
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The check above ensures at least two items are left, so this subtraction cannot wrap around.
    if (data.size() - at - 2 < pixels) return {};
    sizes.push_back(IconSize{width, height});
    at += 2 + pixels;
  }
  return sizes;
}

std::optional<bool> motifDecorations(Display* dpy, Window window) {
  // flags, functions, decorations, input mode, status
  constexpr long kDecorationsFlag = 1L << 1;
  const std::vector<long> hints = cardinalProperty(dpy, window, "_MOTIF_WM_HINTS");
  // The decorations field means something only when its flag is set. Hints of 2, 0, 0 give false;
  // with flags 0 the window states no wish and the result is empty.
  if (hints.size() < 3 || !(hints[0] & kDecorationsFlag)) return std::nullopt;
  return hints[2] != 0;
}

std::optional<std::vector<long>> frameExtents(Display* dpy, Window window) {
  std::vector<long> extents = cardinalProperty(dpy, window, "_NET_FRAME_EXTENTS");
  // The four values are left, right, top and bottom, in that order.
  if (extents.size() != 4) return std::nullopt;
  return extents;
}

Window activeWindow(Display* dpy) {
  if (!dpy) return 0;
  std::vector<long> active = cardinalProperty(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
  // 0 stands both for a missing property and for a window manager that says no window is active.
  return active.size() == 1 ? static_cast<Window>(active[0]) : 0;
}

Window inputFocus(Display* dpy) {
  XTrap trap(dpy);
  if (!trap.usable()) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  // Besides a window, X may report PointerRoot, which is 1, when the focus follows the pointer; do
  // not take that for a window id.
  return trap.ok() ? focus : 0;
}

namespace {

// Sends a format-32 client message about `window` to `target` with the
// event mask given.
bool sendClientMessage(Display* dpy, Window target, long mask, Window window, const char* type, long l0) {
  XTrap trap(dpy);
  if (!trap.usable() || window == 0) return false;
  // Zeroed, so the data items not set below go out as 0.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(dpy, target, False, mask, &event);
  // The returned status only tells that the event could be encoded; errors from the server, such
  // as a window that is gone, come through the trap. Success does not mean the receiver acted on
  // the message.
  return trap.ok() && sent;
}

}  // namespace

bool sendDeleteWindow(Display* dpy, Window window) {
  // With an empty event mask the server delivers the event to the client that created the window.
  return sendClientMessage(dpy, window, NoEventMask, window, "WM_PROTOCOLS",
                           static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False)));
}

bool requestActivation(Display* dpy, Window window) {
  // Source 2: a pager.
  return sendClientMessage(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask | SubstructureRedirectMask, window,
                           "_NET_ACTIVE_WINDOW", 2);
}

Window mapOwnWindow(Display* dpy, Rect rect, OwnWindow kind) {
  XTrap trap(dpy);
  if (!trap.usable() || rect.empty()) return 0;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0x202020;
  // An override-redirect window is mapped without the window manager taking part, so it gets no
  // frame and stays where it is put.
  attributes.override_redirect = kind == OwnWindow::OverrideRedirect ? True : False;
  const Window window = XCreateWindow(dpy, DefaultRootWindow(dpy), rect.x, rect.y, static_cast<unsigned>(rect.width),
                                      static_cast<unsigned>(rect.height), 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  if (kind == OwnWindow::FullScreen) {
    // Set before mapping, because a window manager reads the initial state when the window is
    // mapped; later changes have to be requested by message. Format 32 data is handed over as
    // longs, which is what an Atom is.
    Atom state = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&state), 1);
  }
  XMapRaised(dpy, window);
  // XCreateWindow picks the id on the client's side, before the server has accepted the request,
  // so the id is returned only when no error came back.
  return trap.ok() ? window : 0;
}

std::optional<unsigned long> idleMillis(Display* dpy) {
  XTrap trap(dpy);
  if (!trap.usable()) return std::nullopt;
  int eventBase = 0;
  int errorBase = 0;
  if (!XScreenSaverQueryExtension(dpy, &eventBase, &errorBase)) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  const Status got = XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info);
  // Copied out before the structure is freed; it is returned only if the query succeeded.
  const unsigned long idle = info->idle;
  XFree(info);
  if (!trap.ok() || !got) return std::nullopt;
  return idle;
}

// Each part is a separate question to the server, so a window that goes away midway yields
// placeholders such as class=- for the rest. A full text looks like: 0x400001 class=a/B title="T"
// at 640x480+10+20 viewable.
std::string describeWindow(Display* dpy, Window window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  std::string text = id;
  if (!windowExists(dpy, window)) return text + " (gone)";
  std::optional<WmClass> cls = wmClass(dpy, window);
  text += " class=" + (cls ? cls->instance + "/" + cls->className : std::string("-"));
  std::optional<std::string> title = netWmName(dpy, window);
  // The older WM_NAME is used only when _NET_WM_NAME is missing, not when it is empty.
  if (!title) title = wmName(dpy, window);
  text += " title=\"" + title.value_or("") + "\"";
  if (std::optional<Rect> geometry = rootGeometry(dpy, window)) {
    std::ostringstream where;
    where << *geometry;
    text += " at " + where.str();
  }
  text += isViewable(dpy, window) ? " viewable" : " not-viewable";
  if (isOverrideRedirect(dpy, window)) text += " override-redirect";
  for (const std::string& state : netWmState(dpy, window)) text += " " + state;
  return text;
}

}  // namespace harness
