// The on-screen log: a small console of text drawn over the picture. Owns
// ScreenLogState (the 80-line buffer, the write position, the own font and
// the drawing area); programs print to it, library start-up and end set it
// up and end it, and the flip draws it every frame while it is in use
// (PresentScreenBase). Keeps the text and decides where each line goes; the
// font system measures and draws. Main thread only, nothing is locked.

#include "Base/QnScreenLog.h"

#include "Base/QnCharPrint.h"
#include "Base/QnCharWide.h"
#include "Font/QnFont.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Image/QnMemImg.h"
#include "System/QnWindow.h"

#include <cstdarg>
#include <cstring>

namespace Quarn {

ScreenLogStateRecord ScreenLogState;

namespace {

constexpr int FORMAT_UNITS = 2048;
constexpr int FORMAT_BYTES = 2048;
constexpr int DEFAULT_TAB_WIDTH = 4;
constexpr int OWN_FONT_THICKNESS = 4;

// Units that never reach the buffer: BEL, BS, VT, FF, CR and '?'.
bool IsDroppedUnit(wchar_t unit)
{
    return unit == 7 || unit == 8 || unit == 11 || unit == 12 || unit == 13 || unit == L'?';
}

bool IsHighSurrogate(wchar_t unit) { return (unit & 0xFC00) == 0xD800; }

// Every operation that needs the record sets it up first and gives up when
// that fails (no window or device yet).
bool EnsureSetUp() { return ScreenLogState.setUp || SetupScreenLog() == 0; }

void CreateScreenLogFont()
{
    ScreenLogStateRecord &s = ScreenLogState;
    if (!s.ownFontNeedsCreating) return;
    // A device reset makes every font again under its old handle and raises
    // the flag as well: that font goes first, so resets do not pile fonts up.
    if (s.ownFont > 0 && IsFontHandleValid(s.ownFont)) {
        DeleteFontHandle(s.ownFont);
        s.ownFont = SCREEN_LOG_FONT_NONE;
    }
    FontCreateParams params;
    InitFontCreateParams(&params);
    const int font = CreateFontToHandleWithParams(&params, nullptr, s.ownFontSize, OWN_FONT_THICKNESS,
                                                  FONT_TYPE_PLAIN_EDGE, -1, -1, 0, -1, 0);
    if (font == -1) {
        s.ownFont = SCREEN_LOG_FONT_FAILED;
    } else {
        s.ownFont = font;
        AttachFontLostFlag(font, &s.ownFontNeedsCreating);
    }
    s.ownFontNeedsCreating = 0;
}

// The user font while it answers, else the own font (and the user font is
// forgotten).
int DrawingFont()
{
    ScreenLogStateRecord &s = ScreenLogState;
    if (s.userFont > 0 && QueryFontSize(s.userFont) >= 0) return s.userFont;
    s.userFont = 0;
    return s.ownFont;
}

int LineHeight()
{
    ScreenLogStateRecord &s = ScreenLogState;
    if (s.userFont > 0) {
        const int size = QueryFontSize(s.userFont);
        if (size >= 0) return size;
    }
    s.userFont = 0;
    return s.ownFontSize;
}

// Lines of lineHeight that fit in height, at most the buffer's. A line
// height of 0 (an own font size of 0) keeps and draws a single line.
int LinesThatFit(int height, int lineHeight)
{
    if (lineHeight < 1) return height > 0 ? 1 : 0;
    const int lines = height / lineHeight;
    return lines < SCREEN_LOG_LINES ? lines : SCREEN_LOG_LINES;
}

void NewScreenLogLine()
{
    ScreenLogStateRecord &s = ScreenLogState;
    int screenHeight = 0;
    GetMainScreenSize(nullptr, &screenHeight);
    const int capacity = LinesThatFit(screenHeight, LineHeight());
    if (s.currentLine + 1 < capacity) {
        ++s.currentLine;
    } else if (s.currentLine > 0) {
        // The oldest line is lost.
        std::memmove(s.lines[0], s.lines[1], sizeof s.lines[0] * static_cast<size_t>(s.currentLine));
    }
    s.lines[s.currentLine][0] = 0;
    s.column = 0;
    s.lineWidth = 0;
}

// One character (a surrogate pair stays whole) at the end of the current
// line, wrapping first when it would not fit; the units it used.
int AppendScreenLogChar(const wchar_t *unit)
{
    ScreenLogStateRecord &s = ScreenLogState;
    // A high surrogate at the very end of the text stays alone: taking the
    // terminator with it would read past the text.
    const int n = IsHighSurrogate(unit[0]) && unit[1] != 0 ? 2 : 1;
    if (s.column + n >= SCREEN_LOG_LINE_UNITS) {
        NewScreenLogLine();
    } else {
        int width = MeasureFontTextWidthW(unit, n, DrawingFont(), 0);
        if (width < 0) width = 0;   // a font that cannot measure does not move the line on
        int screenWidth = 0;
        GetMainScreenSize(&screenWidth, nullptr);
        if (s.lineWidth + width >= screenWidth) NewScreenLogLine();
        s.lineWidth += width;
    }
    wchar_t *line = s.lines[s.currentLine];
    for (int i = 0; i < n; ++i) line[s.column + i] = unit[i];
    s.column += n;
    line[s.column] = 0;
    return n;
}

void AppendScreenLogText(const wchar_t *text)
{
    ScreenLogStateRecord &s = ScreenLogState;
    for (const wchar_t *unit = text; *unit != 0;) {
        if (*unit == L'\t') {
            for (int i = 0; i < s.tabWidth; ++i) AppendScreenLogChar(L" ");
            ++unit;
        } else if (*unit == L'\n') {
            NewScreenLogLine();
            ++unit;
        } else if (IsDroppedUnit(*unit)) {
            ++unit;
        } else {
            unit += AppendScreenLogChar(unit);
        }
    }
}

// The printers' one path into the buffer.
int PrintWide(const wchar_t *text, bool newLine)
{
    if (!EnsureSetUp()) return 0;
    CreateScreenLogFont();
    if (text != nullptr) AppendScreenLogText(text);
    if (newLine) NewScreenLogLine();
    ScreenLogState.inUse = 1;
    return 0;
}

int PrintNarrow(const char *text, bool newLine)
{
    const WideText wide(text);
    if (wide.failed()) return -1;
    return PrintWide(wide.get(), newLine);
}

} // namespace

// ---- Printing ---------------------------------------------------------------------

int ScreenLogTextWide(const wchar_t *text) { return PrintWide(text, false); }
int ScreenLogTextNarrow(const char *text) { return PrintNarrow(text, false); }
int ScreenLogLineWide(const wchar_t *text, int newLine) { return PrintWide(text, newLine != 0); }
int ScreenLogLineNarrow(const char *text, int newLine) { return PrintNarrow(text, newLine != 0); }

int ScreenLogFormatWide(const wchar_t *format, ...)
{
    wchar_t text[FORMAT_UNITS];
    text[0] = 0;
    va_list args;
    va_start(args, format);
    WideVsnprintf(text, FORMAT_UNITS, format, args);
    va_end(args);
    return PrintWide(text, false);
}

int ScreenLogFormatNarrow(const char *format, ...)
{
    char text[FORMAT_BYTES];
    text[0] = 0;
    va_list args;
    va_start(args, format);
    NarrowVsnprintf(text, FORMAT_BYTES, format, args);
    va_end(args);
    return PrintNarrow(text, false);
}

// ---- Control ------------------------------------------------------------------------

int IsScreenLogDeviceReady()
{
    if (WindowState.mainWindow == nullptr) return 0;
    if (G_Hw_GetApiKind() == GRAPHICS_API_KIND_D3D11) return 1;
    return G_Hw_GetDirectDraw() != nullptr ? 1 : 0;
}

int SetupScreenLog()
{
    if (!IsScreenLogDeviceReady()) return -1;
    ScreenLogStateRecord &s = ScreenLogState;
    if (s.setUp) return 0;
    s.ownFontSize = SCREEN_LOG_DEFAULT_FONT_SIZE;
    s.ownFont = SCREEN_LOG_FONT_NONE;
    s.ownFontNeedsCreating = 1;
    s.inUse = 0;
    s.tabWidth = DEFAULT_TAB_WIDTH;
    s.currentLine = 0;
    s.column = 0;
    s.lineWidth = 0;
    std::memset(s.lines, 0, sizeof s.lines);
    s.setUp = 1;
    return 0;
}

int ClearScreenLog()
{
    if (!EnsureSetUp()) return 0;
    ScreenLogStateRecord &s = ScreenLogState;
    std::memset(s.lines, 0, sizeof s.lines);
    s.currentLine = 0;
    s.column = 0;
    s.lineWidth = 0;
    s.inUse = 0;
    return 0;
}

int IsScreenLogInUse() { return ScreenLogState.inUse; }

int SetScreenLogInUse(int flag)
{
    ScreenLogState.inUse = flag;
    return 0;
}

int SetScreenLogArea(int left, int top, int right, int bottom)
{
    ScreenLogStateRecord &s = ScreenLogState;
    s.areaLeft = left;
    s.areaTop = top;
    s.areaRight = right;
    s.areaBottom = bottom;
    return 0;
}

int SetScreenLogFont(int font)
{
    ScreenLogState.userFont = font;
    return 0;
}

int SetScreenLogFontSize(int size)
{
    if (!EnsureSetUp()) return 0;
    ScreenLogStateRecord &s = ScreenLogState;
    s.ownFontSize = size < 0 ? SCREEN_LOG_DEFAULT_FONT_SIZE : size;
    if (s.ownFont > 0) DeleteFontHandle(s.ownFont);
    s.ownFont = SCREEN_LOG_FONT_NONE;
    s.ownFontNeedsCreating = 1;
    CreateScreenLogFont();
    return 0;
}

int RenderScreenLog()
{
    if (!EnsureSetUp()) return 0;
    CreateScreenLogFont();
    const ScreenLogStateRecord &s = ScreenLogState;
    int left = s.areaLeft, top = s.areaTop, right = s.areaRight, bottom = s.areaBottom;
    if (right == left || bottom == top) {
        left = top = 0;
        GetMainScreenSize(&right, &bottom);
    }
    const int lineHeight = LineHeight();
    const int font = DrawingFont();
    const int lines = LinesThatFit(bottom - top, lineHeight);
    const uint32_t white = PackScreenColor(255, 255, 255);
    const uint32_t black = PackScreenColor(0, 0, 0);
    // Lines past the current one are empty and draw nothing.
    for (int i = 0; i < lines && i <= s.currentLine; ++i)
        DrawFontTextW(left, top + i * lineHeight, s.lines[i], white, font, black, 0);
    return 0;
}

int EndScreenLog()
{
    ScreenLogStateRecord &s = ScreenLogState;
    if (s.ownFont > 0) DeleteFontHandle(s.ownFont);
    s.ownFont = SCREEN_LOG_FONT_NONE;
    s.ownFontNeedsCreating = 1;
    s.setUp = 0;
    return 0;
}

} // namespace Quarn
