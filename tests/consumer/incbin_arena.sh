#!/usr/bin/env bash
# podwright_add_capsules(... INCBIN_ARENA) as a consumer uses it, under every
# generator that is installed: examples/consumer's program, built once on
# the byte list and once on the incbin form, must read back the same
# capsules, lengths, hashes and arena size, under -Wall -Wextra -Werror, with
# the build folder's path holding a space (CAPSULE_ARENA_DIR is a C string
# on the compiler's command line), plainly and under -flto. A changed tree
# must give a new companion file and rebuild the program; only the newest
# companion stays. STRING_ARENA with INCBIN_ARENA stops the configure.
#
# usage: incbin_arena.sh <podwright build dir> <podwright source dir> <cmake>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

start_consumer_test incbin-arena "$@"

make_every_byte_tree 1

project=$work/project
write_two_form_project "$project" incbin_arena

available_generators

for generator in "${generators[@]}"; do
  for flags in "-Wall -Wextra -Werror" "-Wall -Wextra -Werror -O2 -flto"; do
    echo "== INCBIN_ARENA with $generator, $flags"
    tag=${generator// /_}${flags//[ =-]/_}
    bin="$work/build with space $tag"
    log=$work/build-$tag.log
    chosen=$bin/chosen_capsules.c

    configure() { configure_two_forms "$1" "$flags"; }  # <FORM>
    companions() { (cd "$bin" && find . -maxdepth 1 -name 'chosen_capsules.c.*.arena' | sort); }

    configure INCBIN_ARENA
    build_two_forms "incbin arena"
    grep -qF '.incbin' "$chosen" || fail "incbin arena: no .incbin in the generated source"
    [ "$(companions | wc -l)" = 1 ] || fail "incbin arena: not one companion: $(companions)"
    expect_same_capsules "incbin arena" "] every-byte.bin  256 bytes"
    first=$(companions)

    printf 'more bytes' >>"$tree/every-byte.bin"
    build_two_forms "tree changed"
    expect_in "$log" "Generating capsule directory $chosen" "tree changed"
    [ "$(companions | wc -l)" = 1 ] && [ "$(companions)" != "$first" ] ||
      fail "tree changed: the companions are: $(companions)"
    expect_same_capsules "tree changed" "] every-byte.bin  266 bytes"

    build_two_forms "nothing changed"
    expect_not_in "$log" "Generating capsule directory" "nothing changed"

    configure ""
    build_two_forms "INCBIN_ARENA dropped"
    expect_in "$log" "Generating capsule directory $chosen" "INCBIN_ARENA dropped"
    grep -qxF 'const uint8_t capsule_arena[] = {' "$chosen" || fail "INCBIN_ARENA dropped: no byte list"
    expect_same_capsules "INCBIN_ARENA dropped" "] every-byte.bin  266 bytes"

    configure INCBIN_ARENA
    build_two_forms "INCBIN_ARENA added back"
    expect_in "$log" "Generating capsule directory $chosen" "INCBIN_ARENA added back"
    expect_same_capsules "INCBIN_ARENA added back" "] every-byte.bin  266 bytes"
    head -c 256 "$tree/every-byte.bin" >"$work/cut" && mv "$work/cut" "$tree/every-byte.bin"
  done
done

echo "== STRING_ARENA with INCBIN_ARENA"
if "$cmake" -S "$project" -B "$work/both" -DCMAKE_PREFIX_PATH="$prefix" -DSOURCE="$source_dir" \
  -DTREE="$tree" -DFORM="STRING_ARENA;INCBIN_ARENA" >"$work/both.log" 2>&1; then
  fail "STRING_ARENA with INCBIN_ARENA configured"
fi
expect_in "$work/both.log" "STRING_ARENA and INCBIN_ARENA are two forms" \
  "STRING_ARENA with INCBIN_ARENA (CMake wraps the rest)"
echo "incbin arena: ok"
