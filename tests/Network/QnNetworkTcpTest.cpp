// TCP over loopback, against plain WinSock peers and between two engine
// connections in one process: listening and accepting, connecting (with
// reuse, refusal and the connect wait), lost connections and automatic
// closing, many connections at once, stream mode, and what an end of
// networking leaves behind. Every case runs over IPv4 and IPv6.

#include "QnLogCapture.h"
#include "QnNetworkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace Quarn;
using QnTest::LogCapture;
using QnTest::PumpUntil;
using QnTest::RawSocket;
using QnTest::RecordOf;

namespace {

// The parameter selects IPv6 when true, so each case runs once per family.
struct TcpTest : QnTest::NetworkTest, testing::WithParamInterface<bool> {
    bool ipv6() const { return GetParam(); }
};
// The name generator gives each instance an IPv4 or IPv6 suffix.
INSTANTIATE_TEST_SUITE_P(Families, TcpTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "IPv6" : "IPv4"; });

// A port nobody listens on: one the system just gave out and took back.
int ClosedPort(bool ipv6)
{
    int port = 0;
    // The returned listener is a temporary discarded at the end of this statement; only the port
    // number is kept.
    RawSocket::Listen(ipv6, &port);
    return port;
}

bool PeerIs(int handle, bool ipv6)
{
    // True only when the query for the matching family succeeds and yields the loopback address.
    if (ipv6) {
        NETADDRESS6 peer = {};
        return NetWorkPeerIPv6(handle, &peer) == 0 && std::memcmp(peer.bytes, QnTest::Loopback6().bytes, 16) == 0;
    }
    NETADDRESS4 peer = {};
    return NetWorkPeerIPv4(handle, &peer) == 0 && std::memcmp(peer.bytes, QnTest::Loopback4().bytes, 4) == 0;
}

TEST_P(TcpTest, ListenAcceptsRawClientsOnTheDefaultPort)
{
    ASSERT_EQ(QnTest::EngineListen(ipv6(), -1), 0);
    const RawSocket client = RawSocket::Connect(ipv6(), NETWORK_DEFAULT_PORT);
    ASSERT_TRUE(client.valid());
    int handle = -1;
    // Each handle is handed out once by NetWorkTakeNewAccepted, so the next call finds none.
    ASSERT_TRUE(PumpUntil([&] { return (handle = NetWorkTakeNewAccepted()) != -1; }));
    EXPECT_EQ(NetWorkTakeNewAccepted(), -1);
    EXPECT_TRUE(PeerIs(handle, ipv6()));
    // The record keeps the peer's port in network byte order; converted with ntohs it equals the
    // raw client's own local port.
    EXPECT_EQ(ntohs(static_cast<u_short>(RecordOf(handle)->port)), RawSocket::LocalPort(client.get()));
    EXPECT_EQ(GetNetWorkAcceptState(handle), 1);
    // The peer query of the other family refuses.
    NETADDRESS4 v4;
    NETADDRESS6 v6;
    EXPECT_EQ(ipv6() ? NetWorkPeerIPv4(handle, &v4) : NetWorkPeerIPv6(handle, &v6), -1);

    // A second listen while one is running fails; after a stop, listenHandle is 0 and listening
    // works again.
    EXPECT_EQ(QnTest::EngineListen(ipv6(), -1), -1);
    EXPECT_EQ(NetWorkStopListen(), 0);
    EXPECT_EQ(NetworkState.listenHandle, 0);
    EXPECT_EQ(QnTest::EngineListen(ipv6(), -1), 0);
}

TEST_P(TcpTest, AConnectionIsReusedAndNeverHandedOutAsNew)
{
    int port = 0;
    const RawSocket listener = RawSocket::Listen(ipv6(), &port);
    ASSERT_TRUE(listener.valid());
    const int handle = QnTest::EngineConnect(ipv6(), port);
    ASSERT_NE(handle, -1);
    const RawSocket peer = listener.Accept();
    ASSERT_TRUE(peer.valid());
    // A second connect to the same address and port returns the existing handle and creates no
    // record, so the count stays 1 and the new-accepted queue stays empty.
    EXPECT_EQ(QnTest::EngineConnect(ipv6(), port), handle);
    EXPECT_EQ(GetNetWorkAcceptState(handle), 1);
    EXPECT_TRUE(PeerIs(handle, ipv6()));
    EXPECT_EQ(NetWorkTakeNewAccepted(), -1);
    EXPECT_EQ(QnTest::NetworkHandleCount(), 1);
}

