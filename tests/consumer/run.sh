#!/usr/bin/env bash
# End to end: install this build of podwright into a scratch prefix, build
# examples/consumer against the installed CMake package (as a project that
# declares cmake_minimum_required(VERSION 3.12) would), run what it built,
# and check, under every generator that is installed and through a capsule
# folder given as a symbolic link, that the generated capsule source is
# regenerated when the tree changes (a file edited, added, renamed or
# removed, also in a sub-folder), that a touch with no change runs the tool
# and recompiles nothing, and that nothing runs when nothing changed.
# file_names.sh does the same for trees whose names hold every character a
# build file could misread.
#
# usage: run.sh <podwright build dir> <podwright source dir> <cmake> <ctest>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

start_consumer_test consumer "$@"

echo "== installed into $prefix"
# The same list .ci/package.sh checks the Debian package against.
while IFS= read -r file || [ -n "$file" ]; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done <"$source_dir/packaging/installed_files.txt"
# Only the tool goes to bin: no test, benchmark or fuzz programs.
[ "$(ls "$prefix/bin")" = podwright ] || fail "bin holds more than podwright: $(ls "$prefix/bin")"

# The installed example header and sample tree, named through the package's
# podwright_EXAMPLES_DIR as the manual tells a project to, build a program
# that reads the capsules back.
examples_project=$work/examples-project
mkdir -p "$examples_project"
cp "$source_dir/examples/consumer/main.c" "$examples_project/main.c"
cat >"$examples_project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(examples_project LANGUAGES C)
find_package(podwright 0.1 REQUIRED)
add_executable(capsule_list main.c)
target_include_directories(capsule_list PRIVATE ${podwright_EXAMPLES_DIR}/include)
podwright_add_capsules(capsule_list DIR ${podwright_EXAMPLES_DIR}/capsules)
EOF
{ "$cmake" -S "$examples_project" -B "$examples_project/build" -DCMAKE_PREFIX_PATH="$prefix" &&
  "$cmake" --build "$examples_project/build" && "$examples_project/build/capsule_list"; } \
  >"$work/examples.log" 2>&1 || { cat "$work/examples.log" >&2; fail "the installed examples"; }

# bash-completion finds the completion of a custom prefix once its share
# folder is in XDG_DATA_DIRS, as the manual says.
completion_loader=/usr/share/bash-completion/bash_completion
if [ -f "$completion_loader" ]; then
  XDG_DATA_DIRS="$prefix/share" bash -c '. "$1" && __load_completion podwright &&
    complete -p podwright' _ "$completion_loader" >"$work/completion.log" 2>&1 ||
    { cat "$work/completion.log" >&2; fail "bash-completion does not find $prefix's completion"; }
else
  echo "== bash-completion is not installed: its lookup of the completion is not tried"
fi

# A 32-bit (or cross-compiled) consumer must accept the 64-bit host tool.
cat >"$work/version_check.cmake" <<EOF
cmake_minimum_required(VERSION 3.20)
set(PACKAGE_FIND_NAME podwright)
set(PACKAGE_FIND_VERSION 0.1)
set(PACKAGE_FIND_VERSION_MAJOR 0)
set(PACKAGE_FIND_VERSION_MINOR 1)
set(PACKAGE_FIND_VERSION_COUNT 2)
set(CMAKE_SIZEOF_VOID_P 4)
include("$prefix/lib/cmake/podwright/podwrightConfigVersion.cmake")
if(NOT PACKAGE_VERSION_COMPATIBLE OR PACKAGE_VERSION_UNSUITABLE)
  message(FATAL_ERROR "package \${PACKAGE_VERSION} rejected for a 4-byte-pointer consumer")
endif()
EOF
"$cmake" -P "$work/version_check.cmake" || fail "version file rejects a 32-bit consumer"

# The consumer as a project that declares an older minimum would: under its
# policies (CMP0116 OLD) Ninja would regenerate at every build, had the
# functions not kept the policy they need for themselves.
consumer=$work/consumer-3.12
mkdir -p "$consumer"
cp "$source_dir/examples/consumer/main.c" "$consumer/main.c"
sed 's/^cmake_minimum_required(VERSION 3\.20)$/cmake_minimum_required(VERSION 3.12)/' \
  "$source_dir/examples/consumer/CMakeLists.txt" >"$consumer/CMakeLists.txt"
grep -qx 'cmake_minimum_required(VERSION 3.12)' "$consumer/CMakeLists.txt" ||
  fail "examples/consumer no longer declares cmake_minimum_required(VERSION 3.20)"

# Steps of the loop below, on the generator's own $bin, $log, $generated,
# $object, $program and $manifest.
build() {  # <step name>; the log of this build is left in $log
  take_snapshot "$generated" "$object" "$program" "$manifest"
  "$cmake" --build "$bin" >"$log" 2>&1 || { cat "$log" >&2; fail "$1: build failed"; }
}
expect_regenerated() {
  expect_in "$log" "Generating capsule directory $generated" "$1"
  expect_in "$log" "Writing block manifest $manifest" "$1"
}
expect_untouched() {
  expect_not_in "$log" "Generating capsule directory" "$1"
  expect_not_in "$log" "Writing block manifest" "$1"
}
# Nothing rewritten, recompiled or relinked.
expect_nothing_built() {  # <step name>
  expect_snapshot "$1"
  expect_not_in "$log" "Building C object" "$1"
  expect_not_in "$log" "Linking C executable" "$1"
}
# A build with nothing changed since the tool last ran runs nothing: Ninja
# restats the kept output, make finds the stamp that the tool dated.
expect_idle() {  # <step name>
  expect_nothing_built "$1"
  expect_untouched "$1"
  if [ "$generator" = Ninja ]; then expect_in "$log" "ninja: no work to do." "$1"; fi
}
list_capsules() {  # <step name> <expected capsule count>
  "$bin/capsule_list" >"$work/list.txt" || { cat "$work/list.txt" >&2; fail "$1: hash check"; }
  [ "$(grep -c '  ok$' "$work/list.txt")" = "$(($2 + 1))" ] ||
    { cat "$work/list.txt" >&2; fail "$1: expected $2 capsules and the directory ok"; }
  expect_in "$work/list.txt" "directory: $2 capsule(s)" "$1"
}

