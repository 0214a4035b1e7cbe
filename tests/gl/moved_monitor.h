// The gl tier's Xvfb with its one monitor moved away from the screen's
// corner, for what is measured against the primary monitor.
#pragma once

// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace gltest {

// The server's one monitor set to a smaller mode at (x, y) for the life of
// the object, then put back.
class MovedMonitor {
 public:
  MovedMonitor(Display* dpy, int x, int y, unsigned width, unsigned height) : dpy_(dpy) {
    const Window root = DefaultRootWindow(dpy_);
    resources_ = XRRGetScreenResourcesCurrent(dpy_, root);
    if (!resources_ || resources_->ncrtc < 1 || resources_->noutput < 1) return;
    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy_, resources_, resources_->crtcs[0])) {
      oldMode_ = crtc->mode;
      XRRFreeCrtcInfo(crtc);
    }
    XRRModeInfo* mode = XRRAllocModeInfo("kwomp-test", 10);
    mode->width = width;
    mode->height = height;
    mode->dotClock = 25000000;
    mode->hTotal = width + 160;
    mode->vTotal = height + 45;
    mode_ = XRRCreateMode(dpy_, root, mode);
    XRRFreeModeInfo(mode);
    XRRAddOutputMode(dpy_, resources_->outputs[0], mode_);
    set_ = XRRSetCrtcConfig(dpy_, resources_, resources_->crtcs[0], CurrentTime, x, y, mode_,
                            RR_Rotate_0, resources_->outputs, 1) == RRSetConfigSuccess;
    XSync(dpy_, False);
  }
  ~MovedMonitor() {
    if (set_) {
      XRRSetCrtcConfig(dpy_, resources_, resources_->crtcs[0], CurrentTime, 0, 0, oldMode_,
                       RR_Rotate_0, resources_->outputs, 1);
    }
    if (mode_) {
      XRRDeleteOutputMode(dpy_, resources_->outputs[0], mode_);
      XRRDestroyMode(dpy_, mode_);
    }
    if (resources_) XRRFreeScreenResources(resources_);
    XSync(dpy_, False);
  }
  bool set() const { return set_; }

 private:
  Display* dpy_;
  XRRScreenResources* resources_ = nullptr;
  RRMode oldMode_ = 0;
  RRMode mode_ = 0;
  bool set_ = false;
};

}  // namespace gltest