TEST_P(TcpTest, AConnectToAClosedPortFailsAfterTheConnectWait)
{
    const int port = ClosedPort(ipv6());
    ASSERT_EQ(NetWorkSetConnectWait(300), 0);
    LogCapture log;
    // GetTickCount differences are unsigned, so the elapsed time is right even across a
    // wraparound.
    const DWORD start = GetTickCount();
    EXPECT_EQ(QnTest::EngineConnect(ipv6(), port), -1);
    EXPECT_GE(GetTickCount() - start, 300u);
    // The expected address text for each family is written exactly as the engine formats loopback.
    const std::wstring line = ipv6() ? L"0:0:0:0:0:0:0:100 への接続に失敗しました。\n" : L"127.0.0.1 への接続に失敗しました。\n";
    // Matches through the opening bracket, so the trailing number may be anything.
    EXPECT_EQ(log.count(L"ネットワークログ。" + line + L"["), 1) << log.joined();
    // The failed connect leaves no record behind.
    EXPECT_EQ(QnTest::NetworkHandleCount(), 0);
}

TEST_P(TcpTest, ARefusedConnectWithoutWaitStaysConnectingAndIsNeverLost)
{
    const int port = ClosedPort(ipv6());
    // The false argument is this case's connect without waiting, returning a handle while the
    // connect is still under way.
    const int handle = QnTest::EngineConnect(ipv6(), port, false);
    ASSERT_NE(handle, -1);
    // Wait for the refusal itself: the socket reports its error.
    const SOCKET s = RecordOf(handle)->socket;
    // For a non-blocking connect, WinSock's select reports the refusal in the exception set; the
    // first argument is ignored on Windows.
    ASSERT_TRUE(PumpUntil([&] {
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(s, &failed);
        timeval none = {0, 0};
        return select(0, nullptr, nullptr, &failed, &none) == 1;
    }));
    // Pumps for a while with a predicate that never holds, giving the engine time to handle the
    // refusal's notification.
    PumpUntil([] { return false; }, 50, 1);
    EXPECT_EQ(GetNetWorkAcceptState(handle), 0);
    // The record still reads as connecting, and the handle shows up in neither the lost nor the
    // new queue.
    EXPECT_EQ(RecordOf(handle)->connecting, 1);
    EXPECT_EQ(NetWorkTakeLost(), -1);
    EXPECT_EQ(NetWorkTakeNewAccepted(), -1);
    EXPECT_EQ(NetWorkClose(handle), 0);
}

TEST_P(TcpTest, APeerThatClosesIsDeletedByTheFramePumpOnceReported)
{
    RawSocket client;
    const int handle = QnTest::EngineAccept(ipv6(), &client);
    ASSERT_NE(handle, -1);
    client.Close();
    // The peer's close is seen first as connected dropping to 0, with the handle still valid.
    ASSERT_TRUE(PumpUntil([&] { return RecordOf(handle)->connected == 0; }));
    EXPECT_EQ(GetNetWorkAcceptState(handle), 0);
    // One more pump round, with automatic closing on by default, deletes the record; after that
    // the handle is refused without a log entry.
    PumpNetworkMessages(1);
    LogCapture log;
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_EQ(NetWorkClose(handle), -1);
    EXPECT_TRUE(log.entries().empty());
}

