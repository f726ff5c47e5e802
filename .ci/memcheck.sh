#!/usr/bin/env bash
# One valgrind memcheck run of each mode on the sample tree: any memory error
# or any leaked block, of whatever kind, fails.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build/podwright}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

check() {
  echo "memcheck: podwright $*"
  valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all "$tool" "$@" >"$out/stdout"
}

check examples/capsules "$out/capsules.c"
check --lint examples/capsules
check --manifest examples/capsules
check --manifest examples/capsules "$out/blocks.md"
echo "memcheck: no errors, no leaks"
