// TCP packet mode: the wire form against plain sockets (a 4-byte
// little-endian length, then the bytes), packets between two engine
// connections in one process, sends that pile up while the socket takes
// nothing, hostile length words and random byte streams, a peer that closes
// in the middle of a packet, clearing in the middle of a packet, the
// teardown of a connection with data queued or a packet half received, and
// the queued forms of connect, send and receive.

#include "QnLogCapture.h"
#include "QnNetworkTestSupport.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

using namespace Quarn;
using QnTest::LogCapture;
using QnTest::PumpUntil;
using QnTest::RawSocket;
using QnTest::RecordOf;

namespace {

std::string LengthWord(int32_t length)
{
    std::string word(4, '\0');
    for (int i = 0; i < 4; ++i) word[i] = static_cast<char>(static_cast<uint32_t>(length) >> (8 * i));
    return word;
}
std::string Packet(const std::string &payload) { return LengthWord(static_cast<int32_t>(payload.size())) + payload; }

std::string Pattern(size_t size, uint64_t seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(QnTest::SplitMix(seed));
    return bytes;
}

void NoDelay(const RawSocket &s)
{
    const BOOL on = TRUE;
    setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

// One byte per send, with the engine pumped between them so that each
// arrives on its own.
void SendByteByByte(const RawSocket &s, const std::string &bytes)
{
    NoDelay(s);
    for (const char c : bytes) {
        ASSERT_TRUE(s.SendAll(&c, 1));
        PumpUntil([] { return false; }, 2);
    }
}

struct PacketTest : QnTest::NetworkTest, testing::WithParamInterface<bool> {
    bool ipv6() const { return GetParam(); }

    int Accept(RawSocket *client) { return QnTest::EngineAccept(ipv6(), client); }
    // Two engine ends of one connection.
    void Pair(int *connected, int *accepted)
    {
        *connected = *accepted = -1;
        if (QnTest::EngineListen(ipv6(), 0) != 0) return;
        const int port = RawSocket::LocalPort(RecordOf(NetworkState.listenHandle)->socket);
        *connected = QnTest::EngineConnect(ipv6(), port);
        PumpUntil([&] { return (*accepted = NetWorkTakeNewAccepted()) != -1; });
    }
};
INSTANTIATE_TEST_SUITE_P(Families, PacketTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "IPv6" : "IPv4"; });

TEST_P(PacketTest, PacketsBetweenEngineEndsCountOnlyOnceComplete)
{
    int sender = -1, receiver = -1;
    Pair(&sender, &receiver);
    ASSERT_NE(sender, -1);
    ASSERT_NE(receiver, -1);
    const size_t sizes[] = {0, 1, 3, 4, 5, 4095, 65536, 1000000};
    std::string all;
    std::vector<int> completeCounts = {0};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::string payload = Pattern(sizes[i], i + 1);
        all += payload;
        completeCounts.push_back(static_cast<int>(all.size()));
        ASSERT_EQ(NetWorkSend(sender, payload.data(), static_cast<int>(payload.size())), 0);
        // Each send is its own packet: wait until it has arrived, and never
        // see a count that ends inside a packet.
        ASSERT_TRUE(PumpUntil([&] {
            const int length = GetNetWorkDataLength(receiver);
            EXPECT_NE(std::find(completeCounts.begin(), completeCounts.end(), length), completeCounts.end()) << length;
            return length == static_cast<int>(all.size());
        })) << sizes[i];
    }
    EXPECT_EQ(GetNetWorkSendDataLength(sender), 0);
    std::string got(all.size() + 1, '\0');
    EXPECT_EQ(NetWorkRecv(receiver, got.data(), static_cast<int>(got.size())), -1);
    EXPECT_EQ(NetWorkRecvPeek(receiver, got.data(), 5), 0);
    EXPECT_EQ(GetNetWorkDataLength(receiver), static_cast<int>(all.size()));
    EXPECT_EQ(NetWorkRecv(receiver, got.data(), static_cast<int>(all.size())), 0);
    got.resize(all.size());
    EXPECT_TRUE(got == all);
    EXPECT_EQ(GetNetWorkDataLength(receiver), 0);
}

