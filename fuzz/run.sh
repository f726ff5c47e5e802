#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz and runs each one: first over
# every input of its committed corpus fuzz/corpus/<function>/, then for a
# bounded time. Exits non-zero on any finding.
#
#   fuzz/run.sh [seconds per target, default 30]
#
# Installs clang, its fuzzer runtime, libxxhash-dev, cmake and make when they
# are missing (Debian; sudo unless root). The sanitizer and coverage flags for the
# library under test are set by fuzz/CMakeLists.txt, so the configure line
# needs only clang and -DPODWRIGHT_FUZZ=ON. Inputs the fuzzer finds go to a
# temporary folder, never into the repository; crash artifacts and logs go to
# a temporary folder whose path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: fuzz/run.sh [seconds per target]" >&2
  exit 2
fi

# The fuzzer runtime is its own package on Debian and only recommended by clang.
. tools/need_packages.sh
need_packages clang clang++:clang cmake make '-f /usr/include/xxhash.h:libxxhash-dev' \
  '-e /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a:libclang-rt-14-dev'

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPODWRIGHT_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel "$(nproc)"

work="$(mktemp -d /tmp/podwright-fuzz.XXXXXX)"
echo "fuzz: logs, new inputs and crash artifacts in $work"

# target, longest input, dictionary (or empty)
targets=(
  "validate_forth_blocks 4096 fuzz/blocks.dict"
  "collect_block_numbers 4096 fuzz/blocks.dict"
  "emit_escaped_name 600 fuzz/names.dict"
  "xxhash64 4096 "
)

passed=0
failed=0
for entry in "${targets[@]}"; do
  read -r name max_len dict <<<"$entry"
  binary="build-fuzz/fuzz/fuzz_$name"
  corpus="fuzz/corpus/$name"
  log="$work/$name.log"
  mkdir -p "$work/artifacts/$name" "$work/new/$name"
  options=(-max_len="$max_len" -timeout=10 -rss_limit_mb=2048
           -artifact_prefix="$work/artifacts/$name/")
  [ -n "$dict" ] && options+=(-dict="$dict")

  # Files given one by one are each run once and never written back.
  ok=1
  if ! "$binary" "${options[@]}" "$corpus"/* >"$log" 2>&1; then
    ok=0
  # New inputs land in the first folder named, the temporary one.
  elif ! "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$work/new/$name" "$corpus" >>"$log" 2>&1; then
    ok=0
  fi

  if [ "$ok" = 1 ]; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    echo "fuzz: $name passed (${runs:-?} runs in ${seconds}s)"
    passed=$((passed + 1))
  else
    echo "fuzz: $name FAILED; log $log, artifacts in $work/artifacts/$name/"
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
