// What every network source shares: the area's state record, its log
// writer, the lock taken only while the "Network" handle type exists, the
// handle checks of the public operations, and the settings that apply to
// connections made afterwards. The TCP, UDP and start-up sources call these;
// programs call the settings.

#include "Network/QnNetwork.h"
#include "Base/QnASyncLoad.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Quarn/QnChar.h"
#include "Quarn/QnCharPrint.h"
#include "Quarn/QnRuntime.h"

#include <cstdarg>

namespace Quarn {

NetworkStateRecord NetworkState;

namespace {

constexpr int NETWORK_LOG_UNITS = 512;

} // namespace

int WriteNetworkLog(const wchar_t *format, ...)
{
    wchar_t message[NETWORK_LOG_UNITS];
    message[0] = L'\0';
    va_list args;
    va_start(args, format);
    TxVsnprintfEx(ENCODING_UTF16LE, 1, GetNarrowTextEncoding(), GetWideTextEncoding(), message, NETWORK_LOG_UNITS,
                  format, args);
    va_end(args);
    const int code = LateBoundApi.WSAGetLastError != nullptr ? LateBoundApi.WSAGetLastError() : 0;
    return WriteLogFormatUtf16(L"ネットワークログ。%s[%d]", message, code);
}

HandleTypeManager &NetworkManager() { return HandleTypeManagers[HANDLE_TYPE_NETWORK]; }

NetworkLock::NetworkLock(const char *file, int line) : held_(NetworkManager().setUp != 0)
{
    if (held_) TrackedLockEnter(&NetworkManager().lock, file, line);
}

void NetworkLock::Leave()
{
    if (!held_) return;
    held_ = false;
    TrackedLockLeave(&NetworkManager().lock);
}

NetworkRecord *NetworkRecordOf(int handle, int fromWorker)
{
    if (NetworkManager().setUp == 0) return nullptr;
    return fromWorker ? HandleRecordOfType<NetworkRecord>(handle, HANDLE_TYPE_NETWORK)
                      : ReadyHandleRecord<NetworkRecord>(handle, HANDLE_TYPE_NETWORK);
}

NetworkRecord *TcpRecordOf(int handle, int fromWorker)
{
    NetworkRecord *record = NetworkRecordOf(handle, fromWorker);
    return record != nullptr && record->udp == 0 ? record : nullptr;
}

int NetworkHandleOf(const NetworkRecord *record) { return record->header.handle; }

// Measured with a null block first, then written in the same order.
AsyncLoadItem *PackQueuedSend(AsyncLoadCallback callback, int handle, const void *fixed, int fixedSize,
                              const void *data, int length)
{
    auto put = [&](AsyncParamBlock *block, int *offset) {
        PutAsyncParamInt(block, offset, handle);
        PutAsyncParamBlock(block, offset, fixed, fixedSize);
        const int stored = PutAsyncParamBlock(block, offset, data, length);
        PutAsyncParamInt(block, offset, length);
        return stored;
    };
    int size = 0;
    if (put(nullptr, &size) < 0) return nullptr;
    AsyncLoadItem *item = AllocAsyncLoadItem(size);
    if (item == nullptr) return nullptr;
    item->callback = callback;
    int offset = 0;
    put(item->parameters, &offset);
    return item;
}

QueuedSend UnpackQueuedSend(const AsyncLoadItem *item)
{
    QueuedSend send;
    int offset = 0;
    send.handle = GetAsyncParamInt(item->parameters, &offset);
    send.fixed = GetAsyncParamBlock(item->parameters, &offset);
    send.data = GetAsyncParamBlock(item->parameters, &offset);
    send.length = GetAsyncParamInt(item->parameters, &offset);
    return send;
}

// ---- Settings ----------------------------------------------------------------------

namespace {

// The lock is taken only once networking runs; before that the settings
// are the program's alone.
template <class Store> int StoreSetting(Store store)
{
    const bool locked = NetworkState.started != 0;
    if (locked) TrackedLockEnter(&NetworkManager().lock, __FILE__, __LINE__);
    store();
    if (locked) TrackedLockLeave(&NetworkManager().lock);
    return 0;
}

} // namespace

int NetWorkSetConnectWait(int milliseconds)
{
    return StoreSetting([&] { NetworkState.connectWait = milliseconds; });
}

int NetWorkSetPacketMode(int flag)
{
    return StoreSetting([&] { NetworkState.packetModeOff = flag == 0 ? 1 : 0; });
}

int NetWorkUsePacketMode(int flag) { return NetWorkSetPacketMode(flag); }

int NetWorkSetAutoClose(int flag)
{
    return StoreSetting([&] { NetworkState.autoCloseOff = flag == 0 ? 1 : 0; });
}

int NetWorkPacketModeOff() { return NetworkState.packetModeOff; }
int NetWorkIsPacketModeOff() { return NetworkState.packetModeOff; }
int NetWorkAutoCloseOff() { return NetworkState.autoCloseOff; }

int NetWorkCopySettings(int32_t *out)
{
    if (out != nullptr) {
        out[0] = NetworkState.packetModeOff;
        out[1] = NetworkState.autoCloseOff;
    }
    return NetworkState.packetModeOff;
}

} // namespace Quarn
