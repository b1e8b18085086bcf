#!/bin/sh
# Builds the picture generator and writes the application's pictures into resources/images.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC -O1 -o "$tmp/make_app_images" "$here/make_app_images.cpp" \
  $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$tmp/make_app_images" "$top/resources/images" /usr/share/fonts/truetype/freefont
g++ -std=c++17 -fPIC -O1 -o "$tmp/make_editor_images" "$here/make_editor_images.cpp" \
  $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$tmp/make_editor_images" "$top/resources/images"
