#!/usr/bin/env bash
# podwright's dependency file as real GNU make and real Ninja read it: the
# manual's Make snippet (which -includes the file) and its Ninja example
# (depfile, restat = 1), each followed by a step standing for the compile,
# on a tree that holds one name of a table at a time.
#
# A name the dependency file can list: an edit of the file regenerates, and
# a build with nothing changed runs nothing. A name it cannot list (make or
# Ninja would misread it): every build runs podwright and nothing else, an
# edit still regenerates, and no name is ever run as a command. A file added,
# removed or renamed in a sub-folder regenerates.
#
# usage: depfile_names.sh <podwright binary> <podwright source dir> [make|ninja]
# (both by default)
set -euo pipefail

tool=$(realpath "$1")
source_dir=$(realpath "$2")
tools=("${3:-make}")
if [ -z "${3-}" ]; then tools+=(ninja); fi
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

for tool_name in "${tools[@]}"; do
  command -v "$tool_name" >/dev/null || fail "$tool_name is not installed"
done
make_work_dir depfile-names
PATH="$(dirname "$tool"):$PATH"

listed_names=('plain.bin' 'space name.bin' 'two  spaces.bin' 'utf-8 é 日本.bin')
unlisted_names=('hash#name.bin' 'dollar$name.bin' '$(HOME).bin' 'colon:name.bin' 'semi;colon.bin'
                'equals=name.bin' 'percent%name.bin' 'back\slash.bin' $'line\nfeed.bin'
                'x;touch PWNED')

# Paths inside each project, as the manual's examples name them.
generated=build/capsule_generated.c
copied=build/copy.c

# A project of the manual's example for <tool> (make or ninja) with a step
# after it that copies the generated source, as a compile would read it.
new_project() {  # <tool>
  project=$work/$1
  mkdir -p "$project"
  cp -R "$source_dir/examples/capsules" "$project/capsules"
  mkdir "$project/capsules/sub"
  local name
  for name in "${listed_names[@]}"; do
    printf '%s\n' "$name" >"$project/capsules/$name"
    printf 'sub %s\n' "$name" >"$project/capsules/sub/$name"
  done
  case $1 in
    make)
      {
        printf 'all: %s\n\n' "$copied"
        manual_block "$source_dir/doc/manual.md" "Use from Make" make
        printf '\n%s: %s\n\tcp %s %s\n' "$copied" "$generated" "$generated" "$copied"
      } >"$project/Makefile"
      grep -q 'podwright --depfile' "$project/Makefile" || fail "no Make snippet in the manual"
      ;;
    ninja)
      {
        manual_block "$source_dir/doc/manual.md" "Use from Ninja" ninja
        printf '\nrule copy\n  command = cp $in $out\n  description = copy $out\n'
        printf 'build %s: copy %s\n' "$copied" "$generated"
      } >"$project/build.ninja"
      grep -q 'podwright --depfile' "$project/build.ninja" || fail "no Ninja example in the manual"
      ;;
  esac
}

# One build with <tool>; sets what the checks below compare against.
build() {  # <step name>
  take_snapshot "$project/$generated" "$project/$copied"
  cp "$project/$generated" "$work/previous.c" 2>/dev/null || : >"$work/previous.c"
  case $tool_name in
    make) (cd "$project" && make) >"$log" 2>&1 || { cat "$log" >&2; fail "$1: make failed"; } ;;
    ninja) (cd "$project" && ninja) >"$log" 2>&1 || { cat "$log" >&2; fail "$1: ninja failed"; } ;;
  esac
}
expect_regenerated() {  # <step name>
  expect_in "$log" "podwright: wrote $generated" "$tool_name: $1"
  ! cmp -s "$project/$generated" "$work/previous.c" || fail "$tool_name: $1: source unchanged"
  # The step after it ran: the copy is newer than the source before the build.
  [ "$project/$copied" -nt "$work/previous.c" ] || fail "$tool_name: $1: the copy did not run"
}
# podwright ran, kept its output, and nothing after it ran.
expect_kept() {  # <step name>
  expect_in "$log" "podwright: wrote $generated" "$tool_name: $1"
  expect_snapshot "$tool_name: $1"
}
expect_idle() {  # <step name>
  expect_not_in "$log" "podwright" "$tool_name: $1"
  if [ "$tool_name" = ninja ]; then expect_in "$log" "ninja: no work to do." "$tool_name: $1"; fi
  expect_snapshot "$tool_name: $1"
}

for tool_name in "${tools[@]}"; do
  echo "== $tool_name"
  new_project "$tool_name"
  log=$work/$tool_name.log
  caps=$project/capsules

  build "first build"
  expect_in "$log" "podwright: wrote $generated" "$tool_name: first build"
  build "no change"
  expect_idle "no change"

  for name in "${listed_names[@]}"; do
    for file in "$name" "sub/$name"; do
      shown=$(printf '%q' "$file")
      printf 'more\n' >>"$caps/$file"
      build "$shown edited"
      expect_regenerated "$shown edited"
    done
  done
  build "no change after the edits"
  expect_idle "no change after the edits"

  # An added file carries an old time, as an unpacked archive gives: only its
  # folder's date tells.
  printf 'added\n' >"$caps/sub/added.bin"
  touch -d @1000000000 "$caps/sub/added.bin"
  build "file added in a sub-folder"
  expect_regenerated "file added in a sub-folder"
  mv "$caps/sub/added.bin" "$caps/sub/renamed.bin"
  build "file renamed in a sub-folder"
  expect_regenerated "file renamed in a sub-folder"
  rm "$caps/sub/renamed.bin"
  build "file removed from a sub-folder"
  expect_regenerated "file removed from a sub-folder"
  build "no change after the sub-folder"
  expect_idle "no change after the sub-folder"

  for name in "${unlisted_names[@]}"; do
    shown=$(printf '%q' "$name")
    printf 'odd\n' >"$caps/sub/$name"
    touch -d @1000000000 "$caps/sub/$name"
    build "$shown added"
    expect_regenerated "$shown added"
    build "no change with $shown"
    expect_kept "no change with $shown"
    printf 'more\n' >>"$caps/sub/$name"
    build "$shown edited"
    expect_regenerated "$shown edited"
    rm "$caps/sub/$name"
    build "$shown removed"
    expect_regenerated "$shown removed"
    build "no change after $shown removed"
    expect_idle "no change after $shown removed"
    expect_nothing_ran "$tool_name: $shown"
  done
  expect_nothing_ran "$tool_name"
  echo "$tool_name: ok"
done
echo "depfile names: ok"
