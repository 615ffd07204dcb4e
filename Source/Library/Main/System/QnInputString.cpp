// The character buffer: a ring of UTF-16 units that the window procedure fills
// from WM_CHAR, the navigation keys and IME results, read by the program one
// unit, one whole character or one narrow byte at a time, and drained by the
// per-frame service into the active key-input field. Also the string measures
// that editing, drawing and the IME share. Owns TextInputState (the fields
// themselves are handled in QnInputStringField.cpp, the IME in
// Windows/System/QnInputStringWin.cpp).

#include "System/QnInputString.h"

#include "Base/QnChar.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"

namespace Quarn {

TextInputStateRecord TextInputState = {};

namespace {

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int NextRingIndex(int index) { return index + 1 >= INPUT_CHAR_RING_UNITS ? 0 : index + 1; }

int RingCount()
{
    const TextInputRunRecord &r = TextInputState.run;
    const int count = r.ringWrite - r.ringRead;
    return count < 0 ? count + INPUT_CHAR_RING_UNITS : count;
}

wchar_t RingPeek(int offset)
{
    const TextInputRunRecord &r = TextInputState.run;
    return r.ring[(r.ringRead + offset) % INPUT_CHAR_RING_UNITS];
}

void RingDrop(int units)
{
    TextInputRunRecord &r = TextInputState.run;
    r.ringRead = (r.ringRead + units) % INPUT_CHAR_RING_UNITS;
}

// Converts the next whole character of the ring into the narrow out bytes,
// skipping characters the narrow encoding cannot represent. False when the
// ring has no whole character.
bool FillNarrowOut()
{
    TextInputRunRecord &r = TextInputState.run;
    if (r.narrowOutRead < r.narrowOutCount) return true;
    r.narrowOutCount = r.narrowOutRead = 0;
    for (;;) {
        wchar_t units[3] = {};
        const int count = ReadWholeCharW(units, 1);
        if (count == 0) return false;
        const int bytes = TranscodeText(units, ENCODING_UTF16LE, r.narrowOut, NARROW_OUT_BYTES,
                                        GetNarrowTextEncoding());
        int length = 0;
        while (length < bytes && r.narrowOut[length] != 0) ++length;
        if (length == 0) continue;
        r.narrowOutCount = length;
        return true;
    }
}

// Pumps until read gives a non-zero result; `ended` when the pump reports
// the end of the library.
template <class Read> int WaitWithPump(Read read, int ended)
{
    for (;;) {
        const int value = read();
        if (value != 0) return value;
        if (PumpWindowMessages() != 0) return ended;
    }
}

} // namespace

// ---- Character buffer -----------------------------------------------------------

int PushInputCharW(wchar_t unit)
{
    TextInputRunRecord &r = TextInputState.run;
    const int next = NextRingIndex(r.ringWrite);
    if (next == r.ringRead) return -1;
    r.ring[r.ringWrite] = unit;
    r.ringWrite = next;
    return 0;
}

int PushInputChar(char byte)
{
    TextInputRunRecord &r = TextInputState.run;
    r.pendingNarrow[r.pendingNarrowCount++] = static_cast<uint8_t>(byte);
    uint8_t text[NARROW_PENDING_BYTES + 4] = {};
    for (int i = 0; i < r.pendingNarrowCount; ++i) text[i] = r.pendingNarrow[i];
    const TextEncoding encoding = GetNarrowTextEncoding();
    int length = 0;
    ReadCharCode(text, encoding, &length);
    if (length == 0) {
        // Not whole yet; a first byte that starts no character, or more bytes
        // than any character has, is given up.
        if (CharByteLength(text, encoding) < 0 || r.pendingNarrowCount >= NARROW_PENDING_BYTES - 1)
            r.pendingNarrowCount = 0;
        return 0;
    }
    r.pendingNarrowCount = 0;
    if (length == 1) {
        PushInputCharW(static_cast<wchar_t>(text[0]));
        return 0;
    }
    wchar_t units[4] = {};
    TranscodeText(text, encoding, units, sizeof units, ENCODING_UTF16LE);
    for (int i = 0; i < 3 && units[i] != 0; ++i) PushInputCharW(units[i]);
    return 0;
}

int ClearInputCharBuffer()
{
    PumpWindowMessages();
    TextInputRunRecord &r = TextInputState.run;
    r.ringRead = r.ringWrite = 0;
    r.pendingNarrowCount = 0;
    r.narrowOutCount = r.narrowOutRead = 0;
    CancelImeComposition();
    return 0;
}

int ReadInputCharW(int consume)
{
    if (RingCount() == 0) return 0;
    const wchar_t unit = RingPeek(0);
    if (consume) RingDrop(1);
    return unit;
}

int WaitInputCharW(int consume)
{
    // The pump's -1 with its low 16 bits cleared, so that no unit can be
    // mistaken for the end.
    return WaitWithPump([consume] { return ReadInputCharW(consume); }, -65536);
}

int ReadWholeCharW(wchar_t out[2], int consume)
{
    const int available = RingCount();
    if (available == 0) return 0;
    const wchar_t first = RingPeek(0);
    int units = 1;
    if (IsHighSurrogate(first)) {
        // Held until its second half arrives; a high half followed by
        // anything else is handed out alone so that it cannot block the ring.
        if (available < 2) return 0;
        if (IsLowSurrogate(RingPeek(1))) units = 2;
    }
    out[0] = first;
    if (units == 2) out[1] = RingPeek(1);
    if (consume) RingDrop(units);
    return units;
}

int WaitWholeCharW(wchar_t out[2], int consume)
{
    return WaitWithPump([out, consume] { return ReadWholeCharW(out, consume); }, 0);
}

int ReadInputChar(int consume)
{
    if (!FillNarrowOut()) return 0;
    TextInputRunRecord &r = TextInputState.run;
    const uint8_t byte = r.narrowOut[r.narrowOutRead];
    if (consume) ++r.narrowOutRead;
    return byte;
}

int WaitInputChar(int consume)
{
    return WaitWithPump([consume] { return ReadInputChar(consume); }, 0);
}

int ReadWholeChar(char *out, int consume)
{
    if (!FillNarrowOut()) return 0;
    TextInputRunRecord &r = TextInputState.run;
    const int count = r.narrowOutCount - r.narrowOutRead;
    for (int i = 0; i < count; ++i) out[i] = static_cast<char>(r.narrowOut[r.narrowOutRead + i]);
    if (consume) r.narrowOutRead = r.narrowOutCount;
    return count;
}

int WaitWholeChar(char *out, int consume)
{
    return WaitWithPump([out, consume] { return ReadWholeChar(out, consume); }, 0);
}

// ---- String measures ------------------------------------------------------------

int GetSurrogatePosition(const wchar_t *text, int index)
{
    for (int i = 0; i <= index; ++i) {
        if (text[i] == 0) return -1;
        if (IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1])) {
            if (i == index) return 1;
            if (++i == index) return 2;
        }
    }
    return 0;
}

