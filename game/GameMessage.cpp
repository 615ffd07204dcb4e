// The message window's text table and its reveal-and-close stepping. The
// opening and the ending call it; the window draws through the shared
// multi-line text drawing.

#include "GameMessage.h"

#include "GameInput.h"
#include "GameScreen.h"
#include "Quarn.h"

#include <cstring>

MessageWindowRecord MessageWindow;

const char MessageTexts[MESSAGE_TEXT_COUNT][MESSAGE_TEXT_SIZE] = {
    "時は平安の世、穏やかな日々を送る東の国の都に \n"
    "忍び寄る影があった。",
    "活発になる妖怪達の動き…その勢力は都付近にまで及び、 \n"
    "都の防衛突破も時間の問題であった。",
    "明確な指揮系統に従い行動する妖怪達…",
    "その背後にある親玉の影を追い、 \n"
    "動き出す精鋭の討魔剣士達。",
    "妖怪の親玉、その名は”鵺” \n"
    "その姿を見たものは、 \n"
    "誰一人生きて帰ってくることはなかった…",
    "事態を重く見た帝は、 \n"
    "最強の討魔剣士、アカネに鵺の討伐を命じるのであった。",
    "体験版で遊べるのはここまでです。 \n"
    "製品版では全５ステージに加え、 \n"
    "いくつかのおまけ要素を用意する予定です。 \n"
    "製品版をお楽しみに！",
};

namespace {

constexpr int LinePitch = 12;
// The last reveal that still leaves room for the terminating zero in shown,
// so a text without a zero byte cannot run past the buffer.
constexpr int MaxShownLength = MESSAGE_TEXT_SIZE - 2;

void RevealStep()
{
    MessageWindow.shownLength += 2;
    if (MessageWindow.shownLength > MaxShownLength) MessageWindow.shownLength = MaxShownLength;
    const int length = MessageWindow.shownLength;
    std::memcpy(MessageWindow.shown, MessageWindow.text, static_cast<size_t>(length));
    MessageWindow.shown[length] = '\0';
    if (MessageWindow.text[length] == '\0' || length == MaxShownLength) MessageWindow.complete = true;
}

} // namespace

void StartMessage(int x, int y, int stepFrames, int holdFrames, bool waitForAttack, int entry)
{
    if (entry < 0 || entry >= MESSAGE_TEXT_COUNT) {
        MessageWindow.active = false;
        return;
    }
    std::memset(MessageWindow.shown, 0, sizeof MessageWindow.shown);
    MessageWindow.shownLength = 0;
    MessageWindow.x = x;
    MessageWindow.y = y;
    MessageWindow.stepFrames = stepFrames;
    MessageWindow.holdFrames = holdFrames;
    MessageWindow.waitForAttack = waitForAttack;
    MessageWindow.counter = 0;
    MessageWindow.complete = false;
    std::memcpy(MessageWindow.text, MessageTexts[entry], MESSAGE_TEXT_SIZE);
    MessageWindow.active = true;
}

void StepMessageWindow()
{
    MessageWindowRecord &window = MessageWindow;
    if (!window.active) return;
    if (window.counter == 0 && !window.complete) RevealStep();
    DrawTextLines(window.x, window.y, LinePitch, window.shown, Quarn::PackScreenColor(255, 255, 255));
    window.counter += 1;
    if (!window.complete && window.counter >= window.stepFrames) window.counter = 0;
    const int32_t attack = GameInput.buttons.attack;
    if (window.waitForAttack) {
        // Held attack fast-forwards: the next frame reveals again.
        if (attack > 0 && !window.complete) window.counter = 0;
        if (attack == 1 && window.complete) window.active = false;
    } else if (window.complete && window.counter >= window.holdFrames) {
        window.active = false;
    }
}
