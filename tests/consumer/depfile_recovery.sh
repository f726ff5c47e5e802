#!/usr/bin/env bash
# Runs that leave the build stale unless the dependency file keeps make
# coming back, each through real GNU make and the README's -include form:
#
# - A run whose dependency file cannot be written (a full device, a rename
#   that fails) after a capsule was added: an edit of that capsule must
#   still regenerate, and the object must hold its new bytes.
# - A dependency file written in place, as an unprivileged user in a build
#   folder only root may write, whose write fails: not one byte may be
#   written (ulimit -f 0), or fstat or write fails on it from the first call
#   on. After an added capsule and after an edit, the next make must run
#   podwright again, and the object must hold the new bytes.
# - A manifest run, as an unprivileged user, that skips a folder it cannot
#   enter and a block file it cannot read: make runs it at every build until
#   they can be read, and then they are in the manifest.
#
# podwright runs are counted by a stand-in that notes each one.
#
# usage: depfile_recovery.sh <podwright binary> <podwright source dir>
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"

command -v make >/dev/null || fail "make is not installed"
command -v cc >/dev/null || fail "cc is not installed"
start_tool_test depfile-recovery "$1" "$2"
chmod 755 "$work"
runs=$work/runs
cat >"$work/podwright" <<EOF
#!/bin/sh
echo run >>"$runs"
exec "$tool" "\$@"
EOF
chmod 755 "$work/podwright"

project=$work/project
log=$work/make.log

# Runs make in the project with <arguments>; sets `count` to the podwright
# runs it made and `status` to its exit status.
run_make() {  # <arguments>...
  : >"$runs"
  chmod 666 "$runs"
  status=0
  (cd "$project" && ${as_user-} make "$@") >"$log" 2>&1 || status=$?
  count=$(wc -l <"$runs")
}
expect_make() {  # <what> <arguments>...
  local what=$1
  shift
  run_make "$@"
  [ "$status" -eq 0 ] || { cat "$log" >&2; fail "$what: make failed"; }
}

# --- a dependency file that cannot be written ---------------------------------

strace_path=$(command -v strace || true)
new_capsule_project() {
  rm -rf "$project"
  mkdir -p "$project/caps"
  printf 'first capsule\n' >"$project/caps/a.bin"
  cat >"$project/Makefile" <<MAKE
PODWRIGHT := $work/podwright
CAPSULE_C := build/gen.c
DEPFILE := \$(CAPSULE_C).d
CFLAGS := -I$source_dir/examples/include

build/gen.o:

\$(CAPSULE_C):
	@mkdir -p \$(@D)
	\$(PODWRIGHT) --depfile \$(DEPFILE) caps \$@

-include \$(CAPSULE_C).d
MAKE
}

failures=("DEPFILE=/dev/full")
if [ -n "$strace_path" ]; then
  # The run's first rename, the dependency file's, fails, and so does the
  # write in place that a refused rename falls back on (its truncation).
  cat >"$work/podwright-failing-depfile" <<EOF
#!/bin/sh
exec env ASAN_OPTIONS=detect_leaks=0 "$strace_path" -f -qq -o "$work/trace" -e trace=rename,ftruncate \\
  -e inject=rename:error=EIO:when=1 -e inject=ftruncate:error=EIO "$work/podwright" "\$@"
EOF
  chmod 755 "$work/podwright-failing-depfile"
  failures+=("PODWRIGHT=$work/podwright-failing-depfile")
else
  echo "strace is not installed: the injected rename failure is left out"
fi
for failure in "${failures[@]}"; do
  echo "== ${failure:0:60}"
  new_capsule_project
  expect_make "first build"
  [ "$count" -eq 1 ] || fail "$failure: first build ran podwright $count time(s)"
  printf 'added, old bytes\n' >"$project/caps/added.bin"
  # shellcheck disable=SC2086  # one make argument per word
  run_make $failure
  [ "$status" -ne 0 ] || { cat "$log" >&2; fail "$failure: the failed run passed"; }
  [ "$count" -eq 1 ] || fail "$failure: podwright ran $count time(s)"
  # The edit comes in the same second, as a quick editor's would.
  printf 'added, new bytes\n' >"$project/caps/added.bin"
  expect_make "the build after the edit"
  [ "$count" -ge 1 ] || fail "$failure: the edit did not regenerate"
  grep -qa 'added, new bytes' "$project/build/gen.o" ||
    fail "$failure: the object does not hold the edited capsule"
  expect_make "the build after that"
  [ "$count" -eq 0 ] || fail "$failure: a build with nothing changed ran podwright"
done

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the unprivileged user cannot be taken on, so the rest is left out"
  echo "depfile recovery: ok"
  exit 0
fi
command -v setpriv >/dev/null || fail "setpriv is not installed"
as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"

# --- a dependency file written in place that fails ----------------------------

