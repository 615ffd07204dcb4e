// TCP packet mode over 127.0.0.1: the payload rate of 1 KiB and 64 KiB
// packets and the time of a 16-byte round trip between a listening handle's
// connection and a connecting handle in one thread, against two raw
// non-blocking WinSock sockets doing the same in the same run (each packet a
// 4-byte length and its bytes, polling recv without select). The engine side
// runs the network pump itself, which no public entry does on its own, so
// this workload lives in the engine benchmark.

#include "QnBench.h"
#include "Network/QnNetwork.h"
#include "Quarn.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Caps how much the engine sender may have queued. A new packet goes only while the queued amount
// is below this, so the queue stays under 1 MiB plus one packet. The raw side does not use it.
constexpr size_t SEND_AHEAD = 1u << 20;   // the next packet goes once less than this is queued
// Sizes the receive scratch buffers. On the engine side it also caps each NetWorkRecv call, so a
// larger ready amount is drained in several reads.
constexpr int CHUNK = 65536;              // each receive takes at most this much

// Draws from a fixed-seed SplitMix64 so every run sends the same bytes. Each 64-bit draw supplies
// 8 bytes, low byte first, and the last draw is cut short. For example, with size 10 the second
// draw fills only bytes 8 and 9.
std::vector<unsigned char> Payload(size_t size)
{
    std::vector<unsigned char> bytes(size);
    QnBench::SplitMix64 random(0x7C9);
    for (size_t at = 0; at < size; at += 8) {
        const uint64_t draw = random.Next();
        for (size_t i = 0; i < 8 && at + i < size; ++i) bytes[at + i] = static_cast<unsigned char>(draw >> (8 * i));
    }
    return bytes;
}

// ---- The engine pair -----------------------------------------------------------

struct EnginePair {
    // -1 marks a side that did not open. Open leaves the value at -1 when the listen, connect or
    // accept step fails.
    int sender = -1, receiver = -1;
    bool Open()
    {
        // Port 0 lets the system choose a free port. getsockname on the listening record's socket
        // then reads back which port was chosen.
        if (Quarn::NetWorkListen(0) != 0) return false;
        Quarn::NetworkRecord *listener =
            Quarn::HandleRecordOfType<Quarn::NetworkRecord>(Quarn::NetworkState.listenHandle, Quarn::HANDLE_TYPE_NETWORK);
        sockaddr_in local = {};
        int length = sizeof local;
        getsockname(listener->socket, reinterpret_cast<sockaddr *>(&local), &length);
        // The connection only surfaces as an accepted handle after the network pump has run, hence
        // the loop below.
        sender = Quarn::NetWorkConnect(Quarn::NETADDRESS4{{127, 0, 0, 1}}, ntohs(local.sin_port));
        // Pumps and sleeps 1 ms per round for up to 2000 rounds before giving up. It stops at once
        // if the connect failed or as soon as an accepted handle appears.
        for (int round = 0; sender != -1 && receiver == -1 && round < 2000; ++round) {
            Quarn::PumpNetworkMessages(1);
            receiver = Quarn::NetWorkTakeNewAccepted();
            if (receiver == -1) Sleep(1);
        }
        return sender != -1 && receiver != -1;
    }
    void Close()
    {
        Quarn::NetWorkClose(sender);
        Quarn::NetWorkClose(receiver);
        Quarn::NetWorkStopListen();
    }
};

