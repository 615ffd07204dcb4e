// Test helpers for "File" handles: a fixture with a temporary folder of its
// own that writes files from bytes, and that closes the "File" handle type at
// the end of each test so that no handle survives into the leak report.
#pragma once

#include "File/QnFileHandle.h"
#include "QnLogCapture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace QnTest {

class FileHandleFixture : public testing::Test {
protected:
    void TearDown() override { Quarn::TerminateFileAccess(); }

    // Writes the bytes and returns the file's full path.
    std::wstring Write(const std::wstring &name, const std::string &bytes)
    {
        const std::wstring path = folder_.file(name);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        return path;
    }

    // The path in the narrow encoding (test paths are ASCII).
    static std::string Narrow(const std::wstring &path) { return std::string(path.begin(), path.end()); }

    Quarn::HandleValue Open(const std::string &bytes, const std::wstring &name = L"data.txt")
    {
        return Quarn::OpenFileHandleW(Write(name, bytes).c_str(), 0, 0);
    }

    TemporaryFolder folder_;
};

} // namespace QnTest
