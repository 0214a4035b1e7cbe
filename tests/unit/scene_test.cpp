// Where the scene puts ledges and the ball, in drawing units.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "game/frame.h"

namespace {

// Checks the scene's conversion from integer game positions to drawing positions against a table.
// Each row picks the ball or ledge conversion, and its words label both the test's name and its
// failures.
struct PositionCase {
  const char* what;
  bool ball;
  // A larger y draws higher up, at a smaller drawY: with scroll 0, a ledge's y of 60 gives 73 and
  // 10000 gives -2412.
  int x, y, scroll;
  float drawX, drawY;
};

// GoogleTest finds this by argument-dependent lookup and prints the words instead of the struct's
// bytes.
void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.what; }

// The case's words in one name: "ball 27 below the view" is Ball27BelowTheView.
std::string caseName(const testing::TestParamInfo<PositionCase>& c) {
  std::string name;
  bool wordStart = true;
  for (const char* at = c.param.what; *at; ++at) {
    // The cast matters because isalnum is undefined for negative char values. An apostrophe is
    // dropped without starting a word, so "view's bottom" becomes ViewsBottom.
    if (std::isalnum(static_cast<unsigned char>(*at))) {
      name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(*at))) : *at;
      wordStart = false;
    } else if (*at == ' ') {
      wordStart = true;
    }
  }
  return name;
}

class DrawPositions : public testing::TestWithParam<PositionCase> {};

TEST_P(DrawPositions, FollowTheConversionTable) {
  const PositionCase& c = GetParam();
  DrawPosition p = c.ball ? ballDrawPosition(c.x, c.y, c.scroll) : ledgeDrawPosition(c.x, c.y, c.scroll);
  // Exact comparison works because the expected values are whole or quarter units, which a float
  // holds exactly.
  EXPECT_EQ(p.x, c.drawX) << c.what;
  EXPECT_EQ(p.y, c.drawY) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, DrawPositions,
    testing::Values(PositionCase{"ledge at the view's bottom", false, 320, 500, 500, 16, 88},
                    PositionCase{"ball resting on that ledge", true, 320, 532, 500, 8, 80},
                    PositionCase{"ball at the start", true, 320, 100, 0, 8, 63},
                    // -5 / 4 truncates to -1, so 96 - 1 = 95 (flooring would give 94).
                    PositionCase{"ball 27 below the view", true, 320, 73, 100, 8, 95},
                    PositionCase{"ball moves in quarter units", true, 321, 100, 0, 8.25f, 63},
                    PositionCase{"ball past the left wrap", true, -32, 100, 0, -80, 63},
                    PositionCase{"ledge x truncates", false, 27, 60, 0, -58, 73},
                    PositionCase{"ledge high above the view", false, 612, 10000, 0, 89, -2412}),
    caseName);

}  // namespace
