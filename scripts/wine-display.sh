#!/usr/bin/env bash
# wine-display.sh <program> [args...]: the emulator of the test programs
# that open windows. CTest names the display it gave the test in
# CTEST_RESOURCE_GROUP_0_DISPLAY ("id:<i>,slots:1"); display 0 is the
# session's own, display i > 0 the one scripts/wine-session.sh started with
# the prefix "<prefix>-display<i>". A run without that (CTest started without
# the session's resource file) takes the session's display and runs one such
# program at a time. A program given the 16-bit display (resource
# "display16") runs in the prefix "<prefix>-depth16" on that display.
WINE=/usr/lib/wine/wine64
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAY16:-}" ]; then
    export WINEPREFIX="$WINEPREFIX-depth16"
    DISPLAY=$(cat "$WINEPREFIX/.quarn-display") || exit 1
    export DISPLAY
    exec "$WINE" "$@"
fi
group=${CTEST_RESOURCE_GROUP_0_DISPLAY:-}
if [ -n "$group" ]; then
    id=${group#id:}
    id=${id%%,*}
    if [ "$id" != 0 ]; then
        export WINEPREFIX="$WINEPREFIX-display$id"
        DISPLAY=$(cat "$WINEPREFIX/.quarn-display") || exit 1
        export DISPLAY
    fi
    exec "$WINE" "$@"
fi
exec flock "$WINEPREFIX.window-lock" "$WINE" "$@"
