// resgen: draws the game's pictures, font sheet, bounce sound and icon and
// writes them as ordinary files (.bmp, .wav, .ico) into a folder, with the
// icon's design for the desktop's icon theme at the sizes the icon file
// does not hold (kwomp-64.png, kwomp-128.png, kwomp-256.png) and as a
// drawing that scales (kwomp.svg).
//
//   resgen OUTPUT_DIR [FONT_FILE]
//
// Everything is computed from fixed numbers (no clock, no random source), so
// two runs write the same bytes. The font sheet is rendered with FreeType
// from DejaVu Sans Mono (Debian package fonts-dejavu-core) unless another
// font file is given; the PNG files are written with libpng.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "platform/src/core/le_bytes.h"

namespace {

constexpr const char* defaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// ---------------------------------------------------------------------------
// Pictures: top-down RGBA, 8 bits per channel.

struct Colour {
  double r = 0, g = 0, b = 0, a = 0;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes per pixel

  Picture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w * h) * 4, 0) {}
  std::uint8_t* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* at(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
double smoothstep(double e0, double e1, double v) {
  double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0)); }

void setPixel(Picture& p, int x, int y, const Colour& c) {
  std::uint8_t* px = p.at(x, y);
  px[0] = toByte(c.r);
  px[1] = toByte(c.g);
  px[2] = toByte(c.b);
  px[3] = toByte(c.a);
}

// ---------------------------------------------------------------------------
// The ledge: a capsule (a segment from (x0, cy) to (x1, cy) widened by
// radius) that glows deep blue inside, turns light cyan towards its rim and
// fades to black at its edge, with a bright near-white line in its lower half.

struct Capsule {
  double x0, x1, cy, radius;
};

// Colour (premultiplied, alpha = how much of the point the ledge covers) of
// the ledge at point (x, y), y growing downward.
Colour ledgeColour(const Capsule& c, double x, double y) {
  double nearestX = std::clamp(x, c.x0, c.x1);
  double dx = x - nearestX;
  double dy = y - c.cy;
  double t = std::sqrt(dx * dx + dy * dy) / c.radius;  // 0 on the axis, 1 at the edge
  if (t >= 1) return {};

  // Deep blue body, brighter towards the rim, light cyan rim.
  double rim = smoothstep(0.45, 0.88, t);
  Colour body{0.02 + 0.28 * rim, 0.10 + 0.70 * rim, 0.55 + 0.45 * rim, 1};
  // The glow falls off over the outer part of the rim.
  double fade = 1 - smoothstep(0.80, 1.0, t);

  // The near-white line: a thin band half-way between the axis and the lower
  // edge, fading out towards the rounded ends.
  double band = (y - (c.cy + 0.45 * c.radius)) / (0.13 * c.radius);
  double along = 1 - smoothstep(0.0, 0.55 * c.radius, std::abs(dx));
  double line = std::exp(-band * band) * along;

  Colour out;
  out.r = (body.r + (1 - body.r) * line * 0.95) * fade;
  out.g = (body.g + (1 - body.g) * line * 0.95) * fade;
  out.b = (body.b + (1 - body.b) * line * 0.95) * fade;
  out.a = fade;
  return out;
}

// 128 x 32: the bar covers columns 0 to 126 and rows 3 to 28.
Picture makeLedge() {
  Picture p(128, 32);
  const Capsule c{13.0, 114.0, 16.0, 13.0};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      Colour col = ledgeColour(c, x + 0.5, y + 0.5);
      col.a = 1;
      setPixel(p, x, y, col);
    }
  return p;
}

// ---------------------------------------------------------------------------
// The ball: a glossy red sphere lit from the front and a little from below,
// so that its small white highlight sits just below the centre.

struct Disc {
  double cx, cy, radius;
};

// Shading of the sphere at (x, y), ignoring its outline (the caller covers
// that by sampling); y grows downward.
Colour ballShade(const Disc& d, double x, double y) {
  double nx = (x - d.cx) / d.radius;
  double ny = (y - d.cy) / d.radius;
  double rr = nx * nx + ny * ny;
  if (rr >= 1) return {};
  double nz = std::sqrt(1 - rr);
  // Half vector pointing at the highlight, a fifth of the radius below the centre.
  const double hx = 0.0, hy = 0.2, hz = std::sqrt(1 - hy * hy);
  // Light direction that reflects into the viewer (0, 0, 1) through that half vector.
  const double lx = 2 * hz * hx, ly = 2 * hz * hy, lz = 2 * hz * hz - 1;
  double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
  double nh = std::max(0.0, nx * hx + ny * hy + nz * hz);
  double specular = std::pow(nh, 90.0) + 0.35 * std::pow(nh, 18.0);
  double shade = 0.18 + 0.82 * diffuse;
  // Darker towards the outline: the glossy rim.
  shade *= 0.55 + 0.45 * smoothstep(0.0, 0.55, nz);
  Colour c;
  c.r = 0.95 * shade + specular;
  c.g = 0.05 * shade + 0.95 * specular;
  c.b = 0.04 * shade + 0.95 * specular;
  c.a = 1;
  return c;
}

constexpr int samplesPerAxis = 4;

