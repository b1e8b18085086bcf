#!/bin/sh
# Thumbnails of <count> generated 6000 x 4000 JPEGs: the strip's two-thread pool against
# vipsthumbnail (libvips-tools), run as one process with 2 threads and as two single-threaded
# processes over half of the files each, which is how a user would keep two cores busy.
# Unlike the strip, which keeps its pictures in memory, vipsthumbnail also encodes and writes
# a JPEG per thumbnail; its times include that work.
# Usage: bench/compare_vips.sh <build dir> [count]
set -eu
build=$1
count=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_thumbnails" --make "$work/in" "$count"
mkdir "$work/out" "$work/out1" "$work/out2"
ls "$work/in"/*.jpg > "$work/all"
half=$(( (count + 1) / 2 ))
head -n "$half" "$work/all" > "$work/first"
tail -n +"$((half + 1))" "$work/all" > "$work/second"

seconds_since() {
  echo "$(date +%s.%N) - $1" | bc
}

echo "strip:"
"$build/bench/bench_thumbnails" "$work/in"

echo "vipsthumbnail, one process with VIPS_CONCURRENCY=2 (writes a JPEG per thumbnail):"
start=$(date +%s.%N)
VIPS_CONCURRENCY=2 vipsthumbnail --size 145x96 -o "$work/out/%s.jpg" "$work/in"/*.jpg
echo "$count thumbnails in $(seconds_since "$start") s"

echo "vipsthumbnail, two single-threaded processes over half of the files each (writes a JPEG per thumbnail):"
start=$(date +%s.%N)
VIPS_CONCURRENCY=1 xargs vipsthumbnail --size 145x96 -o "$work/out1/%s.jpg" < "$work/first" &
first=$!
VIPS_CONCURRENCY=1 xargs vipsthumbnail --size 145x96 -o "$work/out2/%s.jpg" < "$work/second" &
second=$!
wait "$first" "$second"
echo "$count thumbnails in $(seconds_since "$start") s"
