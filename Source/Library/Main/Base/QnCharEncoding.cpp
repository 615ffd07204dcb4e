// Text encodings and transcoding: how a character is measured, read and
// written in each encoding the engine knows, the code-page tables that map
// the table encodings to Unicode, and the conversions of one character, of a
// terminated string and of arrays of 32-bit codes. Owns CodePageTables. Every
// string, print, scan, path, log and file operation of the engine converts
// through here; nothing here allocates, logs or locks.
//
// Each encoding is a "form" (unit size, length of the character at a
// pointer, decoding, encoding); the public per-character functions dispatch
// on the encoding id to a form, and the direct string loops between Shift-JIS
// and the Unicode encodings are one template instantiated per pair.

#include "Base/QnChar.h"
#include "File/QnArchive_Codec.h"
#include "Base/QnCharCodePages.h"

#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

namespace Quarn {

CodePageTablesRecord CodePageTables;

namespace {

using Byte = uint8_t;

constexpr int TABLE_SHIFTJIS = 0;

// Index into CodePageTables, or -1 for an encoding without a table.
int TableIndexOf(TextEncoding encoding)
{
    switch (encoding) {
    case ENCODING_SHIFTJIS: return 0;
    case ENCODING_GB2312: return 1;
    case ENCODING_UHC: return 2;
    case ENCODING_BIG5: return 3;
    case ENCODING_WINDOWS_1252: return 4;
    case ENCODING_SINGLE_BYTE_TABLE: return 5;
    default: return -1;
    }
}

bool IsUnicodeEncoding(TextEncoding encoding)
{
    return encoding == ENCODING_UTF16LE || encoding == ENCODING_UTF16BE || encoding == ENCODING_UTF32LE ||
           encoding == ENCODING_UTF32BE || encoding == ENCODING_UTF8;
}

void EnsureCodePageTables()
{
    if (std::atomic_ref<int32_t>(CodePageTables.built).load(std::memory_order_acquire) == 0) BuildCodePageTables();
}

// A Unicode value has no code-page code when the table gives none; reverse[0]
// is left out on purpose, since it holds an undefined code, not a character.
uint32_t ReverseLookup(int table, uint32_t unicode)
{
    if (unicode == 0 || unicode > 0xFFFF) return 0;
    return CodePageTables.pages[table].reverse[unicode];
}

// ---- Forms ----------------------------------------------------------------
// Length: bytes the character at p declares from its first unit; -1 when the
// first unit is invalid. Decode: the code of a character of that length.
// Size: bytes a code takes, 0 when it cannot be encoded. Store: writes them.

template <bool (*IsLead)(Byte)>
struct DoubleByteForm {
    static constexpr int unit = 1;
    static int Length(const Byte *p) { return IsLead(p[0]) ? 2 : 1; }
    static uint32_t Decode(const Byte *p, int length) { return length == 2 ? p[0] * 256u + p[1] : p[0]; }
    static int Size(uint32_t code) { return code < 256 ? 1 : 2; }
    static void Store(uint32_t code, Byte *out)
    {
        if (code < 256) {
            out[0] = static_cast<Byte>(code);
        } else {
            out[0] = static_cast<Byte>(code >> 8);
            out[1] = static_cast<Byte>(code);
        }
    }
};

constexpr bool IsShiftJisLead(Byte b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool IsHighBitLead(Byte b) { return (b & 0x80) != 0; }

using ShiftJisForm = DoubleByteForm<IsShiftJisLead>;
using HighBitDoubleByteForm = DoubleByteForm<IsHighBitLead>;

struct SingleByteForm {
    static constexpr int unit = 1;
    static int Length(const Byte *) { return 1; }
    static uint32_t Decode(const Byte *p, int) { return p[0]; }
    static int Size(uint32_t) { return 1; }
    static void Store(uint32_t code, Byte *out) { out[0] = static_cast<Byte>(code); }
};

template <bool BigEndian>
struct Utf16Form {
    static constexpr int unit = 2;
    static uint32_t Unit(const Byte *p) { return BigEndian ? (p[0] << 8u) | p[1] : (p[1] << 8u) | p[0]; }
    static void PutUnit(uint32_t value, Byte *out)
    {
        out[BigEndian ? 0 : 1] = static_cast<Byte>(value >> 8);
        out[BigEndian ? 1 : 0] = static_cast<Byte>(value);
    }
    // Only the high byte is tested, so any unit 0xD800-0xDBFF starts a pair.
    static int Length(const Byte *p)
    {
        const Byte high = p[BigEndian ? 0 : 1];
        return high >= 0xD8 && high <= 0xDB ? 4 : 2;
    }
    // The second unit's low ten bits are taken whatever its high bits say.
    static uint32_t Decode(const Byte *p, int length)
    {
        if (length == 2) return Unit(p);
        return ((Unit(p) & 0x3FF) << 10 | (Unit(p + 2) & 0x3FF)) + 0x10000;
    }
    static int Size(uint32_t code) { return code > 0x10FFFF ? 0 : code > 0xFFFF ? 4 : 2; }
    static void Store(uint32_t code, Byte *out)
    {
        if (code <= 0xFFFF) {
            PutUnit(code, out);
        } else {
            PutUnit(0xD800 + ((code - 0x10000) >> 10), out);
            PutUnit(0xDC00 + (code & 0x3FF), out + 2);
        }
    }
};

template <bool BigEndian>
struct Utf32Form {
    static constexpr int unit = 4;
    static int Length(const Byte *) { return 4; }
    static uint32_t Decode(const Byte *p, int)
    {
        if (BigEndian) return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    static int Size(uint32_t) { return 4; }
    static void Store(uint32_t code, Byte *out)
    {
        for (int i = 0; i < 4; ++i) out[BigEndian ? 3 - i : i] = static_cast<Byte>(code >> (8 * i));
    }
};

// UTF-8 in its original form of up to six bytes and 31 bits. Continuation
// bytes are not checked, so malformed input decodes to some code instead of
// ending the text.
struct Utf8Form {
    static constexpr int unit = 1;
    static int Length(const Byte *p)
    {
        const Byte b = p[0];
        if (b < 0x80) return 1;
        if ((b & 0xE0) == 0xC0) return 2;
        if ((b & 0xF0) == 0xE0) return 3;
        if ((b & 0xF8) == 0xF0) return 4;
        if ((b & 0xFC) == 0xF8) return 5;
        if ((b & 0xFE) == 0xFC) return 6;
        return -1;
    }
    static uint32_t Decode(const Byte *p, int length)
    {
        if (length == 1) return p[0];
        uint32_t code = p[0] & (0x7Fu >> length);
        for (int i = 1; i < length; ++i) code = code << 6 | (p[i] & 0x3Fu);
        return code;
    }
    static int Size(uint32_t code)
    {
        if (code < 0x80) return 1;
        if (code < 0x800) return 2;
        if (code <= 0xFFFF) return 3;
        if (code <= 0x1FFFFF) return 4;
        if (code <= 0x3FFFFFF) return 5;
        if (code <= 0x7FFFFFFF) return 6;
        return 0;
    }
    static void Store(uint32_t code, Byte *out)
    {
        const int length = Size(code);
        if (length == 1) {
            out[0] = static_cast<Byte>(code);
            return;
        }
        out[0] = static_cast<Byte>((0xFF00u >> length) | (code >> (6 * (length - 1))));
        for (int i = 1; i < length; ++i) out[i] = static_cast<Byte>(0x80 | ((code >> (6 * (length - 1 - i))) & 0x3F));
    }
};

template <int Unit>
bool IsZeroUnit(const Byte *p)
{
    for (int i = 0; i < Unit; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Bytes of the character at p that lie before any terminator inside it: a
// lone lead byte, high surrogate or cut UTF-8 sequence never reaches past the
// terminator.
template <class Form>
int BytesBeforeTerminator(const Byte *p, int length)
{
    for (int i = Form::unit; i < length; i += Form::unit)
        if (IsZeroUnit<Form::unit>(p + i)) return i;
    return length;
}

// Reads one character: its length (> 0) and code; 0 at the terminator; -1
// for an invalid first unit or a character cut short by the terminator.
template <class Form>
int ReadChar(const Byte *p, uint32_t &code)
{
    if (IsZeroUnit<Form::unit>(p)) return 0;
    const int length = Form::Length(p);
    if (length < 0 || BytesBeforeTerminator<Form>(p, length) != length) return -1;
    code = Form::Decode(p, length);
    return length;
}

// Calls fn with the form of the encoding, or returns undefined.
template <class Result, class Fn>
Result WithForm(TextEncoding encoding, Result undefined, Fn &&fn)
{
    switch (encoding) {
    case ENCODING_SHIFTJIS: return fn(ShiftJisForm{});
    case ENCODING_GB2312:
    case ENCODING_UHC:
    case ENCODING_BIG5: return fn(HighBitDoubleByteForm{});
    case ENCODING_WINDOWS_1252:
    case ENCODING_SINGLE_BYTE_TABLE:
    case ENCODING_ASCII: return fn(SingleByteForm{});
    case ENCODING_UTF16LE: return fn(Utf16Form<false>{});
    case ENCODING_UTF16BE: return fn(Utf16Form<true>{});
    case ENCODING_UTF32LE: return fn(Utf32Form<false>{});
    case ENCODING_UTF32BE: return fn(Utf32Form<true>{});
    case ENCODING_UTF8: return fn(Utf8Form{});
    default: return undefined;
    }
}

// ---- Direct loops ---------------------------------------------------------
// Sources give Unicode values; destinations turn a Unicode value into a code
// of their form, or refuse it (the character is skipped). Each pair keeps
// reading after a character that does not fit, so a shorter one may still.

// Besides reading or writing, each side says whether its ASCII is plain ASCII
// in units of asciiUnit bytes (0: never), for the ASCII pieces below.

bool TableAsciiSame(int table) { return (CodePageTables.asciiSame >> table & 1) != 0; }

template <class Form>
struct UnicodeSource {
    static constexpr int unit = Form::unit;
    static constexpr int asciiUnit = std::is_same_v<Form, Utf8Form> ? 1 : std::is_same_v<Form, Utf16Form<false>> ? 2 : 0;
    static bool AsciiSame() { return true; }
    static int Read(const Byte *p, uint32_t &unicode) { return ReadChar<Form>(p, unicode); }
};

// Lead bytes of Shift-JIS as a table: one load and test instead of two range
// tests on the path every character takes.
constexpr auto SHIFTJIS_LEADS = [] {
    std::array<Byte, 256> leads{};
    for (int b = 0; b < 256; ++b) leads[b] = IsShiftJisLead(static_cast<Byte>(b)) ? 1 : 0;
    return leads;
}();

struct ShiftJisSource {
    static constexpr int unit = 1;
    static constexpr int asciiUnit = 1;
    static bool AsciiSame() { return TableAsciiSame(TABLE_SHIFTJIS); }
    // ReadChar<ShiftJisForm> spelled out: this loop carries most narrow text.
    static int Read(const Byte *p, uint32_t &unicode)
    {
        const uint16_t *forward = CodePageTables.pages[TABLE_SHIFTJIS].forward;
        const unsigned first = p[0];
        if (!SHIFTJIS_LEADS[first]) {
            unicode = forward[first];
            return first != 0;
        }
        const unsigned second = p[1];
        if (second == 0) return -1;
        unicode = forward[first << 8 | second];
        return 2;
    }
};

// UTF-16LE with the common case first: one unit that is neither the
// terminator nor the start of a pair.
template <>
struct UnicodeSource<Utf16Form<false>> {
    using Form = Utf16Form<false>;
    static constexpr int unit = 2;
    static constexpr int asciiUnit = 2;
    static bool AsciiSame() { return true; }
    static int Read(const Byte *p, uint32_t &unicode)
    {
        uint16_t first;
        std::memcpy(&first, p, 2);
        if (first - 0xD800u < 0x400u) return ReadChar<Form>(p, unicode);
        unicode = first;
        return first != 0 ? 2 : 0;
    }
};

// 1252 and 32764 through their forward tables (the generic path's pairs
// that have a loop of their own).
template <TextEncoding Encoding>
struct SingleByteTableSource {
    static constexpr int unit = 1;
    static constexpr int asciiUnit = 1;
    static bool AsciiSame() { return TableAsciiSame(TableIndexOf(Encoding)); }
    static int Read(const Byte *p, uint32_t &unicode)
    {
        unicode = CodePageTables.pages[TableIndexOf(Encoding)].forward[p[0]];
        return p[0] != 0;
    }
};

// A destination's Put writes a code of its form that was already measured
// (size, 1 or more) where the room is known to suffice.
template <class UnicodeForm>
struct UnicodeDestination {
    using Form = UnicodeForm;
    static constexpr int asciiUnit =
        std::is_same_v<Form, Utf8Form> ? 1 : std::is_same_v<Form, Utf16Form<false>> ? 2 : 0;
    static bool AsciiSame() { return true; }
    static bool FromUnicode(uint32_t unicode, uint32_t &code)
    {
        code = unicode;
        return true;
    }
    static void Put(uint32_t code, int size, Byte *out)
    {
        if constexpr (std::is_same_v<Form, Utf8Form>) {
            // The sizes text mostly has, without Store's general loop.
            if (size == 3) {
                out[0] = static_cast<Byte>(0xE0 | code >> 12);
                out[1] = static_cast<Byte>(0x80 | (code >> 6 & 0x3F));
                out[2] = static_cast<Byte>(0x80 | (code & 0x3F));
                return;
            }
            if (size == 1) {
                out[0] = static_cast<Byte>(code);
                return;
            }
        }
        Form::Store(code, out);
    }
};

struct ShiftJisDestination {
    using Form = ShiftJisForm;
    static constexpr int asciiUnit = 1;
    static bool AsciiSame() { return TableAsciiSame(TABLE_SHIFTJIS); }
    // ReverseLookup without its branches: reverse[0] is not a character.
    static bool FromUnicode(uint32_t unicode, uint32_t &code)
    {
        if (unicode > 0xFFFF) return false;
        const uint32_t found = CodePageTables.pages[TABLE_SHIFTJIS].reverse[unicode];
        code = unicode != 0 ? found : 0;
        return true;
    }
    // Both bytes are always stored, without a branch on the size: after a
    // one-byte code the second is junk that the next character or the
    // terminator overwrites, since either is written right there.
    static void Put(uint32_t code, int size, Byte *out)
    {
        const uint32_t swapped = (code >> 8 | code << 8) & 0xFFFF;
        const uint16_t bytes = static_cast<uint16_t>(size == 2 ? swapped : code);
        std::memcpy(out, &bytes, 2);
    }
};

// Raw bytes take the Unicode value itself, so half-width katakana from
// Shift-JIS (U+FF61-U+FF9F) do not fit.
struct RawByteDestination {
    using Form = SingleByteForm;
    static constexpr int asciiUnit = 1;
    static bool AsciiSame() { return true; }
    static bool FromUnicode(uint32_t unicode, uint32_t &code)
    {
        code = unicode;
        return unicode <= 0xFF;
    }
    static void Put(uint32_t code, int, Byte *out) { Form::Store(code, out); }
};

// The room one step of the unchecked loop may take: the longest character
// of the form (a six-byte UTF-8 sequence, a surrogate pair, a UTF-32 code)
// or a whole piece (below).
template <class Form>
constexpr int LONGEST_CHAR = Form::unit == 1 ? 6 : 4;

// ---- ASCII pieces ---------------------------------------------------------
// Where ASCII is the same character on both sides, a run of ASCII is
// converted 16 source bytes at a time. A piece is loaded only when it lies in
// the same 4 KiB page as its first byte, so it can never fault where reading
// that byte would not; bytes after the run's end are loaded but never used,
// and only a piece of ASCII throughout is stored whole, so nothing past the
// result is written.

constexpr uintptr_t PAGE_BYTES = 4096;

bool PieceStaysInPage(const Byte *p)
{
    return (reinterpret_cast<uintptr_t>(p) & (PAGE_BYTES - 1)) <= PAGE_BYTES - 16;
}

// A character 1-0x7F at p (UTF-16LE when the unit is 2 bytes).
template <int Unit>
bool StartsWithAscii(const Byte *p)
{
    if constexpr (Unit == 2) {
        if (p[1] != 0) return false;
    }
    return static_cast<unsigned>(p[0] - 1) < 0x7F;
}

__m128i LoadPiece(const Byte *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void StorePiece(Byte *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Stores a piece that is ASCII throughout in the destination's units.
template <int SourceUnit, int DestinationUnit>
void StoreAscii(__m128i piece, Byte *out)
{
    if constexpr (SourceUnit == 1 && DestinationUnit == 2) {
        StorePiece(out, _mm_unpacklo_epi8(piece, _mm_setzero_si128()));
        StorePiece(out + 16, _mm_unpackhi_epi8(piece, _mm_setzero_si128()));
    } else if constexpr (SourceUnit == 1) {
        StorePiece(out, piece);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(piece, piece));
    }
}

// Writes one character given as a Unicode value, or skips it when it does
// not exist in the destination; the room is known to suffice.
template <class Destination>
void PutUnicode(uint32_t unicode, Byte *&out)
{
    uint32_t code = 0;
    if (!Destination::FromUnicode(unicode, code)) return;
    const int size = Destination::Form::Size(code);
    if (size == 0) return;
    Destination::Put(code, size, out);
    out += size;
}

// One piece of source in units of SourceUnit bytes (16 bytes or 8 units)
// into units of DestinationUnit: Convert stores the run's characters and
// returns how many there were (at least 1: the loop calls it at an ASCII
// character only).
template <int SourceUnit, int DestinationUnit>
struct AsciiPiece {
    static constexpr bool available = SourceUnit != 0 && DestinationUnit != 0;
    static constexpr int units = SourceUnit == 0 ? 0 : 16 / SourceUnit;
    static constexpr int outputBytes = units * DestinationUnit;

    template <class Source, class Destination>
    static bool Usable() { return Source::AsciiSame() && Destination::AsciiSame(); }
    static bool Starts(const Byte *in) { return StartsWithAscii<SourceUnit>(in); }

    static int Convert(const Byte *in, Byte *&out)
    {
        const __m128i piece = LoadPiece(in);
        const int n = RunLength(piece);
        if (n < units) {
            for (int i = 0; i < n; ++i) {
                out[i * DestinationUnit] = in[i * SourceUnit];
                if constexpr (DestinationUnit == 2) out[i * 2 + 1] = 0;
            }
        } else {
            StoreAscii<SourceUnit, DestinationUnit>(piece, out);
        }
        out += n * DestinationUnit;
        return n * SourceUnit;
    }

    // Characters before the first one that is not ASCII or is the terminator.
    static int RunLength(__m128i piece)
    {
        const __m128i zero = _mm_setzero_si128();
        unsigned stop;
        if constexpr (SourceUnit == 1) {
            stop = static_cast<unsigned>(_mm_movemask_epi8(piece)) |
                   static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, zero)));
        } else {
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(piece, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
            const __m128i ok = _mm_andnot_si128(_mm_cmpeq_epi16(piece, zero), ascii);
            stop = ~static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0xFFFF;
        }
        return stop == 0 ? units : __builtin_ctz(stop) / SourceUnit;
    }
};

// A single-byte table into UTF-16LE: 16 bytes with no terminator among them
// are looked up one by one without any other test, or, when all are ASCII
// and the table keeps ASCII as it is, widened in one go.
template <TextEncoding Encoding>
struct TablePiece {
    static constexpr bool available = true;
    static constexpr int outputBytes = 32;

    template <class, class>
    static bool Usable() { return true; }
    static bool Starts(const Byte *in) { return in[0] != 0; }

    static int Convert(const Byte *in, Byte *&out)
    {
        const uint16_t *forward = CodePageTables.pages[TableIndexOf(Encoding)].forward;
        const __m128i piece = LoadPiece(in);
        const unsigned zero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, _mm_setzero_si128())));
        if (zero == 0) {
            if (_mm_movemask_epi8(piece) == 0 && TableAsciiSame(TableIndexOf(Encoding))) {
                StoreAscii<1, 2>(piece, out);
            } else {
#pragma GCC unroll 16
                for (int i = 0; i < 16; ++i) std::memcpy(out + 2 * i, &forward[in[i]], 2);
            }
            out += 32;
            return 16;
        }
        const int n = __builtin_ctz(zero);
        for (int i = 0; i < n; ++i) std::memcpy(out + 2 * i, &forward[in[i]], 2);
        out += 2 * n;
        return n;
    }
};

// The units of a run with neither a terminator nor the start of a pair into
// the destination, each as PutUnicode writes it.
template <class Destination>
void PutUnits(const Byte *in, int count, Byte *&out)
{
#pragma GCC unroll 8
    for (int i = 0; i < count; ++i) PutUnicode<Destination>(in[2 * i] | in[2 * i + 1] << 8, out);
}

// Shift-JIS has a code for every such unit (0 where the table has none,
// written as one byte like any code below 256), so a unit is one table load
// and a two-byte store without tests; after a one-byte code the second byte
// is junk that the next write covers, as in ShiftJisDestination::Put.
template <>
void PutUnits<ShiftJisDestination>(const Byte *in, int count, Byte *&out)
{
    const uint16_t *reverse = CodePageTables.pages[TABLE_SHIFTJIS].reverse;
    Byte *at = out;
#pragma GCC unroll 8
    for (int i = 0; i < count; ++i) {
        uint16_t unit;
        std::memcpy(&unit, in + 2 * i, 2);
        const uint32_t code = reverse[unit];
        const uint16_t bytes = static_cast<uint16_t>(code > 0xFF ? (code >> 8 | code << 8) & 0xFFFF : code);
        std::memcpy(at, &bytes, 2);
        at += code > 0xFF ? 2 : 1;
    }
    out = at;
}

// UTF-16LE into UTF-8 or Shift-JIS: eight units with neither a terminator
// nor the start of a pair among them are converted without those tests (and,
// when all are ASCII, packed in one go).
template <class Destination>
struct Utf16Piece {
    using Form = typename Destination::Form;
    static constexpr bool available = true;
    static constexpr int outputBytes = 8 * LONGEST_CHAR<Form>;