TEST_P(TcpTest, WithAutoCloseOffALostConnectionStaysAndIsReportedOnce)
{
    ASSERT_EQ(NetWorkSetAutoClose(0), 0);
    // NetWorkAutoCloseOff reports 1 once automatic closing is set to 0.
    EXPECT_EQ(NetWorkAutoCloseOff(), 1);
    RawSocket client;
    const int handle = QnTest::EngineAccept(ipv6(), &client);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(NetWorkTakeLost(), -1);
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return RecordOf(handle)->connected == 0; }));
    PumpNetworkMessages(1);
    // The lost handle is handed out once; the second take finds none.
    EXPECT_EQ(NetWorkTakeLost(), handle);
    EXPECT_EQ(NetWorkTakeLost(), -1);
    // A further pump leaves the record in place, so it must still be closed by hand.
    PumpNetworkMessages(1);
    EXPECT_EQ(GetNetWorkAcceptState(handle), 0);
    EXPECT_EQ(NetWorkClose(handle), 0);
}

TEST_P(TcpTest, ManyConnectionsAtOnceEachCarryTheirOwnBytes)
{
    constexpr int COUNT = 32;
    // Stream mode, so the raw bytes below arrive without any packet framing.
    ASSERT_EQ(NetWorkSetPacketMode(0), 0);
    // Raw clients to the engine's listener.
    ASSERT_EQ(QnTest::EngineListen(ipv6(), 0), 0);
    const int listenPort = RawSocket::LocalPort(RecordOf(NetworkState.listenHandle)->socket);
    // In groups the listener's backlog of 5 holds: a refused handshake would
    // only be retried a second later.
    std::vector<RawSocket> clients;
    std::vector<int> accepted;
    for (int group = 0; group < COUNT; group += 4) {
        // Four connects per round stay under the backlog of 5; each round waits until every client
        // so far has been accepted.
        for (int i = 0; i < 4; ++i) clients.push_back(RawSocket::ConnectStarted(ipv6(), listenPort));
        ASSERT_TRUE(PumpUntil([&] {
            // Drains every pending accept on each poll, since one pump may complete several.
            for (int h; (h = NetWorkTakeNewAccepted()) != -1;) accepted.push_back(h);
            return accepted.size() == clients.size();
        }));
    }
    // Switched to blocking so the Receive calls below wait for their bytes.
    for (const RawSocket &client : clients) client.Blocking();
    // Engine connects, each to a raw listener of its own (a second connect to
    // the same address and port would reuse the first connection).
    std::vector<RawSocket> listeners;
    std::vector<int> connected;
    for (int i = 0; i < COUNT; ++i) {
        int port = 0;
        listeners.push_back(RawSocket::Listen(ipv6(), &port));
        // Connects without waiting; the PumpUntil below waits until every one reports state 1.
        connected.push_back(QnTest::EngineConnect(ipv6(), port, false));
    }
    std::vector<RawSocket> peers;
    for (int i = 0; i < COUNT; ++i) peers.push_back(listeners[i].Accept());
    ASSERT_TRUE(PumpUntil([&] {
        for (int h : connected)
            if (GetNetWorkAcceptState(h) != 1) return false;
        return true;
    }));
    std::set<int> distinct(accepted.begin(), accepted.end());
    distinct.insert(connected.begin(), connected.end());
    // 64 distinct handles: no handle appears in both the accepted and the connected sets.
    EXPECT_EQ(distinct.size(), 2u * COUNT);

    // The accepted handles: the raw clients' local ports tell which is which.
    std::map<int, int> byPort;
    for (int h : accepted) {
        EXPECT_TRUE(PeerIs(h, ipv6()));
        // Keyed by peer port, which is the raw client's local port, so clients[i] maps back to its
        // own accepted handle.
        byPort[ntohs(static_cast<u_short>(RecordOf(h)->port))] = h;
    }
    for (int i = 0; i < COUNT; ++i) {
        const int h = byPort[RawSocket::LocalPort(clients[i].get())];
        const std::string mine = "accepted " + std::to_string(i);
        // Each send is expected to take the whole message at once.
        ASSERT_EQ(NetWorkSend(h, mine.data(), static_cast<int>(mine.size())), static_cast<int>(mine.size()));
        EXPECT_EQ(clients[i].Receive(mine.size()), mine);
    }
    // The engine's connects: each raw peer echoes what its engine end sent.
    for (int i = 0; i < COUNT; ++i) {
        const std::string mine = "connected " + std::to_string(i);
        ASSERT_EQ(NetWorkSend(connected[i], mine.data(), static_cast<int>(mine.size())), static_cast<int>(mine.size()));
    }
    // All sends are done first; then each peer reads exactly its own message and echoes it back.
    for (int i = 0; i < COUNT; ++i) {
        const std::string echo = peers[i].Receive(("connected " + std::to_string(i)).size());
        ASSERT_TRUE(peers[i].SendAll(echo.data(), echo.size()));
    }
    for (int i = 0; i < COUNT; ++i) {
        const std::string want = "connected " + std::to_string(i);
        std::string got(want.size(), '\0');
        // In stream mode a data length of 1 means bytes are waiting; the peek loop then waits
        // until all of the echo has arrived, since TCP may split it.
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(connected[i]) == 1; }));
        ASSERT_TRUE(PumpUntil([&] {
            return NetWorkRecvPeek(connected[i], got.data(), static_cast<int>(got.size())) ==
                   static_cast<int>(want.size());
        }));
        EXPECT_EQ(NetWorkRecv(connected[i], got.data(), static_cast<int>(got.size())), static_cast<int>(want.size()));
        EXPECT_EQ(got, want);
    }
    for (int h : accepted) EXPECT_EQ(NetWorkClose(h), 0);
    for (int h : connected) EXPECT_EQ(NetWorkClose(h), 0);
    EXPECT_EQ(NetWorkStopListen(), 0);
    // Closing every handle and the listener leaves no record.
    EXPECT_EQ(QnTest::NetworkHandleCount(), 0);
}

