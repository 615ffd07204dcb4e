#!/usr/bin/env bash
# Regenerates the message-hook module the engine carries: builds the module
# in both trees (the i686 one for the shipped 32-bit engine, the x86_64 one for
# its twin), and the archive tool (from the 64-bit build, run under Wine)
# compresses each with the archive LZ and packs it as binary text into
# Source/Library/Main/PackedData, each source compiled only into the engine of
# its own bitness. Run after the test command has built both trees once; the
# tests check that the packed module is the one the build makes.
set -euo pipefail
. "$(dirname "$0")/common.sh"

out="$QUARN_ROOT/Source/Library/Main/PackedData"
build64="$QUARN_BUILD_ROOT/x86_64-w64-mingw32"
cmake --build "$build64" --target QnArchiveTool QnMessageHookModule
cmake --build "$QUARN_BUILD_ROOT/i686-w64-mingw32" --target QnMessageHookModule
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$build64/wine-prefix" WINEDEBUG=-all
for bits in 32 64; do
    case $bits in
        32) tree=i686-w64-mingw32 guard='#ifndef _WIN64' ;;
        64) tree=x86_64-w64-mingw32 guard='#ifdef _WIN64' ;;
    esac
    "$WINE" "$build64/tools/QnArchiveTool.exe" pack "Z:$QUARN_BUILD_ROOT/$tree/Source/HookModule/QnMessageHookModule.dll" \
        "Z:$work/packed.cpp" MessageHookModulePacked </dev/null
    { echo "// The ${bits}-bit message-hook module, for the engine of that bitness."
      echo "$guard"
      cat "$work/packed.cpp"
      echo '#endif'
    } >"$out/QnMessageHookModule$bits.cpp"
done
