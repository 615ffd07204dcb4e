// Small operations every scene shares: the music operations over the run
// state's eight music slots, the full-screen fade every fade-in, fade-out and
// flash is made of, and text of several lines in the default font.
#pragma once

#include <cstdint>

void SetMusicVolume(int volume);   // 255 full, 0 and below silent
void StopAllMusic();
void PlayMusicLoop(int slot);      // stops the others, full volume, from the start
void PlayMusicOnce(int slot);

// Covers the 320 x 240 screen with one colour at strength alpha (clamped 0-255).
void FadeScreen(int red, int green, int blue, int alpha);
// One frame of a front-end scene's two fade counters: the fade-in darkens
// by 25 per step left and counts down; the fade-out darkens by 25 per step
// taken and counts up, taking the music down with it when musicFollows.
void StepSceneFades(int32_t &fadeIn, int32_t &fadeOut, bool musicFollows);
// Lines split at line feeds (a run of them is one break), one pitch apart.
void DrawTextLines(int x, int y, int pitch, const char *text, uint32_t color);
