// What the tests of the game's data readers share: the generated data files
// read whole from the build's loose tree, "File" handles over that tree for
// the recording programs, the seeded-damage round count (QUARN_FUZZ_ROUNDS
// for the long form), and guard bytes around a table.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace QnGameTest {

// A file of the generated tree (QN_GAMEDATA_DIR), whole; empty when missing
// (and *exists false, when asked).
inline std::string ReadGeneratedFile(const std::wstring &relative, bool *exists = nullptr)
{
    const std::wstring path = std::wstring(QN_GAMEDATA_DIR) + L"/" + relative;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (exists != nullptr) *exists = file != INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(static_cast<size_t>(GetFileSize(file, nullptr)), '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

// The engine's "File" handles as the recording programs serve them, which
// link the game's loaders without the engine: files of the generated tree
// read through the C runtime, under handle numbers the program hands out.
class GeneratedFileHandles {
public:
    // False when the file is missing; the path's backslashes become slashes.
    bool Open(const char *path, int handle)
    {
        std::wstring full = std::wstring(QN_GAMEDATA_DIR) + L"/";
        for (const char *c = path; *c != '\0'; ++c) full += static_cast<wchar_t>(*c == '\\' ? '/' : *c);
        FILE *file = _wfopen(full.c_str(), L"rb");
        if (file == nullptr) return false;
        files_[handle] = file;
        return true;
    }
    // The next byte, -1 at the end or for an unknown handle.
    int8_t ReadChar(int handle)
    {
        auto found = files_.find(handle);
        if (found == files_.end()) return -1;
        const int c = std::fgetc(found->second);
        return static_cast<int8_t>(c == EOF ? -1 : c);
    }
    int Close(int handle)
    {
        auto found = files_.find(handle);
        if (found == files_.end()) return -1;
        std::fclose(found->second);
        files_.erase(found);
        return 0;
    }
    void CloseAll()
    {
        for (auto &open : files_) std::fclose(open.second);
        files_.clear();
    }

private:
    std::map<int, FILE *> files_;
};

inline int FuzzRounds()
{
    char env[32];
    return GetEnvironmentVariableA("QUARN_FUZZ_ROUNDS", env, sizeof env) > 0 ? std::atoi(env) : 10000;
}

inline std::string Repeat(const std::string &text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A value between two runs of guard bytes that must stay as they were.
template <typename T>
struct Guarded {
    static constexpr size_t GUARD_SIZE = 256;
    static constexpr uint8_t GUARD_BYTE = 0xA5;

    uint8_t before[GUARD_SIZE];
    T value;
    uint8_t after[GUARD_SIZE];

    Guarded() : value()
    {
        std::memset(before, GUARD_BYTE, sizeof before);
        std::memset(after, GUARD_BYTE, sizeof after);
    }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < GUARD_SIZE; ++i)
            if (before[i] != GUARD_BYTE || after[i] != GUARD_BYTE) return false;
        return true;
    }
};

} // namespace QnGameTest
