// The conversion core shared by the string scanner (QnCharScan.cpp) and the
// scanf-style readers of "File" handles (QnFileScan.cpp). It walks a format
// decoded to 32-bit codes and pulls input codes from a source that can show
// the next code, take it, and give back one shown but not taken; a string
// source is an array, a stream source reads characters and seeks back. The
// rules record holds what differs between the callers: which codes count as
// white space, the encodings text results are stored in, whether %c is
// terminated and how long a text field may grow. Internal to the engine.
#pragma once

#include "Base/QnChar.h"
#include "Base/QnCharPrint.h"
#include "Base/QnCharString.h"
#include "Base/QnMemory.h"

#include <cstdarg>
#include <cstdint>

namespace Quarn {

struct ScanRules {
    TextEncoding inputEncoding;
    TextEncoding lowerTextEncoding;   // %c, %s
    TextEncoding upperTextEncoding;   // %C, %S
    TextEncoding setEncoding;         // %[
    bool tabIsSpace;
    bool charTerminator;              // %c fields end with a zero unit
    int fieldUnitLimit;               // text field bound in units, 0 for none
    bool stopAtInputEnd;              // no directive starts once the input is used up
};

// The decoded format or input: a stack area when it fits, else a tracked
// block. Decode fails only when that block cannot be had.
class ScanCodeArea {
public:
    ScanCodeArea() = default;
    ~ScanCodeArea()
    {
        if (codes_ != stack_) QN_FREE(codes_);
    }
    ScanCodeArea(const ScanCodeArea &) = delete;
    ScanCodeArea &operator=(const ScanCodeArea &) = delete;

    bool Decode(const void *text, TextEncoding encoding)
    {
        static const uint32_t empty = 0;
        if (text == nullptr) text = &empty;
        const int64_t bytes = DecodeTextToCodesUnbounded(text, encoding, nullptr);
        if (bytes + EXTRA > static_cast<int64_t>(sizeof(stack_))) {
            codes_ = static_cast<uint32_t *>(QN_ALLOC(static_cast<size_t>(bytes + EXTRA)));
            if (codes_ == nullptr) return false;
        }
        codes_[0] = 0;
        DecodeTextToCodesUnbounded(text, encoding, codes_);
        return true;
    }
    const uint32_t *codes() const { return codes_; }

private:
    static constexpr int EXTRA = 64;
    uint32_t stack_[1024];
    uint32_t *codes_ = stack_;
};

// Input held as decoded codes; the position only moves forward.
struct StringScanSource {
    const uint32_t *position;
    uint32_t Peek() const { return *position; }
    void Take() { ++position; }
    void Release() {}
};

template <class Source>
class ScanRun {
public:
    ScanRun(Source &input, const ScanRules &rules, va_list args) : in_(input), rules_(rules)
    {
        va_copy(args_, args);
    }
    ~ScanRun() { va_end(args_); }
    ScanRun(const ScanRun &) = delete;
    ScanRun &operator=(const ScanRun &) = delete;

    // Values stored before the scan ended.
    int Run(const uint32_t *format)
    {
        const uint32_t *f = format;
        while (*f != 0) {
            if (rules_.stopAtInputEnd && in_.Peek() == 0) break;
            if (IsSpace(*f)) {
                while (IsSpace(*f)) ++f;
                SkipInputSpace();
                if (in_.Peek() == 0) break;
                continue;
            }
            if (*f == '%' && f[1] == '%') {
                MatchLiteral(f + 1, f + 2);
                f += 2;
                continue;
            }
            if (*f != '%') {
                const uint32_t *end = f;
                while (*end != 0 && *end != '%' && !IsSpace(*end)) ++end;
                MatchLiteral(f, end);
                f = end;
                continue;
            }
            if (!RunConversion(f)) break;
        }
        in_.Release();
        return stored_;
    }

private:
    enum Length { LENGTH_NONE, LENGTH_SHORT, LENGTH_LONG, LENGTH_I64 };

    struct Spec {
        bool suppress = false;
        int width = -1;
        Length length = LENGTH_NONE;
    };

    static constexpr int DIGIT_LIMIT = 255;
    static constexpr int SET_CAPACITY = 1024;
    static constexpr int64_t NO_LIMIT = INT64_MAX;

    bool IsSpace(uint32_t c) const
    {
        return c == ' ' || c == '\n' || c == '\r' || (c == '\t' && rules_.tabIsSpace);
    }

    void SkipInputSpace()
    {
        while (IsSpace(in_.Peek())) in_.Take();
    }

    // Every input code is used up, matching or not; a mismatch skips the
    // rest of the run.
    void MatchLiteral(const uint32_t *run, const uint32_t *end)
    {
        for (; run != end; ++run) {
            const uint32_t c = in_.Peek();
            if (c == 0) return;
            in_.Take();
            if (c != *run) return;
        }
    }

