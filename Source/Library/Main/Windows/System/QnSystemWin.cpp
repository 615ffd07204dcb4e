// Windows half of the system services: the millisecond and microsecond
// clocks, local dates, the PC information block and the system report written
// to the log at start-up, the version query and the fatal exit. The clocks are
// read by the pump, the log, the memory clock and frame pacing; the system
// report runs once per window-system start-up.

#include "Base/QnChar.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <cwchar>
#include <iterator>

namespace Quarn {

namespace {

// The engine's release, as logged by the system report and answered by
// GetVersionInfo.
constexpr char LIBRARY_VERSION_TEXT[] = "1.00";
constexpr int LIBRARY_VERSION = 0x100;

constexpr int32_t DIRECTX_VERSION = 0x70000;

} // namespace

// ---- Clocks -----------------------------------------------------------------

int32_t GetMillisecondCount()
{
    // May run before start-up (the log and the heaps read it), so the table is
    // loaded on demand.
    if (LateBoundApi.winmm == nullptr) {
        LoadLateBoundApis();
        if (LateBoundApi.winmm == nullptr) return -1;
    }
    if (LateBoundApi.timeGetTime == nullptr) return -1;
    // Masking off the top bit keeps every reading non-negative, so -1 can only mean failure. The
    // count wraps from 0x7FFFFFFF back to 0 after 2^31 ms (about 24.8 days), so callers must mask
    // their differences the way MeasureCpuSpeed does.
    return static_cast<int32_t>(LateBoundApi.timeGetTime() & 0x7FFFFFFF);
}

int64_t CounterToMicroseconds(uint64_t counter, uint64_t frequency)
{
    // A zero frequency would divide by zero. InitLibrary stores 0 here when
    // QueryPerformanceFrequency fails.
    if (frequency == 0) return -1;
    const uint64_t scale = 1000000;
    uint32_t product[4];
    uint64_t quotient;
    // counter * 1000000 is formed in 128 bits (four 32-bit words) because it overflows 64 bits
    // once counter passes about 1.8e13. For example, counter 25000000 at frequency 10000000 gives
    // 25000000000000 / 10000000 = 2500000 µs.
    MultiplyU64ToU128(&counter, &scale, product);
    DivideU128ByU64(product, &frequency, &quotient);
    return static_cast<int64_t>(quotient);
}

int64_t GetMicrosecondCount()
{
    // InitLibrary sets usePerformanceCounter and performanceFrequency before LogSystemInformation.
    // Until then this clock falls back to timeGetTime.
    if (WindowState.usePerformanceCounter) {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        return CounterToMicroseconds(static_cast<uint64_t>(counter.QuadPart),
                                     static_cast<uint64_t>(WindowState.performanceFrequency));
    }
    if (LateBoundApi.winmm == nullptr || LateBoundApi.timeGetTime == nullptr) return -1;
    // This fallback has only millisecond resolution, scaled to microseconds, and the raw value is
    // not masked the way GetMillisecondCount masks it.
    return static_cast<int64_t>(LateBoundApi.timeGetTime()) * 1000;
}

namespace {

// Only the date and the time to the second are copied; the weekday and milliseconds of SYSTEMTIME
// are dropped.
void SplitSystemTime(const SYSTEMTIME &t, DATETIMERECORD *out)
{
    out->Year = t.wYear;
    out->Mon = t.wMonth;
    out->Day = t.wDay;
    out->Hour = t.wHour;
    out->Min = t.wMinute;
    out->Sec = t.wSecond;
}

} // namespace

int GetLocalDateTime(DATETIMERECORD *out)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    SplitSystemTime(t, out);
    // GetLocalTime cannot fail, so this always reports success.
    return 0;
}

int FileTimeToDateTimeRecord(const FILETIME *fileTime, DATETIMERECORD *out)
{
    FILETIME local;
    SYSTEMTIME t;
    // The file time is UTC and is turned into local time before it is split. If either conversion
    // fails, the record is zeroed and -1 is returned.
    if (!FileTimeToLocalFileTime(fileTime, &local) || !FileTimeToSystemTime(&local, &t)) {
        *out = {};
        return -1;
    }
    SplitSystemTime(t, out);
    return 0;
}

// ---- Processor --------------------------------------------------------------

int ReadCpuid(uint32_t leaf, uint32_t registers[4])
{
    // __get_cpuid checks that CPUID exists (the EFLAGS.ID toggle on 32-bit
    // processors) and that the leaf is within range.
    unsigned int a, b, c, d;
    // When the leaf is unavailable, registers is left untouched and 0 is returned, so callers
    // pre-zero what they read.
    if (!__get_cpuid(leaf, &a, &b, &c, &d)) return 0;
    registers[0] = a;
    registers[1] = b;
    registers[2] = c;
    registers[3] = d;
    return 1;
}

