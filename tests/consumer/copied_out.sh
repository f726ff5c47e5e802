#!/usr/bin/env bash
# examples/consumer as a user starts their own project from it: copied out of
# the repository, alone or with the rest of examples/. Alone it must say which
# variables to set, and build once they are set as the manual shows; with
# examples/ beside it, it must build as it stands.
#
# usage: copied_out.sh <podwright build dir> <podwright source dir> <cmake> <ctest>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

start_consumer_test copied-out "$@"
examples=$source_dir/examples

build_and_run() {  # <what> <source> <build> [cmake arguments...]
  local what=$1 source=$2 bin=$3
  shift 3
  "$cmake" -S "$source" -B "$bin" -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$work/log" 2>&1 &&
    "$cmake" --build "$bin" >>"$work/log" 2>&1 &&
    "$bin/capsule_list" >>"$work/log" 2>&1 &&
    "$ctest" --test-dir "$bin" >>"$work/log" 2>&1 ||
    { cat "$work/log" >&2; fail "$what"; }
  expect_in "$work/log" "directory: 4 capsule(s)" "$what"
}

expect_refused() {  # <what> <text> [cmake arguments...]
  local what=$1 text=$2
  shift 2
  if "$cmake" -S "$work/my-kernel" -B "$work/refused" -DCMAKE_PREFIX_PATH="$prefix" "$@" \
    >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "$what: configured"
  fi
  tr '\n' ' ' <"$work/log" | tr -s ' ' >"$work/log.flat"
  expect_in "$work/log.flat" "$text" "$what"
  rm -rf "$work/refused"
}

echo "== examples/consumer alone"
cp -R "$examples/consumer" "$work/my-kernel"
expect_refused "no variables" "configure with -DCAPSULE_DIR=<your capsule tree>"
expect_refused "no include folder" \
  "configure with -DCAPSULE_INCLUDE_DIR=<folder holding lumenforge/capsule.h>" \
  -DCAPSULE_DIR="$examples/capsules"
build_and_run "copied alone, variables set" "$work/my-kernel" "$work/my-kernel/build" \
  -DCAPSULE_DIR="$examples/capsules" -DCAPSULE_INCLUDE_DIR="$examples/include"

echo "== examples/ whole"
cp -R "$examples" "$work/examples"
build_and_run "examples/ copied whole" "$work/examples/consumer" "$work/examples/consumer/build"

echo "copied out: ok"
