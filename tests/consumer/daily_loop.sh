#!/usr/bin/env bash
# The daily loop of a kernel developer, counted: under one build tool, with
# the glue the manual shows for it, how often podwright runs and how often
# the generated source is compiled, build after build. A wrapper in place of
# podwright notes each run (and fails once when told to), a wrapper in place
# of the C compiler notes each compile of the generated source.
#
#   first build                        podwright once, one compile
#   a capsule touched                  podwright at most once, no compile
#   an edit, an addition, a removal,   podwright once, one compile, in that
#   a rename, the source deleted       same build
#   a change and a failed podwright    the build fails; the next one runs
#                                      podwright and compiles
#   after each of those                nothing runs
#
# Tools: "Unix Makefiles" and Ninja (CMake's podwright_add_capsules and
# podwright_add_manifest, whose runs are counted too), make and make-j (the
# manual's Make example, serial and with -j8), ninja (the manual's Ninja
# example) and meson (the manual's Meson example).
#
# usage: daily_loop.sh <podwright binary> <podwright source dir> <cmake> <tool>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

cmake=$3
tool_name=$4
start_tool_test daily-loop "$1" "$2"

runs=$work/runs
compiles=$work/compiles
mkdir "$work/bin"
# Stands for podwright: notes the output of each run, and fails a run for
# the generated source without running once while $work/fail-once exists,
# as a killed or failed run would leave things (no stamp dated, no output
# written).
cat >"$work/bin/podwright" <<EOF
#!/bin/sh
for word; do output=\$word; done
printf '%s\n' "\$output" >>"$runs"
if [ -e "$work/fail-once" ] && [ "\${output%capsule_generated.c}" != "\$output" ]; then
  rm "$work/fail-once"
  echo "podwright stand-in: failing once" >&2
  exit 1
fi
exec "$tool" "\$@"
EOF
# Stands for the C compiler: notes each compile of the generated source.
cat >"$work/bin/cc" <<EOF
#!/bin/sh
for word; do
  case \$word in *capsule_generated.c) printf '%s\n' "\$word" >>"$compiles" ;; esac
done
exec gcc "\$@"
EOF
chmod +x "$work/bin/podwright" "$work/bin/cc"
PATH="$work/bin:$PATH"

project=$work/project
tree=$project/capsules
mkdir -p "$project"
cp "$source_dir/examples/consumer/main.c" "$project/main.c"
cp -R "$source_dir/examples/include" "$project/include"
cp -R "$source_dir/examples/capsules" "$tree"
mkdir "$tree/sub"
printf 'sub\n' >"$tree/sub/first.bin"
capsule_count=5

manifest=
case $tool_name in
  "Unix Makefiles" | Ninja)
    command -v "$cmake" >/dev/null || fail "cmake is not installed"
    cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(daily_loop LANGUAGES C)
add_executable(podwright::podwright IMPORTED)
set_target_properties(podwright::podwright PROPERTIES IMPORTED_LOCATION "$work/bin/podwright")
include("$source_dir/cmake/podwrightFunctions.cmake")
add_executable(kernel main.c)
target_include_directories(kernel PRIVATE include)
podwright_add_capsules(kernel DIR capsules OUTPUT capsule_generated.c)
podwright_add_manifest(blocks DIR capsules OUTPUT BLOCKS.md ALL)
CMAKE
    bin=$project/build
    "$cmake" -S "$project" -B "$bin" -G "$tool_name" -DCMAKE_C_COMPILER="$work/bin/cc" \
      >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure"; }
    build_command=("$cmake" --build "$bin")
    generated=$bin/capsule_generated.c
    manifest=$bin/BLOCKS.md
    program=$bin/kernel
    ;;
  make | make-j)
    command -v make >/dev/null || fail "make is not installed"
    {
      printf 'all: build/kernel\n\n'
      manual_block "$source_dir/doc/manual.md" "Use from Make" make
      cat <<'MAKE'

build/capsule_generated.o: build/capsule_generated.c
	$(CC) -c -Iinclude -o $@ $<
build/main.o: main.c
	@mkdir -p $(@D)
	$(CC) -c -Iinclude -o $@ $<
build/kernel: build/main.o build/capsule_generated.o
	$(CC) -o $@ $^
MAKE
    } >"$project/Makefile"
    grep -q -- '--stamp' "$project/Makefile" || fail "the manual's Make example has no --stamp"
    build_command=(make --no-print-directory -C "$project" CC=cc)
    if [ "$tool_name" = make-j ]; then build_command+=(-j8); fi
    generated=$project/build/capsule_generated.c
    program=$project/build/kernel
    ;;
  ninja)
    command -v ninja >/dev/null || fail "ninja is not installed"
    {
      manual_block "$source_dir/doc/manual.md" "Use from Ninja" ninja
      cat <<'NINJA'

rule cc
  command = cc -MD -MF $out.d -c -Iinclude -o $out $in
  depfile = $out.d
rule link
  command = cc -o $out $in
build build/capsule_generated.o: cc build/capsule_generated.c
build build/main.o: cc main.c
build build/kernel: link build/main.o build/capsule_generated.o
NINJA
    } >"$project/build.ninja"
    grep -q 'restat = 1' "$project/build.ninja" || fail "the manual's Ninja example has no restat"
    build_command=(ninja -C "$project")
    generated=$project/build/capsule_generated.c
    program=$project/build/kernel
    ;;
  meson)
    command -v meson >/dev/null || fail "meson is not installed"
    command -v ninja >/dev/null || fail "ninja is not installed"
    manual_block "$source_dir/doc/manual.md" "Use from Meson" meson >"$project/meson.build"
    CC=cc meson setup "$project/build" "$project" >"$work/setup.log" 2>&1 ||
      { cat "$work/setup.log" >&2; fail "meson setup"; }
    build_command=(ninja -C "$project/build")
    generated=$project/build/capsule_generated.c
    program=$project/build/kernel
    ;;
  *) fail "unknown tool '$tool_name'" ;;
