#!/usr/bin/env bash
# One valgrind memcheck run of each mode on the sample tree (and of
# --incbin-arena on a capsule large enough for its hashing thread): any
# memory error or any leaked block, of whatever kind, fails. The one
# suppression is the C++ runtime's own (.ci/memcheck.supp).
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build/podwright}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

check() {
  echo "memcheck: podwright $*"
  valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --suppressions=.ci/memcheck.supp "$tool" "$@" >"$out/stdout"
}

check examples/capsules "$out/capsules.c"
check --lint examples/capsules
check --manifest examples/capsules
check --manifest examples/capsules "$out/blocks.md"
check --incbin-arena examples/capsules "$out/incbin.c"
mkdir "$out/large"
head -c 3000000 /dev/zero >"$out/large/zeros.bin"
check --incbin-arena "$out/large" "$out/large.c"
echo "memcheck: no errors, no leaks"
