#!/usr/bin/env bash
# What a rerun costs when nothing changed: podwright's byte-list build of a
# 200 MB tree of 232 capsules over its own unchanged output, against its
# floor, reading the old output and hashing the tree
# (`cat out.c >/dev/null; xxhsum -H1 <tree files>`), side by side in
# interleaved pairs (bench/pairs.py). This is the run make and CMake's
# Makefile generators pay after every touch of a capsule.
#
#   bench/unchanged_rerun.sh            (PAIRS [21], from anywhere)
#
# Builds the tool as the README's first command does, keeps the tree and the
# output in bench/out/rerun/ (about 1.5 GB) and writes the table to
# bench/unchanged_rerun.md.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
PAIRS=${PAIRS:-21}
WORK=$ROOT/bench/out/rerun

. tools/need_packages.sh
need_packages cmake g++ make python3 xxhsum:xxhash
cmake -B build -DBUILD_TESTING=OFF >/dev/null && cmake --build build --parallel >/dev/null
mkdir -p "$WORK"
python3 bench/gen_tree.py random "$WORK/tree" 200M 232
build/podwright --quiet "$WORK/tree" "$WORK/out.c"

{
  echo "# An unchanged rerun"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD), $(nproc) CPUs."
  echo "podwright: \`podwright --quiet tree out.c\` over its own output (200 MB tree, 232 capsules,"
  echo "$(du -m "$WORK/out.c" | cut -f1) MB of byte list). Floor: \`cat out.c >/dev/null; xxhsum -H1 tree/*\`."
  echo
  python3 bench/pairs.py "unchanged byte-list rerun, 200 MB" "$PAIRS" \
    "'$ROOT/build/podwright' --quiet '$WORK/tree' '$WORK/out.c'" \
    "cat '$WORK/out.c' >/dev/null; xxhsum -H1 '$WORK'/tree/* >/dev/null"
  echo
  echo "Target: 2× or less."
} | tee bench/unchanged_rerun.md
