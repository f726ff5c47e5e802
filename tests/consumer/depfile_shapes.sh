#!/usr/bin/env bash
# Paths whose bytes the dependency file could write, but whose shape GNU make
# reads as something else: a name that ends in a space (its escape runs into
# make's line joining), and a hidden folder at the top of a tree given as
# ".", "./", "././" or ".//" (make drops the leading "./" and reads
# ".IGNORE", ".SUFFIXES", ".c.o" ... as a special target or a suffix rule).
# Each case is one such entry in a small tree, built with real make (the
# README's -include form) and Ninja (depfile, restat), from the folder the
# tree is named from.
#
# After each: three builds succeed; a `check` target whose recipe fails
# still fails; make's built-in %.o: %.c still compiles the output; an edit
# of a plain file regenerates; the build leaves no file of its own making
# (make once created an empty `.sh`); removing the odd entry, the next build
# succeeds and regenerates.
#
# usage: depfile_shapes.sh <podwright binary> <podwright source dir> [make|ninja]
# (both by default)
set -euo pipefail

tools=("${3:-make}")
if [ -z "${3-}" ]; then tools+=(ninja); fi
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

for tool_name in "${tools[@]}"; do
  command -v "$tool_name" >/dev/null || fail "$tool_name is not installed"
done
command -v cc >/dev/null || fail "cc is not installed"
start_tool_test depfile-shapes "$1" "$2"

# <entry below the tree>|<tree as given>. An entry ending in "/" is a
# folder, which the walk enters and lists (hidden ones too); the file "x"
# goes inside it.
cases=(
  'notes |caps'
  'two  |caps'
  'zzz |caps'
  'dir /|caps'
  'notes |.'
)
for entry in .IGNORE/ .SILENT/ .ONESHELL/ .SUFFIXES/ .POSIX/ .NOTPARALLEL/ .c/ .c.o/ .sh/; do
  for base in . ./ ././ .// caps; do
    cases+=("$entry|$base")
  done
done

# The project: the tree in $project/caps, the output and its dependency file
# in $project/out. A tree given as "." or its spellings is built from inside
# it; "caps" from the project folder.
new_case() {  # <entry> <base>
  project=$work/case
  rm -rf "$project"
  mkdir -p "$project/caps" "$project/out"
  printf 'plain\n' >"$project/caps/plain.bin"
  printf 'zz\n' >"$project/caps/zz.bin"
  odd=$project/caps/${1%/}
  if [[ $1 == */ ]]; then
    mkdir "$odd"
    printf 'inside\n' >"$odd/x"
  else
    printf 'odd\n' >"$odd"
  fi
  case $2 in
    caps) run_dir=$project out=out ;;
    *) run_dir=$project/caps out=../out ;;
  esac
  cat >"$project/Makefile" <<MAKE
CAPSULES := $2
CAPSULE_C := $out/gen.c
CFLAGS := -I$source_dir/examples/include

all: $out/gen.o

\$(CAPSULE_C):
	$tool --depfile \$@.d \$(CAPSULES) \$@

-include \$(CAPSULE_C).d

check:
	false
MAKE
  cat >"$project/build.ninja" <<NINJA
rule podwright
  command = $tool --depfile \$out.d \$tree \$out
  depfile = \$out.d
  deps = gcc
  restat = 1
rule cc
  command = cc -I$source_dir/examples/include -c \$in -o \$out
build $out/gen.c: podwright
  tree = $2
build $out/gen.o: cc $out/gen.c
NINJA
}

run_tool() {  # <what> <make or ninja arguments>...
  local what=$1
  shift
  case $tool_name in
    make) (cd "$run_dir" && make -f "$project/Makefile" "$@") ;;
    ninja) (cd "$run_dir" && ninja -f "$project/build.ninja" "$@") ;;
  esac >"$log" 2>&1 || { cat "$log" >&2; fail "$label: $what failed"; }
}

# What the build made besides its own outputs: nothing.
listing() {
  (cd "$project" && find . -path ./out -prune -o -name '.ninja_*' -prune -o -print | sort)
}

expect_listing() {  # <what>
  [ "$(listing)" = "$before" ] ||
    fail "$label: $1 made files: $(diff <(printf '%s\n' "$before") <(listing) | grep '^>')"
}

for tool_name in "${tools[@]}"; do
  log=$work/$tool_name.log
  for entry_base in "${cases[@]}"; do
    entry=${entry_base%|*}
    base=${entry_base##*|}
    label="$tool_name: '$entry' in tree '$base'"
    new_case "$entry" "$base"
    before=$(listing)
    for build in first second third; do
      run_tool "$build build"
    done
    [ -s "$project/out/gen.o" ] || fail "$label: no object"
    if [ "$tool_name" = make ]; then
      if (cd "$run_dir" && make -f "$project/Makefile" check) >"$log" 2>&1; then
        fail "$label: a failing recipe was ignored"
      fi
      rm "$project/out/gen.o"
      run_tool "the built-in compile" "$out/gen.o"
      [ -s "$project/out/gen.o" ] || fail "$label: the built-in compile made no object"
    fi
    cp "$project/out/gen.c" "$work/previous.c"
    printf 'more\n' >>"$project/caps/zz.bin"
    run_tool "the build after an edit"
    ! cmp -s "$project/out/gen.c" "$work/previous.c" || fail "$label: an edit did not regenerate"
    expect_listing "the builds"
    cp "$project/out/gen.c" "$work/previous.c"
    rm -r "$odd"
    before=$(listing)
    run_tool "the build after the odd entry was removed"
    run_tool "the build after that"
    ! cmp -s "$project/out/gen.c" "$work/previous.c" || fail "$label: removing it did not regenerate"
    expect_listing "the builds after the removal"
  done
  echo "$tool_name: ok"
done
echo "depfile shapes: ok"
