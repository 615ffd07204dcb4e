// Byte sources and the number rule of the game's comma-separated data files
// (see GameDataFields.h). The animation, stage and enemy loaders call these.

#include "GameDataFields.h"

#include "Quarn.h"

#include <cstdio>
#include <cstdlib>

namespace {

int NextMemoryByte(void *context)
{
    DataMemorySource *memory = static_cast<DataMemorySource *>(context);
    if (memory->at >= memory->size) return -1;
    const uint8_t byte = memory->bytes[memory->at++];
    return byte == 0xFF ? -1 : byte;
}

int NoMoreBytes(void *)
{
    return -1;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

DataByteSource MemoryByteSource(DataMemorySource *memory)
{
    return DataByteSource{NextMemoryByte, memory};
}

DataFile::DataFile(const char *path) : handle(Quarn::OpenFileHandle(path, 0)) {}

DataFile::~DataFile()
{
    if (handle != 0) Quarn::CloseFileHandle(handle);
}

DataByteSource DataFile::Source()
{
    // A handle that failed to open would read 0 for ever and never end.
    if (handle == 0) return DataByteSource{NoMoreBytes, nullptr};
    return DataByteSource{Next, this};
}

int DataFile::Next(void *context)
{
    // The reader gives a signed byte: -1 (0xFF) is both the end and a data
    // byte 0xFF, which ends the file too.
    const int8_t c = Quarn::ReadFileHandleChar(static_cast<DataFile *>(context)->handle);
    if (static_cast<uint8_t>(c) == 0xFF) return -1;
    return static_cast<uint8_t>(c);
}

bool DataFieldStartsWith(const char *text, const char *prefix)
{
    for (; *prefix != 0; ++text, ++prefix)
        if (*text != *prefix) return false;
    return true;
}

int32_t DataFieldValue(const char *text)
{
    while (IsBlank(*text)) ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

float DataFieldReal(const char *text)
{
    // Only the decimal form counts (no hexadecimal, infinity or NaN words):
    // the longest such prefix is copied out and converted.
    while (IsBlank(*text)) ++text;
    char number[64];
    size_t length = 0;
    auto take = [&](char c) {
        if (length + 1 < sizeof number) number[length++] = c;
    };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char *at = text;
    if (*at == '-' || *at == '+') take(*at++);
    bool digits = false;
    int exponentShift = 0;   // digits dropped from a very long number still count
    for (; isDigit(*at); ++at, digits = true) {
        if (length + 1 < sizeof number - 8) take(*at);
        else ++exponentShift;
    }
    if (*at == '.') {
        take(*at++);
        for (; isDigit(*at); ++at, digits = true)
            if (length + 1 < sizeof number - 8) take(*at);
    }
    if (!digits) return 0.0f;
    if ((*at == 'e' || *at == 'E') && (isDigit(at[1]) || ((at[1] == '-' || at[1] == '+') && isDigit(at[2])))) {
        ++at;
        const bool negative = *at == '-';
        if (*at == '-' || *at == '+') ++at;
        long exponent = 0;
        for (; isDigit(*at); ++at)
            if (exponent < 100000) exponent = exponent * 10 + (*at - '0');
        exponentShift += static_cast<int>(negative ? -exponent : exponent);
    }
    number[length] = 0;
    char full[96];
    std::snprintf(full, sizeof full, "%se%d", number, exponentShift);
    return static_cast<float>(std::strtod(full, nullptr));
}
