// The resources compiled into the program, checked on the table itself: the
// stored sizes and header fields, the sound's header, the icon group, the
// class name, the accelerators, and what the three pictures show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/src/core/le_bytes.h"
#include "platform/win_base.h"
#include "platform/win_resource.h"
#include "platform/win_user.h"
#include "res/resource_ids.h"

namespace {

struct Stored {
  const BYTE* data = nullptr;
  DWORD size = 0;
};

Stored find(LPCWSTR name, LPCWSTR type) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, name, type);
  if (!resource) return {};
  return Stored{static_cast<const BYTE*>(LockResource(LoadResource(module, resource))),
                SizeofResource(module, resource)};
}
Stored find(WORD id, WORD type) { return find(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type)); }

TEST(EmbeddedResources, StoredSizesAreThoseOfTheResourceTable) {
  struct Case {
    const char* what;
    LPCWSTR name;
    LPCWSTR type;
    DWORD size;
  };
  const Case cases[] = {
      {"bitmap 130", MAKEINTRESOURCEW(130), MAKEINTRESOURCEW(RT_BITMAP), 12330},
      {"bitmap 131", MAKEINTRESOURCEW(131), MAKEINTRESOURCEW(RT_BITMAP), 12330},
      {"bitmap 132", MAKEINTRESOURCEW(132), MAKEINTRESOURCEW(RT_BITMAP), 98346},
      {"WAVE 135", MAKEINTRESOURCEW(135), L"WAVE", 2588},
      {"icon group 101", MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(RT_GROUP_ICON), 118},
      {"accelerator table 2", MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(RT_ACCELERATOR), 16},
      {"CEUX HI_RES_AWARE", L"HI_RES_AWARE", L"CEUX", 2},
  };
  for (const Case& c : cases) {
    Stored s = find(c.name, c.type);
    ASSERT_NE(s.data, nullptr) << c.what << " is missing";
    EXPECT_EQ(s.size, c.size) << c.what;
  }
}

