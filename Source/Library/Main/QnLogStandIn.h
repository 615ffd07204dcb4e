// Capture of the temporary log writers' entries, so that tests can read what
// the engine logs before the log file exists. Goes away with the temporary
// writers.
#pragma once

namespace Quarn {

// Receives each UTF-16 or wide entry as it would be written, formats expanded
// and the format writers' line feed appended. Returns the previous hook.
using LogCaptureHook = void (*)(const wchar_t *entry);
LogCaptureHook SetLogCaptureHook(LogCaptureHook hook);

} // namespace Quarn
