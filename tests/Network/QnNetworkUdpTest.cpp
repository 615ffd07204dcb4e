// UDP sockets on loopback: datagrams between two engine sockets with the
// sender's address and port, peeking, the too-long and would-block answers,
// unbound sockets, the readiness flags, family and kind checks, the
// broadcast option (through fakes: no broadcast ever leaves the machine),
// a volume of datagrams in order, and the queued forms.

#include "QnNetworkTestSupport.h"
#include "QnLogCapture.h"
#include "QnTestRandom.h"
#include "System/QnWindow.h"

#include <gtest/gtest.h>

using namespace Quarn;
using QnTest::LogCapture;
using QnTest::PumpUntil;
using QnTest::RecordOf;

namespace {

// Each test runs once per family: the parameter false means IPv4 and true means IPv6. The helpers
// pick the engine's call for that family, so the test bodies are shared, and NetworkTest's
// teardown ends networking, which drops whatever a test opened.
struct UdpTest : QnTest::NetworkTest, testing::WithParamInterface<bool> {
    bool ipv6() const { return GetParam(); }
    int Open(int port) { return ipv6() ? NetWorkUdpOpenIPv6(port) : NetWorkUdpOpen(port); }
    int Send(int handle, int port, const void *data, int length)
    {
        // The destination is always the family's loopback at the given port. The result is the
        // engine's answer as it stands: the byte count on success, 0 when the send is queued, and
        // -1 when it is refused.
        return ipv6() ? NetWorkUdpSendIPv6(handle, QnTest::Loopback6(), port, data, length)
                      : NetWorkUdpSend(handle, QnTest::Loopback4(), port, data, length);
    }
    // The sender's address bytes are checked against loopback.
    int Recv(int handle, int *port, void *buffer, int length, int peek = 0, bool *fromLoopback = nullptr)
    {
        // Each branch zeroes the address out-parameter, lets the engine fill it, and then compares
        // its bytes with loopback, 16 bytes for IPv6 or 4 for IPv4.
        if (ipv6()) {
            NETADDRESS6 a = {};
            const int n = NetWorkUdpRecvIPv6(handle, &a, port, buffer, length, peek);
            if (fromLoopback) *fromLoopback = std::memcmp(a.bytes, QnTest::Loopback6().bytes, 16) == 0;
            return n;
        }
        NETADDRESS4 a = {};
        const int n = NetWorkUdpRecv(handle, &a, port, buffer, length, peek);
        if (fromLoopback) *fromLoopback = std::memcmp(a.bytes, QnTest::Loopback4().bytes, 4) == 0;
        return n;
    }
    // Reads the bound port with getsockname on the record's socket, so a handle opened on port 0
    // reports the port the system actually gave it.
    int LocalPort(int handle) { return QnTest::RawSocket::LocalPort(RecordOf(handle)->socket); }
    // Pumps the engine's messages until the receive-ready flag reads 1; it gives up after
    // NETWORK_WAIT_MS and returns false.
    bool WaitReady(int handle)
    {
        return PumpUntil([&] { return NetWorkUdpRecvReady(handle) == 1; });
    }
};
// The name generator adds IPv4 or IPv6 to each test's name.
INSTANTIATE_TEST_SUITE_P(Families, UdpTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "IPv6" : "IPv4"; });

