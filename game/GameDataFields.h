// The game's comma-separated data files, read one field at a time. Every
// table the game loads (animation lists and element files, stage maps,
// palettes and tile animations) is a stream of bytes in which a field ends at
// a comma or a line feed; everything else, blanks and carriage returns
// included, belongs to the field. The loaders read through a byte source so
// the same parser runs over an engine "File" handle in the game and over
// memory in the tests.
#pragma once

#include <cstdint>

// Where the bytes come from: `next` returns the next byte 0-255, or -1 at the
// end of the data (a byte 0xFF also ends it, as it does for a "File" handle).
struct DataByteSource {
    int (*next)(void *context){};
    void *context{};
};

// A byte source over a caller's memory.
struct DataMemorySource {
    const uint8_t *bytes{};
    int64_t size{};
    int64_t at{};
};
DataByteSource MemoryByteSource(DataMemorySource *memory);

// Opens a data file through the engine's "File" handles (so a folder replaced
// by an archive reads the same) and closes it again; a file that cannot be
// opened reads as nothing at all: `opened` is false and `Source` ends at once.
class DataFile {
public:
    explicit DataFile(const char *path);
    ~DataFile();
    DataFile(const DataFile &) = delete;
    DataFile &operator=(const DataFile &) = delete;

    bool Opened() const { return handle != 0; }
    DataByteSource Source();

private:
    static int Next(void *context);
    int32_t handle{};
};

bool DataFieldStartsWith(const char *text, const char *prefix);

// The field as a decimal integer the way the C library's atoi reads it:
// leading white space skipped, an optional sign, digits up to the first other
// character; text reads 0. Digits past the int32 range wrap, so any field
// gives some value without fault.
int32_t DataFieldValue(const char *text);

// The field as a decimal real the way the C library's atof reads one:
// leading white space skipped, an optional sign, digits with an optional
// fraction and exponent, up to the first byte that does not fit; text reads 0.
float DataFieldReal(const char *text);

// Splits a byte source into fields of at most `Capacity` characters; the
// characters past that are dropped, never stored. The characters after the
// last comma or line feed form no field.
template <int Capacity>
class DataFieldReader {
public:
    explicit DataFieldReader(DataByteSource source) : source(source) { text[0] = 0; }

    // The next field; false at the end of the data.
    bool Next()
    {
        int length = 0;
        for (;;) {
            const int c = source.next(source.context);
            if (c < 0) return false;
            if (c == ',' || c == '\n') {
                text[length] = 0;
                endsLine = c == '\n';
                return true;
            }
            if (length < Capacity) text[length++] = static_cast<char>(c);
        }
    }

    const char *Text() const { return text; }
    bool EndsLine() const { return endsLine; }
    bool StartsWith(const char *prefix) const { return DataFieldStartsWith(text, prefix); }
    int32_t Value() const { return DataFieldValue(text); }
    float Real() const { return DataFieldReal(text); }

private:
    DataByteSource source{};
    char text[Capacity + 1]{};
    bool endsLine = false;
};