// The names the program's code uses stand for the identifiers the resources
// are known by.
TEST(EmbeddedResources, NamesInTheCodeStandForTheListedIdentifiers) {
  struct Case {
    const char* name;
    WORD id, expected;
  };
  const Case cases[] = {
      {"ledgeBitmapId", ledgeBitmapId, 130},         {"ballBitmapId", ballBitmapId, 131},
      {"fontBitmapId", fontBitmapId, 132},           {"bounceSoundId", bounceSoundId, 135},
      {"mainIconId", mainIconId, 101},               {"classNameStringId", classNameStringId, 2},
      {"acceleratorTableId", acceleratorTableId, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, c.expected) << c.name;
}

TEST(EmbeddedResources, EveryResourceIsEnglishUnitedStates) {
  ASSERT_GT(moduleResources.count, 0u);
  for (std::size_t i = 0; i < moduleResources.count; ++i)
    EXPECT_EQ(moduleResources.entries[i].language, 1033) << "entry " << i;
}

TEST(EmbeddedResources, BitmapHeadersHoldTheStoredFields) {
  struct Case {
    WORD id;
    LONG width, height;
    DWORD sizeImage;
  };
  for (const Case& c : {Case{130, 128, 32, 12290}, Case{131, 64, 64, 12290}, Case{132, 256, 128, 98306}}) {
    SCOPED_TRACE("bitmap " + std::to_string(c.id));
    Stored s = find(c.id, RT_BITMAP);
    ASSERT_GE(s.size, 40u);
    EXPECT_EQ(readLe32(s.data + 0), 40u);                                  // biSize
    EXPECT_EQ(static_cast<LONG>(readLe32(s.data + 4)), c.width);           // biWidth
    EXPECT_EQ(static_cast<LONG>(readLe32(s.data + 8)), c.height);          // biHeight, bottom row first
    EXPECT_EQ(readLe16(s.data + 12), 1u);                                  // biPlanes
    EXPECT_EQ(readLe16(s.data + 14), 24u);                                 // biBitCount
    EXPECT_EQ(readLe32(s.data + 16), 0u);                                  // biCompression BI_RGB
    EXPECT_EQ(readLe32(s.data + 20), c.sizeImage);                         // biSizeImage
    EXPECT_EQ(readLe32(s.data + 24), 2834u);                               // biXPelsPerMeter
    EXPECT_EQ(readLe32(s.data + 28), 2834u);                               // biYPelsPerMeter
    EXPECT_EQ(readLe32(s.data + 32), 0u);                                  // biClrUsed
    EXPECT_EQ(readLe32(s.data + 36), 0u);                                  // biClrImportant
    // Rows of whole multiples of 4 bytes, then the two zero bytes.
    EXPECT_EQ(c.width * 3 % 4, 0);
    EXPECT_EQ(s.size, 40 + static_cast<DWORD>(c.width * 3 * c.height) + 2);
    EXPECT_EQ(s.data[s.size - 2], 0);
    EXPECT_EQ(s.data[s.size - 1], 0);
  }
}

TEST(EmbeddedResources, BounceSoundHasTheCanonicalWaveHeader) {
  Stored s = find(MAKEINTRESOURCEW(135), L"WAVE");
  ASSERT_EQ(s.size, 2588u);
  auto tag = [&](int offset) { return std::string(reinterpret_cast<const char*>(s.data + offset), 4); };
  EXPECT_EQ(tag(0), "RIFF");
  EXPECT_EQ(readLe32(s.data + 4), 2580u);
  EXPECT_EQ(tag(8), "WAVE");
  EXPECT_EQ(tag(12), "fmt ");
  struct Field {
    int offset, size;
    DWORD value;
  };
  const Field fields[] = {{16, 4, 16}, {20, 2, 1},     {22, 2, 1}, {24, 4, 11025},
                          {28, 4, 22050}, {32, 2, 2}, {34, 2, 16}, {40, 4, 2544}};
  for (const Field& f : fields)
    EXPECT_EQ(f.size == 2 ? readLe16(s.data + f.offset) : readLe32(s.data + f.offset), f.value) << "offset " << f.offset;
  EXPECT_EQ(tag(36), "data");
}

// The samples: a chirp, loudest at about 2600 between 30 and 50 ms, rising
// in pitch, near silence at its end.
TEST(EmbeddedResources, BounceSoundIsAChirpThatPeaksEarlyAndFades) {
  Stored s = find(MAKEINTRESOURCEW(135), L"WAVE");
  ASSERT_EQ(s.size, 2588u);
  std::vector<int> samples;
  for (DWORD i = 44; i + 1 < s.size; i += 2) samples.push_back(static_cast<SHORT>(readLe16(s.data + i)));
  ASSERT_EQ(samples.size(), 1272u);
  auto peakIn = [&](double fromMs, double toMs) {
    int peak = 0;
    for (std::size_t i = static_cast<std::size_t>(fromMs * 11.025); i < std::min(samples.size(), static_cast<std::size_t>(toMs * 11.025)); ++i)
      peak = std::max(peak, std::abs(samples[i]));
    return peak;
  };
  // Zero crossings per second over a window, halved: the frequency.
  auto hzIn = [&](double fromMs, double toMs) {
    std::size_t a = static_cast<std::size_t>(fromMs * 11.025), b = static_cast<std::size_t>(toMs * 11.025);
    int crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings / 2.0 / ((toMs - fromMs) / 1000.0);
  };
  int loudest = peakIn(0, 116);
  EXPECT_NEAR(loudest, 2600, 150);
  EXPECT_EQ(peakIn(30, 50), loudest);
  EXPECT_LT(peakIn(105, 116), loudest / 10);
  EXPECT_NEAR(hzIn(0, 25), 520, 120);
  EXPECT_NEAR(hzIn(85, 110), 1050, 200);
  EXPECT_GT(hzIn(85, 110), 1.6 * hzIn(0, 25));
}

TEST(EmbeddedResources, IconGroupListsItsEightImages) {
  Stored group = find(101, RT_GROUP_ICON);
  ASSERT_EQ(group.size, 118u);
  EXPECT_EQ(readLe16(group.data + 0), 0u);  // reserved
  EXPECT_EQ(readLe16(group.data + 2), 1u);  // icons
  ASSERT_EQ(readLe16(group.data + 4), 8u);
  struct Image {
    int side, bits;
    DWORD bytes;
  };
  const Image images[8] = {{32, 4, 744},  {16, 4, 296},  {48, 8, 3752},  {32, 8, 2216},
                           {16, 8, 1384}, {48, 32, 9640}, {32, 32, 4264}, {16, 32, 1128}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("icon " + std::to_string(i + 1));
    const BYTE* e = group.data + 6 + 14 * i;
    EXPECT_EQ(e[0], images[i].side);
    EXPECT_EQ(e[1], images[i].side);
    EXPECT_EQ(e[2], images[i].bits == 4 ? 16 : 0);  // colour count
    EXPECT_EQ(readLe16(e + 4), 1u);                      // planes
    EXPECT_EQ(readLe16(e + 6), static_cast<DWORD>(images[i].bits));
    EXPECT_EQ(readLe32(e + 8), images[i].bytes);
    ASSERT_EQ(readLe16(e + 12), static_cast<DWORD>(i + 1));
    // The icon resource itself: that size, a header of double height.
    Stored icon = find(static_cast<WORD>(i + 1), RT_ICON);
    ASSERT_EQ(icon.size, images[i].bytes);
    EXPECT_EQ(readLe32(icon.data + 0), 40u);
    EXPECT_EQ(readLe32(icon.data + 4), static_cast<DWORD>(images[i].side));
    EXPECT_EQ(readLe32(icon.data + 8), static_cast<DWORD>(2 * images[i].side));
    EXPECT_EQ(readLe16(icon.data + 14), static_cast<DWORD>(images[i].bits));
  }
}

TEST(EmbeddedResources, String2IsTheWindowClassName) {
  WCHAR buffer[100];
  EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 2, buffer, 100), 7);
  EXPECT_STREQ(buffer, L"VESKTRO");
  // Stored in block 1 with the other fifteen strings of the block empty.
  Stored block = find(1, RT_STRING);
  ASSERT_EQ(block.size, 2u * 16 + 2 * 7);
  for (int slot = 0, offset = 0; slot < 16; ++slot) {
    DWORD length = readLe16(block.data + offset);
    EXPECT_EQ(length, slot == 2 ? 7u : 0u) << "string " << slot;
    offset += 2 + 2 * static_cast<int>(length);
  }
}