    // From the '%' on; false ends the scan. Leaves f after the directive, or
    // at an unknown letter, which then reads as literal text.
    bool RunConversion(const uint32_t *&f)
    {
        ++f;
        if (*f == 0) return false;
        Spec spec;
        if (*f == '*') {
            spec.suppress = true;
            ++f;
        }
        if (*f >= '0' && *f <= '9') {
            spec.width = ParseFormatNumber(f);
            if (spec.width == 0) return false;
            if (spec.width < 0) spec.width = -1;   // wrapped past 32 bits
        }
        if (*f == 'h' || *f == 'H') {
            spec.length = LENGTH_SHORT;
            ++f;
        } else if (*f == 'l' || *f == 'L') {
            spec.length = LENGTH_LONG;
            ++f;
        } else if (*f == 'I' && f[1] == '6' && f[2] == '4') {
            spec.length = LENGTH_I64;
            f += 3;
        }
        const uint32_t letter = *f;
        switch (letter) {
        case 0: return false;
        case 'd': case 'D': case 'u': case 'U': case 'i': case 'I': case 'o': case 'O': case 'x': case 'X':
            ++f;
            return ScanInteger(spec, letter | 0x20);
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
            ++f;
            return ScanFloat(spec);
        case 'c': case 'C':
            ++f;
            return ScanChars(spec, TextEncodingOf(letter));
        case 's': case 'S':
            ++f;
            return ScanString(spec, TextEncodingOf(letter));
        case '[':
            if (spec.length != LENGTH_NONE) return false;
            return ScanSet(spec, f);
        default:
            if (!spec.suppress) ++stored_;
            return true;
        }
    }

    TextEncoding TextEncodingOf(uint32_t letter) const
    {
        return letter == 'c' || letter == 's' ? rules_.lowerTextEncoding : rules_.upperTextEncoding;
    }

    static int DigitValue(uint32_t c, int base)
    {
        int value = 99;
        if (c >= '0' && c <= '9') value = static_cast<int>(c - '0');
        else if (c >= 'a' && c <= 'f') value = static_cast<int>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value = static_cast<int>(c - 'A' + 10);
        return value < base ? value : -1;
    }

    // Takes the code at the input and uses up one unit of the field's width.
    void TakeCounted(int64_t &left)
    {
        in_.Take();
        --left;
    }

    bool ScanInteger(const Spec &spec, uint32_t letter)
    {
        SkipInputSpace();
        if (in_.Peek() == 0) return false;
        int64_t left = spec.width < 0 ? NO_LIMIT : spec.width;
        bool negative = false;
        if (in_.Peek() == '-') {
            negative = true;
            TakeCounted(left);
            if (left == 0) return false;
        }
        int base = letter == 'o' ? 8 : letter == 'x' ? 16 : 10;
        // A leading zero of %i is a digit in its own right, so "0" alone
        // reads as the value 0 rather than ending the scan with nothing.
        bool zeroSeen = false;
        if (letter == 'i' && in_.Peek() == '0') {
            zeroSeen = true;
            TakeCounted(left);
            base = 8;
            if (left > 0 && in_.Peek() == 'x') {
                TakeCounted(left);
                base = 16;
            }
        }
        uint64_t value = 0;
        int digits = 0;
        while (left > 0 && digits < DIGIT_LIMIT) {
            const int digit = DigitValue(in_.Peek(), base);
            if (digit < 0) break;
            TakeCounted(left);
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
            ++digits;
        }
        if (digits == 0 && !zeroSeen) return false;
        if (negative) value = 0 - value;
        if (!spec.suppress) {
            if (spec.length == LENGTH_I64)
                *va_arg(args_, int64_t *) = static_cast<int64_t>(value);
            else if (spec.length == LENGTH_SHORT)
                *va_arg(args_, int16_t *) = static_cast<int16_t>(value);
            else
                *va_arg(args_, int32_t *) = static_cast<int32_t>(value);
            ++stored_;
        }
        return true;
    }

    bool ScanFloat(const Spec &spec)
    {
        SkipInputSpace();
        if (in_.Peek() == 0) return false;
        int64_t left = spec.width < 0 ? NO_LIMIT : spec.width;
        // The number as UTF-32 text for TxAtof: sign, 3 x 255 digits, '.',
        // 'e', exponent sign and the terminator.
        uint32_t text[3 * DIGIT_LIMIT + 8];
        int length = 0;
        if (in_.Peek() == '-') {
            text[length++] = '-';
            TakeCounted(left);
            if (left == 0) return false;
        }
        enum { INTEGER, FRACTION, EXPONENT } part = INTEGER;
        int counts[3] = {0, 0, 0};
        bool exponentSigned = false;
        while (left > 0) {
            const uint32_t c = in_.Peek();
            if (c >= '0' && c <= '9') {
                if (counts[part] == DIGIT_LIMIT) break;
                ++counts[part];
            } else if (c == '.' && part == INTEGER) {
                part = FRACTION;
            } else if ((c == 'e' || c == 'E') && part != EXPONENT) {
                part = EXPONENT;
            } else if ((c == '+' || c == '-') && part == EXPONENT && !exponentSigned && counts[EXPONENT] == 0) {
                exponentSigned = true;
            } else {
                break;
            }
            text[length++] = c;
            TakeCounted(left);
        }
        if (counts[INTEGER] == 0 && counts[FRACTION] == 0) return false;
        text[length] = 0;
        const double value = TxAtof(ENCODING_UTF32LE, text);
        if (!spec.suppress) {
            if (spec.length == LENGTH_LONG)
                *va_arg(args_, double *) = value;
            else
                *va_arg(args_, float *) = static_cast<float>(value);
            ++stored_;
        }
        return true;
    }

