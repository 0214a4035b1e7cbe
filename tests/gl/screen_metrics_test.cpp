// The screen's metrics and the pointer as the platform gives them, on the
// gl tier's Xvfb: the primary monitor's size, and the pointer measured from
// that monitor's top-left corner.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "gl_fixture.h"

namespace {

using harness::movePointer;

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

TEST(ScreenMetrics, ThePointerIsMeasuredFromThePrimaryMonitorsCorner) {
  harness::XServer& server = gltest::server();
  Display* dpy = server.display();
  POINT point{};
  ASSERT_TRUE(movePointer(dpy, 10, 20));
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 10);
  EXPECT_EQ(point.y, 20);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
  EXPECT_FALSE(GetCursorPos(nullptr));

  // A monitor that does not start at the screen's corner.
  MovedMonitor moved(dpy, 100, 200, 240, 320);
  ASSERT_TRUE(moved.set());
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
  ASSERT_TRUE(movePointer(dpy, 100 + 120, 200 + 160));
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 120) << "the monitor's centre";
  EXPECT_EQ(point.y, 160);
  // The server keeps the pointer on the monitor: the screen's corner is
  // the monitor's.
  ASSERT_TRUE(movePointer(dpy, 0, 0));
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 0);
  EXPECT_EQ(point.y, 0);
}

}  // namespace
