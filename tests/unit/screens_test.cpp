// The title words' colours, without GL.
#include <gtest/gtest.h>

#include "game/screens.h"

namespace {

TEST(TitleColours, FirstFrameTopCopiesAreRedAndTheColumnsPulseOppositeWays) {
  // Green and blue of copies 1 to 10 at phase 0, in drawing order.
  const double expected[titleCopyCount] = {0,     0.247,  0.479,  0.682,  0.841,
                                           0,     -0.247, -0.479, -0.682, -0.841};
  for (int i = 0; i < titleCopyCount; ++i) {
    const float shade = titleCopyShade(0.0f, titleCopies[i].phaseOffset);
    EXPECT_NEAR(shade, expected[i], 0.0005) << "copy " << i + 1;
  }
}

}  // namespace