// ---- PC information ---------------------------------------------------------

const PcInformation *GetPcInformationBlock()
{
    // This points into the shared WindowState. Its fields are filled by DescribeOs and ReportCpu
    // during LogSystemInformation.
    return &WindowState.pcInformation;
}

namespace {

// This is a multiplier rather than a divisor: 536870912 bytes * (1/1048576) = 512.0 MB.
constexpr double BYTES_PER_MB = 1.0 / 1048576.0;

void CopyMb(double *out, uint64_t bytes)
{
    // A null output is simply skipped, so every memory figure is optional.
    if (out != nullptr) *out = static_cast<double>(bytes) * BYTES_PER_MB;
}

// The five texts in the order the queries take them.
constexpr int PC_TEXT_COUNT = 5;
const wchar_t *PcInformationText(int index)
{
    const PcInformation &info = WindowState.pcInformation;
    // This order must match the outs arrays in GetPcInformation and GetPcInformationNarrow. The
    // index must lie in 0..4, which nothing here checks.
    const wchar_t *const texts[PC_TEXT_COUNT] = {info.osText, info.directXText, info.cpuName, info.videoText,
                                                 info.videoDriverText};
    return texts[index];
}

} // namespace

// Every output is optional. Each non-null wide text buffer receives exactly sizeof osText bytes,
// whichever field it is for.
int GetPcInformation(wchar_t *osText, wchar_t *directXText, wchar_t *cpuName, int *cpuMhz, double *freeMemoryMb,
                     double *totalMemoryMb, wchar_t *videoText, wchar_t *videoDriverText, double *freeVideoMemoryMb,
                     double *totalVideoMemoryMb)
{
    const PcInformation &info = WindowState.pcInformation;
    wchar_t *const outs[] = {osText, directXText, cpuName, videoText, videoDriverText};
    for (int i = 0; i < PC_TEXT_COUNT; ++i)
        if (outs[i] != nullptr) MemCopy(outs[i], PcInformationText(i), sizeof info.osText);
    if (cpuMhz != nullptr) *cpuMhz = info.cpuMhz;
    CopyMb(freeMemoryMb, info.freePhysicalMemory);
    CopyMb(totalMemoryMb, info.totalPhysicalMemory);
    CopyMb(freeVideoMemoryMb, info.freeVideoMemory);
    CopyMb(totalVideoMemoryMb, info.totalVideoMemory);
    return 0;
}

// Each narrow text buffer must hold 256 bytes.
int GetPcInformationNarrow(char *osText, char *directXText, char *cpuName, int *cpuMhz, double *freeMemoryMb,
                           double *totalMemoryMb, char *videoText, char *videoDriverText, double *freeVideoMemoryMb,
                           double *totalVideoMemoryMb)
{
    char *const outs[] = {osText, directXText, cpuName, videoText, videoDriverText};
    for (int i = 0; i < PC_TEXT_COUNT; ++i)
        if (outs[i] != nullptr)
            TranscodeText(PcInformationText(i), GetWideTextEncoding(), outs[i], 256, GetNarrowTextEncoding());
    // The numeric fields come from the wide version. Passing null for its text outputs makes it
    // skip them, so the texts are transcoded only once.
    return GetPcInformation(nullptr, nullptr, nullptr, cpuMhz, freeMemoryMb, totalMemoryMb, nullptr, nullptr,
                            freeVideoMemoryMb, totalVideoMemoryMb);
}

// LIBRARY_VERSION is constant. The other two values are whatever LogSystemInformation has stored
// by now.
int GetVersionInfo(int *libraryVersion, int *directXVersion, int *osVersionCode)
{
    if (libraryVersion != nullptr) *libraryVersion = LIBRARY_VERSION;
    if (directXVersion != nullptr) *directXVersion = WindowState.directXVersion;
    if (osVersionCode != nullptr) *osVersionCode = WindowState.osVersionCode;
    return 0;
}

// ---- System report ----------------------------------------------------------

