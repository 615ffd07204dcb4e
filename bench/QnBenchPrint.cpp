// Formatted print: NarrowSnprintf against the C runtime's _snprintf from
// msvcrt.dll (looked up by name, so MinGW's own printf is not what is timed)
// on the same mixed integer, string and floating-point line.

#include "QnBench.h"
#include "Quarn.h"

#include <cstdio>
#include <cstring>

namespace {

using RuntimeSnprintf = int(__cdecl *)(char *, size_t, const char *, ...);

void RunFormattedPrint(const QnBench::Options &options)
{
    const auto runtime = reinterpret_cast<RuntimeSnprintf>(
        reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(L"msvcrt.dll"), "_snprintf")));
    if (runtime == nullptr) {
        std::printf("formatted print: msvcrt _snprintf not found\n");
        return;
    }
    const int calls = options.quick ? 20000 : 1000000;
    const int passes = options.quick ? 1 : 5;
    Quarn::GetNarrowTextEncoding();   // the encoding choice is not part of a call
    char buffer[128];
    volatile int sink = 0;

    const double engine = QnBench::BestOf(passes, [&] {
        for (int i = 0; i < calls; ++i) {
            const double d = i * 0.001 + 3.14159;
            sink = sink + Quarn::NarrowSnprintf(buffer, 128, "%8d %s %f %e", i, "sprite_atlas", d, d);
        }
    });
    const double reference = QnBench::BestOf(passes, [&] {
        for (int i = 0; i < calls; ++i) {
            const double d = i * 0.001 + 3.14159;
            sink = sink + runtime(buffer, 128, "%8d %s %f %e", i, "sprite_atlas", d, d);
        }
    });
    // Same text as the reference, outside the timing: the digits come from
    // double arithmetic, so a last digit may differ where the runtime is exact.
    int differing = 0;
    char expected[128];
    for (int i = 0; i < calls; ++i) {
        const double d = i * 0.001 + 3.14159;
        Quarn::NarrowSnprintf(buffer, 128, "%8d %s %f %e", i, "sprite_atlas", d, d);
        runtime(expected, 128, "%8d %s %f %e", i, "sprite_atlas", d, d);
        differing += std::strcmp(buffer, expected) != 0;
    }
    std::printf("formatted print: %d of %d lines differ from the reference\n", differing, calls);
    QnBench::PrintCompared("NarrowSnprintf \"%8d %s %f %e\"", calls / engine / 1e6, "msvcrt _snprintf",
                           calls / reference / 1e6, "M calls/s");
}

QnBench::Register reg("print", RunFormattedPrint);

} // namespace
