// The title screen with its pulsing title words, and the pause screen.
#include "game/screens.h"

#include <GLES/gl.h>

#include <cmath>
#include <string_view>

#include "game/game.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/gl_state.h"

float titlePhase = 0.0f;

static_assert(std::string_view(creditLine).size() == 26, "the credit line spans 26 cells");
static_assert(std::string_view(creditLine).find('%') == std::string_view::npos,
              "the credit line is drawn as a format");

namespace {

// Text scale of the credit lines.
constexpr float creditScale = 0.37f;
// Title words stand at twice the credit line's size.
constexpr float titleWordScale = 2.0f;
// Pause texts stand at 1.63 times the credit line's size.
constexpr float pauseTextScale = 1.63f;

// Scales the text further: scales compose, each multiplying onto the last.
void scaleText(float factor) { glScalef(factor, factor, 0.0f); }

}  // namespace

float titleCopyShade(float phase, double phaseOffset) {
  return static_cast<float>(std::sin(static_cast<double>(phase) + phaseOffset));
}

void drawTitleScreen() {
  const BitmapFont* font = textFont;
  if (font != nullptr) {
    glPushMatrix();
    setOpaqueWhite();
    applyTextTransform(creditScale);
    beginText();

    font->drawText(0, 20, creditLine);

    scaleText(titleWordScale);
    for (const TitleCopy& copy : titleCopies) {
      const float shade = titleCopyShade(titlePhase, copy.phaseOffset);
      setColorf(1.0f, shade, shade, 1.0f);
      font->drawText(copy.x, copy.y, "KWOMP");
    }

    endText();
    glPopMatrix();
  }
  titlePhase = titlePhase + titlePhaseStep;
}

void drawPauseScreen() {
  const BitmapFont* font = textFont;
  if (font == nullptr) return;

  glPushMatrix();
  applyTextTransform(creditScale);
  setOpaqueWhite();
  beginText();

  font->drawText(0, 510, creditLine);

  scaleText(pauseTextScale);
  font->drawText(80, 150, "PAUSE");
  font->drawText(160, 0, "%d", bestScore);
  font->drawText(85, 240, "EXIT");
  font->drawText(70, 75, "RESUME");

  endText();
  glPopMatrix();
}
