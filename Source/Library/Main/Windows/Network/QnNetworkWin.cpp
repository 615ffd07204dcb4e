// Network start-up and end on WinSock, the hidden "WinSockProc" window that
// receives every socket's notifications (message 0x505), its message
// thread, the per-frame pump that applies those notifications and deletes
// lost connections, and the name and address queries. WinSock is reached
// only through the late-bound table. The first network operation starts
// all this; the frame pump, the main window's procedure and the library end
// call in.

#include "Network/QnNetwork.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace Quarn {

namespace {

constexpr wchar_t HIDDEN_WINDOW_CLASS[] = L"WinSockProc";
constexpr int THREAD_PASS_MS = 8;
constexpr int HOST_NAME_BYTES = 256;

int CreateNothing(HandleHeader *) { return 0; }

void DrainHiddenWindow()
{
    MSG message;
    while (NetworkState.window != nullptr && PeekMessageW(&message, NetworkState.window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void FreeLocalAddresses()
{
    QN_FREE(NetworkState.localAddresses);
    NetworkState.localAddresses = nullptr;
    NetworkState.localAddressCount = 0;
}

// The machine's IPv4 addresses as its own name resolves; none when it does
// not. -1 only when the list cannot be stored.
int RecordLocalAddresses()
{
    char name[HOST_NAME_BYTES] = {};
    if (LateBoundApi.gethostname == nullptr || LateBoundApi.gethostbyname == nullptr) return 0;
    if (LateBoundApi.gethostname(name, sizeof name) != 0) return 0;
    const hostent *entry = LateBoundApi.gethostbyname(name);
    if (entry == nullptr || entry->h_addr_list == nullptr) return 0;
    int count = 0;
    while (entry->h_addr_list[count] != nullptr) ++count;
    if (count == 0) return 0;
    uint8_t *list = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(count) * 4));
    if (list == nullptr) return -1;
    // Every entry is taken as 4 bytes; the host entry of an IPv4 lookup holds
    // nothing else.
    for (int i = 0; i < count; ++i) std::memcpy(list + i * 4, entry->h_addr_list[i], 4);
    NetworkState.localAddresses = list;
    NetworkState.localAddressCount = count;
    return 0;
}

// A failed start lowers the indent its first line raised and leaves
// nothing behind, so that the next operation tries again from the start.
int FailSetup(const wchar_t *message, bool viaNetworkLog, bool cleanUp)
{
    if (NetworkState.window != nullptr) {
        DestroyWindow(NetworkState.window);
        NetworkState.window = nullptr;
    }
    if (cleanUp) {
        FreeLocalAddresses();
        LateBoundApi.WSACleanup();
    }
    DecreaseLogIndent();
    return viaNetworkLog ? WriteNetworkLog(message) : WriteLogTextUtf16(message);
}

int RegisterHiddenWindowClass()
{
    WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = NetworkWindowProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    c.lpszClassName = HIDDEN_WINDOW_CLASS;
    // The class stays registered after an end; a later start reuses it.
    if (RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return 0;
    return -1;
}

HWND CreateHiddenWindow(HWND parent)
{
    if (LateBoundApi.CreateWindowExW == nullptr) return nullptr;
    const HWND owner = parent != nullptr ? parent : WindowState.mainWindow;
    const DWORD style = owner != nullptr ? WS_CHILD | WS_MINIMIZE : WS_MINIMIZE;
    return LateBoundApi.CreateWindowExW(WS_EX_TRANSPARENT, HIDDEN_WINDOW_CLASS, HIDDEN_WINDOW_CLASS, style, 0, 0, 0,
                                        0, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
}

} // namespace

int StartNetworkWhenNeeded()
{
    if (NetworkState.started != 0) return 0;
    if (WindowState.closePosted != 0) return -1;
    SetupNetwork(nullptr);
    return 0;
}

int SetupNetwork(HWND parent)
{
    NetworkStateRecord &s = NetworkState;
    if (s.started != 0) return 0;
    WriteNetworkLog(L"ネットワーク関連を初期化します\n");
    IncreaseLogIndent();
    // A start after a failed one finds the type set up already.
    InitHandleType(HANDLE_TYPE_NETWORK, sizeof(NetworkRecord), NETWORK_HANDLE_MAX, CreateNothing,
                   NetworkDeleteCallback, L"Network");

    WSADATA data = {};
    if (LateBoundApi.WSAStartup == nullptr || LateBoundApi.WSAStartup(0x0202, &data) != 0)
        return FailSetup(L"ws2_32.dllが導入されていません\n", true, false);
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        LateBoundApi.WSACleanup();
        return FailSetup(L"ws2_32.dllのバージョンが違います\n", true, false);
    }
    if (RecordLocalAddresses() != 0)
        return FailSetup(L"IPアドレスを保存するメモリの確保に失敗しました\n", true, true);

    if (RegisterHiddenWindowClass() != 0)
        return FailSetup(L"ネットワーク処理用の子ウインドウクラスの登録に失敗しました\n", false, true);
    s.window = CreateHiddenWindow(parent);
    if (s.window == nullptr)
        return FailSetup(L"ネットワーク処理用の子ウインドウの作成に失敗しました\n", false, true);
    s.windowDestroyed = 0;
    s.threadEnded = 0;
    s.stopRequested = 0;
    if (StartThreadRecord(&s.thread, NetworkThreadProc, nullptr) != 0)
        return FailSetup(L"ネットワーク処理用のスレッドの作成に失敗しました\n", false, true);
    // Started only now that the window and the thread exist; the thread
    // runs while the flag is set.
    s.started = 1;
    s.parentWindow = parent;
    while (ResumeThreadRecord(&s.thread) == 0) SleepMilliseconds(0);

    DecreaseLogIndent();
    WriteNetworkLog(L"初期化を完了しました \n");
    return 0;
}

void NetworkThreadProc(ThreadRecord *, void *)
{
    while (NetworkState.stopRequested == 0 && NetworkState.started == 1) {
        if (NetworkState.window != nullptr) {
            QN_NETWORK_LOCK(lock);
            DrainHiddenWindow();
        }
        SleepMilliseconds(THREAD_PASS_MS);
    }
    InterlockedExchange(&NetworkState.threadEnded, 1);
}

int ShutdownNetwork()
{
    NetworkStateRecord &s = NetworkState;
    if (s.started == 0) return 0;
    WriteNetworkLog(L"ネットワーク関連の終了処理を行います \n");
    if (s.thread.handle != nullptr) {
        InterlockedExchange(&s.stopRequested, 1);
        while (s.threadEnded == 0) SleepMilliseconds(1);
        CloseThreadRecord(&s.thread);
        s.thread.handle = nullptr;
    }
    // Every connection is flushed and closed by the type's delete callback.
    TerminateHandleType(HANDLE_TYPE_NETWORK);
    FreeLocalAddresses();
    if (s.window != nullptr) {
        PostMessageW(s.window, WM_CLOSE, 0, 0);
        if (s.windowDestroyed == 0) DrainHiddenWindow();
    }
    s = NetworkStateRecord{};
    LateBoundApi.WSACleanup();
    WriteNetworkLog(L"ネットワーク関連の終了処理は完了しました\n");
    return 0;
}

int PumpNetworkMessages(int deleteLost)
{
    if (NetworkState.window == nullptr || NetworkState.started == 0) return 0;
    QN_NETWORK_LOCK(lock);
    if (deleteLost == 1) {
        FindNetworkRecord([](int handle, NetworkRecord *r) {
            const bool lost = r->connected == 0 && r->lossReported != 0 && r->autoClose != 0;
            if (NetworkState.started != 0 && r->valid != 0 && (r->error != 0 || lost)) DeleteHandle(handle);
            return false;
        });
    }
    NetworkState.pumpsSkipped = 0;
    DrainHiddenWindow();
    return 0;
}

LRESULT CALLBACK NetworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    QN_NETWORK_LOCK(lock);
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        break;
    case WM_DESTROY:
        // The window is gone for good: no drain may look for it again.
        NetworkState.windowDestroyed = 1;
        if (NetworkState.window == window) NetworkState.window = nullptr;
        break;
    case NETWORK_SOCKET_MESSAGE:
        return HandleSocketEvent(window, message, wParam, lParam);
    default:
        break;
    }
    lock.Leave();
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT HandleSocketEvent(HWND, UINT, WPARAM wParam, LPARAM lParam)
{
    QN_NETWORK_LOCK(lock);
    const UINT_PTR socket = static_cast<UINT_PTR>(wParam);
    int handle = -1;
    NetworkRecord *record = FindNetworkRecord([&](int h, NetworkRecord *r) {
        handle = h;
        return r->socket == socket;
    });
    if (record == nullptr) {
        lock.Leave();
        WriteLogTextUtf16(L"通信エラー No.1\n");
        return 0;
    }
    const int event = WSAGETSELECTEVENT(lParam);
    const int error = WSAGETSELECTERROR(lParam);
    if (record->udp != 0) {
        if (event == FD_READ) record->readable = 1;
        if (event == FD_WRITE) record->writable = 1;
        return 1;
    }
    switch (event) {
    case FD_READ:
        RecvSocket(handle);
        return 1;
    case FD_WRITE:
        SendSocket(handle);
        return 1;
    case FD_ACCEPT:
        return AcceptNetWork();
    case FD_CONNECT:
        // A refused connect leaves the record connecting: a waiting connect
        // times out, a non-waiting one is never reported up or lost. A queued
        // connect has nobody waiting and its caller no handle it could check
        // for the refusal: the connection fails and the frame pump deletes it.
        if (error == 0) {
            record->connected = 1;
            record->connecting = 0;
        } else if (record->queuedConnect != 0) {
            record->connecting = 0;
            record->error = 1;
        }
        return 1;
    case FD_CLOSE:
        record->connected = 0;
        record->lossReported = 0;
        return 1;
    default:
        return 1;
    }
}

// ---- Names and addresses -------------------------------------------------------------

int NetWorkLookupHostIPv4(const char *name, NETADDRESS4 *out)
{
    if (name == nullptr || out == nullptr) return -1;
    // The lookups go on when the start failed: WinSock then refuses them.
    if (StartNetworkWhenNeeded() != 0) return -1;
    if (LateBoundApi.inet_addr == nullptr || LateBoundApi.gethostbyaddr == nullptr ||
        LateBoundApi.gethostbyname == nullptr)
        return -1;
    QN_NETWORK_LOCK(lock);
    const ULONG literal = LateBoundApi.inet_addr(name);
    const hostent *entry = nullptr;
    if (literal != INADDR_NONE) {
        entry = LateBoundApi.gethostbyaddr(reinterpret_cast<const char *>(&literal), 4, AF_INET);
        // A dotted address is its own answer when no name comes back for it.
        if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
            entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
            std::memcpy(out->bytes, &literal, 4);
            return 0;
        }
    } else {
        entry = LateBoundApi.gethostbyname(name);
        if (entry == nullptr) return -1;
    }
    if (entry->h_addrtype != AF_INET || entry->h_length != 4 || entry->h_addr_list == nullptr ||
        entry->h_addr_list[0] == nullptr)
        return -2;
    std::memcpy(out->bytes, entry->h_addr_list[0], 4);
    return 0;
}

