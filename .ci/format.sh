#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of
# it with the committed .clang-format; clang-format's own report names each
# place. Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git ls-files -z '*.c' '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  echo "format: the files above are not formatted; run clang-format -i on them" >&2
  exit 1
fi