esac

log=$work/build.log
# One build, which must succeed (or fail, with "fails"); sets source_runs,
# manifest_runs and compile_count to what it did.
build() {  # <step name> [fails]
  : >"$runs"
  : >"$compiles"
  if "${build_command[@]}" >"$log" 2>&1; then
    [ "${2-}" != fails ] || { cat "$log" >&2; fail "$tool_name: $1: the build did not fail"; }
  else
    [ "${2-}" = fails ] || { cat "$log" >&2; fail "$tool_name: $1: build failed"; }
  fi
  source_runs=$(grep -c 'capsule_generated\.c$' "$runs" || true)
  manifest_runs=$(grep -c 'BLOCKS\.md$' "$runs" || true)
  compile_count=$(wc -l <"$compiles")
  printf '  %-34s podwright %s  compiles %s%s\n' "$1" "$source_runs" "$compile_count" \
    "${manifest:+  manifest $manifest_runs}"
}
# The counts of the last build: podwright's runs for the source (and, under
# CMake, for the manifest, from <least for the manifest>, by default
# <least runs>) between <least runs> and <most runs>, and <compiles>
# compiles of the source.
expect_counts() {  # <step name> <least runs> <most runs> <compiles> [<least for the manifest>]
  local what="$tool_name: $1"
  if [ "$source_runs" -lt "$2" ] || [ "$source_runs" -gt "$3" ]; then
    cat "$log" >&2
    fail "$what: podwright ran $source_runs time(s), not $2 to $3"
  fi
  if [ -n "$manifest" ] && { [ "$manifest_runs" -lt "${5-$2}" ] || [ "$manifest_runs" -gt "$3" ]; }; then
    cat "$log" >&2
    fail "$what: podwright ran $manifest_runs time(s) for the manifest"
  fi
  [ "$compile_count" -eq "$4" ] ||
    { cat "$log" >&2; fail "$what: the source was compiled $compile_count time(s), not $4"; }
}
expect_quiet() {  # <step name>
  build "$1"
  expect_counts "$1" 0 0 0
}
# The program reads its capsules back and checks every hash: what the build
# just compiled is the tree as it is now.
expect_capsules() {  # <step name> <count>
  check_capsule_list "$program" "$tool_name: $1" "$2"
}
# A change, then the build that must take it in with one run and one compile.
# A build tool compares dates, and a file system dates files from a clock
# that may lag by a tick: the pause keeps a change from sharing the tick in
# which podwright starts, which would (rightly) make the next build run it
# once more.
changed() {  # <step name> <capsule count> [<least runs for the manifest>]
  sleep 0.05
  build "$1"
  expect_counts "$1" 1 1 1 "${3-1}"
  expect_capsules "$1" "$2"
  expect_quiet "$1, then"
}

echo "== $tool_name"
build "first build"
expect_counts "first build" 1 1 1
# The functions pass --quiet: the rule's comment line, none of podwright's,
# except the line that says a run waits for the other one writing into the
# same folder (the source and the manifest may be built side by side).
if [ -n "$manifest" ]; then
  grep -v '^podwright: waiting for another run writing into ' "$log" >"$work/own-lines.log" || true
  expect_not_in "$work/own-lines.log" "podwright: " "$tool_name: first build"
fi
expect_capsules "first build" "$capsule_count"
expect_quiet "no change"

touch "$tree/init.4th"
sleep 0.05
build "a capsule touched"
expect_counts "a capsule touched" 0 1 0
expect_quiet "after the touch"

# A block file, which the manifest reads too.
printf 'banner\n' >>"$tree/init.4th"
cp "$work/list.txt" "$work/list.before"
changed "a capsule edited" "$capsule_count"
! cmp -s "$work/list.txt" "$work/list.before" || fail "$tool_name: the edit did not reach the program"
printf 'added\n' >"$tree/sub/added.bin"
touch -d @1000000000 "$tree/sub/added.bin"  # an old date, as an unpacked archive gives
changed "a capsule added" $((capsule_count + 1))
rm "$tree/sub/first.bin"
changed "a capsule removed" "$capsule_count"
mv "$tree/sub/added.bin" "$tree/sub/renamed.bin"
changed "a capsule renamed" "$capsule_count"
grep -q '] sub:renamed.bin  ' "$work/list.txt" || fail "$tool_name: the rename did not reach the program"

rm "$generated"
if [ -n "$manifest" ]; then rm "$manifest"; fi
changed "the generated files deleted" "$capsule_count"
[ -f "$generated" ] || fail "$tool_name: the generated source was not made again"
if [ -n "$manifest" ]; then [ -f "$manifest" ] || fail "$tool_name: the manifest was not made again"; fi

printf 'banner\n' >>"$tree/init.4th"
: >"$work/fail-once"
sleep 0.05
build "a capsule edited, podwright fails" fails
[ "$source_runs" -eq 1 ] || fail "$tool_name: podwright ran $source_runs time(s) for the failing build"
[ ! -e "$work/fail-once" ] || fail "$tool_name: podwright did not run after the edit"
# The manifest's run may have ended before the failure stopped the build.
changed "the build after the failure" "$capsule_count" 0
echo "daily loop under $tool_name: ok"
