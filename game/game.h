// The game's state: which screen is shown, whether the game runs, and the
// playfield, all process-wide plain variables.
#pragma once

// GameScreen values.
enum ScreenValue : int { Title = 0, Game = 1 };
// PlayState values.
enum PlayValue : int { Running = 1, Paused = 2 };

extern int GameScreen;  // starts at Title
extern int PlayState;   // starts at Running

// The playfield, in playfield units: 640 across, heights grow upward.
inline constexpr int ledgeCount = 22;
extern int ledgeX[ledgeCount];  // x of each ledge's centre
extern int ledgeY[ledgeCount];  // height of each ledge
extern int ballX;               // x of the ball's centre
extern int ballY;               // height of the ball's centre
extern int ballSpeedY;          // vertical speed, positive upward
extern float ballDriftX;        // horizontal drift per step, from the tilt
extern int scrollY;             // height of the bottom of the view
extern int score;               // height climbed in this game
extern int bestScore;           // highest score since the process started
extern int nextLedgeY;          // height of the most recently placed ledge
