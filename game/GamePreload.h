// Loads made ahead of the scene that needs them. While a scene fades out,
// the files of the scene that follows are queued on the engine's loading
// threads (PreloadGraph, PreloadSound); a game scene that ends for another
// attempt at its stage, or for the game-over screen a continue may follow,
// keeps what it loaded for the next build (KeepSceneLoads). A scene's
// construction takes each of its files through TakeGraph and TakeSound: the
// handle made ahead (waited for while its load runs), else a load made
// there and then, so that a scene is the same whether or not its files were
// made ahead. Handles made ahead survive the ending scene's release of
// every graph and sound; once taken they are the taking scene's, released
// with its end like everything it loaded itself. The scene table calls
// BeginSceneLoads before each build and EndSceneLoads after it, which
// releases what the new scene did not take.
#pragma once

#include "GameSceneTable.h"

#include <cstdint>

void PreloadGraph(const char *path);
void PreloadSound(const char *path, int bufferCount);
int32_t TakeGraph(const char *path);
int32_t TakeSound(const char *path, int bufferCount);

// Before the live scene is deleted: its graphs and sounds stay for the next
// build, each sound stopped as the scene's end would have stopped it.
void KeepSceneLoads();

void BeginSceneLoads();
// Releases the handles made ahead that the scene just built did not take,
// unless that scene is one the handles wait across (the game-over screen,
// after which a continue builds the game scene again).
void EndSceneLoads(SceneId built);
// Releases every handle made ahead and not taken.
void DropPreloads();
