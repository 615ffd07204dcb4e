// UDP sockets over WinSock: opening (bound to a port or left for the system
// to bind at the first send), single datagrams to and from explicit
// addresses, the readable and writable flags the socket notifications raise,
// and the broadcast option switched as IPv4 destinations need it. Programs
// call the NetWorkUdp operations, which are queued on the loading workers
// while asynchronous loading is on; the notifications come through
// QnNetworkWin.cpp.

#include "Network/QnNetwork.h"
#include "Base/QnASyncLoad.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Quarn/QnLibraryFlags.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace Quarn {

namespace {

// Each NetWorkUdp call goes through an entry function that checks the handle and then either runs
// the socket operation at once or packs its arguments into a loading item. That item's worker
// later runs the same operation with fromWorker set and stores the answer in the handle's
// asyncLoadResult. The readable, writable and broadcast flags of each record are read and changed
// only under the network lock, and they are shared between the operations and the ready queries.
// Answers use -1 for failure, -3 for a send or receive that would block, and -2 for a datagram too
// long for its buffer.
constexpr LONG UDP_EVENTS = FD_READ | FD_WRITE;
constexpr int UDP_WOULD_BLOCK = -3;
constexpr int UDP_TOO_LONG = -2;
// The limited broadcast address; only an IPv4 destination equal to it turns SO_BROADCAST on.
constexpr uint8_t BROADCAST_ADDRESS[4] = {255, 255, 255, 255};

const LateBoundApiTable &Ws() { return LateBoundApi; }

// The fixed part of a queued send.
struct UdpDestination {
    uint8_t ipv4[4];
    uint8_t ipv6[16];
    // The port as the caller gave it, in host order, or -1 to use the record's own port.
    int32_t port;
};

// A live UDP record of the family, not loading unless fromWorker.
NetworkRecord *UdpRecordOf(int handle, int fromWorker, int ipv6)
{
    NetworkRecord *r = NetworkRecordOf(handle, fromWorker);
    // An ipv6 of -1 accepts either family, while 0 or 1 must match the record, so an IPv4 send on
    // an IPv6 handle fails.
    if (r == nullptr || r->udp == 0 || (ipv6 >= 0 && r->ipv6 != ipv6)) return nullptr;
    return r;
}

// A would-block answer runs the frame pump once, outside the lock.
int WouldBlock(NetworkLock &lock)
{
    lock.Leave();
    // The lock is left first, so it is not held while window messages are dispatched.
    PumpWindowMessages();
    return UDP_WOULD_BLOCK;
}

// Maps the last WinSock error: would-block pumps messages and gives -3, a message-size error gives
// -2, and any other error gives -1.
int SocketFailure(NetworkLock &lock)
{
    const int code = Ws().WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return WouldBlock(lock);
    return code == WSAEMSGSIZE ? UDP_TOO_LONG : -1;
}

int UdpOpenOnHandle(int handle, int ipv6, int port, int fromWorker)
{
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = NetworkRecordOf(handle, fromWorker);
    if (r == nullptr) return -1;
    r->udp = 1;
    r->broadcast = 0;
    r->ipv6 = ipv6 ? 1 : 0;
    // The port is kept in network order, so port 5000 (0x1388) is stored as 0x8813 on a
    // little-endian machine; -1 stays as the marker for no fixed port.
    r->port = port == -1 ? -1 : Ws().htons(static_cast<USHORT>(port));
    r->readable = 0;
    // Writable starts at 1, so the first send-ready query answers yes before any write
    // notification arrives.
    r->writable = 1;
    r->socket = Ws().socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (r->socket == INVALID_SOCKET)
        return WriteNetworkLog(L"ws2_32.dllが動作していません、ソケットの作成に失敗しました_1");
    if (port != -1) {
        // The address part stays zeroed, which binds the wildcard address on every interface.
        sockaddr_storage local = {};
        int length = sizeof(sockaddr_in);
        if (ipv6) {
            reinterpret_cast<sockaddr_in6 *>(&local)->sin6_family = AF_INET6;
            reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port = static_cast<USHORT>(r->port);
            length = sizeof(sockaddr_in6);
        } else {
            reinterpret_cast<sockaddr_in *>(&local)->sin_family = AF_INET;
            reinterpret_cast<sockaddr_in *>(&local)->sin_port = static_cast<USHORT>(r->port);
        }
        // A would-block error from bind is tolerated; any other error fails the open.
        if (Ws().bind(r->socket, reinterpret_cast<const sockaddr *>(&local), length) == SOCKET_ERROR &&
            Ws().WSAGetLastError() != WSAEWOULDBLOCK)
            return WriteNetworkLog(L"bind出来ません");
    }
    // WSAAsyncSelect also makes the socket non-blocking, which is why sends and receives can
    // answer would-block.
    if (Ws().WSAAsyncSelect(r->socket, NetworkState.window, NETWORK_SOCKET_MESSAGE, UDP_EVENTS) != 0)
        return WriteNetworkLog(L"WSAAsyncSelectでエラーが発生しました");
    return 0;
}

int UdpSendOnHandle(int handle, const uint8_t *ipv4, const uint8_t *ipv6, int port, const void *data, int length,
                    int fromWorker)
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = UdpRecordOf(handle, fromWorker, -1);
    if (r == nullptr) return -1;
    // With no port given and none bound, there is no destination port to use.
    if (port == -1 && r->port == -1) return -1;
    // The record's port is already in network order, so only the caller's port is converted.
    const USHORT destinationPort = port == -1 ? static_cast<USHORT>(r->port) : Ws().htons(static_cast<USHORT>(port));
    sockaddr_storage target = {};
    int targetLength;
    if (r->ipv6) {
        sockaddr_in6 *a = reinterpret_cast<sockaddr_in6 *>(&target);
        a->sin6_family = AF_INET6;
        a->sin6_port = destinationPort;
        // Sixteen bytes are always read here; the IPv4 public call passes a zero-filled array, and
        // the IPv6 one does the same for the four-byte address.
        std::memcpy(&a->sin6_addr, ipv6, 16);
        targetLength = sizeof(sockaddr_in6);
    } else {
        // The broadcast option follows the destination; setsockopt's answer
        // changes nothing.
        const bool broadcast = std::memcmp(ipv4, BROADCAST_ADDRESS, 4) == 0;
        if (broadcast != (r->broadcast != 0)) {
            r->broadcast = broadcast ? 1 : 0;
            const int32_t value = r->broadcast;
            Ws().setsockopt(r->socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&value), 4);
        }
        sockaddr_in *a = reinterpret_cast<sockaddr_in *>(&target);
        a->sin_family = AF_INET;
        a->sin_port = destinationPort;
        std::memcpy(&a->sin_addr, ipv4, 4);
        targetLength = sizeof(sockaddr_in);
    }
    const int sent = Ws().sendto(r->socket, static_cast<const char *>(data), length, 0,
                                 reinterpret_cast<const sockaddr *>(&target), targetLength);
    if (sent >= 0) {
        // A successful send clears writable, so NetWorkUdpSendReady reports 0 until the flag is
        // raised again.
        r->writable = 0;
        return sent;
    }
    return SocketFailure(lock);
}