    template <class Source, class>
    static bool Usable() { return true; }
    static bool Starts(const Byte *) { return true; }

    static int Convert(const Byte *in, Byte *&out)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i piece = LoadPiece(in);
        const __m128i ends = _mm_or_si128(
            _mm_cmpeq_epi16(piece, zero),
            _mm_cmpeq_epi16(_mm_and_si128(piece, _mm_set1_epi16(static_cast<short>(0xFC00))),
                            _mm_set1_epi16(static_cast<short>(0xD800))));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(ends));
        if (stop == 0) {
            const bool ascii = _mm_movemask_epi8(_mm_cmpeq_epi16(
                                   _mm_and_si128(piece, _mm_set1_epi16(static_cast<short>(0xFF80))), zero)) == 0xFFFF;
            if (ascii && Destination::AsciiSame()) {
                StoreAscii<2, 1>(piece, out);
                out += 8;
                return 16;
            }
            PutUnits<Destination>(in, 8, out);
            return 16;
        }
        const int n = __builtin_ctz(stop) / 2;
        PutUnits<Destination>(in, n, out);
        return 2 * n;
    }
};

// Which pieces a pair has. UTF-16 to UTF-16 never comes here (same
// encoding), and a pair of 2-byte units has no piece.
template <class Source, class Destination>
struct PiecesOf {
    using Type = AsciiPiece<Source::asciiUnit == 2 && Destination::asciiUnit == 2 ? 0 : Source::asciiUnit,
                            Destination::asciiUnit>;
};
template <TextEncoding Encoding>
struct PiecesOf<SingleByteTableSource<Encoding>, UnicodeDestination<Utf16Form<false>>> {
    using Type = TablePiece<Encoding>;
};
template <>
struct PiecesOf<UnicodeSource<Utf16Form<false>>, UnicodeDestination<Utf8Form>> {
    using Type = Utf16Piece<UnicodeDestination<Utf8Form>>;
};
template <>
struct PiecesOf<UnicodeSource<Utf16Form<false>>, ShiftJisDestination> {
    using Type = Utf16Piece<ShiftJisDestination>;
};
template <class Source, class Destination>
using Pieces = typename PiecesOf<Source, Destination>::Type;


