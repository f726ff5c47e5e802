#!/usr/bin/env bash
# The two paths a caller writes into CMake, the tree folder (DIR) and the
# output (OUTPUT), end up in the build files, and the output in podwright's
# dependency file. Each character that CMake, make or ninja would misread
# there, and an OUTPUT inside DIR, must stop the configure with a message
# that names the path and says why, rather than fail later with an error
# that names neither, regenerate at every build, or run anything. What the
# build can carry must build, and an edit of the tree rebuild. Under every
# generator that is installed.
#
# usage: path_checks.sh <podwright build dir> <podwright source dir> <cmake>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

start_consumer_test paths "$@"

# A minimal consumer whose tree folder and output come from the command
# line, calling one function or both (ONLY=capsules or ONLY=manifest).
project=$work/project
mkdir -p "$project"
cat >"$project/CMakeLists.txt" <<'EOF_CMAKE'
cmake_minimum_required(VERSION 3.20)
project(paths LANGUAGES C)
find_package(podwright REQUIRED)
add_executable(capsule_list main.c)
target_include_directories(capsule_list PRIVATE "${INCLUDE}")
# CMake trims the value of a -D option, so a trailing space comes this way.
if(OUT_ENDS_IN_SPACE)
  string(APPEND OUT " ")
endif()
if(NOT ONLY STREQUAL "manifest")
  podwright_add_capsules(capsule_list DIR "${TREE}" OUTPUT "${OUT}" VERBOSE)
endif()
if(NOT ONLY STREQUAL "capsules")
  podwright_add_manifest(manifest ALL DIR "${TREE}" OUTPUT "${OUT}.md")
endif()
EOF_CMAKE
printf 'int main(void) { return 0; }\n' >"$project/main.c"

refused() {  # <what> <tree> <output> <text, as CMake prints it on one line> [cmake arguments...]
  local what=$1 tree=$2 out=$3 text=$4 log=$work/refused.log
  shift 4
  # The folder is kept from one case to the next: CMake then looks for the
  # compiler only once.
  if "$cmake" -S "$project" -B "$refused_bin" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
    -DTREE="$tree" -DOUT="$out" -DONLY= -DOUT_ENDS_IN_SPACE= "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "$generator: configure accepted $what"
  fi
  # CMake wraps long messages; compare them as one line.
  tr '\n' ' ' <"$log" | tr -s ' ' >"$log.flat"
  expect_in "$log.flat" "$text" "$generator: $what"
}
refused_path() {  # <what> <tree> <output> <reason>
  refused "$1" "$2" "$3" "$4"
  expect_in "$work/refused.log.flat" "Rename it or choose another path." "$generator: $1"
}
refused_inside() {  # <what> <tree> <output> <shown tree> <shown output>
  local function
  for function in capsules manifest; do
    local suffix=""
    [ "$function" = capsules ] || suffix=.md
    refused "$1 ($function)" "$2" "$3" "podwright_add_$function: OUTPUT '$5$suffix' lies inside \
DIR '$4': the build would regenerate it at every build. Choose an OUTPUT outside the capsule tree." \
      -DONLY=$function
  done
}

plain=$work/plain
mkdir -p "$plain" "$work/semi;colon" "$work/back\\slash" "$work/new"$'\n'"line" \
  "$work/car"$'\r'"return" "$work/dollar\$(HOME)paren"
cp -R "$source_dir/examples/capsules/." "$plain"
ln -s plain "$work/linked"
listable="podwright names it in its dependency file, where make and ninja read back only a path \
of ASCII letters, digits, '.', '_', '-', '+', ',', '@', '/', spaces and bytes above 0x7F"