TEST_P(PacketTest, TheWireFormIsALittleEndianLengthAndThePayload)
{
    RawSocket client;
    const int handle = Accept(&client);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(NetWorkSend(handle, "abc", 3), 0);
    EXPECT_EQ(client.Receive(7), std::string("\x03\x00\x00\x00" "abc", 7));
    // Sending nothing sends nothing: the next packet is the next bytes.
    ASSERT_EQ(NetWorkSend(handle, "", 0), 0);
    ASSERT_EQ(NetWorkSend(handle, "d", 1), 0);
    EXPECT_EQ(client.Receive(5), Packet("d"));

    // Two packets in one segment, then one packet a byte at a time.
    const std::string two = Packet("first") + Packet("") + Packet("second!");
    ASSERT_TRUE(client.SendAll(two.data(), two.size()));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 12; }));
    SendByteByByte(client, Packet("slow bytes"));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 22; }));
    char got[22] = {};
    EXPECT_EQ(NetWorkRecv(handle, got, 22), 0);
    EXPECT_EQ(std::string(got, 22), "firstsecond!slow bytes");
}

TEST_P(PacketTest, SendsMadeWhileTheSocketTakesNothingGoOutAsOnePacket)
{
    RawSocket client;
    const int handle = Accept(&client);
    ASSERT_NE(handle, -1);
    const std::string big = Pattern(16 << 20, 7);
    ASSERT_EQ(NetWorkSend(handle, big.data(), static_cast<int>(big.size())), 0);
    const int queued = GetNetWorkSendDataLength(handle);
    ASSERT_GT(queued, 0) << "the peer took everything: nothing is left to pile up";
    for (const int n : {10, 20, 30}) {
        const std::string small(static_cast<size_t>(n), static_cast<char>('a' + n / 10));
        EXPECT_EQ(NetWorkSend(handle, small.data(), n), 0);
    }
    // The peer's buffers may still take a little of the big packet, never
    // the small ones queued behind it.
    EXPECT_GT(GetNetWorkSendDataLength(handle), 60);
    EXPECT_LE(GetNetWorkSendDataLength(handle), queued + 60);

    EXPECT_EQ(client.Receive(4), LengthWord(16 << 20));
    EXPECT_TRUE(client.Receive(big.size()) == big);
    EXPECT_EQ(client.Receive(64), LengthWord(60) + std::string(10, 'b') + std::string(20, 'c') + std::string(30, 'd'));
    EXPECT_EQ(GetNetWorkSendDataLength(handle), 0);
}

TEST_P(PacketTest, LargeTransfersBothWaysLoseNothing)
{
    int a = -1, b = -1;
    Pair(&a, &b);
    ASSERT_NE(b, -1);
    // 4 MiB each way in the normal run; the long form (64 MiB each way,
    // about a minute per family under Wine) runs behind QUARN_LONG_FUZZ, as
    // the other long loops do.
    const bool longForm = std::getenv("QUARN_LONG_FUZZ") != nullptr;
    const size_t total = longForm ? 64u << 20 : 4u << 20;
    std::string fromA, fromB, atA, atB;
    uint64_t sizes = ipv6() ? 0x5176 : 0x5174;
    auto sendSome = [&](int handle, std::string *sent, uint64_t seed) {
        while (sent->size() < total && GetNetWorkSendDataLength(handle) < (4 << 20)) {
            const size_t n = std::min<size_t>(1 + QnTest::SplitMix(sizes) % 65536, total - sent->size());
            const std::string piece = Pattern(n, seed + sent->size());
            ASSERT_EQ(NetWorkSend(handle, piece.data(), static_cast<int>(n)), 0);
            *sent += piece;
        }
    };
    auto takeAll = [&](int handle, std::string *got) {
        const int n = GetNetWorkDataLength(handle);
        if (n <= 0) return;
        const size_t at = got->size();
        got->resize(at + static_cast<size_t>(n));
        ASSERT_EQ(NetWorkRecv(handle, got->data() + at, n), 0);
    };
    ASSERT_TRUE(PumpUntil([&] {
        sendSome(a, &fromA, 1);
        sendSome(b, &fromB, 2);
        takeAll(a, &atA);
        takeAll(b, &atB);
        return atA.size() == total && atB.size() == total;
    }, longForm ? 600000 : 60000));
    EXPECT_TRUE(atB == fromA);
    EXPECT_TRUE(atA == fromB);
}

