#!/bin/sh
# Runs after every other test: fails when an ExifTool stay-open process, a decoder helper
# (or one of its workers) or a fusefat driver of a test's FAT image started under this test run
# (its environment holds ZT_TEST_RUN=<marker>) is still alive. Processes of other runs on the
# same machine carry another marker and are not counted.
marker="ZT_TEST_RUN=$1"

left_behind() {
  for cmdline in $(grep -lzxE -- '-stay_open|serve|(.*/)?fusefat' /proc/[0-9]*/cmdline 2>/dev/null); do
    dir=${cmdline%/cmdline}
    grep -qzxF -- "$marker" "$dir/environ" 2>/dev/null || continue
    state=$(sed 's/.*) //' "$dir/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != "Z" ] && printf ' %s' "${dir#/proc/}"
  done
}

for round in $(seq 50); do
  left=$(left_behind)
  [ -z "$left" ] && exit 0
  sleep 0.1 # a process whose owner just ended may need a moment to go
done
echo "ExifTool, decoder helper or fusefat processes left behind by the tests:$left" >&2
for pid in $left; do tr '\0' ' ' < "/proc/$pid/cmdline" >&2; echo >&2; done
exit 1
