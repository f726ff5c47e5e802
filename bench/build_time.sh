#!/usr/bin/env bash
# What building the tool costs: bench/build_time.sh [extra cmake arguments]
#
# Configures and builds podwright as the README's first command does
# (`cmake -B build -DBUILD_TESTING=OFF && cmake --build build --parallel`, a
# Release build), each time in a fresh temporary folder, and prints the CPU
# seconds (user + system of cmake and everything it started) of every run and
# their median, with the processor model and the load average. Each run is
# paired with a build one unit per source file (`-DCMAKE_UNITY_BUILD=OFF`, as
# the build was before it compiled its sources in batches), the two one right
# after the other, so that both meet the same load; the ratio is of the
# medians. CPU time rather than wall time: other work on a shared machine
# stretches the wall time of a parallel build far more than the CPU time it
# needs, though a loaded machine still adds to both. Arguments go to the
# configure step of both builds, e.g. `-DBUILD_TESTING=ON` for the test
# binary too, or `-DPODWRIGHT_UNITY_BATCH=16` for the library in batches.
#
# Environment knobs (defaults in brackets):
#   RUNS [3]    pairs of builds, each from a clean folder
#   JOBS [4]    parallel jobs (the CPU seconds barely depend on it; the
#               README's plain --parallel would start every unit at once)
#   COMPARE [-DCMAKE_UNITY_BUILD=OFF]  what the paired build adds to the
#               configure step; empty: no paired build
#   CXX         the compiler, as CMake reads it (default: CMake's choice)
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)

RUNS=${RUNS:-3}
JOBS=${JOBS:-4}
COMPARE=${COMPARE--DCMAKE_UNITY_BUILD=OFF}

. tools/need_packages.sh
need_packages cmake g++ make '-x /usr/bin/time:time'

work=$(mktemp -d "${TMPDIR:-/tmp}/podwright-build-time.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
printf 'processor: %s (%s CPUs)\n' "$cpu" "$(nproc)"
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then commit="$commit (with uncommitted changes)"; fi
printf 'commit: %s\n' "$commit"
printf 'configure: cmake -B <clean folder> -DBUILD_TESTING=OFF%s\n' "${*:+ $*}"
printf 'build: cmake --build <clean folder> --parallel %s\n' "$JOBS"
[ -n "$COMPARE" ] && printf 'paired with: the same configure plus %s\n' "$COMPARE"

# Builds once in a clean folder with the configure arguments given; prints
# the CPU seconds, then a line for the reader on standard error.
build_once() {
  local label=$1 build=$work/build
  shift
  rm -rf "$build"
  local load_before
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  # GNU time counts every child that cmake and make waited for, which is
  # every compiler and linker of the build.
  if ! /usr/bin/time -f '%U %S %e' -o "$work/time" bash -c '
      cmake -S "$1" -B "$2" -DBUILD_TESTING=OFF "${@:4}" >"$2.log" 2>&1 &&
      cmake --build "$2" --parallel "$3" >>"$2.log" 2>&1' _ "$ROOT" "$build" "$JOBS" "$@"; then
    tail -n 30 "$build.log" >&2
    echo "build_time: the build failed ($label)" >&2
    exit 1
  fi
  local user system wall total
  read -r user system wall <"$work/time"
  total=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.1f", u + s }')
  printf '%-16s %5s CPU-s (user %s, system %s), wall %s s; load average before %s\n' \
    "$label" "$total" "$user" "$system" "$wall" "$load_before" >&2
  rm -rf "$build"
  echo "$total"
}

median() {
  sort -n | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

default=()
paired=()
for run in $(seq 1 "$RUNS"); do
  echo "run $run:" >&2
  default+=("$(build_once "  default" "$@")")
  if [ -n "$COMPARE" ]; then
    # shellcheck disable=SC2086 # COMPARE holds words for cmake
    paired+=("$(build_once "  $COMPARE" "$@" $COMPARE)")
  fi
done

default_median=$(printf '%s\n' "${default[@]}" | median)
printf 'median: %s CPU-s over %d runs (target for the tool alone: 30)\n' "$default_median" "$RUNS"
if [ -n "$COMPARE" ]; then
  paired_median=$(printf '%s\n' "${paired[@]}" | median)
  printf 'median with %s: %s CPU-s (%s times the default)\n' "$COMPARE" "$paired_median" \
    "$(awk -v a="$paired_median" -v b="$default_median" 'BEGIN { printf "%.1f", a / b }')"
fi
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