// What a loop does with a character that does not fit: the direct loops skip
// it and go on; the generic path (whose single-byte table pairs have loops
// of their own) stops there.
enum class Misfit { Skip, Stop };

// Converts while out stays at or below last, where any one step and the
// terminator still fit, so no character is tested for room. Returns false
// when the text ended (or, with Misfit::Stop, a character cannot be
// written), true when the room ran low first.
template <class Source, class Destination, Misfit OnMisfit, bool WithPieces>
bool ConvertWithRoom(const Byte *&source, Byte *&out, const Byte *last)
{
    using Form = typename Destination::Form;
    using Piece = Pieces<Source, Destination>;
    const Byte *in = source;
    Byte *at = out;
    bool roomLow = true;
    while (at <= last) {
        if constexpr (WithPieces) {
            if (Piece::Starts(in) && PieceStaysInPage(in)) {
                const int consumed = Piece::Convert(in, at);
                in += consumed;
                if (consumed != 0) continue;
            }
        }
        uint32_t unicode = 0;
        const int length = Source::Read(in, unicode);
        if (length <= 0) {
            roomLow = false;
            break;
        }
        in += length;
        uint32_t code = 0;
        const int size = Destination::FromUnicode(unicode, code) ? Form::Size(code) : 0;
        if (size == 0) {
            if constexpr (OnMisfit == Misfit::Stop) {
                roomLow = false;
                break;
            }
            continue;
        }
        Destination::Put(code, size, at);
        at += size;
    }
    source = in;
    out = at;
    return roomLow;
}

