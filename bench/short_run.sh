#!/bin/sh
# Runs a benchmark briefly as a test: the command given, from a fresh folder of its own, with
# HOME and the XDG folders in it, so that no real profile is touched and its files go with it.
# Passes where the command ends with status 0; what it prints is not judged (no timing is).
# usage: short_run.sh <program> [argument...]
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/config" "$work/data" "$work/runtime" "$work/run"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
cd "$work/run"
"$@"
