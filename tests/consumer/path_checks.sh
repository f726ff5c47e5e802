#!/usr/bin/env bash
# The two paths a caller writes into CMake, the tree folder (DIR) and the
# output (OUTPUT), end up in the build files. Each character that CMake, make
# or ninja would misread there must stop the configure with a message that
# names the path and says why, rather than fail later with an error that
# names neither, or run anything.
#
# usage: path_checks.sh <podwright build dir> <podwright source dir> <cmake>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

start_consumer_test paths "$@"

# A minimal consumer whose tree folder and output come from the command line.
project=$work/project
mkdir -p "$project"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(paths LANGUAGES C)
find_package(podwright REQUIRED)
add_executable(capsule_list main.c)
target_include_directories(capsule_list PRIVATE "${INCLUDE}")
podwright_add_capsules(capsule_list DIR "${TREE}" OUTPUT "${OUT}")
podwright_add_manifest(manifest ALL DIR "${TREE}" OUTPUT "${OUT}.md")
EOF
printf 'int main(void) { return 0; }\n' >"$project/main.c"

refused() {  # <what> <tree> <output> <reason, as CMake prints it on one line>
  local log=$work/refused.log
  if "$cmake" -S "$project" -B "$work/refused" -DCMAKE_PREFIX_PATH="$prefix" \
    -DTREE="$2" -DOUT="$3" >"$log" 2>&1; then
    cat "$log" >&2
    fail "configure accepted $1"
  fi
  # CMake wraps long messages; compare them as one line.
  tr '\n' ' ' <"$log" | tr -s ' ' >"$log.flat"
  expect_in "$log.flat" "$4" "$1"
  expect_in "$log.flat" "Rename it or choose another path." "$1"
  rm -rf "$work/refused"
}

plain=$work/plain
mkdir -p "$plain" "$work/semi;colon" "$work/back\\slash" "$work/new"$'\n'"line" "$work/car"$'\r'"return"
cp -R "$source_dir/examples/capsules/." "$plain"
refused "a tree folder with ';'" "$work/semi;colon" out.c \
  "cannot use DIR '$work/semi;colon': CMake reads ';' as the separator of a list"
refused "a tree folder with '\\'" "$work/back\\slash" out.c \
  "cannot use DIR '$work/back\\slash': CMake reads '\\' as a folder separator"
refused "a tree folder with a line feed" "$work/new"$'\n'"line" out.c \
  "line': make and ninja read each build rule as one line"
refused "a tree folder with a carriage return" "$work/car"$'\r'"return" out.c \
  "return': make and ninja read each build rule as one line"
refused "an output with ';'" "$plain" "semi;colon.c" \
  "cannot use OUTPUT 'semi;colon.c': CMake reads ';' as the separator of a list"
refused "an output with '\\'" "$plain" 'back\slash.c' \
  "cannot use OUTPUT 'back\\slash.c': CMake reads '\\' as a folder separator"
refused "an output with a line feed" "$plain" $'new\nline.c' \
  "line.c': make and ninja read each build rule as one line"
refused "an output with a TAB" "$plain" $'tab\tname.c' \
  "cannot use OUTPUT 'tab"$'\t'"name.c': make cannot track a file whose path holds a TAB"
refused "an output with '#'" "$plain" 'hash#name.c' \
  "cannot use OUTPUT 'hash#name.c': CMake refuses '#' in the path of a generated file"
refused "an output with ':'" "$plain" 'colon:name.c' \
  "cannot use OUTPUT 'colon:name.c': make reads ':' in a file name as the end of a rule's targets"
refused "an output with '\"'" "$plain" '"q".c' \
  "cannot use OUTPUT '\"q\".c': CMake's Makefile generator writes the name of a generated source between double quotes"
refused "an output with '\$('" "$plain" '$(touch pwned).c' \
  "cannot use OUTPUT '\$(touch pwned).c': make and ninja read '\$(' in the name of a generated source as a variable"
# What the build files can carry must still work.
accepted="out put [1] 'q' \$x %*?.c"
"$cmake" -S "$project" -B "$work/accepted" -DCMAKE_PREFIX_PATH="$prefix" -DTREE="$plain" \
  -DOUT="$accepted" -DINCLUDE="$source_dir/examples/include" >"$work/accepted.log" 2>&1 &&
  "$cmake" --build "$work/accepted" >>"$work/accepted.log" 2>&1 ||
  { cat "$work/accepted.log" >&2; fail "an output with odd but harmless characters"; }
[ -f "$work/accepted/$accepted" ] && [ -f "$work/accepted/$accepted.md" ] ||
  fail "an output with odd but harmless characters was not written"
expect_nothing_ran "paths"

echo "path checks: ok"
