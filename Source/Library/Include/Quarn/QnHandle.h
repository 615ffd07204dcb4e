// Handles: the numbers by which a program names engine objects (graphs,
// sounds, fonts, files, movies, network connections ...), and the queries on
// a handle's asynchronous load.
#pragma once

#include <cstdint>

namespace Quarn {

// Bits 0-15 slot, 16-25 check number, 26-30 type, 31 zero; -1 = no handle.
using HandleValue = int32_t;

int IsHandleLoading(HandleValue handle);   // 1 loading, 0 ready, -1 invalid
// The result the handle's last asynchronous operation left.
int GetHandleAsyncResult(HandleValue handle);

} // namespace Quarn
