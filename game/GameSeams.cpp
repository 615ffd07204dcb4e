// The runtime seams' shipped settings: input from the engine, time from the
// engine's microsecond clock and the system's Sleep, message boxes through
// the system. The game's texts are Shift-JIS; the system's narrow code page
// need not be, so a box converts its text with the engine and shows it
// through the wide call.

#include "GameSeams.h"

#include "Quarn.h"

#include <windows.h>

namespace {

void SleepThread(int ms)
{
    Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms));
}

void ShowMessageBox(const char *text)
{
    Quarn::BuildCodePageTables();
    wchar_t wide[512] = {};
    if (Quarn::TranscodeText(text, Quarn::ENCODING_SHIFTJIS, wide, sizeof(wide), Quarn::ENCODING_UTF16LE) <= 0)
        wide[0] = 0;
    MessageBoxW(nullptr, wide, L"", MB_OK);
}

constexpr GameSeamsRecord ShippedSeams = {
    Quarn::GetKeyStateAll, Quarn::GetJoypadInputBits, Quarn::GetMicrosecondCount, SleepThread, ShowMessageBox,
};

} // namespace

// Constant-initialised: the settings file's box is shown before anything runs.
GameSeamsRecord GameSeams = ShippedSeams;

void ResetGameSeams()
{
    GameSeams = ShippedSeams;
}
