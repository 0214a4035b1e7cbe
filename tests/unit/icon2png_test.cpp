// icon2png, which makes the installed icon theme's pictures from the
// program's icon file: one 32-bit image as a top-down RGBA PNG, its alpha the
// image's own or else the AND mask's; malformed icons and bad arguments are
// refused with a message, writing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"
#include "platform/src/core/le_bytes.h"

namespace {

using namespace harness;
namespace fs = std::filesystem;

// Works with writeBytes as a pair, so an icon can be read, edited as numbers and written back
// unchanged.
std::vector<std::uint8_t> readBytes(const std::string& path) {
  const std::string text = readTextFile(path);
  // Each char converts to uint8_t modulo 256, so a byte such as 0xff keeps its value even where
  // char is signed.
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The length is given explicitly because icon data is full of zero bytes, which would end a
  // plain C string early.
  return writeTextFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A one-image icon of 2 x 2 pixels at 32 bits: colours bottom row first,
// then the AND mask (one 4-byte row per pixel row).
std::vector<std::uint8_t> tinyIcon(const std::uint8_t bgra[16], std::uint8_t maskBottom,
                                   std::uint8_t maskTop) {
  // The sum is 86 bytes: file header, one directory entry, bitmap header, four pixels and two mask
  // rows. It puts the bitmap header at 22, the pixels at 62 and the mask at 78. Fields not set
  // below stay zero, which includes the compression field at 22 + 16.
  std::vector<std::uint8_t> b(6 + 16 + 40 + 16 + 8, 0);
  putLe16(b, 2, 1);
  putLe16(b, 4, 1);
  b[6] = 2;
  b[7] = 2;
  putLe16(b, 6 + 4, 1);
  putLe16(b, 6 + 6, 32);
  // The length covers the bitmap header, pixels and mask together, 64 bytes, and the offset after
  // it counts from the start of the file: 6 + 16 = 22.
  putLe32(b, 6 + 8, 40 + 16 + 8);
  putLe32(b, 6 + 12, 22);
  putLe32(b, 22, 40);
  putLe32(b, 22 + 4, 2);
  // The height field counts the colour rows and the mask rows together, so a picture 2 high stores
  // 4.
  putLe32(b, 22 + 8, 4);
  putLe16(b, 22 + 12, 1);
  putLe16(b, 22 + 14, 32);
  std::copy(bgra, bgra + 16, b.begin() + 62);
  // The leftmost pixel is the top bit of a mask byte, so two pixels use bits 7 and 6: 0x80 marks
  // the left one, 0x40 the right one and 0xc0 both. The other three bytes of each row are padding.
  b[78] = maskBottom;
  b[82] = maskTop;
  return b;
}

TEST(Icon2Png, TurnsBottomUpBgraIntoTopDownRgbaAndFallsBackToTheMaskWithoutAlpha) {
  TempDir dir;
  // Bottom row: red, green; top row: blue, white (BGRA order in the file).
  const std::uint8_t withAlpha[16] = {0, 0, 255, 10, 0, 255, 0, 20, 255, 0, 0, 30, 255, 255, 255, 40};
  // Every fourth byte is 0, which is what makes the tool turn to the mask; the colours are those
  // of withAlpha.
  const std::uint8_t noAlpha[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> icon;
    // In the first case the mask calls every pixel transparent, so finding 30, 40, 10 and 20 here
    // shows it was not used. In the second, the stored bottom row red, green with mask 0x40
    // becomes red at 255 and green at 0, and it moves to the end.
    std::vector<std::uint8_t> rgba;  // top row first
  } cases[] = {
      {"own alpha, mask ignored", tinyIcon(withAlpha, 0xc0, 0xc0),
       {0, 0, 255, 30, 255, 255, 255, 40, 255, 0, 0, 10, 0, 255, 0, 20}},
      // Mask bit set = transparent: the bottom row's right and the top row's left.
      {"alpha from the mask", tinyIcon(noAlpha, 0x40, 0x80),
       {0, 0, 255, 0, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeBytes(dir.file("tiny.ico"), c.icon));
    const RunResult made = runProgram(KWOMP_ICON2PNG, {dir.file("tiny.ico"), "2", dir.file("tiny.png")});
    // The exit status is asserted first, because both cases share the same output path and a
    // failed second run could leave the first picture to be read.
    ASSERT_TRUE(made.status.exitedWith(0)) << made.errors;
    const std::optional<RgbaImage> png = readRgbaPng(dir.file("tiny.png"));
    ASSERT_TRUE(png);
    // The height needs no check of its own: 16 bytes of RGBA at width 2 can only be two rows.
    EXPECT_EQ(png->width, 2);
    EXPECT_EQ(png->pixels, c.rgba);
  }
}

// A one-image icon of side x side pixels at 32 bits whose every pixel has
// its own colour and alpha (BGRA bottom row first, an empty AND mask), and
// the RGBA picture of it, top row first.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> patternIcon(int side) {
  const std::size_t n = static_cast<std::size_t>(side);
  const std::size_t maskRow = (n + 31) / 32 * 4;
  std::vector<std::uint8_t> b(6 + 16 + 40 + n * n * 4 + maskRow * n, 0);
  putLe16(b, 2, 1);
  putLe16(b, 4, 1);
  b[6] = static_cast<std::uint8_t>(side);
  b[7] = static_cast<std::uint8_t>(side);
  putLe16(b, 6 + 4, 1);
  putLe16(b, 6 + 6, 32);
  putLe32(b, 6 + 8, static_cast<std::uint32_t>(b.size() - 22));
  putLe32(b, 6 + 12, 22);
  putLe32(b, 22, 40);
  putLe32(b, 22 + 4, static_cast<std::uint32_t>(side));
  putLe32(b, 22 + 8, static_cast<std::uint32_t>(2 * side));
  putLe16(b, 22 + 12, 1);
  putLe16(b, 22 + 14, 32);
  std::vector<std::uint8_t> rgba(n * n * 4);
  for (std::size_t y = 0; y < n; ++y) {
    for (std::size_t x = 0; x < n; ++x) {
      const auto r = static_cast<std::uint8_t>(x * 7 + y), g = static_cast<std::uint8_t>(y * 5),
                 bl = static_cast<std::uint8_t>(x + y * 3), a = static_cast<std::uint8_t>(x * y + 1);
      const std::size_t stored = 62 + ((n - 1 - y) * n + x) * 4;  // bottom row first
      b[stored] = bl;
      b[stored + 1] = g;
      b[stored + 2] = r;
      b[stored + 3] = a;
      std::copy_n(std::begin({r, g, bl, a}), 4, rgba.begin() + static_cast<std::ptrdiff_t>((y * n + x) * 4));
    }
  }
  return {b, rgba};
}

// A picture larger than one stored deflate block (64 KiB) reads back whole.
TEST(Icon2Png, ALargeImageReadsBackPixelForPixel) {
  TempDir dir;
  const auto [icon, rgba] = patternIcon(160);
  ASSERT_TRUE(writeBytes(dir.file("large.ico"), icon));
  const RunResult made = runProgram(KWOMP_ICON2PNG, {dir.file("large.ico"), "160", dir.file("large.png")});
  ASSERT_TRUE(made.status.exitedWith(0)) << made.errors;
  const std::optional<RgbaImage> png = readRgbaPng(dir.file("large.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 160);
  EXPECT_EQ(png->height, 160);
  EXPECT_TRUE(png->pixels == rgba);
}

TEST(Icon2Png, RefusesMalformedIconsAndBadArgumentsWithAMessageAndWritesNothing) {
  const std::vector<std::uint8_t> good = readBytes(std::string(KWOMP_SOURCE_DIR) + "/res/kwomp.ico");
  // More than 134 bytes, a header and eight directory entries, must be there before the count at
  // byte 4 is read.
  ASSERT_GT(good.size(), 6u + 16u * 8u);
  const std::size_t count = readLe16(&good[4]);
  // The directory entry of the 32-bit 32 x 32 image, and where its data lies.
  std::size_t entry = 0;
  // Byte 0 of an entry is the width and byte 6 the low byte of its bit depth. The first entry
  // starts at 6, so an entry of 0 can stand for "not found".
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * i;
    if (good[e] == 32 && good[e + 6] == 32) entry = e;
  }
  ASSERT_NE(entry, 0u) << "res/kwomp.ico has a 32-bit 32 x 32 image";
  const std::size_t image = readLe32(&good[entry + 12]);

  using Edit = void (*)(std::vector<std::uint8_t>&, std::size_t entry, std::size_t image);
  // Each edit spoils one thing in a copy of the good icon. It gets the entry's position for
  // directory fields and the image's position for bitmap header fields; the lambdas capture
  // nothing, so they convert to the plain function pointer.
  struct Case {
    const char* name;
    Edit edit;
    std::vector<std::string> args;  // empty: ICON 32 OUTPUT
    // 1 is for an icon that cannot be used, 2 for a command line that is wrong in itself.
    int status;
  } cases[] = {
      {"shorter than the header", [](auto& b, auto, auto) { b.resize(5); }, {}, 1},
      {"not an icon (type 2, a cursor)", [](auto& b, auto, auto) { putLe16(b, 2, 2); }, {}, 1},
      {"no images", [](auto& b, auto, auto) { putLe16(b, 4, 0); }, {}, 1},
      {"directory past the end", [](auto& b, auto, auto) { putLe16(b, 4, 60000); }, {}, 1},
      {"image offset past the end",
       [](auto& b, auto e, auto) { putLe32(b, e + 12, static_cast<std::uint32_t>(b.size()) + 1); }, {}, 1},
      {"image length past the end",
       [](auto& b, auto e, auto) { putLe32(b, e + 8, 0xfffffff0u); }, {}, 1},
      {"image offset inside the directory", [](auto& b, auto e, auto) { putLe32(b, e + 12, 6); }, {}, 1},
      {"header width differs from the directory", [](auto& b, auto, auto i) { putLe32(b, i + 4, 64); }, {}, 1},
      {"compressed image", [](auto& b, auto, auto i) { putLe32(b, i + 16, 1); }, {}, 1},
      {"pixels cut short", [](auto& b, auto e, auto) { putLe32(b, e + 8, 40 + 32 * 32 * 4 - 1); }, {}, 1},
      {"no 32-bit image of that side", [](auto&, auto, auto) {}, {"ICON", "24", "OUTPUT"}, 1},
      {"side 0", [](auto&, auto, auto) {}, {"ICON", "0", "OUTPUT"}, 2},
      {"side 257", [](auto&, auto, auto) {}, {"ICON", "257", "OUTPUT"}, 2},
      {"side not a number", [](auto&, auto, auto) {}, {"ICON", "32px", "OUTPUT"}, 2},
      {"missing output", [](auto&, auto, auto) {}, {"ICON", "32"}, 2},
      {"unreadable icon", [](auto&, auto, auto) {}, {"NOWHERE", "32", "OUTPUT"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the file count at the end from seeing anything an earlier
    // case left.
    TempDir dir;
    std::vector<std::uint8_t> bytes = good;
    // Two edits sit on exact limits. The length 0xfffffff0 added to the offset in 32 bits would
    // wrap to 16 below the offset and seem to fit, and 40 + 4096 - 1 is one byte less than the
    // header and 32 x 32 pixels need.
    c.edit(bytes, entry, image);
    ASSERT_TRUE(writeBytes(dir.file("icon.ico"), bytes));
    std::vector<std::string> args =
        c.args.empty() ? std::vector<std::string>{"ICON", "32", "OUTPUT"} : c.args;
    // The upper-case words stand for paths that are not known until the folder exists. Nothing
    // creates missing.ico, while icon.ico is written in every case, even where it is not passed.
    for (std::string& arg : args) {
      if (arg == "ICON") arg = dir.file("icon.ico");
      if (arg == "OUTPUT") arg = dir.file("out.png");
      if (arg == "NOWHERE") arg = dir.file("missing.ico");
    }
    const RunResult made = runProgram(KWOMP_ICON2PNG, args);
    EXPECT_TRUE(made.status.exitedWith(c.status)) << made.status << "\n" << made.errors;
    EXPECT_TRUE(made.errors.starts_with(c.status == 2 ? "usage: icon2png" : "icon2png: ")) << made.errors;
    // Counting the entries, rather than looking for out.png, also catches a partly written file
    // under another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "only the icon is left in the folder";
  }
}

}  // namespace
