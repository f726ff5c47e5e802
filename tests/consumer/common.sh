# shellcheck shell=bash
# Helpers shared by the scripts that try podwright's CMake package as a
# consumer would. Sourced, not run; the caller sets -euo pipefail.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expect_in() {  # <file> <fixed text> <what>
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3: no '$2'"; }
}

expect_not_in() {
  ! grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3: unexpected '$2'"; }
}

# A fresh scratch folder in $work, removed when the script ends.
make_work_dir() {  # <name>
  work=$(mktemp -d "/tmp/podwright-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# Installs the podwright build <build dir> into $work/prefix.
install_podwright() {  # <build dir> <cmake>
  prefix=$work/prefix
  "$2" --install "$1" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "install"; }
}

# The start of every script CTest runs with <podwright build dir> <podwright
# source dir> <cmake> <ctest> (ctest unused by some): sets build_dir,
# source_dir, cmake and ctest, makes $work and installs the build into $prefix.
# shellcheck disable=SC2034  # the variables are the sourcing script's
start_consumer_test() {  # <scratch name> <build dir> <source dir> <cmake> [<ctest>]
  build_dir=$2
  source_dir=$(realpath "$3")
  cmake=$4
  ctest=${5-}
  make_work_dir "$1"
  install_podwright "$build_dir" "$cmake"
}

# The start of a script CTest runs with <podwright binary> <podwright source
# dir>, for the manual's build-tool examples: sets tool and source_dir, makes
# $work and puts the tool first on PATH, as an installed one would be.
start_tool_test() {  # <scratch name> <podwright binary> <source dir>
  tool=$(realpath "$2")
  source_dir=$(realpath "$3")
  make_work_dir "$1"
  PATH="$(dirname "$tool"):$PATH"
}

# examples/consumer's program and headers copied into <project>, whose
# capsule folder is <tree>, or a link to it.
copy_example_program() {  # <project> <tree>
  mkdir -p "$1"
  cp "$source_dir/examples/consumer/main.c" "$1/main.c"
  cp -R "$source_dir/examples/include" "$1/include"
  if [ "$2" != "$1/capsules" ]; then ln -s "$2" "$1/capsules"; fi
}

# The sample tree copied to <tree>, with a sub-folder of one file for the
# steps that change a sub-folder.
copy_sample_tree() {  # <tree>
  cp -R "$source_dir/examples/capsules" "$1"
  mkdir "$1/sub"
  printf 'sub\n' >"$1/sub/first.bin"
}

# Every generator of this machine that CMake can drive: each decides
# "out of date" its own way, so each is tried.
available_generators() {
  generators=("Unix Makefiles")
  if command -v ninja >/dev/null; then generators+=(Ninja); fi
}

# File names holding each character that make, ninja, CMake or a shell could
# misread, names that would run `touch pwned` if one of them reached a shell
# or a Makefile's rule line, a line feed, bytes that are not UTF-8, and a
# folder and a block file with odd names. add_odd_names puts them in a tree
# with an executable file that leaves $work/marker if anything runs it.
odd_names=(
  'open[bracket.bin'
  'close]bracket.bin'
  '[both].bin'
  'semi;colon.bin'
  'x;touch pwned;.bin'
  'colon:name.bin'
  'back\slash.bin'
  'trailing-backslash\'
  'double"quote.bin'
  "single'quote.bin"
  'dollar$HOME.bin'
  '$(touch pwned).bin'
  '`touch pwned`.bin'
  'hash#name.bin'
  'percent%name.bin'
  'star*name.bin'
  'question?name.bin'
  'space name.bin'
  'trailing space '
  'two trailing  '
  'folder with a trailing space /inner.bin'
  $'tab\tname.bin'
  $'line\nfeed.bin'
  $'\xff\xfe\x80 not utf-8.bin'
  '-dash.bin'
  'odd [dir];$#%/inner file.bin'
  'odd [block];$#%.4th'
)

# A block file must stay valid for the lint run; any other file takes any
# bytes.
contents_of() {  # <name>
  case $1 in
    *.4th) printf 'Block 2100\n: odd  1 ;\n' ;;
    *) printf '%s\n' "$1" ;;
  esac
}

add_odd_names() {  # <tree>
  local name
  for name in "${odd_names[@]}"; do
    mkdir -p "$1/$(dirname -- "$name")"
    contents_of "$name" >"$1/$name"
  done
  # An earlier design of the CMake functions let make run a file of the tree
  # that followed a name with "[": it must stay a capsule like the rest.
  printf '#!/bin/sh\ntouch "%s"\n' "$work/marker" >"$1/run-me"
  chmod +x "$1/run-me"
}

