// Networking: TCP connections and UDP sockets over IPv4 and IPv6 as
// "Network" handles. Networking starts by itself at the first operation that
// needs it and ends with the library. TCP connections carry either
// length-prefixed packets (each flush of the send queue is one packet of a
// 4-byte little-endian length and its bytes; received bytes count once their
// packet is complete) or a plain byte stream. New and lost connections are
// found by polling. Operations return 0 (or a count, a handle, a flag) and -1
// on failure.
#pragma once

#include <cstdint>

namespace Quarn {

// Addresses in network byte order: a.b.c.d is the bytes a, b, c, d.
struct NETADDRESS4 {
    uint8_t bytes[4];
};
struct NETADDRESS6 {
    union {
        uint8_t bytes[16];
        uint16_t words[8];
    };
};

// The largest packet a connection receives; a peer announcing a longer one
// has its connection marked failed and closed at the next frame.
constexpr int NETWORK_PACKET_MAX = 64 << 20;

// The port every connect and listen uses when given -1.
constexpr int NETWORK_DEFAULT_PORT = 10001;

// ---- Names and addresses ------------------------------------------------------
// 0 found; -1 not found (or a null argument); -2 the name resolved to
// something of another family.
int NetWorkLookupHostIPv4(const char *name, NETADDRESS4 *out);
int NetWorkLookupHostIPv6(const char *name, NETADDRESS6 *out);
// Copies up to capacity of the machine's IPv4 addresses and stores their
// total number in *count; -1 while the library is closing and networking
// has not started.
int NetWorkLocalAddresses(NETADDRESS4 *destination, int capacity, int *count);

// ---- TCP ----------------------------------------------------------------------
// A connect to an address and port that already has a live connection
// returns that connection's handle. The waiting forms wait up to the connect
// wait (2,000 ms unless set) for the connection.
int NetWorkConnect(NETADDRESS4 address, int port);
int NetWorkConnectNoWait(NETADDRESS4 address, int port);
int NetWorkConnectIPv6(NETADDRESS6 address, int port);
int NetWorkConnectIPv6NoWait(NETADDRESS6 address, int port);
// One listening socket at a time; accepted connections come out of
// NetWorkTakeNewAccepted.
int NetWorkListen(int port);
int NetWorkListenIPv6(int port);
int NetWorkStopListen();
int NetWorkTakeNewAccepted();   // a handle not yet handed out, else -1
int NetWorkTakeLost();          // a connection gone down and not yet reported, else -1
int GetNetWorkAcceptState(int handle);   // 1 connected, 0 not (the loss then counts as reported), -1
int NetWorkPeerIPv4(int handle, NETADDRESS4 *out);
int NetWorkPeerIPv6(int handle, NETADDRESS6 *out);
int NetWorkClose(int handle);

// Packet mode: bytes of complete packets waiting. Stream mode: 1 a byte is
// waiting, 0 the peer has closed, -1 nothing waiting.
int GetNetWorkDataLength(int handle);
int GetNetWorkSendDataLength(int handle);   // packet mode: bytes still queued; stream mode: 0
// Packet mode: 0, or -1 when fewer bytes are held. Stream mode: what the
// socket answered.
int NetWorkRecv(int handle, void *buffer, int length);
int NetWorkRecvPeek(int handle, void *buffer, int length);
int NetWorkRecvBufferClear(int handle);
int NetWorkSend(int handle, const void *data, int length);

// Settings for connections made or accepted afterwards; each returns 0.
int NetWorkSetConnectWait(int milliseconds);
int NetWorkSetPacketMode(int flag);
int NetWorkUsePacketMode(int flag);
int NetWorkSetAutoClose(int flag);   // on: the frame pump deletes lost connections once reported
// The stored settings, kept inverted: 1 when the feature is off.
int NetWorkPacketModeOff();
int NetWorkIsPacketModeOff();
int NetWorkAutoCloseOff();
// out[0] = packet mode off, out[1] = auto-close off; returns out[0].
int NetWorkCopySettings(int32_t *out);

// ---- UDP ----------------------------------------------------------------------
// Send and receive answer a byte count, -1 failure, -2 the datagram does not
// fit (WSAEMSGSIZE), -3 the socket would block (the frame pump has then run
// once); 0 when queued on the loading workers.
int NetWorkUdpOpen(int port);       // -1: unbound until the first send
int NetWorkUdpOpenIPv6(int port);
int NetWorkUdpClose(int handle);
// Port -1 sends to the socket's own port.
int NetWorkUdpSend(int handle, NETADDRESS4 address, int port, const void *data, int length);
int NetWorkUdpSendIPv6(int handle, NETADDRESS6 address, int port, const void *data, int length);
// The sender's address and port (host order) when the pointers are given.
int NetWorkUdpRecv(int handle, NETADDRESS4 *address, int *port, void *buffer, int length, int peek);
int NetWorkUdpRecvIPv6(int handle, NETADDRESS6 *address, int *port, void *buffer, int length, int peek);
int NetWorkUdpRecvReady(int handle);   // 1 a datagram waits, 0 none, -1
int NetWorkUdpSendReady(int handle);   // 1 writable, 0 not since the last send, -1

} // namespace Quarn