TEST_P(UdpTest, ADatagramArrivesWithItsSender)
{
    const int receiver = Open(0);
    ASSERT_NE(receiver, -1);
    const int port = LocalPort(receiver);
    // Opening with -1 leaves the socket unbound, so it has no port until its first send.
    const int sender = Open(-1);
    ASSERT_NE(sender, -1);
    EXPECT_EQ(NetWorkUdpSendReady(sender), 1);
    const char text[] = "nineteen bytes long";
    ASSERT_EQ(Send(sender, port, text, 19), 19);
    // A send lowers the send-ready flag from 1 to 0.
    EXPECT_EQ(NetWorkUdpSendReady(sender), 0);
    ASSERT_TRUE(WaitReady(receiver));
    char buffer[64] = {};
    int from = 0;
    // The 19-byte datagram does not fit 4 bytes, and the engine answers -2, its too-long result;
    // the reads below use the datagram sent next.
    EXPECT_EQ(Recv(receiver, &from, buffer, 4), -2);

    ASSERT_EQ(Send(sender, port, text, 19), 19);
    ASSERT_TRUE(WaitReady(receiver));
    // A peek leaves the datagram and still lowers the readable flag.
    RecordOf(receiver)->readable = 1;
    EXPECT_EQ(Recv(receiver, &from, buffer, sizeof buffer, 1), 19);
    EXPECT_EQ(RecordOf(receiver)->readable, 0);
    bool loopback = false;
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(Recv(receiver, &from, buffer, sizeof buffer, 0, &loopback), 19);
    EXPECT_EQ(std::string(buffer), text);
    EXPECT_TRUE(loopback);
    // The system chose the sender's port at its first send and keeps it.
    EXPECT_EQ(from, LocalPort(sender));
    EXPECT_NE(from, 0);
}

TEST_P(UdpTest, NothingWaitingAnswersWouldBlockAfterRunningTheFramePump)
{
    const int handle = Open(0);
    ASSERT_NE(handle, -1);
    const UINT marker = WM_APP + 77;
    // A marker is posted to the main window before the receive; once the receive returns -3 (would
    // block) the marker is gone, which shows the receive ran the frame pump, and that pump took
    // the window's messages.
    ASSERT_TRUE(PostMessageW(GetMainHwnd(), marker, 0, 0));
    char buffer[8];
    int port = 0;
    EXPECT_EQ(Recv(handle, &port, buffer, sizeof buffer), -3);
    MSG left;
    EXPECT_FALSE(PeekMessageW(&left, GetMainHwnd(), marker, marker, PM_NOREMOVE));
    EXPECT_EQ(NetWorkUdpRecvReady(handle), 0);
}

