#!/usr/bin/env bash
# reproduce.sh <QnShaderTool.exe> <folder of the build's listings and blob sources>
# Makes every back end's listing and blobs again from the same descriptions
# and compares them with the build's: a step that depends on anything but
# its input (a time, an address, an order of a hash) shows here. Runs inside
# a Wine session (the test runner's), with its prefix in WINEPREFIX.
set -euo pipefail
tool=$1 built=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# listing, blob source, shadergen options
while read -r listing source options; do
    # shellcheck disable=SC2086
    /usr/bin/python3 "$here/shadergen.py" $options "$work/$listing"
    cmp "$work/$listing" "$built/$listing"
    /usr/lib/wine/wine64 "$tool" "Z:$work/$listing" "Z:$work/$source" </dev/null
    cmp "$work/$source" "$built/$source"
done <<'LIST'
shaders.txt QnD3D9ShaderBlobs.cpp
shaders-d3d11.txt QnD3D11ShaderBlobs.cpp --d3d11
LIST
echo "the listings and the blobs came out the same"
