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
# run <command...>: runs the program and ends with its exit code; a code other
# than 0 is also said on the error output, so that a program that ended
# before it wrote anything still leaves its code in the test's log.
run() {
    "$@"
    local rc=$?
    [ "$rc" = 0 ] || printf 'wine-display: "%s" on display %s, prefix %s, ended with exit code %d\n' \
        "$*" "${DISPLAY:-}" "$WINEPREFIX" "$rc" >&2
    exit "$rc"
}
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAY16:-}" ]; then
    export WINEPREFIX="$WINEPREFIX-depth16"
    DISPLAY=$(cat "$WINEPREFIX/.quarn-display") || exit 1
    export DISPLAY
    run "$WINE" "$@"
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
    run "$WINE" "$@"
fi
run flock "$WINEPREFIX.window-lock" "$WINE" "$@"
