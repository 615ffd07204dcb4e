// The formats a Direct3D 9 device is given at every creation: the three depth
// formats and D3D9TextureFormatTable, the texture format of each engine
// colour-format index, each choice with its log line. Device creation
// (G_D3D9_CreateDeviceAndFormats) calls G_D3D9_ChooseFormats once the screen
// format is known; textures, render targets and the mask screen only look
// the table up afterwards.

#include "Windows/D3D9/QnD3D9.h"

#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnChar.h"

#include <initializer_list>

namespace Quarn {

namespace {

// Pairs a Direct3D format with the printable name the log lines use; G_D3D9_FormatName searches
// these pairs in order.
struct FormatName {
    D3DFORMAT format;
    const char *name;
};
// Covers every format a candidate list or depth choice below can produce, so each chosen format
// logs with a name; a format not listed gets an empty name.
constexpr FormatName FORMAT_NAMES[] = {
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"},
    {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8"},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16"},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F"},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
    {D3DFMT_L8, "D3DFMT_L8"},
    {D3DFMT_L16, "D3DFMT_L16"},
    {D3DFMT_A8L8, "D3DFMT_A8L8"},
    {D3DFMT_R16F, "D3DFMT_R16F"},
    {D3DFMT_R32F, "D3DFMT_R32F"},
    {D3DFMT_G16R16, "D3DFMT_G16R16"},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F"},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F"},
    {D3DFMT_D16, "D3DFMT_D16"},
    {D3DFMT_D24X8, "D3DFMT_D24X8"},
    {D3DFMT_D32, "D3DFMT_D32"},
    {D3DFMT_DXT1, "D3DFMT_DXT1"},
    {D3DFMT_DXT2, "D3DFMT_DXT2"},
    {D3DFMT_DXT3, "D3DFMT_DXT3"},
    {D3DFMT_DXT4, "D3DFMT_DXT4"},
    {D3DFMT_DXT5, "D3DFMT_DXT5"},
};

// An entry the device is asked about. Candidates are tried in order (0 ends
// the list); when none passes the entry takes fallbackEntry's format, or
// stores 0 and logs missing, or, when required, fails start-up after missing.
// A DXT entry's line carries "<name> です" or "使えません" in place of the name.
struct CheckedEntry {
    // The slot in D3D9DeviceState.textureFormats.formats that the choice is stored in.
    int index;
    // Slots an initializer leaves out are value-initialized to NONE, which stops the search, so a
    // list may have one to four formats.
    D3DFORMAT candidates[4];
    // A wide format string with one %s, which receives the chosen format's name (or, for a DXT
    // entry, the availability text).
    const wchar_t *line;
    // Logged only when nothing is chosen and no fallback applies; null for the entries whose
    // fallback always supplies a format.
    const wchar_t *missing;
    // Read from the formats table, so it must name an entry chosen earlier in
    // G_D3D9_ChooseFormats: entry 7 uses 6, the DXT entries use 10 and 9.
    int fallbackEntry;
    // When set, a missing format makes ChooseEntry return false and the whole format choice fail;
    // only the colour entries other than 7 set it.
    bool required;
    bool dxt;
};

// Short names for the four-channel 16-bit integer, 16-bit float and 32-bit float formats that many
// candidate lists share.
constexpr D3DFORMAT F16I4 = D3DFMT_A16B16G16R16, F16F4 = D3DFMT_A16B16G16R16F, F32F4 = D3DFMT_A32B32G32R32F;
// Serves both as the end of a candidate list and as the value stored for an entry with no usable
// format.
constexpr D3DFORMAT NONE = D3DFMT_UNKNOWN;
constexpr int NO_FALLBACK = -1;

// Entries 6-11, then (after the copies 0-5) 12-16, then 22-46. Entries 29 and
// 43 store, and name, A8R8G8B8 as their 8-bit two-channel format. Entry 33's
// candidates depend on the screen format and are set when it is checked.
constexpr CheckedEntry COLOR_ENTRIES[] = {
    {6, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, L"16bit カラーフォーマットは %s です",
     L"使用できる 16bit カラーフォーマットが見つかりませんでした\n", NO_FALLBACK, true, false},
    {7, {D3DFMT_X8R8G8B8}, L"32bit カラーフォーマットは %s です", nullptr, 6, false, false},
    {8, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, L"アルファ付き 16bit カラーフォーマットは %s です",
     L"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n", NO_FALLBACK, true, false},
    {9, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, L"アルファ付き 32bit カラーフォーマットは %s です",
     L"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n", NO_FALLBACK, true, false},
    {10, {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, L"アルファテスト用 16bit カラーフォーマットは %s です",
     L"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n", NO_FALLBACK, true, false},
    {11, {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}, L"アルファテスト用 32bit カラーフォーマットは %s です",
     L"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n", NO_FALLBACK, true, false},
};

// A DXT entry never fails: without device support it takes the alpha-test 16-bit format (DXT1,
// from entry 10) or the alpha 32-bit format (DXT2 to DXT5, from entry 9).
constexpr CheckedEntry DXT_ENTRIES[] = {
    {12, {D3DFMT_DXT1}, L"ＤＸＴ１テクスチャフォーマットは%s", nullptr, 10, false, true},
    {13, {D3DFMT_DXT2}, L"ＤＸＴ２テクスチャフォーマットは%s", nullptr, 9, false, true},
    {14, {D3DFMT_DXT3}, L"ＤＸＴ３テクスチャフォーマットは%s", nullptr, 9, false, true},
    {15, {D3DFMT_DXT4}, L"ＤＸＴ４テクスチャフォーマットは%s", nullptr, 9, false, true},
    {16, {D3DFMT_DXT5}, L"ＤＸＴ５テクスチャフォーマットは%s", nullptr, 9, false, true},
};

// Builds an optional entry with no fallback: QN_HW_UNPAREN strips the parentheses from the
// candidate list, and the kind text is joined to the literal by adjacent-literal concatenation, so
// a missing format stores NONE and logs a line.
#define QN_D3D9_OPTIONAL(index, candidates, kind, missingKind)                                                        \
    {index, {QN_HW_UNPAREN candidates}, kind L"カラーフォーマットは %s です",                                          \
     L"使用できる" missingKind L"カラーフォーマットがありませんでした\n", NO_FALLBACK, false, false}
// Entries from index 33 on are render-target formats and are checked with render-target usage.
constexpr CheckedEntry CHANNEL_ENTRIES[] = {
    QN_D3D9_OPTIONAL(22, (F16I4), L"ABGR 整数 16 ビット型", L"ABGR整数16ビット型"),
    QN_D3D9_OPTIONAL(23, (F16F4), L"ABGR 浮動小数点 16 ビット型", L"ABGR浮動小数点16ビット型"),
    QN_D3D9_OPTIONAL(24, (F32F4, F16F4), L"ABGR 浮動小数点 32 ビット型", L"ABGR浮動小数点32ビット型"),
    QN_D3D9_OPTIONAL(25, (D3DFMT_A8R8G8B8), L"１チャンネル整数 8 ビット型", L"１チャンネル整数8ビット型"),
    QN_D3D9_OPTIONAL(26, (D3DFMT_G16R16, F16I4), L"１チャンネル整数 16 ビット型", L"１チャンネル整数16ビット型"),
    QN_D3D9_OPTIONAL(27, (D3DFMT_R16F, D3DFMT_G16R16F, F16F4, F32F4), L"１チャンネル浮動小数点 16 ビット型",
                     L"１チャンネル浮動小数点16ビット型"),
    QN_D3D9_OPTIONAL(28, (D3DFMT_R32F, D3DFMT_G32R32F, F32F4, F16F4), L"１チャンネル浮動小数点 32 ビット型",
                     L"１チャンネル浮動小数点32ビット型"),
    QN_D3D9_OPTIONAL(29, (D3DFMT_A8R8G8B8), L"２チャンネル整数 8 ビット型", L"２チャンネル整数8ビット型"),
    QN_D3D9_OPTIONAL(30, (D3DFMT_G16R16, F16I4), L"２チャンネル整数 16 ビット型", L"２チャンネル整数16ビット型"),
    QN_D3D9_OPTIONAL(31, (D3DFMT_G16R16F, F16F4, F32F4), L"２チャンネル浮動小数点 16 ビット型",
                     L"２チャンネル浮動小数点16ビット型"),
    QN_D3D9_OPTIONAL(32, (D3DFMT_G32R32F, F32F4, F16F4), L"２チャンネル浮動小数点 32 ビット型",
                     L"２チャンネル浮動小数点32ビット型"),
    QN_D3D9_OPTIONAL(33, (NONE), L"描画用 16bit ", L"描画用 16bit "),
    QN_D3D9_OPTIONAL(34, (D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5), L"描画用 32bit ", L"描画用 32bit "),
    QN_D3D9_OPTIONAL(35, (D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4), L"描画用アルファ付き 32bit ",
                     L"描画用アルファ付き 32bit "),
    QN_D3D9_OPTIONAL(36, (F16I4), L"描画用 ABGR 整数 16 ビット型", L"描画用ABGR整数16ビット型"),
    QN_D3D9_OPTIONAL(37, (F16F4), L"描画用 ABGR 浮動小数点 16 ビット型", L"描画用ABGR浮動小数点16ビット型"),
    QN_D3D9_OPTIONAL(38, (F32F4, F16F4), L"描画用 ABGR 浮動小数点 32 ビット型", L"描画用ABGR浮動小数点32ビット型"),
    QN_D3D9_OPTIONAL(39, (D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8), L"描画用１チャンネル整数 8 ビット型",
                     L"描画用１チャンネル整数8ビット型"),
    QN_D3D9_OPTIONAL(40, (D3DFMT_L16, D3DFMT_G16R16, F16I4), L"描画用１チャンネル整数 16 ビット型",
                     L"描画用１チャンネル整数16ビット型"),
    QN_D3D9_OPTIONAL(41, (D3DFMT_R16F, D3DFMT_G16R16F, F16F4, F32F4), L"描画用１チャンネル浮動小数点 16 ビット型",
                     L"描画用１チャンネル浮動小数点16ビット型"),
    QN_D3D9_OPTIONAL(42, (D3DFMT_R32F, D3DFMT_G32R32F, F32F4, F16F4), L"描画用１チャンネル浮動小数点 32 ビット型",
                     L"描画用１チャンネル浮動小数点32ビット型"),
    QN_D3D9_OPTIONAL(43, (D3DFMT_A8L8, D3DFMT_A8R8G8B8), L"描画用２チャンネル整数 8 ビット型",
                     L"描画用２チャンネル整数8ビット型"),
    QN_D3D9_OPTIONAL(44, (D3DFMT_G16R16, F16I4), L"描画用２チャンネル整数 16 ビット型",
                     L"描画用２チャンネル整数16ビット型"),
    QN_D3D9_OPTIONAL(45, (D3DFMT_G16R16F, F16F4, F32F4), L"描画用２チャンネル浮動小数点 16 ビット型",
                     L"描画用２チャンネル浮動小数点16ビット型"),
    QN_D3D9_OPTIONAL(46, (D3DFMT_G32R32F, F32F4, F16F4), L"描画用２チャンネル浮動小数点 32 ビット型",
                     L"描画用２チャンネル浮動小数点32ビット型"),
};
#undef QN_D3D9_OPTIONAL

// Entries at or above this index are queried with D3DUSAGE_RENDERTARGET.
constexpr int FIRST_RENDER_TARGET_ENTRY = 33;

// Asks the chosen adapter's HAL device whether a texture of this format and usage can be made
// while the screen uses D3D9DeviceState.screenFormat.
bool FormatPasses(D3DFORMAT format, DWORD usage)
{
    return SUCCEEDED(G_D3D9_ApiCheckDeviceFormat(static_cast<UINT>(G_D3D9_ChosenAdapter()), D3DDEVTYPE_HAL,
                                                 D3D9DeviceState.screenFormat, usage, D3DRTYPE_TEXTURE, format));
}

// The render-target entries name X1R5G5B5 as R5G5B5.
const char *EntryFormatName(int index, D3DFORMAT format)
{
    // Only the two render-target colour entries log X1R5G5B5 under this other name; every other
    // entry logs the table's name.
    if (format == D3DFMT_X1R5G5B5 && (index == 33 || index == 34)) return "D3DFMT_R5G5B5";
    return G_D3D9_FormatName(format);
}

// Chooses one entry; false when a required entry has no format.
bool ChooseEntry(const CheckedEntry &entry)
{
    D3DFORMAT *formats = D3D9DeviceState.textureFormats.formats;
    // A local copy, because the table is constexpr and entry 33 must replace its candidates.
    D3DFORMAT candidates[4] = {entry.candidates[0], entry.candidates[1], entry.candidates[2], entry.candidates[3]};
    // Example: a screen in R5G6B5 tries R5G6B5, X1R5G5B5, X8R8G8B8; any other screen format tries
    // X1R5G5B5 first; the fourth slot stays NONE.
    if (entry.index == 33) {
        // The screen's own 16-bit format first.
        const bool r5g6b5 = D3D9DeviceState.screenFormat == D3DFMT_R5G6B5;
        candidates[0] = r5g6b5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
        candidates[1] = r5g6b5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
        candidates[2] = D3DFMT_X8R8G8B8;
    }
    const DWORD usage = entry.index >= FIRST_RENDER_TARGET_ENTRY ? D3DUSAGE_RENDERTARGET : 0;
    D3DFORMAT chosen = NONE;
    // The first candidate the device accepts wins; later ones are not queried.
    for (D3DFORMAT candidate : candidates) {
        if (candidate == NONE) break;
        if (FormatPasses(candidate, usage)) {
            chosen = candidate;
            break;
        }
    }
    // A DXT entry stores its fallback's format when unsupported and always returns true, so it
    // never stops the DXT list.
    if (entry.dxt) {
        const bool passed = chosen != NONE;
        formats[entry.index] = passed ? chosen : formats[entry.fallbackEntry];
        wchar_t available[64];
        // %hs takes the narrow name; this text is built every time but logged only when a format
        // passed.
        wsprintfW(available, L"%hs です", G_D3D9_FormatName(chosen));
        // The chosen text goes through D3D9SjisText to become the narrow argument of the log line.
        D3D9LogNarrow(entry.line, D3D9SjisText(passed ? available : L"使えません").text);
        return true;
    }
    // For entry 7 with no passing X8R8G8B8, this copies entry 6's 16-bit format, so the 32-bit
    // slot is never left empty.
    if (chosen == NONE && entry.fallbackEntry != NO_FALLBACK) chosen = formats[entry.fallbackEntry];
    formats[entry.index] = chosen;
    // A required entry returns false here after its line is logged; the stored NONE stays in the
    // table.
    if (chosen == NONE) {
        WriteLogTextUtf16(entry.missing);
        return !entry.required;
    }
    D3D9LogNarrow(entry.line, EntryFormatName(entry.index, chosen));
    return true;
}

// Stops at the first required entry with no format; the entries after it keep the NONE the reset
// gave them.
bool ChooseEntries(const CheckedEntry *entries, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!ChooseEntry(entries[i])) return false;
    return true;
}

// The screen format serves as both adapter and render-target format; G_D3D9_CheckDepthFormat
// returning 0 means the depth format passes.
bool DepthPasses(D3DFORMAT format)
{
    const D3DFORMAT screen = D3D9DeviceState.screenFormat;
    return G_D3D9_CheckDepthFormat(static_cast<UINT>(G_D3D9_ChosenAdapter()), D3DDEVTYPE_HAL, screen, screen,
                                   format) == 0;
}

// The three depth settings. 16 bits is always D16; 24 bits takes D16 untested
// when neither wider format passes; 32 bits without a passing candidate takes
// the 24-bit choice, which its line then names.
void ChooseDepthFormats()
{
    D3DFORMAT *depth = D3D9DeviceState.depthFormats;
    // Stored untested: slot 0 is D16 on every device.
    depth[0] = D3DFMT_D16;
    // Example: D32 passes but D24X8 does not, so the 24-bit slot takes D32; if neither passes it
    // takes D16.
    depth[1] = DepthPasses(D3DFMT_D24X8) ? D3DFMT_D24X8 : DepthPasses(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
    // The 24-bit choice is the result when none of the three candidates below passes.
    depth[2] = depth[1];
    // Widest first, so a device that passes D32 gets D32 in the 32-bit slot.
    for (D3DFORMAT candidate : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16}) {
        if (DepthPasses(candidate)) {
            depth[2] = candidate;
            break;
        }
    }
    D3D9LogNarrow(L"16bit Zバッファフォーマットは %s です", G_D3D9_FormatName(depth[0]));
    D3D9LogNarrow(L"24bit Zバッファフォーマットは %s です", G_D3D9_FormatName(depth[1]));
    D3D9LogNarrow(L"32bit Zバッファフォーマットは %s です", G_D3D9_FormatName(depth[2]));
}

} // namespace

