// The decoder of stored device-independent bitmaps: the 24-bit bottom-up copy
// it yields, and a clear refusal of anything malformed.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/src/core/le_bytes.h"
#include "platform/win_base.h"
#include "platform/win_resource.h"
#include "res/resource_ids.h"

namespace {

// A stored 24-bit DIB of width x |height| whose pixel (x, y), y counted from
// the top of the picture, is (blue x, green y, red 0x80 + y), followed by
// the two trailing zero bytes. Rows are padded to 4 bytes with 0xEE, so a
// decoder that keeps the padding shows it.
std::vector<BYTE> makeDib(int width, int height) {
  const int rows = height < 0 ? -height : height;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  std::vector<BYTE> d(40 + stride * rows + 2, 0);
  putLe32(d, 0, 40);
  putLe32(d, 4, static_cast<std::uint32_t>(width));
  putLe32(d, 8, static_cast<std::uint32_t>(height));
  putLe16(d, 12, 1);
  putLe16(d, 14, 24);
  putLe32(d, 20, static_cast<std::uint32_t>(stride * rows + 2));
  putLe32(d, 24, 2834);
  putLe32(d, 28, 2834);
  for (int stored = 0; stored < rows; ++stored) {
    int y = height > 0 ? rows - 1 - stored : stored;  // bottom-up unless the height is negative
    BYTE* row = &d[40 + stride * stored];
    std::memset(row, 0xEE, stride);
    for (int x = 0; x < width; ++x) {
      row[x * 3 + 0] = static_cast<BYTE>(x);
      row[x * 3 + 1] = static_cast<BYTE>(y);
      row[x * 3 + 2] = static_cast<BYTE>(0x80 + y);
    }
  }
  return d;
}

// What the copy must hold for makeDib's picture: rows gapless, bottom first.
std::vector<BYTE> expectedCopy(int width, int rows) {
  std::vector<BYTE> v;
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < width; ++x) {
      int y = rows - 1 - r;
      v.insert(v.end(), {static_cast<BYTE>(x), static_cast<BYTE>(y), static_cast<BYTE>(0x80 + y)});
    }
  return v;
}

TEST(DecodeDib, GivesGaplessRowsBottomFirstForBottomUpAndTopDownData) {
  // Width 5: 15 bytes of pixels in a 16-byte stored row.
  for (int height : {3, -3}) {
    SCOPED_TRACE("biHeight " + std::to_string(height));
    std::vector<BYTE> d = makeDib(5, height);
    BitmapPixels out;
    std::string error;
    ASSERT_TRUE(decodeDib(d.data(), d.size(), &out, &error)) << error;
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.bgr, expectedCopy(5, 3));
  }
}

TEST(DecodeDib, AcceptsAZeroImageSizeAndNoTrailingBytes) {
  std::vector<BYTE> d = makeDib(4, 2);
  putLe32(d, 20, 0);
  d.resize(d.size() - 2);
  BitmapPixels out;
  std::string error;
  ASSERT_TRUE(decodeDib(d.data(), d.size(), &out, &error)) << error;
  EXPECT_EQ(out.bgr, expectedCopy(4, 2));
}

