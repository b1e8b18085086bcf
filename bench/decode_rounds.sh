#!/bin/sh
# The decoders' before/after figures on ordinary photos: thumbnails of <count> generated
# 6000 x 4000 photos of each kind (baseline, progressive and Adobe RGB JPEG, PNG, TIFF), one
# load of the first photo of each kind in the QImage and FreeImage stores, and the metadata of
# the baseline photos through the image list. Run it with the binaries of each side on the same
# folder; the photos are made once, by the first run. Each thumbnail row is the median of <runs>
# whole-process runs (user+sys CPU seconds, steadier than wall time on a shared machine).
# Usage: bench/decode_rounds.sh <build dir> <photo folder> [count] [runs]
set -eu
bench=$1/bench
photos=$2
count=${3:-20}
runs=${4:-5}
kinds="baseline progressive icc png tiff"
export QT_QPA_PLATFORM=offscreen

median() {
  sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

for kind in $kinds; do
  [ -d "$photos/$kind" ] || "$bench/bench_thumbnails" --make "$photos/$kind" "$count" "$kind"
done

echo "thumbnails of $count, user+sys s, median of $runs; $(cat /proc/loadavg)"
for kind in $kinds; do
  cpu=$(for i in $(seq "$runs"); do
    /usr/bin/time -f "%U %S" "$bench/bench_thumbnails" "$photos/$kind" 2>&1 >/dev/null |
      awk 'NF == 2 { print $1 + $2 }'
  done | median)
  echo "$kind $cpu"
done

for kind in $kinds; do
  "$bench/image_io_bench" "$runs" "$(ls "$photos/$kind"/photo_000.*)"
done

"$bench/load_bench" "$count" "$runs" "$photos/baseline"