TEST_P(PacketTest, APeerClosingInsideAPacketDeliversNothingOfIt)
{
    RawSocket client;
    const int handle = Accept(&client);
    ASSERT_NE(handle, -1);
    const std::string half = LengthWord(100000) + Pattern(50000, 3);
    ASSERT_TRUE(client.SendAll(half.data(), half.size()));
    ASSERT_TRUE(PumpUntil([&] { return RecordOf(handle)->bytesExpected == 50000; }));
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle) == 0; }));
    EXPECT_EQ(GetNetWorkDataLength(handle), 0);
    std::string got(100000, '\0');
    EXPECT_EQ(NetWorkRecv(handle, got.data(), 100000), -1);
    PumpNetworkMessages(1);
    EXPECT_EQ(QnTest::NetworkHandleCount(), 1);   // the listener only
}

TEST_P(PacketTest, ClearingInsideAPacketLeavesItsRestUncounted)
{
    RawSocket client;
    const int handle = Accept(&client);
    ASSERT_NE(handle, -1);
    const std::string head = LengthWord(10) + "01234";
    ASSERT_TRUE(client.SendAll(head.data(), head.size()));
    ASSERT_TRUE(PumpUntil([&] { return RecordOf(handle)->bytesExpected == 5; }));
    EXPECT_EQ(NetWorkRecvBufferClear(handle), 0);
    const std::string rest = "56789" + Packet("xyz");
    ASSERT_TRUE(client.SendAll(rest.data(), rest.size()));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 3; }));
    EXPECT_EQ(RecordOf(handle)->receiveRing.dataSize, 8);
    char got[8] = {};
    EXPECT_EQ(NetWorkRecv(handle, got, 8), 0);
    EXPECT_EQ(std::string(got, 8), "56789xyz");
}

TEST_P(PacketTest, HostileLengthWordsFailTheConnection)
{
    for (const int32_t length : {-1, 0x7FFFFFFF, 0x7FFFFFFF - 1000}) {
        RawSocket client;
        const int handle = Accept(&client);
        ASSERT_NE(handle, -1);
        LogCapture log;
        SendByteByByte(client, LengthWord(length));
        ASSERT_TRUE(PumpUntil([&] { return RecordOf(handle) == nullptr || RecordOf(handle)->error == 1; })) << length;
        EXPECT_EQ(log.count(L"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ " +
                            std::to_wstring(length) + L" byte)"),
                  1)
            << length << log.joined();
        EXPECT_EQ(GetNetWorkDataLength(handle), -1);
        PumpNetworkMessages(1);
        EXPECT_EQ(RecordOf(handle), nullptr);
        EXPECT_TRUE(client.SeesClose());
        ASSERT_EQ(NetWorkStopListen(), 0);
    }
}

// What a correct reader makes of a byte stream: the payload of the packets
// that are complete, and whether a length word can never be stored.
struct Parsed {
    std::string payload;
    bool refused = false;
};
Parsed ParseStream(const std::string &stream)
{
    Parsed p;
    size_t at = 0;
    while (stream.size() - at >= 4) {
        int32_t length = 0;
        std::memcpy(&length, stream.data() + at, 4);
        at += 4;
        if (length < 0 || length > NETWORK_PACKET_MAX) {
            p.refused = true;
            return p;
        }
        if (stream.size() - at < static_cast<size_t>(length)) return p;
        p.payload += stream.substr(at, static_cast<size_t>(length));
        at += static_cast<size_t>(length);
    }
    return p;
}

