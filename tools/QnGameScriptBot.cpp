// Records the whole game's input scripts: the real game started as Game.exe
// starts it (in the current folder, which holds "GameData.qna", the font and
// "option.ini"), frames unpaced, and a bot that reads the game's state and
// answers with held buttons, through the keys alone. Every change of the
// held buttons becomes a script line, every change of the run state a log
// line (QnGameScript.h); both are written when the program has ended.
// Frames and the game's random numbers are deterministic, so the scripts
// replay exactly: the end-to-end test replays them. A change of the game's
// data or rules that breaks a replay is recorded again with this tool:
//
//   QnGameScriptBot.exe clear|continue <output folder>
//
// writes <name>.txt (the script) and <name>.log (the log it gave).
//
// "clear" skips the opening, starts the game, walks stage 1 slashing what
// comes near, fights the boss, sits through the ending and quits on the
// title with Esc; a style of play that loses two lives or stalls is given
// up for the next, and the tool fails (exit 1) when none plays the whole
// way. "continue" walks into the stage's dangers without
// fighting until the last life is lost, continues, loses the game again and
// goes back to the title.

#include "GameBoss.h"
#include "GameInput.h"
#include "GameMain.h"
#include "GameRandom.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"
#include "GameSeams.h"
#include "QnGameScript.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using QnGameScript::Bit;

constexpr int FRAME_LIMIT = 40000;
constexpr int ATTEMPTS = 40;             // styles "clear" tries before it gives up
constexpr int STALL_FRAMES = 6000;       // a style that changes nothing this long is given up
constexpr int MENU_WAIT = 40;            // frames on a menu before its choice
constexpr int OPENING_PRESS = 60;        // the caption's fade-in is over by then
constexpr int ENDING_PRESS = 420;        // the closing text is complete by then
constexpr int ENDING_PRESS_EVERY = 100;
constexpr int PAUSE_AT = 200;            // the first attempt of "continue" pauses here
constexpr int PAUSE_FOR = 30;
constexpr float BOSS_REACH = 40.0f;
constexpr float ENEMY_HEIGHT = 64.0f;    // farther above or below is out of the way
constexpr float AWAIT_REACH = 120.0f;
constexpr float THREAT_REACH = 160.0f;   // an enemy this near keeps her from a gap
constexpr float THREAT_HEIGHT = 96.0f;
constexpr float GAP_LOOK_STEP = 12.0f;
constexpr int DASH_EVERY = 20;          // while charging
constexpr float RUSH_REACH = 220.0f;
constexpr int STUCK_FRAMES = 20;         // walking without moving: something is in the way
constexpr int32_t HAZARD_ATTRIBUTE = 19; // tile attributes above it hurt

using QnGameScript::HeldButtons;

void PrintMessage(const char *text) { std::fprintf(stderr, "message box: %s\n", text); }

// How the bot plays "clear": drawn from the attempt's number, so that a
// style that loses a life is followed by another.
struct Style {
    int awaitFrames;    // how long she waits for an enemy ahead
    int chargeFrames;   // how long she then goes on without waiting
    float gapLook;      // how far ahead a gap makes her wait for an enemy
    int32_t lowLife;    // an item is used below it
    float slashReach;
    bool dashes;        // whether she dashes while she charges

    static Style Of(int attempt)
    {
        if (attempt == 0) return {90, 180, 72.0f, 12, 56.0f, true};
        uint64_t state = 0x5C1A7E00u + static_cast<uint64_t>(attempt);
        auto below = [&state](int n) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
        };
        return {30 + below(150), 60 + below(300), 24.0f + static_cast<float>(below(5)) * 16.0f, 8 + below(12),
                40.0f + static_cast<float>(below(4)) * 8.0f, below(2) == 1};
    }
};

class Bot {
public:
    Bot(bool fights, Style style) : fights_(fights), style_(style) {}

