// The IME state's system-independent half: the input-mode names, the limit
// and the whole-character cut of the composition, the candidate block in the
// CANDIDATELIST layout that both the IMM messages and the text-services sink
// fill, and the narrow input-data block a program reads to draw its own
// composition. The messages and the system calls that feed this state are in
// Windows/System/QnInputStringWin.cpp.

#include "System/QnInputString.h"

#include "Base/QnChar.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <cstring>
#include <cwchar>

namespace Quarn {

namespace {

constexpr int COMPOSITION_UNLIMITED = 0x10000;

uint32_t ReadBlockWord(const uint8_t *block, int offset)
{
    uint32_t value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

void WriteBlockWord(uint8_t *block, int offset, uint32_t value) { std::memcpy(block + offset, &value, sizeof value); }

// The candidate count the block can really hold (its offset table inside it).
int CandidateCountOf(const uint8_t *block, int size)
{
    if (block == nullptr || size < CANDIDATE_HEADER_BYTES) return 0;
    const uint32_t count = ReadBlockWord(block, 8);
    const uint32_t room = static_cast<uint32_t>(size - CANDIDATE_HEADER_BYTES) / 4;
    return static_cast<int>(count < room ? count : room);
}

// Units of candidate i up to its terminator or the block's end; -1 when its
// offset lies outside the block.
int CandidateUnits(const uint8_t *block, int size, int i, const uint8_t **start)
{
    const uint32_t offset = ReadBlockWord(block, CANDIDATE_HEADER_BYTES + 4 * i);
    if (offset < static_cast<uint32_t>(CANDIDATE_HEADER_BYTES) || offset >= static_cast<uint32_t>(size)) return -1;
    *start = block + offset;
    const int limit = (size - static_cast<int>(offset)) / 2;
    int units = 0;
    while (units < limit && ((*start)[2 * units] | (*start)[2 * units + 1]) != 0) ++units;
    return units;
}

// Converts `units` UTF-16 units at `source` (unaligned) into the narrow
// encoding at `out`, which has room for 4 bytes per unit and a terminator.
// Returns the bytes written with the terminator.
int ConvertToNarrow(const void *source, int units, char *out)
{
    wchar_t stack[256];
    wchar_t *wide = units < 256 ? stack : static_cast<wchar_t *>(QN_ALLOC((static_cast<size_t>(units) + 1) * 2));
    if (wide == nullptr) {
        out[0] = 0;
        return 1;
    }
    std::memcpy(wide, source, static_cast<size_t>(units) * 2);
    wide[units] = 0;
    if (TranscodeText(wide, ENCODING_UTF16LE, out, units * 4 + 4, GetNarrowTextEncoding()) <= 0) out[0] = 0;
    if (wide != stack) QN_FREE(wide);
    return static_cast<int>(std::strlen(out)) + 1;
}

size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

} // namespace

const wchar_t *ImeInputModeName(DWORD conversionMode)
{
    // The first matching test picks, so katakana wins over the bits it shares.
    if ((conversionMode & 0x0B) == 0x0B) return L"全角カタカナ";
    if ((conversionMode & 0x03) == 0x03) return L"半角カタカナ";
    if ((conversionMode & 0x09) == 0x09) return L"全角ひらがな";
    if ((conversionMode & 0x08) != 0) return L"全角英数";
    return L"半角英数";
}

int ComputeCompositionLimit(const KEYINPUTFIELD &field, int fieldBytes, int compositionBytes)
{
    const TextInputRunRecord &r = TextInputState.run;
    int limit = COMPOSITION_UNLIMITED;
    bool over = false;
    if (r.limitToField && compositionBytes + fieldBytes > field.maximumLength) {
        limit = field.maximumLength - fieldBytes;
        if (limit < 0) limit = 0;
        over = true;
    }
    if (r.compositionLimit != 0 && r.compositionLimit < compositionBytes) {
        if (r.compositionLimit < limit) limit = r.compositionLimit;
    } else if (!over) {
        return -1;
    }
    return limit;
}

int FreeCandidateBlock()
{
    TextInputRunRecord &r = TextInputState.run;
    QN_FREE(r.candidateBlock);
    r.candidateBlock = nullptr;
    r.candidateBlockSize = 0;
    return 0;
}

int FreeImeInputData()
{
    QN_FREE(TextInputState.run.inputData);
    TextInputState.run.inputData = nullptr;
    return 0;
}

void ClearComposition()
{
    TextInputRunRecord &r = TextInputState.run;
    r.composition[0] = 0;
    r.clauseCount = 0;
    r.attributeCount = 0;
}

int StoreCandidates(int count, int selection, const wchar_t *const *strings)
{
    FreeCandidateBlock();
    size_t size = CANDIDATE_HEADER_BYTES + 4 * static_cast<size_t>(count);
    for (int i = 0; i < count; ++i)
        size += (strings[i] != nullptr ? std::wcslen(strings[i]) * 2 : 0) + 2;
    auto *block = static_cast<uint8_t *>(QN_ALLOC_ZEROED(size));
    if (block == nullptr) {
        WriteLogFormatUtf16(L"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )\n",
                            static_cast<int>(size));
        return -1;
    }
    WriteBlockWord(block, 0, static_cast<uint32_t>(size));
    WriteBlockWord(block, 8, static_cast<uint32_t>(count));
    WriteBlockWord(block, 12, static_cast<uint32_t>(selection));
    size_t at = CANDIDATE_HEADER_BYTES + 4 * static_cast<size_t>(count);
    for (int i = 0; i < count; ++i) {
        WriteBlockWord(block, CANDIDATE_HEADER_BYTES + 4 * i, static_cast<uint32_t>(at));
        const size_t bytes = strings[i] != nullptr ? std::wcslen(strings[i]) * 2 : 0;
        if (bytes != 0) std::memcpy(block + at, strings[i], bytes);
        at += bytes + 2;
    }
    TextInputState.run.candidateBlock = block;
    TextInputState.run.candidateBlockSize = static_cast<int>(size);
    return 0;
}

// ---- Program side -------------------------------------------------------------------

int SetImeCompositionMaxLength(int bytes)
{
    TextInputState.run.compositionLimit = bytes;
    return 0;
}

int SetImeCompositionLimitToField(int flag)
{
    TextInputState.run.limitToField = flag;
    return 0;
}

int GetImeMessageFlag()
{
    const int seen = TextInputState.run.imeMessageSeen;
    TextInputState.run.imeMessageSeen = 0;
    return seen;
}

int GetImeInputModeString(char *out)
{
    wchar_t name[32];
    if (GetImeInputModeStringW(name) != 0) return -1;
    TranscodeText(name, ENCODING_UTF16LE, out, 64, GetNarrowTextEncoding());
    return 0;
}

const IMEINPUTDATA *GetImeInputData()
{
    FreeImeInputData();
    TextInputRunRecord &r = TextInputState.run;
    if (!TextInputState.settings.imeEnabled || !r.imeOpen || r.composition[0] == 0) return nullptr;

    // The block is sized from the types of this build (pointers are 4 or 8
    // bytes): header, candidate pointers, clause pairs, then the texts with
    // room for 4 narrow bytes per unit.
    const int units = static_cast<int>(std::wcslen(r.composition));
    const int pairs = r.clauseCount >= 2 ? r.clauseCount - 1 : 0;
    const int candidates = CandidateCountOf(r.candidateBlock, r.candidateBlockSize);
    size_t size = AlignUp(sizeof(IMEINPUTDATA), alignof(char *));
    const size_t pointersAt = size;
    size += sizeof(char *) * static_cast<size_t>(candidates);
    const size_t clausesAt = AlignUp(size, alignof(IMEINPUTCLAUSE));
    size = clausesAt + sizeof(IMEINPUTCLAUSE) * static_cast<size_t>(pairs);
    size += 4 * static_cast<size_t>(units) + 4;
    for (int i = 0; i < candidates; ++i) {
        const uint8_t *start = nullptr;
        const int candidateUnits = CandidateUnits(r.candidateBlock, r.candidateBlockSize, i, &start);
        size += 4 * static_cast<size_t>(candidateUnits > 0 ? candidateUnits : 0) + 4;
    }
    auto *block = static_cast<uint8_t *>(QN_ALLOC_ZEROED(size));
    if (block == nullptr) {
        WriteLogTextUtf16(L"ＩＭＥ入力情報用のメモリの確保に失敗しました\n");
        return nullptr;
    }
    r.inputData = reinterpret_cast<IMEINPUTDATA *>(block);
    IMEINPUTDATA &data = *r.inputData;
    auto **candidateTexts = reinterpret_cast<const char **>(block + pointersAt);
    auto *clauses = reinterpret_cast<IMEINPUTCLAUSE *>(block + clausesAt);
    char *text = reinterpret_cast<char *>(block + clausesAt + sizeof(IMEINPUTCLAUSE) * static_cast<size_t>(pairs));
    char *next = text + ConvertToNarrow(r.composition, units, text);

    // Unit offsets become narrow byte offsets through the character count.
    auto bytesAt = [&](int unitOffset) {
        return CharCountToBytes(text, UnitsToCharCount(r.composition, unitOffset));
    };
    data.text = text;
    data.cursor = CharCountToBytes(text, r.compositionCursor);
    data.selectedClause = -1;
    if (pairs > 0) {
        data.clauses = clauses;
        data.clauseCount = pairs;
        for (int i = 0; i < pairs; ++i) {
            clauses[i].position = bytesAt(r.clauses[i]);
            clauses[i].length = bytesAt(r.clauses[i + 1]) - clauses[i].position;
            if (clauses[i].position == data.cursor && data.selectedClause == -1) data.selectedClause = i;
        }
    }
    if (candidates > 0) {
        data.candidates = candidateTexts;
        data.candidateCount = candidates;
        data.candidateSelection = static_cast<int32_t>(ReadBlockWord(r.candidateBlock, 12));
        for (int i = 0; i < candidates; ++i) {
            const uint8_t *start = nullptr;
            const int candidateUnits = CandidateUnits(r.candidateBlock, r.candidateBlockSize, i, &start);
            candidateTexts[i] = next;
            if (candidateUnits <= 0) {
                *next++ = 0;
                continue;
            }
            next += ConvertToNarrow(start, candidateUnits, next);
        }
    }
    bool converted = r.attributeCount != 0;
    for (int i = 0; i < r.attributeCount && converted; ++i) converted = r.attributes[i] != 0;
    data.allConverted = converted ? 1 : 0;
    return r.inputData;
}

} // namespace Quarn
