#!/usr/bin/env bash
# What building the tool costs: bench/build_time.sh [extra cmake arguments]
#
# Configures and builds podwright as the README's first command does
# (`cmake -B build -DBUILD_TESTING=OFF && cmake --build build --parallel`, a
# Release build), each time in a fresh temporary folder, and prints the CPU
# seconds (user + system of cmake and everything it started) of every run and
# their median, with the processor model and the load average. CPU time rather
# than wall time: other work on a shared machine stretches the wall time of a
# parallel build far more than the CPU time it needs. Arguments go to the
# configure step, e.g. `-DCMAKE_UNITY_BUILD=OFF` to see what the build costs
# one unit per source file, or `-DBUILD_TESTING=ON` for the test binary too.
#
# Environment knobs (defaults in brackets):
#   RUNS [3]    builds, each from a clean folder
#   JOBS [4]    parallel jobs (the CPU seconds barely depend on it; the
#               README's plain --parallel would start every unit at once)
#   CXX         the compiler, as CMake reads it (default: CMake's choice)
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)

RUNS=${RUNS:-3}
JOBS=${JOBS:-4}

. tools/need_packages.sh
need_packages cmake g++ make '-x /usr/bin/time:time'

work=$(mktemp -d "${TMPDIR:-/tmp}/podwright-build-time.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
printf 'processor: %s (%s CPUs)\n' "$cpu" "$(nproc)"
printf 'commit: %s\n' "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
printf 'configure: cmake -B <clean folder> -DBUILD_TESTING=OFF%s\n' "${*:+ $*}"
printf 'build: cmake --build <clean folder> --parallel %s\n' "$JOBS"

seconds=()
for run in $(seq 1 "$RUNS"); do
  build=$work/build-$run
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  # GNU time counts every child that cmake and make waited for, which is
  # every compiler and linker of the build.
  if ! /usr/bin/time -f '%U %S %e' -o "$work/time-$run" bash -c '
      cmake -S "$1" -B "$2" -DBUILD_TESTING=OFF "${@:4}" >"$2.log" 2>&1 &&
      cmake --build "$2" --parallel "$3" >>"$2.log" 2>&1' _ "$ROOT" "$build" "$JOBS" "$@"; then
    tail -n 30 "$build.log" >&2
    echo "build_time: the build failed" >&2
    exit 1
  fi
  read -r user system wall <"$work/time-$run"
  total=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.1f", u + s }')
  seconds+=("$total")
  printf 'run %d: %s CPU-s (user %s, system %s), wall %s s; load average before %s\n' \
    "$run" "$total" "$user" "$system" "$wall" "$load_before"
  rm -rf "$build"
done

median=$(printf '%s\n' "${seconds[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf 'median: %s CPU-s over %d runs (target: 30); load average after %s\n' \
  "$median" "$RUNS" "$(cut -d' ' -f1-3 /proc/loadavg)"
