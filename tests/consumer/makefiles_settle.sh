#!/usr/bin/env bash
# After a file of the tree is removed or renamed, or a folder removed, the
# build settles: podwright_add_capsules and podwright_add_manifest run
# podwright once more (twice when a re-configure came with the removal) and
# then not at all. CMake's Makefile generators of 3.23 to 3.31 kept a
# removed file listed for the target and ran podwright at every build after
# it, for good. Runs are counted by a stand-in for the tool that notes each
# one. A touch of a capsule leaves the target's own record of its objects'
# dependencies as it was, so a target of many objects reads none of their
# dependency files again.
#
# usage: makefiles_settle.sh <podwright build dir> <podwright source dir> <cmake> <ctest>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

start_consumer_test makefiles-settle "$@"
available_generators

functions=$prefix/lib/cmake/podwright/podwrightFunctions.cmake
[ -f "$functions" ] || fail "not installed: $functions"
runs=$work/runs
cat >"$work/counting-podwright" <<EOF
#!/bin/sh
for word; do output=\$word; done
printf '%s\n' "\$output" >>"$runs"
exec "$prefix/bin/podwright" "\$@"
EOF
chmod +x "$work/counting-podwright"

# A program of many objects, so that a touch would show the cost of reading
# every object's dependency file again; its capsules and the manifest of
# the same tree.
project=$work/project
mkdir -p "$project"
cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(settle LANGUAGES C)
add_executable(podwright::podwright IMPORTED)
set_target_properties(podwright::podwright PROPERTIES IMPORTED_LOCATION "$work/counting-podwright")
include("$functions")
set(sources "$source_dir/examples/consumer/main.c")
foreach(i RANGE 1 40)
  file(WRITE "\${CMAKE_CURRENT_BINARY_DIR}/part\${i}.c" "int part\${i}(void) { return \${i}; }\n")
  list(APPEND sources "\${CMAKE_CURRENT_BINARY_DIR}/part\${i}.c")
endforeach()
add_executable(program \${sources})
target_include_directories(program PRIVATE "$source_dir/examples/include")
podwright_add_capsules(program DIR "$work/tree" OUTPUT capsules.c)
podwright_add_manifest(manifest DIR "$work/tree" OUTPUT blocks.md ALL)
CMAKE

new_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/core" "$work/tree/extra"
  local i
  for i in 1 2 3; do
    printf 'Block %d\n: word%d ;\n' $((2048 + i)) "$i" >"$work/tree/core/b$i.4th"
  done
  printf 'Block 2060\n' >"$work/tree/extra/e.4th"
  printf 'data\n' >"$work/tree/core/data.bin"
}

# Builds once; sets `count` to the runs of podwright it made.
build() {  # <step name>
  : >"$runs"
  "$cmake" --build "$bin" >"$log" 2>&1 || { cat "$log" >&2; fail "$generator: $1: build failed"; }
  count=$(wc -l <"$runs")
}

# The build after <change> runs podwright, each build after the first
# <settled by> runs it no more.
expect_settles() {  # <change> <settled by>
  local builds=0
  build "$1"
  [ "$count" -gt 0 ] || fail "$generator: $1: podwright did not run"
  for builds in $(seq 2 "$(($2 + 1))"); do
    build "$1, build $builds"
    if [ "$builds" -gt "$2" ] && [ "$count" -ne 0 ]; then
      fail "$generator: $1: build $builds still ran podwright $count time(s): $(sort "$runs" | uniq -c)"
    fi
  done
}

internal() {
  stat -c '%i %y' -- "$bin/CMakeFiles/program.dir/compiler_depend.internal" 2>/dev/null || echo none
}

for generator in "${generators[@]}"; do
  echo "== $generator"
  bin=$work/build-${generator// /-}
  log=$work/build.log
  new_tree
  "$cmake" -S "$project" -B "$bin" -G "$generator" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "$generator: configure"; }
  build "first build"
  [ "$count" -eq 2 ] || fail "$generator: first build ran podwright $count time(s)"
  build "nothing changed"
  [ "$count" -eq 0 ] || fail "$generator: a build with nothing changed ran podwright"

  rm "$work/tree/core/b3.4th"
  expect_settles "a block file removed" 1
  mv "$work/tree/core/b2.4th" "$work/tree/core/renamed.4th"
  expect_settles "a block file renamed" 1
  rm -r "$work/tree/extra"
  expect_settles "a folder removed" 1
  rm "$work/tree/core/renamed.4th"
  "$cmake" "$bin" >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "re-configure"; }
  expect_settles "a block file removed and re-configured" 2

  if [ "$generator" = "Unix Makefiles" ]; then
    before=$(internal)
    touch "$work/tree/core/b1.4th"
    build "a touch"
    [ "$(internal)" = "$before" ] ||
      fail "$generator: a touch had every object's dependency file read again"
  fi
  echo "$generator: ok"
done
echo "makefiles settle: ok"