TEST(EmbeddedResources, AcceleratorTable2MapsCtrlAAndCtrlQ) {
  EXPECT_NE(LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(2)), nullptr);
  Stored table = find(2, RT_ACCELERATOR);
  ASSERT_EQ(table.size, 16u);
  const DWORD ctrlKey = FVIRTKEY | FNOINVERT | FCONTROL;
  struct Entry {
    DWORD flags, key, command;
  };
  const Entry expected[2] = {{ctrlKey, 0x41, 40002}, {ctrlKey | 0x80, 0x51, 40000}};
  for (int i = 0; i < 2; ++i) {
    const BYTE* e = table.data + 8 * i;
    EXPECT_EQ(readLe16(e + 0), expected[i].flags) << "entry " << i;
    EXPECT_EQ(readLe16(e + 2), expected[i].key) << "entry " << i;
    EXPECT_EQ(readLe16(e + 4), expected[i].command) << "entry " << i;
    EXPECT_EQ(readLe16(e + 6), 0u) << "entry " << i;
  }
}

TEST(EmbeddedResources, HiResAwareHoldsOne) {
  Stored s = find(L"HI_RES_AWARE", L"CEUX");
  ASSERT_EQ(s.size, 2u);
  EXPECT_EQ(readLe16(s.data), 1u);
}

// ---------------------------------------------------------------------------
// The pictures, through the decoder the textures use.

struct Picture {
  BitmapPixels pixels;
  // Pixel (x, y) with y counted from the top, as blue, green, red.
  const BYTE* at(int x, int y) const {
    int r = pixels.height - 1 - y;
    return &pixels.bgr[(static_cast<std::size_t>(r) * pixels.width + x) * 3];
  }
  bool ink(int x, int y) const {
    const BYTE* p = at(x, y);
    return p[0] || p[1] || p[2];
  }
};

Picture load(WORD id) {
  Picture p;
  EXPECT_TRUE(LoadBitmapPixels(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), &p.pixels)) << id;
  return p;
}

// Rows and columns with ink within a rectangle, relative to its corner.
struct InkBox {
  int top = 99, bottom = -1, left = 99, right = -1;
  bool empty() const { return bottom < 0; }
};
InkBox inkBox(const Picture& p, int x0, int y0, int w, int h) {
  InkBox b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (p.ink(x0 + x, y0 + y)) {
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
      }
  return b;
}