int UnitsToCharCount(const wchar_t *text, int units)
{
    int characters = 0;
    for (int i = 0; i < units && text[i] != 0; ++characters)
        i += IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
    return characters;
}

int CountCharsWide(const wchar_t *text) { return UnitsToCharCount(text, 0x7FFFFFFF); }

int CharCountToUnits(const wchar_t *text, int characters)
{
    int i = 0;
    for (int c = 0; c < characters && text[i] != 0; ++c)
        i += IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
    return i;
}

int WalkNarrowChars(const char *text, int byteLimit, int charLimit, int *bytes)
{
    const TextEncoding encoding = GetNarrowTextEncoding();
    int at = 0;
    int characters = 0;
    while (characters < charLimit) {
        int length = 0;
        if (ReadCharCode(text + at, encoding, &length) == 0 || length <= 0 || at + length > byteLimit) break;
        at += length;
        ++characters;
    }
    if (bytes != nullptr) *bytes = at;
    return characters;
}

int CountCharsNarrow(const char *text) { return CountChars(text, GetNarrowTextEncoding()); }

int CountCharsInBytes(const char *text, int bytes) { return WalkNarrowChars(text, bytes, 0x7FFFFFFF, nullptr); }

int CharCountToBytes(const char *text, int characters)
{
    int bytes = 0;
    WalkNarrowChars(text, 0x7FFFFFFF, characters, &bytes);
    return bytes;
}

int CutToWholeChars(const char *text, int limit)
{
    int bytes = 0;
    WalkNarrowChars(text, limit, 0x7FFFFFFF, &bytes);
    return bytes;
}

int NarrowBytesOfChar(const wchar_t *text, int units)
{
    uint32_t code = text[0];
    if (units == 2) code = 0x10000 + ((code - 0xD800) << 10) + (text[1] - 0xDC00);
    const TextEncoding encoding = GetNarrowTextEncoding();
    const uint32_t narrow = TranscodeChar(code, ENCODING_UTF16LE, encoding);
    uint8_t bytes[8];
    const int length = narrow == 0 ? 0 : EncodeCharBounded(narrow, encoding, bytes, sizeof bytes);
    return length > 0 ? length : 1;
}

int NarrowBytesOfText(const wchar_t *text, int units)
{
    int bytes = 0;
    for (int i = 0; i < units;) {
        const int step = i + 1 < units && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
        bytes += NarrowBytesOfChar(text + i, step);
        i += step;
    }
    return bytes;
}

} // namespace Quarn
