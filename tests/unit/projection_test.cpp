// The frustum numbers, computed without GL.
#include <gtest/gtest.h>

#include "gfx/context.h"

namespace {

struct FrustumCase {
  int width, height;
  GLfixed right, top;
};

class FrustumForWindow : public testing::TestWithParam<FrustumCase> {};

TEST_P(FrustumForWindow, MatchesTheFixedPointTable) {
  const FrustumCase& c = GetParam();
  Frustum f = perspectiveFrustum(c.width, c.height);
  EXPECT_EQ(f.right, c.right);
  EXPECT_EQ(f.left, -c.right);
  EXPECT_EQ(f.top, c.top);
  EXPECT_EQ(f.bottom, -c.top);
  EXPECT_EQ(f.zNear, 65536);
  EXPECT_EQ(f.zFar, 16384000);
}

INSTANTIATE_TEST_SUITE_P(CommonScreens, FrustumForWindow,
                         testing::Values(FrustumCase{480, 640, 20359, 27145}, FrustumCase{240, 320, 20359, 27145},
                                         FrustumCase{480, 800, 16287, 27145},
                                         FrustumCase{640, 480, 36194, 27145},
                                         FrustumCase{320, 240, 36194, 27145}));

TEST(Projection, HalfAngleTangentRoundsToSinglePrecisionFirst) {
  // 0x6A09: the tangent is rounded to a float before the fixed-point product.
  EXPECT_EQ(perspectiveFrustum(1, 1).top, 0x6A09);
  EXPECT_EQ(static_cast<float>(halfFieldOfView), 0.39269953966140747f);
  EXPECT_EQ(static_cast<double>(static_cast<float>(halfFieldOfView)), halfFieldOfView);
}

TEST(Projection, ConfigAttributesAsked) {
  const EGLint expected[16] = {EGL_RED_SIZE,   5,  EGL_GREEN_SIZE,   6,
                               EGL_BLUE_SIZE,  5,  EGL_ALPHA_SIZE,   0,
                               EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, EGL_DONT_CARE,
                               EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE, EGL_NONE};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(configAttributes[i], expected[i]) << "word " << i;
}

}  // namespace
