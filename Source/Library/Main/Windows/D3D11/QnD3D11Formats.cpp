// The formats of the Direct3D 11 back end: the depth-buffer formats of 16, 24
// and 32 bits and the DXGI format of each engine colour-format index, both
// chosen from the device's answers at every device creation and logged as
// they are chosen, and the colour data of the formats a graph can be read
// back in. Device creation fills the tables; graph textures, render targets,
// depth buffers and read-back read them.

#include "Windows/D3D11/QnD3D11.h"

#include "Base/QnLog.h"
#include "Graphics/QnFormatColorTable.h"
#include "Graphics/QnGraphicsState.h"

namespace Quarn {

namespace {

// The support bits a row demands; Supports accepts a format only when the device reports every one
// of them.
constexpr UINT SUPPORT_TEXTURE = D3D11_FORMAT_SUPPORT_TEXTURE2D;
// Render-target rows ask for both bits, so a format the device reports as a 2D texture but not as
// a render target is passed over.
constexpr UINT SUPPORT_RENDER_TARGET = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;
constexpr UINT SUPPORT_DEPTH = D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;

// The published names of the formats the tables may choose.
struct FormatName {
    DXGI_FORMAT format;
    const wchar_t *name;
};
// Builds each row from the bare suffix, so the logged name is the full enumerator spelling:
// R8_UNORM gives L"DXGI_FORMAT_R8_UNORM".
#define QN_D3D11_FORMAT_NAME(f) {DXGI_FORMAT_##f, L"DXGI_FORMAT_" #f}
constexpr FormatName FORMAT_NAMES[] = {
    QN_D3D11_FORMAT_NAME(R8G8B8A8_UNORM),     QN_D3D11_FORMAT_NAME(BC1_UNORM),
    QN_D3D11_FORMAT_NAME(BC2_UNORM),          QN_D3D11_FORMAT_NAME(BC3_UNORM),
    QN_D3D11_FORMAT_NAME(R16G16B16A16_UNORM), QN_D3D11_FORMAT_NAME(R16G16B16A16_FLOAT),
    QN_D3D11_FORMAT_NAME(R32G32B32A32_FLOAT), QN_D3D11_FORMAT_NAME(R8_UNORM),
    QN_D3D11_FORMAT_NAME(R8G8_UNORM),         QN_D3D11_FORMAT_NAME(R16_UNORM),
    QN_D3D11_FORMAT_NAME(R16G16_UNORM),       QN_D3D11_FORMAT_NAME(R16_FLOAT),
    QN_D3D11_FORMAT_NAME(R16G16_FLOAT),       QN_D3D11_FORMAT_NAME(R32_FLOAT),
    QN_D3D11_FORMAT_NAME(R32G32_FLOAT),       QN_D3D11_FORMAT_NAME(B5G6R5_UNORM),
    QN_D3D11_FORMAT_NAME(B8G8R8X8_UNORM),     QN_D3D11_FORMAT_NAME(D16_UNORM),
    QN_D3D11_FORMAT_NAME(D24_UNORM_S8_UINT),  QN_D3D11_FORMAT_NAME(D32_FLOAT),
};
#undef QN_D3D11_FORMAT_NAME

// Linear search over the twenty names; a format missing from FORMAT_NAMES is logged with an empty
// name rather than failing.
const wchar_t *NameOf(DXGI_FORMAT format)
{
    for (const FormatName &row : FORMAT_NAMES)
        if (row.format == format) return row.name;
    return L"";
}

// True only when the device query returns S_OK and every wanted bit is set; a failed query counts
// as unsupported.
bool Supports(DXGI_FORMAT format, UINT wanted)
{
    UINT support = 0;
    return G_D3D11_ApiCheckFormatSupport(format, &support) == S_OK && (support & wanted) == wanted;
}

// ---- Depth ------------------------------------------------------------------------------------------

// A depth entry: the format tested, the texture's and the view's, and the log line.
struct DepthRow {
    DXGI_FORMAT tested;
    DXGI_FORMAT resource;
    DXGI_FORMAT view;
    const wchar_t *text;
};
// Indexed by depth slot (16, 24, 32 bits in that order), which the fill loop relies on when a slot
// copies the one before it; the 24- and 32-bit rows create the texture in a typeless format and
// view it with the depth format.
constexpr DepthRow DEPTH_ROWS[D3D11_DEPTH_FORMAT_COUNT] = {
    {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D16_UNORM, L"16bit Zバッファフォーマットは %s です"},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
     L"24bit Zバッファフォーマットは %s です"},
    {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, L"32bit Zバッファフォーマットは %s です"},
};

// ---- Colour ----------------------------------------------------------------------------------------------

constexpr int CANDIDATE_MAX = 4;

// An entry chosen from candidates: the first the device takes with the
// support asked is stored and logged with its name, else 0 and the
// not-found text.
struct ColorRow {
    // The engine colour-format index written in D3D11DeviceState.colorFormats.formats.
    int index;
    // The support bits every candidate of the row is tested against.
    UINT support;
    // Tried in order; rows with fewer than four candidates are zero-filled, which is
    // DXGI_FORMAT_UNKNOWN, and the fill loop skips those.
    DXGI_FORMAT candidates[CANDIDATE_MAX];
    const wchar_t *found;
    const wchar_t *notFound;
};
#define QN_F(f) DXGI_FORMAT_##f
// Each row is resolved on its own and the first accepted candidate wins, so candidate order is
// preference order; a later candidate may be wider or, as for index 24, narrower
// (R16G16B16A16_FLOAT standing in for R32G32B32A32_FLOAT).
constexpr ColorRow COLOR_ROWS[] = {
    {22, SUPPORT_TEXTURE, {QN_F(R16G16B16A16_UNORM)}, L"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {23, SUPPORT_TEXTURE, {QN_F(R16G16B16A16_FLOAT)}, L"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {24, SUPPORT_TEXTURE, {QN_F(R32G32B32A32_FLOAT), QN_F(R16G16B16A16_FLOAT)},
     L"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {25, SUPPORT_TEXTURE, {QN_F(R8_UNORM), QN_F(R8G8_UNORM), QN_F(R8G8B8A8_UNORM)},
     L"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {26, SUPPORT_TEXTURE, {QN_F(R16_UNORM), QN_F(R16G16_UNORM), QN_F(R16G16B16A16_UNORM)},
     L"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {27, SUPPORT_TEXTURE, {QN_F(R16_FLOAT), QN_F(R16G16_FLOAT), QN_F(R16G16B16A16_FLOAT), QN_F(R32G32B32A32_FLOAT)},
     L"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {28, SUPPORT_TEXTURE, {QN_F(R32_FLOAT), QN_F(R32G32_FLOAT), QN_F(R32G32B32A32_FLOAT), QN_F(R16G16B16A16_FLOAT)},
     L"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {29, SUPPORT_TEXTURE, {QN_F(R8G8_UNORM), QN_F(R8G8B8A8_UNORM)},
     L"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {30, SUPPORT_TEXTURE, {QN_F(R16G16_UNORM), QN_F(R16G16B16A16_UNORM)},
     L"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {31, SUPPORT_TEXTURE, {QN_F(R16G16_FLOAT), QN_F(R16G16B16A16_FLOAT), QN_F(R32G32B32A32_FLOAT)},
     L"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {32, SUPPORT_TEXTURE, {QN_F(R32G32_FLOAT), QN_F(R32G32B32A32_FLOAT), QN_F(R16G16B16A16_FLOAT)},
     L"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {33, SUPPORT_RENDER_TARGET, {QN_F(B5G6R5_UNORM), QN_F(B8G8R8X8_UNORM), QN_F(R8G8B8A8_UNORM)},
     L"描画用 16bit カラーフォーマットは %s です",
     L"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {34, SUPPORT_RENDER_TARGET, {QN_F(B8G8R8X8_UNORM), QN_F(R8G8B8A8_UNORM)}, L"描画用 32bit カラーフォーマットは %s です",
     L"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {35, SUPPORT_RENDER_TARGET, {QN_F(R8G8B8A8_UNORM)}, L"描画用アルファ付き 32bit カラーフォーマットは %s です",
     L"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {36, SUPPORT_RENDER_TARGET, {QN_F(R16G16B16A16_UNORM)}, L"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {37, SUPPORT_RENDER_TARGET, {QN_F(R16G16B16A16_FLOAT)},
     L"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {38, SUPPORT_RENDER_TARGET, {QN_F(R32G32B32A32_FLOAT), QN_F(R16G16B16A16_FLOAT)},
     L"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {39, SUPPORT_RENDER_TARGET, {QN_F(R8_UNORM), QN_F(R8G8_UNORM), QN_F(R8G8B8A8_UNORM)},
     L"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {40, SUPPORT_RENDER_TARGET, {QN_F(R16_UNORM), QN_F(R16G16_UNORM), QN_F(R16G16B16A16_UNORM)},
     L"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {41, SUPPORT_RENDER_TARGET,
     {QN_F(R16_FLOAT), QN_F(R16G16_FLOAT), QN_F(R16G16B16A16_FLOAT), QN_F(R32G32B32A32_FLOAT)},
     L"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {42, SUPPORT_RENDER_TARGET,
     {QN_F(R32_FLOAT), QN_F(R32G32_FLOAT), QN_F(R32G32B32A32_FLOAT), QN_F(R16G16B16A16_FLOAT)},
     L"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {43, SUPPORT_RENDER_TARGET, {QN_F(R8G8_UNORM), QN_F(R8G8B8A8_UNORM)},
     L"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {44, SUPPORT_RENDER_TARGET, {QN_F(R16G16_UNORM), QN_F(R16G16B16A16_UNORM)},
     L"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {45, SUPPORT_RENDER_TARGET, {QN_F(R16G16_FLOAT), QN_F(R16G16B16A16_FLOAT), QN_F(R32G32B32A32_FLOAT)},
     L"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {46, SUPPORT_RENDER_TARGET, {QN_F(R32G32_FLOAT), QN_F(R32G32B32A32_FLOAT), QN_F(R16G16B16A16_FLOAT)},
     L"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     L"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
};

// The block-compressed entries: the format, or the plain entry copied when
// the device lacks it (the image is then decompressed before upload). DXT2
// and DXT4 have no DXGI format at all.
struct DxtRow {
    // The table index written.
    int index;
    DXGI_FORMAT format;      // DXGI_FORMAT_UNKNOWN: never available
    // The index whose already-filled entry is copied when the format is not usable.
    int fallbackIndex;
    const wchar_t *text;     // "%s" takes the format's phrase or "使えません"
};
// Processed only after indices 0 to 11 are set, so both fallback indices, 9 and 10, read
// R8G8B8A8_UNORM.
constexpr DxtRow DXT_ROWS[] = {
    {12, QN_F(BC1_UNORM), 10, L"ＤＸＴ１テクスチャフォーマットは%s"},
    {13, QN_F(UNKNOWN), 9, L"ＤＸＴ２テクスチャフォーマットは使えません"},
    {14, QN_F(BC2_UNORM), 9, L"ＤＸＴ３テクスチャフォーマットは%s"},
    {15, QN_F(UNKNOWN), 9, L"ＤＸＴ４テクスチャフォーマットは使えません"},
    {16, QN_F(BC3_UNORM), 9, L"ＤＸＴ５テクスチャフォーマットは%s"},
};
#undef QN_F

// The colour data of the formats a graph can be read back in: masks for the
// packed ones, channels x bits for the others.
constexpr FormatColorRow<DXGI_FORMAT> FORMAT_COLOR_ROWS[] = {
    {DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
    {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 0, 0, 0, 0, 0, 4, 16, 0},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 0, 0, 0, 0, 4, 16, 1},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0, 0, 4, 32, 1},
    {DXGI_FORMAT_R8_UNORM, 0, 0, 0, 0, 0, 1, 8, 0},
    {DXGI_FORMAT_R16_UNORM, 0, 0, 0, 0, 0, 1, 16, 0},
    {DXGI_FORMAT_R16_FLOAT, 0, 0, 0, 0, 0, 1, 16, 1},
    {DXGI_FORMAT_R32_FLOAT, 0, 0, 0, 0, 0, 1, 32, 1},
    {DXGI_FORMAT_R8G8_UNORM, 0, 0, 0, 0, 0, 2, 8, 0},
    {DXGI_FORMAT_R16G16_UNORM, 0, 0, 0, 0, 0, 2, 16, 0},
    {DXGI_FORMAT_R16G16_FLOAT, 0, 0, 0, 0, 0, 2, 16, 1},
    {DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0, 0, 2, 32, 1},
};
// Adding a read-back format means raising D3D11_FORMAT_COLOR_DATA_COUNT as well, or the build
// stops here.
static_assert(sizeof FORMAT_COLOR_ROWS / sizeof FORMAT_COLOR_ROWS[0] == D3D11_FORMAT_COLOR_DATA_COUNT);

// Table slots filled last from other entries rather than from a device test.
constexpr int SCREEN_DEPTH_RENDER_TARGET = 47;
constexpr int MASK_SCREEN = 48;

} // namespace

// Runs slot by slot upward so a fallback can read the slot below: with D24 supported but D32_FLOAT
// not, slot 2 gets R24G8_TYPELESS and D24_UNORM_S8_UINT; with neither, slots 1 and 2 both end as
// D16_UNORM. Always returns 0.
int G_D3D11_FillDepthFormatTable()
{
    D3D11DepthFormatTable &table = D3D11DeviceState.depthFormats;
    for (int i = 0; i < D3D11_DEPTH_FORMAT_COUNT; ++i) {
        const DepthRow &row = DEPTH_ROWS[i];
        // 16 bits is always taken; a deeper format the device lacks repeats the one below.
        if (i == 0 || Supports(row.tested, SUPPORT_DEPTH)) {
            table.resourceFormats[i] = row.resource;
            table.viewFormats[i] = row.view;
        } else {
            table.resourceFormats[i] = table.resourceFormats[i - 1];
            table.viewFormats[i] = table.viewFormats[i - 1];
        }
        // The view format is logged, so a slot that fell back logs the lower format's name.
        WriteLogFormatUtf16(row.text, NameOf(table.viewFormats[i]));
    }
    return 0;
}

// Order matters: the first twelve entries must be set before the block-compressed rows copy their
// fallbacks, and the colour rows before the screen entry reads index 33 or 34.
int G_D3D11_FillColorFormatTable()
{
    DXGI_FORMAT *formats = D3D11DeviceState.colorFormats.formats;
    // Without R8G8B8A8_UNORM as a 2D texture, the log call's result is returned and no table entry
    // is written this time.
    if (!Supports(DXGI_FORMAT_R8G8B8A8_UNORM, SUPPORT_TEXTURE))
        return WriteLogTextUtf16(L"使用できるカラーフォーマットが見つかりませんでした\n");
    WriteLogFormatUtf16(L"カラーフォーマットは %s です", NameOf(DXGI_FORMAT_R8G8B8A8_UNORM));
    // Indices 0 to 11 all share R8G8B8A8_UNORM, tested only by the check above.
    for (int i = 0; i < 12; ++i) formats[i] = DXGI_FORMAT_R8G8B8A8_UNORM;

    for (const DxtRow &row : DXT_ROWS) {
        const bool usable = row.format != DXGI_FORMAT_UNKNOWN && Supports(row.format, SUPPORT_TEXTURE);
        // Example: a device without BC1_UNORM gets formats[12] = formats[10], that is
        // R8G8B8A8_UNORM; the DXT2 and DXT4 rows always copy index 9.
        formats[row.index] = usable ? row.format : formats[row.fallbackIndex];
        // Rows with no DXGI format log their fixed text, which has no %s to fill.
        if (row.format == DXGI_FORMAT_UNKNOWN) {
            WriteLogFormatUtf16(row.text);
            continue;
        }
        // Holds the unusable phrase by default; a usable format overwrites it with a phrase built
        // around the format's name.
        wchar_t phrase[64] = L"使えません";
        if (usable) wsprintfW(phrase, L" %s です", NameOf(row.format));
        WriteLogFormatUtf16(row.text, phrase);
    }

    for (const ColorRow &row : COLOR_ROWS) {
        // Reset first so a row with no accepted candidate ends as DXGI_FORMAT_UNKNOWN instead of
        // keeping a format chosen at an earlier device creation.
        formats[row.index] = DXGI_FORMAT_UNKNOWN;
        for (DXGI_FORMAT candidate : row.candidates) {
            // Example: for index 25 on a device that lacks R8_UNORM but takes R8G8_UNORM, the
            // first candidate is skipped and R8G8_UNORM is stored.
            if (candidate == DXGI_FORMAT_UNKNOWN || !Supports(candidate, row.support)) continue;
            formats[row.index] = candidate;
            break;
        }
        // A found row logs the stored format's name; a row left UNKNOWN logs its not-found line,
        // and the fill still returns 0.
        if (formats[row.index] != DXGI_FORMAT_UNKNOWN) WriteLogFormatUtf16(row.found, NameOf(formats[row.index]));
        else WriteLogTextUtf16(row.notFound);
    }

    // A colour depth of exactly 32 bits takes index 34's render format and any other depth index
    // 33's, which is itself UNKNOWN when that row found nothing.
    formats[SCREEN_DEPTH_RENDER_TARGET] = formats[GraphicsState.colorBits == 32 ? 34 : 33];
    // Set without any support test.
    formats[MASK_SCREEN] = DXGI_FORMAT_R8_UNORM;
    return 0;
}

const COLORFORMAT *G_D3D11_GetFormatColorData(DXGI_FORMAT format)
{
    // Resolves through the shared LookupFormatColorData over FORMAT_COLOR_ROWS, with
    // D3D11DeviceState's formatColorData and formatColorDataMade passed as its storage.
    return LookupFormatColorData(FORMAT_COLOR_ROWS, D3D11DeviceState.formatColorData, D3D11DeviceState.formatColorDataMade,
                                 format);
}

} // namespace Quarn
