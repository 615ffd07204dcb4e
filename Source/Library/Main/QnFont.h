// What graphics start-up, end and a screen-mode change use of the font
// system: its set-up and end, and the default font's settings that a full
// restart keeps.
#pragma once

namespace Quarn {

int SetupFontSystem();      // registers the "Font" type and makes the default font
int ShutdownFontSystem();   // safe when the system never started
int QueryDefaultFontHandle();
int IsFontHandleValid(int font);
int GetFontHandleInfoW(wchar_t *faceName, int *size, int *thickness, int font, int *type, int *charSetId,
                       int *edgeSize, int *italic);
int QueryFontCharSpacing(int font);
int ConfigureDefaultFontW(const wchar_t *faceName, int size, int thickness, int type, int charSetId, int edgeSize,
                          int italic);
int SetDefaultFontCharSpacing(int spacing);

} // namespace Quarn
