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
# JPEG and PNG data with libjpeg and libpng; the window test reads the X server through libxcb.
if [ "$mode" = test ]; then PACKAGES="$PACKAGES dosfstools fusefat libjpeg-dev libpng-dev libxcb1-dev"; fi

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
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# A run needs the program alone; the test programs are built for the tests.
if [ "$mode" = run ]; then
  cmake --build build -j "$jobs" --target zentorra
else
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
