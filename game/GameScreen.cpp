// Operations every scene shares: the music slots of the run state, the
// full-screen fade and multi-line text in the default font. The music calls
// ignore the engine's results: a slot may hold a handle of a scene that is
// gone, which the engine refuses harmlessly.

#include "GameScreen.h"

#include "GameMain.h"
#include "GameRunState.h"
#include "Quarn.h"

#include <cstring>

namespace {

constexpr int PlayOnce = 1;
constexpr int PlayLoop = 3;

void PlayMusic(int slot, int playType)
{
    StopAllMusic();
    SetMusicVolume(255);
    // A slot outside the eight plays nothing.
    if (slot < 0 || slot >= MUSIC_SLOT_COUNT) return;
    Quarn::PlaySoundHandle(RunState.music[slot], playType, 1);
}

} // namespace

void SetMusicVolume(int volume)
{
    for (int32_t handle : RunState.music) Quarn::SetSoundHandleVolume(volume, handle);
}

void StopAllMusic()
{
    for (int32_t handle : RunState.music) Quarn::StopSoundHandle(handle);
}

void PlayMusicLoop(int slot) { PlayMusic(slot, PlayLoop); }

void PlayMusicOnce(int slot) { PlayMusic(slot, PlayOnce); }

void FadeScreen(int red, int green, int blue, int alpha)
{
    Quarn::SelectBlendMode(Quarn::BLEND_ALPHA, alpha);
    Quarn::DrawRectangle(0, 0, GAME_SCREEN_WIDTH, GAME_SCREEN_HEIGHT, Quarn::PackScreenColor(red, green, blue), 1);
    Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
}

void StepSceneFades(int32_t &fadeIn, int32_t &fadeOut, bool musicFollows)
{
    constexpr int strength = 25;
    if (fadeIn > 0) {
        FadeScreen(0, 0, 0, fadeIn * strength);
        fadeIn -= 1;
    }
    if (fadeOut > 0) {
        FadeScreen(0, 0, 0, fadeOut * strength);
        if (musicFollows) SetMusicVolume(255 - fadeOut * strength);
        fadeOut += 1;
    }
}

void DrawTextLines(int x, int y, int pitch, const char *text, uint32_t color)
{
    // The game's texts are shorter than the buffer; a longer one is cut.
    char buffer[256];
    std::strncpy(buffer, text, sizeof(buffer) - 1);
    buffer[sizeof(buffer) - 1] = 0;
    int line = 0;
    char *piece = buffer;
    while (*piece != 0) {
        // A run of line feeds is one break; leading ones take no room.
        if (*piece == '\n') {
            ++piece;
            continue;
        }
        char *end = std::strchr(piece, '\n');
        if (end != nullptr) *end = 0;
        Quarn::DrawDefaultFontText(x, y + line * pitch, piece, color, 0);
        ++line;
        if (end == nullptr) break;
        piece = end + 1;
    }
}
