// Inside the harness: X requests on a harness connection with protocol errors
// counted instead of ending the test process.
#pragma once

#include <X11/Xlib.h>

namespace harness {

// Syncs on entry and exit. usable() is false when there is no connection or
// its server has gone: callers then skip their requests.
class XTrap {
 public:
  explicit XTrap(Display* dpy);
  ~XTrap();
  XTrap(const XTrap&) = delete;
  XTrap& operator=(const XTrap&) = delete;

  bool usable() const;
  // Syncs; true when no request since the trap was set failed.
  bool ok();

 private:
  Display* dpy_;
  XErrorHandler previous_ = nullptr;
  unsigned long errorsBefore_ = 0;
  bool usable_ = false;
  bool temporary_ = false;
};

}  // namespace harness
