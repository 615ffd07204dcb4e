// Shared main of the test programs: runs the tests, then insists that the
// engine's leak report is empty. A program that leaves a tracked block alive
// fails even when every test passed. The log goes to a temporary folder of
// the program's own, removed at the end, so programs running side by side
// never share a log file and none is left in the build tree; a program whose
// run still wrote a "Log.txt" into its working folder fails too. A program
// started as a fresh child runs only that child's entry, its log in a
// folder of its own as well. A crash ends the
// program with the exception's code (never through the system's debugger,
// whose exit status a test runner would read as success). Graphics start-up
// is set to the software renderer before anything runs.

#include "QnTemporaryFolder.h"
#include "QnTestProcess.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS *exception)
{
    const EXCEPTION_RECORD *record = exception->ExceptionRecord;
    std::printf("crash: exception 0x%08lX at %p\n", static_cast<unsigned long>(record->ExceptionCode),
                record->ExceptionAddress);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode != 0 ? record->ExceptionCode : 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char **argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndOnCrash);
    // Programs draw on the software renderer unless a test chooses a device
    // itself: whether a start-up reaches hardware is no business of theirs.
    Quarn::SelectGraphicsApi(0);
    int childResult = -1;
    {
        // A fresh child's entry may log too (a start-up step it reaches):
        // into a folder of the child's own, not where the parent runs.
        const QnTools::OwnLogFolder childLog;
        childResult = QnTest::RunFreshChildIfAsked();
    }
    if (childResult >= 0) return childResult;
    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        const QnTools::OwnLogFolder logFolder;
        result = RUN_ALL_TESTS();
        const int leaks = Quarn::GetAllocationCount();
        if (leaks != 0) {
            std::printf("leak report: %d tracked blocks (%d bytes) still allocated\n", leaks,
                        Quarn::GetAllocatedTotal());
            Quarn::DumpAllocations();
            result = 1;
        }
        // A child program or a tool started by a test writes its log where
        // it runs unless it points the log elsewhere itself.
        if (logFolder.LogLeftInWorkingFolder()) result = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Everything is checked and written: the program ends here rather than
    // through the ordinary exit, whose module detach runs while the system's
    // own worker threads (sound, media, thread pool) are still being torn
    // down. Under Wine on a loaded machine that race now and then crashed a
    // thread-pool thread after every test had passed, and the runner read a
    // passed program as killed.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
