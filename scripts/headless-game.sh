#!/usr/bin/env bash
# headless-game.sh <seconds> <screenshot.png>: runs Game.exe (in the current
# folder) on the virtual display for the given time, and a second before it
# is closed saves a picture of its window, so that whoever ran the game on a
# machine without a screen can see what it showed.
set -uo pipefail
seconds=$1
shot=$2
WINE=/usr/lib/wine/wine64

timeout --preserve-status "$seconds" "$WINE" Game.exe &
game=$!
wait_for=$((seconds > 1 ? seconds - 1 : 1))
sleep "$wait_for"

# The game's top-level window as xwininfo lists it: "WxH+x+y  +absX+absY".
geometry=$(xwininfo -root -tree 2>/dev/null | grep '("game.exe" "game.exe")' | grep -v 'Default IME' |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, g, /[+-]/); print g[1] $(i + 1); exit } }')
if [ -n "$geometry" ]; then
    import -window root -crop "$geometry" +repage "$shot"
else
    import -window root "$shot"
fi
wait "$game" || true
if [ -f "$shot" ]; then
    echo "screenshot of the game's window: $shot"
else
    echo "no screenshot could be taken" >&2
fi
