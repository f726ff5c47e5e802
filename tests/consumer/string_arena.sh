#!/usr/bin/env bash
# podwright_add_capsules(... STRING_ARENA) as a consumer uses it, under every
# generator that is installed: examples/consumer's program, built once on
# the byte list and once on the string arena, must read back the same
# capsules, lengths, hashes and arena size, for a tree that holds every byte
# value in a capsule longer than the 4095 characters ISO C promises for a
# literal, under -Wall -Wextra -Werror. Adding or dropping STRING_ARENA must
# regenerate the source at the next build although the tree is unchanged.
#
# usage: string_arena.sh <podwright build dir> <podwright source dir> <cmake>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

start_consumer_test string-arena "$@"

tree=$work/caps
cp -R "$source_dir/examples/capsules" "$tree"
for ((byte = 0; byte < 256; ++byte)); do
  printf -v hex %02x "$byte"
  printf '%b' "\\x$hex"
done >"$work/every-byte"
for ((i = 0; i < 20; ++i)); do cat "$work/every-byte"; done >"$tree/every-byte.bin"

# Two programs from examples/consumer/main.c: one always on the byte list,
# one whose form the configure chooses.
project=$work/project
write_two_form_project "$project" string_arena

available_generators

for generator in "${generators[@]}"; do
  echo "== STRING_ARENA with $generator"
  tag=${generator// /_}
  bin=$work/build-$tag
  log=$work/build-$tag.log
  chosen=$bin/chosen_capsules.c

  configure() {  # <FORM>
    "$cmake" -S "$project" -B "$bin" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
      -DSOURCE="$source_dir" -DTREE="$tree" -DFORM="$1" \
      -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/configure.log" 2>&1 ||
      { cat "$work/configure.log" >&2; fail "configure with FORM=$1"; }
  }
  build() {  # <step name>
    "$cmake" --build "$bin" >"$log" 2>&1 || { cat "$log" >&2; fail "$1: build failed"; }
  }
  expect_form() {  # <step name> <first line of the arena>
    grep -qxF -- "$2" "$chosen" || fail "$1: no '$2' in the generated source"
  }
  # Both programs check every capsule's hash, the directory hash and that
  # the capsules fill the arena, and must print the same lines.
  expect_same_capsules() {  # <step name>
    "$bin/byte_list" >"$work/byte_list.txt" || { cat "$work/byte_list.txt" >&2; fail "$1: byte list"; }
    "$bin/chosen" >"$work/chosen.txt" || { cat "$work/chosen.txt" >&2; fail "$1: chosen form"; }
    expect_in "$work/byte_list.txt" "directory: 5 capsule(s)" "$1"
    expect_in "$work/byte_list.txt" "] every-byte.bin  5120 bytes" "$1"
    diff "$work/byte_list.txt" "$work/chosen.txt" >&2 || fail "$1: the two forms read back differently"
  }

  configure STRING_ARENA
  build "string arena"
  expect_form "string arena" "const uint8_t capsule_arena[] ="
  expect_same_capsules "string arena"

  configure ""
  build "STRING_ARENA dropped"
  expect_in "$log" "podwright: wrote $chosen" "STRING_ARENA dropped"
  expect_form "STRING_ARENA dropped" "const uint8_t capsule_arena[] = {"
  expect_same_capsules "STRING_ARENA dropped"

  configure STRING_ARENA
  build "STRING_ARENA added back"
  expect_in "$log" "podwright: wrote $chosen" "STRING_ARENA added back"
  expect_form "STRING_ARENA added back" "const uint8_t capsule_arena[] ="

  configure STRING_ARENA
  build "configured again, no change"
  expect_not_in "$log" "podwright: wrote" "configured again, no change"
done
echo "string arena: ok"
