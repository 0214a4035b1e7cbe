// xshot: saves what a window (or the whole screen) of $DISPLAY shows as a PNG.
//
//   xshot [--class NAME] [--title TITLE] [--wait SECONDS] OUTPUT.png
//
// With --class and/or --title it takes the first viewable window whose
// WM_CLASS class part and/or WM_NAME/_NET_WM_NAME match, searching the whole
// tree (window managers put clients inside frames) and waiting up to
// --wait seconds (default 5) for one to appear; without either it takes the
// root window. Exit status: 0 saved, 1 failed (no display, no such window,
// cannot write), 2 bad command line.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An empty class or title means that the filter is off, so passing an empty string equals leaving
// the option out.
struct Options {
  std::string className;
  std::string title;
  double waitSeconds = 5;
  std::string output;
};

int usage() {
  std::fprintf(stderr, "usage: xshot [--class NAME] [--title TITLE] [--wait SECONDS] OUTPUT.png\n");
  return 2;
}

// Returns false at the first argument it cannot use, possibly with some options already filled in.
// A repeated option keeps its last value.
bool parseArgs(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option without a value after it falls through to the final branch and is rejected.
    const bool hasValue = i + 1 < argc;
    if (arg == "--class" && hasValue) {
      options.className = argv[++i];
    } else if (arg == "--title" && hasValue) {
      options.title = argv[++i];
    } else if (arg == "--wait" && hasValue) {
      const char* text = argv[++i];
      char* end = nullptr;
      // strtod reports overflow only through errno and leaves it alone on success, so an old value
      // has to be cleared first.
      errno = 0;
      options.waitSeconds = std::strtod(text, &end);
      // Refuses empty text, trailing characters such as "5s", and "nan" or "inf", which strtod
      // accepts. NaN would slip through the range comparisons, hence the separate test.
      if (errno || end == text || *end || !std::isfinite(options.waitSeconds) ||
          options.waitSeconds < 0 || options.waitSeconds > 3600)
        return false;
    } else if (!arg.empty() && arg[0] != '-' && options.output.empty()) {
      // Only one output is taken; a second plain argument is an error. A name that starts with a
      // dash has to be given as a path, such as ./-a.png.
      options.output = arg;
    } else {
      return false;
    }
  }
  return !options.output.empty();
}

// Windows of other clients vanish at any time: their errors are ignored.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Returns the raw bytes of an 8-bit property, or an empty string if it is missing, has another
// format or the window is gone. The length of 1024 counts 4-byte units, so longer text is cut at
// 4096 bytes.
std::string textProperty(Display* dpy, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(dpy, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  // Freed outside the condition because Xlib may hand back data even when the format is not the
  // one wanted.
  if (data) XFree(data);
  return text;
}

// Filters that are set must all hold. Viewable means that the window and all its ancestors are
// mapped; a window that has vanished fails the first call and counts as no match.
bool matches(Display* dpy, Window window, const Options& options) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(dpy, window, &attrs) || attrs.map_state != IsViewable) return false;
  if (!options.className.empty()) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, window, &hint)) return false;
    // The comparison has to come before the strings are freed, and both strings are freed whatever
    // its outcome.
    const bool same = hint.res_class && options.className == hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!same) return false;
  }
  if (!options.title.empty()) {
    // Either name property may match. With False the atom is created if it does not exist yet, so
    // the lookup still gets a valid atom.
    const Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    if (textProperty(dpy, window, XA_WM_NAME) != options.title &&
        textProperty(dpy, window, netWmName) != options.title)
      return false;
  }
  return true;
}

// Searches depth first, testing each window before its descendants; the starting window itself is
// not tested. Siblings come from the server bottom-most first, so of two matching siblings the
// lower one wins.
Window findWindow(Display* dpy, Window parent, const Options& options) {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // A window destroyed since it was listed ends up here and counts as having no match, so the
  // search goes on with its siblings.
  if (!XQueryTree(dpy, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (matches(dpy, children[i], options))
      found = children[i];
    else
      found = findWindow(dpy, children[i], options);
  }
  if (children) XFree(children);
  return found;
}

// Scales one colour field to 0 to 255. With mask 0xF800 the shift is 11 and the field's maximum
// 31, so a field value of 16 becomes 16 * 255 / 31 = 131.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // Without this an empty mask would keep the loop below from finding a set bit, and the division
  // would be by zero.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

bool save(Display* dpy, Window window, const std::string& path) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(dpy, window, &attrs)) return false;
  // The server refuses this for a window that is not viewable or reaches past the screen's edge;
  // the result is then null and nothing is written.
  XImage* shot = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(attrs.width),
                           static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (!shot) return false;
  std::vector<png_byte> rgb(static_cast<std::size_t>(shot->width) * shot->height * 3);
  std::size_t at = 0;
  for (int y = 0; y < shot->height; ++y) {
    for (int x = 0; x < shot->width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      rgb[at++] = channel(pixel, shot->red_mask);
      rgb[at++] = channel(pixel, shot->green_mask);
      rgb[at++] = channel(pixel, shot->blue_mask);
    }
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(shot->width);
  png.height = static_cast<png_uint_32>(shot->height);
  png.format = PNG_FORMAT_RGB;
  // Everything still needed from the image is copied out before it is destroyed on the next line.
  const int rowBytes = shot->width * 3;
  XDestroyImage(shot);
  const int ok = png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), rowBytes, nullptr);
  png_image_free(&png);
  return ok != 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseArgs(argc, argv, options)) return usage();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xshot: cannot open display \"%s\"\n", XDisplayName(nullptr));
    return 1;
  }
  // Xlib's default handler ends the process on an error, so this must be in place before the
  // search touches other clients' windows.
  XSetErrorHandler(ignoreXError);
  Window window = DefaultRootWindow(dpy);
  if (!options.className.empty() || !options.title.empty()) {
    window = 0;
    timespec pause{0, 20'000'000};
    // The wait is counted in pauses of 20 ms: 5 seconds give 250 pauses and up to 251 searches,
    // and 0 still searches once. Time spent searching comes on top.
    const long tries = std::lround(options.waitSeconds / 0.02);
    for (long i = 0; !window; ++i) {
      window = findWindow(dpy, DefaultRootWindow(dpy), options);
      if (window || i >= tries) break;
      nanosleep(&pause, nullptr);
    }
    if (!window) {
      // A filter that is not set prints as two empty strings, so the message names just those
      // given.
      std::fprintf(stderr, "xshot: no viewable window with%s%s%s%s\n",
                   options.className.empty() ? "" : " class ", options.className.c_str(),
                   options.title.empty() ? "" : " title ", options.title.c_str());
      XCloseDisplay(dpy);
      return 1;
    }
  }
  XSync(dpy, False);
  // The outcome is kept so that the display is closed on both paths before any message.
  const bool saved = save(dpy, window, options.output);
  XCloseDisplay(dpy);
  if (!saved) {
    std::fprintf(stderr, "xshot: cannot save the picture to %s\n", options.output.c_str());
    return 1;
  }
  return 0;
}
