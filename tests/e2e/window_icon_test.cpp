// The game's window carries the program's icon for the desktop: the 48, 32
// and 16 pixel images of its icon group in _NET_WM_ICON.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using namespace harness;

TEST(WindowIcon, TheGameWindowCarriesThe48And32And16PixelIcons) {
  XServer server;
  ASSERT_TRUE(server.start());
  Game game = startGame(server);
  ASSERT_TRUE(game.started());
  Window window = waitForWindow(server.display(), WindowQuery{"VESKTRO", "KwompGLES", false});
  ASSERT_NE(window, 0u) << game.output();
  EXPECT_EQ(netWmIconSizes(server.display(), window),
            (std::vector<IconSize>{{48, 48}, {32, 32}, {16, 16}}));
}

}  // namespace