available_generators

for generator in "${generators[@]}"; do
  echo "== consumer with $generator"
  tag=${generator// /_}
  # A tree whose path holds a space and UTF-8, which the dependency file
  # lists, given to CMake through a symbolic link.
  caps="$work/caps é-$tag"
  link=$work/link-$tag
  bin=$work/build-$tag
  log=$work/build-$tag.log
  generated=$bin/capsule_list_capsules.c
  program=$bin/capsule_list
  manifest=$bin/BLOCKS.md
  object=$bin/CMakeFiles/capsule_list.dir/capsule_list_capsules.c.o

  # A copy of the sample tree, plus entries the tool never reads: a hidden
  # file and a dangling symbolic link, which must not break or trigger a build.
  cp -R "$source_dir/examples/capsules" "$caps"
  ln -s "$(basename "$caps")" "$link"
  echo "scratch" >"$caps/.notes"
  ln -s does-not-exist "$caps/stale-link"

  "$cmake" -S "$consumer" -B "$bin" -G "$generator" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCAPSULE_DIR="$link" \
    -DCAPSULE_INCLUDE_DIR="$source_dir/examples/include" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/configure-$tag.log" 2>&1 ||
    { cat "$work/configure-$tag.log" >&2; fail "configure"; }

  # The build environment's SOURCE_DATE_EPOCH reaches the tool.
  SOURCE_DATE_EPOCH=1234567890 build "first build"
  expect_regenerated "first build"
  [ -f "$object" ] || fail "first build: no object at $object"
  expect_in "$generated" " * Generated by podwright at 2009-02-13T23:31:30Z" "banner"
  list_capsules "first build" 4
  for name in "logo.bin" "init.4th" "core:stack.4th" "core:memory.4th"; do
    expect_in "$work/list.txt" "] $name  " "capsule list"
  done
  expect_in "$manifest" '| `core:stack.4th` | 2049 |' "manifest"

  "$ctest" --test-dir "$bin" -R capsules_lint --output-on-failure >"$work/ctest.log" 2>&1 ||
    { cat "$work/ctest.log" >&2; fail "lint test failed on the sample tree"; }

  build "no change"
  expect_untouched "no change"
  expect_idle "no change"

  touch "$caps/.notes"
  build "hidden file touched"
  expect_untouched "hidden file touched"

  # A checkout or an editor that saves unchanged: the tool runs, keeps both
  # outputs, and nothing is recompiled or relinked.
  find "$caps" -type f ! -name '.*' -exec touch {} +
  build "every capsule touched"
  expect_regenerated "every capsule touched"
  expect_nothing_built "every capsule touched"
  build "after the touch"
  expect_idle "after the touch"

  cp "$work/list.txt" "$work/list.before"
  printf 'Z' >>"$link/logo.bin"  # an edit through the link
  build "capsule edited"
  expect_in "$log" "Generating capsule directory $generated" "capsule edited"
  list_capsules "capsule edited" 4
  expect_in "$work/list.txt" "] logo.bin  36 bytes" "capsule edited"
  ! cmp -s "$work/list.txt" "$work/list.before" || fail "capsule edited: the program shows the old bytes"

  build "no change after an edit"
  expect_idle "no change after an edit"

  # An added file that carries an old time, as an unpacked archive would.
  printf 'added\n' >"$caps/core/added.bin"
  touch -d @1000000000 "$caps/core/added.bin"
  build "file added"
  expect_regenerated "file added"
  list_capsules "file added" 5
  expect_in "$work/list.txt" "] core:added.bin  " "file added"

  mv "$caps/core/added.bin" "$caps/core/renamed.bin"
  build "file renamed"
  list_capsules "file renamed" 5
  expect_in "$work/list.txt" "] core:renamed.bin  " "file renamed"
  expect_not_in "$work/list.txt" "added.bin" "file renamed"

  rm "$caps/logo.bin"
  build "file removed"
  expect_regenerated "file removed"
  list_capsules "file removed" 4
  expect_not_in "$work/list.txt" "logo.bin" "file removed"

  build "no change after a removal"
  expect_idle "no change after a removal"

  # The tool walks into hidden folders, so their files are capsules too.
  mkdir "$caps/.meta"
  printf 'meta\n' >"$caps/.meta/info.bin"
  build "hidden folder added"
  list_capsules "hidden folder added" 5
  printf 'more\n' >>"$caps/.meta/info.bin"
  before=$(mtime "$generated")
  build "file in a hidden folder edited"
  expect_in "$log" "Generating capsule directory $generated" "file in a hidden folder edited"
  expect_new_mtime "$generated" "$before" "file in a hidden folder edited"

  # A block file with a violation fails both the lint test and the build.
  printf 'Block 1\n' >"$caps/bad.4th"
  if "$ctest" --test-dir "$bin" -R capsules_lint >"$work/ctest.log" 2>&1; then
    cat "$work/ctest.log" >&2
    fail "lint test passed on a tree with a bad block file"
  fi
  if "$cmake" --build "$bin" >"$log" 2>&1; then
    cat "$log" >&2
    fail "build passed on a tree with a bad block file"
  fi
  expect_in "$log" "block format violation(s)" "bad block file"
done
echo "consumer end to end: ok"