// Adds the ball to the picture, anti-aliased by sampling each pixel on a grid.
void drawBall(Picture& p, const Disc& d) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      Colour sum;
      for (int sy = 0; sy < samplesPerAxis; ++sy)
        for (int sx = 0; sx < samplesPerAxis; ++sx) {
          double px = x + (sx + 0.5) / samplesPerAxis;
          double py = y + (sy + 0.5) / samplesPerAxis;
          Colour c = ballShade(d, px, py);
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
          sum.a += c.a;
        }
      const double n = samplesPerAxis * samplesPerAxis;
      if (sum.a == 0) continue;
      std::uint8_t* px = p.at(x, y);
      double a = sum.a / n;
      // Over the existing pixel (premultiplied).
      px[0] = toByte(sum.r / n + px[0] / 255.0 * (1 - a));
      px[1] = toByte(sum.g / n + px[1] / 255.0 * (1 - a));
      px[2] = toByte(sum.b / n + px[2] / 255.0 * (1 - a));
      px[3] = toByte(a + px[3] / 255.0 * (1 - a));
    }
}

Picture makeBall() {
  Picture p(64, 64);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.at(x, y)[3] = 255;
  drawBall(p, Disc{32.0, 32.0, 31.5});
  return p;
}

// ---------------------------------------------------------------------------
// The font sheet: 16 x 8 cells of 16 x 16 pixels; cell k (column k % 16, row
// k / 16 from the top) holds character code 32 + k. Codes 128 to 159 are the
// characters of code page 850 at those codes.
//
// Text is drawn from the sheet with bilinear filtering and a repeating wrap,
// so a screen pixel along the edge of a glyph's quad blends the cell's edge
// texels with those of the neighbouring cell (and the sheet's bottom row of
// cells with its top row). Every cell therefore keeps its bottom row and its
// outer columns black, and its top row too, except for the accents over
// capitals, which have no other room.

constexpr int cellSize = 16;
constexpr int sheetColumns = 16;
constexpr int sheetRows = 8;
constexpr int firstCode = 32;
constexpr int glyphPixelSize = 15;
// Pixel row of the cell just below the baseline: with the 15-pixel face
// capitals then cover rows 2 to 12.
constexpr int baselineRow = 13;
// Leftmost column of a glyph's advance box; glyphs stay within columns 4 to 13.
constexpr int penColumn = 4;
constexpr int lastInkColumn = 13;
// Rows that may carry ink: 1 to 14, and row 0 for the accents over capitals.
constexpr int firstInkRow = 1;
constexpr int firstAccentRow = 0;
constexpr int lastInkRow = 14;

constexpr std::array<std::uint32_t, 32> codePage850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128-135
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136-143
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144-151
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 152-159
};

// The Unicode character drawn for a code of the sheet, or 0 for an empty cell.
std::uint32_t sheetCharacter(int code) {
  if (code <= 32 || code == 127) return 0;
  if (code < 127) return static_cast<std::uint32_t>(code);
  return codePage850High[static_cast<std::size_t>(code - 128)];
}

// Letters stand on the baseline they share with their neighbours in a text.
// The upper half of code page 850 holds letters; its pound and
// multiplication signs count with them, as neither reaches below the baseline.
bool isLetter(std::uint32_t ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch >= 0x80;
}
// Capitals, plain and accented (Latin-1 U+00C0 to U+00DE, without the
// multiplication sign).
bool isCapital(std::uint32_t ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7);
}

// Vertical positions in the glyph outline (26.6 pixels, y up from the
// baseline) of the bottom edge of the last ink row and the top edge of the
// first ink row.
constexpr FT_Pos pixel = 64;
constexpr FT_Pos lowestInk = (baselineRow - lastInkRow - 1) * pixel;  // -2 pixels
constexpr FT_Pos highestInk = (baselineRow - firstInkRow) * pixel;    // 12 pixels

FT_Pos lowestPoint(const FT_Outline& o) {
  FT_Pos low = 0;
  for (int i = 0; i < o.n_points; ++i) low = std::min(low, o.points[i].y);
  return low;
}
FT_Pos highestPoint(const FT_Outline& o) {
  FT_Pos high = 0;
  for (int i = 0; i < o.n_points; ++i) high = std::max(high, o.points[i].y);
  return high;
}

// Maps the points beyond `pivot` (above it when `from` > `pivot`, below it
// otherwise) linearly so that `from` lands on `to`; points on the other side
// stay. The outline's control points bound its curves, so the glyph then
// reaches no further than `to`.
void squeezeBeyond(FT_Outline& o, FT_Pos pivot, FT_Pos from, FT_Pos to) {
  const long long span = from - pivot, target = to - pivot;
  for (int i = 0; i < o.n_points; ++i) {
    FT_Pos& y = o.points[i].y;
    long long d = y - pivot;
    if ((span > 0 && d <= 0) || (span < 0 && d >= 0)) continue;
    // d and span share a sign: scale the distance, rounded to the nearest
    // 1/64 pixel in whole integers, so every run gives the same bytes.
    long long distance = (std::llabs(d) * std::llabs(target) + std::llabs(span) / 2) / std::llabs(span);
    y = static_cast<FT_Pos>(pivot + (span > 0 ? distance : -distance));
  }
}

// Fits a hinted outline into the rows that may carry ink. A letter keeps
// its baseline and x-height: what it has below the baseline (a descender, a
// cedilla) is squeezed into the rows left there, and what it has above row 1
// (the ring of a lower-case a) is squeezed into the rows above its x-height.
// Any other glyph (the underscore, braces, the bar) moves up whole pixels as
// far as the top allows, and only what then still reaches too low is
// squeezed. The accents over capitals rise above the cell and are placed
// later on the pixels (fitInCell).
void fitOutline(FT_Outline& o, std::uint32_t ch, FT_Pos xHeight) {
  FT_Pos low = lowestPoint(o), high = highestPoint(o);
  if (!isLetter(ch) && low < lowestInk) {
    FT_Pos rise = std::min(lowestInk - low, (highestInk - high) / pixel * pixel);
    if (rise > 0) {
      FT_Outline_Translate(&o, 0, rise);
      low += rise;
      high += rise;
    }
  }
  if (low < lowestInk) squeezeBeyond(o, 0, low, lowestInk);
  if (isLetter(ch) && !isCapital(ch) && high > highestInk && xHeight < highestInk)
    squeezeBeyond(o, xHeight, high, highestInk);
}

