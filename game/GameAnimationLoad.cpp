// Loading animation tables from their list and element files (see
// GameAnimation.h). Scene pictures, signs, enemy types, the player, the boss
// and the game scene's shared effects load their tables here.
//
// The loader writes only inside the table: list lines past 100, frame lines
// past 30, box lines past 10 before a frame line, a fourth value on a frame
// line and a fifth on a box line are read and dropped, so a damaged file can
// spoil numbers but never memory.

#include "GameAnimation.h"

namespace {

constexpr int FIELD_CAPACITY = 99;
constexpr int BOX_VALUES = 4;
constexpr int FRAME_VALUES = 3;

using AnimationFieldReader = DataFieldReader<FIELD_CAPACITY>;

// A counter that stops at a bound instead of running into overflow on an
// endless line.
int32_t CountUpTo(int32_t value, int32_t bound)
{
    return value < bound ? value + 1 : bound;
}

void ClearBoxes(Animation table[ANIMATION_SLOT_COUNT])
{
    for (int slot = 0; slot < ANIMATION_SLOT_COUNT; ++slot)
        for (auto &frameBoxes : table[slot].boxes)
            for (ClsnBox &box : frameBoxes) box = ClsnBox{0, 0, 0, 0};
}

// Line n gives slot n its number (field 1) and loop frame (field 2).
void ReadList(Animation table[ANIMATION_SLOT_COUNT], DataByteSource source)
{
    AnimationFieldReader reader(source);
    int32_t field = 1;
    int32_t line = 0;
    while (reader.Next()) {
        if (line < ANIMATION_SLOT_COUNT) {
            if (field == 1) table[line].number = reader.Value();
            if (field == 2) table[line].loopFrame = reader.Value();
        }
        field = CountUpTo(field, 3);
        if (reader.EndsLine()) {
            field = 1;
            line = CountUpTo(line, ANIMATION_SLOT_COUNT);
        }
    }
}

int32_t *FrameItem(AnimFrame &frame, int32_t item)
{
    switch (item) {
    case 0: return &frame.column;
    case 1: return &frame.row;
    default: return &frame.duration;
    }
}

int32_t *BoxItem(ClsnBox &box, int32_t item)
{
    switch (item) {
    case 0: return &box.x1;
    case 1: return &box.y1;
    case 2: return &box.x2;
    default: return &box.y2;
    }
}

enum class ElementMode { Seek, Frames, Box };

// Box lines belong to the frame line that follows them: `frame` counts the
// frame lines read so far, and the box counter restarts at every frame
// field, not at the end of a block.
void ReadElements(Animation table[ANIMATION_SLOT_COUNT], DataByteSource source)
{
    AnimationFieldReader reader(source);
    int32_t field = 0;
    ElementMode mode = ElementMode::Seek;
    int32_t slot = 0;
    int32_t frame = 0;
    int32_t box = 0;
    uint32_t total = 0;   // wraps on absurd durations instead of overflowing
    while (reader.Next()) {
        if (reader.StartsWith("e")) {
            mode = ElementMode::Seek;
            frame = 0;
            table[slot].totalTime = static_cast<int32_t>(total);
            total = 0;
        } else if (mode == ElementMode::Seek) {
            // The last slot holding the number is the one filled.
            const int32_t number = reader.Value();
            for (int32_t s = 0; s < ANIMATION_SLOT_COUNT; ++s)
                if (table[s].number == number) {
                    slot = s;
                    mode = ElementMode::Frames;
                }
        } else if (mode == ElementMode::Frames) {
            if (reader.StartsWith("clsn")) {
                mode = ElementMode::Box;
            } else {
                box = 0;
                if (frame < ANIMATION_FRAME_COUNT && field < FRAME_VALUES) {
                    const int32_t value = reader.Value();
                    *FrameItem(table[slot].frames[frame], field) = value;
                    if (field == FRAME_VALUES - 1) {
                        total += static_cast<uint32_t>(value);
                        ++frame;
                    }
                }
            }
        } else if (frame < ANIMATION_FRAME_COUNT && box < FRAME_BOX_COUNT && field >= 1 && field <= BOX_VALUES) {
            *BoxItem(table[slot].boxes[frame][box], field - 1) = reader.Value();
        }
        field = CountUpTo(field, FRAME_VALUES + BOX_VALUES);
        if (reader.EndsLine()) {
            field = 0;
            if (mode == ElementMode::Box) {
                box = CountUpTo(box, FRAME_BOX_COUNT);
                mode = ElementMode::Frames;
            }
        }
    }
}

} // namespace

void LoadAnimationFrom(Animation table[ANIMATION_SLOT_COUNT], DataByteSource list, DataByteSource elements)
{
    ClearBoxes(table);
    ReadList(table, list);
    ReadElements(table, elements);
}

void LoadAnimation(Animation table[ANIMATION_SLOT_COUNT], const char *animPath, const char *elemPath)
{
    DataFile list(animPath);
    if (!list.Opened()) return;
    ClearBoxes(table);
    ReadList(table, list.Source());
    DataFile elements(elemPath);
    if (!elements.Opened()) return;
    ReadElements(table, elements.Source());
}