int NetWorkLookupHostIPv6(const char *name, NETADDRESS6 *out)
{
    if (name == nullptr || out == nullptr) return -1;
    if (StartNetworkWhenNeeded() != 0) return -1;
    if (LateBoundApi.getaddrinfo == nullptr || LateBoundApi.freeaddrinfo == nullptr) return -1;
    QN_NETWORK_LOCK(lock);
    addrinfo hints = {};
    hints.ai_family = AF_INET6;
    addrinfo *results = nullptr;
    if (LateBoundApi.getaddrinfo(name, nullptr, &hints, &results) != 0) return -1;
    int result = -2;
    if (results != nullptr && results->ai_family == AF_INET6 && results->ai_addr != nullptr &&
        results->ai_addrlen >= sizeof(sockaddr_in6)) {
        std::memcpy(out->bytes, &reinterpret_cast<const sockaddr_in6 *>(results->ai_addr)->sin6_addr, 16);
        result = 0;
    }
    LateBoundApi.freeaddrinfo(results);
    return result;
}

int NetWorkLocalAddresses(NETADDRESS4 *destination, int capacity, int *count)
{
    if (StartNetworkWhenNeeded() != 0) return -1;
    QN_NETWORK_LOCK(lock);
    const int total = NetworkState.localAddressCount;
    if (NetworkState.localAddresses != nullptr && destination != nullptr && capacity > 0) {
        const int copied = capacity < total ? capacity : total;
        std::memcpy(destination, NetworkState.localAddresses, static_cast<size_t>(copied) * 4);
    }
    if (count != nullptr) *count = total;
    return 0;
}

} // namespace Quarn
