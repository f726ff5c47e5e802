#!/usr/bin/env bash
# The manual's Make snippet, taken from the manual itself and run with real
# make on a fresh folder, with rules that compile the generated source into
# examples/consumer's program as a kernel's Makefile would. It must create
# the output's folder; regenerate the source, and the program show the new
# bytes, when a file of the tree is edited, added, removed or renamed (also
# in a sub-folder, and through a capsule folder that is a symbolic link);
# after a touch with no change run podwright once and recompile nothing; do
# nothing when nothing changed; and never run a file name, whatever it holds.
#
# usage: make_snippet.sh <podwright binary> <podwright source dir>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

command -v make >/dev/null || fail "make is not installed"
start_tool_test make-snippet "$@"

generated=build/capsule_generated.c
object=build/capsule_generated.o
program=build/capsule_list

# A project of the snippet and examples/consumer's program; its capsule
# folder is <tree>, or a link to it.
new_project() {  # <project> <tree>
  project=$1
  copy_example_program "$project" "$2"
  {
    printf 'all: %s\n\n' "$program"
    manual_block "$source_dir/doc/manual.md" "Use from Make" make
    cat <<'MAKE'

build/capsule_generated.o: build/capsule_generated.c
	$(CC) -c -Wall -Wextra -Werror -Iinclude -o $@ $<
build/main.o: main.c
	@mkdir -p $(@D)
	$(CC) -c -Wall -Wextra -Werror -Iinclude -o $@ $<
build/capsule_list: build/main.o build/capsule_generated.o
	$(CC) -o $@ $^
MAKE
  } >"$project/Makefile"
  grep -q 'podwright --depfile' "$project/Makefile" || fail "no Make snippet in the manual"
}

log=$work/make.log
run_make() {  # <step name> [<make target>]
  take_snapshot "$project/$generated" "$project/$object" "$project/$program"
  make --no-print-directory -C "$project" "${@:2}" >"$log" 2>&1 ||
    { cat "$log" >&2; fail "$1: make failed"; }
  expect_nothing_ran "$1"
}
expect_regenerated() { expect_in "$log" "podwright: wrote $generated" "$1"; }
# podwright ran and kept the source: nothing was recompiled or relinked.
expect_kept() {  # <step name>
  expect_regenerated "$1"
  expect_snapshot "$1"
}
expect_idle() {  # <step name>
  expect_not_in "$log" "podwright" "$1"
  expect_snapshot "$1"
}
list_capsules() { check_capsule_list "$project/$program" "$@"; }  # <step name> <count>
expect_listed() {  # <step name> <fixed text>
  expect_in "$work/list.txt" "$2" "$1"
}

echo "== the snippet on the sample tree"
new_project "$work/project" "$work/project/capsules"
caps=$project/capsules
copy_sample_tree "$caps"

run_make "fresh tree"
expect_regenerated "fresh tree"
list_capsules "fresh tree" 5
run_make "no change"
expect_idle "no change"

find "$caps" -type f -exec touch {} +
run_make "every capsule touched"
expect_kept "every capsule touched"
# make has no restat, but the stamp podwright dated is newer than the
# touched files: nothing runs.
run_make "after the touch"
expect_idle "after the touch"

cp "$work/list.txt" "$work/list.before"
printf 'Z' >>"$caps/logo.bin"
run_make "file edited"
expect_regenerated "file edited"
list_capsules "file edited" 5
! cmp -s "$work/list.txt" "$work/list.before" || fail "file edited: the program shows the old bytes"
run_make "no change after an edit"
expect_idle "no change after an edit"

printf 'added\n' >"$caps/sub/added.bin"
touch -d @1000000000 "$caps/sub/added.bin"  # an old time, as an unpacked archive gives
run_make "file added in a sub-folder"
list_capsules "file added in a sub-folder" 6
expect_listed "file added in a sub-folder" "] sub:added.bin  "
mv "$caps/sub/added.bin" "$caps/sub/renamed.bin"
run_make "file renamed in a sub-folder"
list_capsules "file renamed in a sub-folder" 6
expect_listed "file renamed in a sub-folder" "] sub:renamed.bin  "
rm "$caps/sub/renamed.bin"
run_make "file removed from a sub-folder"
list_capsules "file removed from a sub-folder" 5
expect_not_in "$work/list.txt" "renamed.bin" "file removed from a sub-folder"
run_make "no change after the sub-folder"
expect_idle "no change after the sub-folder"

echo "== the snippet through a capsule folder that is a symbolic link"
linked=$work/linked-tree
cp -R "$source_dir/examples/capsules" "$linked"
main_project=$project
new_project "$work/linked" "$linked"
run_make "linked: first build"
list_capsules "linked: first build" 4
run_make "linked: no change"
expect_idle "linked: no change"
printf 'more\n' >>"$project/capsules/logo.bin"
run_make "linked: edited through the link"
expect_regenerated "linked: edited through the link"
list_capsules "linked: edited through the link" 4
expect_listed "linked: edited through the link" "] logo.bin  40 bytes"
run_make "linked: no change after the edit"
expect_idle "linked: no change after the edit"

echo "== the snippet with names make and the shell could misread"
project=$main_project
add_odd_names "$caps"
total=$((5 + ${#odd_names[@]} + 1))
run_make "odd names added"
expect_regenerated "odd names added"
list_capsules "odd names added" "$total"
# The dependency file cannot list these names: every make runs podwright,
# which keeps its output, and nothing else.
run_make "no change with odd names"
expect_kept "no change with odd names"

# Each name edited, removed and added back; only the source is made, and
# its capsule count read, to keep this loop short.
for name in "${odd_names[@]}"; do
  shown=$(printf '%q' "$name")
  cp "$project/$generated" "$work/previous.c"
  printf 'more\n' >>"$caps/$name"
  run_make "$shown edited" "$generated"
  ! cmp -s "$project/$generated" "$work/previous.c" || fail "$shown edited: source not regenerated"
  rm "$caps/$name"
  run_make "$shown removed" "$generated"
  expect_in "$project/$generated" " * Capsule count: $((total - 1))" "$shown removed"
  contents_of "$name" >"$caps/$name"
  touch -d @1000000000 "$caps/$name"
  run_make "$shown added" "$generated"
  expect_in "$project/$generated" " * Capsule count: $total" "$shown added"
done
run_make "odd names, all back"
list_capsules "odd names, all back" "$total"
run_make "no change at the end"
expect_kept "no change at the end"

echo "make snippet: ok"
