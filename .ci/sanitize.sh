#!/usr/bin/env bash
# The whole test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks included), in its own build folder; then
# the tests of what runs in a second thread (the incbin form's hashing)
# built with ThreadSanitizer, in another.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-asan}
cmake -B "$build" -DCMAKE_BUILD_TYPE=Debug -DPODWRIGHT_SANITIZE=ON
cmake --build "$build" --parallel
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build" --output-on-failure --parallel 8

tsan=${2:-build-tsan}
cmake -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DPODWRIGHT_TSAN=ON
cmake --build "$tsan" --parallel
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$tsan" --output-on-failure --parallel 8 \
  -R 'ArenaSpool|IncbinArena|CapsuleRoundTrip'