TEST_P(PacketTest, RandomByteStreamsAreDeliveredExactlyOrRefused)
{
    uint64_t seed = ipv6() ? 0x6606 : 0x4404;
    for (int round = 0; round < 100; ++round) {
        // Mostly well-formed packets, with random bytes mixed in.
        std::string stream;
        const size_t target = 1 + QnTest::SplitMix(seed) % 65536;
        while (stream.size() < target) {
            const uint64_t kind = QnTest::SplitMix(seed) % 8;
            if (kind == 0) {
                stream += Pattern(1 + QnTest::SplitMix(seed) % 16, seed);
            } else {
                stream += Packet(Pattern(QnTest::SplitMix(seed) % 4096, seed));
            }
        }
        stream.resize(target);
        const Parsed expected = ParseStream(stream);
        RawSocket client;
        const int handle = Accept(&client);
        ASSERT_NE(handle, -1);
        ASSERT_TRUE(client.SendAll(stream.data(), stream.size()));
        ASSERT_TRUE(PumpUntil([&] {
            const NetworkRecord *r = RecordOf(handle);
            return r->error == 1 || GetNetWorkDataLength(handle) == static_cast<int>(expected.payload.size());
        })) << round;
        const NetworkRecord *r = RecordOf(handle);
        EXPECT_EQ(r->error, expected.refused ? 1 : 0) << round;
        if (r->error == 0) {
            std::string got(expected.payload.size(), '\0');
            ASSERT_EQ(NetWorkRecv(handle, got.data(), static_cast<int>(got.size())), 0);
            EXPECT_TRUE(got == expected.payload) << round;
        }
        // The peer leaves first, so the close has no packet to wait for (a
        // refused connection reads nothing more and never sees the close).
        client.Close();
        ASSERT_TRUE(PumpUntil([&] { return RecordOf(handle)->connected == 0 || RecordOf(handle)->error == 1; }));
        EXPECT_EQ(NetWorkClose(handle), 0);
        ASSERT_EQ(NetWorkStopListen(), 0);
    }
}

TEST_P(PacketTest, ClosingWithDataQueuedGivesUpAfterAboutASecond)
{
    RawSocket client;
    const int handle = Accept(&client);
    ASSERT_NE(handle, -1);
    const std::string big = Pattern(5 << 20, 5);
    ASSERT_EQ(NetWorkSend(handle, big.data(), static_cast<int>(big.size())), 0);
    ASSERT_GT(GetNetWorkSendDataLength(handle), 0);
    const DWORD start = GetTickCount();
    EXPECT_EQ(NetWorkClose(handle), 0);
    EXPECT_LT(GetTickCount() - start, 2500u);
    EXPECT_EQ(RecordOf(handle), nullptr);
}

TEST_P(PacketTest, QueuedConnectSendAndReceiveRunOnTheWorkers)
{
    int port = 0;
    const RawSocket listener = RawSocket::Listen(ipv6(), &port);
    ASSERT_EQ(SetAsyncLoadEnabled(1), 0);
    const int handle = QnTest::EngineConnect(ipv6(), port);
    ASSERT_NE(handle, -1);
    // Refused while loading, connected once the load ends. The load may end
    // between two calls: a handle still loading after the answer was loading
    // when it was given.
    const int stateWhileLoading = GetNetWorkAcceptState(handle);
    if (IsHandleLoading(handle) == 1) {
        EXPECT_EQ(stateWhileLoading, -1);
    }
    ASSERT_TRUE(PumpUntil([&] { return IsHandleLoading(handle) == 0; }));
    const RawSocket peer = listener.Accept();
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle) == 1; }));

    char data[6] = "hello";
    ASSERT_EQ(NetWorkSend(handle, data, 5), 0);
    std::memcpy(data, "XXXXX", 5);
    EXPECT_EQ(peer.Receive(9), Packet("hello"));
    ASSERT_TRUE(PumpUntil([&] { return IsHandleLoading(handle) == 0; }));
    EXPECT_EQ(GetHandleAsyncResult(handle), 0);

    const std::string reply = Packet("world");
    ASSERT_TRUE(peer.SendAll(reply.data(), reply.size()));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 5; }));
    char got[6] = {};
    ASSERT_EQ(NetWorkRecv(handle, got, 5), 0);
    ASSERT_TRUE(PumpUntil([&] { return IsHandleLoading(handle) == 0; }));
    EXPECT_EQ(GetHandleAsyncResult(handle), 0);
    EXPECT_STREQ(got, "world");

    EXPECT_EQ(NetWorkClose(handle), 0);
}

