#pragma once
// Hints (tooltips) for the whole program: shown after a pause, or not at all.

// The pause before a hint shows.
inline constexpr int kHintPauseMs = 1200;

// Makes every hint of the application wait pauseMs before it shows.
void SetHintPause(int pauseMs);
// Hints on or off for every window of the application.
void SetHintsShown(bool shown);
bool HintsShown();
