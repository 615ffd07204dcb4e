// The benchmark program. Runs every registered workload, or those named on
// the command line; "--quick" makes each one short.

#include "QnBench.h"

#include <cstdio>
#include <cwchar>

namespace QnBench {

std::vector<Workload> &Workloads()
{
    static std::vector<Workload> list;
    return list;
}

void PrintFigure(const std::string &name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name.c_str(), value, unit);
}

void PrintCompared(const std::string &name, double value, const std::string &referenceName, double reference,
                   const char *unit)
{
    PrintFigure(name, value, unit);
    PrintFigure(name + " reference (" + referenceName + ")", reference, unit);
    PrintFigure(name + " ratio", reference != 0.0 ? value / reference : 0.0, "x");
}

} // namespace QnBench

int wmain(int argc, wchar_t **argv)
{
    QnBench::Options options;
    std::vector<std::wstring> only;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--quick") == 0)
            options.quick = true;
        else
            only.push_back(argv[i]);
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    for (const QnBench::Workload &w : QnBench::Workloads()) {
        if (!only.empty()) {
            bool wanted = false;
            for (const std::wstring &name : only) {
                std::string narrow(name.begin(), name.end());
                if (narrow == w.name) wanted = true;
            }
            if (!wanted) continue;
        }
        w.run(options);
        std::fflush(stdout);
    }
    return 0;
}