TEST_P(PacketTest, AQueuedConnectThatIsRefusedLeavesNoHandle)
{
    // Both the waiting and the non-waiting form: a queued connect never waits.
    for (const bool wait : {true, false}) {
        int closedPort = 0;
        RawSocket::Listen(ipv6(), &closedPort);
        ASSERT_EQ(SetAsyncLoadEnabled(1), 0);
        const int refused = QnTest::EngineConnect(ipv6(), closedPort, wait);
        ASSERT_EQ(SetAsyncLoadEnabled(0), 0);
        ASSERT_NE(refused, -1) << wait;
        // The refusal fails the connection and the frame pump deletes it; it
        // is never handed out as new or as lost.
        ASSERT_TRUE(PumpUntil([&] { return RecordOf(refused) == nullptr; }, QnTest::NETWORK_WAIT_MS, 1)) << wait;
        EXPECT_EQ(QnTest::NetworkHandleCount(), 0);
        EXPECT_EQ(GetNetWorkAcceptState(refused), -1);
        EXPECT_EQ(NetWorkTakeLost(), -1);
        EXPECT_EQ(NetWorkTakeNewAccepted(), -1);
    }
}

// Hands the peer's rest of a packet over the first time the engine's
// teardown finds nothing to read on its socket, so the rest arrives while
// the connection is being closed; counts what the engine reads after that.
struct RestDuringClose {
    static inline SOCKET engineSide = INVALID_SOCKET;
    static inline const RawSocket *peer = nullptr;
    static inline std::string rest;
    static inline int readAfterRest = 0;
    static int WINAPI Recv(UINT_PTR s, char *buffer, int length, int flags)
    {
        const int got = recv(s, buffer, length, flags);
        if (s != engineSide || peer == nullptr) return got;
        if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK && !rest.empty()) {
            peer->SendAll(rest.data(), rest.size());
            rest.clear();
            WSASetLastError(WSAEWOULDBLOCK);
        } else if (got > 0 && rest.empty()) {
            readAfterRest += got;
        }
        return got;
    }
};

TEST_P(PacketTest, ClosingFinishesAPacketWhoseRestArrivesMeanwhile)
{
    RawSocket client;
    const int handle = Accept(&client);
    ASSERT_NE(handle, -1);
    const std::string payload = Pattern(100, 11);
    const std::string head = LengthWord(100) + payload.substr(0, 50);
    ASSERT_TRUE(client.SendAll(head.data(), head.size()));
    ASSERT_TRUE(PumpUntil([&] { return RecordOf(handle)->bytesExpected == 50; }));

    RestDuringClose::engineSide = RecordOf(handle)->socket;
    RestDuringClose::peer = &client;
    RestDuringClose::rest = payload.substr(50);
    RestDuringClose::readAfterRest = 0;
    LateBoundApi.recv = RestDuringClose::Recv;
    EXPECT_EQ(NetWorkClose(handle), 0);
    RestDuringClose::peer = nullptr;
    EXPECT_TRUE(RestDuringClose::rest.empty()) << "the close never looked for the rest";
    EXPECT_EQ(RestDuringClose::readAfterRest, 50);
    EXPECT_EQ(RecordOf(handle), nullptr);
    // Nothing was left unread at the close, so the peer sees an orderly
    // close rather than a reset.
    EXPECT_TRUE(client.SeesClose());
}

} // namespace
