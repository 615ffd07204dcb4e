#!/usr/bin/env bash
# Regenerates the engine's packed code-page sources in
# Source/Library/Main/PackedData: the code-page generator writes each table's
# runs, and the archive tool (from the 64-bit build, run under Wine) packs
# each into a C++ source. Run after the test command has built the tree once.
set -euo pipefail
. "$(dirname "$0")/common.sh"

build="$QUARN_BUILD_ROOT/x86_64-w64-mingw32"
cmake --build "$build" --target QnArchiveTool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$QUARN_ROOT/tools/QnCodePageGen.py" "$work"
out="$QUARN_ROOT/Source/Library/Main/PackedData"
mkdir -p "$out"
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
for page in 932 936 949 950 1252 32764; do
    "$WINE" "$build/tools/QnArchiveTool.exe" pack "Z:$work/$page.bin" \
        "Z:$out/QnCharCodePage$page.cpp" "CodePagePacked$page" </dev/null
done
