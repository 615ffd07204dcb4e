#!/usr/bin/env bash
# The game command: installs what is missing, builds the game and its data
# (nothing else), and runs it under Wine. These machines cannot run the
# shipped 32-bit executable, so its 64-bit twin runs. Without a display the
# game runs on a virtual one for QUARN_HEADLESS_SECONDS seconds (default 120,
# past the opening to the title menu) and is then closed; a picture of its
# window is kept every 10 seconds in build/x86_64-w64-mingw32/game-screenshots.
# The opening is some 3,100 frames, 52 s at 60 frames a second; on a machine
# whose cores are all busy the game draws 40-50 frames a second and takes up
# to half a minute to show its first frame, so it needs more than 80 s there.
# The last two lines say what ran and where the pictures are.
set -euo pipefail
. "$(dirname "$0")/common.sh"

quarn_setup x86_64-w64-mingw32
quarn_build_quietly x86_64-w64-mingw32 Game GameData

tree="$QUARN_BUILD_ROOT/x86_64-w64-mingw32"
shots="$tree/game-screenshots"
seconds=${QUARN_HEADLESS_SECONDS:-120}
cd "$tree/game"
rm -f "$tree/game-run.log"
started=$(date +%s)
if [ -z "${DISPLAY:-}" ]; then
    quarn_log "running the game headless for $seconds s"
    # In a subshell: without a display the session replaces its shell with
    # the virtual display's, and this script still has its last lines to say.
    (quarn_wine_session "$tree/wine-prefix" \
        bash "$QUARN_ROOT/scripts/headless-game.sh" "$seconds" "$shots" "$tree/game-run.log") || true
    where="headless, on a virtual display"
else
    quarn_log "running the game on $DISPLAY"
    (quarn_wine_session "$tree/wine-prefix" bash "$QUARN_ROOT/scripts/headless-game.sh" 0 "" "$tree/game-run.log") ||
        true
    where="on display $DISPLAY"
fi
ran=$(($(date +%s) - started))

# The renderer the game chose, from the system libraries its process loaded.
renderer="the software renderer"
if grep -qi 'd3d11\.dll' "$tree/game-run.log" 2>/dev/null; then
    renderer="Direct3D 11"
elif grep -qi 'd3d9\.dll' "$tree/game-run.log" 2>/dev/null; then
    renderer="Direct3D 9"
fi
echo "ran Game.exe (64-bit) $where for $ran s with $renderer"
count=$(find "$shots" -name '*.png' 2>/dev/null | wc -l)
if [ "$count" -gt 0 ]; then
    echo "$count screenshots, one every 10 s, in $shots"
else
    echo "no screenshots taken (they are taken only headless)"
fi