// A UDP port nobody uses: one the system just gave out and took back.
int FreeUdpPort(bool ipv6)
{
    // RawSocket closes the socket when the function returns, which releases the port again before
    // the caller opens the engine socket on it.
    QnTest::RawSocket s(socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_storage a = QnTest::LoopbackAddress(ipv6, 0);
    bind(s.get(), reinterpret_cast<sockaddr *>(&a), QnTest::AddressLength(ipv6));
    return QnTest::RawSocket::LocalPort(s.get());
}

TEST_P(UdpTest, AnUnboundSocketNeedsAnExplicitPort)
{
    const int receiver = Open(FreeUdpPort(ipv6()));
    ASSERT_NE(receiver, -1);
    const int unbound = Open(-1);
    ASSERT_NE(unbound, -1);
    EXPECT_EQ(RecordOf(unbound)->port, -1);
    // An unbound socket (its record port is -1) has no port to send to when given -1, so the send
    // is refused with -1.
    EXPECT_EQ(Send(unbound, -1, "x", 1), -1);
    // A socket bound to a port sends to that port when given -1.
    ASSERT_EQ(Send(receiver, -1, "self", 4), 4);
    ASSERT_TRUE(WaitReady(receiver));
    char buffer[8] = {};
    int from = 0;
    EXPECT_EQ(Recv(receiver, &from, buffer, sizeof buffer), 4);
    EXPECT_EQ(from, LocalPort(receiver));
    // Negative lengths are refused with -1 for both the send and the receive.
    EXPECT_EQ(Send(receiver, -1, "x", -1), -1);
    EXPECT_EQ(Recv(receiver, &from, buffer, -1), -1);
}

TEST_P(UdpTest, WrongFamiliesAndTcpOperationsAreRefusedSilently)
{
    const int handle = Open(0);
    ASSERT_NE(handle, -1);
    char buffer[4] = {};
    LogCapture log;
    // Each call uses the other family's entry point; the TCP calls below are applied to a UDP
    // handle. Every one must answer -1 without writing a log entry.
    if (ipv6()) {
        EXPECT_EQ(NetWorkUdpSend(handle, QnTest::Loopback4(), 9, buffer, 1), -1);
        EXPECT_EQ(NetWorkUdpRecv(handle, nullptr, nullptr, buffer, 1, 0), -1);
    } else {
        EXPECT_EQ(NetWorkUdpSendIPv6(handle, QnTest::Loopback6(), 9, buffer, 1), -1);
        EXPECT_EQ(NetWorkUdpRecvIPv6(handle, nullptr, nullptr, buffer, 1, 0), -1);
    }
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_EQ(GetNetWorkDataLength(handle), -1);
    EXPECT_EQ(NetWorkSend(handle, buffer, 1), -1);
    EXPECT_EQ(NetWorkRecv(handle, buffer, 1), -1);
    EXPECT_EQ(NetWorkRecvBufferClear(handle), -1);
    EXPECT_TRUE(log.entries().empty()) << log.joined();
    // A pump that deletes lost handles leaves the record in place, so none of the refused calls
    // damaged it; after the close, the handle answers -1.
    PumpNetworkMessages(1);
    EXPECT_NE(RecordOf(handle), nullptr);
    EXPECT_EQ(NetWorkUdpClose(handle), 0);
    EXPECT_EQ(NetWorkUdpSendReady(handle), -1);
}

TEST_P(UdpTest, ManyDatagramsArriveInOrder)
{
    const int receiver = Open(0);
    const int sender = Open(-1);
    const int port = LocalPort(receiver);
    // Fixed seeds make every run repeat the same sizes and bytes for each family.
    uint64_t seed = ipv6() ? 61 : 41;
    std::vector<char> out(1400), in(1500);
    for (int burst = 0; burst < 20; ++burst) {
        std::vector<std::string> sent;
        // All 50 datagrams of one burst, each 1 to 1400 bytes, are sent before any is read, so the
        // receiver must hold up to 70000 bytes. The 1500-byte buffer is larger than any datagram,
        // which rules out the too-long answer.
        for (int i = 0; i < 50; ++i) {
            std::string d(1 + QnTest::SplitMix(seed) % 1400, '\0');
            for (char &c : d) c = static_cast<char>(QnTest::SplitMix(seed));
            ASSERT_EQ(Send(sender, port, d.data(), static_cast<int>(d.size())), static_cast<int>(d.size()));
            sent.push_back(d);
        }
        for (const std::string &d : sent) {
            ASSERT_TRUE(WaitReady(receiver)) << burst;
            int from = 0;
            const int n = Recv(receiver, &from, in.data(), static_cast<int>(in.size()));
            ASSERT_EQ(n, static_cast<int>(d.size())) << burst;
            ASSERT_EQ(std::string(in.data(), static_cast<size_t>(n)), d) << burst;
        }
    }
}

int SetOptionCalls = 0;
int LastOptionValue = -1;
// Counts only SO_BROADCAST settings with a 4-byte value and keeps the last value; it returns 0 as
// success. The table is restored by NetworkTest's teardown.
int WINAPI RecordingSetOption(UINT_PTR, int level, int option, const char *value, int length)
{
    if (level == SOL_SOCKET && option == SO_BROADCAST && length == 4) {
        ++SetOptionCalls;
        std::memcpy(&LastOptionValue, value, 4);
    }
    return 0;
}
// Reports the whole length as sent, so no datagram leaves the machine.
int WINAPI PretendSendTo(UINT_PTR, const char *, int length, int, const sockaddr *, int)
{
    return length;
}

using UdpBroadcastTest = QnTest::NetworkTest;

TEST_F(UdpBroadcastTest, TheBroadcastOptionFollowsTheDestination)
{
    // The socket is opened before the fakes are installed, so the engine creates it through the
    // real calls.
    const int handle = NetWorkUdpOpen(0);
    ASSERT_NE(handle, -1);
    LateBoundApi.setsockopt = RecordingSetOption;
    LateBoundApi.sendto = PretendSendTo;
    SetOptionCalls = 0;
    const NETADDRESS4 everyone = {{255, 255, 255, 255}};
    EXPECT_EQ(NetWorkUdpSend(handle, everyone, 9, "b", 1), 1);
    EXPECT_EQ(NetWorkUdpSend(handle, everyone, 9, "b", 1), 1);
    // Two sends to the broadcast address set the option only once, to 1, so a repeat to the same
    // kind of destination changes nothing; the loopback send that follows turns it off (0) with a
    // second call.
    EXPECT_EQ(SetOptionCalls, 1);
    EXPECT_EQ(LastOptionValue, 1);
    EXPECT_EQ(NetWorkUdpSend(handle, QnTest::Loopback4(), 9, "b", 1), 1);
    EXPECT_EQ(SetOptionCalls, 2);
    EXPECT_EQ(LastOptionValue, 0);
}

TEST_P(UdpTest, QueuedOpenSendAndReceive)
{
    // With queued loading on, the opens return handles at once, and IsHandleLoading stays nonzero
    // until each open has run.
    ASSERT_EQ(SetAsyncLoadEnabled(1), 0);
    const int receiver = Open(0);
    const int sender = Open(-1);
    ASSERT_NE(receiver, -1);
    ASSERT_NE(sender, -1);
    ASSERT_TRUE(PumpUntil([&] { return IsHandleLoading(receiver) == 0 && IsHandleLoading(sender) == 0; }));
    const int port = LocalPort(receiver);
    char data[6] = "queue";
    // A queued send answers 0 at once. Its buffer is overwritten before the pump, yet the test
    // expects "queue" to arrive, with 5 later reported as the send's async result.
    ASSERT_EQ(Send(sender, port, data, 5), 0);
    std::memcpy(data, "XXXXX", 5);
    ASSERT_TRUE(PumpUntil([&] { return IsHandleLoading(sender) == 0; }));
    EXPECT_EQ(GetHandleAsyncResult(sender), 5);
    ASSERT_TRUE(WaitReady(receiver));
    // A queued receive writes its answers when it runs: everything it is
    // given must outlive the wait, the sender's address included.
    char got[8] = {};
    int from = 0;
    NETADDRESS4 address4 = {};
    NETADDRESS6 address6 = {};
    ASSERT_EQ(ipv6() ? NetWorkUdpRecvIPv6(receiver, &address6, &from, got, sizeof got, 0)
                     : NetWorkUdpRecv(receiver, &address4, &from, got, sizeof got, 0),
              0);
    ASSERT_TRUE(PumpUntil([&] { return IsHandleLoading(receiver) == 0; }));
    EXPECT_EQ(GetHandleAsyncResult(receiver), 5);
    EXPECT_STREQ(got, "queue");
    EXPECT_EQ(from, LocalPort(sender));
    EXPECT_EQ(ipv6() ? std::memcmp(address6.bytes, QnTest::Loopback6().bytes, 16)
                     : std::memcmp(address4.bytes, QnTest::Loopback4().bytes, 4),
              0);
    ASSERT_EQ(SetAsyncLoadEnabled(0), 0);
}

TEST_P(UdpTest, EndingNetworkingClosesUdpSockets)
{
    const int handle = Open(0);
    ASSERT_NE(handle, -1);
    const SOCKET s = RecordOf(handle)->socket;
    // After ShutdownNetwork, getsockopt on the old socket value must fail, which shows the engine
    // closed it.
    ASSERT_EQ(ShutdownNetwork(), 0);
    int type = 0, length = sizeof type;
    EXPECT_NE(getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &length), 0);
}

} // namespace
