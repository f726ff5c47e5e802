#!/usr/bin/env bash
# The README's Make snippet, taken from the README itself and run with real
# make on a fresh folder: it must create the output's folder, regenerate the
# source when a file of the tree is added, edited or removed, whatever its
# name, do nothing when nothing changed, and never run a file name.
#
# usage: make_snippet.sh <podwright binary> <podwright source dir>
set -euo pipefail

tool=$(realpath "$1")
source_dir=$(realpath "$2")
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

command -v make >/dev/null || fail "make is not installed"
make_work_dir make-snippet

# The first ```make block of the README's "Use from Make" section.
awk '/^## Use from Make/ { section = 1 }
     section && /^```make$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$source_dir/README.md" >"$work/Makefile"
grep -q 'podwright' "$work/Makefile" || fail "no Make snippet in the README"

project=$work/project
mkdir -p "$project"
cp "$work/Makefile" "$project/Makefile"
cp -R "$source_dir/examples/capsules" "$project/capsules"
generated=$project/build/capsule_generated.c
log=$work/make.log
PATH="$(dirname "$tool"):$PATH"

run_make() {  # <step name>
  make -C "$project" >"$log" 2>&1 || { cat "$log" >&2; fail "$1: make failed"; }
  expect_nothing_ran "$1"
}
expect_regenerated() { expect_in "$log" "podwright: wrote build/capsule_generated.c" "$1"; }
expect_untouched() { expect_not_in "$log" "podwright:" "$1"; }
expect_capsules() {  # <step name> <count>
  expect_in "$generated" " * Capsule count: $2" "$1"
}

run_make "fresh tree"
expect_regenerated "fresh tree"
expect_capsules "fresh tree" 4
run_make "no change"
expect_untouched "no change"

add_odd_names "$project/capsules"
total=$((4 + ${#odd_names[@]} + 1))
run_make "odd names added"
expect_regenerated "odd names added"
expect_capsules "odd names added" "$total"
run_make "no change with odd names"
expect_untouched "no change with odd names"

for name in "${odd_names[@]}"; do
  shown=$(printf '%q' "$name")
  printf 'more\n' >>"$project/capsules/$name"
  run_make "$shown edited"
  expect_regenerated "$shown edited"
  rm "$project/capsules/$name"
  run_make "$shown removed"
  expect_regenerated "$shown removed"
  expect_capsules "$shown removed" $((total - 1))
  contents_of "$name" >"$project/capsules/$name"
  touch -d @1000000000 "$project/capsules/$name"
  run_make "$shown added"
  expect_regenerated "$shown added"
done
run_make "no change at the end"
expect_untouched "no change at the end"

echo "make snippet: ok"