template <class Source, class Destination, Misfit OnMisfit>
int TranscodeLoop(const Byte *source, Byte *destination, int destinationSize)
{
    using Form = typename Destination::Form;
    using Piece = Pieces<Source, Destination>;
    if (destinationSize < Form::unit) return 0;
    int written = 0;
    bool going = true;
    // While the room left takes any one step and the terminator, no
    // character can fail to fit: that stretch runs without room tests.
    constexpr int STEP = LONGEST_CHAR<Form> > Piece::outputBytes ? LONGEST_CHAR<Form> : Piece::outputBytes;
    if (destination != nullptr && destinationSize >= Form::unit + STEP) {
        Byte *out = destination;
        const Byte *last = destination + (destinationSize - Form::unit - STEP);
        if (Piece::available && Piece::template Usable<Source, Destination>())
            going = ConvertWithRoom<Source, Destination, OnMisfit, Piece::available>(source, out, last);
        else
            going = ConvertWithRoom<Source, Destination, OnMisfit, false>(source, out, last);
        written = static_cast<int>(out - destination);
    }
    while (going) {
        uint32_t unicode = 0;
        const int length = Source::Read(source, unicode);
        if (length <= 0) break;
        source += length;
        uint32_t code = 0;
        const int size = Destination::FromUnicode(unicode, code) ? Form::Size(code) : 0;
        if (size == 0 || destinationSize - written < size + Form::unit) {
            if constexpr (OnMisfit == Misfit::Stop) break;
            continue;
        }
        if (destination != nullptr) Form::Store(code, destination + written);
        written += size;
    }
    if (destination != nullptr) Form::Store(0, destination + written);
    return written + Form::unit;
}

