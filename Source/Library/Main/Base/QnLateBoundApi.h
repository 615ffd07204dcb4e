// The table of system functions the engine reaches by name. The executable
// links only kernel32, user32, gdi32 and shell32; every other Windows function
// (and a few newer ones of those libraries) is called through LateBoundApi,
// filled at library start-up and freed as the very last step of library end.
// A function the running Windows lacks leaves a null entry; callers that treat
// a function as optional test its entry first.
//
// Each group below lists one library's functions in table order as
// F(name, result type, parameter list); the table and its loader are both
// generated from these lists.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <imm.h>
#include <mmsystem.h>

// Declared at global scope, outside Quarn, so that the elaborated names in the parameter lists
// below refer to the same types as the socket and Media Foundation headers. Those headers are not
// included here, and only pointers to these types are used.
struct WSAData;
struct addrinfo;
struct hostent;
struct sockaddr;
struct IMFMediaType;
struct IMFAttributes;
struct IMFAsyncCallback;
struct IMFAsyncResult;
struct IMFSourceReader;
struct IMFByteStream;

namespace Quarn {

// Socket handles are written as UINT_PTR, the type the socket headers use for SOCKET, because
// those headers are not included. The order of a list is both the order of the table fields and
// the order of the look-ups.
#define QN_LATE_BOUND_WS2_32(F)                                                                \
    F(WSAGetLastError, int, (void))                                                            \
    F(WSAStartup, int, (WORD, struct WSAData *))                                               \
    F(WSACleanup, int, (void))                                                                 \
    F(WSAAsyncSelect, int, (UINT_PTR, HWND, UINT, LONG))                                       \
    F(getaddrinfo, int, (const char *, const char *, const struct addrinfo *, struct addrinfo **)) \
    F(freeaddrinfo, void, (struct addrinfo *))                                                 \
    F(gethostbyaddr, struct hostent *, (const char *, int, int))                               \
    F(gethostbyname, struct hostent *, (const char *))                                         \
    F(gethostname, int, (char *, int))                                                         \
    F(ntohs, USHORT, (USHORT))                                                                 \
    F(htons, USHORT, (USHORT))                                                                 \
    F(connect, int, (UINT_PTR, const struct sockaddr *, int))                                  \
    F(socket, UINT_PTR, (int, int, int))                                                       \
    F(send, int, (UINT_PTR, const char *, int, int))                                           \
    F(sendto, int, (UINT_PTR, const char *, int, int, const struct sockaddr *, int))           \
    F(recvfrom, int, (UINT_PTR, char *, int, int, struct sockaddr *, int *))                   \
    F(accept, UINT_PTR, (UINT_PTR, struct sockaddr *, int *))                                  \
    F(closesocket, int, (UINT_PTR))                                                            \
    F(shutdown, int, (UINT_PTR, int))                                                          \
    F(listen, int, (UINT_PTR, int))                                                            \
    F(bind, int, (UINT_PTR, const struct sockaddr *, int))                                     \
    F(inet_addr, ULONG, (const char *))                                                        \
    F(recv, int, (UINT_PTR, char *, int, int))                                                 \
    F(setsockopt, int, (UINT_PTR, int, int, const char *, int))

// This group is flagged to be looked up even when Imm32.dll fails to load; GetProcAddress is then
// not called, and every entry is stored as null.
#define QN_LATE_BOUND_IMM32(F)                                                  \
    F(ImmGetContext, HIMC, (HWND))                                              \
    F(ImmReleaseContext, BOOL, (HWND, HIMC))                                    \
    F(ImmGetOpenStatus, BOOL, (HIMC))                                           \
    F(ImmGetConversionStatus, BOOL, (HIMC, LPDWORD, LPDWORD))                   \
    F(ImmNotifyIME, BOOL, (HIMC, DWORD, DWORD, DWORD))                          \
    F(ImmSetOpenStatus, BOOL, (HIMC, BOOL))                                     \
    F(ImmGetCandidateListW, DWORD, (HIMC, DWORD, LPCANDIDATELIST, DWORD))       \
    F(ImmGetCandidateListCountW, DWORD, (HIMC, LPDWORD))                        \
    F(ImmGetCompositionStringW, LONG, (HIMC, DWORD, LPVOID, DWORD))             \
    F(ImmSetCompositionStringW, BOOL, (HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD))

// Besides its entries, this group's module handle serves as the sign that the table has been
// loaded (see the table comment).
#define QN_LATE_BOUND_WINMM(F)                                                  \
    F(timeSetEvent, MMRESULT, (UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT))    \
    F(timeKillEvent, MMRESULT, (UINT))                                          \
    F(timeBeginPeriod, MMRESULT, (UINT))                                        \
    F(timeEndPeriod, MMRESULT, (UINT))                                          \
    F(timeGetTime, DWORD, (void))                                               \
    F(timeGetDevCaps, MMRESULT, (LPTIMECAPS, UINT))                             \
    F(joyGetPosEx, MMRESULT, (UINT, LPJOYINFOEX))                               \
    F(joyGetDevCapsW, MMRESULT, (UINT_PTR, LPJOYCAPSW, UINT))                   \
    F(mciSendCommandW, MCIERROR, (MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR))

// These kernel32 functions are reached through the table even though the executable links
// kernel32. An entry Windows lacks is null like any other.
#define QN_LATE_BOUND_KERNEL32(F)                                               \
    F(GetModuleHandleW, HMODULE, (LPCWSTR))                                     \
    F(VerifyVersionInfoW, BOOL, (LPOSVERSIONINFOEXW, DWORD, DWORDLONG))         \
    F(VerSetConditionMask, ULONGLONG, (ULONGLONG, DWORD, BYTE))

// CoCreateInstance is also the entry that CoCreateInstanceOnMainThread calls, either directly or
// on the main thread.
#define QN_LATE_BOUND_OLE32(F)                                                  \
    F(CoCreateInstance, HRESULT, (REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID *)) \
    F(CoTaskMemAlloc, LPVOID, (SIZE_T))                                         \
    F(CoTaskMemFree, void, (LPVOID))                                            \
    F(CoInitializeEx, HRESULT, (LPVOID, DWORD))                                 \
    F(CoFreeUnusedLibraries, void, (void))                                      \
    F(CoUninitialize, void, (void))

// A one-entry group still takes F, so the same generators can expand it.
#define QN_LATE_BOUND_OLEAUT32(F) F(SysFreeString, void, (BSTR))

// Flagged false: if comctl32.dll fails to load, its entry is not looked up and keeps whatever it
// held, which is null in the zero-initialised table or after FreeLateBoundApis.
#define QN_LATE_BOUND_COMCTL32(F) F(InitCommonControls, void, (void))

// Touch and shutdown-block functions are absent on older Windows; callers test the entry for null
// before calling.
#define QN_LATE_BOUND_USER32(F)                                                                     \
    F(WINNLSEnableIME, BOOL, (HWND, BOOL))                                                          \
    F(UpdateLayeredWindow, BOOL, (HWND, HDC, POINT *, SIZE *, HDC, POINT *, COLORREF, BLENDFUNCTION *, DWORD)) \
    F(CreateWindowExW, HWND,                                                                        \
      (DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID))         \
    F(EnumDisplayDevicesW, BOOL, (LPCWSTR, DWORD, PDISPLAY_DEVICEW, DWORD))                         \
    F(CloseTouchInputHandle, BOOL, (HTOUCHINPUT))                                                   \
    F(GetTouchInputInfo, BOOL, (HTOUCHINPUT, UINT, PTOUCHINPUT, int))                               \
    F(IsTouchWindow, BOOL, (HWND, PULONG))                                                          \
    F(RegisterTouchWindow, BOOL, (HWND, ULONG))                                                     \
    F(UnregisterTouchWindow, BOOL, (HWND))                                                          \
    F(ShutdownBlockReasonCreate, BOOL, (HWND, LPCWSTR))                                             \
    F(ShutdownBlockReasonDestroy, BOOL, (HWND))                                                     \
    F(SetTimer, UINT_PTR, (HWND, UINT_PTR, UINT, TIMERPROC))

// Flagged false like comctl32: if gdi32.dll fails to load, these entries are left as they were
// rather than looked up.
#define QN_LATE_BOUND_GDI32(F)                                                  \
    F(AddFontMemResourceEx, HANDLE, (PVOID, DWORD, PVOID, DWORD *))             \
    F(RemoveFontMemResourceEx, BOOL, (HANDLE))                                  \
    F(GetFontUnicodeRanges, DWORD, (HDC, LPGLYPHSET))

// RtlGetVersion's status result is declared as LONG, so that no NT status header is needed.
#define QN_LATE_BOUND_NTDLL(F) F(RtlGetVersion, LONG, (RTL_OSVERSIONINFOW *))

// The IMF interfaces appear only as forward-declared pointer types; WAVEFORMATEX comes from
// mmsystem.h.
#define QN_LATE_BOUND_MFPLAT(F)                                                                     \
    F(MFStartup, HRESULT, (ULONG, DWORD))                                                           \
    F(MFShutdown, HRESULT, (void))                                                                  \
    F(MFCreateMediaType, HRESULT, (struct IMFMediaType **))                                         \
    F(MFCreateWaveFormatExFromMFMediaType, HRESULT, (struct IMFMediaType *, WAVEFORMATEX **, UINT32 *, UINT32)) \
    F(MFCreateAttributes, HRESULT, (struct IMFAttributes **, UINT32))                               \
    F(MFCreateAsyncResult, HRESULT,                                                                 \
      (IUnknown *, struct IMFAsyncCallback *, IUnknown *, struct IMFAsyncResult **))                \
    F(MFInvokeCallback, HRESULT, (struct IMFAsyncResult *))

// Media Foundation readers: looked up only when Mfreadwrite.dll loads, so both entries are null
// where it is missing.
#define QN_LATE_BOUND_MFREADWRITE(F)                                                                \
    F(MFCreateSourceReaderFromURL, HRESULT, (LPCWSTR, struct IMFAttributes *, struct IMFSourceReader **)) \
    F(MFCreateSourceReaderFromByteStream, HRESULT,                                                  \
      (struct IMFByteStream *, struct IMFAttributes *, struct IMFSourceReader **))

// The parameter is a reference, which the function-pointer field declares as written.
#define QN_LATE_BOUND_PROPSYS(F) F(PropVariantToInt64, HRESULT, (const PROPVARIANT &, LONGLONG *))

// Last in load order, but first in the loader's FreeOrder, which is its own sequence and not the
// reverse of this list.
#define QN_LATE_BOUND_DWMAPI(F)                                                 \
    F(DwmEnableComposition, HRESULT, (UINT))                                    \
    F(DwmGetWindowAttribute, HRESULT, (HWND, DWORD, PVOID, DWORD))

// Every library in load order: G(handle field, file name, functions,
// look up even when the library failed to load).
#define QN_LATE_BOUND_LIBRARIES(G)                                      \
    G(ws2_32, L"ws2_32.dll", QN_LATE_BOUND_WS2_32, true)                \
    G(imm32, L"Imm32.dll", QN_LATE_BOUND_IMM32, true)                   \
    G(winmm, L"winmm.dll", QN_LATE_BOUND_WINMM, true)                   \
    G(kernel32, L"kernel32.dll", QN_LATE_BOUND_KERNEL32, true)          \
    G(ole32, L"ole32.dll", QN_LATE_BOUND_OLE32, true)                   \
    G(oleaut32, L"oleaut32.dll", QN_LATE_BOUND_OLEAUT32, true)          \
    G(comctl32, L"comctl32.dll", QN_LATE_BOUND_COMCTL32, false)         \
    G(user32, L"User32.dll", QN_LATE_BOUND_USER32, true)                \
    G(gdi32, L"gdi32.dll", QN_LATE_BOUND_GDI32, false)                  \
    G(ntdll, L"ntdll.dll", QN_LATE_BOUND_NTDLL, false)                  \
    G(mfplat, L"Mfplat.dll", QN_LATE_BOUND_MFPLAT, false)               \
    G(mfreadwrite, L"Mfreadwrite.dll", QN_LATE_BOUND_MFREADWRITE, false) \
    G(propsys, L"Propsys.dll", QN_LATE_BOUND_PROPSYS, false)            \
    G(dwmapi, L"dwmapi.dll", QN_LATE_BOUND_DWMAPI, false)

// Pastes the parameter list after the declarator, so F(timeGetTime, DWORD, (void)) becomes
// DWORD(WINAPI *timeGetTime)(void). The field carries the system function's own name, which the
// loader also uses both as the GetProcAddress string and in offsetof.
#define QN_LATE_BOUND_FIELD(name, result, parameters) result(WINAPI *name) parameters;
// Per library: an HMODULE named by the handle token, then that library's entry fields. The file
// name and the look-up flag are ignored here and used only by the loader.
#define QN_LATE_BOUND_GROUP_FIELDS(handle, file, functions, always) \
    HMODULE handle;                                                 \
    functions(QN_LATE_BOUND_FIELD)

// Each library's module handle (0 = not loaded) followed by its entries
// (null = not available). The winmm handle is also the sign that the table
// has been loaded.
struct LateBoundApiTable {
    // The layout follows the QN_LATE_BOUND_LIBRARIES order, and the loader builds its library
    // index enum from the same list. A new library needs one G line there and one FreeOrder entry,
    // and a static_assert compares the two counts.
    QN_LATE_BOUND_LIBRARIES(QN_LATE_BOUND_GROUP_FIELDS)
};

#undef QN_LATE_BOUND_GROUP_FIELDS
#undef QN_LATE_BOUND_FIELD

// The one table, with static storage and so zero-initialised: every handle is 0 and every entry is
// null until LoadLateBoundApis. The loader skips any library whose handle is already non-zero.
extern LateBoundApiTable LateBoundApi;

// Loads every library whose handle is 0 and looks up its functions; a library
// that failed is tried again by the next call. Returns 0.
int LoadLateBoundApis();
// Frees every loaded library and clears the whole table. Returns 0.
int FreeLateBoundApis();
// CoCreateInstance, run on the main thread when onMainThread is set (for a
// caller on an asynchronous-load worker); -1 when that request is refused.
HRESULT CoCreateInstanceOnMainThread(const CLSID *classId, IUnknown *outer, DWORD classContext, const IID *interfaceId,
                                     void **object, int onMainThread);

} // namespace Quarn
