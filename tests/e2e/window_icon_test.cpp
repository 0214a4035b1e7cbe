// The game's window carries the program's icon for the desktop: the 48, 32
// and 16 pixel images of its icon group in _NET_WM_ICON.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using namespace harness;

TEST(WindowIcon, TheGameWindowCarriesThe48And32And16PixelIcons) {
  Play play;
  ASSERT_TRUE(startPlay(play, {.frames = 0}));
  EXPECT_EQ(netWmIconSizes(play.display(), play.window),
            (std::vector<IconSize>{{48, 48}, {32, 32}, {16, 16}}));
}

}  // namespace
