// Drawing of what text input keeps: key-input fields with their selection
// and blinking cursor, the IME composition with clause underlines and the
// candidate window, and the IME input-mode name, in the 23 colours of the
// text-input table; plus the modal prompts that run their own loop around a
// temporary field. Layout comes from QnInputStringLayout.cpp; the pixels
// from the font and shape calls, clipped by the current draw area.

#include "System/QnInputString.h"
#include "System/QnInputStringLayout.h"

#include "Font/QnFont.h"
#include "Graphics/QnGraphics.h"
#include "Base/QnMemory.h"
#include "Quarn.h"

#include <cstring>
#include <cwchar>

namespace Quarn {

namespace {

// One default colour as separate red, green and blue channels, so it can be packed for whatever
// screen format is current when it is drawn.
struct DefaultColour {
    uint8_t red, green, blue;
};

// Defaults for the 23 text-input colours, in the order of the COLOUR_ indices below; Colour reads
// from here for every slot whose colourIsDefault flag is still set.
constexpr DefaultColour DEFAULT_COLOURS[TEXT_INPUT_COLOR_COUNT] = {
    {255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {0, 0, 0},       {128, 128, 128}, {255, 255, 255},
    {0, 0, 0},       {0, 0, 0},     {255, 255, 0},   {0, 255, 255},   {255, 255, 255}, {0, 0, 0},
    {0, 0, 0},       {255, 0, 0},   {255, 255, 255}, {0, 0, 0},       {255, 0, 0},     {0, 0, 0},
    {0, 0, 0},       {255, 255, 0}, {0, 0, 0},       {255, 255, 20},  {0, 0, 0},
};

// Indices into colours, colourIsDefault and DEFAULT_COLOURS; SetTextInputColor and
// ResetTextInputColor take the same numbers from the program.
constexpr int COLOUR_FIELD_TEXT = 0, COLOUR_FIELD_EDGE = 1, COLOUR_CURSOR = 2, COLOUR_SELECTED_TEXT = 3,
              COLOUR_SELECTED_EDGE = 4, COLOUR_SELECTION_BACK = 5, COLOUR_COMPOSITION_TEXT = 6,
              COLOUR_COMPOSITION_EDGE = 7, COLOUR_COMPOSITION_BACK = 8, COLOUR_COMPOSITION_CURSOR = 9,
              COLOUR_CLAUSE_LINE = 10, COLOUR_CONVERTING_TEXT = 11, COLOUR_CONVERTING_EDGE = 12,
              COLOUR_CONVERTING_BACK = 13, COLOUR_CANDIDATE_TEXT = 14, COLOUR_CANDIDATE_EDGE = 15,
              COLOUR_SELECTED_CANDIDATE = 16, COLOUR_SELECTED_CANDIDATE_EDGE = 17,
              COLOUR_SELECTED_CANDIDATE_BACK = 18, COLOUR_CANDIDATE_FRAME = 19, COLOUR_CANDIDATE_BACK = 20,
              COLOUR_MODE_TEXT = 21, COLOUR_MODE_EDGE = 22;

// Units the narrow entries convert on the stack before allocating.
constexpr int NARROW_STACK_BYTES = 512;

// A slot still at its default is packed from the table on each call; a slot the program set is
// returned exactly as it was stored.
uint32_t Colour(int index)
{
    const TextInputRunRecord &r = TextInputState.run;
    if (r.colourIsDefault[index]) {
        const DefaultColour &d = DEFAULT_COLOURS[index];
        return PackScreenColor(d.red, d.green, d.blue);
    }
    return r.colours[index];
}

// A font of -1 stands for the default font handle, so run.font can stay -1 until the program picks
// one.
int DrawFont(int font) { return font == -1 ? FONT_DEFAULT_HANDLE : font; }

// Width callback handed to the layout code: context points at an int font handle, and a negative
// measurement is clamped to 0 so the layout never moves backwards.
int FontWidth(const wchar_t *text, int units, void *context)
{
    int width = MeasureFontTextWidthW(text, units, *static_cast<const int *>(context));
    return width < 0 ? 0 : width;
}

// Falls back to 16 pixels when the font reports a size of 0 or less; cursor, selection and
// clause-line heights all come from this value.
int FontSizeOf(int font)
{
    int size = QueryFontSize(DrawFont(font));
    return size > 0 ? size : 16;
}

// The current draw clip rectangle as a layout area; layout and drawing stay inside whatever clip
// is active at the moment of the call.
TextLayoutArea CurrentArea()
{
    RECT area = {};
    GetDrawClipRect(&area);
    return TextLayoutArea{area.left, area.top, area.right, area.bottom};
}

// Context PaintPlacement receives for each laid-out character; from and to are unit indices into
// text, half-open, with from -1 meaning nothing is selected.
struct TextPaint {
    const wchar_t *text;
    int font;
    int fontSize;
    uint32_t colour, edge, selectionBack, selectedColour, selectedEdge;
    int from, to;   // selected units, from -1: none
};

// Called by LayOutText once per placed character; the one or two units are copied into a
// terminated buffer so a single character can be drawn on its own. Example: from 2, to 5 selects
// units 2, 3 and 4, which get a selection background fontSize tall and the selected colours.
void PaintPlacement(const TextPlacement &p, void *context)
{
    const TextPaint &paint = *static_cast<const TextPaint *>(context);
    wchar_t character[3] = {paint.text[p.index], p.units == 2 ? paint.text[p.index + 1] : L'\0', L'\0'};
    bool selected = paint.from != -1 && p.index >= paint.from && p.index < paint.to;
    if (selected) {
        FillRectangle(p.x, p.y, p.x + p.width, p.y + paint.fontSize, paint.selectionBack);
    }
    DrawFontTextW(p.x, p.y, character, selected ? paint.selectedColour : paint.colour, paint.font,
                  selected ? paint.selectedEdge : paint.edge);
}

// Shared body of the strip and wrap entries: with drawFlag 0 no painter is passed, so the call
// only measures and reports where the text ends.
int DrawTextStyled(TextWrapStyle style, int x, int y, int lineHeight, const wchar_t *text, int units,
                   uint32_t colour, uint32_t edge, int font, uint32_t selectionBack, uint32_t selectedColour,
                   uint32_t selectedEdge, int from, int to, int drawFlag, int *endX, int *endY)
{
    if (text == nullptr) {
        return -1;
    }
    int drawFont = DrawFont(font);
    // The selection may be given in either order; from 7, to 3 becomes 3..7, which PaintPlacement
    // treats as units 3 to 6.
    if (from > to) {
        int swap = from;
        from = to;
        to = swap;
    }
    TextPaint paint{text, drawFont, FontSizeOf(font), colour, edge, selectionBack, selectedColour, selectedEdge,
                    from, to};
    int localX = 0;
    int localY = 0;
    // When layout fails, the end position reported is the start point itself, and the call still
    // returns 0.
    if (LayOutText(CurrentArea(), x, y, lineHeight, text, units, style, FontWidth, &drawFont,
                   drawFlag ? PaintPlacement : nullptr, &paint, &localX, &localY) != 0) {
        localX = x;
        localY = y;
    }
    if (endX != nullptr) {
        *endX = localX;
    }
    if (endY != nullptr) {
        *endY = localY;
    }
    return 0;
}

// Runs draw on the narrow text converted to UTF-16: on the stack up to 512
// bytes, else in a tracked allocation.
template <class Draw> int WithWideText(const char *text, Draw draw)
{
    // Converts in two passes: the first, with no buffer, yields the byte size needed, and the
    // second fills the buffer. A result of 0 or less, or a failed allocation, makes the whole call
    // return -1 before draw runs.
    if (text == nullptr) {
        return -1;
    }
    wchar_t local[NARROW_STACK_BYTES / sizeof(wchar_t)];
    int bytes = TranscodeText(text, GetNarrowTextEncoding(), nullptr, 0, ENCODING_UTF16LE);
    if (bytes <= 0) {
        return -1;
    }
    wchar_t *wide = local;
    // The stack buffer holds 512 bytes (256 units); a text needing 600 bytes goes to the heap
    // instead.
    if (bytes > static_cast<int>(sizeof local)) {
        wide = static_cast<wchar_t *>(QN_ALLOC(static_cast<size_t>(bytes)));
        if (wide == nullptr) {
            return -1;
        }
    }
    TranscodeText(text, GetNarrowTextEncoding(), wide, bytes, ENCODING_UTF16LE);
    int result = draw(wide);
    // Only a heap buffer is freed; the stack buffer needs no release.
    if (wide != local) {
        QN_FREE(wide);
    }
    return result;
}

// The candidate block's count, selection and strings (CANDIDATELIST layout).
int CandidateCount(const uint8_t *block, int size)
{
    // The count is read from offset 8 and capped at how many 4-byte string offsets fit after the
    // 24-byte header. Example: size 40 leaves room for (40 - 24) / 4 = 4 offsets, so a stored
    // count of 10 yields 4.
    if (block == nullptr || size < CANDIDATE_HEADER_BYTES) {
        return 0;
    }
    uint32_t count = 0;
    std::memcpy(&count, block + 8, 4);
    uint32_t most = static_cast<uint32_t>(size - CANDIDATE_HEADER_BYTES) / 4;
    return static_cast<int>(count < most ? count : most);
}

// Looks up the index-th string offset; an offset pointing into the header or past the block's size
// yields an empty string in place of that candidate.
const wchar_t *CandidateText(const uint8_t *block, int size, int index)
{
    uint32_t offset = 0;
    std::memcpy(&offset, block + CANDIDATE_HEADER_BYTES + 4 * index, 4);
    if (offset < CANDIDATE_HEADER_BYTES || offset >= static_cast<uint32_t>(size)) {
        return L"";
    }
    return reinterpret_cast<const wchar_t *>(block + offset);
}

// Reads the selection from offset 12 and at most 256 candidate strings, lets LayOutCandidateWindow
// choose the page, frame and indicator, then draws the rows and reports the shown page back to the
// IME.
void DrawCandidateWindow(int cursorX, int y, int fontSize, int maximumRows, int font)
{
    TextInputRunRecord &r = TextInputState.run;
    int count = CandidateCount(r.candidateBlock, r.candidateBlockSize);
    if (count <= 0) {
        return;
    }
    uint32_t selection = 0;
    std::memcpy(&selection, r.candidateBlock + 12, 4);
    const wchar_t *strings[256];
    int listed = count < 256 ? count : 256;
    for (int i = 0; i < listed; i++) {
        strings[i] = CandidateText(r.candidateBlock, r.candidateBlockSize, i);
    }
    int drawFont = DrawFont(font);
    CandidateWindowLayout layout{};
    if (LayOutCandidateWindow(CurrentArea(), cursorX, y, fontSize, maximumRows, listed,
                              static_cast<int>(selection), strings, FontWidth, &drawFont, &layout) != 0) {
        return;
    }
    FillRectangle(layout.left, layout.top, layout.right, layout.bottom, Colour(COLOUR_CANDIDATE_BACK));
    OutlineRectangle(layout.left, layout.top, layout.right, layout.bottom, Colour(COLOUR_CANDIDATE_FRAME));
    // A selection beyond the listed candidates highlights row 0 in its place.
    int selected = static_cast<int>(selection) < listed ? static_cast<int>(selection) : 0;
    wchar_t row[CANDIDATE_TEXT_UNITS];
    for (int i = 0; i < layout.shown; i++) {
        int index = layout.pageStart + i;
        int rowY = layout.top + layout.margin + i * fontSize;
        // Rows are numbered from 1 within the page; index is the candidate's position in the whole
        // list.
        FormatCandidateRow(row, CANDIDATE_TEXT_UNITS, i + 1, strings[index]);
        if (index == selected) {
            // The selected row only gets a filled background once the program has set that colour;
            // otherwise just its text colours change.
            if (r.candidateBackSet) {
                FillRectangle(layout.left + 1, rowY, layout.right - 1, rowY + fontSize,
                              Colour(COLOUR_SELECTED_CANDIDATE_BACK));
            }
            DrawFontTextW(layout.left + layout.margin, rowY, row, Colour(COLOUR_SELECTED_CANDIDATE), drawFont,
                          Colour(COLOUR_SELECTED_CANDIDATE_EDGE));
        } else {
            DrawFontTextW(layout.left + layout.margin, rowY, row, Colour(COLOUR_CANDIDATE_TEXT), drawFont,
                          Colour(COLOUR_CANDIDATE_EDGE));
        }
    }
    // The indicator is right-aligned to the text column, on the line just below the last shown
    // row.
    int indicatorWidth = FontWidth(layout.indicator, -1, &drawFont);
    DrawFontTextW(layout.left + layout.margin + layout.textWidth - indicatorWidth,
                  layout.top + layout.margin + layout.shown * fontSize, layout.indicator,
                  Colour(COLOUR_CANDIDATE_TEXT), drawFont, Colour(COLOUR_CANDIDATE_EDGE));
    // Passes the page size and first shown candidate on to the IME.
    NotifyImeCandidatePage(layout.rows, layout.pageStart);
}

} // namespace

// ---- Colours, blink and font -------------------------------------------------------------

int ResetTextInputColor(int index)
{
    // Returns the slot to its default. The three flags cleared here decide drawing fallbacks: an
    // unset composition or converting edge draws in its background colour, and an unset
    // selected-candidate back leaves that row unfilled.
    if (index < 0 || index >= TEXT_INPUT_COLOR_COUNT) {
        return -1;
    }
    TextInputRunRecord &r = TextInputState.run;
    r.colourIsDefault[index] = 1;
    if (index == COLOUR_COMPOSITION_EDGE) {
        r.compositionEdgeSet = 0;
    } else if (index == COLOUR_CONVERTING_EDGE) {
        r.convertingEdgeSet = 0;
    } else if (index == COLOUR_SELECTED_CANDIDATE_BACK) {
        r.candidateBackSet = 0;
    }
    return 0;
}

// Stores the value unpacked and marks the slot as set; out-of-range indices return -1 without
// touching any state.
int SetTextInputColor(int index, uint32_t colour)
{
    if (index < 0 || index >= TEXT_INPUT_COLOR_COUNT) {
        return -1;
    }
    TextInputRunRecord &r = TextInputState.run;
    r.colours[index] = colour;
    r.colourIsDefault[index] = 0;
    if (index == COLOUR_COMPOSITION_EDGE) {
        r.compositionEdgeSet = 1;
    } else if (index == COLOUR_CONVERTING_EDGE) {
        r.convertingEdgeSet = 1;
    } else if (index == COLOUR_SELECTED_CANDIDATE_BACK) {
        r.candidateBackSet = 1;
    }
    return 0;
}

// One argument can feed several slots (text feeds field and candidate text, edge feeds field and
// candidate edge, converting feeds the converting background and the selected candidate).
// TEXT_INPUT_COLOR_KEEP leaves a slot untouched; every other value is narrowed to 32 bits.
int SetTextInputColors(uint64_t text, uint64_t cursor, uint64_t compositionBack, uint64_t compositionCursor,
                       uint64_t clauseLine, uint64_t converting, uint64_t modeText, uint64_t edge,
                       uint64_t selectedCandidateEdge, uint64_t modeEdge, uint64_t candidateFrame,
                       uint64_t candidateBack, uint64_t selectionBack, uint64_t selectedText,
                       uint64_t selectedEdge, uint64_t compositionText, uint64_t compositionEdge)
{
    // Skips any argument equal to TEXT_INPUT_COLOR_KEEP, so that slot keeps its current colour.
    auto set = [](uint64_t value, int index) {
        if (value != TEXT_INPUT_COLOR_KEEP) {
            SetTextInputColor(index, static_cast<uint32_t>(value));
        }
    };
    // These four take their default when left as they are.
    auto setOrDefault = [&set](uint64_t value, int index) {
        // For KEEP the slot is reset to its default, and the set call that follows then does
        // nothing.
        if (value == TEXT_INPUT_COLOR_KEEP) {
            ResetTextInputColor(index);
        }
        set(value, index);
    };
    set(text, COLOUR_FIELD_TEXT);
    set(text, COLOUR_CANDIDATE_TEXT);
    set(cursor, COLOUR_CURSOR);
    set(compositionBack, COLOUR_COMPOSITION_BACK);
    set(compositionCursor, COLOUR_COMPOSITION_CURSOR);
    set(clauseLine, COLOUR_CLAUSE_LINE);
    set(converting, COLOUR_CONVERTING_BACK);
    set(converting, COLOUR_SELECTED_CANDIDATE);
    set(modeText, COLOUR_MODE_TEXT);
    set(edge, COLOUR_FIELD_EDGE);
    set(edge, COLOUR_CANDIDATE_EDGE);
    set(selectedCandidateEdge, COLOUR_SELECTED_CANDIDATE_EDGE);
    set(modeEdge, COLOUR_MODE_EDGE);
    // The frame follows the composition background when only that was given.
    set(candidateFrame != TEXT_INPUT_COLOR_KEEP ? candidateFrame : compositionBack, COLOUR_CANDIDATE_FRAME);
    // These four slots, unlike the rest, are reset whenever their argument is KEEP.
    setOrDefault(candidateBack, COLOUR_CANDIDATE_BACK);
    setOrDefault(selectionBack, COLOUR_SELECTION_BACK);
    setOrDefault(selectedText, COLOUR_SELECTED_TEXT);
    setOrDefault(selectedEdge, COLOUR_SELECTED_EDGE);
    set(compositionText, COLOUR_COMPOSITION_TEXT);
    set(compositionEdge, COLOUR_COMPOSITION_EDGE);
    // Always 0; per-slot failures cannot occur because every index used here is in range.
    return 0;
}

// The flag is read each time a field is drawn; when it is 0 the cursor is forced visible.
int SetTextInputCursorBlink(int flag)
{
    TextInputState.run.cursorBlink = flag;
    RestartCursorBlink();
    return 0;
}

// Stored in milliseconds and compared against the time since the last toggle in
// DrawTextInputField.
int SetTextInputCursorBlinkTime(int milliseconds)
{
    TextInputState.run.blinkInterval = milliseconds;
    RestartCursorBlink();
    return 0;
}

// No check is made on the handle; -1 is resolved to the default font only when something is drawn.
int SetTextInputFont(int font)
{
    TextInputState.run.font = font;
    return 0;
}

// ---- Text in the draw area -------------------------------------------------------------------

int DrawTextStripW(int x, int y, int lineHeight, const wchar_t *text, int units, uint32_t colour, uint32_t edge,
                   int font, uint32_t selectionBack, uint32_t selectedColour, uint32_t selectedEdge,
                   int selectionFrom, int selectionTo, int drawFlag, int *endX, int *endY)
{
    // Strip layout; the wrap entry below differs only in using character wrapping.
    return DrawTextStyled(TEXT_WRAP_STRIP, x, y, lineHeight, text, units, colour, edge, font, selectionBack,
                          selectedColour, selectedEdge, selectionFrom, selectionTo, drawFlag, endX, endY);
}

int DrawTextWrapW(int x, int y, int lineHeight, const wchar_t *text, int units, uint32_t colour, uint32_t edge,
                  int font, uint32_t selectionBack, uint32_t selectedColour, uint32_t selectedEdge,
                  int selectionFrom, int selectionTo, int drawFlag, int *endX, int *endY)
{
    return DrawTextStyled(TEXT_WRAP_CHARACTER, x, y, lineHeight, text, units, colour, edge, font, selectionBack,
                          selectedColour, selectedEdge, selectionFrom, selectionTo, drawFlag, endX, endY);
}

// Narrow entry: the whole text is drawn (units -1), and the selection indices count UTF-16 units
// of the converted text, not narrow bytes.
int DrawTextStrip(int x, int y, int lineHeight, const char *text, uint32_t colour, uint32_t edge, int font,
                  uint32_t selectionBack, uint32_t selectedColour, uint32_t selectedEdge, int selectionFrom,
                  int selectionTo)
{
    return WithWideText(text, [&](const wchar_t *wide) {
        return DrawTextStripW(x, y, lineHeight, wide, -1, colour, edge, font, selectionBack, selectedColour,
                              selectedEdge, selectionFrom, selectionTo, 1, nullptr, nullptr);
    });
}

// Same as DrawTextStrip but with character wrapping; the selection indices likewise count
// converted UTF-16 units.
int DrawTextWrap(int x, int y, int lineHeight, const char *text, uint32_t colour, uint32_t edge, int font,
                 uint32_t selectionBack, uint32_t selectedColour, uint32_t selectedEdge, int selectionFrom,
                 int selectionTo)
{
    return WithWideText(text, [&](const wchar_t *wide) {
        return DrawTextWrapW(x, y, lineHeight, wide, -1, colour, edge, font, selectionBack, selectedColour,
                             selectedEdge, selectionFrom, selectionTo, 1, nullptr, nullptr);
    });
}

// Measure-only: drawFlag 0 with zero colours and no selection, so only endX and endY are filled;
// units counts UTF-16 units of the converted text.
int MeasureTextStrip(int x, int y, int lineHeight, const char *text, int units, int *endX, int *endY, int font)
{
    return WithWideText(text, [&](const wchar_t *wide) {
        return DrawTextStripW(x, y, lineHeight, wide, units, 0, 0, font, 0, 0, 0, -1, -1, 0, endX, endY);
    });
}

// The wrapping version of MeasureTextStrip; units likewise counts units of the converted text.
int MeasureTextWrap(int x, int y, int lineHeight, const char *text, int units, int *endX, int *endY, int font)
{
    return WithWideText(text, [&](const wchar_t *wide) {
        return DrawTextWrapW(x, y, lineHeight, wide, units, 0, 0, font, 0, 0, 0, -1, -1, 0, endX, endY);
    });
}

// ---- Fields and the IME ---------------------------------------------------------------------

int DrawTextInputField(int x, int y, int handle, int drawCandidates)
{
    // An ended field is not drawn and gives -1.
    KEYINPUTFIELD *field = LookupTextInput(handle);
    if (field == nullptr || field->ended) {
        return -1;
    }
    TextInputRunRecord &r = TextInputState.run;
    // The blink phase lives in run, so every field shares it; with a 500 ms interval, a toggle at
    // 1000 ms allows the next one only after 1500 ms.
    if (r.cursorBlink) {
        int now = GetMillisecondCount();
        if (now - r.blinkStamp > r.blinkInterval) {
            r.cursorVisible = r.cursorVisible ? 0 : 1;
            r.blinkStamp = now;
        }
    } else {
        r.cursorVisible = 1;
    }

    // The caller's clip is saved here and put back on every exit path below.
    RECT saved = {};
    GetDrawClipRect(&saved);
    // A field with its own draw area replaces the clip with that area for the field text only.
    if (field->ownDrawArea) {
        SetDrawClipRect(field->drawArea[0], field->drawArea[1], field->drawArea[2], field->drawArea[3]);
    }
    TextLayoutArea box = CurrentArea();
    // An empty clip leaves nothing to draw into, so the function restores the clip and returns -1.
    if (box.right <= box.left || box.bottom <= box.top) {
        SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
        return -1;
    }
    int font = DrawFont(r.font);
    int fontSize = FontSizeOf(r.font);
    int lineHeight = TextInputLineHeight(fontSize);
    // The scroll offset is written back to the field, so it carries over to the next frame.
    field->drawStart = ScrollDrawStart(box, x, y, lineHeight, field->text, field->length, field->cursor,
                                       field->drawStart, FontWidth, &font);

    int cursorX = x;
    int cursorY = y;
    // Measure-only pass over the units from drawStart up to the cursor; its end point is where the
    // cursor and the composition are drawn.
    LayOutText(box, x, y, lineHeight, field->text + field->drawStart, field->cursor - field->drawStart,
               TEXT_WRAP_STRIP, FontWidth, &font, nullptr, nullptr, &cursorX, &cursorY);
    bool active = GetActiveTextInput() == handle;
    // The cursor is a 2-pixel bar fontSize tall, shown only for the active handle.
    if (r.cursorVisible && active) {
        FillRectangle(cursorX, cursorY, cursorX + 2, cursorY + fontSize, Colour(COLOUR_CURSOR));
    }
    int from = -1;
    int to = -1;
    // The selection is shifted to be relative to drawStart. Example: selectionStart 10,
    // selectionEnd 4, drawStart 3 gives from 1, to 7.
    if (field->selectionStart != -1 && field->selectionStart != field->selectionEnd) {
        from = (field->selectionStart < field->selectionEnd ? field->selectionStart : field->selectionEnd) -
               field->drawStart;
        to = (field->selectionStart < field->selectionEnd ? field->selectionEnd : field->selectionStart) -
             field->drawStart;
    }
    DrawTextStripW(x, y, lineHeight, field->text + field->drawStart, field->length - field->drawStart,
                   Colour(COLOUR_FIELD_TEXT), Colour(COLOUR_FIELD_EDGE), r.font, Colour(COLOUR_SELECTION_BACK),
                   Colour(COLOUR_SELECTED_TEXT), Colour(COLOUR_SELECTED_EDGE), from, to, 1, nullptr, nullptr);
    // The clip is restored before the composition is drawn, so the composition and candidates use
    // the caller's area, not the field's own area.
    SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    if (active) {
        // Composition starts at the cursor, with the candidate window limited to 5 rows.
        DrawImeComposition(cursorX, cursorY, 5, drawCandidates);
    }
    return 0;
}

int DrawImeComposition(int x, int y, int maximumCandidateRows, int drawCandidates)
{
    TextInputRunRecord &r = TextInputState.run;
    // Nothing is drawn unless the IME is enabled, open and holding composition text.
    if (!TextInputState.settings.imeEnabled || !r.imeOpen || r.composition[0] == 0) {
        return -1;
    }
    TextLayoutArea area = CurrentArea();
    if (area.right <= area.left || area.bottom <= area.top) {
        return -1;
    }
    int font = DrawFont(r.font);
    int fontSize = FontSizeOf(r.font);
    int lineHeight = TextInputLineHeight(fontSize);
    // Shifts the start point so the composition line begins inside the area.
    MoveStartIntoArea(area, lineHeight, &x, &y);

    int length = static_cast<int>(std::wcslen(r.composition));
    // Walks whole characters, taking 2 units for a surrogate pair; each character's left edge is
    // the width of everything before it.
    for (int i = 0; i < length;) {
        int units = GetSurrogatePosition(r.composition, i) == 1 && i + 1 < length ? 2 : 1;
        // An attribute of 1 marks a character in the clause being converted, which is drawn in the
        // converting colours.
        bool converting = i < r.attributeCount && r.attributes[i] == 1;
        int left = x + FontWidth(r.composition, i, &font);
        int width = FontWidth(r.composition + i, units, &font);
        FillRectangle(left, y, left + width, y + fontSize,
                      Colour(converting ? COLOUR_CONVERTING_BACK : COLOUR_COMPOSITION_BACK));
        // An edge colour the program never set falls back to the matching background, so the edge
        // blends into it.
        uint32_t edge = converting ? Colour(r.convertingEdgeSet ? COLOUR_CONVERTING_EDGE : COLOUR_CONVERTING_BACK)
                                   : Colour(r.compositionEdgeSet ? COLOUR_COMPOSITION_EDGE : COLOUR_COMPOSITION_BACK);
        DrawTextStripW(left, y, lineHeight, r.composition + i, units,
                       Colour(converting ? COLOUR_CONVERTING_TEXT : COLOUR_COMPOSITION_TEXT), edge, r.font, 0, 0,
                       0, -1, -1, 1, nullptr, nullptr);
        i += units;
    }

    // compositionCursor counts characters, so it is turned into units before being measured.
    int cursorUnits = CharCountToUnits(r.composition, r.compositionCursor);
    int cursorX = x + FontWidth(r.composition, cursorUnits, &font);
    // The composition cursor is drawn only while a candidate block exists and the blink phase is
    // visible.
    if (r.candidateBlock != nullptr && r.cursorVisible) {
        FillRectangle(cursorX, y, cursorX + 2, y + fontSize, Colour(COLOUR_COMPOSITION_CURSOR));
    }

    // Underline sizes scale with the font. Example: fontSize 20 gives s 1, t 2, so a plain clause
    // line runs from y + 22 to y + 24 and a converting one to y + 26, inset 2 pixels at each end.
    int s = fontSize / 20 > 1 ? fontSize / 20 : 1;
    int t = fontSize / 10;
    for (int c = 0; c + 1 < r.clauseCount; c++) {
        int start = r.clauses[c];
        int end = r.clauses[c + 1];
        // Clause bounds that are negative, past the text or empty are skipped.
        if (start < 0 || end > length || start >= end) {
            continue;
        }
        int left = x + FontWidth(r.composition, start, &font);
        int right = x + FontWidth(r.composition, end, &font);
        // Clauses no wider than the two insets get no line.
        if (right - left <= 4 * s) {
            continue;
        }
        int thick = start < r.attributeCount && r.attributes[start] == 1 ? 3 * t : 2 * t;
        FillRectangle(left + 2 * s, y + fontSize + t, right - 2 * s, y + fontSize + thick,
                      Colour(COLOUR_CLAUSE_LINE));
    }

    // The candidate window is anchored at the composition cursor's x.
    if (drawCandidates) {
        DrawCandidateWindow(cursorX, y, fontSize, maximumCandidateRows, r.font);
    }
    return 0;
}

// Returns 0 whether or not anything was drawn; nothing is drawn while the IME is closed or the
// mode name is unavailable or empty.
int DrawImeInputMode(int x, int y)
{
    wchar_t name[64] = {};
    if (!TextInputState.run.imeOpen || GetImeInputModeStringW(name) != 0 || name[0] == 0) {
        return 0;
    }
    int font = DrawFont(TextInputState.run.font);
    int fontSize = FontSizeOf(TextInputState.run.font);
    TextLayoutArea area = CurrentArea();
    int width = FontWidth(name, -1, &font);
    // Pulls the name left so it ends at the area's right edge, and up so it ends 2 pixels above
    // the bottom edge.
    if (x + width > area.right) {
        x = area.right - width;
    }
    if (y + fontSize > area.bottom - 2) {
        y = area.bottom - 2 - fontSize;
    }
    MoveStartIntoArea(area, TextInputLineHeight(fontSize), &x, &y);
    DrawFontTextW(x, y, name, Colour(COLOUR_MODE_TEXT), font, Colour(COLOUR_MODE_EDGE));
    return 0;
}

// ---- Modal prompts ---------------------------------------------------------------------------

int PromptTextModalW(int x, int y, int maximumLength, wchar_t *out, int cancelAllowed, int singleByteOnly,
                     int numbersOnly, int doubleByteOnly, int multiLine, int drawCandidates)
{
    // Saves the draw settings and the transparent colour, then sets the transparent key to black
    // for the prompt; both are put back at the end.
    SCREENDRAWSETTINGS settings;
    SaveDrawSettings(&settings);
    int transRed = 0, transGreen = 0, transBlue = 0;
    GetTransparentColorRGB(&transRed, &transGreen, &transBlue);
    SetTransparentColorKey(0, 0, 0);
    int width = 0, height = 0, bits = 0;
    GetScreenModeInfo(&width, &height, &bits);
    RECT area = {};
    GetDrawClipRect(&area);

    // Snapshots of the front and back screens, captured with the clip opened to the full screen.
    int front = CreateBlankGraph(width, height);
    int back = CreateBlankGraph(width, height);
    SelectDrawTarget(SCREEN_FRONT);
    SetDrawClipRect(0, 0, width, height);
    CopyScreenToGraph(0, 0, width, height, front);
    SelectDrawTarget(SCREEN_BACK);
    SetDrawClipRect(0, 0, width, height);
    CopyScreenToGraph(0, 0, width, height, back);

    // A temporary field made active for the prompt, drawn once before the loop starts.
    int handle = CreateTextInput(maximumLength, cancelAllowed, singleByteOnly, numbersOnly, doubleByteOnly, multiLine);
    SetActiveTextInput(handle);
    SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    DrawTextInputField(x, y, handle, drawCandidates);
    SelectDrawTarget(SCREEN_BACK);

    // Each frame restores the front snapshot onto the back screen, draws the mode name at the
    // area's bottom-right corner (pulled inside by DrawImeInputMode), draws the field clipped to
    // the caller's area, and presents. The loop stops when the pump reports non-zero or the
    // field's state leaves 0.
    while (PumpWindowMessagesLocked() == 0 && GetTextInputState(handle) == 0) {
        PutGraph(0, 0, front, 0);
        DrawImeInputMode(area.right, area.bottom);
        SetDrawClipRect(area.left, area.top, area.right, area.bottom);
        DrawTextInputField(x, y, handle, drawCandidates);
        SetDrawClipRect(0, 0, width, height);
        PresentScreenBase();
    }
    // A pump result of -1 makes the prompt return -1; otherwise it returns the field's own state,
    // and the text is copied out only for state 1.
    int state = PumpWindowMessagesLocked() == -1 ? -1 : GetTextInputState(handle);
    if (state == 1 && out != nullptr) {
        GetTextInputStringW(out, handle);
    }
    // Also on the way out of an ending library: the caller's screen settings
    // and handles are put back rather than left to the prompt.
    if (state != -1) {
        // Puts both screens back to their snapshots before the handles are released.
        SelectDrawTarget(SCREEN_BACK);
        SetDrawClipRect(0, 0, width, height);
        PutGraph(0, 0, back, 0);
        SelectDrawTarget(SCREEN_FRONT);
        SetDrawClipRect(0, 0, width, height);
        PutGraph(0, 0, front, 0);
    }
    // The field and both snapshots are released on every path, including the -1 one.
    DeleteTextInput(handle);
    ReleaseGraph(front);
    ReleaseGraph(back);
    RestoreDrawSettings(&settings);
    SetTransparentColorKey(transRed, transGreen, transBlue);
    return state;
}

int PromptTextModal(int x, int y, int maximumLength, char *out, int cancelAllowed, int singleByteOnly,
                    int numbersOnly, int doubleByteOnly, int multiLine, int drawCandidates)
{
    // A negative length is refused before anything is allocated.
    if (maximumLength < 0) {
        return -1;
    }
    size_t units = static_cast<size_t>(maximumLength) + 1;
    wchar_t *wide = static_cast<wchar_t *>(QN_ALLOC(units * sizeof(wchar_t)));
    if (wide == nullptr) {
        return -1;
    }
    // Starts out empty, so the buffer holds a terminated string even when no text is copied into
    // it.
    wide[0] = 0;
    int state = PromptTextModalW(x, y, maximumLength, wide, cancelAllowed, singleByteOnly, numbersOnly,
                                 doubleByteOnly, multiLine, drawCandidates);
    if (state == 1 && out != nullptr) {
        // The field holds at most maximumLength narrow bytes.
        TranscodeText(wide, ENCODING_UTF16LE, out, maximumLength + 1, GetNarrowTextEncoding());
    }
    QN_FREE(wide);
    return state;
}

// Half-width prompt: singleByteOnly set, the other restrictions off, candidates drawn.
int PromptHalfWidthString(int x, int y, int maximumLength, char *out, int cancelAllowed)
{
    return PromptTextModal(x, y, maximumLength, out, cancelAllowed, 1, 0, 0, 0, 1);
}

// Wide form of PromptHalfWidthString with the same flags.
int PromptHalfWidthStringW(int x, int y, int maximumLength, wchar_t *out, int cancelAllowed)
{
    return PromptTextModalW(x, y, maximumLength, out, cancelAllowed, 1, 0, 0, 0, 1);
}

// Prompt with no character restrictions, candidates drawn.
int PromptString(int x, int y, int maximumLength, char *out, int cancelAllowed)
{
    return PromptTextModal(x, y, maximumLength, out, cancelAllowed, 0, 0, 0, 0, 1);
}

// Wide form of PromptString with the same flags.
int PromptStringW(int x, int y, int maximumLength, wchar_t *out, int cancelAllowed)
{
    return PromptTextModalW(x, y, maximumLength, out, cancelAllowed, 0, 0, 0, 0, 1);
}

// Prompts with a single-byte, digits-only field until the value falls within minimum..maximum.
// State -1 returns minimum - 1 and state 2 returns maximum + 1, both outside the range. Example:
// with range 1..100, entering 250 prompts again.
int PromptNumberModal(int x, int y, int maximum, int minimum, int cancelAllowed)
{
    int length = NumberPromptFieldLength(maximum, minimum);
    for (;;) {
        wchar_t text[16] = {};
        int state = PromptTextModalW(x, y, length, text, cancelAllowed, 1, 1, 0, 0, 1);
        if (state == -1) {
            return minimum - 1;
        }
        if (state == 2) {
            return maximum + 1;
        }
        // Empty text parses as 0, which is accepted only when 0 lies within the range.
        int value = static_cast<int>(std::wcstol(text, nullptr, 10));
        if (value >= minimum && value <= maximum) {
            return value;
        }
    }
}

} // namespace Quarn
