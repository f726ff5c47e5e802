#!/usr/bin/env bash
# podwright_add_capsules(... ALIGN <n> ARENA_SECTION <name>) as a consumer
# uses it, under every generator that is installed: examples/consumer's
# program, built on the plain byte list and on each form with the options,
# must read back the same capsules (only the arena's size differs); the
# program's arena lies in the named section, allocated and not writable; an
# unchanged tree runs nothing, and a new ALIGN regenerates. A wrong value
# stops the configure with the tool's own words.
#
# usage: placement.sh <podwright build dir> <podwright source dir> <cmake>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

start_consumer_test placement "$@"
command -v readelf >/dev/null || fail "readelf is not installed (binutils)"

tree=$work/caps
cp -R "$source_dir/examples/capsules" "$tree"
# First in walk order, so that the next capsule starts 4089 or 57 bytes on.
printf 'seven b' >"$tree/aa-odd.bin"

project=$work/project
write_two_form_project "$project" placement

available_generators

for generator in "${generators[@]}"; do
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
  # The same capsule lines; the chosen program's directory line says ok.
  expect_same_capsules() {  # <step name>
    "$bin/byte_list" >"$work/byte_list.txt" || { cat "$work/byte_list.txt" >&2; fail "$1: byte list"; }
    "$bin/chosen" >"$work/chosen.txt" || { cat "$work/chosen.txt" >&2; fail "$1: chosen form"; }
    diff <(grep -v '^directory:' "$work/byte_list.txt") <(grep -v '^directory:' "$work/chosen.txt") >&2 ||
      fail "$1: the capsules read back differently"
    grep -q '^directory: .*  ok$' "$work/chosen.txt" || fail "$1: $(tail -1 "$work/chosen.txt")"
  }
  # The section's flags as readelf shows them.
  expect_section() {  # <step name> <section>
    local flags
    flags=$(readelf -SW "$bin/chosen" | awk -v s="$2" '$2 == s || $3 == s {
      for (i = 1; i <= NF; ++i) if ($i == "PROGBITS") { print $(i + 5); exit } }')
    case $flags in
      *W* | *X* | "") fail "$1: section $2 flagged '$flags' in the program" ;;
      *A*) ;;
      *) fail "$1: section $2 flagged '$flags' in the program" ;;
    esac
  }

  for form in "" STRING_ARENA INCBIN_ARENA; do
    echo "== ALIGN 4096 ARENA_SECTION capsules ${form:-(byte list)} with $generator"
    configure "ALIGN;4096;ARENA_SECTION;capsules${form:+;$form}"
    build "$form aligned"
    expect_in "$log" "Generating capsule directory $chosen" "$form aligned"
    expect_same_capsules "$form aligned"
    expect_section "$form aligned" capsules
    grep -qF '4089 zero byte(s) of padding before it' "$chosen" ||
      fail "$form aligned: no padding in $chosen"

    build "$form nothing changed"
    expect_not_in "$log" "Generating capsule directory" "$form nothing changed"

    configure "ALIGN;64;ARENA_SECTION;.init.rodata${form:+;$form}"
    build "$form ALIGN changed"
    expect_in "$log" "Generating capsule directory $chosen" "$form ALIGN changed"
    expect_same_capsules "$form ALIGN changed"
    grep -qF '57 zero byte(s) of padding before it' "$chosen" ||
      fail "$form ALIGN changed: not 64 bytes apart"
  done
  rm -rf "$bin"
done

# Wrong values stop the configure, in the tool's words.
generator=${generators[0]}
while IFS='|' read -r form expected; do
  echo "== FORM=$form"
  if "$cmake" -S "$project" -B "$work/wrong" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
    -DSOURCE="$source_dir" -DTREE="$tree" -DFORM="$form" >"$work/wrong.log" 2>&1; then
    fail "FORM=$form configured"
  fi
  # CMake wraps a long message over lines.
  tr -s ' \n' '  ' <"$work/wrong.log" >"$work/wrong.txt"
  expect_in "$work/wrong.txt" "$expected" "FORM=$form"
  rm -rf "$work/wrong"
done <<'CASES'
ALIGN;24|podwright_add_capsules: --align takes a power of two from 1 to 65536, not '24'
ALIGN;016|podwright_add_capsules: --align takes a power of two from 1 to 65536, not '016'
ALIGN|podwright_add_capsules: --align needs a power of two from 1 to 65536
ARENA_SECTION|podwright_add_capsules: --arena-section needs a section name
ARENA_SECTION;a-b|podwright_add_capsules: --arena-section takes a section name of letters,
ARENA_SECTION;.data.capsules|podwright_add_capsules: --arena-section cannot use '.data.capsules'
ARENA_SECTION;.bss|podwright_add_capsules: --arena-section cannot use '.bss': the compiler keeps that section all zero, with no bytes
ARENA_SECTION;.rodata.capsules|podwright_add_capsules: --arena-section cannot use '.rodata.capsules': the compiler puts other objects there (under -fdata-sections, .rodata.X holds the object X), so the arena would not be alone in it
ARENA_SECTION;.opd|podwright_add_capsules: --arena-section cannot use '.opd': the compiler or linker makes that section writable
CASES

echo "placement: all checks passed"