TEST(DecodeDib, RefusesMalformedDataWithAMessageAndLeavesTheOutputAlone) {
  struct Case {
    const char* what;
    std::function<void(std::vector<BYTE>&)> spoil;
    const char* message;  // part of the error text
  };
  const Case cases[] = {
      {"empty", [](auto& d) { d.clear(); }, "too short"},
      {"shorter than the header", [](auto& d) { d.resize(39); }, "shorter than its 40-byte header"},
      {"a core header", [](auto& d) { putLe32(d, 0, 12); }, "biSize) is 12"},
      {"a version 5 header", [](auto& d) { putLe32(d, 0, 124); }, "biSize) is 124"},
      {"two planes", [](auto& d) { putLe16(d, 12, 2); }, "biPlanes is 2"},
      {"32 bits per pixel", [](auto& d) { putLe16(d, 14, 32); }, "biBitCount is 32"},
      {"8 bits per pixel", [](auto& d) { putLe16(d, 14, 8); }, "biBitCount is 8"},
      {"run-length compression", [](auto& d) { putLe32(d, 16, 1); }, "biCompression is 1"},
      {"bit fields", [](auto& d) { putLe32(d, 16, 3); }, "biCompression is 3"},
      {"a colour table", [](auto& d) { putLe32(d, 32, 16); }, "colour table"},
      {"zero width", [](auto& d) { putLe32(d, 4, 0); }, "biWidth is 0"},
      {"negative width", [](auto& d) { putLe32(d, 4, static_cast<std::uint32_t>(-4)); }, "biWidth is -4"},
      {"zero height", [](auto& d) { putLe32(d, 8, 0); }, "biHeight is 0"},
      {"the most negative height", [](auto& d) { putLe32(d, 8, 0x80000000u); }, "biHeight is -2147483648"},
      {"one byte short of the rows", [](auto& d) { d.resize(40 + 12 * 2 - 1); putLe32(d, 20, 0); },
       "need more than the 23 bytes"},
      {"rows past the end", [](auto& d) { putLe32(d, 8, 3); }, "need more than"},
      {"overflowing sizes", [](auto& d) { putLe32(d, 4, 0x7FFFFFFF); putLe32(d, 8, 0x7FFFFFFF); }, "need more than"},
      {"an image size smaller than the rows", [](auto& d) { putLe32(d, 20, 23); }, "biSizeImage is 23"},
      {"an image size past the end", [](auto& d) { putLe32(d, 20, 27); }, "biSizeImage is 27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> d = makeDib(4, 2);  // 12-byte rows, 26 bytes after the header
    c.spoil(d);
    BitmapPixels out;
    out.width = 77;
    out.bgr = {1, 2, 3};
    std::string error;
    // The bytes sit exactly at the end of their own allocation, so a read past
    // them would show under the address sanitizer.
    std::vector<BYTE> exact(d);
    EXPECT_FALSE(decodeDib(exact.empty() ? nullptr : exact.data(), exact.size(), &out, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << "error: " << error;
    EXPECT_EQ(out.width, 77);
    EXPECT_EQ(out.bgr, (std::vector<BYTE>{1, 2, 3}));
  }
}

TEST(DecodeDib, NeedsAPlaceForThePixels) {
  std::vector<BYTE> d = makeDib(4, 2);
  std::string error;
  EXPECT_FALSE(decodeDib(d.data(), d.size(), nullptr, &error));
  EXPECT_FALSE(error.empty());
  // And works without an error string.
  BitmapPixels out;
  d.resize(10);
  EXPECT_FALSE(decodeDib(d.data(), d.size(), &out, nullptr));
}

// The shipped bitmaps have rows of whole multiples of 4 bytes, so their copy
// is exactly their stored rows.
TEST(LoadBitmapPixels, CopiesTheStoredRowsOfTheProgramsBitmaps) {
  HMODULE module = GetModuleHandleW(nullptr);
  for (WORD id : {ledgeBitmapId, ballBitmapId, fontBitmapId}) {
    SCOPED_TRACE("bitmap " + std::to_string(id));
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(RT_BITMAP));
    ASSERT_NE(resource, nullptr);
    const BYTE* stored = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    BitmapPixels pixels;
    ASSERT_TRUE(LoadBitmapPixels(module, MAKEINTRESOURCEW(id), &pixels));
    std::size_t bytes = static_cast<std::size_t>(pixels.width) * pixels.height * 3;
    ASSERT_EQ(pixels.bgr.size(), bytes);
    EXPECT_EQ(SizeofResource(module, resource), 40 + bytes + 2);
    EXPECT_EQ(std::memcmp(pixels.bgr.data(), stored + 40, bytes), 0);
  }
}

TEST(LoadBitmapPixels, FailsForABitmapThatIsNotThere) {
  BitmapPixels pixels;
  EXPECT_FALSE(LoadBitmapPixels(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999), &pixels));
  EXPECT_TRUE(pixels.bgr.empty());
}

}  // namespace
