// The window's icon: the group directory, the 32-bit images, and the
// pixels the desktop is given of the program's own icon group.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/src/core/icon.h"
#include "platform/src/core/resource_images.h"
#include "platform/src/core/le_bytes.h"
#include "platform/win_base.h"
#include "platform/win_user.h"
#include "res/resource_ids.h"

namespace {

// Checks the two parsers of stored icon data on bytes built in memory, then the whole path on the
// program's own icon. A well-formed image or directory is assembled field by field in
// little-endian order and must decode to known values. Damaged copies of it must be refused with a
// message naming the fault and an output left empty. The first tests instead go through LoadIconW
// and iconImages, so they depend on the icon resource linked into the test program.
TEST(IconImages, TheProgramsIconGivesItsThree32BitImages) {
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(mainIconId));
  ASSERT_NE(icon, nullptr);
  std::vector<int> sides;
  for (const IconPixels& image : iconImages(icon)) {
    const int w = image.width, h = image.height;
    ASSERT_EQ(w, h);
    // One value a pixel with no padding between rows. This is an ASSERT because the lookups below
    // index the vector with w and h.
    ASSERT_EQ(image.argb.size(), static_cast<std::size_t>(w * h));
    // The tile's rounded corner lets the desktop through; its middle is opaque.
    EXPECT_EQ(image.argb[0] >> 24, 0u) << w;
    // For the 48-pixel image this is index 24 * 48 + 24 = 1176; the top byte of each value is its
    // alpha.
    EXPECT_EQ(image.argb[(h / 2) * w + w / 2] >> 24, 255u) << w;
    sides.push_back(w);
  }
  EXPECT_EQ(sides, (std::vector<int>{48, 32, 16}));
}

TEST(IconImages, NoIconGivesNothing) { EXPECT_TRUE(iconImages(nullptr).empty()); }

// A stored 32-bit icon image of 2 x 2 whose pixels name themselves: blue is
// the column, green the row from the top, alpha 0x40 + column.
std::vector<BYTE> makeImage() {
  // A 40-byte header, 16 bytes of pixels and 8 of mask make 64. The mask has one bit a pixel, but
  // each of its rows is padded to 4 bytes.
  std::vector<BYTE> d(40 + 2 * 2 * 4 + 2 * 4, 0);
  putLe32(d, 0, 40);
  putLe32(d, 4, 2);
  // The height field counts the picture and its mask together, so 4 means two rows.
  putLe32(d, 8, 4);
  putLe16(d, 12, 1);
  putLe16(d, 14, 32);
  for (int stored = 0; stored < 2; ++stored) {
    int y = 1 - stored;  // bottom-up
    for (int x = 0; x < 2; ++x) {
      BYTE* px = &d[40 + (stored * 2 + x) * 4];
      px[0] = static_cast<BYTE>(x);
      px[1] = static_cast<BYTE>(y);
      px[2] = 0x77;
      px[3] = static_cast<BYTE>(0x40 + x);
    }
  }
  return d;
}

TEST(DecodeIconImage, GivesArgbRowsTopFirst) {
  std::vector<BYTE> d = makeImage();
  IconPixels out;
  std::string error;
  ASSERT_TRUE(decodeIconImage(d.data(), d.size(), &out, &error)) << error;
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 2);
  // The second value, 0x41770001, is the top right pixel: alpha 0x41, red 0x77, green 0, blue 1.
  // It is stored at byte 52, in the second stored row.
  EXPECT_EQ(out.argb, (std::vector<std::uint32_t>{0x40770000, 0x41770001, 0x40770100, 0x41770101}));
}

TEST(DecodeIconImage, TakesTransparencyFromTheMaskWhenThereIsNoAlpha) {
  std::vector<BYTE> d = makeImage();
  for (int i = 0; i < 4; ++i) d[40 + i * 4 + 3] = 0;
  // Byte 56 is the first of the mask, whose rows are also bottom-up. The highest bit is column 0,
  // so 0x40 marks column 1.
  d[40 + 16] = 0x40;  // mask, bottom row: the right pixel is transparent
  IconPixels out;
  ASSERT_TRUE(decodeIconImage(d.data(), d.size(), &out, nullptr));
  // The masked pixel keeps its colour and only its alpha becomes 0; the other three become fully
  // opaque.
  EXPECT_EQ(out.argb, (std::vector<std::uint32_t>{0xFF770000, 0xFF770001, 0xFF770100, 0x00770101}));
}

