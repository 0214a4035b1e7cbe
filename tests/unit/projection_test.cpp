// The frustum numbers, computed without GL.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "gfx/context.h"

namespace {

// One window size and the right and top edges expected for it. Left and bottom are not in the rows
// because the view is symmetric and the test checks them as the negatives.
struct FrustumCase {
  int width, height;
  // GLfixed is 16.16 fixed point, so 65536 stands for 1.0 and a top of 27145 for about 0.4142.
  GLfixed right, top;
};

// Also names the parameterized tests. GoogleTest accepts letters, digits and underscores there and
// needs unique names, so no two rows may share a size.
std::string caseName(const FrustumCase& c) { return std::to_string(c.width) + "x" + std::to_string(c.height); }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrustumCase; otherwise a failure shows the struct's raw bytes.
void PrintTo(const FrustumCase& c, std::ostream* out) { *out << caseName(c); }

class FrustumForWindow : public testing::TestWithParam<FrustumCase> {};

TEST_P(FrustumForWindow, MatchesTheFixedPointTable) {
  const FrustumCase& c = GetParam();
  Frustum f = perspectiveFrustum(c.width, c.height);
  EXPECT_EQ(f.right, c.right);
  EXPECT_EQ(f.left, -c.right);
  EXPECT_EQ(f.top, c.top);
  EXPECT_EQ(f.bottom, -c.top);
  // The depth range is the same for every row: 1.0 to 250.0 in 16.16.
  EXPECT_EQ(f.zNear, 65536);
  EXPECT_EQ(f.zFar, 16384000);
}

// Top stays at 27145 while right follows width / height. The right edge comes from the tangent
// before it is cut to fixed point: for 640 x 480, about 27145.9 x 4/3 gives 36194, whereas 27145 x
// 4/3 would give 36193.
INSTANTIATE_TEST_SUITE_P(CommonScreens, FrustumForWindow,
                         testing::Values(FrustumCase{480, 640, 20359, 27145}, FrustumCase{240, 320, 20359, 27145},
                                         FrustumCase{480, 800, 16287, 27145},
                                         FrustumCase{640, 480, 36194, 27145},
                                         FrustumCase{320, 240, 36194, 27145}),
                         [](const testing::TestParamInfo<FrustumCase>& c) { return caseName(c.param); });

TEST(Projection, PictureIsTheWholeWindowUnlessNarrowerThanThreeToFour) {
  struct Case {
    int width, height;
    PictureRect picture;
  };
  // A window at least 3:4 wide is filled. A narrower one keeps its width, takes 4/3 of it as
  // height and is centred, both divisions rounding down: 721 x 1440 gives 2884 / 3 = 961 rows,
  // then (1440 - 961) / 2 = 239 below y, leaving 240 on the other side.
  const Case cases[] = {
      {480, 640, {0, 0, 480, 640}},      {240, 320, {0, 0, 240, 320}},
      {640, 480, {0, 0, 640, 480}},      {1920, 1080, {0, 0, 1920, 1080}},
      {720, 1440, {0, 240, 720, 960}},   {1080, 1920, {0, 240, 1080, 1440}},
      {480, 800, {0, 80, 480, 640}},     {720, 960, {0, 0, 720, 960}},
      // Not a whole 3:4: the picture keeps the full width and the bands differ by a row.
      {720, 961, {0, 0, 720, 960}},
      {721, 1440, {0, 239, 721, 961}},   {720, 962, {0, 1, 720, 960}},
  };
  for (const Case& c : cases) {
    PictureRect p = pictureRect(c.width, c.height);
    EXPECT_EQ(p.x, c.picture.x) << c.width << " x " << c.height;
    EXPECT_EQ(p.y, c.picture.y) << c.width << " x " << c.height;
    EXPECT_EQ(p.width, c.picture.width) << c.width << " x " << c.height;
    EXPECT_EQ(p.height, c.picture.height) << c.width << " x " << c.height;
  }
  // The projection of a 3:4 picture on a tall panel is that of a 480 x 640 screen.
  EXPECT_EQ(perspectiveFrustum(720, 960).right, 20359);
  EXPECT_EQ(perspectiveFrustum(1080, 1440).right, 20359);
}

TEST(Projection, HalfAngleTangentRoundsToSinglePrecisionFirst) {
  // 0x6A09: the tangent is rounded to a float before the fixed-point product.
  EXPECT_EQ(perspectiveFrustum(1, 1).top, 0x6A09);
  EXPECT_EQ(static_cast<float>(halfFieldOfView), 0.39269953966140747f);
  // Widening the float back gives the same double, so the constant is exactly representable in
  // single precision and the narrowing loses nothing.
  EXPECT_EQ(static_cast<double>(static_cast<float>(halfFieldOfView)), halfFieldOfView);
}

TEST(Projection, ConfigAttributesAsked) {
  // Seven name and value pairs fill words 0 to 13. EGL stops reading at the EGL_NONE in word 14;
  // word 15 merely fills the array.
  const EGLint expected[16] = {EGL_RED_SIZE,   5,  EGL_GREEN_SIZE,   6,
                               EGL_BLUE_SIZE,  5,  EGL_ALPHA_SIZE,   0,
                               EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, EGL_DONT_CARE,
                               EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE, EGL_NONE};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(configAttributes[i], expected[i]) << "word " << i;
}

// The route needs both a listed extension and calls that resolved. The KHR platform name with the
// core call comes first, then the EXT platform name together with EXT base and the EXT call, and a
// plain display is the fallback.
TEST(DisplayRoute, AsksForThePlatformWhereEglOffersItAndGuessesOnlyWhereNot) {
  // Lists X11 and Wayland under both KHR and EXT names, so rows using it differ through the
  // platform and the resolved calls alone.
  const char* mesa =
      "EGL_EXT_device_base EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses "
      "EGL_EXT_client_extensions EGL_EXT_platform_wayland EGL_KHR_platform_wayland "
      "EGL_EXT_platform_x11 EGL_KHR_platform_x11 EGL_EXT_platform_xcb";
  const unsigned x11 = EGL_PLATFORM_X11_KHR, wayland = EGL_PLATFORM_WAYLAND_KHR;
  using R = DisplayRoute;
  struct Case {
    const char* name;
    unsigned platform;
    const char* extensions;
    // Whether the core calls and the EXT calls could be resolved, given separately from what the
    // extension string claims.
    bool core, ext;
    DisplayRoute route;
  };
  // The third row shows the fallback order: the KHR name is listed, but without the core call the
  // EXT pair is taken. Losing EXT base or the wanted platform's name rules that route out too.
  const Case cases[] = {
      {"EGL 1.5 with everything", x11, mesa, true, true, R::PlatformDisplay},
      {"Wayland on the same EGL", wayland, mesa, true, true, R::PlatformDisplay},
      {"only the EXT pair resolves", x11, mesa, false, true, R::PlatformDisplayExt},
      {"only the EXT names", x11, "EGL_EXT_platform_base EGL_EXT_platform_x11", true, true, R::PlatformDisplayExt},
      {"KHR name without its calls, no EXT", x11, "EGL_KHR_platform_x11", false, true, R::PlainDisplay},
      {"EXT platform without EXT base", x11, "EGL_EXT_platform_x11", true, true, R::PlainDisplay},
      {"nothing resolves", x11, mesa, false, false, R::PlainDisplay},
      {"no client extensions", x11, nullptr, true, true, R::PlainDisplay},
      {"an empty list", x11, "", true, true, R::PlainDisplay},
      {"other platforms only", x11, "EGL_EXT_platform_base EGL_EXT_platform_xcb EGL_KHR_platform_gbm", true, true,
       R::PlainDisplay},
      {"Wayland not offered", wayland, "EGL_EXT_platform_base EGL_KHR_platform_x11", true, true, R::PlainDisplay},
      {"an unknown platform", 0, mesa, true, true, R::PlainDisplay},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(displayRoute(c.platform, c.extensions, c.core, c.ext)), static_cast<int>(c.route))
        << c.name;
}

TEST(DisplayRoute, ExtensionNamesMatchAsWholeWords) {
  EXPECT_TRUE(hasExtension("EGL_KHR_platform_x11", "EGL_KHR_platform_x11"));
  EXPECT_TRUE(hasExtension("EGL_A EGL_KHR_platform_x11 EGL_B", "EGL_KHR_platform_x11"));
  EXPECT_TRUE(hasExtension("EGL_A EGL_KHR_platform_x11", "EGL_KHR_platform_x11"));
  // A rejected partial match must not end the search: the longer name comes first and the real one
  // follows it. The trailing space also counts as a word's end.
  EXPECT_TRUE(hasExtension("EGL_KHR_platform_x11_more EGL_KHR_platform_x11 ", "EGL_KHR_platform_x11"));
  EXPECT_FALSE(hasExtension("EGL_KHR_platform_x11_more", "EGL_KHR_platform_x11"));
  // The character before a match matters as much as the one after it.
  EXPECT_FALSE(hasExtension("XEGL_KHR_platform_x11", "EGL_KHR_platform_x11"));
  EXPECT_FALSE(hasExtension("EGL_KHR_platform_x1", "EGL_KHR_platform_x11"));
  EXPECT_FALSE(hasExtension(nullptr, "EGL_KHR_platform_x11"));
  // A plain substring search finds an empty name in any string, so it needs a rule of its own.
  EXPECT_FALSE(hasExtension("EGL_A", ""));
}

TEST(DisplayRoute, GlExtensionNamesMatchAsWholeWordsToo) {
  const char* const name = "GL_APPLE_texture_max_level";
  struct Case {
    const char* what;
    const char* list;
    bool listed;
  };
  const Case cases[] = {
      {"alone", "GL_APPLE_texture_max_level", true},
      {"first", "GL_APPLE_texture_max_level GL_OES_draw_texture", true},
      {"between", "GL_OES_a GL_APPLE_texture_max_level GL_OES_b", true},
      {"last, with a trailing space", "GL_OES_a GL_APPLE_texture_max_level ", true},
      {"after a longer name that starts with it", "GL_APPLE_texture_max_level_x GL_APPLE_texture_max_level", true},
      {"only as the start of a longer name", "GL_APPLE_texture_max_level_x", false},
      {"only as the end of a longer name", "XGL_APPLE_texture_max_level", false},
      {"absent", "GL_OES_a GL_OES_b", false},
      {"empty list", "", false},
      {"no list", nullptr, false},
  };
  // The same function serves the GL list, so these rows pin the word rules for a name and list
  // without the EGL prefix.
  for (const Case& c : cases) EXPECT_EQ(hasExtension(c.list, name), c.listed) << c.what;
  EXPECT_FALSE(hasExtension("GL_OES_a", "")) << "an empty name";
}

}  // namespace