namespace {

struct OsName {
    const wchar_t *text;
    int32_t code;   // -1: leave the code unset
};

// NT versions as reported by GetVersionExW or RtlGetVersion.
OsName NtOsName(DWORD major, DWORD minor)
{
    static const struct {
        DWORD major, minor;
        OsName name;
    } Names[] = {{5, 0, {L"2000", 0x106}}, {5, 1, {L"XP", 0x107}},  {6, 0, {L"Vista", 0x108}},
                 {6, 1, {L"7", 0x109}},    {6, 2, {L"8", 0x10A}},   {6, 3, {L"8.1", 0x10B}},
                 {6, 4, {L"10", 0x10C}},   {10, 0, {L"10", 0x10C}}};
    // Any major 3 or 4 matches regardless of minor. Other pairs must match a table row exactly;
    // 6.4 and 10.0 both read as "10".
    if (major == 3) return {L"NT 3.51", 0x104};
    if (major == 4) return {L"4.0", 0x105};
    for (const auto &n : Names)
        if (n.major == major && n.minor == minor) return n.name;
    // An unknown pair yields an empty name with code -1, and DescribeOs then leaves osVersionCode
    // as it was.
    return {L"", -1};
}

// Without RtlGetVersion only comparisons are possible: no build is known.
OsName NtOsNameByComparison()
{
    // This asks VerifyVersionInfoW whether the running system's major.minor compares to the given
    // pair by condition.
    const auto atLeast = [](DWORD major, DWORD minor, BYTE condition) {
        OSVERSIONINFOEXW v = {};
        v.dwOSVersionInfoSize = sizeof v;
        v.dwMajorVersion = major;
        v.dwMinorVersion = minor;
        ULONGLONG mask = LateBoundApi.VerSetConditionMask(0, VER_MAJORVERSION, condition);
        mask = LateBoundApi.VerSetConditionMask(mask, VER_MINORVERSION, condition);
        return LateBoundApi.VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
    };
    // The tests go from newest down and the first true one wins. The "8" fallback is only reached
    // on systems GetVersionExW already placed at 6.2 or later.
    if (atLeast(10, 0, VER_GREATER)) return {L"10 After", 0x10C};
    if (atLeast(10, 0, VER_GREATER_EQUAL)) return {L"10", 0x10C};
    if (atLeast(6, 4, VER_GREATER_EQUAL)) return {L"10", 0x10C};
    if (atLeast(6, 3, VER_GREATER_EQUAL)) return {L"8.1", 0x10B};
    return {L"8", 0x10A};
}

// Fills the OS description and the version code. GetVersionExW reports 6.2
// on every later system for a program without a manifest, so the truth then
// comes from RtlGetVersion.
void DescribeOs()
{
    OSVERSIONINFOW v = {};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExW(&v);
    OsName name = {L"", -1};
    int build = -1;
    const wchar_t *service = v.szCSDVersion;
    // This stays zero unless RtlGetVersion is called. service may point into it at 258, so it must
    // live until the description is written.
    RTL_OSVERSIONINFOW real = {};
    if (v.dwPlatformId == VER_PLATFORM_WIN32s) {
        name = {L"3.1", 0};
    } else if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        // On the 9x line a leading 'C' or 'A' in the CSD text picks the OSR2 or SE name.
        if (v.dwMinorVersion == 0) name = {service[0] == L'C' ? L"95OSR2" : L"95", 1};
        else if (v.dwMinorVersion == 10) name = {service[0] == L'A' ? L"98SE" : L"98", 2};
        else if (v.dwMinorVersion == 90) name = {L"Me", 3};
        // Only the low 16 bits of the 9x build number are kept.
        build = static_cast<int>(v.dwBuildNumber & 0xFFFF);
    } else if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // Below 6.2, GetVersionExW reports the true version, so its numbers are used directly.
        if (v.dwMajorVersion < 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion < 2)) {
            name = NtOsName(v.dwMajorVersion, v.dwMinorVersion);
            build = static_cast<int>(v.dwBuildNumber);
        } else if (LateBoundApi.RtlGetVersion != nullptr) {
            real.dwOSVersionInfoSize = sizeof real;
            LateBoundApi.RtlGetVersion(&real);
            name = NtOsName(real.dwMajorVersion, real.dwMinorVersion);
            build = static_cast<int>(real.dwBuildNumber);
            service = real.szCSDVersion;
        } else if (LateBoundApi.VerifyVersionInfoW != nullptr && LateBoundApi.VerSetConditionMask != nullptr) {
            name = NtOsNameByComparison();
        }
    }
    wchar_t text[64];
    _snwprintf(text, std::size(text), L"Windows %ls", name.text);
    // _snwprintf leaves no terminator when it truncates, so the last unit is forced to zero here
    // and again at 271.
    text[std::size(text) - 1] = 0;
    if (name.code >= 0) WindowState.osVersionCode = name.code;
    wchar_t *description = WindowState.pcInformation.osText;
    const size_t units = std::size(WindowState.pcInformation.osText);
    // For example, NT 6.1 build 7601 with CSD text "Service Pack 1" gives "Windows 7 ( Build 7601
    // Service Pack 1 )". With no known build only "Windows 7" is written.
    if (build >= 0) _snwprintf(description, units, L"%ls ( Build %d %ls )", text, build, service);
    else _snwprintf(description, units, L"%ls", text);
    description[units - 1] = 0;
}

