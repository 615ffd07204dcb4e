// The engine as the player tests see it: recording versions of every engine
// function the player's sources call, linked instead of the engine. Files
// are served from the generator's output folder through the C runtime, so
// the player loads the real generated tables; pictures and sounds get
// fixed handles; sounds, blends and cells are recorded in call order.

#include "QnGameDataTestSupport.h"
#include "QnGamePlayerSupport.h"

#include "Quarn.h"

#include <string>

namespace QnGameTest {

EngineCallsRecord EngineCalls;

} // namespace QnGameTest

using QnGameTest::EngineCalls;
using QnGameTest::Note;

namespace {

struct OpenFilesRecord {
    QnGameTest::GeneratedFileHandles handles;
    int next = 1;
};

OpenFilesRecord OpenFiles;

} // namespace

namespace Quarn {

HandleValue OpenFileHandle(const char *path, int)
{
    if (!OpenFiles.handles.Open(path, OpenFiles.next)) return 0;
    return OpenFiles.next++;
}

int8_t ReadFileHandleChar(HandleValue handle)
{
    return OpenFiles.handles.ReadChar(static_cast<int>(handle));
}

int CloseFileHandle(HandleValue handle)
{
    return OpenFiles.handles.Close(static_cast<int>(handle));
}

int LoadImageAsGraph(const char *path, int)
{
    const std::string p = path;
    if (p == "GameData/img/player/akane.png") return QnGameTest::BODY_GRAPH;
    if (p == "GameData/img/player/effect.png") return QnGameTest::EFFECT_GRAPH;
    if (p == "GameData/img/player/slash.png") return QnGameTest::SLASH_GRAPH;
    return -1;
}

int LoadSoundFile(const char *path, int bufferCount, int bufferOwner)
{
    Note("Load " + std::string(path) + " " + std::to_string(bufferCount) + "," + std::to_string(bufferOwner));
    return QnGameTest::SOUND_BASE + EngineCalls.soundsLoaded++;
}

int PlaySoundHandle(int handle, int playType, int restart)
{
    Note("Play " + std::to_string(handle) + "," + std::to_string(playType) + "," + std::to_string(restart));
    return 0;
}

int StopSoundHandle(int handle)
{
    Note("Stop " + std::to_string(handle));
    return 0;
}

int IsSoundHandlePlaying(int handle)
{
    return EngineCalls.playing.count(handle) != 0 ? 1 : 0;
}

int PutGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag, int turnFlag)
{
    Note("Put " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(srcX) + "," +
         std::to_string(srcY) + "," + std::to_string(width) + "," + std::to_string(height) + "," +
         std::to_string(graph) + "," + std::to_string(transFlag) + "," + std::to_string(turnFlag));
    return 0;
}

int SelectBlendMode(int mode, int param)
{
    Note("Blend " + std::to_string(mode) + "," + std::to_string(param));
    return 0;
}

int SetBrightColor(int red, int green, int blue)
{
    Note("Bright " + std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue));
    return 0;
}

// The input seams' defaults; the tests write the buttons directly.
int GetKeyStateAll(uint8_t keys[256])
{
    for (int i = 0; i < 256; ++i) keys[i] = 0;
    return 0;
}
int GetJoypadInputBits(int) { return 0; }
int64_t GetMicrosecondCount() { return 0; }
int BuildCodePageTables() { return 0; }
int TranscodeText(const void *, TextEncoding, void *, int, TextEncoding) { return -1; }

} // namespace Quarn

// The run state's scene machine is not exercised here.
void CreateSceneObject(SceneId) {}
void DeleteSceneObject(SceneId) {}
bool UpdateSceneObject(SceneId) { return false; }
