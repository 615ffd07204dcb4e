// What library start-up, library end, the window system and the per-frame
// pump call in the other areas of the engine (files, images, graphics, sound,
// movies, network, input, text input, the on-screen log and the window's own
// creation and placement). Each area defines its functions in its own
// sources; the start-up, end and pump sources include this header only.
#pragma once

#include "QnArchive_FileSystem.h"
#include "QnFileHandle.h"

#include <cstdint>

#include <windows.h>

namespace Quarn {

// ---- Files ------------------------------------------------------------------


// ---- Images -----------------------------------------------------------------

int InitBaseImageModule();
int TermBaseImageModule();
int InitSoftImageModule();
int TermSoftImageModule();
int DeleteAllSoftImages();

// ---- Graphics ---------------------------------------------------------------

constexpr int SCREEN_FRONT = -4;
constexpr int SCREEN_BACK = -2;

struct DisplayModeRecord {
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t refreshRate;
};

int StartupGraphics();   // negative on failure
int ShutdownGraphics();
int QueryColorBitDepth();
int GetMainScreenSize(int *width, int *height);
int GetScreenModeRefreshRate();
int GetFullScreenMonitorIndex();   // the chosen monitor, else 0
int GetMonitorDisplayModeCount(int monitorIndex);   // -1 for an unknown monitor
DisplayModeRecord GetMonitorDisplayMode(DisplayModeRecord *out, int modeIndex, int monitorIndex);
int RequestScreenMode(int width, int height, int bits, int refreshRate);
int SetGraphRestoreHandler(void (*handler)());
int SelectDrawTarget(int target);
int PresentScreen();
int G_Hw_ReleaseIdleStagingTextures();
int IsScreenPresenting();
// Test hook of the temporary graphics start-up: a non-zero result makes the
// next starts fail with it. Returns the previous value.
int SetGraphicsStartupResultForTest(int result);

// ---- Sound ------------------------------------------------------------------

int SetupSoundDecoders();
int SetupSoundSystem();
int ShutdownSoundDecoders();
int ShutdownSoundSystem();
int StopBackgroundMusic();
int ServiceStreamSounds();
int ServiceSoftSoundPlayers();
int PrunePlayingSoundList();
int DeleteFinishedAutoDeleteSounds();
int UpdateMusicPlayState();

// ---- Movies -----------------------------------------------------------------

int SetupMovieSystem();
int ShutdownMovieSystem();
int SetupOggGlue();

// ---- Network ----------------------------------------------------------------

int PumpNetworkMessages(int deleteClosed);
int ShutdownNetwork();

// ---- Input and text input -----------------------------------------------------

int InitializeInput();   // -1 on failure
int TerminateInput();
int RefreshKeyboardMouseGuarded(int pumpFirst);
int UpdateJoypadVibration();
int InitializeTextInput();
int TerminateTextInput();
int ServiceImeAndTextInput();
int DeleteAllTextInputs();

// ---- On-screen log ------------------------------------------------------------

int SetupScreenLog();
int EndScreenLog();

// ---- The main window ------------------------------------------------------------

// Registers the class and creates and shows the main window (nothing in
// user-window mode beyond taking over its procedure); -1 with the last error
// set when the window cannot be made.
int CreateMainWindow();
// Everything the end does to the main window before the asynchronous-load
// workers stop: hook module, region, menu, tool bar, closing the window.
int CloseMainWindow();
int ForceForegroundWindow(HWND window, int topmost);
int ChangeWindowMode(int windowMode);
int UpdateFullScreenMenu();
int ClearUserWindowSizeAfterStartup();

} // namespace Quarn
