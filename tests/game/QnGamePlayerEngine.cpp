// The recording engine as the player tests script it: the player's three
// sheets get fixed handles by path, its sounds numbered handles in load
// order, and a sound plays only when a test says so. Files are served from
// the generator's output folder, so the player loads the real generated
// tables; everything else is the recording engine's default.

#include "QnGamePlayerSupport.h"

#include <string>

namespace QnGameTest {

PlayerEngineRecord PlayerEngine;

void ScriptPlayerEngine()
{
    ResetRecordingEngine();
    PlayerEngine = {};
    EngineScriptRecord &script = Engine.script;
    script.LoadImageAsGraph = [](const char *path, int) {
        const std::string p = path;
        if (p == "GameData/img/player/akane.png") return BODY_GRAPH;
        if (p == "GameData/img/player/effect.png") return EFFECT_GRAPH;
        if (p == "GameData/img/player/slash.png") return SLASH_GRAPH;
        return -1;
    };
    script.LoadSoundFile = [](const char *, int, int) { return SOUND_BASE + PlayerEngine.soundsLoaded++; };
    script.IsSoundHandlePlaying = [](int handle) { return PlayerEngine.playing.count(handle) != 0 ? 1 : 0; };
}

} // namespace QnGameTest