template <class Source, class Destination>
int TranscodeDirect(const Byte *source, Byte *destination, int destinationSize)
{
    return TranscodeLoop<Source, Destination, Misfit::Skip>(source, destination, destinationSize);
}

using DirectLoop = int (*)(const Byte *, Byte *, int);

template <class... Types>
struct TypeList {};

using DirectSources = TypeList<ShiftJisSource, UnicodeSource<Utf16Form<false>>, UnicodeSource<Utf16Form<true>>,
                               UnicodeSource<Utf32Form<false>>, UnicodeSource<Utf32Form<true>>,
                               UnicodeSource<Utf8Form>>;
using DirectDestinations =
    TypeList<ShiftJisDestination, UnicodeDestination<Utf16Form<false>>, UnicodeDestination<Utf16Form<true>>,
             UnicodeDestination<Utf32Form<false>>, UnicodeDestination<Utf32Form<true>>,
             UnicodeDestination<Utf8Form>, RawByteDestination>;
constexpr TextEncoding DIRECT_ENCODINGS[] = {ENCODING_SHIFTJIS, ENCODING_UTF16LE, ENCODING_UTF16BE, ENCODING_UTF32LE,
                                             ENCODING_UTF32BE,  ENCODING_UTF8,    ENCODING_ASCII};