    // The buttons of the coming frame, from the state the last one left.
    uint32_t Decide()
    {
        if (RunState.scene != scene_) {
            scene_ = RunState.scene;
            inScene_ = 0;
            if (scene_ == SCENE_GAME_OVER) ++gameOvers_;
            if (scene_ == SCENE_TITLE) ++titles_;
        }
        ++inScene_;
        switch (scene_) {
        case SCENE_OPENING:
            return inScene_ == OPENING_PRESS ? Bit(BUTTON_ATTACK) : 0;
        case SCENE_TITLE:
            if (titles_ == 1) return inScene_ == MENU_WAIT ? Bit(BUTTON_ATTACK) : 0;
            // Back on the title at the end: "clear" quits, "continue" stops.
            if (fights_ && inScene_ == MENU_WAIT) return QnGameScript::ESCAPE_BIT;
            if (!fights_ && inScene_ == MENU_WAIT) done_ = true;
            return 0;
        case SCENE_GAME_OVER:
            if (gameOvers_ == 1) return inScene_ == MENU_WAIT ? Bit(BUTTON_ATTACK) : 0;
            if (inScene_ == MENU_WAIT) return Bit(BUTTON_DOWN);
            return inScene_ == MENU_WAIT + 2 ? Bit(BUTTON_ATTACK) : 0;
        case SCENE_ENDING:
            return inScene_ >= ENDING_PRESS && inScene_ % ENDING_PRESS_EVERY == ENDING_PRESS % ENDING_PRESS_EVERY
                       ? Bit(BUTTON_ATTACK)
                       : 0;
        case SCENE_GAME:
            if (!fights_ && gameOvers_ == 0 && (inScene_ == PAUSE_AT || inScene_ == PAUSE_AT + PAUSE_FOR))
                return Bit(BUTTON_PAUSE);
            return Play();
        default:
            return 0;
        }
    }
    bool Done() const { return done_; }

private:
    uint32_t Play()
    {
        GameScene *scene = GameSceneObject();
        if (scene == nullptr || scene->player == nullptr) return 0;
        const Player &p = *scene->player;
        const Stage &s = *scene->stage;
        float targetX = p.x + 1000.0f;
        bool slash = false;
        bool await = false;
        bool threat = false;   // an enemy near enough to meet her over a gap
        bool leap = false;     // an enemy above within reach
        bool turn = false;     // an enemy close behind
        bool rush = false;     // an enemy that shoots from afar ahead
        if (fights_) {
            const Boss *boss = scene->boss;
            if (boss != nullptr && boss->GetStateNo() != STATE_PARKED && boss->GetLife() > 0) {
                const float dx = boss->x - p.x;
                targetX = dx > 0.0f ? boss->x - BOSS_REACH * 0.5f : boss->x + BOSS_REACH * 0.5f;
                slash = dx * static_cast<float>(p.facing) > -8.0f && std::abs(dx) < BOSS_REACH + 24.0f;
            }
            for (const Enemy *e : scene->enemies) {
                // Items (kinds 1-4) in their boxes are slashed open too.
                if (e == nullptr || (e->kind >= 5 && e->GetLife() <= 0) || e->untouchable) continue;
                const int32_t state = e->GetStateNo();
                if (state == STATE_PARKED || state == STATE_DYING || state == STATE_DEAD) continue;
                const float ahead = (e->x - p.x) * static_cast<float>(p.facing);
                const float above = p.y - e->y;
                // One hovering over her is met in a jump.
                if (e->kind >= 5 && std::abs(ahead) < style_.slashReach && above > ENEMY_HEIGHT * 0.25f &&
                    above < ENEMY_HEIGHT * 1.5f) {
                    leap = true;
                    if (p.IsAirborne() && ahead > -8.0f) slash = true;
                }
                // One close behind her: she turns to it.
                if (e->kind >= 5 && ahead < -8.0f && ahead > -style_.slashReach * 0.75f && std::abs(above) < ENEMY_HEIGHT)
                    turn = true;
                if (std::abs(e->y - p.y) >= ENEMY_HEIGHT) continue;
                if (ahead > -8.0f && ahead < style_.slashReach) slash = true;
                if (e->kind >= 5 && ahead >= style_.slashReach && ahead < AWAIT_REACH) await = true;
            }
            for (const Enemy *e : scene->enemies) {
                if (e == nullptr || e->kind < 5 || e->GetLife() <= 0) continue;
                const int32_t state = e->GetStateNo();
                if (state == STATE_PARKED || state == STATE_DYING || state == STATE_DEAD) continue;
                const float ahead = (e->x - p.x) * static_cast<float>(p.facing);
                if (ahead > -16.0f && ahead < THREAT_REACH && std::abs(e->y - p.y) < THREAT_HEIGHT) threat = true;
                // One that breathes from afar is rushed at.
                if (e->kind == KIND_SNOW_WOMAN && ahead > 0.0f && ahead < RUSH_REACH) rush = true;
            }
        }
        // An enemy ahead is awaited a while where she stands, so that it
        // walks into her reach instead of meeting her in a jump; nor is a gap
        // or a hazard jumped while an enemy is near.
        const bool floorAhead = s.TileAttributeAt(p.x + 20.0f * static_cast<float>(p.facing), p.y + 1.0f) != 0;
        const bool inHazard = s.TileAttributeAt(p.x, p.y + 1.0f) > HAZARD_ATTRIBUTE;
        bool gapNear = !floorAhead;
        for (float look = GAP_LOOK_STEP; look <= style_.gapLook; look += GAP_LOOK_STEP)
            if (s.TileAttributeAt(p.x + look * static_cast<float>(p.facing), p.y + 1.0f) == 0) gapNear = true;
        if (gapNear && threat && !inHazard) await = true;
        // After a wait she charges for a while: a shooter does not come.
        if (charging_ > 0 || rush) {
            charging_ = charging_ > 0 ? charging_ - 1 : 0;
            await = false;
        }
        awaited_ = await ? awaited_ + 1 : 0;
        if (awaited_ == style_.awaitFrames) charging_ = style_.chargeFrames;
        const bool stand = awaited_ > 0 && awaited_ < style_.awaitFrames && !inHazard;
        uint32_t buttons = 0;
        const float dx = targetX - p.x;
        if (turn) {
            buttons |= p.facing > 0 ? Bit(BUTTON_LEFT) : Bit(BUTTON_RIGHT);
        } else {
            if (!stand && dx > 4.0f) buttons |= Bit(BUTTON_RIGHT);
            if (!stand && dx < -4.0f) buttons |= Bit(BUTTON_LEFT);
        }
        // Jump at walls and gaps, holding the button while rising.
        stuck_ = (buttons & Bit(BUTTON_RIGHT)) != 0 && !RunState.freeze && p.x == lastX_ ? stuck_ + 1 : 0;
        lastX_ = p.x;
        const bool wallAhead = p.wallFront != 0 || stuck_ > STUCK_FRAMES || inHazard;
        bool jump = false;
        if (jumping_ && (p.GetStateNo() == PLAYER_JUMP_SQUAT || (p.IsAirborne() && p.vy < 0.0f))) {
            jump = true;
        } else if (!jumping_ && !p.IsAirborne() &&
                   (leap || ((wallAhead || (fights_ && !floorAhead)) &&
                             (buttons & (Bit(BUTTON_RIGHT) | Bit(BUTTON_LEFT))) != 0))) {
            jump = true;
            jumping_ = true;
        } else {
            jumping_ = false;
        }
        if (jump) buttons |= Bit(BUTTON_JUMP);
        if ((rush || (style_.dashes && charging_ > 0)) && ++dashTimer_ % DASH_EVERY == 0 && !p.IsAirborne())
            buttons |= Bit(BUTTON_DASH);
        // A slash wants a fresh press: every other frame.
        if (slash && (HeldButtons & Bit(BUTTON_ATTACK)) == 0) buttons |= Bit(BUTTON_ATTACK);
        // An item when her life runs low.
        if (fights_ && RunState.items > 0 && p.GetLife() < style_.lowLife && (HeldButtons & Bit(BUTTON_ITEM)) == 0)
            buttons |= Bit(BUTTON_ITEM);
        return buttons;
    }