# The generated source and its dependency file in build/, which only root
# may write once the first build made them: both are written in place.
in_place_project() {
  rm -rf "$project"
  mkdir -p "$project/caps"
  printf 'first capsule, old bytes\n' >"$project/caps/a.bin"
  cat >"$project/Makefile" <<MAKE
PODWRIGHT := $work/podwright

gen.o: build/gen.c
	cc -I$source_dir/examples/include -c build/gen.c -o gen.o

build/gen.c:
	@mkdir -p build
	\$(PODWRIGHT) --depfile build/gen.c.d caps build/gen.c

-include build/gen.c.d
MAKE
  chown -R 65534:65534 "$project"
}

# Each a podwright whose dependency file cannot be written in place.
# The run is counted before the limit, which would keep it from the count.
cat >"$work/podwright-no-bytes" <<EOF
#!/bin/sh
echo run >>"$runs"
ulimit -f 0
exec "$tool" "\$@"
EOF
in_place_failures=("$work/podwright-no-bytes")
if [ -n "$strace_path" ]; then
  # glibc 2.36 makes fstat a newfstatat call.
  for injection in newfstatat:EIO write:ENOSPC; do
    call=${injection%%:*}
    # LeakSanitizer cannot run under a tracer, and would fail a run that
    # wrote everything (a sanitizer build of the tool).
    cat >"$work/podwright-$call" <<EOF
#!/bin/sh
exec env ASAN_OPTIONS=detect_leaks=0 "$strace_path" -f -qq -o /dev/null -P build/gen.c.d -e trace=$call \\
  -e inject=$call:error=${injection#*:}:when=1+ "$work/podwright" "\$@"
EOF
    in_place_failures+=("$work/podwright-$call")
  done
else
  echo "strace is not installed: the injected fstat and write failures are left out"
fi
chmod 755 "$work"/podwright-*
for failing in "${in_place_failures[@]}"; do
  name=${failing##*/}
  echo "== in place: $name"
  in_place_project
  expect_make "$name: first build"
  [ "$count" -eq 1 ] || fail "$name: first build ran podwright $count time(s)"
  chown root:root "$project/build"
  chmod 755 "$project/build"
  # An added capsule, then an edit, each first met by a failing run.
  for change in added edited; do
    if [ "$change" = added ]; then
      printf 'added capsule\n' >"$project/caps/added.bin"
      bytes='added capsule'
    else
      printf 'first capsule, new bytes\n' >"$project/caps/a.bin"
      bytes='first capsule, new bytes'
    fi
    chown 65534:65534 "$project/caps"/*.bin
    run_make PODWRIGHT="$failing"
    [ "$count" -eq 1 ] || fail "$name $change: podwright ran $count time(s)"
    if [ "$status" -eq 0 ] && [ "$change" = edited ]; then
      # The edit left the list as it was, so no write was made to fail.
      grep -qa "$bytes" "$project/gen.o" || fail "$name $change: the object is stale"
      continue
    fi
    [ "$status" -ne 0 ] || { cat "$log" >&2; fail "$name $change: the failed run passed"; }
    [ -s "$project/build/gen.c.d" ] || fail "$name $change: an empty dependency file"
    expect_make "$name: the build after the failed run ($change)"
    [ "$count" -eq 1 ] || {
      cat "$project/build/gen.c.d" >&2
      fail "$name $change: the next build ran podwright $count time(s), not once"
    }
    grep -qa "$bytes" "$project/gen.o" || fail "$name $change: the object does not hold the new bytes"
  done
  expect_make "$name: the build after that"
  [ "$count" -eq 0 ] || fail "$name: a build with nothing changed ran podwright"
done

# --- a manifest of a tree that cannot all be read -----------------------------

echo "== manifest with unreadable entries"

rm -rf "$project"
mkdir -p "$project/caps/locked"
printf 'Block 2048\n' >"$project/caps/a.4th"
printf 'Block 2049\n' >"$project/caps/locked/b.4th"
printf 'Block 2050\n' >"$project/caps/secret.4th"
cat >"$project/Makefile" <<MAKE
MANIFEST := build/blocks.md

\$(MANIFEST):
	@mkdir -p \$(@D)
	$work/podwright --depfile \$@.d --manifest caps \$@

-include \$(MANIFEST).d
MAKE
chown -R 65534:65534 "$project"
chmod 000 "$project/caps/locked" "$project/caps/secret.4th"
expect_make "the first build"
expect_in "$log" "skipping" "the first build"
expect_in "$project/build/blocks.md.d" "build/blocks.md.d.unlisted" "the dependency file"
expect_not_in "$project/build/blocks.md" "2049" "the first manifest"
expect_make "the second build"
[ "$count" -eq 1 ] || fail "the second build ran podwright $count time(s), not once"
chmod 755 "$project/caps/locked"
chmod 644 "$project/caps/secret.4th"
expect_make "the build once the tree can be read"
[ "$count" -eq 1 ] || fail "the build once the tree can be read ran podwright $count time(s)"
expect_in "$project/build/blocks.md" "2049" "the manifest once the folder can be read"
expect_in "$project/build/blocks.md" "2050" "the manifest once the file can be read"
expect_not_in "$project/build/blocks.md.d" ".unlisted" "the dependency file of a readable tree"
expect_make "the build after that"
[ "$count" -eq 0 ] || fail "a build with nothing changed ran podwright"
echo "depfile recovery: ok"
