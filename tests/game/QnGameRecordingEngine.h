// The engine as the game's recording programs see it: one recording version
// of every engine call the game makes, linked in place of the engine (a
// link-time seam; the shipped game calls the engine itself). Each call that
// does something is logged in the one call log (QnGameCallRecorder.h) as
// "Name a,b,c" with its arguments in order; calls that only read (a sound's
// state, a colour, a file's next byte, the clock, the joypad) are not logged.
//
// Every call has a default that serves most tests: loads hand out numbered
// handles, "File" handles read the generated loose tree, sounds remember
// whether they play. A test scripts a call by setting its entry in
// Engine.script; the call is still logged and returns what the script does.
// A new engine call in the game is one row of QN_GAME_ENGINE_CALLS (and its
// default in QnGameRecordingEngine.cpp when it is not plain 0).
//
// The scene table's three calls (GameSceneTable.h) are recorded the same
// way, so a recording program that links the run state's scene machine
// builds no scene of the game: by default a scene is neither made nor
// finished.
#pragma once

#include "GameRunState.h"
#include "QnGameCallRecorder.h"
#include "QnGameDataTestSupport.h"
#include "Quarn.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// X(result, name, parameters, arguments, LOG or QUIET, the logged arguments)
#define QN_GAME_ENGINE_CALLS(X)                                                                                        \
    X(int, SetLogFileOutput, (int flag), (flag), LOG, (flag))                                                          \
    X(int, SetUseArchive, (int flag), (flag), LOG, (flag))                                                             \
    X(int, SetWindowCaption, (const char *title), (title), LOG, (title))                                               \
    X(int, SetWindowIconResource, (int id), (id), LOG, (id))                                                           \
    X(int, ChangeWindowMode, (int mode), (mode), LOG, (mode))                                                          \
    X(int, RequestScreenMode, (int width, int height, int bits, int rate), (width, height, bits, rate), LOG,           \
      (width, height, bits, rate))                                                                                     \
    X(int, SetWindowExtendRate, (double x, double y), (x, y), LOG, (x, y))                                             \
    X(int, InitLibraryLocked, (), (), LOG, ())                                                                         \
    X(int, EndLibraryLocked, (), (), LOG, ())                                                                          \
    X(int, SelectDrawTarget, (int target), (target), LOG, (target))                                                    \
    X(int, SetDefaultFontName, (const char *face, int charSet), (face, charSet), LOG, (face, charSet))                 \
    X(int, SetDefaultFontThickness, (int thickness), (thickness), LOG, (thickness))                                    \
    X(int, SetDefaultFontSize, (int size), (size), LOG, (size))                                                        \
    X(HWND, GetMainHwnd, (), (), QUIET, ())                                                                            \
    X(int, PumpWindowMessagesLocked, (), (), LOG, ())                                                                  \
    X(int, SetAsyncLoadEnabled, (int flag), (flag), LOG, (flag))                                                       \
    X(int, IsAsyncLoadEnabled, (), (), QUIET, ())                                                                      \
    X(int, IsHandleLoading, (Quarn::HandleValue handle), (handle), QUIET, ())                                          \
    X(int, ClearTargetScreen, (const RECT *rect), (rect), LOG, (rect == nullptr ? "screen" : "rect"))                  \
    X(int, PresentScreenDirect, (), (), LOG, ())                                                                       \
    X(int, GetKeyStateAll, (uint8_t keys[256]), (keys), LOG, ())                                                       \
    X(int, GetJoypadInputBits, (int pad), (pad), QUIET, ())                                                            \
    X(int64_t, GetMicrosecondCount, (), (), QUIET, ())                                                                 \
    X(int, BuildCodePageTables, (), (), QUIET, ())                                                                     \
    X(int, TranscodeText, (const void *source, Quarn::TextEncoding from, void *destination, int size,                  \
      Quarn::TextEncoding to), (source, from, destination, size, to), QUIET, ())                                       \
    X(Quarn::HandleValue, OpenFileHandle, (const char *path, int async), (path, async), LOG, (path, async))            \
    X(int8_t, ReadFileHandleChar, (Quarn::HandleValue handle), (handle), QUIET, ())                                    \
    X(int, CloseFileHandle, (Quarn::HandleValue handle), (handle), QUIET, ())                                          \
    X(int, LoadImageAsGraph, (const char *path, int flag), (path, flag), LOG, (path, flag))                            \
    X(int, CreateBlankGraph, (int width, int height, int ignored), (width, height, ignored), LOG, (width,              \
      height))                                                                                                         \
    X(int, ReleaseGraph, (int graph, int ignored), (graph, ignored), LOG, (graph))                                     \
    X(int, ReleaseAllGraphs, (int ignored), (ignored), LOG, ())                                                        \
    X(int, SetNewGraphKeep, (int flag), (flag), LOG, (flag))                                                           \
    X(int, SetGraphKeep, (int graph, int flag), (graph, flag), LOG, (graph, flag))                                     \
    X(int, CopyScreenToGraph, (int x1, int y1, int x2, int y2, int graph, int unused), (x1, y1, x2, y2, graph,         \
      unused), LOG, (x1, y1, x2, y2, graph))                                                                           \
    X(int, PutGraph, (int x, int y, int graph, int transFlag), (x, y, graph, transFlag), LOG, (x, y, graph,            \
      transFlag))                                                                                                      \
    X(int, PutGraphRect, (int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag,           \
      int turnFlag), (x, y, srcX, srcY, width, height, graph, transFlag, turnFlag), LOG, (x, y, srcX, srcY,            \
      width, height, graph, transFlag, turnFlag))                                                                      \
    X(int, SelectBlendMode, (int mode, int param), (mode, param), LOG, (mode, param))                                  \
    X(int, SetBrightColor, (int red, int green, int blue), (red, green, blue), LOG, (red, green, blue))                \
    X(int, DrawRectangle, (int x1, int y1, int x2, int y2, uint32_t color, int fill), (x1, y1, x2, y2, color,          \
      fill), LOG, (x1, y1, x2, y2, color, fill))                                                                       \
    X(uint32_t, PackScreenColor, (int red, int green, int blue), (red, green, blue), QUIET, ())                        \
    X(int, DrawDefaultFontText, (int x, int y, const char *text, uint32_t color, uint32_t edgeColor), (x, y,           \
      text, color, edgeColor), LOG, (x, y, text, color, edgeColor))                                                    \
    X(int, LoadSoundFile, (const char *path, int bufferCount, int bufferOwner), (path, bufferCount, bufferOwner),      \
      LOG, (path, bufferCount, bufferOwner))                                                                           \
    X(int, PlaySoundHandle, (int handle, int playType, int restart), (handle, playType, restart), LOG, (handle,        \
      playType, restart))                                                                                              \
    X(int, StopSoundHandle, (int handle), (handle), LOG, (handle))                                                     \
    X(int, IsSoundHandlePlaying, (int handle), (handle), QUIET, ())                                                    \
    X(int, SetSoundHandleVolume, (int volume, int handle), (volume, handle), LOG, (volume, handle))                    \
    X(int, DeleteSoundHandle, (int handle, int unused), (handle, unused), LOG, (handle))                               \
    X(int, SetCreateSoundKeep, (int flag), (flag), LOG, (flag))                                                        \
    X(int, SetSoundHandleKeep, (int handle, int flag), (handle, flag), LOG, (handle, flag))                            \
    X(int, DeleteAllSoundHandles, (int unused), (unused), LOG, ())

