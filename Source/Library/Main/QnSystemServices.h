// What library start-up, library end, the window system and the per-frame
// pump call in the other areas of the engine (files, images, graphics, sound,
// movies, network, input, text input, the on-screen log and the window's own
// creation and placement). Each area defines its functions in its own
// sources; the start-up, end and pump sources include this header only.
#pragma once

#include "QnArchive_FileSystem.h"
#include "QnFileHandle.h"
#include "QnGraphicsHw.h"
#include "Quarn/QnGraphics.h"

#include <cstdint>

#include <windows.h>
#include <shellapi.h>

namespace Quarn {

// ---- Files ------------------------------------------------------------------


// ---- Images -----------------------------------------------------------------

int InitSoftImageModule();
int TermSoftImageModule();
int DeleteAllSoftImages();

// ---- Graphics ---------------------------------------------------------------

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
int SetGraphRestoreHandler(void (*handler)());
int SelectDrawTarget(int target);
int PresentScreen();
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

// ---- What the main window, its procedure and its activation need ---------------

// Graphics.
int GetScreenModeInfo(int *width, int *height, int *bits);
int ChooseFullScreenDisplayMode(int *width, int *height);   // the picked mode's size
int GetFullScreenMonitorRect(RECT *rect);                    // the chosen monitor, else monitor 0
int ChangeScreenMode(int width, int height, int bits, int recreate, int refreshRate);
int RecreateScreenDevice();
int IsFullScreenMode();
int IsHardwareRendererInUse();
int IsGraphicsDeviceResetting();   // a pending window position survives a device reset
int GetTargetScreen();
int WindowToScreenPoint(int x, int y, int *screenX, int *screenY);   // full screen; negative on failure
int ScreenToWindowPoint(int x, int y, int *windowX, int *windowY);

// Masks.
int IsMaskDrawEnabled();
int EnableMaskDraw(int flag);

// Sound and movies: paused while the window is inactive.
int SuspendAllSounds(int suspend);
int SuspendSoftSoundPlayers(int suspend);
int OnMidiMciNotify(WPARAM wParam, LPARAM lParam);
int PauseAllMoviePlayback();
int ResumeAllMoviePlayback();
int PrepareMoviesForDisplayChange();

// Network.
LRESULT HandleSocketEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Text input and the IME.
int PushInputCharW(wchar_t character);   // -1 when the buffer is full
LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int GetImeUseSetting();
int NoteImeOpenOnActivation();

// Menus and the tool bar.
int UpdateFullScreenMenu();
int RebuildMenuItemTable();
int ReleaseMenuAndToolBar();
int GetToolBarHeight();
int ResizeToolBar(WPARAM wParam, LPARAM lParam);
int HandleMenuCommand(int id);
int AttachMenuForWindowMode(int windowMode);
int IsMenuVisible();

// Dropped files.
int AddDroppedFiles(HDROP drop);
int ClearDroppedFiles();

// The message-hook module that blocks system keys.
int IsMessageHookModuleInUse();
int UnloadMessageHookModule();
int UpdateMessageHookOnActivation(int active);

// Window region, inactive picture and painting.
int PaintWindow(HDC dc, const RECT *updateRect, int force);
int DrawInactivePicture();   // -1 when no picture is set
int HasInactivePicture();
int DiscardInactivePicture();
int RemoveWindowRegion();

} // namespace Quarn