int UdpRecvOnHandle(int handle, uint8_t *address, int *port, void *buffer, int length, int peek, int fromWorker)
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = UdpRecordOf(handle, fromWorker, -1);
    if (r == nullptr) return -1;
    sockaddr_storage sender = {};
    // The sender buffer length matches the record's family.
    int senderLength = r->ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    const int got = Ws().recvfrom(r->socket, static_cast<char *>(buffer), length, peek ? MSG_PEEK : 0,
                                  reinterpret_cast<sockaddr *>(&sender), &senderLength);
    // Readable is cleared whether or not the receive succeeds.
    r->readable = 0;
    if (got < 0) return SocketFailure(lock);
    if (r->ipv6) {
        const sockaddr_in6 *a = reinterpret_cast<const sockaddr_in6 *>(&sender);
        // The address and port outputs are optional and skipped when null; the port comes back in
        // host order.
        if (address != nullptr) std::memcpy(address, &a->sin6_addr, 16);
        if (port != nullptr) *port = Ws().ntohs(a->sin6_port);
    } else {
        const sockaddr_in *a = reinterpret_cast<const sockaddr_in *>(&sender);
        if (address != nullptr) std::memcpy(address, &a->sin_addr, 4);
        if (port != nullptr) *port = Ws().ntohs(a->sin_port);
    }
    return got;
}

