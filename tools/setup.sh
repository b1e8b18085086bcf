#!/bin/sh
# Installs what is missing (Debian 12), builds, then runs the application or the tests.
# usage: sh tools/setup.sh run|test
set -eu
cd "$(dirname "$0")/.."
mode=${1:-run}

PACKAGES="cmake make g++ pkg-config qtbase5-dev qttools5-dev-tools qttools5-dev qt5-image-formats-plugins \
libfreeimage-dev libraw-dev liblcms2-dev libspng-dev libtiff-dev zlib1g-dev libimage-exiftool-perl fonts-freefont-ttf qttranslations5-l10n \
xvfb xauth"
# The rename test mounts a FAT image with these when it runs as root; the image tests write
# JPEG and PNG data with libjpeg and libpng; the window test reads the X server through libxcb;
# the image benchmarks compare with OpenCV's modules (not libopencv-dev, which pulls in all of
# OpenCV's modules and their libraries, several hundred MB).
if [ "$mode" = test ]; then
  PACKAGES="$PACKAGES dosfstools fusefat libjpeg-dev libpng-dev libxcb1-dev"
  PACKAGES="$PACKAGES libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev"
fi

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

jobs=$(nproc)
# A run needs the program alone. The tests build everything, the benchmark programs too, so that
# a change that breaks one fails them; the cheap benchmarks also run once on a small input.
if [ "$mode" = run ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$jobs" --target zentorra
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BUILD_BENCH=ON
  cmake --build build -j "$jobs"
fi

case "$mode" in
  run)
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      exec build/zentorra/zentorra
    else
      exec xvfb-run -a build/zentorra/zentorra
    fi
    ;;
  test)
    cd build
    exec ctest --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: sh tools/setup.sh run|test" >&2
    exit 2
    ;;
esac
