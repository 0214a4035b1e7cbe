// floor+scene: the least the game's picture can cost. floor's window, context
// and 40 ms loop, plus what a running game frame puts on the screen, drawn in
// the plainest way: the three pictures of res/ as 5-6-5 textures, and per
// frame the 22 ledge quads in one draw, the ball's quad in one draw and the
// score's character quads in one draw, all added to the frame. The scene has
// the game's projection and camera, so every quad covers the pixels the
// game's does (in the game's 3:4 picture on a tall panel); the ball bounces
// on the lowest ledge and the score is its height. bench/compare measures the
// game against it.
//
//   floor+scene [--seconds N] [--res DIR]
//
// DIR holds ledge.bmp, ball.bmp and font.bmp (24-bit, uncompressed); it is
// the source tree's res/ unless given.
#include <GLES/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/src/core/le_bytes.h"
#include "reference_window.h"

#ifndef KWOMP_RES_DIR
#define KWOMP_RES_DIR "res"
#endif

namespace {

constexpr int kLedges = 22;
constexpr int kVerticesPerQuad = 6;
constexpr int kMaxTextQuads = 12;
// The game's view: half of the vertical field of view, the clip planes, the
// camera distance, the text frame and scale, the font cell size.
constexpr double kHalfFieldOfView = 0.39269953966140747;
constexpr float kCameraDistance = 240.0f;
constexpr float kTextOriginX = 70.0f;
constexpr float kTextOriginY = 100.0f;
constexpr float kScoreScale = 0.6f;
constexpr float kCell = 15.0f;

struct Texel565Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> texels;  // bottom row first
};

// A 24-bit uncompressed BMP file as 5-6-5 texels.
bool loadBmp(const std::string& path, Texel565Picture& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const std::uint32_t offset = readLe32(&bytes[10]);
  const int width = static_cast<int>(readLe32(&bytes[18]));
  const int height = static_cast<int>(readLe32(&bytes[22]));
  const int bits = readLe16(&bytes[28]);
  if (bits != 24 || readLe32(&bytes[30]) != 0 || width <= 0 || height <= 0 || width > 4096 || height > 4096)
    return false;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  if (offset > bytes.size() || (bytes.size() - offset) / stride < static_cast<std::size_t>(height)) return false;
  out.width = width;
  out.height = height;
  out.texels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int r = 0; r < height; ++r) {
    const unsigned char* row = &bytes[offset + static_cast<std::size_t>(r) * stride];
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = row + x * 3;
      out.texels[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint16_t>(((p[2] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[0] >> 3));
    }
  }
  return true;
}

GLuint upload(const Texel565Picture& picture) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, picture.width, picture.height, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
               picture.texels.data());
  return name;
}

struct Vertex {
  GLfloat x, y, z;
};
struct TexCoord {
  GLfloat s, t;
};

// One quad as two triangles: corners (x0, y0) to (x1, y1) with texture
// coordinates (s0, t0) to (s1, t1).
void putQuad(Vertex* v, TexCoord* st, float x0, float y0, float x1, float y1, float z, float s0, float t0,
             float s1, float t1) {
  const Vertex corners[4] = {{x0, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}};
  const TexCoord coords[4] = {{s0, t0}, {s1, t0}, {s0, t1}, {s1, t1}};
  const int order[kVerticesPerQuad] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < kVerticesPerQuad; ++i) {
    v[i] = corners[order[i]];
    st[i] = coords[order[i]];
  }
}

struct Scene {
  reference::Surface* surface = nullptr;
  GLuint ledgeTexture = 0;
  GLuint ballTexture = 0;
  GLuint fontTexture = 0;
  int projectedWidth = 0;
  int projectedHeight = 0;
  Vertex ledgeVertices[kLedges * kVerticesPerQuad];
  TexCoord ledgeCoords[kLedges * kVerticesPerQuad];
  Vertex ballVertices[kVerticesPerQuad];
  TexCoord ballCoords[kVerticesPerQuad];
  Vertex textVertices[kMaxTextQuads * kVerticesPerQuad];
  TexCoord textCoords[kMaxTextQuads * kVerticesPerQuad];
  int ballY = 100;
  int ballSpeedY = -10;
};