TEST(LedgePicture, GlowsInColumns0To126AndRows3To28) {
  Picture p = load(ledgeBitmapId);
  ASSERT_EQ(p.pixels.width, 128);
  ASSERT_EQ(p.pixels.height, 32);
  InkBox b = inkBox(p, 0, 0, 128, 32);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.right, 126);
  EXPECT_EQ(b.top, 3);
  EXPECT_EQ(b.bottom, 28);
  // Semicircular ends: the corners of the bar's box are black.
  for (auto [x, y] : {std::pair{0, 3}, std::pair{126, 3}, std::pair{0, 28}, std::pair{126, 28}})
    EXPECT_FALSE(p.ink(x, y)) << x << "," << y;
  // Deep blue in the middle; a near-white line in the lower half.
  const BYTE* middle = p.at(64, 12);
  EXPECT_GT(middle[0], 2 * middle[2]);
  EXPECT_GT(middle[0], middle[1]);
  int brightestRow = 0, brightest = 0;
  for (int y = 0; y < 32; ++y) {
    const BYTE* px = p.at(64, y);
    int sum = px[0] + px[1] + px[2];
    if (sum > brightest) brightest = sum, brightestRow = y;
  }
  EXPECT_GE(brightestRow, 16);
  const BYTE* line = p.at(64, brightestRow);
  EXPECT_GE(std::min({line[0], line[1], line[2]}), 200);
}

TEST(BallPicture, GlossyRedSphereWithTheHighlightJustBelowTheCentre) {
  Picture p = load(ballBitmapId);
  ASSERT_EQ(p.pixels.width, 64);
  ASSERT_EQ(p.pixels.height, 64);
  InkBox b = inkBox(p, 0, 0, 64, 64);
  EXPECT_LE(b.left, 1);
  EXPECT_GE(b.right, 62);
  EXPECT_LE(b.top, 1);
  EXPECT_GE(b.bottom, 62);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{0, 63}, std::pair{63, 63}})
    EXPECT_FALSE(p.ink(x, y)) << x << "," << y;
  const BYTE* body = p.at(20, 20);
  EXPECT_GT(body[2], 4 * body[1]);
  int hx = 0, hy = 0, best = -1;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const BYTE* px = p.at(x, y);
      if (px[0] + px[1] + px[2] > best) best = px[0] + px[1] + px[2], hx = x, hy = y;
    }
  EXPECT_NEAR(hx, 32, 3);
  EXPECT_GT(hy, 32);
  EXPECT_LE(hy, 42);
  EXPECT_GE(best, 3 * 240);
}

// The font sheet's cell of a character code, relative to the picture's top-left.
struct Cell {
  int x, y;
};
Cell cellOf(int code) { return Cell{(code - 32) % 16 * 16, (code - 32) / 16 * 16}; }

TEST(FontSheet, IsGreyOnly) {
  Picture p = load(fontBitmapId);
  ASSERT_EQ(p.pixels.width, 256);
  ASSERT_EQ(p.pixels.height, 128);
  for (std::size_t i = 0; i < p.pixels.bgr.size(); i += 3)
    ASSERT_TRUE(p.pixels.bgr[i] == p.pixels.bgr[i + 1] && p.pixels.bgr[i] == p.pixels.bgr[i + 2]) << "byte " << i;
}

TEST(FontSheet, OnlyTheCellsOfSpaceAnd127AreEmpty) {
  Picture p = load(fontBitmapId);
  for (int code = 32; code < 160; ++code) {
    Cell c = cellOf(code);
    bool blank = inkBox(p, c.x, c.y, 16, 16).empty();
    EXPECT_EQ(blank, code == 32 || code == 127) << "code " << code;
  }
  EXPECT_EQ(cellOf(32).x, 0);
  EXPECT_EQ(cellOf(32).y, 0);
}

TEST(FontSheet, AAndZeroSitInTheirCellsWithinTheGivenRowsAndColumns) {
  Picture p = load(fontBitmapId);
  Cell a = cellOf('A'), zero = cellOf('0');
  EXPECT_EQ(a.x / 16, 1);
  EXPECT_EQ(a.y / 16, 2);
  EXPECT_EQ(zero.x / 16, 0);
  EXPECT_EQ(zero.y / 16, 1);
  for (Cell c : {a, zero}) {
    InkBox b = inkBox(p, c.x, c.y, 16, 16);
    EXPECT_GE(b.left, 4);
    EXPECT_LE(b.right, 13);
    EXPECT_EQ(b.top, 2);
    EXPECT_TRUE(b.bottom == 12 || b.bottom == 13) << b.bottom;
  }
  // The shapes: "A" has its apex in the middle of its top row and two legs on
  // its bottom row; "0" is closed, with a hole in its middle row.
  auto row = [&](Cell c, int y) {
    std::string s;
    for (int x = 4; x <= 13; ++x) s += p.at(c.x + x, c.y + y)[0] >= 128 ? '#' : '.';
    return s;
  };
  std::string apex = row(a, 2), legs = row(a, 12);
  ASSERT_NE(apex.find('#'), std::string::npos) << apex;
  EXPECT_GE(apex.find_first_of('#'), 3u) << apex;
  EXPECT_LE(apex.find_last_of('#'), 6u) << apex;
  EXPECT_LE(legs.find_first_of('#'), 1u) << legs;
  EXPECT_GE(legs.find_last_of('#'), 7u) << legs;
  EXPECT_NE(legs.substr(3, 4), "####") << legs;
  std::string middle = row(zero, 7), top = row(zero, 2);
  EXPECT_LE(middle.find_first_of('#'), 1u) << middle;
  EXPECT_GE(middle.find_last_of('#'), 7u) << middle;
  EXPECT_NE(top.find('#'), std::string::npos) << top;
}

