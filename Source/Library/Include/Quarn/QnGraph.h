// Public header of "Graph" handles: the pictures a program loads and draws.
#pragma once

namespace Quarn {

// ---- Loading from files ---------------------------------------------------------------

// A new graph of the image file's size, read through the archive-aware file
// layer; the handle, or -1 when the file cannot be loaded.
int LoadImageAsGraph(const char *path, int flag = 0);

} // namespace Quarn
