#!/bin/sh
# Builds the AdobeRGB (1998) profile generator and writes resources/data/icc/AdobeRGB1998.icc.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -O1 -o "$tmp/make_adobe_rgb_icc" "$here/make_adobe_rgb_icc.cpp" $(pkg-config --cflags --libs lcms2)
mkdir -p "$top/resources/data/icc"
"$tmp/make_adobe_rgb_icc" "$top/resources/data/icc/AdobeRGB1998.icc"
