// The settings file "option.ini": three text lines, the nine pad bits, the
// nine key codes (both in the order down, left, right, up, jump, attack,
// dash, pause, item) and the window magnification. Read by the game's
// start-up before the engine exists, written back at the end, changed by the
// options screen in between. The file is the runtime's plain text-mode file,
// so the lines end in CR LF on disk.

#include "GameOptions.h"

#include "GameInput.h"
#include "GameSeams.h"

#include <cstdint>
#include <cstdio>

GameOptionsRecord GameOptions = {1};

namespace {

constexpr char OptionsFile[] = "option.ini";
constexpr int FieldBytes = 100;
constexpr int FieldsPerLine = 9;

// The button of each position of lines 1 and 2.
constexpr int FilePositions[FieldsPerLine] = {BUTTON_DOWN, BUTTON_LEFT,  BUTTON_RIGHT, BUTTON_UP,  BUTTON_JUMP,
                                              BUTTON_ATTACK, BUTTON_DASH, BUTTON_PAUSE, BUTTON_ITEM};

// Defaults by button number 1-9 (left, up, right, down, attack, jump, dash,
// pause, item); the keys are entries of the key configuration's table.
constexpr int32_t DefaultPadBits[] = {1, 3, 2, 0, 7, 6, 11, 12, 13};
constexpr int DefaultKeyTableEntries[] = {13, 14, 15, 16, 87, 89, 3, 8, 2};

// Leading blanks, an optional sign, then digits up to the first other
// character; no digits gives 0. Values beyond int32 saturate.
int32_t DecimalValue(const char *text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX + int64_t{1}) value = INT32_MAX + int64_t{1};
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

void StoreField(int line, int field, const char *text)
{
    ButtonAssignment &a = GameInput.assignment;
    if (line == 0 && field < FieldsPerLine) a.padBits[FilePositions[field]] = DecimalValue(text);
    else if (line == 1 && field < FieldsPerLine) a.keyCodes[FilePositions[field]] = DecimalValue(text);
    else if (line == 2) GameOptions.magnification = DecimalValue(text);
}

// A key code that is no key (0, as an empty or damaged file leaves it) or
// none the key configuration can show would leave its button dead, and be
// written back so at the end: such a button takes its default key. Pad bits
// stay as read, since 0 is a real pad button.
void MendKeyCodes()
{
    for (int button = BUTTON_LEFT; button <= BUTTON_ITEM; ++button) {
        int32_t &code = GameInput.assignment.keyCodes[button];
        if (code == 0 || KeyTableIndexOf(code) < 0) code = KeyCodeAt(DefaultKeyTableEntries[button - 1]);
    }
}

void ApplyDefaults()
{
    for (int button = BUTTON_LEFT; button <= BUTTON_ITEM; ++button) {
        GameInput.assignment.padBits[button] = DefaultPadBits[button - 1];
        GameInput.assignment.keyCodes[button] = KeyCodeAt(DefaultKeyTableEntries[button - 1]);
    }
    GameOptions.magnification = 2;
}

} // namespace

void LoadOptions()
{
    FILE *file = std::fopen(OptionsFile, "r");
    if (file == nullptr) {
        GameSeams.showMessage("オプション設定の読み込みに失敗しました。デフォルト設定をロードします。");
        ApplyDefaults();
    } else {
        // A field longer than the buffer keeps its first 99 characters.
        char field[FieldBytes] = {};
        int length = 0;
        int fieldNumber = 0;
        int line = 0;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            if (c != ',' && c != '\n') {
                if (length < FieldBytes - 1) field[length++] = static_cast<char>(c);
                continue;
            }
            field[length] = 0;
            StoreField(line, fieldNumber, field);
            length = 0;
            ++fieldNumber;
            if (c == '\n') {
                fieldNumber = 0;
                // Every line after the third is ignored; stop counting there.
                if (line < 3) ++line;
            }
        }
        std::fclose(file);
        MendKeyCodes();
    }
    // Out-of-range values wrap to the other end of the range.
    if (GameOptions.magnification > 3) GameOptions.magnification = 1;
    if (GameOptions.magnification < 1) GameOptions.magnification = 3;
}

bool SaveOptions()
{
    FILE *file = std::fopen(OptionsFile, "w");
    if (file == nullptr) return false;
    const ButtonAssignment &a = GameInput.assignment;
    const int32_t *lines[2] = {a.padBits, a.keyCodes};
    char text[256];
    for (const int32_t *values : lines) {
        std::snprintf(text, sizeof(text), "%d,%d,%d,%d,%d,%d,%d,%d,%d\n", static_cast<int>(values[FilePositions[0]]),
                      static_cast<int>(values[FilePositions[1]]), static_cast<int>(values[FilePositions[2]]),
                      static_cast<int>(values[FilePositions[3]]), static_cast<int>(values[FilePositions[4]]),
                      static_cast<int>(values[FilePositions[5]]), static_cast<int>(values[FilePositions[6]]),
                      static_cast<int>(values[FilePositions[7]]), static_cast<int>(values[FilePositions[8]]));
        std::fputs(text, file);
    }
    std::snprintf(text, sizeof(text), "%d\n", static_cast<int>(GameOptions.magnification));
    std::fputs(text, file);
    // A write that did not reach the disk is a failure too.
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}
