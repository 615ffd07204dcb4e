// Network start-up and end, the hidden socket window, socket notifications
// for sockets nobody owns, and the name and address queries. WinSock's
// failures are made by fakes put into the late-bound table; every real
// lookup stays on loopback names.

#include "QnLogCapture.h"
#include "QnNetworkTestSupport.h"
#include "System/QnWindow.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Quarn;
using QnTest::LogCapture;

namespace {

// AddGlobalTestEnvironment takes ownership of the new environment and must run before the tests
// do; calling it from a namespace-scope initializer meets that without a custom main, and the
// returned pointer is kept only to make the call.
const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::NetworkLibraryEnvironment);

using StartupTest = QnTest::NetworkTest;

// "ネットワークログ。<text>[<number>]" with the entry's own line end.
bool IsNetworkEntry(const std::wstring &entry, const std::wstring &text)
{
    // The prefix is looked for anywhere in the entry, so leading indent tabs are skipped. Callers
    // pass text that already ends in a newline, so a match looks like "<prefix><text>\n[42]\n".
    const std::wstring prefix = L"ネットワークログ。" + text + L"[";
    const size_t at = entry.find(prefix);
    if (at == std::wstring::npos) return false;
    // regex_match must cover the whole remainder: "-7]\n" matches, while "42] \n" or a second line
    // after the bracket does not.
    return std::regex_match(entry.substr(at + prefix.size()), std::wregex(L"-?[0-9]+\\]\n"));
}

int CountNetworkEntries(const LogCapture &log, const std::wstring &text)
{
    // Counts matches rather than taking the first, so a test can require exactly one such entry
    // among any others.
    int n = 0;
    for (const std::wstring &entry : log.entries()) n += IsNetworkEntry(entry, text) ? 1 : 0;
    return n;
}

// The tabs an entry starts with.
size_t IndentOf(const std::wstring &entry) { return entry.find_first_not_of(L'\t'); }

TEST_F(StartupTest, FirstStartLogsTwoEntriesAndASecondStartNothing)
{
    LogCapture log;
    // The fixture leaves networking stopped, so this call is the first start.
    ASSERT_EQ(SetupNetwork(nullptr), 0);
    EXPECT_EQ(NetworkState.started, 1);
    EXPECT_NE(NetworkState.window, nullptr);
    EXPECT_TRUE(IsWindow(NetworkState.window));
    EXPECT_EQ(NetworkState.parentWindow, nullptr);
    // With the main window up the hidden window is its minimised child.
    EXPECT_EQ(GetParent(NetworkState.window), GetMainHwnd());
    // Masking keeps only the two bits under test, so other style bits on the window do not matter.
    EXPECT_EQ(GetWindowLongW(NetworkState.window, GWL_STYLE) & (WS_CHILD | WS_MINIMIZE), WS_CHILD | WS_MINIMIZE);
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_NETWORK].setUp, 1);
    EXPECT_STREQ(HandleTypeManagers[HANDLE_TYPE_NETWORK].typeName, L"Network");
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_NETWORK].maximum, 8192);

    const std::vector<std::wstring> entries = log.entries();
    // Exactly two entries means a start logs nothing beyond its opening and completion lines.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(IsNetworkEntry(entries[0], L"ネットワーク関連を初期化します\n")) << entries[0];
    EXPECT_TRUE(IsNetworkEntry(entries[1], L"初期化を完了しました \n")) << entries[1];
    // The completion entry is written at the same indent as the opening one.
    EXPECT_EQ(IndentOf(entries[0]), IndentOf(entries[1]));

    log.clear();
    // A start while already started returns 0 and writes no entry, which is what makes repeated
    // starts free.
    EXPECT_EQ(SetupNetwork(nullptr), 0);
    EXPECT_TRUE(log.entries().empty());
}

// Reports success but claims version 0x0101 in wVersion; no other field of data is written.
int WINAPI StartupReportingOldVersion(WORD, WSAData *data)
{
    data->wVersion = 0x0101;
    return 0;
}
// Stands in for WSACleanup and reports success without reaching the real library.
int WINAPI CountingCleanup()
{
    return 0;
}
// Returns null, as CreateWindowExW does when creation fails.
HWND WINAPI RefusingCreateWindow(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)
{
    return nullptr;
}

