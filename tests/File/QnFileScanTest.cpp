// scanf-style readers of "File" handles: values and the end result, the
// character given back after a field, byte-order marks, and the UTF-16
// reader's own rules (tab is text, %C and %S in Shift-JIS, terminated %c,
// bounded fields).

#include "QnFileHandleTestSupport.h"
#include "QnTestEncoding.h"

#include "File/QnFileHandle.h"

#include <cstring>
#include <string>

using namespace Quarn;

namespace {

using FileScanTest = QnTest::FileHandleFixture;

// Builds the raw file bytes for UTF-16 text: each unit is written low byte first, then high byte,
// optionally after the FF FE mark. For example, u"A" with the mark gives FF FE 41 00, and without
// it gives 41 00.
std::string Utf16(const std::u16string &text, bool mark)
{
    std::string bytes = mark ? std::string("\xFF\xFE", 2) : std::string();
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Looks up the handle's record and passes the va_list to ScanFileHandleWide. A handle with no
// record gives -1, the same result the scan gives at the end of the input.
int ScanWide(HandleValue handle, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    // The result is kept before va_end so that va_end runs on both branches.
    const int result = record != nullptr ? ScanFileHandleWide(record, format, args) : -1;
    va_end(args);
    return result;
}

TEST_F(FileScanTest, NarrowReaderValuesAndEnd)
{
    const QnTest::NarrowEncodingScope scope(ENCODING_WINDOWS_1252);
    const HandleValue handle = Open("12 34");
    int a = 0;
    int b = 0;
    EXPECT_EQ(FileHandleScanf(handle, "%d %d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    // Every byte has been read, so the scan finds no field at all and returns -1 rather than 0.
    EXPECT_EQ(FileHandleScanf(handle, "%d", &a), -1);   // at the end
    CloseFileHandle(handle);

    const HandleValue empty = Open("", L"empty.txt");
    EXPECT_EQ(FileHandleScanf(empty, "%d", &a), -1);
    CloseFileHandle(empty);
    EXPECT_EQ(FileHandleScanf(empty, "%d", &a), -1);     // closed
    EXPECT_EQ(FileHandleScanf(-1, "%d", &a), -1);

    // Cut inside the second field: the first still counts.
    const HandleValue cut = Open("7 -", L"cut.txt");
    a = b = 0;
    // The second %d sees '-' and then the end of the input, so no second value is converted.
    // Because one field was already stored, the scan returns 1 instead of -1.
    EXPECT_EQ(FileHandleScanf(cut, "%d %d", &a, &b), 1);
    EXPECT_EQ(a, 7);
    CloseFileHandle(cut);
}

TEST_F(FileScanTest, NarrowReaderGivesBackTheCharacterAfterAField)
{
    const QnTest::NarrowEncodingScope scope(ENCODING_WINDOWS_1252);
    const HandleValue handle = Open("12abc,x5 1.5e1 k=v;");
    int value = 0;
    char word[16] = {};
    EXPECT_EQ(FileHandleScanf(handle, "%d", &value), 1);
    EXPECT_EQ(ReadFileHandleChar(handle), 'a');          // the stopping code was put back
    // The pattern set takes "bc" and stops at ',', which the literal ',' in the format then
    // consumes.
    EXPECT_EQ(FileHandleScanf(handle, "%[a-z],", word), 1);
    EXPECT_STREQ(word, "bc");
    EXPECT_EQ(FileHandleScanf(handle, "y%d", &value), 1);   // x mismatched and is gone
    EXPECT_EQ(value, 5);
    float number = 0.0f;
    char key[8] = {};
    char rest[8] = {};
    // The %f field reads "1.5e1" as 15. The %[^=] field stops before '=' to give "k", the literal
    // '=' consumes it, and %s takes the rest, "v;".
    EXPECT_EQ(FileHandleScanf(handle, "%f %[^=]=%s", &number, key, rest), 3);
    EXPECT_FLOAT_EQ(number, 15.0f);
    EXPECT_STREQ(key, "k");
    EXPECT_STREQ(rest, "v;");
    CloseFileHandle(handle);
}

TEST_F(FileScanTest, Utf8MarkOverridesTheHandlesEncoding)
{
    const QnTest::NarrowEncodingScope scope(ENCODING_SHIFTJIS);
    // The input starts with a UTF-8 mark, followed by two UTF-8 encoded characters and " 3".
    // Because of the mark, the handle's Windows-1252 setting is ignored, and the word is expected
    // back as the Shift-JIS bytes set by the scope.
    const HandleValue handle = Open("\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC 3");
    SetFileHandleCodePage(handle, ENCODING_WINDOWS_1252);
    char word[16] = {};
    int value = 0;
    EXPECT_EQ(FileHandleScanf(handle, "%s %d", word, &value), 2);
    EXPECT_STREQ(word, "\x93\xFA\x96\x7B");
    EXPECT_EQ(value, 3);
    CloseFileHandle(handle);
}

TEST_F(FileScanTest, Utf16ReaderWithAndWithoutMark)
{
    // The same bytes are scanned once with the FF FE mark and once without it, and both runs must
    // give the same values.
    for (const bool mark : {true, false}) {
        const HandleValue handle = Open(Utf16(u"42 \u65E5\u672C", mark));
        int value = 0;
        wchar_t word[8] = {};
        EXPECT_EQ(ScanWide(handle, L"%d %s", &value, word), 2) << mark;
        EXPECT_EQ(value, 42);
        EXPECT_STREQ(word, L"\u65E5\u672C");
        EXPECT_EQ(ScanWide(handle, L"%d", &value), -1);
        CloseFileHandle(handle);
    }
    const HandleValue empty = Open("", L"empty.txt");
    int value = 0;
    EXPECT_EQ(ScanWide(empty, L"%d", &value), -1);
    CloseFileHandle(empty);
    // A file that holds only the mark reads as empty, so the scan returns -1.
    const HandleValue mark = Open(Utf16(u"", true), L"mark.txt");
    EXPECT_EQ(ScanWide(mark, L"%d", &value), -1);
    CloseFileHandle(mark);
}

TEST_F(FileScanTest, Utf16ReaderRules)
{
    const HandleValue handle = Open(Utf16(u"a\tb \u65E5x yz", true));
    wchar_t word[8] = {};
    char sjis[8];
    wchar_t chars[8];
    // Both buffers are pre-filled so the test can tell which bytes the conversions actually wrote,
    // terminators included.
    std::memset(sjis, '#', sizeof(sjis));
    std::memset(chars, 0x23, sizeof(chars));
    // Here %C turns one wide character into Shift-JIS bytes plus a terminator, %c stores 'x' and a
    // terminator, and %S writes "yz" as narrow text at sjis + 4, giving 4 fields in total.
    EXPECT_EQ(ScanWide(handle, L"%s %C%c %S", word, sjis, chars, sjis + 4), 4);
    EXPECT_STREQ(word, L"a\tb");                 // tab is text here
    EXPECT_EQ(std::string(sjis, 3), std::string("\x93\xFA\0", 3));   // %C in Shift-JIS, terminated
    EXPECT_EQ(chars[0], L'x');
    EXPECT_EQ(chars[1], 0);                      // %c is terminated too
    EXPECT_STREQ(sjis + 4, "yz");
    CloseFileHandle(handle);

    // A text field stops at 511 units; the rest is the next field.
    const HandleValue longField = Open(Utf16(std::u16string(600, u'a'), false), L"long.txt");
    // The 1024-unit buffers are larger than the whole 600-unit input, so the lengths are measured
    // up to the terminators the scan wrote.
    std::u16string first(1024, u'#');
    std::u16string second(1024, u'#');
    // The first field stops at 511 units, and the second %s takes the remaining 600 - 511 = 89.
    EXPECT_EQ(ScanWide(longField, L"%s%s", first.data(), second.data()), 2);
    EXPECT_EQ(std::char_traits<char16_t>::length(first.c_str()), 511u);
    EXPECT_EQ(std::char_traits<char16_t>::length(second.c_str()), 89u);
    CloseFileHandle(longField);
}

} // namespace