TEST_P(TcpTest, StreamModeLengthAndClear)
{
    ASSERT_EQ(NetWorkSetPacketMode(0), 0);
    EXPECT_EQ(NetWorkIsPacketModeOff(), 1);
    RawSocket client;
    const int handle = QnTest::EngineAccept(ipv6(), &client);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(RecordOf(handle)->packetMode, 0);
    // In stream mode an empty buffer reads as -1; a socket with nothing pending to send reads 0.
    EXPECT_EQ(GetNetWorkDataLength(handle), -1);
    EXPECT_EQ(GetNetWorkSendDataLength(handle), 0);

    // Room for all of it at once on the engine's side.
    const int room = 1 << 20;
    // A 1 MiB receive buffer lets all 600000 bytes sit on the engine's side at once.
    setsockopt(RecordOf(handle)->socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&room), sizeof room);
    std::vector<char> big(600000);
    // i * 7 truncated to char gives neighbouring bytes different values.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(client.SendAll(big.data(), 1));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 1; }));
    char byte = 0;
    EXPECT_EQ(NetWorkRecvPeek(handle, &byte, 1), 1);
    EXPECT_EQ(NetWorkRecv(handle, &byte, 1), 1);
    EXPECT_EQ(byte, big[0]);
    // A negative length is refused, and once the single byte is taken an empty buffer refuses a
    // read as well.
    EXPECT_EQ(NetWorkRecv(handle, &byte, -1), -1);
    EXPECT_EQ(NetWorkRecv(handle, &byte, 1), -1);

    ASSERT_TRUE(client.SendAll(big.data(), big.size()));
    // Wait until all of it has arrived: a peek of everything sees it.
    std::vector<char> seen(big.size());
    // A peek that returns all 600000 bytes proves everything has arrived before the clear.
    ASSERT_TRUE(PumpUntil([&] { return NetWorkRecvPeek(handle, seen.data(), static_cast<int>(seen.size())) == 600000; }));
    EXPECT_EQ(NetWorkRecvBufferClear(handle), 0);
    EXPECT_EQ(GetNetWorkDataLength(handle), -1);

    client.Close();
    // After the peer closes, the data length reads 0 rather than -1.
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 0; }));
}