TEST_F(StartupTest, RefusedStartsLeaveNetworkingStoppedAndTheNextStartWorks)
{
    LogCapture log;
    // A full copy of the table, so each phase can put every real entry back before faking the next
    // one.
    const LateBoundApiTable real = LateBoundApi;
    LateBoundApi.WSAStartup = StartupReportingOldVersion;
    LateBoundApi.WSACleanup = CountingCleanup;
    EXPECT_EQ(SetupNetwork(nullptr), -1);
    EXPECT_EQ(NetworkState.started, 0);
    // The version refusal is logged once and leaves started at 0.
    EXPECT_EQ(CountNetworkEntries(log, L"ws2_32.dllのバージョンが違います\n"), 1) << log.joined();

    // Restoring first means only window creation is faked in this phase, not the version too.
    LateBoundApi = real;
    LateBoundApi.CreateWindowExW = RefusingCreateWindow;
    log.clear();
    EXPECT_EQ(SetupNetwork(nullptr), -1);
    EXPECT_EQ(NetworkState.started, 0);
    EXPECT_EQ(NetworkState.window, nullptr);
    // Nothing from the failed start is left behind: no window and no local address list.
    EXPECT_EQ(NetworkState.localAddresses, nullptr);
    EXPECT_EQ(log.count(L"ネットワーク処理用の子ウインドウの作成に失敗しました\n"), 1) << log.joined();
    // The start's first entry raised the indent; the failure put it back.
    EXPECT_EQ(LogState.indent, 0);
    // No operation runs on a network that did not start.
    EXPECT_EQ(NetWorkListen(-1), -1);

    LateBoundApi = real;
    log.clear();
    // With the real table back, a listen on a stopped network starts networking itself, as started
    // and the window show.
    EXPECT_EQ(NetWorkListen(-1), 0);
    EXPECT_EQ(NetworkState.started, 1);
    EXPECT_TRUE(IsWindow(NetworkState.window));
}

TEST_F(StartupTest, ShutdownStopsTheThreadDestroysTheWindowAndAllowsANewStart)
{
    ASSERT_EQ(SetupNetwork(nullptr), 0);
    const HWND window = NetworkState.window;
    // The test takes its own SYNCHRONIZE handle so it can still wait on the thread whatever
    // shutdown does with the engine's handle.
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), NetworkState.thread.handle, GetCurrentProcess(), &thread,
                                SYNCHRONIZE, FALSE, 0));
    // A zero timeout that times out shows the thread is running.
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Non-default settings, so the checks after shutdown can show that they were reset.
    ASSERT_EQ(NetWorkSetConnectWait(300), 0);
    ASSERT_EQ(NetWorkSetPacketMode(0), 0);
    ASSERT_EQ(NetWorkSetAutoClose(0), 0);

    LogCapture log;
    EXPECT_EQ(ShutdownNetwork(), 0);
    const std::vector<std::wstring> entries = log.entries();
    ASSERT_EQ(entries.size(), 2u) << log.joined();
    EXPECT_TRUE(IsNetworkEntry(entries[0], L"ネットワーク関連の終了処理を行います \n")) << entries[0];
    EXPECT_TRUE(IsNetworkEntry(entries[1], L"ネットワーク関連の終了処理は完了しました\n")) << entries[1];
    // The thread had set its ended flag and left by the time shutdown returned.
    EXPECT_EQ(WaitForSingleObject(thread, QnTest::NETWORK_WAIT_MS), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(thread);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_NETWORK].setUp, 0);
    // Filled with -1 first, so a 0 proves NetWorkCopySettings wrote it.
    int32_t settings[2] = {-1, -1};
    EXPECT_EQ(NetWorkCopySettings(settings), 0);
    EXPECT_EQ(settings[1], 0);
    // Reads 0 while stopped; the TCP suite shows the 2000 default is in place once networking runs
    // again.
    EXPECT_EQ(NetworkState.connectWait, 0);

    // Shutdown leaves nothing that blocks a fresh start.
    ASSERT_EQ(SetupNetwork(nullptr), 0);
    EXPECT_TRUE(IsWindow(NetworkState.window));
    ASSERT_EQ(ShutdownNetwork(), 0);

    log.clear();
    // A shutdown while stopped returns 0 and logs nothing.
    EXPECT_EQ(ShutdownNetwork(), 0);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(StartupTest, ANotificationForASocketNobodyOwnsIsLoggedAndAnswered0)
{
    ASSERT_EQ(SetupNetwork(nullptr), 0);
    LogCapture log;
    // 12345 is a socket no record owns; the lParam's low word carries the event, here FD_READ.
    EXPECT_EQ(HandleSocketEvent(NetworkState.window, NETWORK_SOCKET_MESSAGE, 12345, FD_READ), 0);
    EXPECT_EQ(log.count(L"通信エラー No.1\n"), 1);
    // The main window hands the same message on.
    log.clear();
    // The same unowned-socket error is logged when the message arrives through the main window's
    // handler.
    EXPECT_EQ(SendMessageW(GetMainHwnd(), NETWORK_SOCKET_MESSAGE, 12345, FD_READ), 0);
    EXPECT_EQ(log.count(L"通信エラー No.1\n"), 1);
    // And so does the hidden window itself.
    log.clear();
    EXPECT_EQ(SendMessageW(NetworkState.window, NETWORK_SOCKET_MESSAGE, 12345, FD_CLOSE), 0);
    EXPECT_EQ(log.count(L"通信エラー No.1\n"), 1);
}