// Sends the payload in packets of `packet` bytes and receives it on the
// other end; false when a call failed.
bool EngineTransfer(EnginePair &p, const std::vector<unsigned char> &payload, size_t packet,
                    std::vector<unsigned char> *received)
{
    // Sending and receiving are interleaved in one thread because nothing else runs the pump here.
    std::vector<unsigned char> chunk(CHUNK);
    size_t sent = 0, got = 0;
    while (got < payload.size()) {
        // Queues at most one packet per loop turn, and only while the sender's queue is below
        // SEND_AHEAD.
        if (sent < payload.size() && static_cast<size_t>(Quarn::GetNetWorkSendDataLength(p.sender)) < SEND_AHEAD) {
            // The last packet carries whatever remains, so it can be shorter than `packet`.
            const int n = static_cast<int>(std::min(packet, payload.size() - sent));
            if (Quarn::NetWorkSend(p.sender, payload.data() + sent, n) != 0) return false;
            sent += static_cast<size_t>(n);
        }
        // A negative ready count is treated as a failure of the connection and ends the transfer.
        int complete = Quarn::GetNetWorkDataLength(p.receiver);
        if (complete < 0) return false;
        // Drains everything that is ready, in pieces of at most CHUNK bytes. Each piece is
        // appended at `got`, so `received` must already be as long as the payload.
        while (complete > 0) {
            const int n = std::min(complete, CHUNK);
            if (Quarn::NetWorkRecv(p.receiver, chunk.data(), n) != 0) return false;
            std::memcpy(received->data() + got, chunk.data(), static_cast<size_t>(n));
            got += static_cast<size_t>(n);
            complete -= n;
        }
        // Without this pump, queued sends never go out and arrivals are never read, so neither
        // count would change and the loop would spin forever.
        Quarn::PumpNetworkMessages(1);
    }
    return true;
}

// One leg of a round trip: sends 16 bytes, then pumps until at least 16 are ready on `to`. It
// reads them back into `message`, so the next leg sends the same bytes in the other direction.
// `message` must hold 16 bytes.
bool EngineExchange(int from, int to, unsigned char *message)
{
    if (Quarn::NetWorkSend(from, message, 16) != 0) return false;
    for (;;) {
        const int length = Quarn::GetNetWorkDataLength(to);
        if (length < 0) return false;
        if (length >= 16) break;
        Quarn::PumpNetworkMessages(1);
    }
    return Quarn::NetWorkRecv(to, message, 16) == 0;
}

// ---- The raw pair ------------------------------------------------------------------

// Non-blocking, and without Nagle's delay, as the engine's packet sockets.
void NonBlocking(SOCKET s)
{
    // With FIONBIO set, send and recv return WSAEWOULDBLOCK instead of waiting, which the polling
    // loops below rely on.
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    const BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay), sizeof noDelay);
}

struct RawPair {
    SOCKET sender = INVALID_SOCKET, receiver = INVALID_SOCKET;
    bool Open()
    {
        // This listener exists only until its single connection is accepted.
        const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof at;
        if (bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&at), &length) != 0) {
            closesocket(listener);
            return false;
        }
        sender = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Connect and accept run while the sockets are still blocking, and a backlog of 1 is
        // enough for the one connection. Only afterwards are both ends switched to non-blocking.
        if (connect(sender, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0) receiver = accept(listener, nullptr, nullptr);
        // The accepted socket stays open after the listener is closed.
        closesocket(listener);
        if (receiver == INVALID_SOCKET) return false;
        NonBlocking(sender);
        NonBlocking(receiver);
        return true;
    }
    void Close()
    {
        closesocket(sender);
        closesocket(receiver);
    }
};