// Text is drawn with bilinear filtering and a repeating wrap, so a quad's
// edge pixels blend in the neighbouring cell's edge texels: ink in a cell's
// bottom row would show as a line over the glyph below it (and the bottom row
// of cells over the top row). Only the accents over capitals use the top row.
TEST(FontSheet, CellEdgesStayBlackExceptTheAccentsOverCapitalsInTheTopRow) {
  Picture p = load(fontBitmapId);
  const std::vector<int> accentedCapitals = {142, 143, 144, 153, 154};  // Ä Å É Ö Ü
  for (int code = 32; code < 160; ++code) {
    Cell c = cellOf(code);
    InkBox bottomRow = inkBox(p, c.x, c.y + 15, 16, 1);
    InkBox leftColumn = inkBox(p, c.x, c.y, 1, 16);
    InkBox rightColumn = inkBox(p, c.x + 15, c.y, 1, 16);
    InkBox topRow = inkBox(p, c.x, c.y, 16, 1);
    EXPECT_TRUE(bottomRow.empty()) << "code " << code << ": ink in row 15";
    EXPECT_TRUE(leftColumn.empty()) << "code " << code << ": ink in column 0";
    EXPECT_TRUE(rightColumn.empty()) << "code " << code << ": ink in column 15";
    bool accented =
        std::find(accentedCapitals.begin(), accentedCapitals.end(), code) != accentedCapitals.end();
    EXPECT_EQ(!topRow.empty(), accented) << "code " << code << ": row 0";
  }
}

TEST(FontSheet, GlyphClassesKeepToTheirRows) {
  Picture p = load(fontBitmapId);
  struct Class {
    const char* name;
    std::vector<int> codes;
    int top;     // first ink row, -1 for any
    int bottom;  // last ink row, -1 for any
  };
  auto codes = [](const char* s) {
    std::vector<int> v;
    for (; *s; ++s) v.push_back(static_cast<unsigned char>(*s));
    return v;
  };
  const Class classes[] = {
      // Q's tail reaches below the line; every other capital sits on it.
      {"capitals", codes("ABCDEFGHIJKLMNOPRSTUVWXYZ"), 2, 12},
      {"digits", codes("0123456789"), 2, 12},
      {"lower case without ascenders", codes("acemnorsuvwxz"), 5, 12},
      // Descenders end at row 14, one row above the cell's edge.
      {"descenders", codes("gpqy"), 5, 14},
      {"cedillas", {128, 135}, -1, 14},
      {"brackets and parentheses", codes("()[]"), 2, 14},
      {"braces and the bar", codes("{|}"), 1, 14},
      {"underscore", codes("_"), 14, 14},
      // The florin sign spans the cell from row 1 to row 14.
      {"florin", {159}, 1, 14},
      // Code page 850: Ä Å É Ö Ü.
      {"accented capitals", {142, 143, 144, 153, 154}, 0, -1},
  };
  for (const Class& c : classes)
    for (int code : c.codes) {
      Cell cell = cellOf(code);
      InkBox b = inkBox(p, cell.x, cell.y, 16, 16);
      if (c.top >= 0) {
        EXPECT_EQ(b.top, c.top) << c.name << ": code " << code;
      }
      if (c.bottom >= 0) {
        EXPECT_EQ(b.bottom, c.bottom) << c.name << ": code " << code;
      }
    }
  // Letters and digits, plain and accented, stay within columns 4 to 13.
  for (int code = 33; code < 160; ++code) {
    bool letterOrDigit = (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
                         (code >= 'a' && code <= 'z') || code >= 128;
    if (!letterOrDigit) continue;
    Cell cell = cellOf(code);
    InkBox b = inkBox(p, cell.x, cell.y, 16, 16);
    EXPECT_GE(b.left, 4) << "code " << code;
    EXPECT_LE(b.right, 13) << "code " << code;
  }
}

}  // namespace
