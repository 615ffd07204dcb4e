// Test helpers for the network area: the library started once with its real
// window (the hidden socket window needs a display), a fixture that ends
// networking after every test, bounded waits that pump the engine's network
// messages and sleep only until the next message arrives, and plain blocking
// WinSock peers on loopback whose every wait has a time limit.
#pragma once

#include "Network/QnNetwork.h"
#include "Base/QnLateBoundApi.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>
#include <vector>

namespace QnTest {

// Every wait ends on its event; the bound only keeps a fault from hanging
// the run, and a loaded two-core machine may take seconds for a loopback
// round through the workers.
constexpr int NETWORK_WAIT_MS = 30000;

struct NetworkLibraryEnvironment : testing::Environment {
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
        Quarn::SetSkipSound(1);
        Quarn::SetSkipInput(1);
        Quarn::SetRunWhileInactive(1);
        Quarn::ChangeWindowMode(1);
        Quarn::UseSoftwareRendering(1);
        ASSERT_EQ(Quarn::InitLibraryLocked(), 0);
    }
    void TearDown() override
    {
        Quarn::EndLibraryLocked();
        Quarn::SetSkipSound(0);
        Quarn::SetSkipInput(0);
        Quarn::SetRunWhileInactive(0);
        Quarn::UseSoftwareRendering(0);
        WSACleanup();
    }
};

// Every test starts with networking not started and its settings at their
// defaults, and with the late-bound table as loaded.
struct NetworkTest : testing::Test {
    void SetUp() override { saved_ = Quarn::LateBoundApi; }
    void TearDown() override
    {
        Quarn::LateBoundApi = saved_;
        Quarn::SetAsyncLoadEnabled(0);
        Quarn::ShutdownNetwork();
    }

private:
    Quarn::LateBoundApiTable saved_;
};

// Pumps the engine's network messages until done() holds or the limit
// passes; between rounds it sleeps only until a message arrives (at most
// 10 ms). True when done() held.
template <class Done> bool PumpUntil(Done done, int limitMs = NETWORK_WAIT_MS, int deleteLost = 0)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Quarn::PumpNetworkMessages(deleteLost);
        if (done()) return true;
        if (static_cast<int>(GetTickCount() - start) > limitMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

inline sockaddr_storage LoopbackAddress(bool ipv6, int port)
{
    sockaddr_storage a = {};
    if (ipv6) {
        sockaddr_in6 *v6 = reinterpret_cast<sockaddr_in6 *>(&a);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<u_short>(port));
        v6->sin6_addr.s6_addr[15] = 1;
    } else {
        sockaddr_in *v4 = reinterpret_cast<sockaddr_in *>(&a);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<u_short>(port));
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    return a;
}
inline int AddressLength(bool ipv6) { return ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

// A blocking socket closed with its owner.
class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(SOCKET s) : s_(s) {}
    RawSocket(RawSocket &&other) noexcept : s_(other.s_) { other.s_ = INVALID_SOCKET; }
    RawSocket &operator=(RawSocket &&other) noexcept
    {
        Close();
        s_ = other.s_;
        other.s_ = INVALID_SOCKET;
        return *this;
    }
    ~RawSocket() { Close(); }
    void Close()
    {
        if (s_ != INVALID_SOCKET) closesocket(s_);
        s_ = INVALID_SOCKET;
    }
    SOCKET get() const { return s_; }
    bool valid() const { return s_ != INVALID_SOCKET; }

    // A listener on the loopback address at a port the system chooses.
    static RawSocket Listen(bool ipv6, int *port)
    {
        RawSocket s(socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_storage a = LoopbackAddress(ipv6, 0);
        if (bind(s.get(), reinterpret_cast<sockaddr *>(&a), AddressLength(ipv6)) != 0 || listen(s.get(), 64) != 0)
            return RawSocket();
        *port = LocalPort(s.get());
        return s;
    }
    static RawSocket Connect(bool ipv6, int port)
    {
        RawSocket s(socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_storage a = LoopbackAddress(ipv6, port);
        if (connect(s.get(), reinterpret_cast<sockaddr *>(&a), AddressLength(ipv6)) != 0) return RawSocket();
        return s;
    }
    // A connect that does not wait for its accept: the engine's listener has
    // a backlog of 5 and accepts only while pumped. The socket blocks again
    // once Blocking() is called after the connection is up.
    static RawSocket ConnectStarted(bool ipv6, int port)
    {
        RawSocket s(socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP));
        u_long on = 1;
        ioctlsocket(s.get(), FIONBIO, &on);
        sockaddr_storage a = LoopbackAddress(ipv6, port);
        if (connect(s.get(), reinterpret_cast<sockaddr *>(&a), AddressLength(ipv6)) != 0 &&
            WSAGetLastError() != WSAEWOULDBLOCK)
            return RawSocket();
        return s;
    }
    void Blocking() const
    {
        u_long off = 0;
        ioctlsocket(s_, FIONBIO, &off);
    }
    static int LocalPort(SOCKET s)
    {
        sockaddr_storage a = {};
        int length = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &length);
        return ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);   // same place in both families
    }

    // Waits for one of the socket's conditions, pumping the engine meanwhile
    // (its side of the connection may need the pump to make progress).
    bool WaitReadable(int limitMs = NETWORK_WAIT_MS) const
    {
        return PumpUntil([&] {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s_, &set);
            timeval none = {0, 0};
            return select(0, &set, nullptr, nullptr, &none) == 1;
        }, limitMs);
    }
    RawSocket Accept(int limitMs = NETWORK_WAIT_MS) const
    {
        if (!WaitReadable(limitMs)) return RawSocket();
        return RawSocket(accept(s_, nullptr, nullptr));
    }
    // Exactly n bytes, or fewer when the peer closed, failed or the wait ran out.
    std::string Receive(size_t n, int limitMs = NETWORK_WAIT_MS) const
    {
        std::string bytes;
        std::vector<char> chunk(65536);
        while (bytes.size() < n) {
            if (!WaitReadable(limitMs)) break;
            const int want = static_cast<int>(std::min(chunk.size(), n - bytes.size()));
            const int got = recv(s_, chunk.data(), want, 0);
            if (got <= 0) break;
            bytes.append(chunk.data(), static_cast<size_t>(got));
        }
        return bytes;
    }
    // True once the peer's close has arrived (recv gives 0).
    bool SeesClose(int limitMs = NETWORK_WAIT_MS) const
    {
        char byte;
        return WaitReadable(limitMs) && recv(s_, &byte, 1, 0) == 0;
    }
    bool SendAll(const void *data, size_t n) const
    {
        const char *p = static_cast<const char *>(data);
        while (n > 0) {
            const int sent = send(s_, p, static_cast<int>(std::min<size_t>(n, 1 << 20)), 0);
            if (sent <= 0) return false;
            p += sent;
            n -= static_cast<size_t>(sent);
        }
        return true;
    }