// The scene table's calls, in the form of QN_GAME_ENGINE_CALLS.
#define QN_GAME_SCENE_TABLE_CALLS(X)                                                                                   \
    X(void, CreateSceneObject, (SceneId scene), (scene), LOG, (scene))                                                 \
    X(void, DeleteSceneObject, (SceneId scene), (scene), LOG, (scene))                                                 \
    X(bool, UpdateSceneObject, (SceneId scene), (scene), LOG, (scene))

namespace QnGameTest {

// One optional script per engine call and scene table call, named as the call.
struct EngineScriptRecord {
#define QN_GAME_ENGINE_SCRIPT(result, name, parameters, arguments, kind, logged) std::function<result parameters> name;
    QN_GAME_ENGINE_CALLS(QN_GAME_ENGINE_SCRIPT)
    QN_GAME_SCENE_TABLE_CALLS(QN_GAME_ENGINE_SCRIPT)
#undef QN_GAME_ENGINE_SCRIPT
};

struct RecordingEngineRecord {
    int nextHandle = 1;                                 // the next graph, sound or file handle
    std::map<std::string, std::vector<int>> graphs;     // path -> handles of its loads, in order
    std::map<int, std::string> sounds;                  // handle -> path
    std::set<int> playing;                              // played and not stopped since
    GeneratedFileHandles files;
    EngineScriptRecord script;
};

extern RecordingEngineRecord Engine;

// A fresh engine and an empty call log; handles count from firstHandle.
void ResetRecordingEngine(int firstHandle = 1);

// The logged calls whose name is one of these, in order.
std::vector<std::string> CallsNamed(std::initializer_list<const char *> names);

} // namespace QnGameTest
