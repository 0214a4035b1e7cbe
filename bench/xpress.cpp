// xpress: presses and releases one key on $DISPLAY through XTest, for the
// scripts that drive the game headless.
//
//   xpress [--class NAME] [--wait SECONDS] KEYSYM      (e.g. xpress --class VESKTRO Right)
//
// With --class it waits up to --wait seconds (default 5) for a viewable
// top-level window whose WM_CLASS class part is NAME and gives it the input
// focus first. Exit status: 0 sent, 1 failed (no display, no XTest, no such
// window or key), 2 bad command line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
  std::fprintf(stderr, "usage: xpress [--class NAME] [--wait SECONDS] KEYSYM\n");
  return 2;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The first viewable window of the tree whose class part is `name`.
::Window findWindow(Display* dpy, ::Window under, const std::string& name) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, under, &root, &parent, &children, &count)) return 0;
  ::Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    XClassHint hint{};
    if (XGetWindowAttributes(dpy, children[i], &attributes) && attributes.map_state == IsViewable &&
        XGetClassHint(dpy, children[i], &hint)) {
      if (hint.res_class && name == hint.res_class) found = children[i];
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (!found) found = findWindow(dpy, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  std::string className;
  double waitSeconds = 5;
  const char* keyName = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
      className = argv[++i];
    } else if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      waitSeconds = std::strtod(argv[++i], &end);
      if (errno || *end || !std::isfinite(waitSeconds) || waitSeconds < 0 || waitSeconds > 3600) return usage();
    } else if (!keyName && argv[i][0] != '-') {
      keyName = argv[i];
    } else {
      return usage();
    }
  }
  if (!keyName) return usage();

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xpress: cannot open display \"%s\"\n", XDisplayName(nullptr));
    return 1;
  }
  XSetErrorHandler(ignoreErrors);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "xpress: the server has no XTest\n");
    return 1;
  }
  const KeySym key = XStringToKeysym(keyName);
  const KeyCode code = key == NoSymbol ? 0 : XKeysymToKeycode(dpy, key);
  if (code == 0) {
    std::fprintf(stderr, "xpress: no key \"%s\" on this keyboard\n", keyName);
    return 1;
  }
  if (!className.empty()) {
    ::Window target = 0;
    const int tries = static_cast<int>(waitSeconds * 20) + 1;
    for (int i = 0; i < tries && !target; ++i) {
      target = findWindow(dpy, DefaultRootWindow(dpy), className);
      if (!target && i + 1 < tries) {
        const timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
      }
    }
    if (!target) {
      std::fprintf(stderr, "xpress: no viewable window of class \"%s\"\n", className.c_str());
      return 1;
    }
    XSetInputFocus(dpy, target, RevertToPointerRoot, CurrentTime);
  }
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return 0;
}
