// The network area's state record, connection record and engine-only
// functions: start-up and end, the hidden socket window and its message
// thread, the per-frame pump, the socket notifications, the network log and
// the handle checks every operation shares. The frame pump, the main window's
// procedure and the library end call the first few; the rest serve the
// area's own sources.
#pragma once

#include "Quarn/QnNetwork.h"
#include "Base/QnHandle.h"
#include "Base/QnRingBuffer.h"
#include "Base/QnThread.h"

#include <cstdint>

#include <windows.h>

namespace Quarn {

constexpr UINT NETWORK_SOCKET_MESSAGE = 0x505;   // WM_USER + 0x105
constexpr int NETWORK_HANDLE_MAX = 8192;
constexpr int NETWORK_DEFAULT_CONNECT_WAIT = 2000;

// Zero at program start and zeroed again by ShutdownNetwork, so every setting
// returns to its default: the two settings are kept inverted for that.
struct NetworkStateRecord {
    HandleValue listenHandle;     // 0 when none
    int32_t started;
    int32_t localAddressCount;
    uint8_t *localAddresses;      // 4 bytes each, network order; null when none
    int32_t connectWait;          // 0 stands for 2,000 ms
    HWND parentWindow;
    HWND window;                  // the hidden "WinSockProc" window
    int32_t packetModeOff;
    int32_t autoCloseOff;
    int32_t windowDestroyed;
    ThreadRecord thread;
    volatile LONG threadEnded;
    volatile LONG stopRequested;
    // Set while RecvSocket or SendSocket runs, for any handle: a pump of the
    // hidden window while one runs must not run it again from a notification.
    int32_t receiveRunning;
    int32_t sendRunning;
    // Packet-mode calls since the last pump that left it out.
    int32_t pumpsSkipped;
};
extern NetworkStateRecord NetworkState;

// One record per "Network" handle; TCP connections, the listening socket and
// UDP sockets share it.
struct NetworkRecord {
    HandleHeader header;
    int32_t udp;
    int32_t broadcast;        // UDP: SO_BROADCAST is on
    int32_t valid;            // TCP connection or listening socket; never set for UDP
    int32_t ipv6;
    int32_t error;            // the receive ring could not grow
    int32_t connecting;
    int32_t connected;
    int32_t lossReported;
    int32_t newReported;
    int32_t accepted;
    int32_t packetMode;
    int32_t autoClose;
    int32_t queuedConnect;    // connected by a worker: nobody waits, so a refusal fails the connection
    UINT_PTR socket;
    int32_t bytesExpected;    // payload of the arriving packet not yet received
    RingBuffer receiveRing;
    int32_t packetSize;       // length word of the arriving packet
    int32_t headerBytesReceived;   // of that word, while it is still arriving (0-3)
    int32_t completeBytes;    // payload of complete packets not yet taken
    RingBuffer sendRing;
    int32_t bytesToSend;      // payload of the outgoing packet not yet sent
    int32_t headerBytesToSend;   // 1-3 after a partial length word, else 0
    uint8_t ipv4Address[4];
    uint8_t ipv6Address[16];
    int32_t port;             // network order; UDP -1 when unbound
    int32_t readable;         // UDP
    int32_t writable;         // UDP
};

// ---- Start-up, end and the hidden window (Windows/Network/QnNetworkWin.cpp) ----

int SetupNetwork(HWND parent);   // 0, also when started already; -1
int ShutdownNetwork();
// 1: first deletes connections that failed or whose loss was reported.
int PumpNetworkMessages(int deleteLost);
LRESULT CALLBACK NetworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT HandleSocketEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void NetworkThreadProc(ThreadRecord *record, void *parameter);
// -1 while the library is closing and networking is not started; otherwise
// the start is tried when needed and 0 returned, whether it succeeded or not
// (the started flag tells).
int StartNetworkWhenNeeded();

// ---- Shared helpers (Network/QnNetwork.cpp) ---------------------------------------

// One "ネットワークログ。<message>[<WinSock error>]" entry; returns -1.
int WriteNetworkLog(const wchar_t *format, ...);

// The network lock is the "Network" handle type's lock. The window, the pump
// and the thread may run before the type is set up or after it ended, so the
// lock is taken only while the type exists.
class NetworkLock {
public:
    NetworkLock(const char *file, int line);
    ~NetworkLock() { Leave(); }
    NetworkLock(const NetworkLock &) = delete;
    NetworkLock &operator=(const NetworkLock &) = delete;
    void Leave();

private:
    bool held_;
};
#define QN_NETWORK_LOCK(name) ::Quarn::NetworkLock name(__FILE__, __LINE__)

HandleTypeManager &NetworkManager();
// A live record, not loading unless fromWorker; null otherwise.
NetworkRecord *NetworkRecordOf(int handle, int fromWorker);
// The same, TCP only.
NetworkRecord *TcpRecordOf(int handle, int fromWorker);
int NetworkHandleOf(const NetworkRecord *record);
// Calls visit(handle, record) in list order until it returns true; the
// successor is taken first so that visit may delete the record.
template <class Visit> NetworkRecord *FindNetworkRecord(Visit visit)
{
    HandleTypeManager &manager = NetworkManager();
    if (manager.setUp == 0) return nullptr;
    for (HandleListNode *node = manager.listHead.next; node != nullptr && node->next != nullptr;) {
        HandleListNode *next = node->next;
        NetworkRecord *record = static_cast<NetworkRecord *>(node->record);
        if (record != nullptr && visit(node->handle, record)) return record;
        node = next;
    }
    return nullptr;
}

// A queued send: the handle, a fixed part of the sender's own (the UDP
// destination; none for TCP), a copy of the data and its length. Null when
// the data is too long to queue or memory is short.
struct AsyncLoadItem;
using AsyncLoadCallback = int (*)(AsyncLoadItem *item);
AsyncLoadItem *PackQueuedSend(AsyncLoadCallback callback, int handle, const void *fixed, int fixedSize,
                              const void *data, int length);
struct QueuedSend {
    int handle;
    const void *fixed;
    const void *data;
    int length;
};
QueuedSend UnpackQueuedSend(const AsyncLoadItem *item);

// ---- TCP (Windows/Network/QnNetworkWinTcp.cpp) --------------------------------------

int NetworkDeleteCallback(HandleHeader *record);
int AcceptNetWork();
int RecvSocket(int handle);
int SendSocket(int handle);

} // namespace Quarn