private:
    SOCKET s_ = INVALID_SOCKET;
};

inline Quarn::NETADDRESS4 Loopback4() { return Quarn::NETADDRESS4{{127, 0, 0, 1}}; }
inline Quarn::NETADDRESS6 Loopback6()
{
    Quarn::NETADDRESS6 a = {};
    a.bytes[15] = 1;
    return a;
}

// The engine connects by family.
inline int EngineConnect(bool ipv6, int port, bool wait = true)
{
    if (ipv6) return wait ? Quarn::NetWorkConnectIPv6(Loopback6(), port) : Quarn::NetWorkConnectIPv6NoWait(Loopback6(), port);
    return wait ? Quarn::NetWorkConnect(Loopback4(), port) : Quarn::NetWorkConnectNoWait(Loopback4(), port);
}
inline int EngineListen(bool ipv6, int port) { return ipv6 ? Quarn::NetWorkListenIPv6(port) : Quarn::NetWorkListen(port); }

inline Quarn::NetworkRecord *RecordOf(int handle)
{
    return Quarn::HandleRecordOfType<Quarn::NetworkRecord>(handle, Quarn::HANDLE_TYPE_NETWORK);
}

// The engine listens on a port of the system's choice and accepts one raw
// client: the engine's end, or -1.
inline int EngineAccept(bool ipv6, RawSocket *client)
{
    if (EngineListen(ipv6, 0) != 0) return -1;
    const int port = RawSocket::LocalPort(RecordOf(Quarn::NetworkState.listenHandle)->socket);
    *client = RawSocket::Connect(ipv6, port);
    int handle = -1;
    PumpUntil([&] { return (handle = Quarn::NetWorkTakeNewAccepted()) != -1; });
    return handle;
}

inline int NetworkHandleCount() { return Quarn::HandleTypeManagers[Quarn::HANDLE_TYPE_NETWORK].count; }

} // namespace QnTest
