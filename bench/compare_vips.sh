#!/bin/sh
# Thumbnails of <count> generated 6000 x 4000 JPEGs: the strip's two-thread pool against
# vipsthumbnail with 2 threads (libvips-tools). Usage: bench/compare_vips.sh <build dir> [count]
set -eu
build=$1
count=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_thumbnails" --make "$work/in" "$count"
mkdir "$work/out"
echo "strip:"
"$build/bench/bench_thumbnails" "$work/in"
echo "vipsthumbnail (VIPS_CONCURRENCY=2):"
start=$(date +%s.%N)
VIPS_CONCURRENCY=2 vipsthumbnail --size 145x96 -o "$work/out/%s.jpg" "$work/in"/*.jpg
end=$(date +%s.%N)
echo "$count thumbnails in $(echo "$end - $start" | bc) s"
