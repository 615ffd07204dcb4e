// Starting a child program from a test. Wine occasionally refuses a process
// start while the machine is very busy, so a refused start is tried again
// before the test gives up on it.
//
// A fresh child is the test program started again to run one registered
// entry instead of its tests, before main touches the engine: the entry sees
// the process as a program's very first call would (nothing allocated, no
// table built), only its log pointed at a temporary folder of its own, so
// that nothing it logs lands where the parent runs. The entry's result is
// the exit code.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace QnTest {

// How long a test waits on a thread, a child program or an event that must
// come before it calls the wait a hang. Only a hang may fail a test: a loaded
// two-core machine runs a program ten and more times slower than alone.
constexpr DWORD HANG_BOUND_MS = 600000;

// Waits for an event the test expects by polling done(), with step() between
// two looks; false only when the hang bound passed first.
template <class Done, class Step> bool PollUntil(Done &&done, Step &&step)
{
    const ULONGLONG end = GetTickCount64() + HANG_BOUND_MS;
    while (!done()) {
        if (GetTickCount64() > end) return false;
        step();
    }
    return true;
}

template <class Done> bool PollUntil(Done &&done)
{
    return PollUntil(done, [] { Sleep(1); });
}

// Starts `commandLine` (and `application` when given); false when every try
// was refused, with the last error in *error.
inline bool StartProcess(const wchar_t *application, std::wstring commandLine, PROCESS_INFORMATION *process,
                         DWORD *error = nullptr)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           process))
            return true;
        if (error != nullptr) *error = GetLastError();
        Sleep(1000);
    }
    return false;
}

using FreshChildEntry = int (*)(const std::wstring &argument);

inline std::vector<std::pair<std::wstring, FreshChildEntry>> &FreshChildEntries()
{
    static std::vector<std::pair<std::wstring, FreshChildEntry>> entries;
    return entries;
}

// Registers an entry at static initialisation: QnTest::FreshChild child(L"name", Entry);
struct FreshChild {
    FreshChild(const wchar_t *name, FreshChildEntry entry) { FreshChildEntries().emplace_back(name, entry); }
};

constexpr wchar_t FRESH_CHILD_SWITCH[] = L"--qn-fresh-child=";

// Main's first step: runs the entry the command line names and returns its
// result; -1 when the program was started as a test program.
inline int RunFreshChildIfAsked()
{
    const wchar_t *at = std::wcsstr(GetCommandLineW(), FRESH_CHILD_SWITCH);
    if (at == nullptr) return -1;
    at += std::wcslen(FRESH_CHILD_SWITCH);
    const wchar_t *end = at;
    while (*end != 0 && *end != L' ') ++end;
    const std::wstring name(at, end);
    const std::wstring argument = *end == L' ' ? std::wstring(end + 1) : std::wstring();
    for (const auto &entry : FreshChildEntries())
        if (entry.first == name) return entry.second(argument);
    return 254;
}

// Exit code of a child that had not ended when the test stopped waiting.
constexpr DWORD CHILD_STILL_RUNNING = 0xC0DE0001;

// Runs `count` fresh children of `name`, `parallel` at a time, and returns
// their exit codes. A child still running after `patienceMs` is ended and
// counts as CHILD_STILL_RUNNING: that is a hang, not a slow machine.
inline std::vector<DWORD> RunFreshChildren(const wchar_t *name, const std::wstring &argument, int count, int parallel,
                                           DWORD patienceMs)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring command =
        L"\"" + std::wstring(self) + L"\" " + FRESH_CHILD_SWITCH + name + (argument.empty() ? L"" : L" " + argument);
    std::vector<DWORD> codes;
    for (int started = 0; started < count;) {
        std::vector<PROCESS_INFORMATION> batch;
        for (; started < count && static_cast<int>(batch.size()) < parallel; ++started) {
            PROCESS_INFORMATION process = {};
            if (StartProcess(nullptr, command, &process))
                batch.push_back(process);
            else
                codes.push_back(253);
        }
        for (PROCESS_INFORMATION &process : batch) {
            DWORD code = CHILD_STILL_RUNNING;
            if (WaitForSingleObject(process.hProcess, patienceMs) == WAIT_OBJECT_0)
                GetExitCodeProcess(process.hProcess, &code);
            else
                TerminateProcess(process.hProcess, CHILD_STILL_RUNNING);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            codes.push_back(code);
        }
    }
    return codes;
}

// How a batch of children ended: hung (still running when waited for) or
// failed (any other non-zero exit code).
struct ChildTally {
    int hung = 0;
    int failed = 0;
};

inline ChildTally Tally(const std::vector<DWORD> &codes)
{
    ChildTally tally;
    for (DWORD code : codes) {
        tally.hung += code == CHILD_STILL_RUNNING ? 1 : 0;
        tally.failed += code != 0 && code != CHILD_STILL_RUNNING ? 1 : 0;
    }
    return tally;
}

inline DWORD RunFreshChild(const wchar_t *name, const std::wstring &argument, DWORD patienceMs)
{
    return RunFreshChildren(name, argument, 1, 1, patienceMs).front();
}

// Starts `count` threads that wait on one gate and run `body(index)` together
// once it opens; returns after all of them ended.
template <typename Body> void RunTogether(int count, Body &&body)
{
    struct Start {
        HANDLE gate;
        std::remove_reference_t<Body> *body;
        int index;
        static DWORD WINAPI Run(LPVOID parameter)
        {
            Start *start = static_cast<Start *>(parameter);
            WaitForSingleObject(start->gate, INFINITE);
            (*start->body)(start->index);
            return 0;
        }
    };
    const HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<Start> starts(static_cast<size_t>(count));
    std::vector<HANDLE> threads;
    for (int i = 0; i < count; ++i) {
        starts[static_cast<size_t>(i)] = {gate, &body, i};
        threads.push_back(CreateThread(nullptr, 0, &Start::Run, &starts[static_cast<size_t>(i)], 0, nullptr));
    }
    Sleep(20);   // lets every thread reach the gate
    SetEvent(gate);
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(gate);
}

} // namespace QnTest