using OpenArguments = AsyncLoadArguments<int32_t, int32_t, int32_t>;
using RecvArguments = AsyncLoadArguments<int32_t, void *, void *, void *, int32_t, int32_t>;

// The record is looked up with fromWorker 1 so a handle still loading is found; if the handle is
// gone, the result is dropped.
void StoreResult(int handle, int result)
{
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = NetworkRecordOf(handle, 1);
    if (r != nullptr) r->header.asyncLoadResult = result;
}

int OpenWorker(AsyncLoadItem *item)
{
    const auto [handle, ipv6, port] = OpenArguments::Unpack(item);
    // A failed open goes as its load ends (see the TCP connect worker).
    if (UdpOpenOnHandle(handle, ipv6, port, 1) != 0) DeleteHandleWhenLoaded(handle);
    // The load is ended on success and on failure alike.
    EndHandleAsyncLoad(handle);
    return 0;
}

int SendWorker(AsyncLoadItem *item)
{
    const QueuedSend send = UnpackQueuedSend(item);
    UdpDestination to;
    std::memcpy(&to, send.fixed, sizeof to);
    // The sent count or error code becomes the handle's load result, because the queued entry call
    // itself already returned 0.
    StoreResult(send.handle, UdpSendOnHandle(send.handle, to.ipv4, to.ipv6, to.port, send.data, send.length, 1));
    EndHandleAsyncLoad(send.handle);
    return 0;
}

int RecvWorker(AsyncLoadItem *item)
{
    // These are the caller's own pointers, so the address, port and buffer must stay valid until
    // this item runs.
    const auto [handle, address, port, buffer, length, peek] = RecvArguments::Unpack(item);
    StoreResult(handle, UdpRecvOnHandle(handle, static_cast<uint8_t *>(address), static_cast<int *>(port), buffer,
                                        length, peek, 1));
    EndHandleAsyncLoad(handle);
    return 0;
}

void WaitIfInactive()
{
    if (WindowState.active == 0) WaitWhileInactive();
}

