#!/usr/bin/env bash
# The manual's Meson example, taken from the manual itself and built with
# real Meson and Ninja around examples/consumer's program. A touch of every
# capsule must run podwright and recompile nothing, and the build after it
# run nothing; an edit, an added, renamed and removed file (in a sub-folder
# too, and through a capsule folder that is a symbolic link) must reach the
# program; a no-op build must be "ninja: no work to do". With names in the
# tree that the dependency file cannot list, every build runs podwright and
# nothing else, an edit of each still regenerates, and no name is ever run.
#
# usage: meson.sh <podwright binary> <podwright source dir>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

command -v meson >/dev/null || fail "meson is not installed"
command -v ninja >/dev/null || fail "ninja is not installed"
start_tool_test meson "$@"

# A project of the manual's example; its capsule folder is <tree>, or a link
# to it.
new_project() {  # <project> <tree>
  copy_example_program "$1" "$2"
  manual_block "$source_dir/doc/manual.md" "Use from Meson" meson >"$1/meson.build"
  grep -q "'--depfile'" "$1/meson.build" || fail "no Meson example in the manual"
  meson setup "$1/build" "$1" >"$work/setup.log" 2>&1 ||
    { cat "$work/setup.log" >&2; fail "meson setup"; }
  use_project "$1"
}
use_project() {  # <project>
  project=$1
  bin=$project/build
  generated=$bin/capsule_generated.c
  program=$bin/kernel
  object=$(find "$bin" -name '*capsule_generated.c.o' -print)
}

log=$work/build.log
build() {  # <step name> [<ninja target>]
  take_snapshot "$generated" "$object" "$program"
  ninja -C "$bin" "${@:2}" >"$log" 2>&1 || { cat "$log" >&2; fail "$1: build failed"; }
  [ -n "$object" ] || object=$(find "$bin" -name '*capsule_generated.c.o' -print)
  expect_nothing_ran "$1"
}
expect_regenerated() { expect_in "$log" "podwright: wrote capsule_generated.c" "$1"; }
expect_nothing_built() {  # <step name>
  expect_snapshot "$1"
}
expect_idle() {  # <step name>
  expect_in "$log" "ninja: no work to do." "$1"
  expect_nothing_built "$1"
}
list_capsules() { check_capsule_list "$program" "$@"; }  # <step name> <count>

echo "== the Meson example on the sample tree"
new_project "$work/project" "$work/project/capsules"
caps=$project/capsules
copy_sample_tree "$caps"

build "first build"
expect_regenerated "first build"
list_capsules "first build" 5
build "no change"
expect_idle "no change"

find "$caps" -type f -exec touch {} +
build "every capsule touched"
expect_regenerated "every capsule touched"
expect_nothing_built "every capsule touched"
build "after the touch"
expect_idle "after the touch"

cp "$work/list.txt" "$work/list.before"
printf 'Z' >>"$caps/logo.bin"
build "file edited"
expect_regenerated "file edited"
list_capsules "file edited" 5
expect_in "$work/list.txt" "] logo.bin  36 bytes" "file edited"
build "no change after an edit"
expect_idle "no change after an edit"

printf 'added\n' >"$caps/sub/added.bin"
touch -d @1000000000 "$caps/sub/added.bin"  # an old time, as an unpacked archive gives
build "file added in a sub-folder"
list_capsules "file added in a sub-folder" 6
expect_in "$work/list.txt" "] sub:added.bin  " "file added in a sub-folder"
mv "$caps/sub/added.bin" "$caps/sub/renamed.bin"
build "file renamed in a sub-folder"
list_capsules "file renamed in a sub-folder" 6
expect_in "$work/list.txt" "] sub:renamed.bin  " "file renamed in a sub-folder"
rm "$caps/sub/renamed.bin"
build "file removed from a sub-folder"
list_capsules "file removed from a sub-folder" 5
expect_not_in "$work/list.txt" "renamed.bin" "file removed from a sub-folder"
build "no change after the sub-folder"
expect_idle "no change after the sub-folder"

echo "== the Meson example through a capsule folder that is a symbolic link"
main_project=$project
linked=$work/linked-tree
cp -R "$source_dir/examples/capsules" "$linked"
new_project "$work/linked" "$linked"
build "linked: first build"
list_capsules "linked: first build" 4
build "linked: no change"
expect_idle "linked: no change"
printf 'more\n' >>"$project/capsules/logo.bin"
build "linked: edited through the link"
expect_regenerated "linked: edited through the link"
list_capsules "linked: edited through the link" 4
expect_in "$work/list.txt" "] logo.bin  40 bytes" "linked: edited through the link"
build "linked: no change after the edit"
expect_idle "linked: no change after the edit"

echo "== the Meson example with names a build file or the shell could misread"
use_project "$main_project"
add_odd_names "$caps"
total=$((5 + ${#odd_names[@]} + 1))
build "odd names added"
expect_regenerated "odd names added"
list_capsules "odd names added" "$total"
# The dependency file cannot list these names: every build runs podwright,
# which keeps its output, and nothing else.
build "no change with odd names"
expect_regenerated "no change with odd names"
expect_nothing_built "no change with odd names"
# Each name edited; only the source is built, to keep this loop short.
for name in "${odd_names[@]}"; do
  shown=$(printf '%q' "$name")
  cp "$generated" "$work/previous.c"
  printf 'more\n' >>"$caps/$name"
  build "$shown edited" capsule_generated.c
  ! cmp -s "$generated" "$work/previous.c" || fail "$shown edited: source not regenerated"
done
build "odd names edited"
list_capsules "odd names edited" "$total"

echo "meson: ok"