TEST_P(TcpTest, EndingNetworkingRestoresTheSettingsAndClosesEverySocket)
{
    ASSERT_EQ(NetWorkSetConnectWait(300), 0);
    ASSERT_EQ(NetWorkSetPacketMode(0), 0);
    ASSERT_EQ(NetWorkSetAutoClose(0), 0);
    RawSocket client;
    const int accepted = QnTest::EngineAccept(ipv6(), &client);
    ASSERT_NE(accepted, -1);
    int port = 0;
    const RawSocket listener = RawSocket::Listen(ipv6(), &port);
    const int connected = QnTest::EngineConnect(ipv6(), port);
    ASSERT_NE(connected, -1);
    const RawSocket peer = listener.Accept();
    // Shutdown happens with one accepted and one connected socket still open; both raw peers then
    // see the close.
    ASSERT_EQ(ShutdownNetwork(), 0);
    EXPECT_TRUE(client.SeesClose());
    EXPECT_TRUE(peer.SeesClose());
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_NETWORK].setUp, 0);
    int32_t settings[2] = {-1, -1};
    // Packet mode, automatic closing and the connect wait all return to their defaults.
    EXPECT_EQ(NetWorkCopySettings(settings), 0);
    EXPECT_EQ(settings[0], 0);
    EXPECT_EQ(settings[1], 0);
    EXPECT_EQ(NetWorkAutoCloseOff(), 0);
    // The default wait is back: a refused connect now takes two seconds.
    const DWORD start = GetTickCount();
    // The connect starts networking again, and the refusal now waits out the 2000 ms default.
    EXPECT_EQ(QnTest::EngineConnect(ipv6(), ClosedPort(ipv6())), -1);
    EXPECT_GE(GetTickCount() - start, 2000u);
    EXPECT_EQ(NetworkState.connectWait, 2000);
}

using TcpBadHandleTest = QnTest::NetworkTest;

// Handles that are not ready TCP connections are refused without a line.
TEST_F(TcpBadHandleTest, StaleLoadingAndForeignHandlesAreRefusedSilently)
{
    RawSocket client;
    const int live = QnTest::EngineAccept(false, &client);
    ASSERT_NE(live, -1);
    // Same value as live; it becomes a stale handle once it is closed below.
    const int closed = live;
    RawSocket second;
    ASSERT_EQ(NetWorkStopListen(), 0);
    const int loading = QnTest::EngineAccept(false, &second);
    ASSERT_NE(loading, -1);
    ASSERT_EQ(NetWorkClose(closed), 0);
    // The second handle is marked as loading, which every network operation must refuse until
    // loading ends.
    ASSERT_EQ(BeginHandleAsyncLoad(loading, -1), 0);
    // A graph-type value with the same slot and check number.
    const int foreign = (loading & ~static_cast<int>(HANDLE_TYPE_BITS)) | HANDLE_TYPE_GRAPH << HANDLE_TYPE_SHIFT;
    char buffer[4] = {};
    NETADDRESS4 peer4;
    NETADDRESS6 peer6;
    const std::function<int(int)> operations[] = {
        [](int h) { return GetNetWorkAcceptState(h); },
        [](int h) { return GetNetWorkDataLength(h); },
        [](int h) { return GetNetWorkSendDataLength(h); },
        [&](int h) { return NetWorkRecv(h, buffer, 1); },
        [&](int h) { return NetWorkRecvPeek(h, buffer, 1); },
        [&](int h) { return NetWorkSend(h, buffer, 1); },
        [](int h) { return NetWorkRecvBufferClear(h); },
        [&](int h) { return NetWorkPeerIPv4(h, &peer4); },
        [&](int h) { return NetWorkPeerIPv6(h, &peer6); },
    };
    LogCapture log;
    // Five handles times nine operations: each call must return -1.
    for (const int handle : {closed, loading, foreign, -1, 0})
        for (size_t i = 0; i < std::size(operations); ++i) EXPECT_EQ(operations[i](handle), -1) << handle << " " << i;
    // None of the refusals writes a log entry.
    EXPECT_TRUE(log.entries().empty()) << log.joined();
    // Once loading ends the handle works again, but a negative length is still refused for both
    // receive and send.
    EXPECT_EQ(EndHandleAsyncLoad(loading), 0);
    EXPECT_EQ(GetNetWorkAcceptState(loading), 1);
    EXPECT_EQ(NetWorkRecv(loading, buffer, -1), -1);
    EXPECT_EQ(NetWorkSend(loading, buffer, -1), -1);
}

} // namespace