// A glyph as a small grey image with its position in the cell.
struct CellGlyph {
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> grey;  // rows from the top
  int left = 0;                    // cell column of the image's first column
  int top = 0;                     // cell row of the image's first row
  int firstRow = firstInkRow;      // the first cell row it may use
};

bool rowIsBlank(const CellGlyph& g, int row) {
  for (int x = 0; x < g.width; ++x)
    if (g.grey[static_cast<std::size_t>(row * g.width + x)]) return false;
  return true;
}

// Keeps a glyph inside its cell. Horizontally it is moved to lie within
// columns penColumn..lastInkColumn. A glyph that rises above the cell (the
// accented capitals) may use row 0: it first loses blank rows between its
// accent and its body, then moves down as far as the last ink row allows.
// What still does not fit is cut off when the glyph is drawn into the sheet.
void fitInCell(CellGlyph& g) {
  if (g.left + g.width - 1 > lastInkColumn) g.left = lastInkColumn - g.width + 1;
  if (g.left < penColumn) g.left = penColumn;
  int over = -g.top;
  if (over <= 0) return;
  g.firstRow = firstAccentRow;
  for (int row = 1; over > 0 && row < g.rows - 1; ++row) {
    if (!rowIsBlank(g, row) || rowIsBlank(g, row - 1)) continue;
    g.grey.erase(g.grey.begin() + row * g.width, g.grey.begin() + (row + 1) * g.width);
    --g.rows;
    ++g.top;
    --over;
    --row;
  }
  if (over > 0) {
    int room = lastInkRow + 1 - (g.top + g.rows);
    g.top += std::min(over, std::max(room, 0));
  }
}

// The hinted height of the lower-case letters without ascenders (26.6).
FT_Pos measureXHeight(FT_Face face) {
  FT_UInt index = FT_Get_Char_Index(face, 'x');
  if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) return highestInk;
  return highestPoint(face->glyph->outline);
}

bool renderGlyph(FT_Face face, std::uint32_t ch, FT_Pos xHeight, CellGlyph* out) {
  FT_UInt index = FT_Get_Char_Index(face, ch);
  if (index == 0) {
    std::fprintf(stderr, "resgen: the font has no glyph for U+%04X\n", static_cast<unsigned>(ch));
    return false;
  }
  // Hinted rendering snaps the capitals, the x-height and the baseline to
  // whole pixels, so every glyph shares the same rows.
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    std::fprintf(stderr, "resgen: cannot load U+%04X as an outline\n", static_cast<unsigned>(ch));
    return false;
  }
  fitOutline(face->glyph->outline, ch, xHeight);
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
    std::fprintf(stderr, "resgen: cannot render U+%04X\n", static_cast<unsigned>(ch));
    return false;
  }
  const FT_Bitmap& bm = face->glyph->bitmap;
  out->width = static_cast<int>(bm.width);
  out->rows = static_cast<int>(bm.rows);
  out->grey.assign(static_cast<std::size_t>(out->width * out->rows), 0);
  for (int y = 0; y < out->rows; ++y)
    for (int x = 0; x < out->width; ++x)
      out->grey[static_cast<std::size_t>(y * out->width + x)] = bm.buffer[y * bm.pitch + x];
  out->left = penColumn + face->glyph->bitmap_left;
  out->top = baselineRow - face->glyph->bitmap_top;
  return true;
}

bool makeFontSheet(const char* fontFile, Picture* sheet) {
  FT_Library library;
  if (FT_Init_FreeType(&library)) {
    std::fprintf(stderr, "resgen: FreeType does not start\n");
    return false;
  }
  FT_Face face;
  if (FT_New_Face(library, fontFile, 0, &face)) {
    std::fprintf(stderr, "resgen: cannot open the font %s\n", fontFile);
    FT_Done_FreeType(library);
    return false;
  }
  bool ok = FT_Set_Pixel_Sizes(face, 0, glyphPixelSize) == 0;
  const FT_Pos xHeight = ok ? measureXHeight(face) : 0;
  for (int y = 0; y < sheet->height; ++y)
    for (int x = 0; x < sheet->width; ++x) sheet->at(x, y)[3] = 255;
  for (int k = 0; ok && k < sheetColumns * sheetRows; ++k) {
    std::uint32_t ch = sheetCharacter(firstCode + k);
    if (!ch) continue;
    CellGlyph g;
    if (!renderGlyph(face, ch, xHeight, &g)) {
      ok = false;
      break;
    }
    fitInCell(g);
    int cellX = (k % sheetColumns) * cellSize;
    int cellY = (k / sheetColumns) * cellSize;
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.width; ++x) {
        int cx = g.left + x, cy = g.top + y;
        if (cx < penColumn || cx > lastInkColumn || cy < g.firstRow || cy > lastInkRow) continue;
        std::uint8_t v = g.grey[static_cast<std::size_t>(y * g.width + x)];
        std::uint8_t* px = sheet->at(cellX + cx, cellY + cy);
        px[0] = px[1] = px[2] = v;
      }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

// ---------------------------------------------------------------------------
// Little-endian file writing.

struct Bytes {
  std::vector<std::uint8_t> data;
  void u8(unsigned v) { data.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) { appendLe16(data, v); }
  void u32(std::uint32_t v) { appendLe32(data, v); }
  void tag(const char* s) {
    for (int i = 0; i < 4; ++i) u8(static_cast<unsigned char>(s[i]));
  }
  void append(const Bytes& other) { data.insert(data.end(), other.data.begin(), other.data.end()); }
};

bool writeFile(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
    return false;
  }
  bool ok = std::fwrite(b.data.data(), 1, b.data.size(), f) == b.data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "resgen: writing %s failed\n", path.c_str());
  return ok;
}