void RaiseTimerResolution()
{
    TIMECAPS caps;
    if (LateBoundApi.timeGetDevCaps == nullptr || LateBoundApi.timeBeginPeriod == nullptr) return;
    // The device's smallest period is requested so that timeGetTime and Sleep(1) step more finely,
    // including in MeasureCpuSpeed's wait.
    if (LateBoundApi.timeGetDevCaps(&caps, sizeof caps) == 0) LateBoundApi.timeBeginPeriod(caps.wPeriodMin);
}

// Counts time-stamp ticks over a wait of at least 100 ms.
void MeasureCpuSpeed()
{
    const int32_t start = GetMillisecondCount();
    // A negative start means winmm could not be loaded, so the CPU speed is left unmeasured.
    if (start < 0) return;   // no clock to wait on
    const uint64_t first = __rdtsc();
    for (;;) {
        const int32_t now = GetMillisecondCount();
        // Masking the difference survives the clock's wrap. For start 0x7FFFFFF0 and now 0x10,
        // (0x10 - 0x7FFFFFF0) & 0x7FFFFFFF = 0x20, which is 32 ms.
        if (now < 0 || ((now - start) & 0x7FFFFFFF) >= 100) break;
        Sleep(1);
    }
    const uint64_t counts = __rdtsc() - first;
    // The ticks cover about 0.1 s, so MHz = counts * 10 / 1000000 = counts / 100000. For example,
    // 300000000 ticks gives 3000 MHz, logged as 3.00 GHz.
    const int32_t mhz = static_cast<int32_t>(static_cast<double>(counts) / 100000.0);
    WindowState.timeStampCountsPerSecond = counts * 10;
    WindowState.pcInformation.cpuMhz = mhz;
    WriteLogFormatUtf16(L"現時点のＣＰＵ動作速度：大体%.2fGHz", mhz / 1000.0);
}

void ReportCpu()
{
    uint32_t r[4];
    // Leaf 0 returns the highest standard leaf in r[0] and the vendor bytes in EBX, EDX, ECX.
    const bool hasCpuid = ReadCpuid(0, r) != 0;
    char vendor[13] = {};
    char brand[49] = {};
    bool hasBrand = false;
    bool mmx = false, sse = false, sse2 = false;
    if (hasCpuid) {
        // The vendor text is assembled in EBX, EDX, ECX order. vendor has 13 bytes so the twelfth
        // is followed by a zero, and brand likewise has 49 for 48 bytes.
        MemCopy(vendor, &r[1], 4);
        MemCopy(vendor + 4, &r[3], 4);
        MemCopy(vendor + 8, &r[2], 4);
        uint32_t features[4] = {};
        // features starts zeroed, so a failed leaf 1 reads as no features at all.
        ReadCpuid(1, features);
        WindowState.timeStampCounterAvailable = (features[3] >> 4) & 1;
        mmx = (features[3] >> 23) & 1;
        // Each extension is counted only if the one before it is present: SSE needs MMX, and SSE2
        // needs SSE.
        sse = mmx && ((features[3] >> 25) & 1);
        sse2 = sse && ((features[3] >> 26) & 1);
        // The three brand leaves are read only when the highest extended leaf reaches 0x80000004.
        if (ReadCpuid(0x80000000, r) && r[0] >= 0x80000004) {
            for (uint32_t i = 0; i < 3; ++i) {
                ReadCpuid(0x80000002 + i, r);
                MemCopy(brand + 16 * i, r, 16);
            }
            hasBrand = true;
        }
    }
    // The tick rate is measured only when leaf 1 reported a time-stamp counter.
    if (WindowState.timeStampCounterAvailable) MeasureCpuSpeed();
    WindowState.mmxUsable = mmx;
    WindowState.sseUsable = sse;
    WindowState.sse2Usable = sse2;
    if (!hasCpuid) WriteLogTextUtf16(L"ＣＰＵＩＤ命令は使えません\n");
    else if (!mmx) WriteLogTextUtf16(L"ＭＭＸは使えません\n");
    else WriteLogTextUtf16(L"ＭＭＸ命令を使用します\n");
    if (sse) WriteLogTextUtf16(L"ＳＳＥ命令が使用可能です\n");
    if (sse2) WriteLogTextUtf16(L"ＳＳＥ２命令が使用可能です\n");
    if (!hasCpuid) return;
    wchar_t text[64];
    TranscodeText(vendor, ENCODING_ASCII, text, sizeof text, ENCODING_UTF16LE);
    WriteLogFormatUtf16(L"ＣＰＵベンダ：%s\n", text);
    if (!hasBrand) return;
    TranscodeText(brand, ENCODING_ASCII, text, sizeof text, ENCODING_UTF16LE);
    WriteLogFormatUtf16(L"ＣＰＵ名：%s", text);
    // cpuName stays as it was when the processor gives no brand text.
    TranscodeText(brand, ENCODING_ASCII, WindowState.pcInformation.cpuName, sizeof WindowState.pcInformation.cpuName,
                  GetWideTextEncoding());
}

} // namespace

