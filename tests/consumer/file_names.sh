#!/usr/bin/env bash
# The CMake functions against file names that make, ninja, CMake or a shell
# could misread, under one generator. Every name of odd_names (common.sh) must
# be tracked like any other: the generated source is rewritten, and the tool
# runs for the manifest, when that one file is edited, removed or added
# back. Most of the
# names cannot be listed in podwright's dependency file, so while they are in
# the tree every build runs podwright, which keeps its unchanged outputs:
# nothing is recompiled or relinked. No name may ever run a command: the
# tree holds an executable script that would leave a marker, and names that
# would run `touch pwned` if they reached a shell or a Makefile's rule line.
# The tree's own folder has a path the dependency file can list (spaces,
# UTF-8 and the other odd characters it lists); path_checks.sh tries one it
# cannot.
#
# Each name costs three builds, so the names can be split over several runs
# side by side: run <part> of <parts> (from 1) edits every <parts>-th name.
#
# usage: file_names.sh <podwright build dir> <podwright source dir> <cmake> <ctest> <generator>
#                      [<part> <parts>]
set -euo pipefail

generator=$5
part=${6:-1}
parts=${7:-1}
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

start_consumer_test names "$@"

echo "== names with $generator, part $part of $parts"
tree="$work/caps é, +@ x"
bin=$work/build
log=$work/build.log
generated=$bin/capsule_list_capsules.c
mkdir -p "$tree"
cp -R "$source_dir/examples/capsules/." "$tree"
add_odd_names "$tree"
total=$((4 + ${#odd_names[@]} + 1))

"$cmake" -S "$source_dir/examples/consumer" -B "$bin" -G "$generator" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCAPSULE_DIR="$tree" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configure"; }

build() {  # <step name>
  take_snapshot "$generated" "$bin/capsule_list" "$bin/BLOCKS.md"
  cp "$generated" "$work/previous.c" 2>/dev/null || : >"$work/previous.c"
  "$cmake" --build "$bin" >"$log" 2>&1 || { cat "$log" >&2; fail "$1: build failed"; }
  expect_nothing_ran "$1"
}
expect_regenerated() {
  expect_in "$log" "Generating capsule directory " "$1"
  expect_in "$log" "Writing block manifest " "$1"
  ! cmp -s "$generated" "$work/previous.c" || fail "$1: the source was not regenerated"
}
# podwright ran and kept both outputs: nothing was recompiled or relinked.
expect_kept() {
  expect_in "$log" "Generating capsule directory " "$1"
  expect_snapshot "$1"
  expect_not_in "$log" "Building C object" "$1"
  expect_not_in "$log" "Linking C executable" "$1"
}
expect_capsules() {  # <step name> <count>
  "$bin/capsule_list" >"$work/list.txt" 2>&1 || { cat "$work/list.txt" >&2; fail "$1: hash check"; }
  expect_in "$work/list.txt" "directory: $2 capsule(s)" "$1"
  expect_not_in "$work/list.txt" "BAD" "$1"
}

build "first build"
expect_regenerated "first build"
expect_capsules "first build" "$total"
"$ctest" --test-dir "$bin" -R capsules_lint -V >"$work/ctest.log" 2>&1 ||
  { cat "$work/ctest.log" >&2; fail "lint test on the odd tree"; }
expect_in "$work/ctest.log" "podwright lint: 4 file(s), 0 failing" "lint test"
expect_in "$bin/BLOCKS.md" "2100" "manifest lists the odd block file"

build "no change"
expect_kept "no change"

for i in "${!odd_names[@]}"; do
  [ $((i % parts + 1)) -eq "$part" ] || continue
  name=${odd_names[i]}
  shown=$(printf '%q' "$name")
  printf 'more\n' >>"$tree/$name"
  build "$shown edited"
  expect_regenerated "$shown edited"
  rm "$tree/$name"
  build "$shown removed"
  expect_regenerated "$shown removed"
  expect_capsules "$shown removed" $((total - 1))
  contents_of "$name" >"$tree/$name"
  touch -d @1000000000 "$tree/$name"  # an old time, as an unpacked archive gives
  build "$shown added"
  expect_regenerated "$shown added"
  expect_capsules "$shown added" "$total"
done

build "no change at the end"
expect_kept "no change at the end"
echo "file names with $generator, part $part of $parts: ok"