constexpr int DIRECT_SOURCE_COUNT = 6;
constexpr int DIRECT_DESTINATION_COUNT = 7;

template <class Source, class... Destinations>
constexpr std::array<DirectLoop, DIRECT_DESTINATION_COUNT> DirectRow(TypeList<Destinations...>)
{
    return {&TranscodeDirect<Source, Destinations>...};
}

template <class... Sources>
constexpr std::array<std::array<DirectLoop, DIRECT_DESTINATION_COUNT>, DIRECT_SOURCE_COUNT>
DirectTable(TypeList<Sources...>)
{
    return {DirectRow<Sources>(DirectDestinations{})...};
}

// Row = source, column = destination, in the order of DIRECT_ENCODINGS.
constexpr auto DIRECT_LOOPS = DirectTable(DirectSources{});

int DirectIndexOf(TextEncoding encoding, int count)
{
    for (int i = 0; i < count; ++i)
        if (DIRECT_ENCODINGS[i] == encoding) return i;
    return -1;
}

DirectLoop FindDirectLoop(TextEncoding source, TextEncoding destination)
{
    const int row = DirectIndexOf(source, DIRECT_SOURCE_COUNT);
    const int column = DirectIndexOf(destination, DIRECT_DESTINATION_COUNT);
    return row < 0 || column < 0 ? nullptr : DIRECT_LOOPS[row][column];
}

// The single-byte tables to UTF-16LE: the generic path's rules (stop at the
// first character that does not fit) in a loop of their own, since Western
// text takes this way on every path name and log line.
DirectLoop FindSingleByteTableLoop(TextEncoding source, TextEncoding destination)
{
    using Utf16 = UnicodeDestination<Utf16Form<false>>;
    if (destination != ENCODING_UTF16LE) return nullptr;
    if (source == ENCODING_WINDOWS_1252)
        return &TranscodeLoop<SingleByteTableSource<ENCODING_WINDOWS_1252>, Utf16, Misfit::Stop>;
    if (source == ENCODING_SINGLE_BYTE_TABLE)
        return &TranscodeLoop<SingleByteTableSource<ENCODING_SINGLE_BYTE_TABLE>, Utf16, Misfit::Stop>;
    return nullptr;
}

// ---- Shared string loops --------------------------------------------------

int CopySameEncoding(const Byte *source, Byte *destination, int destinationSize, TextEncoding encoding)
{
    const int unit = GetEncodingUnitSize(encoding);
    if (unit < 0) return -1;
    if (destinationSize < unit) return 0;
    int copied = 0;
    while (destinationSize - copied >= 2 * unit) {
        bool terminator = true;
        for (int i = 0; i < unit; ++i) terminator = terminator && source[copied + i] == 0;
        if (terminator) break;
        if (destination != nullptr)
            for (int i = 0; i < unit; ++i) destination[copied + i] = source[copied + i];
        copied += unit;
    }
    if (destination != nullptr)
        for (int i = 0; i < unit; ++i) destination[copied + i] = 0;
    return copied + unit;
}