// The game's viewport and projection: the whole window when it is at least
// as wide as 3:4, else (a tall phone panel) the largest 3:4 rectangle across
// its full width, centred vertically.
void project(Scene& scene) {
  const int windowWidth = scene.surface->width;
  const int windowHeight = scene.surface->height > 0 ? scene.surface->height : 1;
  int width = windowWidth;
  int height = windowHeight;
  if (static_cast<long long>(width) * 4 < static_cast<long long>(height) * 3)
    height = static_cast<int>(static_cast<long long>(width) * 4 / 3);
  glViewport(0, (windowHeight - height) - (windowHeight - height) / 2, width, height);
  const float top = static_cast<float>(std::tan(kHalfFieldOfView));
  const float right = top * static_cast<float>(width) / static_cast<float>(height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustumf(-right, right, -top, top, 1.0f, 250.0f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -kCameraDistance);
  glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
  scene.projectedWidth = windowWidth;
  scene.projectedHeight = scene.surface->height;
}

// The ledges of a new game: 30 apart from 60 up, x from a fixed sequence.
void layOutLedges(Scene& scene) {
  std::uint32_t seed = 1;
  for (int i = 0; i < kLedges; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int x = i == 0 ? 320 : static_cast<int>((seed >> 16) % 586) + 27;
    const int y = 60 + 30 * i;
    const float X = static_cast<float>(x / 4 - 64);
    const float Y = static_cast<float>(88 - y / 4);
    putQuad(&scene.ledgeVertices[i * kVerticesPerQuad], &scene.ledgeCoords[i * kVerticesPerQuad], X - 25.0f,
            Y - 5.0f, X, Y + 5.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  }
}

void drawScene(void* data) {
  Scene& scene = *static_cast<Scene*>(data);
  if (scene.surface->width != scene.projectedWidth || scene.surface->height != scene.projectedHeight)
    project(scene);

  // The ball bounces on the lowest ledge's landing line.
  scene.ballY += scene.ballSpeedY;
  scene.ballSpeedY -= 3;
  if (scene.ballY < 92 && scene.ballSpeedY < 0) {
    scene.ballY = 92;
    scene.ballSpeedY = 37;
  }
  const float ballX = (320.0f - 32.0f) * 0.25f - 64.0f;
  const float ballY = static_cast<float>((-scene.ballY - 32) / 4 + 96);
  putQuad(scene.ballVertices, scene.ballCoords, ballX - 10.0f, ballY - 5.0f, ballX, ballY + 5.0f, 0.0f, 0.0f,
          0.0f, 1.0f, 1.0f);

  // " %d" of the height, one cell per character, under the game's text frame.
  char text[kMaxTextQuads + 1];
  const int length = std::snprintf(text, sizeof text, " %d", scene.ballY);
  const int quads = length < 0 ? 0 : (length > kMaxTextQuads ? kMaxTextQuads : length);
  for (int i = 0; i < quads; ++i) {
    const int k = (static_cast<unsigned char>(text[i]) - 32) & 127;
    const float s0 = static_cast<float>(k % 16) / 16.0f;
    const float t1 = 1.0f - static_cast<float>(k / 16) / 8.0f;
    const float x0 = kTextOriginX - kScoreScale * kCell * static_cast<float>(i);
    const float x1 = x0 - kScoreScale * kCell;
    putQuad(&scene.textVertices[i * kVerticesPerQuad], &scene.textCoords[i * kVerticesPerQuad], x0, kTextOriginY,
            x1, kTextOriginY - kScoreScale * kCell, 1.0f, s0, t1 - 0.125f, s0 + 0.0625f, t1);
  }

  glBindTexture(GL_TEXTURE_2D, scene.ledgeTexture);
  glVertexPointer(3, GL_FLOAT, 0, scene.ledgeVertices);
  glTexCoordPointer(2, GL_FLOAT, 0, scene.ledgeCoords);
  glDrawArrays(GL_TRIANGLES, 0, kLedges * kVerticesPerQuad);

  glBindTexture(GL_TEXTURE_2D, scene.ballTexture);
  glVertexPointer(3, GL_FLOAT, 0, scene.ballVertices);
  glTexCoordPointer(2, GL_FLOAT, 0, scene.ballCoords);
  glDrawArrays(GL_TRIANGLES, 0, kVerticesPerQuad);

  glBindTexture(GL_TEXTURE_2D, scene.fontTexture);
  glVertexPointer(3, GL_FLOAT, 0, scene.textVertices);
  glTexCoordPointer(2, GL_FLOAT, 0, scene.textCoords);
  glDrawArrays(GL_TRIANGLES, 0, quads * kVerticesPerQuad);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  const char* resDir = KWOMP_RES_DIR;
  if (!reference::parseArgs(argc, argv, seconds, &resDir)) {
    std::fprintf(stderr, "usage: floor+scene [--seconds N] [--res DIR]   (N > 0)\n");
    return 2;
  }
  const char* names[3] = {"ledge.bmp", "ball.bmp", "font.bmp"};
  Texel565Picture pictures[3];
  for (int i = 0; i < 3; ++i) {
    const std::string path = std::string(resDir) + "/" + names[i];
    if (!loadBmp(path, pictures[i])) {
      std::fprintf(stderr, "floor+scene: %s is not a readable 24-bit BMP file\n", path.c_str());
      return 1;
    }
  }

  reference::Surface surface;
  if (!reference::open("floor+scene", surface)) return 1;
  static Scene scene;
  scene.surface = &surface;
  scene.ledgeTexture = upload(pictures[0]);
  scene.ballTexture = upload(pictures[1]);
  scene.fontTexture = upload(pictures[2]);
  for (Texel565Picture& picture : pictures) std::vector<std::uint16_t>().swap(picture.texels);
  project(scene);
  layOutLedges(scene);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);

  reference::run(surface, seconds, drawScene, &scene);
  reference::close(surface);
  return 0;
}