// A linear search of FORMAT_NAMES; a format not listed, NONE among them, gets an empty name.
const char *G_D3D9_FormatName(D3DFORMAT format)
{
    for (const FormatName &name : FORMAT_NAMES)
        if (name.format == format) return name.name;
    return "";
}

D3D9SjisText::D3D9SjisText(const wchar_t *wide)
{
    // A conversion that reports zero or an error leaves the fixed buffer as an empty string, never
    // with undefined contents.
    if (TranscodeText(wide, ENCODING_UTF16LE, text, sizeof text, ENCODING_SHIFTJIS) <= 0) text[0] = '\0';
}

// Returns -1 only when a required colour entry has no format; the order of steps matters, because
// the copies and the DXT fallbacks read colour entries chosen before them.
int G_D3D9_ChooseFormats()
{
    D3DFORMAT *formats = D3D9DeviceState.textureFormats.formats;
    // Every slot starts as NONE, so an entry skipped after a failure, or never checked, reads as
    // having no format.
    for (int i = 0; i < D3D9_TEXTURE_FORMAT_COUNT; ++i) formats[i] = NONE;
    ChooseDepthFormats();
    if (!ChooseEntries(COLOR_ENTRIES, sizeof COLOR_ENTRIES / sizeof COLOR_ENTRIES[0])) return -1;
    // The screen-depth entries copy the 16- or 32-bit ones.
    const bool screen16 = GraphicsState.colorBits == 16;
    // For i = 0, 2, 4 with a 16-bit screen, slots 0 and 1 copy 6, slots 2 and 3 copy 8, and slots
    // 4 and 5 copy 10; any other colour depth copies 7, 9 and 11.
    for (int i = 0; i < 6; i += 2) {
        formats[i] = formats[i + 1] = formats[6 + i + (screen16 ? 0 : 1)];
    }
    // The result is ignored because no DXT entry can fail.
    ChooseEntries(DXT_ENTRIES, sizeof DXT_ENTRIES / sizeof DXT_ENTRIES[0]);
    // The result is ignored because no channel entry is required, so each missing format is only
    // logged.
    ChooseEntries(CHANNEL_ENTRIES, sizeof CHANNEL_ENTRIES / sizeof CHANNEL_ENTRIES[0]);
    const bool screen32 = GraphicsState.colorBits == 32;
    // With a 32-bit screen, slot 47 takes the 32-bit render-target colour format and slot 48 the
    // alpha-test 32-bit one; otherwise they take entries 33 and 10.
    formats[47] = formats[screen32 ? 34 : 33];
    formats[48] = formats[screen32 ? 11 : 10];
    return 0;
}

} // namespace Quarn