// Writes the codes nextCode gives (false = no more) in the encoding, each
// only when it fits together with the terminator; stops at the first that
// does not. Returns the bytes written including the terminator, 0 when not
// even the terminator fits.
template <class NextCode>
int EncodeCodeStream(NextCode &&nextCode, Byte *output, int outputSize, TextEncoding encoding)
{
    const int terminator = EncodeCharBounded(0, encoding, output, outputSize);
    if (terminator == 0) return 0;
    int written = 0;
    uint32_t code = 0;
    while (outputSize - written > terminator && nextCode(code)) {
        const int size = EncodeCharBounded(code, encoding, output != nullptr ? output + written : nullptr,
                                           outputSize - written - terminator);
        if (size == 0) break;
        written += size;
    }
    if (output != nullptr) EncodeChar(0, encoding, output + written);
    return written + terminator;
}

// Reads characters until the terminator or input the walk cannot go past.
template <class Visit>
void WalkChars(const void *text, TextEncoding encoding, Visit &&visit)
{
    const Byte *p = static_cast<const Byte *>(text);
    for (;;) {
        int length = 0;
        const uint32_t code = ReadCharCode(p, encoding, &length);
        if (code == 0 || length <= 0 || !visit(code)) return;
        p += length;
    }
}

} // namespace

// ---- Tables ---------------------------------------------------------------

namespace {

// Each table's packed source, in the order of CodePageTables.
const char *const CodePagePackedSources[CODE_PAGE_TABLE_COUNT] = {
    CodePagePacked932, CodePagePacked936, CodePagePacked949,
    CodePagePacked950, CodePagePacked1252, CodePagePacked32764,
};

// Unpacks one source (packed text, then archive LZ) in the tables' own
// scratch room and lays its runs into the forward table. A source that does
// not unpack, or would not fit the room, leaves the table empty.
void UnpackForwardTable(const char *packed, uint16_t *forward)
{
    Byte *block = CodePageTables.packedScratch;
    Byte *runs = CodePageTables.runsScratch;
    const int blockSize = DecodeBinaryText(packed, nullptr);
    if (blockSize <= 0 || static_cast<size_t>(blockSize) > CODE_PAGE_PACKED_CAPACITY) return;
    DecodeBinaryText(packed, block);
    const int runsSize = DecodeArchiveLz(block, nullptr);
    if (runsSize < 4 || static_cast<size_t>(runsSize) > CODE_PAGE_RUNS_CAPACITY) return;
    if (DecodeArchiveLzBounded(block, static_cast<size_t>(blockSize), runs, static_cast<size_t>(runsSize)) != runsSize)
        return;
    const size_t count = static_cast<size_t>(runsSize) / 2;
    auto at = [&](size_t i) { return static_cast<uint32_t>(runs[2 * i] | (runs[2 * i + 1] << 8)); };
    for (size_t i = 0; i + 1 < count && at(i + 1) != 0;) {
        const uint32_t first = at(i), length = at(i + 1);
        if (i + 2 + length > count || first + length > 65536) break;
        for (uint32_t k = 0; k < length; ++k) forward[first + k] = static_cast<uint16_t>(at(i + 2 + k));
        i += 2 + length;
    }
}

void BuildTablesOnce()
{
    for (int table = 0; table < CODE_PAGE_TABLE_COUNT; ++table) {
        CodePageTablePair &pair = CodePageTables.pages[table];
        UnpackForwardTable(CodePagePackedSources[table], pair.forward);
        // Single-byte tables take part with their 256 byte codes only.
        const uint32_t count = table == TableIndexOf(ENCODING_WINDOWS_1252) ||
                                       table == TableIndexOf(ENCODING_SINGLE_BYTE_TABLE)
                                   ? 256
                                   : 65536;
        for (uint32_t i = 0; i < count; ++i) pair.reverse[pair.forward[i]] = static_cast<uint16_t>(i);
        bool asciiSame = true;
        for (uint32_t c = 1; c < 0x80; ++c) asciiSame = asciiSame && pair.forward[c] == c && pair.reverse[c] == c;
        if (asciiSame) CodePageTables.asciiSame |= 1u << table;
    }
    std::atomic_ref<int32_t>(CodePageTables.built).store(1, std::memory_order_release);
}

} // namespace

// Threads that convert for the first time at once wait here until the one
// that came first has filled every table.
int BuildCodePageTables()
{
    std::call_once(CodePageTables.buildOnce, BuildTablesOnce);
    return 0;
}

// ---- One character --------------------------------------------------------

int GetEncodingUnitSize(TextEncoding encoding)
{
    return WithForm(encoding, -1, [](auto form) { return decltype(form)::unit; });
}

int CharByteLength(const void *text, TextEncoding encoding)
{
    const Byte *p = static_cast<const Byte *>(text);
    return WithForm(encoding, -1, [p](auto form) {
        using Form = decltype(form);
        const int length = Form::Length(p);
        return length < 0 ? -1 : BytesBeforeTerminator<Form>(p, length);
    });
}

uint32_t ReadCharCode(const void *text, TextEncoding encoding, int *byteCount)
{
    const Byte *p = static_cast<const Byte *>(text);
    uint32_t code = 0;
    int length = WithForm(encoding, -1, [p, &code](auto form) {
        using Form = decltype(form);
        const int read = ReadChar<Form>(p, code);
        return read == 0 ? Form::unit : read;
    });
    if (length < 0) {
        code = 0;
        length = 0;
    }
    if (byteCount != nullptr) *byteCount = length;
    return code;
}

