// The Wayland main window's buffer for a surface's logical size, scale and
// output transform, and where a pointer position on the surface lands in
// that buffer.
#include <gtest/gtest.h>

#include "platform/src/wayland/surface_layout.h"

namespace {

using wayland::layout::BufferLayout;
using wayland::layout::layoutBuffer;
using wayland::layout::surfaceToBuffer;

struct LayoutCase {
  const char* name;
  int logicalWidth, logicalHeight, fraction120, wholeScale, transform;
  int bufferWidth, bufferHeight, bufferScale;
  bool viewport;
};

TEST(SurfaceLayout, BufferIsTheLogicalSizeAtTheScaleInThePanelsOrientation) {
  const LayoutCase cases[] = {
      {"phone at 2", 360, 720, 0, 2, 0, 720, 1440, 2, false},
      {"desktop at 1", 1920, 1080, 0, 1, 0, 1920, 1080, 1, false},
      {"150 % of a 1920x1080 panel", 1280, 720, 180, 2, 0, 1920, 1080, 1, true},
      {"125 % of a 3000x2000 laptop", 2400, 1600, 150, 2, 0, 3000, 2000, 1, true},
      // 1366 x 1.25 = 1707.5 and 768 x 1.25 = 960: half rounds away from zero.
      {"125 % of an odd width", 1366, 768, 150, 2, 0, 1708, 960, 1, true},
      {"phone turned 90", 720, 360, 0, 2, 1, 720, 1440, 2, false},
      {"phone turned 180", 360, 720, 0, 2, 2, 720, 1440, 2, false},
      {"phone turned 270", 720, 360, 0, 2, 3, 720, 1440, 2, false},
      {"flipped 90 at 150 %", 960, 480, 180, 2, 5, 720, 1440, 1, true},
      {"no size yet", 0, 0, 0, 1, 0, 1, 1, 1, false},
      {"a transform outside the protocol's", 360, 720, 0, 2, 9, 720, 1440, 2, false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BufferLayout layout = layoutBuffer(c.logicalWidth, c.logicalHeight, c.fraction120, c.wholeScale, c.transform);
    EXPECT_EQ(layout.bufferWidth, c.bufferWidth);
    EXPECT_EQ(layout.bufferHeight, c.bufferHeight);
    EXPECT_EQ(layout.bufferScale, c.bufferScale);
    EXPECT_EQ(layout.viewport, c.viewport);
    if (c.viewport) {
      EXPECT_EQ(layout.viewportWidth, c.logicalWidth);
      EXPECT_EQ(layout.viewportHeight, c.logicalHeight);
    }
    EXPECT_EQ(layout.transform, c.transform <= 7 ? c.transform : 0);
  }
}

struct PointCase {
  const char* name;
  int transform;
  double x, y;    // on a 720 x 360 surface (360 x 720 when not turned), scale 2
  int bx, by;     // in the 720 x 1440 buffer
};

// A phone's 720 x 1440 panel at scale 2: the buffer's top-left corner is
// where the output shows it (phoc, checked with a marker in that corner:
// at 90 it shows at the top right of the turned picture).
TEST(SurfaceLayout, PointerPositionsLandInTheBufferWhereThePanelShowsThem) {
  const PointCase cases[] = {
      {"normal, top left", 0, 1, 2, 2, 4},
      {"normal, bottom right", 0, 359.5, 719.5, 719, 1439},
      {"90, the shown top right is the buffer's top left", 1, 719, 1, 2, 2},
      {"90, the shown bottom left is the buffer's bottom right", 1, 0.5, 359.5, 719, 1439},
      {"180, the shown top left is the buffer's bottom right", 2, 0, 0, 719, 1439},
      {"270, the shown bottom left is the buffer's top left", 3, 0, 359, 2, 0},
      {"flipped, mirrored about the vertical axis", 4, 0, 0, 719, 0},
      {"flipped 90, the shown top left is the buffer's top left", 5, 0, 0, 0, 0},
      {"outside the surface, clamped", 0, -5, 900, 0, 1439},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool sideways = c.transform % 2 == 1;
    const BufferLayout layout = layoutBuffer(sideways ? 720 : 360, sideways ? 360 : 720, 0, 2, c.transform);
    int bx = -1, by = -1;
    surfaceToBuffer(layout, c.x, c.y, &bx, &by);
    EXPECT_EQ(bx, c.bx);
    EXPECT_EQ(by, c.by);
  }
}

TEST(SurfaceLayout, FractionalScalePositionsFollowTheBufferNotTheWholeNumberScale) {
  // 1280 x 720 logical drawn as 1920 x 1080: the middle is the middle.
  const BufferLayout layout = layoutBuffer(1280, 720, 180, 2, 0);
  int bx = 0, by = 0;
  surfaceToBuffer(layout, 640, 360, &bx, &by);
  EXPECT_EQ(bx, 960);
  EXPECT_EQ(by, 540);
}

}  // namespace
