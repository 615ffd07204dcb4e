// Temporary clocks until the system-time functions exist: the millisecond and
// microsecond counts come from the performance counter, the date from the
// system's local time.

#include "../QnSystem.h"

#include <windows.h>

namespace Quarn {

int32_t GetMillisecondCount()
{
    return static_cast<int32_t>(GetTickCount() & 0x7FFFFFFF);
}

int64_t GetMicrosecondCount()
{
    LARGE_INTEGER frequency, counter;
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&counter) || frequency.QuadPart == 0)
        return -1;
    return static_cast<int64_t>(static_cast<long double>(counter.QuadPart) * 1000000.0L / frequency.QuadPart);
}

int GetLocalDateTime(DATETIMERECORD *out)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    out->Year = t.wYear;
    out->Mon = t.wMonth;
    out->Day = t.wDay;
    out->Hour = t.wHour;
    out->Min = t.wMinute;
    out->Sec = t.wSecond;
    return 0;
}

} // namespace Quarn
