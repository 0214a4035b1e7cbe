// The two text-only screens: the title and the pause screen.
//
// Both are drawn in text units on the frame just cleared, with the program's
// one font; without a font they draw nothing.
#pragma once

// Phase of the title animation in radians; grows by titlePhaseStep after
// each drawn title screen, in single precision, and is never reset.
extern float titlePhase;
inline constexpr float titlePhaseStep = 0.051f;

// The credit line of both screens: a web address, drawn as a format with no
// values, so it holds no '%'.
inline constexpr char creditLine[] = "https://kwomp.example.org/";

// One copy of the title word: its lower-left corner in text units and the
// offset of its pulse from titlePhase, in radians.
struct TitleCopy {
  int x;
  int y;
  double phaseOffset;
};
inline constexpr int titleCopyCount = 10;
// In drawing order: the left column top to bottom, each row a quarter radian
// ahead, then the right column top to bottom, each row a quarter radian behind.
inline constexpr TitleCopy titleCopies[titleCopyCount] = {
    {10, 200, 0.0},   {10, 180, 0.25},   {10, 160, 0.5},   {10, 140, 0.75},   {10, 120, 1.0},
    {105, 200, 0.0},  {105, 180, -0.25}, {105, 160, -0.5}, {105, 140, -0.75}, {105, 120, -1.0},
};

// The green and blue of a title copy at the given phase: the double-precision
// sine of phase + offset, rounded to single precision. Red stays at 1; the
// GL clamps negative values to 0.
float titleCopyShade(float phase, double phaseOffset);

void drawTitleScreen();
void drawPauseScreen();