// Bytes of a packet still to go, its length word first.
struct RawOutgoing {
    // The length prefix is sent as the in-memory bytes of this word. RawIncoming rebuilds it low
    // byte first.
    uint32_t word = 0;
    const unsigned char *payload = nullptr;
    size_t length = 0, done = 0;   // done counts the word's 4 bytes too
    // A null payload means no packet has been set yet. Otherwise the packet is pending until all
    // length + 4 bytes are out.
    bool Pending() const { return payload != nullptr && done < length + 4; }
    // False when the socket failed.
    bool Push(SOCKET s)
    {
        // Sends whatever remains of the word first, then the payload. For example, after 2 word
        // bytes have gone, `from` is word + 2 and `want` is 2.
        while (Pending()) {
            const char *from = done < 4 ? reinterpret_cast<const char *>(&word) + done
                                        : reinterpret_cast<const char *>(payload) + (done - 4);
            const int want = static_cast<int>(done < 4 ? 4 - done : length + 4 - done);
            const int n = send(s, from, want, 0);
            // WSAEWOULDBLOCK means the socket's buffer is full. In that case `done` stays where
            // sending stopped, the next call resumes there, and the call reports success. Any
            // other error reports failure.
            if (n < 0) return WSAGetLastError() == WSAEWOULDBLOCK;
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

// Splits a byte stream back into packets' payloads.
struct RawIncoming {
    unsigned char word[4] = {};
    // wordBytes counts length-word bytes gathered so far, which may span two chunks. `left` counts
    // payload bytes of the current packet still to copy, and while it is 0 the next byte belongs
    // to a length word.
    size_t wordBytes = 0, left = 0;
    // Payload bytes copied out of `chunk`.
    size_t Take(const unsigned char *chunk, size_t n, unsigned char *out)
    {
        size_t copied = 0;
        while (n > 0) {
            if (left == 0) {
                word[wordBytes++] = *chunk++;
                --n;
                if (wordBytes == 4) {
                    // Assembled low byte first: bytes 00 04 00 00 give 1024. A zero length leaves
                    // `left` at 0, so the next byte is read as a new length word.
                    left = static_cast<size_t>(word[0] | word[1] << 8 | word[2] << 16 | word[3] << 24);
                    wordBytes = 0;
                }
                continue;
            }
            // Copies no further than the end of the current packet. Payloads land back to back in
            // `out` without their words, so `out` needs room for all of them.
            const size_t m = std::min(n, left);
            std::memcpy(out + copied, chunk, m);
            copied += m;
            chunk += m;
            n -= m;
            left -= m;
        }
        return copied;
    }
};

// Has the same shape as EngineTransfer, but only one packet is in flight. A new packet is set up
// only after Push has sent all of the previous one, and recv is polled on every turn without
// select.
bool RawTransfer(RawPair &p, const std::vector<unsigned char> &payload, size_t packet,
                 std::vector<unsigned char> *received)
{
    std::vector<unsigned char> chunk(CHUNK);
    RawOutgoing out;
    RawIncoming in;
    size_t sent = 0, got = 0;
    while (got < payload.size()) {
        if (!out.Pending() && sent < payload.size()) {
            out.length = std::min(packet, payload.size() - sent);
            out.word = static_cast<uint32_t>(out.length);
            out.payload = payload.data() + sent;
            out.done = 0;
            sent += out.length;
        }
        if (!out.Push(p.sender)) return false;
        const int n = recv(p.receiver, reinterpret_cast<char *>(chunk.data()), CHUNK, 0);
        // A recv of 0 means the peer closed the connection. Since the transfer is not finished,
        // this counts as a failure.
        if (n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) return false;
        if (n > 0) got += in.Take(chunk.data(), static_cast<size_t>(n), received->data() + got);
    }
    return true;
}

// The packet on the wire is 4 + 16 bytes, so the 20-byte chunk can hold it whole.
bool RawExchange(SOCKET from, SOCKET to, unsigned char *message)
{
    RawOutgoing out;
    out.word = 16;
    out.payload = message;
    out.length = 16;
    RawIncoming in;
    unsigned char chunk[20];
    size_t got = 0;
    // Push is repeated on every turn but returns at once once the packet is fully sent.
    while (got < 16) {
        if (!out.Push(from)) return false;
        // Nothing follows this packet until it is answered.
        const int n = recv(to, reinterpret_cast<char *>(chunk), sizeof chunk, 0);
        if (n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) return false;
        // `message` is both the source and the destination. Received bytes only reach positions
        // that have already been sent, and they carry the same values.
        if (n > 0) got += in.Take(chunk, static_cast<size_t>(n), message + got);
    }
    return true;
}

// ---- The workload ---------------------------------------------------------------------

void RunNetworkPacket(const QnBench::Options &options)
{
    // The engine starts without sound or input, windowed and with software rendering, and keeps
    // running while its window is inactive.
    Quarn::SetSkipSound(1);
    Quarn::SetSkipInput(1);
    Quarn::SetRunWhileInactive(1);
    Quarn::ChangeWindowMode(1);
    Quarn::UseSoftwareRendering(1);
    if (Quarn::InitLibraryLocked() < 0) {
        std::printf("TCP packet mode: the engine did not start\n");
        return;
    }
    WSADATA data;
    WSAStartup(0x0202, &data);
    EnginePair engine;
    RawPair raw;
    // If the engine pair fails, the raw pair is never opened. Both Close calls below still run.
    if (!engine.Open() || !raw.Open()) {
        std::printf("TCP packet mode: the loopback pairs could not be opened\n");
    } else {
        // The payload is 4 MiB for a quick run, 64 MiB otherwise. MB/s uses decimal megabytes, so
        // 4 MiB counts as 4.194304.
        const std::vector<unsigned char> payload = Payload(options.quick ? 4u << 20 : 64u << 20);
        const double megabytes = static_cast<double>(payload.size()) / 1e6;
        std::vector<unsigned char> received(payload.size());
        for (const size_t packet : {size_t{1024}, size_t{65536}}) {
            const std::string name = "TCP packet mode " + std::to_string(packet >> 10) + " KiB packets";
            bool ok = true;
            // Clearing before each side means bytes left over from an earlier transfer cannot pass
            // the comparison.
            std::fill(received.begin(), received.end(), 0);
            double t0 = QnBench::Seconds();
            // `&& ok` comes last so the transfer always runs, even after an earlier failure.
            ok = EngineTransfer(engine, payload, packet, &received) && ok;
            const double engineSeconds = QnBench::Seconds() - t0;
            ok = ok && received == payload;
            std::fill(received.begin(), received.end(), 0);
            t0 = QnBench::Seconds();
            ok = RawTransfer(raw, payload, packet, &received) && ok;
            const double rawSeconds = QnBench::Seconds() - t0;
            ok = ok && received == payload;
            if (!ok) std::printf("%s: the bytes did not arrive intact\n", name.c_str());
            QnBench::PrintCompared(name + ", NetWorkSend/NetWorkRecv", megabytes / engineSeconds,
                                   "raw non-blocking pair", megabytes / rawSeconds, "MB/s");
        }

        // Each round trip is two exchanges, out and back. After all rounds, `message` should still
        // hold its starting text.
        const int exchanges = options.quick ? 1000 : 10000;
        // Fifteen characters plus the terminating NUL fill exactly 16 bytes.
        unsigned char message[16] = "round trip 0123";
        bool ok = true;
        double t0 = QnBench::Seconds();
        for (int i = 0; i < exchanges && ok; ++i)
            ok = EngineExchange(engine.sender, engine.receiver, message) &&
                 EngineExchange(engine.receiver, engine.sender, message);
        const double engineSeconds = QnBench::Seconds() - t0;
        t0 = QnBench::Seconds();
        // Because `ok` is shared, the raw loop is skipped entirely if the engine round trips
        // failed.
        for (int i = 0; i < exchanges && ok; ++i)
            ok = RawExchange(raw.sender, raw.receiver, message) && RawExchange(raw.receiver, raw.sender, message);
        const double rawSeconds = QnBench::Seconds() - t0;
        if (!ok || std::memcmp(message, "round trip 0123", 16) != 0)
            std::printf("TCP packet mode round trip: an exchange failed\n");
        // The figure is microseconds per round trip: seconds / exchanges × 1e6.
        QnBench::PrintCompared("TCP packet mode 16-byte round trip", engineSeconds / exchanges * 1e6,
                               "raw non-blocking pair", rawSeconds / exchanges * 1e6, "us");
    }
    // The engine handles are closed before EndLibraryLocked shuts the engine down.
    raw.Close();
    engine.Close();
    WSACleanup();
    Quarn::EndLibraryLocked();
    Quarn::UseSoftwareRendering(0);
}

// A namespace-scope object registers the workload under the name "tcp-packet".
QnBench::Register reg("tcp-packet", RunNetworkPacket);

} // namespace
