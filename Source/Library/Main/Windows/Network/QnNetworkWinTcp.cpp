// TCP connections over WinSock: connecting (waiting or not), the single
// listening socket and its accepted connections, the polls for new and lost
// connections, and the two data modes. In packet mode every flush of the
// send ring goes out as one packet, a 4-byte little-endian length and that
// many bytes, and received payload counts for the program only once its
// packet is complete; in stream mode sends and receives go straight to the
// socket. The socket notifications (QnNetworkWin.cpp) run RecvSocket,
// SendSocket and AcceptNetWork; programs call the NetWork operations, which
// are queued on the loading workers while asynchronous loading is on.

#include "Network/QnNetwork.h"
#include "Base/QnASyncLoad.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Quarn/QnLibraryFlags.h"
#include "Quarn/QnSystem.h"
#include "System/QnWindow.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace Quarn {

namespace {

constexpr LONG CONNECT_EVENTS = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;   // 0x33
constexpr LONG LISTEN_EVENTS = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;     // 0x2b
constexpr LONG ACCEPTED_EVENTS = FD_READ | FD_WRITE | FD_CLOSE;               // 0x23
constexpr int LISTEN_BACKLOG = 5;
constexpr int CLEAR_SCRATCH_BYTES = 262144;
constexpr int TEARDOWN_LIMIT_MS = 1000;
// The largest packet taken (NETWORK_PACKET_MAX): a peer's length word would
// otherwise have the receive ring grow to whatever it announces, up to 2 GB,
// before a byte of it has come. A longer word is refused like one the ring
// cannot hold.
constexpr int32_t PACKET_SIZE_MAX = NETWORK_PACKET_MAX;
// Data calls in a row that may leave the pump out (PumpUnlessReady).
constexpr int32_t PUMP_SKIP_LIMIT = 64;

const LateBoundApiTable &Ws() { return LateBoundApi; }

bool IsUsableSocket(UINT_PTR s) { return s != 0 && s != INVALID_SOCKET; }

int NetworkOrderPort(int port)
{
    return Ws().htons(static_cast<USHORT>(port == -1 ? NETWORK_DEFAULT_PORT : port));
}

// A socket address of the record's family: the given address bytes (null:
// the wildcard) and a port already in network order. Returns its length.
int FillSocketAddress(sockaddr_storage *out, int ipv6, const uint8_t *address, int networkPort)
{
    std::memset(out, 0, sizeof *out);
    if (ipv6) {
        sockaddr_in6 *a = reinterpret_cast<sockaddr_in6 *>(out);
        a->sin6_family = AF_INET6;
        a->sin6_port = static_cast<USHORT>(networkPort);
        if (address != nullptr) std::memcpy(&a->sin6_addr, address, 16);
        return sizeof(sockaddr_in6);
    }
    sockaddr_in *a = reinterpret_cast<sockaddr_in *>(out);
    a->sin_family = AF_INET;
    a->sin_port = static_cast<USHORT>(networkPort);
    if (address != nullptr) std::memcpy(&a->sin_addr, address, 4);
    return sizeof(sockaddr_in);
}

const uint8_t *RecordAddress(const NetworkRecord *r) { return r->ipv6 ? r->ipv6Address : r->ipv4Address; }

void StartPacketState(NetworkRecord *r)
{
    RingBufferInit(&r->receiveRing);
    RingBufferInit(&r->sendRing);
    r->bytesExpected = r->packetSize = r->headerBytesReceived = r->completeBytes = 0;
    r->bytesToSend = r->headerBytesToSend = 0;
}

// The waiting entry points pause while the program's window is in the
// background, unless the program runs on there.
void WaitIfInactive()
{
    if (WindowState.active == 0) WaitWhileInactive();
}

// The not-valid and failed checks, with the operation's own two lines.
int CheckUsable(const NetworkRecord *r, const wchar_t *invalidLine, const wchar_t *errorLine)
{
    if (r->valid == 0) return WriteLogTextUtf16(invalidLine);
    if (r->error != 0) return WriteLogTextUtf16(errorLine);
    return 0;
}

#define QN_NETWORK_CHECKS(record, name)                                                                    \
    CheckUsable(record, L"有効なネットワークハンドルではありません in " name L"\n",                        \
                L"このネットワークハンドルにはエラーが発生しています in " name L"\n")

// The address bytes of a connect travel by value in the queued item.
struct ConnectAddress {
    uint8_t bytes[16];
};

int ConnectOnHandle(const int32_t settings[2], int handle, int ipv6, const uint8_t *address, int port, int noWait,
                    int fromWorker);
int RecvOnHandle(int handle, void *buffer, int length, int peek, int fromWorker);
int SendOnHandle(int handle, const void *data, int length, int fromWorker);

using ConnectArguments = AsyncLoadArguments<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, ConnectAddress>;
using RecvArguments = AsyncLoadArguments<int32_t, void *, int32_t, int32_t>;

int ConnectWorker(AsyncLoadItem *item)
{
    const auto [packetModeOff, autoCloseOff, handle, ipv6, port, noWait, address] = ConnectArguments::Unpack(item);
    const int32_t settings[2] = {packetModeOff, autoCloseOff};
    const int result = ConnectOnHandle(settings, handle, ipv6, address.bytes, port, noWait, 1);
    // A failed connection goes as its load ends, under the type's lock: once
    // the load has ended the worker touches nothing of the type, which
    // networking's end may then take down.
    if (result < 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

void StoreWorkerResult(int handle, int result)
{
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = NetworkRecordOf(handle, 1);
    if (r != nullptr) r->header.asyncLoadResult = result;
}

int RecvWorker(AsyncLoadItem *item)
{
    const auto [handle, buffer, length, peek] = RecvArguments::Unpack(item);
    StoreWorkerResult(handle, RecvOnHandle(handle, buffer, length, peek, 1));
    EndHandleAsyncLoad(handle);
    return 0;
}

int SendWorker(AsyncLoadItem *item)
{
    const QueuedSend send = UnpackQueuedSend(item);
    StoreWorkerResult(send.handle, SendOnHandle(send.handle, send.data, send.length, 1));
    EndHandleAsyncLoad(send.handle);
    return 0;
}

// ---- Connect ---------------------------------------------------------------------------

// A packet goes out as its length word and then its payload, two sends: with
// Nagle's rule on, the payload would wait for the peer to acknowledge the
// word, which a peer delays by up to a few hundred milliseconds.
void SendPacketsUndelayed(NetworkRecord *r)
{
    if (!r->packetMode) return;
    const BOOL on = TRUE;
    Ws().setsockopt(r->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

int ConnectOnHandle(const int32_t settings[2], int handle, int ipv6, const uint8_t *address, int port, int noWait,
                    int fromWorker)
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = NetworkRecordOf(handle, fromWorker);
    if (r == nullptr) return -1;
    PumpNetworkMessages(0);

    r->ipv6 = ipv6 ? 1 : 0;
    r->udp = r->broadcast = r->error = 0;
    r->valid = r->connecting = 1;
    r->connected = r->lossReported = 0;
    r->newReported = 1;
    r->accepted = 0;
    r->packetMode = settings[0] == 0 ? 1 : 0;
    r->autoClose = settings[1] == 0 ? 1 : 0;
    r->queuedConnect = fromWorker ? 1 : 0;
    std::memcpy(r->ipv6 ? r->ipv6Address : r->ipv4Address, address, r->ipv6 ? 16 : 4);
    r->port = NetworkOrderPort(port);
    if (r->packetMode) StartPacketState(r);

    r->socket = Ws().socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (r->socket == INVALID_SOCKET) return WriteNetworkLog(L"ws2_32.dll が動作していません、ソケットの作成に失敗しました_2");
    if (Ws().WSAAsyncSelect(r->socket, NetworkState.window, NETWORK_SOCKET_MESSAGE, CONNECT_EVENTS) != 0)
        return WriteNetworkLog(L"WSAAsyncSelectでエラーが発生しました");
    SendPacketsUndelayed(r);
    sockaddr_storage target;
    const int length = FillSocketAddress(&target, ipv6, address, r->port);
    if (Ws().connect(r->socket, reinterpret_cast<const sockaddr *>(&target), length) == SOCKET_ERROR &&
        Ws().WSAGetLastError() != WSAEWOULDBLOCK)
        return -1;
    if (fromWorker || noWait) return 0;

    // The lock stays held: the pump runs this socket's notifications here.
    if (NetworkState.connectWait == 0) NetworkState.connectWait = NETWORK_DEFAULT_CONNECT_WAIT;
    const int start = GetMillisecondCount();
    while (GetMillisecondCount() - start < NetworkState.connectWait) {
        if (r->connected) return 0;
        PumpNetworkMessages(0);
        SleepMilliseconds(1);
    }
    return r->connected ? 0 : -1;
}

int ConnectEntry(int ipv6, const uint8_t *address, int port, int noWait)
{
    if (StartNetworkWhenNeeded() != 0 || NetworkState.started == 0) return -1;
    WaitIfInactive();
    QN_NETWORK_LOCK(lock);
    PumpNetworkMessages(0);
    const int networkPort = NetworkOrderPort(port);
    const int size = ipv6 ? 16 : 4;
    int reused = -1;
    FindNetworkRecord([&](int h, NetworkRecord *r) {
        if (r->valid && r->udp == 0 && r->ipv6 == ipv6 && r->connected && r->port == networkPort &&
            std::memcmp(RecordAddress(r), address, static_cast<size_t>(size)) == 0) {
            reused = h;
            return true;
        }
        return false;
    });
    if (reused != -1) return reused;

    const int handle = CreateHandle(HANDLE_TYPE_NETWORK, 0, -1);
    if (handle == -1) return -1;
    const int32_t settings[2] = {NetworkState.packetModeOff, NetworkState.autoCloseOff};
    if (IsAsyncLoadEnabled()) {
        ConnectAddress copy = {};
        std::memcpy(copy.bytes, address, static_cast<size_t>(size));
        AsyncLoadItem *item = ConnectArguments::Pack(ConnectWorker, settings[0], settings[1], handle, ipv6, port,
                                                     noWait, copy);
        if (QueueHandleAsyncLoad(handle, item) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    if (ConnectOnHandle(settings, handle, ipv6, address, port, noWait, 0) != 0) {
        // The deletion closes the socket the failed connect left behind.
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int ConnectIPv4(NETADDRESS4 address, int port, int noWait)
{
    const int handle = ConnectEntry(0, address.bytes, port, noWait);
    if (handle < 0)
        WriteNetworkLog(L"%d.%d.%d.%d への接続に失敗しました。\n", address.bytes[0], address.bytes[1],
                        address.bytes[2], address.bytes[3]);
    return handle;
}

int ConnectIPv6(NETADDRESS6 address, int port, int noWait)
{
    const int handle = ConnectEntry(1, address.bytes, port, noWait);
    if (handle < 0) {
        // Each word as it lies in memory, read little-endian.
        const uint8_t *b = address.bytes;
        WriteNetworkLog(L"%x:%x:%x:%x:%x:%x:%x:%x への接続に失敗しました。\n", b[0] | b[1] << 8, b[2] | b[3] << 8,
                        b[4] | b[5] << 8, b[6] | b[7] << 8, b[8] | b[9] << 8, b[10] | b[11] << 8,
                        b[12] | b[13] << 8, b[14] | b[15] << 8);
    }
    return handle;
}

// ---- Listen --------------------------------------------------------------------------------

int ListenEntry(int ipv6, int port)
{
    if (StartNetworkWhenNeeded() != 0 || NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    PumpNetworkMessages(0);
    if (NetworkRecordOf(NetworkState.listenHandle, 0) != nullptr) return -1;
    NetworkState.listenHandle = CreateHandle(HANDLE_TYPE_NETWORK, 0, -1);
    NetworkRecord *r = NetworkRecordOf(NetworkState.listenHandle, 0);
    if (r == nullptr) {
        NetworkState.listenHandle = 0;
        return WriteNetworkLog(L"接続待ち用ネットハンドルの作成に失敗しました");
    }
    r->error = 0;
    r->valid = 1;
    r->ipv6 = ipv6 ? 1 : 0;

    int failed = 0;
    r->socket = Ws().socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (r->socket == INVALID_SOCKET) {
        failed = WriteNetworkLog(L"ソケットの作成に失敗しました。ws2_32.dllが作動していません");
    } else if (Ws().WSAAsyncSelect(r->socket, NetworkState.window, NETWORK_SOCKET_MESSAGE, LISTEN_EVENTS) != 0) {
        failed = WriteNetworkLog(L"WSAsyncSelectでエラーが発生しました");
    } else {
        sockaddr_storage local;
        const int length = FillSocketAddress(&local, ipv6, nullptr, NetworkOrderPort(port));
        if (Ws().bind(r->socket, reinterpret_cast<const sockaddr *>(&local), length) == SOCKET_ERROR &&
            Ws().WSAGetLastError() != WSAEWOULDBLOCK)
            failed = WriteNetworkLog(L"bind出来ません");
        else if (Ws().listen(r->socket, LISTEN_BACKLOG) == SOCKET_ERROR)
            failed = WriteNetworkLog(L"listenを失敗しました");
    }
    if (failed != 0) {
        DeleteHandle(NetworkState.listenHandle);
        return -1;
    }
    return 0;
}

// ---- Packet mode ------------------------------------------------------------------------------

// Moves up to `length` bytes between the socket and a ring at one of its
// positions, in two pieces when they pass the end of the storage; the
// position follows what moved. move(at, n) is one receive or send. The count
// moved, or -1 when the first piece failed.
template <class Move> int MoveAroundRingEnd(RingBuffer *ring, int32_t RingBuffer::*position, int length, Move move)
{
    char *storage = reinterpret_cast<char *>(ring->storage);
    int32_t &at = ring->*position;
    if (static_cast<int64_t>(at) + length > ring->capacity) {
        const int first = ring->capacity - at;
        const int moved = move(storage + at, first);
        if (moved < 0) return -1;
        if (moved < first) {
            at += moved;
            return moved;
        }
        const int second = move(storage, length - first);
        if (second < 0) {
            at = 0;
            return moved;
        }
        at = second;
        return moved + second;
    }
    const int moved = move(storage + at, length);
    if (moved < 0) return -1;
    at += moved;
    return moved;
}

// Payload straight into the receive ring at its write position.
int ReceiveIntoRing(NetworkRecord *r, int length)
{
    return MoveAroundRingEnd(&r->receiveRing, &RingBuffer::writePos, length,
                             [r](char *at, int n) { return Ws().recv(r->socket, at, n, 0); });
}

// Payload straight from the send ring at its read position.
int SendFromRing(NetworkRecord *r, int length)
{
    return MoveAroundRingEnd(&r->sendRing, &RingBuffer::readPos, length,
                             [r](char *at, int n) { return Ws().send(r->socket, at, n, 0); });
}

void ResetRingEnds(RingBuffer *ring)
{
    if (ring->readPos == ring->capacity) ring->readPos = 0;
    if (ring->writePos == ring->capacity) ring->writePos = 0;
}

// One pass after another while each finishes a packet: a length word, then
// its payload straight into the ring. 0, or -1 when the ring cannot take
// the announced length.
int ReceivePackets(NetworkRecord *r)
{
    for (;;) {
        bool progressed = false;
        if (r->bytesExpected == 0) {
            // The length word is gathered as it comes. Peeking at a word that
            // has not come whole would ask WinSock for another FD_READ while
            // its first bytes wait, and the notification would repeat for ever.
            char *word = reinterpret_cast<char *>(&r->packetSize);
            const int got = Ws().recv(r->socket, word + r->headerBytesReceived, 4 - r->headerBytesReceived, 0);
            if (got <= 0) return 0;
            r->headerBytesReceived += got;
            if (r->headerBytesReceived < 4) return 0;
            r->headerBytesReceived = 0;
            progressed = true;
            const int32_t length = r->packetSize;
            r->bytesExpected = length;
            // A negative or oversized length is refused like one the ring cannot
            // hold.
            if (length < 0 || length > PACKET_SIZE_MAX || RingBufferReserve(&r->receiveRing, length) != 0) {
                WriteLogFormatUtf16(L"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                                    length);
                r->bytesExpected = 0;
                r->error = 1;
                return -1;
            }
        }
        if (r->bytesExpected > 0) {
            // Room is there already unless the ring was cleared in the
            // middle of the packet.
            if (RingBufferReserve(&r->receiveRing, r->bytesExpected) != 0) {
                r->error = 1;
                return -1;
            }
            ResetRingEnds(&r->receiveRing);
            const int got = ReceiveIntoRing(r, r->bytesExpected);
            if (got < 0) return 0;
            r->receiveRing.dataSize += got;
            r->bytesExpected -= got;
            if (got > 0) progressed = true;
            if (r->bytesExpected == 0) r->completeBytes += r->packetSize;
        }
        if (!progressed || r->bytesExpected != 0) return 0;
    }
}

// Sends the ring as packets: the rest of a length word first, then a new
// packet of everything the ring holds when it starts.
void SendPackets(NetworkRecord *r)
{
    for (;;) {
        if (r->headerBytesToSend != 0) {
            const int32_t word = r->bytesToSend;
            const char *rest = reinterpret_cast<const char *>(&word) + (4 - r->headerBytesToSend);
            const int sent = Ws().send(r->socket, rest, r->headerBytesToSend, 0);
            if (sent < 0) return;
            r->headerBytesToSend -= sent;
            if (r->headerBytesToSend != 0) return;
        }
        if (r->bytesToSend == 0) {
            r->bytesToSend = r->sendRing.dataSize;
            const int32_t word = r->bytesToSend;
            const int sent = Ws().send(r->socket, reinterpret_cast<const char *>(&word), 4, 0);
            if (sent < 0) {
                r->bytesToSend = 0;
                return;
            }
            if (sent < 4) {
                r->headerBytesToSend = 4 - sent;
                return;
            }
        }
        ResetRingEnds(&r->sendRing);
        const int sent = SendFromRing(r, r->bytesToSend);
        if (sent < 0) return;
        r->sendRing.dataSize -= sent;
        r->bytesToSend -= sent;
        // Sending goes on until the socket refuses: only a refusal brings the
        // FD_WRITE that resumes it, a short send does not.
        if (sent == 0 || r->sendRing.dataSize == 0) return;
    }
}

// RecvSocket and SendSocket share their checks and their guard against
// running nested inside themselves. They move bytes only: the calls that
// run them pump the hidden window when they need its notifications.
template <class Work>
int RunSocketPass(int handle, int fromWorker, int32_t NetworkStateRecord::*running, const wchar_t *invalidLine,
                  const wchar_t *errorLine, Work work)
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = TcpRecordOf(handle, fromWorker);
    if (r == nullptr || NetworkState.*running != 0) return -1;
    NetworkState.*running = 1;
    int result = CheckUsable(r, invalidLine, errorLine);
    if (result == 0 && r->packetMode != 0) result = work(r);
    NetworkState.*running = 0;
    return result;
}

int RecvSocketFrom(int handle, int fromWorker)
{
    return RunSocketPass(handle, fromWorker, &NetworkStateRecord::receiveRunning,
                         L"有効なネットワークハンドルではありません in RecvSocket\n",
                         L"このネットワークハンドルにはエラーが発生しています in RecvSocket\n", ReceivePackets);
}

int SendSocketFrom(int handle, int fromWorker)
{
    return RunSocketPass(handle, fromWorker, &NetworkStateRecord::sendRunning,
                         L"有効なネットワークハンドルではありません in SendSocket\n",
                         L"このネットワークハンドルにはエラーが発生しています in SendSocket\n", [](NetworkRecord *r) {
                             if (r->sendRing.dataSize != 0) SendPackets(r);
                             return 0;
                         });
}

// ---- Receive and send -------------------------------------------------------------------------

// In packet mode the calls move the bytes themselves, so they pump the
// hidden window only when the connection has nothing ready for them: its
// notifications then bring what is still to come (the connection up, a
// loss, a socket that takes bytes again). While bytes are ready the
// notifications wait for the next call that finds nothing, the frame's pump,
// or the PUMP_SKIP_LIMIT-th call in a row, which pumps anyway so that they
// never pile up in the window's queue. Stream mode pumps on every call.
void PumpUnlessReady(bool ready)
{
    if (ready && ++NetworkState.pumpsSkipped < PUMP_SKIP_LIMIT) return;
    PumpNetworkMessages(0);
}

int RecvOnHandle(int handle, void *buffer, int length, int peek, int fromWorker)
{
    if (length < 0) return -1;
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = TcpRecordOf(handle, fromWorker);
    if (r == nullptr) return -1;
    // Bytes complete in the ring are read at once; otherwise the socket is
    // asked first.
    const bool ready = r->packetMode != 0 && r->completeBytes >= length;
    PumpUnlessReady(ready);
    if (QN_NETWORK_CHECKS(r, L"NetWorkRecv") != 0) return -1;
    if (!ready && RecvSocketFrom(handle, fromWorker) < 0) return -1;
    if (r->packetMode == 0) return Ws().recv(r->socket, static_cast<char *>(buffer), length, peek ? MSG_PEEK : 0);
    // Payload of a packet still arriving is in the ring too: a read may take
    // it, and the complete count then goes below zero until it completes.
    if (RingBufferRead(&r->receiveRing, buffer, length, peek) != 0) return -1;
    if (!peek) r->completeBytes -= length;
    RecvSocketFrom(handle, fromWorker);
    return 0;
}

int SendOnHandle(int handle, const void *data, int length, int fromWorker)
{
    if (length < 0) return -1;
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = TcpRecordOf(handle, fromWorker);
    if (r == nullptr) return -1;
    // A connection that is up needs no notification to take bytes.
    PumpUnlessReady(r->packetMode != 0 && r->connected != 0);
    if (QN_NETWORK_CHECKS(r, L"NetWorkSend") != 0) return -1;
    if (r->connected == 0) return -1;
    SendSocketFrom(handle, fromWorker);
    if (r->packetMode == 0) return Ws().send(r->socket, static_cast<const char *>(data), length, 0);
    if (RingBufferWrite(&r->sendRing, data, length) != 0)
        return WriteLogFormatUtf16(L"送信データ %d byte の追加に失敗しました in NewWorkSend", length);
    SendSocketFrom(handle, fromWorker);
    return 0;
}

int RecvEntry(int handle, void *buffer, int length, int peek)
{
    if (NetworkState.started == 0 || length < 0) return -1;
    WaitIfInactive();
    QN_NETWORK_LOCK(lock);
    if (TcpRecordOf(handle, 0) == nullptr) return -1;
    if (!IsAsyncLoadEnabled()) return RecvOnHandle(handle, buffer, length, peek, 0);
    return QueueHandleAsyncLoad(handle, RecvArguments::Pack(RecvWorker, handle, buffer, length, peek)) == 0 ? 0 : -1;
}

int SendEntry(int handle, const void *data, int length)
{
    if (NetworkState.started == 0 || length < 0) return -1;
    WaitIfInactive();
    QN_NETWORK_LOCK(lock);
    if (TcpRecordOf(handle, 0) == nullptr) return -1;
    if (!IsAsyncLoadEnabled()) return SendOnHandle(handle, data, length, 0);
    AsyncLoadItem *item = PackQueuedSend(SendWorker, handle, nullptr, 0, data, length);
    return QueueHandleAsyncLoad(handle, item) == 0 ? 0 : -1;
}

// A live TCP record after the pump and the two checks with the operation's
// lines, or null.
#define QN_CHECKED_RECORD(record, handle, name)                                  \
    QN_NETWORK_LOCK(lock);                                                     \
    PumpNetworkMessages(0);                                                    \
    NetworkRecord *record = TcpRecordOf(handle, 0);                            \
    if (record == nullptr || QN_NETWORK_CHECKS(record, name) != 0) return -1;

} // namespace

int RecvSocket(int handle) { return RecvSocketFrom(handle, 0); }
int SendSocket(int handle) { return SendSocketFrom(handle, 0); }

int NetWorkConnect(NETADDRESS4 address, int port) { return ConnectIPv4(address, port, 0); }
int NetWorkConnectNoWait(NETADDRESS4 address, int port) { return ConnectIPv4(address, port, 1); }
int NetWorkConnectIPv6(NETADDRESS6 address, int port) { return ConnectIPv6(address, port, 0); }
int NetWorkConnectIPv6NoWait(NETADDRESS6 address, int port) { return ConnectIPv6(address, port, 1); }
int NetWorkListen(int port) { return ListenEntry(0, port); }
int NetWorkListenIPv6(int port) { return ListenEntry(1, port); }

int NetWorkStopListen()
{
    if (NetworkState.started == 0) return -1;
    return DeleteHandle(NetworkState.listenHandle);
}

int NetWorkClose(int handle)
{
    if (NetworkState.started == 0) return -1;
    return DeleteHandle(handle);
}

int AcceptNetWork()
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    PumpNetworkMessages(0);
    const NetworkRecord *listener = NetworkRecordOf(NetworkState.listenHandle, 0);
    if (listener == nullptr) return -1;
    const int handle = CreateHandle(HANDLE_TYPE_NETWORK, 0, -1);
    NetworkRecord *r = NetworkRecordOf(handle, 0);
    if (r == nullptr) return WriteLogTextUtf16(L"accept 用のハンドル作成に失敗しました \n");
    r->ipv6 = listener->ipv6;
    r->valid = r->connected = r->accepted = 1;
    r->packetMode = NetworkState.packetModeOff == 0 ? 1 : 0;
    r->autoClose = NetworkState.autoCloseOff == 0 ? 1 : 0;
    if (r->packetMode) StartPacketState(r);

    sockaddr_storage peer = {};
    int length = r->ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    r->socket = Ws().accept(listener->socket, reinterpret_cast<sockaddr *>(&peer), &length);
    if (r->socket == INVALID_SOCKET) {
        WriteNetworkLog(L"acceptに失敗しました");
        DeleteHandle(handle);
        return -1;
    }
    SendPacketsUndelayed(r);
    if (r->ipv6) {
        const sockaddr_in6 *a = reinterpret_cast<const sockaddr_in6 *>(&peer);
        std::memcpy(r->ipv6Address, &a->sin6_addr, 16);
        r->port = a->sin6_port;
    } else {
        const sockaddr_in *a = reinterpret_cast<const sockaddr_in *>(&peer);
        std::memcpy(r->ipv4Address, &a->sin_addr, 4);
        r->port = a->sin_port;
    }
    if (Ws().WSAAsyncSelect(r->socket, NetworkState.window, NETWORK_SOCKET_MESSAGE, ACCEPTED_EVENTS) != 0) {
        WriteNetworkLog(L"WSAAsyncSelectのエラー in AcceptNetWork");
        DeleteHandle(handle);
        return -1;
    }
    return 1;
}

int NetWorkTakeNewAccepted()
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    PumpNetworkMessages(0);
    int found = -1;
    FindNetworkRecord([&](int h, NetworkRecord *r) {
        if (r->valid == 0 || r->connected == 0 || r->newReported != 0) return false;
        r->newReported = 1;
        found = h;
        return true;
    });
    return found;
}

int NetWorkTakeLost()
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    PumpNetworkMessages(0);
    int found = -1;
    FindNetworkRecord([&](int h, NetworkRecord *r) {
        if (r->valid == 0 || h == NetworkState.listenHandle || r->connecting != 0 || r->connected != 0 ||
            r->lossReported != 0)
            return false;
        r->lossReported = 1;
        found = h;
        return true;
    });
    return found;
}

int GetNetWorkAcceptState(int handle)
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    PumpNetworkMessages(0);
    NetworkRecord *r = TcpRecordOf(handle, 0);
    if (r == nullptr) return -1;
    // The misspelt name is the one programs have always seen in the log.
    if (CheckUsable(r, L"有効なネットワークハンドルではありません in GetNetWorkAcceptState\n",
                    L"このネットワークハンドルにはエラーが発生しています in GetNetWorkAcceptStateh\n") != 0)
        return -1;
    // Asking about a lost connection counts as having been told.
    if (r->connecting == 0 && r->connected == 0 && r->lossReported == 0) r->lossReported = 1;
    return r->connected ? 1 : 0;
}

int GetNetWorkDataLength(int handle)
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    const NetworkRecord *known = TcpRecordOf(handle, 0);
    const bool packets = known != nullptr && known->packetMode != 0;
    if (!packets) PumpUnlessReady(false);
    RecvSocket(handle);
    SendSocket(handle);
    // Packet mode has taken what the socket holds; with no packet complete
    // the notifications may tell more.
    if (packets) {
        const NetworkRecord *now = TcpRecordOf(handle, 0);
        PumpUnlessReady(now != nullptr && now->completeBytes > 0);
    }
    NetworkRecord *r = TcpRecordOf(handle, 0);
    if (r == nullptr || QN_NETWORK_CHECKS(r, L"GetNetWorkDataLength") != 0) return -1;
    if (r->packetMode) return r->completeBytes;
    char byte = 0;
    const int got = Ws().recv(r->socket, &byte, 1, MSG_PEEK);
    return got > 0 ? 1 : got == 0 ? 0 : -1;
}

int GetNetWorkSendDataLength(int handle)
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    // Bytes still queued wait for the socket's notification; an empty ring
    // has nothing a notification would change.
    const NetworkRecord *known = TcpRecordOf(handle, 0);
    PumpUnlessReady(known != nullptr && known->packetMode != 0 && known->sendRing.dataSize == 0);
    const NetworkRecord *r = TcpRecordOf(handle, 0);
    if (r == nullptr || QN_NETWORK_CHECKS(r, L"GetNetWorkSendDataLength") != 0) return -1;
    return r->packetMode ? r->sendRing.dataSize : 0;
}

int NetWorkPeerIPv4(int handle, NETADDRESS4 *out)
{
    if (NetworkState.started == 0 || out == nullptr) return -1;
    QN_NETWORK_LOCK(lock);
    const NetworkRecord *r = TcpRecordOf(handle, 0);
    if (r == nullptr || r->ipv6 != 0) return -1;
    std::memcpy(out->bytes, r->ipv4Address, 4);
    return 0;
}

int NetWorkPeerIPv6(int handle, NETADDRESS6 *out)
{
    if (NetworkState.started == 0 || out == nullptr) return -1;
    QN_NETWORK_LOCK(lock);
    const NetworkRecord *r = TcpRecordOf(handle, 0);
    if (r == nullptr || r->ipv6 == 0) return -1;
    std::memcpy(out->bytes, r->ipv6Address, 16);
    return 0;
}

int NetWorkRecv(int handle, void *buffer, int length) { return RecvEntry(handle, buffer, length, 0); }
int NetWorkRecvPeek(int handle, void *buffer, int length) { return RecvEntry(handle, buffer, length, 1); }
int NetWorkSend(int handle, const void *data, int length) { return SendEntry(handle, data, length); }

int NetWorkRecvBufferClear(int handle)
{
    if (NetworkState.started == 0) return -1;
    QN_CHECKED_RECORD(r, handle, L"NetWorkRecvBufferClear");
    if (RecvSocket(handle) < 0) return -1;
    if (r->packetMode) {
        // The rest of a packet that is arriving still lands in the emptied
        // ring, uncounted: bytes expected is left as it is.
        RingBufferRelease(&r->receiveRing);
        RingBufferInit(&r->receiveRing);
        if (r->headerBytesReceived == 0) r->packetSize = 0;
        r->completeBytes = 0;
        return 0;
    }
    char *scratch = static_cast<char *>(QN_ALLOC(CLEAR_SCRATCH_BYTES));
    if (scratch == nullptr) return -1;
    while (Ws().recv(r->socket, scratch, CLEAR_SCRATCH_BYTES, 0) >= CLEAR_SCRATCH_BYTES) {
    }
    QN_FREE(scratch);
    return 0;
}

// ---- Deletion ------------------------------------------------------------------------------

int NetworkDeleteCallback(HandleHeader *header)
{
    NetworkRecord *r = reinterpret_cast<NetworkRecord *>(header);
    if (r->udp != 0) {
        if (IsUsableSocket(r->socket)) {
            Ws().WSAAsyncSelect(r->socket, NetworkState.window, NETWORK_SOCKET_MESSAGE, 0);
            Ws().closesocket(r->socket);
        }
        r->socket = 0;
        return 0;
    }
    if (header->handle == NetworkState.listenHandle) {
        if (IsUsableSocket(r->socket)) {
            PumpNetworkMessages(0);
            Ws().WSAAsyncSelect(r->socket, NetworkState.window, NETWORK_SOCKET_MESSAGE, 0);
            Ws().shutdown(r->socket, SD_BOTH);
            Ws().closesocket(r->socket);
        }
        r->socket = 0;
        r->valid = 0;
        NetworkState.listenHandle = 0;
        return 0;
    }
    if (r->valid == 0) return 0;
    PumpNetworkMessages(0);
    if (r->packetMode) {
        // About a second to finish a packet that is arriving, then about a
        // second to send what is queued; the rest is dropped.
        const int handle = header->handle;
        int start = GetMillisecondCount();
        // Neither goes on once the peer has closed: nothing more can pass.
        while (r->bytesExpected != 0 && r->connected != 0 && GetMillisecondCount() - start < TEARDOWN_LIMIT_MS) {
            PumpNetworkMessages(0);
            if (RecvSocketFrom(handle, 1) < 0) break;
            if (r->bytesExpected != 0) SleepMilliseconds(1);
        }
        start = GetMillisecondCount();
        while (r->sendRing.dataSize != 0 && r->connected != 0 && GetMillisecondCount() - start < TEARDOWN_LIMIT_MS) {
            PumpNetworkMessages(0);
            if (SendSocketFrom(handle, 1) < 0) break;
            if (r->sendRing.dataSize != 0) SleepMilliseconds(1);
        }
    }
    if (IsUsableSocket(r->socket)) {
        Ws().WSAAsyncSelect(r->socket, NetworkState.window, NETWORK_SOCKET_MESSAGE, 0);
        Ws().closesocket(r->socket);
    }
    r->socket = 0;
    RingBufferRelease(&r->receiveRing);
    RingBufferRelease(&r->sendRing);
    r->valid = r->connected = 0;
    r->lossReported = 1;
    r->newReported = 0;
    return 0;
}

} // namespace Quarn
