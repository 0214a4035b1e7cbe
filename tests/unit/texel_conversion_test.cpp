// The 5-6-5 conversion of the texture loader: which bits survive, and that
// texels keep the order of the pixel copy.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/textures.h"

namespace {

TEST(Rgb565, KeepsTheTopBitsAndDropsTheRest) {
  struct Case {
    const char* what;
    BYTE blue, green, red;
    GLushort texel;
  };
  const Case cases[] = {
      {"white", 255, 255, 255, 0xFFFF},
      {"red", 0, 0, 255, 0xF800},
      {"green", 0, 255, 0, 0x07E0},
      {"blue", 255, 0, 0, 0x001F},
      {"black", 0, 0, 0, 0x0000},
      {"low bits only (red 7, green 3, blue 7)", 7, 3, 7, 0x0000},
      {"lowest kept bit of each", 8, 4, 8, 0x0821},
      {"truncated, not rounded (15, 7, 15)", 15, 7, 15, 0x0821},
      // Red 0x56 keeps 01010, green 0x34 keeps 001101, blue 0x12 keeps 00010.
      {"mixed", 0x12, 0x34, 0x56, 0x51A2},
  };
  for (const Case& c : cases) EXPECT_EQ(rgb565(c.blue, c.green, c.red), c.texel) << c.what;
}

TEST(ConvertToRgb565, ConvertsEveryPixelInOrderAndWritesNoFurther) {
  // Three pixels (blue, green, red): pure blue, pure green, pure red.
  const BYTE bgr[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  std::vector<GLushort> texels(5, 0xBEEF);  // guards on both sides
  convertToRgb565(bgr, 3, texels.data() + 1);
  EXPECT_EQ(texels, (std::vector<GLushort>{0xBEEF, 0x001F, 0x07E0, 0xF800, 0xBEEF}));
}

}  // namespace
