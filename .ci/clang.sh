#!/usr/bin/env bash
# podwright and its tests built with clang, warnings as errors, in a build
# folder of its own, then the test binary's suites run (the generated
# sources compiled with clang too). The consumer scripts, which try the
# CMake functions and build tools rather than the compiler, run once, in
# the g++ build. Built one unit per source file, unlike the default build,
# which compiles its sources in batches: so that every source still compiles
# on its own, with the includes it needs and no name that only a source
# before it in its batch declares.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-clang}
CC=clang CXX=clang++ cmake -B "$build" -DBUILD_TESTING=ON -DPODWRIGHT_WERROR=ON \
  -DCMAKE_UNITY_BUILD=OFF
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel 8 --no-tests=error \
  -E '^(consumer_|make_snippet$)'