constexpr std::uint32_t infoHeaderSize = 40;
constexpr std::uint32_t fileHeaderSize = 14;
constexpr std::uint32_t pelsPerMeter = 2834;  // 72 dots per inch
// Two zero bytes follow the rows of each picture and are counted in biSizeImage.
constexpr std::uint32_t trailingBytes = 2;

// A 24-bit bottom-up .bmp with no colour table.
Bytes bmpFile(const Picture& p) {
  std::uint32_t rowBytes = static_cast<std::uint32_t>(p.width) * 3;
  std::uint32_t imageSize = rowBytes * static_cast<std::uint32_t>(p.height) + trailingBytes;
  Bytes b;
  b.u8('B');
  b.u8('M');
  b.u32(fileHeaderSize + infoHeaderSize + imageSize);
  b.u16(0);
  b.u16(0);
  b.u32(fileHeaderSize + infoHeaderSize);
  b.u32(infoHeaderSize);
  b.u32(static_cast<std::uint32_t>(p.width));
  b.u32(static_cast<std::uint32_t>(p.height));
  b.u16(1);
  b.u16(24);
  b.u32(0);
  b.u32(imageSize);
  b.u32(pelsPerMeter);
  b.u32(pelsPerMeter);
  b.u32(0);
  b.u32(0);
  for (int y = p.height - 1; y >= 0; --y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = p.at(x, y);
      b.u8(px[2]);
      b.u8(px[1]);
      b.u8(px[0]);
    }
  for (std::uint32_t i = 0; i < trailingBytes; ++i) b.u8(0);
  return b;
}

// ---------------------------------------------------------------------------
// The bounce: a chirp rising from 500 Hz to 1.2 kHz, loudest 30 to 50 ms in,
// fading to near silence by its end.

constexpr std::uint32_t sampleRate = 11025;
constexpr int soundSamples = 1272;
constexpr double peakLevel = 2600.0;
constexpr double startHz = 500.0;
constexpr double endHz = 1200.0;

double bounceEnvelope(double t) {
  const double attackEnd = 0.030, holdEnd = 0.050, end = soundSamples / double(sampleRate);
  if (t < attackEnd) {
    double s = std::sin(0.5 * std::numbers::pi * t / attackEnd);
    return s * s;
  }
  if (t < holdEnd) return 1.0;
  // Exponential fade, with the last part taken smoothly to zero so that the
  // sound ends without a click.
  double u = (t - holdEnd) / (end - holdEnd);
  return std::exp(-3.9 * u) * (1 - smoothstep(0.8, 1.0, u));
}

Bytes waveFile() {
  Bytes samples;
  double phase = 0;
  const double duration = soundSamples / double(sampleRate);
  for (int i = 0; i < soundSamples; ++i) {
    double t = i / double(sampleRate);
    // Exponential sweep: the frequency rises by the same ratio every millisecond.
    double hz = startHz * std::pow(endHz / startHz, t / duration);
    double v = peakLevel * bounceEnvelope(t) * std::sin(phase);
    phase += 2 * std::numbers::pi * hz / sampleRate;
    samples.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
  }
  Bytes b;
  b.tag("RIFF");
  b.u32(static_cast<std::uint32_t>(36 + samples.data.size()));
  b.tag("WAVE");
  b.tag("fmt ");
  b.u32(16);
  b.u16(1);  // PCM
  b.u16(1);  // mono
  b.u32(sampleRate);
  b.u32(sampleRate * 2);
  b.u16(2);
  b.u16(16);
  b.tag("data");
  b.u32(static_cast<std::uint32_t>(samples.data.size()));
  b.append(samples);
  return b;
}

// ---------------------------------------------------------------------------
// The icon: the ball above a short glowing ledge on a black tile with
// rounded corners, at 16, 32 and 48 pixels, in 4, 8 and 32 bits per pixel.

Picture makeIconPicture(int size) {
  Picture p(size, size);
  const double s = size;
  const double corner = 0.2 * s;
  // The black tile, its rounded corners anti-aliased through alpha.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double cover = 0;
      for (int sy = 0; sy < samplesPerAxis; ++sy)
        for (int sx = 0; sx < samplesPerAxis; ++sx) {
          double px = x + (sx + 0.5) / samplesPerAxis;
          double py = y + (sy + 0.5) / samplesPerAxis;
          double qx = std::max(std::abs(px - s / 2) - (s / 2 - corner), 0.0);
          double qy = std::max(std::abs(py - s / 2) - (s / 2 - corner), 0.0);
          if (qx * qx + qy * qy <= corner * corner) cover += 1;
        }
      p.at(x, y)[3] = toByte(cover / (samplesPerAxis * samplesPerAxis));
    }
  // The short ledge near the bottom.
  const Capsule ledge{0.30 * s, 0.70 * s, 0.80 * s, 0.095 * s};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Colour sum;
      for (int sy = 0; sy < samplesPerAxis; ++sy)
        for (int sx = 0; sx < samplesPerAxis; ++sx) {
          Colour c = ledgeColour(ledge, x + (sx + 0.5) / samplesPerAxis, y + (sy + 0.5) / samplesPerAxis);
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
        }
      const double n = samplesPerAxis * samplesPerAxis;
      std::uint8_t* px = p.at(x, y);
      px[0] = toByte(px[0] / 255.0 + sum.r / n);
      px[1] = toByte(px[1] / 255.0 + sum.g / n);
      px[2] = toByte(px[2] / 255.0 + sum.b / n);
    }
  // The ball above it.
  drawBall(p, Disc{0.5 * s, 0.38 * s, 0.27 * s});
  return p;
}

