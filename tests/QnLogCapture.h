// Test helpers for code that reports through the log and the fatal stop: a
// temporary folder that disappears with its files, a scope that points the
// log at a fresh file of its own and reads the entries back from it, and a
// scope that turns a fatal stop into a C++ exception the test can catch.
#pragma once

#include "Base/QnLog.h"
#include "System/QnSystem.h"
#include "QnTemporaryFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace QnTest {

// A new folder under the system's temporary folder that disappears with its
// files; one the system refuses to make fails the test.
class TemporaryFolder : public QnTools::TemporaryFolder {
public:
    TemporaryFolder()
    {
        if (!created()) ADD_FAILURE() << "cannot create a temporary folder";
    }
};

// Points the system's temporary folder (TMP and TEMP) at a new folder of the
// program's own for the object's life: programs that count the files they
// leave there then see no other program's, when CTest runs them side by side.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder()
    {
        for (int i = 0; i < 2; ++i) {
            wchar_t value[MAX_PATH + 1] = {};
            const DWORD length = GetEnvironmentVariableW(Names[i], value, MAX_PATH + 1);
            saved_[i] = length > 0 && length <= MAX_PATH ? value : L"";
            if (folder_.created()) SetEnvironmentVariableW(Names[i], folder_.path().c_str());
        }
    }
    ~OwnTemporaryFolder()
    {
        for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(Names[i], saved_[i].empty() ? nullptr : saved_[i].c_str());
    }
    OwnTemporaryFolder(const OwnTemporaryFolder &) = delete;
    OwnTemporaryFolder &operator=(const OwnTemporaryFolder &) = delete;

private:
    static constexpr const wchar_t *Names[2] = {L"TMP", L"TEMP"};
    QnTools::TemporaryFolder folder_{L"QnOwnTmp"};
    std::wstring saved_[2];
};

// The "tmp*.tmp" files (the engine's temporary copies) in the system's
// temporary folder.
inline int TemporaryCopies()
{
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((std::wstring(folder) + L"tmp*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do ++count;
    while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

// The whole file, or empty when it cannot be read.
inline std::string ReadFileBytes(const std::wstring &path)
{
    std::string bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// A log file's text after its byte-order mark; a file without the mark
// fails the calling test.
inline std::wstring ReadLogFileText(const std::wstring &path)
{
    const std::string bytes = ReadFileBytes(path);
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') {
        ADD_FAILURE() << "not a UTF-16LE log file with a byte-order mark";
        return {};
    }
    std::wstring text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    return text;
}

// Points the log at a fresh file in a folder of its own for the scope's
// life. Entries are told apart by the millisecond prefix that starts each
// one, and read back with LF line ends; an entry that did not end its line
// reads as one with the entry that continued it.
class LogCapture {
public:
    LogCapture()
    {
        savedFolder_ = Quarn::LogState.userFolder;
        savedName_ = Quarn::LogState.userFileName;
        Quarn::SetLogFolderWide(folder_.path().c_str());
        Quarn::SetLogFileNameWide(L"Log.txt");
        clear();
    }
    ~LogCapture()
    {
        Quarn::SetLogFolderWide(savedFolder_.c_str());
        Quarn::SetLogFileNameWide(savedName_.c_str());
        Quarn::LogState.opened = 0;   // the next entry starts the restored file afresh
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::wstring> entries() const
    {
        const std::wstring text = ReadLogFileText(folder_.file(L"Log.txt"));
        std::vector<std::wstring> entries;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find(L"\r\n", start);
            end = end == std::wstring::npos ? text.size() : end + 2;
            std::wstring line = text.substr(start, end - start);
            start = end;
            const size_t colon = PrefixLength(line);
            if (colon > 0 || entries.empty()) entries.emplace_back();
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, L"\r\n") == 0) line.replace(line.size() - 2, 2, L"\n");
            entries.back() += line.substr(colon);
        }
        return entries;
    }
    const TemporaryFolder &folder() const { return folder_; }
    // Starts a new file, dropping what was logged so far.
    void clear()
    {
        Quarn::SetLogFileOutput(1);
        Quarn::SetLogTimePrefix(1);
        Quarn::SetDatedLogFileName(0);
        Quarn::LogState.opened = 0;
        Quarn::OpenLogFile();
    }
    std::wstring joined() const
    {
        std::wstring all;
        for (const std::wstring &entry : entries()) all += entry;
        return all;
    }
    int count(const std::wstring &text) const
    {
        int n = 0;
        for (const std::wstring &entry : entries())
            if (entry.find(text) != std::wstring::npos) ++n;
        return n;
    }
    bool contains(const std::wstring &text) const { return joined().find(text) != std::wstring::npos; }
    // The first entry containing `text`, or empty.
    std::wstring find(const std::wstring &text) const
    {
        for (const std::wstring &entry : entries())
            if (entry.find(text) != std::wstring::npos) return entry;
        return {};
    }

private:
    // Length of a "<milliseconds>:" prefix at the line's start, else 0.
    static size_t PrefixLength(const std::wstring &line)
    {
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= L'0' && line[digits] <= L'9') ++digits;
        return digits > 0 && digits < line.size() && line[digits] == L':' ? digits + 1 : 0;
    }

    TemporaryFolder folder_;
    std::wstring savedFolder_;
    std::wstring savedName_;
};

// True when every text appears in the log's entries in this order (each
// inside one entry, entries may lie between).
inline ::testing::AssertionResult LoggedInOrder(const std::vector<std::wstring> &entries,
                                         std::initializer_list<const wchar_t *> texts)
{
    size_t at = 0;
    for (const wchar_t *text : texts) {
        while (at < entries.size() && entries[at].find(text) == std::wstring::npos) ++at;
        if (at == entries.size()) {
            std::string narrow;
            for (const wchar_t *c = text; *c != 0; ++c) narrow += *c < 128 ? static_cast<char>(*c) : '?';
            return ::testing::AssertionFailure() << "not logged in order: " << narrow;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

struct FatalStopped {
    std::wstring message;
};

class FatalStopCatcher {
public:
    FatalStopCatcher() { previous_ = Quarn::SetFatalStopHook(&Throw); }
    ~FatalStopCatcher() { Quarn::SetFatalStopHook(previous_); }
    FatalStopCatcher(const FatalStopCatcher &) = delete;
    FatalStopCatcher &operator=(const FatalStopCatcher &) = delete;

private:
    static void Throw(const wchar_t *message) { throw FatalStopped{message}; }
    Quarn::FatalStopHook previous_;
};

} // namespace QnTest