int OpenEntry(int ipv6, int port)
{
    if (StartNetworkWhenNeeded() != 0 || NetworkState.started == 0) return -1;
    WaitIfInactive();
    QN_NETWORK_LOCK(lock);
    // The handle exists before any socket; with asynchronous loading on, it is returned at once
    // and the socket is opened later by OpenWorker.
    const int handle = CreateHandle(HANDLE_TYPE_NETWORK, 0, -1);
    if (handle == -1) return -1;
    if (IsAsyncLoadEnabled()) {
        if (QueueHandleAsyncLoad(handle, OpenArguments::Pack(OpenWorker, handle, ipv6, port)) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    if (UdpOpenOnHandle(handle, ipv6, port, 0) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int SendEntry(int handle, int ipv6, const uint8_t *v4, const uint8_t *v6, int port, const void *data, int length)
{
    // The handle is checked before anything is started or locked.
    if (length < 0 || NetworkManager().setUp == 0 || UdpRecordOf(handle, 0, ipv6) == nullptr) return -1;
    if (NetworkState.started == 0) return -1;
    WaitIfInactive();
    QN_NETWORK_LOCK(lock);
    // Without asynchronous loading, the byte count or error comes straight back.
    if (!IsAsyncLoadEnabled()) return UdpSendOnHandle(handle, v4, v6, port, data, length, 0);
    UdpDestination to = {};
    std::memcpy(to.ipv4, v4, 4);
    std::memcpy(to.ipv6, v6, 16);
    to.port = port;
    AsyncLoadItem *item = PackQueuedSend(SendWorker, handle, &to, sizeof to, data, length);
    // A queued send answers 0 rather than a byte count; the real answer is stored when SendWorker
    // runs.
    return QueueHandleAsyncLoad(handle, item) == 0 ? 0 : -1;
}

int RecvEntry(int handle, int ipv6, void *address, int *port, void *buffer, int length, int peek)
{
    // Unlike the send path, no setUp check is made here.
    if (length < 0 || NetworkState.started == 0 || UdpRecordOf(handle, 0, ipv6) == nullptr) return -1;
    WaitIfInactive();
    QN_NETWORK_LOCK(lock);
    if (!IsAsyncLoadEnabled())
        return UdpRecvOnHandle(handle, static_cast<uint8_t *>(address), port, buffer, length, peek, 0);
    AsyncLoadItem *item = RecvArguments::Pack(RecvWorker, handle, address, port, buffer, length, peek);
    return QueueHandleAsyncLoad(handle, item) == 0 ? 0 : -1;
}

} // namespace

int NetWorkUdpOpen(int port) { return OpenEntry(0, port); }
int NetWorkUdpOpenIPv6(int port) { return OpenEntry(1, port); }

int NetWorkUdpClose(int handle)
{
    // Passing 1 for fromWorker lets a handle that is still loading be closed too.
    if (UdpRecordOf(handle, 1, -1) == nullptr) return -1;
    return DeleteHandle(handle);
}

int NetWorkUdpSend(int handle, NETADDRESS4 address, int port, const void *data, int length)
{
    // The unused IPv6 address is zero-filled, since the send reads all sixteen bytes.
    const uint8_t none[16] = {};
    return SendEntry(handle, 0, address.bytes, none, port, data, length);
}

int NetWorkUdpSendIPv6(int handle, NETADDRESS6 address, int port, const void *data, int length)
{
    const uint8_t none[4] = {};
    return SendEntry(handle, 1, none, address.bytes, port, data, length);
}

int NetWorkUdpRecv(int handle, NETADDRESS4 *address, int *port, void *buffer, int length, int peek)
{
    return RecvEntry(handle, 0, address, port, buffer, length, peek);
}

int NetWorkUdpRecvIPv6(int handle, NETADDRESS6 *address, int *port, void *buffer, int length, int peek)
{
    return RecvEntry(handle, 1, address, port, buffer, length, peek);
}

int NetWorkUdpRecvReady(int handle)
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    NetworkRecord *r = UdpRecordOf(handle, 0, -1);
    if (r == nullptr) return -1;
    // A pending read notification is reported once and then consumed.
    if (r->readable) {
        r->readable = 0;
        return 1;
    }
    char scratch[16];
    sockaddr_storage sender;
    int senderLength = sizeof sender;
    // Otherwise a 16-byte peek looks for waiting data without removing it; a larger datagram fails
    // with WSAEMSGSIZE, which still means data is there.
    if (Ws().recvfrom(r->socket, scratch, sizeof scratch, MSG_PEEK, reinterpret_cast<sockaddr *>(&sender),
                      &senderLength) >= 0 ||
        Ws().WSAGetLastError() == WSAEMSGSIZE)
        return 1;
    // When nothing is waiting, messages are pumped outside the lock and 0 is returned.
    lock.Leave();
    PumpWindowMessages();
    return 0;
}

int NetWorkUdpSendReady(int handle)
{
    if (NetworkState.started == 0) return -1;
    QN_NETWORK_LOCK(lock);
    const NetworkRecord *r = UdpRecordOf(handle, 0, -1);
    // Answers the writable flag as 0 or 1, or -1 for a bad handle.
    return r != nullptr ? r->writable : -1;
}

} // namespace Quarn