// ---- Lookups -----------------------------------------------------------------------

struct FakeHost {
    // A hostent together with the storage its pointers refer to; being a global, the pointer
    // returned by IPv6Host stays valid after it returns.
    hostent entry;
    char *list[2];
    char address[16];
};
FakeHost FakeHostEntry;

hostent *WINAPI NoHost(const char *)
{
    return nullptr;
}
hostent *WINAPI NoHostByAddress(const char *, int, int)
{
    return nullptr;
}
hostent *WINAPI IPv6Host(const char *)
{
    // Zeroing everything also makes list[1] the null that ends h_addr_list, and clears the address
    // bytes.
    FakeHostEntry = {};
    // A 16-byte AF_INET6 answer is the case the IPv4 lookup must refuse with -2.
    FakeHostEntry.entry.h_addrtype = AF_INET6;
    FakeHostEntry.entry.h_length = 16;
    FakeHostEntry.list[0] = FakeHostEntry.address;
    FakeHostEntry.entry.h_addr_list = FakeHostEntry.list;
    return &FakeHostEntry.entry;
}

// Both counters are reset by the test that uses them.
int FreeCount = 0;
int LookupCount = 0;
void WINAPI CountingFree(addrinfo *list)
{
    // Forwards to the real freeaddrinfo, so every counted list is still released.
    ++FreeCount;
    freeaddrinfo(list);
}
int WINAPI FailingLookup(const char *, const char *, const addrinfo *, addrinfo **)
{
    // Fails without writing out, so there is no list to free.
    return WSAHOST_NOT_FOUND;
}
// Answers with an IPv4 result whatever was asked.
int WINAPI IPv4Lookup(const char *, const char *, const addrinfo *, addrinfo **out)
{
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    // Counted on every call, because the lookup of a numeric IPv4 literal is expected to succeed
    // and hand back a list.
    ++LookupCount;
    return getaddrinfo("127.0.0.1", nullptr, &hints, out);
}
int WINAPI CountedLookup(const char *name, const char *service, const addrinfo *hints, addrinfo **out)
{
    const int result = getaddrinfo(name, service, hints, out);
    // Only successful lookups are counted, since only they hand back a list; LookupCount ==
    // FreeCount then means every list was freed.
    if (result == 0) ++LookupCount;
    return result;
}

TEST_F(StartupTest, IPv4LookupsOfNamesAndLiterals)
{
    const uint8_t loopback[4] = {127, 0, 0, 1};
    NETADDRESS4 out = {};
    EXPECT_EQ(NetWorkLookupHostIPv4("localhost", &out), 0);
    EXPECT_EQ(std::memcmp(out.bytes, loopback, 4), 0);
    out = {};
    EXPECT_EQ(NetWorkLookupHostIPv4("127.0.0.1", &out), 0);
    EXPECT_EQ(std::memcmp(out.bytes, loopback, 4), 0);

    // A literal whose reverse lookup finds nothing is its own answer.
    LateBoundApi.gethostbyaddr = NoHostByAddress;
    out = {};
    EXPECT_EQ(NetWorkLookupHostIPv4("127.0.0.1", &out), 0);
    EXPECT_EQ(std::memcmp(out.bytes, loopback, 4), 0);

    // -1 means no host was found; -2 means a host was found but in the wrong family.
    LateBoundApi.gethostbyname = NoHost;
    EXPECT_EQ(NetWorkLookupHostIPv4("localhost", &out), -1);
    LateBoundApi.gethostbyname = IPv6Host;
    EXPECT_EQ(NetWorkLookupHostIPv4("localhost", &out), -2);

    // A null name or a null output is refused with -1.
    EXPECT_EQ(NetWorkLookupHostIPv4(nullptr, &out), -1);
    EXPECT_EQ(NetWorkLookupHostIPv4("localhost", nullptr), -1);
}

