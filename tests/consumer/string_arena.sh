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

make_every_byte_tree 20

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

  configure() { configure_two_forms "$1" "-Wall -Wextra -Werror"; }  # <FORM>
  expect_form() {  # <step name> <first line of the arena>
    grep -qxF -- "$2" "$chosen" || fail "$1: no '$2' in the generated source"
  }
  capsules_as_listed() {  # <step name>
    expect_same_capsules "$1" "directory: 5 capsule(s)" "] every-byte.bin  5120 bytes"
  }

  configure STRING_ARENA
  build_two_forms "string arena"
  expect_form "string arena" "const uint8_t capsule_arena[] ="
  capsules_as_listed "string arena"

  configure ""
  build_two_forms "STRING_ARENA dropped"
  expect_in "$log" "Generating capsule directory $chosen" "STRING_ARENA dropped"
  expect_form "STRING_ARENA dropped" "const uint8_t capsule_arena[] = {"
  capsules_as_listed "STRING_ARENA dropped"

  configure STRING_ARENA
  build_two_forms "STRING_ARENA added back"
  expect_in "$log" "Generating capsule directory $chosen" "STRING_ARENA added back"
  expect_form "STRING_ARENA added back" "const uint8_t capsule_arena[] ="

  configure STRING_ARENA
  build_two_forms "configured again, no change"
  expect_not_in "$log" "Generating capsule directory" "configured again, no change"
done
echo "string arena: ok"
