#!/usr/bin/env bash
# reproduce.sh <QnShaderTool.exe> <folder of the build's shaders.txt and QnD3D9ShaderBlobs.cpp>
# Makes the listing and the blobs again from the same descriptions and
# compares both with the build's: a step that depends on anything but its
# input (a time, an address, an order of a hash) shows here. Runs inside a
# Wine session (the test runner's), with its prefix in WINEPREFIX.
set -euo pipefail
tool=$1 built=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/shadergen.py" "$work/shaders.txt"
cmp "$work/shaders.txt" "$built/shaders.txt"
/usr/lib/wine/wine64 "$tool" "Z:$work/shaders.txt" "Z:$work/QnD3D9ShaderBlobs.cpp" </dev/null
cmp "$work/QnD3D9ShaderBlobs.cpp" "$built/QnD3D9ShaderBlobs.cpp"
echo "the listing and the blobs came out the same"