int LogSystemInformation()
{
    WriteLogTextUtf16(L"システムの情報を出力します\n");
    // This indent is paired with DecreaseLogIndent at the end, and nothing in between returns
    // early.
    IncreaseLogIndent();

    wchar_t version[64];
    TranscodeText(LIBRARY_VERSION_TEXT, ENCODING_ASCII, version, 128, ENCODING_UTF16LE);
    WriteLogFormatUtf16(L"ＱＮライブラリ Ver%s\n", version);

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // The pump reads this count; with one processor or fewer it streams sounds itself.
    WindowState.logicalProcessorCount = static_cast<int32_t>(system.dwNumberOfProcessors);
    WriteLogFormatUtf16(L"論理プロセッサの数 : %d", WindowState.logicalProcessorCount);

    WriteLogTextUtf16(L"ＯＳ  ");
    // DescribeOs must fill osText before it is logged on the next line.
    DescribeOs();
    WriteLogFormatUtf16(L"%s", WindowState.pcInformation.osText);

    WindowState.directXVersion = DIRECTX_VERSION;
    // Raising the timer resolution before ReportCpu lets the 100 ms speed measurement poll in fine
    // steps.
    RaiseTimerResolution();
    ReportCpu();

    DecreaseLogIndent();
    return 0;
}

// ---- Fatal exit -------------------------------------------------------------

void FatalErrorExit(const wchar_t *message)
{
    // The hook sees the message before anything is logged or shut down.
    RunFatalStopHook(message);
    WriteLogFormatWide(L"%s", message);   // the writer ends the line
    // EndLibrary returns at once if the library never finished starting. The lock is destroyed
    // only after it, matching the order EndLibraryLocked uses.
    EndLibrary();
    DestroyApiLock();
    // The exit code -1 becomes 0xFFFFFFFF as a UINT.
    ExitProcess(static_cast<UINT>(-1));
}

void FatalStopNow(const wchar_t *message)
{
    RunFatalStopHook(message);
    // TerminateProcess rather than ExitProcess: no thread-detach or exit
    // handler of the runtime gets to run on top of the damage.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(-1));
    // This is reached only if TerminateProcess returns.
    ExitProcess(static_cast<UINT>(-1));
}

void FatalErrorExitUtf16(const wchar_t *message)
{
    // Most messages fit the stack buffer; a longer one is converted into an
    // allocation, and when even that fails the UTF-16 text is used as it is.
    // The allocation is released if a fatal-stop hook unwinds out.
    struct Allocation {
        wchar_t *block = nullptr;
        ~Allocation() { QN_FREE(block); }
    } allocation;
    wchar_t stackBuffer[512];
    wchar_t *wide = stackBuffer;
    size_t capacity = sizeof stackBuffer;
    // The extra 16 units are slack for the conversion. For example, a 600-unit message needs 616
    // units, more than the 512 on the stack, so capacity becomes 616 * 2 * 2 = 2464 bytes.
    const size_t units = wcslen(message) + 16;
    if (units > std::size(stackBuffer)) {
        capacity = units * sizeof(wchar_t) * 2;
        allocation.block = static_cast<wchar_t *>(QN_ALLOC(capacity));
        // FatalErrorExit ends the process, so on a failed allocation the unconverted text is shown
        // and control never reaches the next line.
        if (allocation.block == nullptr) FatalErrorExit(message);
        wide = allocation.block;
    }
    // capacity is counted in bytes, not characters.
    TranscodeText(message, ENCODING_UTF16LE, wide, static_cast<int>(capacity), GetWideTextEncoding());
    FatalErrorExit(wide);
}

} // namespace Quarn