TEST_F(StartupTest, IPv6LookupsReleaseEveryResultList)
{
    // Both counters are zeroed, so this test's numbers stand alone.
    FreeCount = LookupCount = 0;
    LateBoundApi.freeaddrinfo = CountingFree;
    LateBoundApi.getaddrinfo = CountedLookup;
    NETADDRESS6 out = {};
    EXPECT_EQ(NetWorkLookupHostIPv6("::1", &out), 0);
    EXPECT_EQ(std::memcmp(out.bytes, QnTest::Loopback6().bytes, 16), 0);

    LateBoundApi.getaddrinfo = FailingLookup;
    EXPECT_EQ(NetWorkLookupHostIPv6("::1", &out), -1);
    LateBoundApi.getaddrinfo = IPv4Lookup;
    // Trace: "::1" succeeds (1 lookup, 1 free), FailingLookup counts nothing, IPv4Lookup counts 1
    // more and its list is freed too, so both counters end at 2 and the -2 path still releases its
    // list.
    EXPECT_EQ(NetWorkLookupHostIPv6("::1", &out), -2);
    EXPECT_EQ(LookupCount, 2);
    EXPECT_EQ(FreeCount, 2);

    EXPECT_EQ(NetWorkLookupHostIPv6(nullptr, &out), -1);
    EXPECT_EQ(NetWorkLookupHostIPv6("::1", nullptr), -1);
}

TEST_F(StartupTest, LocalAddressesReportTheFullCountWhateverTheCapacity)
{
    int total = -1;
    // A null buffer with capacity 0 only reports the count.
    ASSERT_EQ(NetWorkLocalAddresses(nullptr, 0, &total), 0);
    ASSERT_GE(total, 0);
    EXPECT_EQ(total, NetworkState.localAddressCount);
    for (const int capacity : {0, 1, -3}) {
        // 0xEE in both entries marks any byte the call did not write.
        NETADDRESS4 one[2] = {{{0xEE, 0xEE, 0xEE, 0xEE}}, {{0xEE, 0xEE, 0xEE, 0xEE}}};
        int count = -1;
        EXPECT_EQ(NetWorkLocalAddresses(one, capacity, &count), 0);
        EXPECT_EQ(count, total) << capacity;
        // Only a positive capacity copies, and never more than it allows.
        const bool copied = capacity > 0 && total > 0;
        EXPECT_EQ(std::memcmp(one[0].bytes, copied ? NetworkState.localAddresses : one[1].bytes, 4), 0) << capacity;
        // one[1] always keeps its sentinel, since no tested capacity allows a second copy.
        EXPECT_EQ(one[1].bytes[0], 0xEE) << capacity;
    }
    // A null buffer and null count with a positive capacity still return 0.
    EXPECT_EQ(NetWorkLocalAddresses(nullptr, 5, nullptr), 0);
}

TEST_F(StartupTest, NothingStartsWhileTheLibraryIsClosing)
{
    // Set directly to act as a pending close; it is cleared at the end so later tests can start
    // networking.
    WindowState.closePosted = 1;
    int count = -1;
    EXPECT_EQ(NetWorkLocalAddresses(nullptr, 0, &count), -1);
    // The count output is left as it was when the call is refused.
    EXPECT_EQ(count, -1);
    NETADDRESS4 out;
    EXPECT_EQ(NetWorkLookupHostIPv4("localhost", &out), -1);
    EXPECT_EQ(NetWorkListen(-1), -1);
    // Even the listen, which would otherwise start networking, starts nothing.
    EXPECT_EQ(NetworkState.started, 0);
    WindowState.closePosted = 0;
}

} // namespace