available_generators
for generator in "${generators[@]}"; do
  echo "== refused under $generator"
  refused_bin=$work/refused-${generator// /_}
  refused_path "a tree folder with ';'" "$work/semi;colon" out.c \
    "cannot use DIR '$work/semi;colon': CMake reads ';' as the separator of a list"
  refused_path "a tree folder with '\\'" "$work/back\\slash" out.c \
    "cannot use DIR '$work/back\\slash': CMake reads '\\' as a folder separator"
  refused_path "a tree folder with a line feed" "$work/new"$'\n'"line" out.c \
    "line': make and ninja read each build rule as one line"
  refused_path "a tree folder with a carriage return" "$work/car"$'\r'"return" out.c \
    "return': make and ninja read each build rule as one line"
  refused_path "a tree folder with '\$('" "$work/dollar\$(HOME)paren" out.c \
    "cannot use DIR '$work/dollar\$(HOME)paren': CMake hands '\$(' in a command to make and ninja \
as it stands, and make reads it as a variable (building another folder) where ninja stops"
  refused_path "an output with ';'" "$plain" "semi;colon.c" \
    "cannot use OUTPUT 'semi;colon.c': CMake reads ';' as the separator of a list"
  refused_path "an output with '\\'" "$plain" 'back\slash.c' \
    "cannot use OUTPUT 'back\\slash.c': CMake reads '\\' as a folder separator"
  refused_path "an output with a line feed" "$plain" $'new\nline.c' \
    "line.c': make and ninja read each build rule as one line"
  refused_path "an output with a TAB" "$plain" $'tab\tname.c' \
    "cannot use OUTPUT 'tab"$'\t'"name.c': make cannot track a file whose path holds a TAB"
  refused_path "an output with '#'" "$plain" 'hash#name.c' \
    "cannot use OUTPUT 'hash#name.c': CMake refuses '#' in the path of a generated file"
  refused_path "an output with ':'" "$plain" 'colon:name.c' \
    "cannot use OUTPUT 'colon:name.c': make reads ':' in a file name as the end of a rule's targets"
  refused_path "an output with '\"'" "$plain" '"q".c' \
    "cannot use OUTPUT '\"q\".c': CMake's Makefile generator writes the name of a generated source between double quotes"
  refused_path "an output with '\$('" "$plain" '$(touch pwned).c' \
    "cannot use OUTPUT '\$(touch pwned).c': make and ninja read '\$(' in the name of a generated source as a variable"
  refused "an output ending in a space" "$plain" 'space at the end.c' \
    "cannot use OUTPUT 'space at the end.c ': podwright names it in its dependency file, where \
make reads a space at the end of a path as part of the line's end" -DONLY=capsules \
    -DOUT_ENDS_IN_SPACE=ON
  for name in 'tilde~name.c' 'dollar$x.c' "single'quote.c" '[bracket].c' 'star*.c' 'percent%.c' \
    'equals=.c'; do
    refused_path "an output with $name" "$plain" "$name" "cannot use OUTPUT '$name': $listable"
  done
  refused_inside "an output inside the tree" "$plain" "$plain/out.c" "$plain" "$plain/out.c"
  refused_inside "an output in a new folder inside the tree" "$plain" "$plain/new/deeper/out.c" \
    "$plain" "$plain/new/deeper/out.c"
  refused_inside "an output inside the tree, given relative" "$plain" "../plain/out.c" \
    "$plain" "$plain/out.c"
  refused_inside "an output inside a tree given as a link" "$work/linked" "$plain/out.c" \
    "$work/linked" "$plain/out.c"
  refused_inside "an output through a link into the tree" "$plain" "$work/linked/out.c" \
    "$plain" "$work/linked/out.c"
  expect_nothing_ran "refusals under $generator"
done

# What the build files can carry must build, and an edit of the tree must
# reach the output: an OUTPUT of every character the dependency file lists
# beside the tree (not in it), and a DIR of characters an OUTPUT may not
# hold, which the dependency file cannot name either, so podwright runs at
# every build.
odd_dir=$work/"odd	#:\"'\$HOME \${x} \$\$ [1] %*?=~ é tree"
mkdir -p "$odd_dir"
cp -R "$source_dir/examples/capsules/." "$odd_dir"
accepted="$work/plain-out put, +@é.c"
for generator in "${generators[@]}"; do
  echo "== accepted under $generator"
  bin=$work/accepted-${generator// /_}
  log=$work/accepted.log
  "$cmake" -S "$project" -B "$bin" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" -DTREE="$odd_dir" \
    -DOUT="$accepted" -DONLY= -DINCLUDE="$source_dir/examples/include" >"$log" 2>&1 &&
    "$cmake" --build "$bin" >>"$log" 2>&1 ||
    { cat "$log" >&2; fail "$generator: odd but harmless paths"; }
  [ -f "$accepted" ] && [ -f "$accepted.md" ] ||
    fail "$generator: an output with odd but harmless characters was not written"
  # Messages show the TAB as the escape \x09, the rest as it is.
  expect_in "$log" "podwright: scanning ${odd_dir//$'\t'/\\x09}" "$generator: odd tree folder"
  before=$(mtime "$accepted")
  printf 'more\n' >>"$odd_dir/logo.bin"
  "$cmake" --build "$bin" >"$log" 2>&1 || { cat "$log" >&2; fail "$generator: edit in the odd tree"; }
  expect_new_mtime "$accepted" "$before" "$generator: edit in the odd tree"
  expect_in "$accepted" "logo.bin" "$generator: edit in the odd tree"
  rm -f "$accepted" "$accepted.md"
done
expect_nothing_ran "paths"

echo "path checks: ok"