TEST(DecodeIconImage, RefusesMalformedImages) {
  struct Case {
    const char* what;
    std::function<void(std::vector<BYTE>&)> spoil;
    const char* message;
  };
  // Each case starts from a good image, so its message shows which check refused it. The last one
  // uses the widest size allowed, 256, to get past the range checks and fail on the byte count.
  const Case cases[] = {
      {"shorter than the header", [](auto& d) { d.resize(39); }, "shorter than its 40-byte header"},
      {"another header size", [](auto& d) { putLe32(d, 0, 108); }, "header size is 108"},
      {"zero width", [](auto& d) { putLe32(d, 4, 0); }, "width 0"},
      {"too wide", [](auto& d) { putLe32(d, 4, 257); }, "width 257"},
      {"an odd height field", [](auto& d) { putLe32(d, 8, 3); }, "height field 3"},
      {"a negative height field", [](auto& d) { putLe32(d, 8, static_cast<std::uint32_t>(-4)); }, "height field -4"},
      {"two planes", [](auto& d) { putLe16(d, 12, 2); }, "planes 2"},
      {"8 bits per pixel", [](auto& d) { putLe16(d, 14, 8); }, "only 32-bit"},
      {"bit fields", [](auto& d) { putLe32(d, 16, 3); }, "compression 3"},
      {"a colour table", [](auto& d) { putLe32(d, 32, 2); }, "colour table"},
      {"without the whole mask", [](auto& d) { d.pop_back(); }, "needs 64"},
      {"larger than its bytes", [](auto& d) { putLe32(d, 4, 256); putLe32(d, 8, 512); }, "needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> d = makeImage();
    c.spoil(d);
    IconPixels out;
    std::string error;
    EXPECT_FALSE(decodeIconImage(d.data(), d.size(), &out, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << "error: " << error;
    EXPECT_TRUE(out.argb.empty());
  }
  IconPixels out;
  EXPECT_FALSE(decodeIconImage(nullptr, 0, &out, nullptr));
}

TEST(ParseIconGroup, ReadsEntriesAndRefusesMalformedDirectories) {
  // Two entries: 48 x 48 32-bit icon 6, and 256 x 256 (stored as 0) icon 9.
  std::vector<BYTE> group(6 + 2 * 14, 0);
  putLe16(group, 2, 1);
  putLe16(group, 4, 2);
  // The first entry starts at byte 6, with its id at byte 18. Its size of 9640 is what such an
  // image takes: 40 for the header, 48 * 48 * 4 = 9216 for pixels and 48 * 8 = 384 for the mask.
  group[6] = 48, group[7] = 48, putLe16(group, 10, 1), putLe16(group, 12, 32), putLe32(group, 14, 9640);
  putLe16(group, 18, 6);
  // The second entry starts at byte 20; its width and height bytes, 20 and 21, keep the 0 they
  // were filled with.
  putLe16(group, 24, 1), putLe16(group, 26, 32), putLe32(group, 28, 1000), putLe16(group, 32, 9);
  std::vector<IconGroupEntry> entries;
  std::string error;
  ASSERT_TRUE(parseIconGroup(group.data(), group.size(), &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].width, 48);
  EXPECT_EQ(entries[0].bitCount, 32);
  EXPECT_EQ(entries[0].bytes, 9640u);
  EXPECT_EQ(entries[0].id, 6);
  EXPECT_EQ(entries[1].width, 256);
  EXPECT_EQ(entries[1].height, 256);
  EXPECT_EQ(entries[1].id, 9);

  struct Case {
    const char* what;
    std::function<void(std::vector<BYTE>&)> spoil;
    const char* message;
  };
  // A directory needs 6 + 14 * count bytes. A count of 3 asks for 48 where 34 are present, and the
  // last case leaves 33 of the 34.
  const Case cases[] = {
      {"shorter than the header", [](auto& d) { d.resize(5); }, "6-byte header"},
      {"a cursor group", [](auto& d) { putLe16(d, 2, 2); }, "type 2"},
      {"reserved set", [](auto& d) { putLe16(d, 0, 1); }, "reserved 1"},
      {"no image", [](auto& d) { putLe16(d, 4, 0); }, "no image"},
      {"more entries than bytes", [](auto& d) { putLe16(d, 4, 3); }, "3 entries need 48"},
      {"cut in the last entry", [](auto& d) { d.pop_back(); }, "2 entries need 34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> spoilt = group;
    c.spoil(spoilt);
    std::vector<IconGroupEntry> out;
    EXPECT_FALSE(parseIconGroup(spoilt.data(), spoilt.size(), &out, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << "error: " << error;
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