using Rgb = std::array<std::uint8_t, 3>;

// A palette of at most `count` colours for the picture's visible pixels, by
// median cut; entry 0 is black. Ties are broken on the colour values, so the
// result does not depend on the order of the pixels.
std::vector<Rgb> medianCutPalette(const Picture& p, std::size_t count) {
  std::vector<Rgb> pixels;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = p.at(x, y);
      if (px[3] >= 128) pixels.push_back(Rgb{px[0], px[1], px[2]});
    }
  std::sort(pixels.begin(), pixels.end());
  struct Box {
    std::size_t begin, end;
  };
  std::vector<Box> boxes;
  if (!pixels.empty()) boxes.push_back({0, pixels.size()});
  auto range = [&](const Box& b, int ch) {
    int lo = 255, hi = 0;
    for (std::size_t i = b.begin; i < b.end; ++i) {
      lo = std::min<int>(lo, pixels[i][ch]);
      hi = std::max<int>(hi, pixels[i][ch]);
    }
    return hi - lo;
  };
  while (boxes.size() < count - 1) {
    // Split the box with the widest channel range (the first such box).
    int best = -1, bestRange = 0, bestChannel = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (int ch = 0; ch < 3; ++ch) {
        int r = range(boxes[i], ch);
        if (r > bestRange) {
          bestRange = r;
          best = static_cast<int>(i);
          bestChannel = ch;
        }
      }
    if (best < 0) break;
    Box b = boxes[static_cast<std::size_t>(best)];
    auto first = pixels.begin() + static_cast<std::ptrdiff_t>(b.begin);
    auto last = pixels.begin() + static_cast<std::ptrdiff_t>(b.end);
    std::sort(first, last, [bestChannel](const Rgb& l, const Rgb& r) {
      if (l[bestChannel] != r[bestChannel]) return l[bestChannel] < r[bestChannel];
      return l < r;
    });
    std::size_t mid = b.begin + (b.end - b.begin) / 2;
    // Keep equal values of the split channel on one side.
    std::uint8_t v = pixels[mid][bestChannel];
    while (mid > b.begin && pixels[mid - 1][bestChannel] == v) --mid;
    if (mid == b.begin) {
      mid = b.begin + (b.end - b.begin) / 2;
      while (mid < b.end && pixels[mid][bestChannel] == v) ++mid;
    }
    if (mid == b.begin || mid == b.end) break;
    boxes[static_cast<std::size_t>(best)] = {b.begin, mid};
    boxes.push_back({mid, b.end});
  }
  std::vector<Rgb> palette{Rgb{0, 0, 0}};
  for (const Box& b : boxes) {
    double sum[3] = {0, 0, 0};
    for (std::size_t i = b.begin; i < b.end; ++i)
      for (int ch = 0; ch < 3; ++ch) sum[ch] += pixels[i][ch];
    double n = static_cast<double>(b.end - b.begin);
    palette.push_back(Rgb{toByte(sum[0] / n / 255), toByte(sum[1] / n / 255), toByte(sum[2] / n / 255)});
  }
  palette.resize(count, Rgb{0, 0, 0});
  return palette;
}

