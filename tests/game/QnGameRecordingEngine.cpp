// The recording engine of the game's test programs (see
// QnGameRecordingEngine.h): the defaults of the calls that answer more than
// 0, and the recording versions generated from the two lists (the engine's
// calls and the scene table's), each of which logs its call and then runs
// the test's script or the default.

#include "QnGameRecordingEngine.h"

#include "GameSceneTable.h"

#include <cstring>

namespace QnGameTest {

RecordingEngineRecord Engine;

void ResetRecordingEngine(int firstHandle)
{
    Engine.files.CloseAll();
    Engine.nextHandle = firstHandle;
    Engine.graphs.clear();
    Engine.sounds.clear();
    Engine.playing.clear();
    Engine.script = {};
    CallLog.calls.clear();
}

std::vector<std::string> CallsNamed(std::initializer_list<const char *> names)
{
    std::vector<std::string> picked;
    for (const std::string &call : CallLog.calls) {
        const std::string name = call.substr(0, call.find(' '));
        for (const char *wanted : names)
            if (name == wanted) picked.push_back(call);
    }
    return picked;
}

} // namespace QnGameTest

namespace {

using QnGameTest::Engine;

// What each call does when no test scripts it: 0 unless said below.
namespace Default {

#define QN_GAME_ENGINE_ZERO(result, name, parameters, arguments, kind, logged)                                         \
    template <typename... Arguments>                                                                                   \
    result name(Arguments...)                                                                                          \
    {                                                                                                                  \
        return result{};                                                                                               \
    }
QN_GAME_ENGINE_CALLS(QN_GAME_ENGINE_ZERO)
#undef QN_GAME_ENGINE_ZERO

int NewHandle()
{
    return Engine.nextHandle++;
}

int LoadImageAsGraph(const char *path, int)
{
    const int handle = NewHandle();
    Engine.graphs[path].push_back(handle);
    return handle;
}

int CreateBlankGraph(int, int, int)
{
    return NewHandle();
}

int LoadSoundFile(const char *path, int, int)
{
    const int handle = NewHandle();
    Engine.sounds[handle] = path;
    return handle;
}

int PlaySoundHandle(int handle, int, int)
{
    Engine.playing.insert(handle);
    return 0;
}

int StopSoundHandle(int handle)
{
    Engine.playing.erase(handle);
    return 0;
}

int IsSoundHandlePlaying(int handle)
{
    return Engine.playing.count(handle) != 0 ? 1 : 0;
}

int DeleteSoundHandle(int handle, int)
{
    Engine.playing.erase(handle);
    return 0;
}

int DeleteAllSoundHandles(int)
{
    Engine.playing.clear();
    return 0;
}

// "File" handles over the generated loose tree, numbered with the graphs
// and sounds; 0 for a missing file, as the engine answers.
Quarn::HandleValue OpenFileHandle(const char *path, int)
{
    if (!Engine.files.Open(path, Engine.nextHandle)) return 0;
    return NewHandle();
}

int8_t ReadFileHandleChar(Quarn::HandleValue handle)
{
    return Engine.files.ReadChar(static_cast<int>(handle));
}

int CloseFileHandle(Quarn::HandleValue handle)
{
    return Engine.files.Close(static_cast<int>(handle));
}

uint32_t PackScreenColor(int red, int green, int blue)
{
    return static_cast<uint32_t>(0x01000000 | red << 16 | green << 8 | blue);
}

int GetKeyStateAll(uint8_t keys[256])
{
    std::memset(keys, 0, 256);
    return 0;
}

// Nothing converts without the engine's tables: the message box shows an
// empty text.
int TranscodeText(const void *, Quarn::TextEncoding, void *, int, Quarn::TextEncoding)
{
    return -1;
}

// No scene of the game exists: nothing is made, nothing finishes.
void CreateSceneObject(SceneId) {}
void DeleteSceneObject(SceneId) {}

bool UpdateSceneObject(SceneId)
{
    return false;
}

} // namespace Default

template <typename... Values>
void LOGCall(const char *name, Values... values)
{
    QnGameTest::RecordCall(name, values...);
}

template <typename... Values>
void QUIETCall(const char *, Values...)
{
}

} // namespace

namespace Quarn {

#define QN_GAME_ENGINE_RECORDING(result, name, parameters, arguments, kind, logged)                                    \
    result name parameters                                                                                             \
    {                                                                                                                  \
        [](auto... values) { kind##Call(#name, values...); } logged;                                                   \
        if (Engine.script.name) return Engine.script.name arguments;                                                   \
        return Default::name arguments;                                                                                \
    }
QN_GAME_ENGINE_CALLS(QN_GAME_ENGINE_RECORDING)

} // namespace Quarn

QN_GAME_SCENE_TABLE_CALLS(QN_GAME_ENGINE_RECORDING)
#undef QN_GAME_ENGINE_RECORDING