    bool fights_;
    Style style_;
    int32_t scene_ = -2;
    int inScene_ = 0;
    int gameOvers_ = 0;
    int titles_ = 0;
    bool jumping_ = false;
    int awaited_ = 0;
    int charging_ = 0;
    int dashTimer_ = 0;
    int stuck_ = 0;
    float lastX_ = 0.0f;
    bool done_ = false;
};

bool WriteText(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// One run from the start: the script and the log it gave, and whether it
// went the whole way ("clear": the program ended on the title without a
// life lost; "continue": back on the title).
struct Run {
    std::vector<QnGameScript::ScriptLine> script;
    QnGameScript::SceneLog log;
    int frames = 0;
    bool whole = false;
};

Run RunOnce(bool fights, Style style)
{
    Run run;
    RunState = {};
    GameLoop = {};
    GameInput = {};
    GameRandomState = {1};
    HeldButtons = 0;
    if (StartGame() != 0) {
        std::fprintf(stderr, "the game did not start\n");
        return run;
    }
    Bot bot(fights, style);
    bool running = true;
    int frame = 0;
    for (; frame < FRAME_LIMIT && running && !bot.Done(); ++frame) {
        const uint32_t buttons = bot.Decide();
        if (run.script.empty() || buttons != HeldButtons) run.script.push_back({frame, buttons});
        HeldButtons = buttons;
        running = RunGameFrame();
        run.log.Observe(frame);
        if (fights && RunState.scene == SCENE_GAME && RunState.lives < 1) break;   // a second life lost
        if (fights && frame - std::atoi(run.log.lines.back().c_str()) > STALL_FRAMES) break;
    }
    EndGame();
    // The script's last line: the frame after the last one run, nothing held.
    run.script.push_back({frame, 0});
    run.frames = frame;
    run.whole = fights ? !running : bot.Done();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || (std::string(argv[1]) != "clear" && std::string(argv[1]) != "continue")) {
        std::fprintf(stderr, "usage: QnGameScriptBot clear|continue <output folder>\n");
        return 2;
    }
    const std::string name = argv[1];
    const bool fights = name == "clear";
    QnGameScript::DriveByHeldButtons(true);
    GameSeams.showMessage = PrintMessage;
    Run run;
    for (int attempt = 0; attempt < (fights ? ATTEMPTS : 1) && !run.whole; ++attempt) {
        run = RunOnce(fights, Style::Of(attempt));
        std::printf("%s, style %d: %d frames, %s\n", name.c_str(), attempt, run.frames,
                    run.whole ? "the whole way" : run.log.lines.back().c_str());
        std::fflush(stdout);
    }
    const std::string folder = argv[2];
    if (!WriteText(folder + "/" + name + ".txt", QnGameScript::FormatScript(run.script)) ||
        !WriteText(folder + "/" + name + ".log", run.log.Text())) {
        std::fprintf(stderr, "cannot write to %s\n", folder.c_str());
        return 1;
    }
    return run.whole ? 0 : 1;
}