expect_nothing_ran() {  # <step name>
  [ ! -e "$work/marker" ] || fail "$1: a file of the tree was run as a command"
  local pwned
  pwned=$(find "$work" -iname pwned -print)
  [ -z "$pwned" ] || fail "$1: a file name ran a command: $pwned"
}

# The first ```<language> block of the manual's section headed "## <heading>",
# so that a test runs the very example the manual shows.
manual_block() {  # <manual> <heading> <language>
  awk -v heading="## $2" -v fence='```'"$3" '
    $0 == heading { section = 1; next }
    section && /^## / { exit }
    section && $0 == fence { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }' "$1"
}

# A file's modification time to the nanosecond: a file the tool kept, or an
# object the build did not recompile, shows the same value after the build.
mtime() {  # <file>
  stat -c %y -- "$1"
}

expect_new_mtime() {  # <file> <mtime before> <what>
  [ "$(mtime "$1")" != "$2" ] || fail "$3: $1 was not rewritten"
}

# The files a build must leave alone, with their times taken in one call
# (a build step already costs enough processes): take_snapshot before the
# build, expect_snapshot after it.
take_snapshot() {  # <file>...
  snapshot_files=("$@")
  snapshot=$(stat -c '%n %y' -- "$@" 2>/dev/null || true)
}
expect_snapshot() {  # <what>
  local now
  now=$(stat -c '%n %y' -- "${snapshot_files[@]}" 2>/dev/null || true)
  [ "$now" = "$snapshot" ] ||
    fail "$1: rewritten: $(diff <(printf '%s\n' "$snapshot") <(printf '%s\n' "$now") | grep '^>')"
}

# Runs <program>, which checks every hash against the arena's bytes, and
# leaves its list in $work/list.txt.
check_capsule_list() {  # <program> <step name> <count>
  "$1" >"$work/list.txt" 2>&1 || { cat "$work/list.txt" >&2; fail "$2: hash check"; }
  expect_in "$work/list.txt" "directory: $3 capsule(s)" "$2"
  expect_not_in "$work/list.txt" "BAD" "$2"
}

# $work/caps, the sample tree with every-byte.bin beside it: every byte
# value in order, <times> times over. Sets tree.
make_every_byte_tree() {  # <times>
  tree=$work/caps
  cp -R "$source_dir/examples/capsules" "$tree"
  local byte hex i
  for ((byte = 0; byte < 256; ++byte)); do
    printf -v hex %02x "$byte"
    printf '%b' "\\x$hex"
  done >"$work/every-byte"
  for ((i = 0; i < $1; ++i)); do cat "$work/every-byte"; done >"$tree/every-byte.bin"
}

# A project of two programs over one tree: byte_list with the default arena,
# chosen with the arena form given at configure (-DFORM=STRING_ARENA, ...),
# so that the two can be compared capsule for capsule.
write_two_form_project() {  # <folder> <project name>
  mkdir -p "$1"
  cat >"$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project($2 LANGUAGES C)
find_package(podwright REQUIRED)
foreach(program byte_list chosen)
  add_executable(\${program} "\${SOURCE}/examples/consumer/main.c")
  target_include_directories(\${program} PRIVATE "\${SOURCE}/examples/include")
endforeach()
podwright_add_capsules(byte_list DIR "\${TREE}")
podwright_add_capsules(chosen DIR "\${TREE}" \${FORM})
CMAKE
}

# The two-form project $project over $tree, configured in $bin under
# $generator with -DFORM=<FORM> and the C flags <flags>.
# shellcheck disable=SC2154  # the variables are the sourcing script's
configure_two_forms() {  # <FORM> <flags>
  "$cmake" -S "$project" -B "$bin" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
    -DSOURCE="$source_dir" -DTREE="$tree" -DFORM="$1" \
    -DCMAKE_C_FLAGS="$2" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "configure with FORM=$1"; }
}

# Builds $bin, its output in $log.
# shellcheck disable=SC2154  # the variables are the sourcing script's
build_two_forms() {  # <step name>
  "$cmake" --build "$bin" >"$log" 2>&1 || { cat "$log" >&2; fail "$1: build failed"; }
}

# Both programs check every capsule's hash, the directory hash and that the
# capsules fill the arena, and must print the same lines, among them each
# <line> given.
expect_same_capsules() {  # <step name> <line>...
  local step=$1 line
  shift
  "$bin/byte_list" >"$work/byte_list.txt" || { cat "$work/byte_list.txt" >&2; fail "$step: byte list"; }
  "$bin/chosen" >"$work/chosen.txt" || { cat "$work/chosen.txt" >&2; fail "$step: chosen form"; }
  for line in "$@"; do expect_in "$work/byte_list.txt" "$line" "$step"; done
  diff "$work/byte_list.txt" "$work/chosen.txt" >&2 || fail "$step: the two forms read back differently"
}