std::uint8_t nearestIndex(const std::vector<Rgb>& palette, const std::uint8_t* px) {
  std::size_t best = 0;
  long bestDistance = -1;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    long d = 0;
    for (int ch = 0; ch < 3; ++ch) {
      long diff = static_cast<long>(palette[i][ch]) - px[ch];
      d += diff * diff;
    }
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

std::uint32_t paddedRowBytes(int width, int bits) {
  return static_cast<std::uint32_t>((width * bits + 31) / 32 * 4);
}

// One icon image as stored: BITMAPINFOHEADER of double height, the palette
// (4 and 8 bits), the colour rows and the AND mask, both bottom-up.
Bytes iconImage(const Picture& p, int bits) {
  std::uint32_t colourRow = paddedRowBytes(p.width, bits);
  std::uint32_t maskRow = paddedRowBytes(p.width, 1);
  std::uint32_t imageSize = (colourRow + maskRow) * static_cast<std::uint32_t>(p.height);
  Bytes b;
  b.u32(infoHeaderSize);
  b.u32(static_cast<std::uint32_t>(p.width));
  b.u32(static_cast<std::uint32_t>(p.height * 2));
  b.u16(1);
  b.u16(static_cast<unsigned>(bits));
  b.u32(0);
  b.u32(imageSize);
  b.u32(0);
  b.u32(0);
  b.u32(0);
  b.u32(0);
  std::vector<Rgb> palette;
  if (bits <= 8) {
    palette = medianCutPalette(p, std::size_t{1} << bits);
    for (const Rgb& c : palette) {
      b.u8(c[2]);
      b.u8(c[1]);
      b.u8(c[0]);
      b.u8(0);
    }
  }
  for (int y = p.height - 1; y >= 0; --y) {
    std::size_t rowStart = b.data.size();
    if (bits == 32) {
      for (int x = 0; x < p.width; ++x) {
        const std::uint8_t* px = p.at(x, y);
        // Stored straight (not premultiplied): un-premultiply the colour.
        double a = px[3] / 255.0;
        for (int ch = 2; ch >= 0; --ch) b.u8(a > 0 ? toByte(px[ch] / 255.0 / a) : 0);
        b.u8(px[3]);
      }
    } else {
      unsigned acc = 0;
      int filled = 0;
      for (int x = 0; x < p.width; ++x) {
        const std::uint8_t* px = p.at(x, y);
        unsigned index = px[3] >= 128 ? nearestIndex(palette, px) : 0;
        acc = (acc << bits) | index;
        filled += bits;
        if (filled == 8) {
          b.u8(acc);
          acc = 0;
          filled = 0;
        }
      }
    }
    while (b.data.size() - rowStart < colourRow) b.u8(0);
  }
  for (int y = p.height - 1; y >= 0; --y) {
    std::size_t rowStart = b.data.size();
    unsigned acc = 0;
    int filled = 0;
    for (int x = 0; x < p.width; ++x) {
      // 1 = transparent: the desktop shows through.
      acc = (acc << 1) | (p.at(x, y)[3] < 128 ? 1u : 0u);
      if (++filled == 8) {
        b.u8(acc);
        acc = 0;
        filled = 0;
      }
    }
    if (filled) b.u8(acc << (8 - filled));
    while (b.data.size() - rowStart < maskRow) b.u8(0);
  }
  return b;
}

// One image of the icon file: its width and height in pixels and its bits per pixel.
struct IconImageFormat {
  int size;
  int bits;
};
// The order of the images in the file: icon resources 1 to 8.
constexpr std::array<IconImageFormat, 8> iconImages = {{
    {32, 4}, {16, 4}, {48, 8}, {32, 8}, {16, 8}, {48, 32}, {32, 32}, {16, 32},
}};

Bytes iconFile() {
  std::vector<Bytes> images;
  for (const IconImageFormat& wanted : iconImages)
    images.push_back(iconImage(makeIconPicture(wanted.size), wanted.bits));
  Bytes b;
  b.u16(0);
  b.u16(1);
  b.u16(static_cast<unsigned>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImageFormat& wanted = iconImages[i];
    b.u8(static_cast<unsigned>(wanted.size));
    b.u8(static_cast<unsigned>(wanted.size));
    b.u8(wanted.bits == 4 ? 16u : 0u);
    b.u8(0);
    b.u16(1);
    b.u16(static_cast<unsigned>(wanted.bits));
    b.u32(static_cast<std::uint32_t>(images[i].data.size()));
    b.u32(offset);
    offset += static_cast<std::uint32_t>(images[i].data.size());
  }
  for (const Bytes& image : images) b.append(image);
  return b;
}

// ---------------------------------------------------------------------------
// The icon theme's pictures: the icon's design at the larger sizes the
// desktop and software centres draw, as PNG with straight alpha.

// Encodes rows (width x height, RGBA) into f; false when libpng fails.
bool encodePng(png_structp png, png_infop info, std::FILE* f, int width, int height, png_bytep* rows) {
  // NOTE: libpng reports a failure by jumping back here, so this function
  // changes no variable of its own after the jump is set.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

bool writePng(const std::string& path, const Picture& p) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<std::uint8_t> straight(p.rgba.size());
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    // Stored straight (not premultiplied): un-premultiply the colour.
    const double a = p.rgba[i + 3] / 255.0;
    for (std::size_t ch = 0; ch < 3; ++ch) straight[i + ch] = a > 0 ? toByte(p.rgba[i + ch] / 255.0 / a) : 0;
    straight[i + 3] = p.rgba[i + 3];
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
  for (int y = 0; y < p.height; ++y) rows[static_cast<std::size_t>(y)] = &straight[static_cast<std::size_t>(y) * p.width * 4];
  bool ok = png && info && encodePng(png, info, f, p.width, p.height, rows.data());
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "resgen: writing %s failed\n", path.c_str());
  return ok;
}

// ---------------------------------------------------------------------------
// The icon as a drawing: the same tile, ledge and ball in vectors, with only
// what every icon renderer draws (shapes, strokes, linear and radial
// gradients; no filters, masks or clipping). Shadings that are not one
// gradient are built from the shading functions above: the ledge's glow as
// stacked round-capped strokes, each the colour at its distance from the
// ledge's axis; its bright line as stripes under one horizontal gradient; the
// ball's light as stacked ellipses, each the colour of its band of the
// light's angle, with its darker rim and its highlight as radial gradients
// laid over it.
// Coordinates are those of the 256-pixel picture.

constexpr double svgSide = 256;
constexpr int ledgeBands = 32;
constexpr int litBands = 48;
constexpr int lineStripes = 16;
constexpr int gradientStops = 24;
// Directions around each gradient circle whose colours are averaged.
constexpr int circleSamples = 32;

struct Text {
  std::string text;
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text += line;
  }
};

std::string hexColour(const Colour& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", toByte(c.r), toByte(c.g), toByte(c.b));
  return text;
}