    // Writes one code in the destination encoding and returns the units it
    // took; a suppressed field only measures.
    int PutCode(uint32_t code, TextEncoding encoding, uint8_t *&out)
    {
        if (rules_.inputEncoding != encoding) code = TranscodeChar(code, rules_.inputEncoding, encoding);
        const int bytes = out != nullptr ? EncodeChar(code, encoding, out) : EncodeCharBounded(code, encoding, nullptr, 16);
        if (out != nullptr) out += bytes;
        const int unit = GetEncodingUnitSize(encoding);
        return unit > 0 ? bytes / unit : 1;
    }

    int64_t FieldLimit(int64_t limit) const
    {
        return rules_.fieldUnitLimit > 0 && limit > rules_.fieldUnitLimit ? rules_.fieldUnitLimit : limit;
    }

    uint8_t *Destination(const Spec &spec)
    {
        return spec.suppress ? nullptr : static_cast<uint8_t *>(va_arg(args_, void *));
    }

    bool ScanChars(const Spec &spec, TextEncoding encoding)
    {
        const int64_t limit = FieldLimit(spec.width < 0 ? 1 : spec.width);
        uint8_t *out = Destination(spec);
        for (int64_t units = 0; units < limit;) {
            const uint32_t c = in_.Peek();
            if (c == 0) break;
            in_.Take();
            units += PutCode(c, encoding, out);
        }
        if (!spec.suppress) {
            if (rules_.charTerminator) EncodeChar(0, encoding, out);
            ++stored_;
        }
        return true;
    }

    bool ScanString(const Spec &spec, TextEncoding encoding)
    {
        SkipInputSpace();
        if (in_.Peek() == 0) return false;
        const int64_t limit = FieldLimit(spec.width < 0 ? NO_LIMIT : spec.width);
        uint8_t *out = Destination(spec);
        for (int64_t units = 0; units < limit;) {
            const uint32_t c = in_.Peek();
            if (c == 0 || IsSpace(c)) break;
            in_.Take();
            units += PutCode(c, encoding, out);
        }
        if (!spec.suppress) {
            EncodeChar(0, encoding, out);
            ++stored_;
        }
        return true;
    }

    // The set is read from f at '['; f ends after its ']'. Members beyond
    // the set's capacity are dropped, so a huge set cannot overrun it.
    bool ScanSet(const Spec &spec, const uint32_t *&f)
    {
        uint32_t members[SET_CAPACITY];
        int count = 0;
        auto add = [&](uint32_t code) {
            if (count < SET_CAPACITY) members[count++] = code;
        };
        const uint32_t *p = f + 1;
        bool invert = false;
        if (*p == '^') {
            invert = true;
            ++p;
        }
        if (*p == ']') {
            ++p;
        } else {
            bool rangeStart = false;   // the previous member may open a range
            for (;;) {
                if (*p == 0) return false;
                if (*p == ']') {
                    ++p;
                    break;
                }
                if (*p == '-' && rangeStart && p[1] != ']' && p[1] != 0) {
                    uint32_t low = p[-1] & 0xFF;
                    uint32_t high = p[1] & 0xFF;
                    if (low > high) {
                        const uint32_t swap = low;
                        low = high;
                        high = swap;
                    }
                    for (uint32_t code = low; code <= high; ++code) add(code);
                    p += 2;
                    rangeStart = false;
                    continue;
                }
                add(*p++);
                rangeStart = true;
            }
        }
        f = p;

        SkipInputSpace();
        if (in_.Peek() == 0) return false;
        const int64_t codeLimit = spec.width < 0 ? NO_LIMIT : spec.width;
        const int64_t unitLimit = FieldLimit(NO_LIMIT);
        uint8_t *out = Destination(spec);
        int64_t units = 0;
        for (int64_t taken = 0; taken < codeLimit && units < unitLimit; ++taken) {
            const uint32_t c = in_.Peek();
            if (c == 0) break;
            bool member = false;
            for (int i = 0; i < count && !member; ++i) member = members[i] == c;
            if (member == invert) break;
            in_.Take();
            units += PutCode(c, rules_.setEncoding, out);
        }
        if (!spec.suppress) {
            EncodeChar(0, rules_.setEncoding, out);
            ++stored_;
        }
        return true;
    }

    Source &in_;
    const ScanRules &rules_;
    va_list args_;
    int stored_ = 0;
};

} // namespace Quarn
