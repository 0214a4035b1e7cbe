// The three textures made from the embedded bitmaps: each bitmap's 24-bit
// pixel copy becomes an array of 5-6-5 texels that is uploaded and freed.
#include "gfx/textures.h"

#include <GLES/glext.h>

#include <new>

#include "gfx/context.h"
#include "platform/bitmap.h"
#include "platform/win_base.h"
#include "res/resource_ids.h"

GLuint TextureSet[3];
const BYTE textureResourceIds[3] = {ledgeBitmapId, ballBitmapId, fontBitmapId};

void convertToRgb565(const BYTE* bgr, std::size_t pixelCount, GLushort* texels) {
  for (std::size_t i = 0; i < pixelCount; ++i, bgr += 3) texels[i] = rgb565(bgr[0], bgr[1], bgr[2]);
}

void loadTextures() {
  // Whether the driver lets a texture's highest mipmap level be set.
  const bool levelCap = hasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                     "GL_APPLE_texture_max_level");
  glGenTextures(3, TextureSet);
  for (int i = 0; i < 3; ++i) {
    BitmapPixels pixels;
    bool loaded = LoadBitmapPixels(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(textureResourceIds[i]), &pixels);
    std::size_t count = loaded ? static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) : 0;
    // Rows go to GL bottom row first, so t = 0 is the bottom of the picture.
    GLushort* texels = count ? new (std::nothrow) GLushort[count] : nullptr;
    if (texels) convertToRgb565(pixels.bgr.data(), count, texels);

    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, TextureSet[i]);
    glTexParameterx(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The frames sample level 0 alone (the minification filter uses no
    // mipmap level), so where the driver lets a texture's highest level be
    // set, it is set to 0: the upload then has no level to generate. A
    // software renderer (llvmpipe) would otherwise compile its mipmap pass
    // before the first frame, and go on counting the texture as drawn into
    // by that pass, so that a frame binding it waits for an extra pass of
    // its rasteriser threads. What is drawn is the same either way.
    if (levelCap) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL_APPLE, 0);
    // A bitmap that is missing or cannot be converted leaves its texture
    // without an image (LoadBitmapPixels has said why); the others still load.
    if (texels)
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, pixels.width, pixels.height, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                   texels);
    delete[] texels;
  }
}