// A gradient stop at offset with colour c at opacity alpha.
void stop(Text& svg, double offset, const Colour& c, double alpha) {
  svg.add("      <stop offset=\"%.4f\" stop-color=\"%s\" stop-opacity=\"%.4f\"/>\n", offset,
          hexColour(c).c_str(), clamp01(alpha));
}

// The mean of f over the circle of that centre and radius.
template <typename F>
Colour circleMean(double cx, double cy, double radius, F f) {
  Colour sum;
  for (int k = 0; k < circleSamples; ++k) {
    const double angle = 2 * std::numbers::pi * (k + 0.5) / circleSamples;
    const Colour c = f(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    sum.r += c.r;
    sum.g += c.g;
    sum.b += c.b;
    sum.a += c.a;
  }
  return {sum.r / circleSamples, sum.g / circleSamples, sum.b / circleSamples, sum.a / circleSamples};
}

std::string iconSvg() {
  const double s = svgSide;
  const Capsule ledge{0.30 * s, 0.70 * s, 0.80 * s, 0.095 * s};
  const Disc ball{0.5 * s, 0.38 * s, 0.27 * s};
  Text svg;
  svg.add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  svg.add("<!-- Kwomp's icon: the red ball above a short glowing ledge on a black tile. "
          "Made by res/gen/resgen. -->\n");
  svg.add("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%g\" height=\"%g\" "
          "viewBox=\"0 0 %g %g\">\n",
          s, s, s, s);
  svg.add("  <defs>\n");

  // The light of ballShade, and the half vector its highlight lies at.
  const double hy = 0.2, hz = std::sqrt(1 - hy * hy);
  const double ly = 2 * hz * hy, lz = 2 * hz * hz - 1;
  const auto litColour = [](double lit) {
    const double shade = 0.18 + 0.82 * lit;
    return Colour{0.95 * shade, 0.05 * shade, 0.04 * shade, 1};
  };

  // The rim: the lit colour darkens toward the outline, as ballShade's
  // factor of the normal's depth.
  svg.add("    <radialGradient id=\"rim\" gradientUnits=\"userSpaceOnUse\" cx=\"%.3f\" cy=\"%.3f\" "
          "r=\"%.3f\">\n",
          ball.cx, ball.cy, ball.radius);
  for (int k = 0; k <= gradientStops; ++k) {
    const double o = static_cast<double>(k) / gradientStops;
    const double nz = std::sqrt(std::max(0.0, 1 - o * o));
    stop(svg, o, Colour{}, 1 - (0.55 + 0.45 * smoothstep(0.0, 0.55, nz)));
  }
  svg.add("    </radialGradient>\n");

  // The highlight, strongest where the normal is the half vector, a fifth
  // of the radius below the centre. ballShade adds it to the lit colour,
  // which no blending of one layer does: red laid over first takes the red
  // as far as the sum, white over that the green and blue (the opacities of
  // the two layers, x and w of each sample).
  const double shineY = ball.cy + hy * ball.radius;
  const double shineRadius = 0.6 * ball.radius;
  const auto shine = [&](double x, double y) {
    const double nx = (x - ball.cx) / ball.radius, ny = (y - ball.cy) / ball.radius;
    const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
    const double nh = std::max(0.0, ny * hy + nz * hz);
    const double specular = std::pow(nh, 90.0) + 0.35 * std::pow(nh, 18.0);
    const double shade = (0.18 + 0.82 * std::max(0.0, ny * ly + nz * lz)) *
                         (0.55 + 0.45 * smoothstep(0.0, 0.55, nz));
    const double red = 0.95 * shade, green = 0.05 * shade;
    const double red2 = std::min(1.0, red + specular), green2 = std::min(1.0, green + 0.95 * specular);
    const double redLayer = red < 1 ? clamp01((red2 - red) / (1 - red)) : 0;
    const double greenUnder = green * (1 - redLayer);
    return Colour{redLayer, 0, 0, clamp01((green2 - greenUnder) / (1 - greenUnder))};
  };
  for (const char* layer : {"glow", "shine"}) {
    const bool white = layer[0] == 's';
    svg.add("    <radialGradient id=\"%s\" gradientUnits=\"userSpaceOnUse\" cx=\"%.3f\" cy=\"%.3f\" "
            "r=\"%.3f\">\n",
            layer, ball.cx, shineY, shineRadius);
    for (int k = 0; k <= gradientStops; ++k) {
      // Denser toward the middle, where the highlight is sharp.
      const double o = std::pow(static_cast<double>(k) / gradientStops, 1.5);
      const Colour c = circleMean(ball.cx, shineY, o * shineRadius, shine);
      stop(svg, o, white ? Colour{1, 1, 1, 1} : Colour{1, 0, 0, 1},
           k == gradientStops ? 0 : white ? c.a : c.r);
    }
    svg.add("    </radialGradient>\n");
  }

  // The ledge's bright line fades out toward the rounded ends.
  const double lineReach = 0.55 * ledge.radius;
  svg.add("    <linearGradient id=\"line\" gradientUnits=\"userSpaceOnUse\" x1=\"%.3f\" y1=\"0\" "
          "x2=\"%.3f\" y2=\"0\">\n",
          ledge.x0 - lineReach, ledge.x1 + lineReach);
  const double lineSpan = ledge.x1 - ledge.x0 + 2 * lineReach;
  for (int k = 0; k <= 8; ++k) {
    const double beyond = lineReach * (1 - k / 8.0);
    const double along = 1 - smoothstep(0.0, lineReach, beyond);
    stop(svg, (lineReach - beyond) / lineSpan, Colour{1, 1, 1, 1}, along);
  }
  for (int k = 8; k >= 0; --k) {
    const double beyond = lineReach * (1 - k / 8.0);
    const double along = 1 - smoothstep(0.0, lineReach, beyond);
    stop(svg, 1 - (lineReach - beyond) / lineSpan, Colour{1, 1, 1, 1}, along);
  }
  svg.add("    </linearGradient>\n");
  svg.add("  </defs>\n");

  svg.add("  <rect width=\"%g\" height=\"%g\" rx=\"%.3f\" ry=\"%.3f\" fill=\"#000000\"/>\n", s, s, 0.2 * s,
          0.2 * s);
  // The glow, outermost band first: each stroke covers the points within
  // its half-width of the axis, in the colour a point midway through its band
  // has above the axis (clear of the bright line).
  for (int k = ledgeBands; k >= 1; --k) {
    const double t = static_cast<double>(k) / ledgeBands;
    const double middle = (k - 0.5) / ledgeBands;
    const Colour c = ledgeColour(ledge, 0.5 * (ledge.x0 + ledge.x1), ledge.cy - middle * ledge.radius);
    svg.add("  <path d=\"M %.3f %.3f H %.3f\" stroke=\"%s\" stroke-width=\"%.3f\" "
            "stroke-linecap=\"round\" fill=\"none\"/>\n",
            ledge.x0, ledge.cy, ledge.x1, hexColour(c).c_str(), 2 * t * ledge.radius);
  }
  // The bright line: white whose opacity follows ledgeColour's band across
  // it, in nested stripes (stripes side by side would lose light at their
  // anti-aliased seams), each laid over the wider ones with the opacity that
  // makes the sum of the layers the band's strength there, and the gradient
  // along them.
  const double lineY = ledge.cy + 0.45 * ledge.radius;
  const double lineWidth = 0.13 * ledge.radius;
  const double lineHalfHeight = 2.5 * lineWidth;
  double covered = 0;  // the white the wider stripes have laid on
  for (int k = 0; k < lineStripes; ++k) {
    const double half = lineHalfHeight * (lineStripes - k) / lineStripes;
    const double band = (half - 0.5 * lineHalfHeight / lineStripes) / lineWidth;
    const double wanted = 0.95 * std::exp(-band * band);
    const double opacity = wanted > covered ? 1 - (1 - wanted) / (1 - covered) : 0;
    covered = wanted;
    svg.add("  <rect x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\" fill=\"url(#line)\" "
            "fill-opacity=\"%.4f\"/>\n",
            ledge.x0 - lineReach, lineY - half, lineSpan, 2 * half, opacity);
  }
  // The ball lit from the front and below: the points that the light meets
  // at an angle of at most a lie on the sphere's cap around the light, which
  // is seen as an ellipse; each ellipse in the colour midway through its
  // band, the dark side first.
  svg.add("  <circle cx=\"%.3f\" cy=\"%.3f\" r=\"%.3f\" fill=\"%s\"/>\n", ball.cx, ball.cy,
          ball.radius, hexColour(litColour(0)).c_str());
  for (int k = 0; k < litBands; ++k) {
    const double lowest = static_cast<double>(k) / litBands;  // the cosine of the angle a
    const double sine = std::sqrt(1 - lowest * lowest);
    svg.add("  <ellipse cx=\"%.3f\" cy=\"%.3f\" rx=\"%.3f\" ry=\"%.3f\" fill=\"%s\"/>\n", ball.cx,
            ball.cy + ball.radius * ly * lowest, ball.radius * sine, ball.radius * sine * lz,
            hexColour(litColour((k + 0.5) / litBands)).c_str());
  }
  svg.add("  <circle cx=\"%.3f\" cy=\"%.3f\" r=\"%.3f\" fill=\"url(#rim)\"/>\n", ball.cx, ball.cy,
          ball.radius);
  for (const char* layer : {"glow", "shine"}) {
    svg.add("  <circle cx=\"%.3f\" cy=\"%.3f\" r=\"%.3f\" fill=\"url(#%s)\"/>\n", ball.cx, shineY,
            shineRadius, layer);
  }
  svg.add("</svg>\n");
  return svg.text;
}

bool writeText(const std::string& path, const std::string& text) {
  Bytes b;
  b.data.assign(text.begin(), text.end());
  return writeFile(path, b);
}

// The sizes of the icon theme's pictures beyond those of the icon file.
constexpr std::array<int, 3> themeSides = {64, 128, 256};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: resgen OUTPUT_DIR [FONT_FILE]\n");
    return 2;
  }
  std::string dir = argv[1];
  const char* fontFile = argc == 3 ? argv[2] : defaultFont;

  Picture sheet(cellSize * sheetColumns, cellSize * sheetRows);
  if (!makeFontSheet(fontFile, &sheet)) return 1;
  bool ok = writeFile(dir + "/ledge.bmp", bmpFile(makeLedge()));
  ok = writeFile(dir + "/ball.bmp", bmpFile(makeBall())) && ok;
  ok = writeFile(dir + "/font.bmp", bmpFile(sheet)) && ok;
  ok = writeFile(dir + "/bounce.wav", waveFile()) && ok;
  ok = writeFile(dir + "/kwomp.ico", iconFile()) && ok;
  for (int side : themeSides) {
    ok = writePng(dir + "/kwomp-" + std::to_string(side) + ".png", makeIconPicture(side)) && ok;
  }
  ok = writeText(dir + "/kwomp.svg", iconSvg()) && ok;
  return ok ? 0 : 1;
}