int EncodeCharBounded(uint32_t code, TextEncoding encoding, void *output, int outputSize)
{
    Byte *out = static_cast<Byte *>(output);
    return WithForm(encoding, 0, [=](auto form) {
        using Form = decltype(form);
        const int size = Form::Size(code);
        if (size == 0 || size > outputSize) return 0;
        if (out != nullptr) Form::Store(code, out);
        return size;
    });
}

int EncodeChar(uint32_t code, TextEncoding encoding, void *output)
{
    return EncodeCharBounded(code, encoding, output, 0x7FFFFFFF);
}

uint32_t TranscodeChar(uint32_t code, TextEncoding sourceEncoding, TextEncoding destinationEncoding)
{
    EnsureCodePageTables();
    if (sourceEncoding == destinationEncoding) return code;
    const int sourceTable = TableIndexOf(sourceEncoding);
    if (sourceEncoding == ENCODING_ASCII) return code;
    if (sourceTable < 0 && !IsUnicodeEncoding(sourceEncoding)) return 0;
    // Raw bytes take the code as it is: a code-page code, not its Unicode value.
    if (destinationEncoding == ENCODING_ASCII) return code <= 0xFF ? code : 0;
    uint32_t unicode = code;
    if (sourceTable >= 0) unicode = code <= 0xFFFF ? CodePageTables.pages[sourceTable].forward[code] : 0;
    if (IsUnicodeEncoding(destinationEncoding)) return unicode;
    const int destinationTable = TableIndexOf(destinationEncoding);
    return destinationTable < 0 ? 0 : ReverseLookup(destinationTable, unicode);
}

// ---- Whole strings --------------------------------------------------------

int TranscodeText(const void *source, TextEncoding sourceEncoding, void *destination, int destinationSize,
                  TextEncoding destinationEncoding)
{
    EnsureCodePageTables();
    const Byte *in = static_cast<const Byte *>(source);
    Byte *out = static_cast<Byte *>(destination);
    if (sourceEncoding == destinationEncoding) return CopySameEncoding(in, out, destinationSize, sourceEncoding);
    if (const DirectLoop loop = FindDirectLoop(sourceEncoding, destinationEncoding))
        return loop(in, out, destinationSize);
    if (const DirectLoop loop = FindSingleByteTableLoop(sourceEncoding, destinationEncoding))
        return loop(in, out, destinationSize);
    // Every other pair converts character by character and, unlike the direct
    // loops, stops at the first character that does not fit.
    return EncodeCodeStream(
        [&](uint32_t &code) {
            int length = 0;
            const uint32_t read = ReadCharCode(in, sourceEncoding, &length);
            if (read == 0) return false;
            in += length;
            code = TranscodeChar(read, sourceEncoding, destinationEncoding);
            return true;
        },
        out, destinationSize, destinationEncoding);
}

int CountChars(const void *text, TextEncoding encoding)
{
    int count = 0;
    WalkChars(text, encoding, [&](uint32_t) {
        ++count;
        return true;
    });
    return count;
}

void *GetCharPointer(const void *text, TextEncoding encoding, int index)
{
    const Byte *p = static_cast<const Byte *>(text);
    for (int i = 0; i < index; ++i) {
        int length = 0;
        if (ReadCharCode(p, encoding, &length) == 0 || length <= 0) return nullptr;
        p += length;
    }
    return index < 0 ? nullptr : const_cast<Byte *>(p);
}

uint32_t GetCharCodeAt(const void *text, TextEncoding encoding, int index)
{
    const void *p = GetCharPointer(text, encoding, index);
    return p == nullptr ? 0 : ReadCharCode(p, encoding, nullptr);
}

int DecodeTextToCodes(const void *text, TextEncoding encoding, uint32_t *codes, int codesSize)
{
    if (codesSize < 4) return 0;
    int stored = 0;
    WalkChars(text, encoding, [&](uint32_t code) {
        if (codesSize - stored < 8) return false;
        if (codes != nullptr) codes[stored / 4] = code;
        stored += 4;
        return true;
    });
    if (codes != nullptr) codes[stored / 4] = 0;
    return stored + 4;
}

int DecodeTextToCodesUnbounded(const void *text, TextEncoding encoding, uint32_t *codes)
{
    return DecodeTextToCodes(text, encoding, codes, 0x7FFFFFFF);
}

int EncodeCodesToText(const uint32_t *codes, void *output, int outputSize, TextEncoding encoding)
{
    return EncodeCodeStream(
        [&](uint32_t &code) {
            code = *codes;
            return *codes++ != 0;
        },
        static_cast<Byte *>(output), outputSize, encoding);
}

int TranscodeCodeArray(const uint32_t *codes, TextEncoding sourceEncoding, uint32_t *output, int outputSize,
                       TextEncoding destinationEncoding)
{
    if (outputSize < 4) return 0;
    int stored = 0;
    for (; *codes != 0 && outputSize - stored >= 8; ++codes) {
        const uint32_t code = TranscodeChar(*codes, sourceEncoding, destinationEncoding);
        if (code == 0) continue;
        if (output != nullptr) output[stored / 4] = code;
        stored += 4;
    }
    if (output != nullptr) output[stored / 4] = 0;
    return stored + 4;
}

int SkipWhitespaceCodes(const uint32_t *codes)
{
    int index = 0;
    while (codes[index] == 9 || codes[index] == 10 || codes[index] == 13 || codes[index] == 32) ++index;
    return index;
}

} // namespace Quarn
