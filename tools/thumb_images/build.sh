#!/bin/sh
# Builds the thumbnail-strip picture generator and writes its pictures into resources/images.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC -O1 -o "$tmp/make_thumb_images" "$here/make_thumb_images.cpp" \
  $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$tmp/make_thumb_images" "$top/resources/images"
