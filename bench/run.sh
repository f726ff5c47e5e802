#!/usr/bin/env bash
# One command for podwright's benchmarks: bench/run.sh (from anywhere).
#
# Installs what is missing (Debian; sudo unless root), builds the tool exactly as the
# README's first command does, builds the XXH64 benchmark in a separate build
# directory, generates the trees under bench/out/, measures, prints the results
# table and writes it to bench/results.md, which the manual links to. See
# bench/README.md.
#
# Environment knobs (defaults in brackets):
#   PAIRS [21]       times each comparison with a target runs its commands,
#                    one right after the other
#   RUNS [10]        timed runs of the build against xxd -i
#   SCALE_RUNS [9]   times each scaling row runs its three sizes together
#                    (the build's 256 MiB run writes 1.6 GB)
#   XXH_REPS [10]    repetitions of each XXH64 benchmark
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
START=$(date +%s)

PAIRS=${PAIRS:-21}
RUNS=${RUNS:-10}
SCALE_RUNS=${SCALE_RUNS:-9}
XXH_REPS=${XXH_REPS:-10}

OUT=$ROOT/bench/out
DATA=$OUT/data        # generated trees, kept between runs (regenerated only if their recipe changes)
WRITE=$OUT/write      # outputs of the measured commands, removed before every timed run
RES=$OUT/results      # hyperfine / Google Benchmark JSON, peak RSS, machine facts
LOGS=$OUT/logs
PW=$ROOT/build/podwright
BENCH_BUILD=$OUT/build-bench
FILES=256

say() { printf '\n== %s\n' "$*" >&2; }
warn() { printf 'bench: WARNING: %s\n' "$*" >&2; }

# --- 1. tools -----------------------------------------------------------------
# GNU time gives the peak RSS.
. tools/need_packages.sh
need_packages --say say cmake g++ make python3 hyperfine xxd dd:coreutils xxhsum:xxhash '-x /usr/bin/time:time' \
  '-f /usr/include/xxhash.h:libxxhash-dev' '-f /usr/include/benchmark/benchmark.h:libbenchmark-dev'

mkdir -p "$DATA" "$WRITE" "$RES" "$LOGS"
rm -f "$RES"/*
say "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1) ($(nproc) CPUs)"

# Runs a step with its output in a log; shows the log's tail if it fails.
logged() {
  local log=$LOGS/$1.log
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    printf 'bench: step failed (full log: %s)\n' "$log" >&2
    return 1
  fi
}

# --- 2. builds ----------------------------------------------------------------
say "building podwright as the README does: cmake -B build -DBUILD_TESTING=OFF && cmake --build build --parallel"
logged build-podwright sh -c 'cmake -B build -DBUILD_TESTING=OFF && cmake --build build --parallel'

say "building the XXH64 benchmark in ${BENCH_BUILD#"$ROOT"/}"
logged build-xxhash-bench sh -c "cmake -S . -B '$BENCH_BUILD' -DPODWRIGHT_BENCH=ON -DBUILD_TESTING=OFF \
  && cmake --build '$BENCH_BUILD' --parallel --target xxhash64_bench"
XXH_BENCH=$(find "$BENCH_BUILD" -type f -name xxhash64_bench -perm -u+x | head -n 1)

# --- 3. machine facts -----------------------------------------------------------
cache_value() { sed -n "s/^$1:[A-Z]*=//p" build/CMakeCache.txt | head -n 1; }
build_type=$(cache_value CMAKE_BUILD_TYPE)
[ "$build_type" = Release ] || warn "build/ is configured as '${build_type:-none}', not Release"
cxx=$(cache_value CMAKE_CXX_COMPILER)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then commit="$commit (with uncommitted changes)"; fi
{
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo "nproc=$(nproc)"
  # The manifest's pass searches with AVX2 where the processor has it.
  echo "avx2=$(grep -qw avx2 /proc/cpuinfo && echo yes || echo no)"
  echo "memory=$(free -g | awk '/^Mem:/ {print $2 " GiB"}')"
  echo "kernel=$(uname -sr)"
  echo "filesystem=$(df -T "$OUT" | awk 'NR == 2 {print $2}')"
  echo "compiler=$(basename "$(readlink -f "$cxx")"): $("$cxx" --version | head -n 1)"
  echo "build_type=$build_type"
  echo "commit=$commit"
  echo "hyperfine=$(hyperfine --version | head -n 1)"
  echo "xxd=$(xxd -v 2>&1 | head -n 1)"
  echo "coreutils=$(wc --version | head -n 1)"
  echo "xxhsum=$(xxhsum --version 2>&1 | head -n 1 | sed 's/ by .*//')"
  echo "libxxhash=$(dpkg-query -W -f '${Version}' libxxhash0 2>/dev/null || echo unknown)"
  echo "pairs=$PAIRS"
  echo "runs=$RUNS"
  echo "scale_runs=$SCALE_RUNS"
  echo "xxh_reps=$XXH_REPS"
} >"$RES/machine.env"

# --- 4. data ------------------------------------------------------------------
say "generating trees in ${DATA#"$ROOT"/} ($FILES files each)"
for size in 4M 64M 256M; do
  python3 bench/gen_tree.py random "$DATA/random-$size" "$size" "$FILES"
  python3 bench/gen_tree.py blocks "$DATA/blocks-$size" "$size" "$FILES"
done
# Every block full and every file's numbers distinct: the manifest scans
# every header of every file.
python3 bench/gen_tree.py fullblocks "$DATA/fullblocks-64M" 64M "$FILES"
# One file of 3,000 blocks whose 48,000 content lines are all too long.
python3 bench/gen_tree.py violations "$DATA/violations" 3000
python3 bench/gen_tree.py random "$DATA/random-16M" 16M "$FILES"
for tree in blocks-4M blocks-64M blocks-256M fullblocks-64M; do
  if ! "$PW" --lint "$DATA/$tree" >"$LOGS/lint-check-$tree.log" 2>&1; then
    warn "lint rejects the generated block tree $tree (see $LOGS/lint-check-$tree.log)"
  fi
done
# The --incbin-arena rows copy the payload as one file.
for size in 16M 64M; do
  if [ ! -f "$DATA/payload-$size" ] || [ "$DATA/random-$size/.gen" -nt "$DATA/payload-$size" ]; then
    cat "$DATA/random-$size"/*.bin >"$DATA/payload-$size"
  fi
done

# Outputs are removed (and the page cache flushed) before every timed run, so
# each run writes a new file and none pays for the previous run's write-back.
CLEAN="rm -f $WRITE/*; sync"

# hyperfine with the common settings; a failure leaves its figures as n/a.
# With a count above 1, the commands run as a pair that many times over, one
# right after the other, each time in an invocation of its own whose one
# run of each command summarize.py pools (the first with a warm-up run):
# this machine's speed drifts over seconds (a virtual machine shares its
# host), and within one invocation every run of the first command comes
# before every run of the second, so a slow spell would fall on one side of
# a ratio. Such calls leave --runs and --warmup to this function.
hf() {
  local name=$1 pairs=$2 pair
  shift 2
  rm -f "$RES/$name".r*.json
  : >"$LOGS/$name.log"
  for ((pair = 1; pair <= pairs; pair++)); do
    local runs=()
    if [ "$pairs" -gt 1 ]; then
      runs=(--runs 1)
      [ "$pair" -eq 1 ] && runs+=(--warmup 1)
    fi
    if ! hyperfine --style basic --export-json "$RES/$name.r$pair.json" "${runs[@]}" "$@" \
        >>"$LOGS/$name.log" 2>&1; then
      warn "hyperfine '$name' failed; its figures are n/a (log: $LOGS/$name.log)"
      tail -n 15 "$LOGS/$name.log" >&2
      rm -f "$RES/$name".r*.json
      return 0
    fi
  done
}

# --- 5. build mode at 64 MiB --------------------------------------------------
say "build mode, 64 MiB: podwright vs xxd -i ($RUNS runs each) and vs dd ($PAIRS pairs)"
"$PW" "$DATA/random-64M" "$WRITE/podwright.c" 2>"$LOGS/build-probe.log"
# dd's input: a file exactly as large as podwright's output.
cp "$WRITE/podwright.c" "$DATA/dd-input-64M"
stat -c %s "$DATA/dd-input-64M" >"$RES/build-output-bytes.txt"
# xxd takes seconds a run and is left far behind: one invocation.
hf build-xxd-64M 1 --warmup 1 --runs "$RUNS" --prepare "$CLEAN" \
  -n "podwright" "$PW $DATA/random-64M $WRITE/podwright.c" \
  -n "xxd -i" "for f in $DATA/random-64M/*; do xxd -i \"\$f\"; done > $WRITE/xxd.h"
hf build-64M "$PAIRS" --prepare "$CLEAN" \
  -n "podwright" "$PW $DATA/random-64M $WRITE/podwright.c" \
  -n "dd bs=1M" "dd if=$DATA/dd-input-64M of=$WRITE/dd.out bs=1M status=none"

# --incbin-arena against its floor, cat of the 256 files into one file and
# xxhsum -H1 of that file (open and read every file, hash every byte, write
# one file), and beside cp of the same bytes as one file, which leaves the
# 256 opens and the hash out.
for size in 16M 64M; do
  say "build --incbin-arena, $size: podwright vs cat + xxhsum -H1 vs cp of the payload ($PAIRS pairs)"
  hf "incbin-$size" "$PAIRS" --prepare "$CLEAN" \
    -n "podwright --incbin-arena" "$PW --incbin-arena $DATA/random-$size $WRITE/incbin.c" \
    -n "cat + xxhsum -H1" "cat $DATA/random-$size/*.bin > $WRITE/payload.cat && xxhsum -H1 $WRITE/payload.cat" \
    -n "cp" "cp $DATA/payload-$size $WRITE/payload.copy"
done

# --- 6. lint and manifest at 64 MiB -------------------------------------------
say "lint, 64 MiB: podwright --lint vs wc -l, both block trees ($PAIRS pairs)"
hf lint-64M "$PAIRS" \
  -n "podwright --lint" "$PW --lint $DATA/blocks-64M" \
  -n "wc -l" "wc -l $DATA/blocks-64M/*"
hf lint-full-64M "$PAIRS" \
  -n "podwright --lint" "$PW --lint $DATA/fullblocks-64M" \
  -n "wc -l" "wc -l $DATA/fullblocks-64M/*"

# Lint fails this file, as it should: hyperfine is told to accept that. Its
# report (6 MB on standard error) goes to a file.
say "lint of 48,000 violations, report to a file: podwright --lint vs wc -l of the file ($PAIRS pairs)"
hf lint-violations "$PAIRS" --ignore-failure --prepare "rm -f $WRITE/*" \
  -n "podwright --lint" "$PW --lint $DATA/violations 2>$WRITE/lint-report.txt" \
  -n "wc -l" "wc -l $DATA/violations/000.4th"

# The manifest must read and hash every byte of every block file; xxhsum -H1
# (XXH64) over the same files does exactly that and nothing more.
say "manifest, 64 MiB: podwright --manifest vs xxhsum -H1, both block trees ($PAIRS pairs)"
# hyperfine only sees the exit status: an empty manifest would still be timed.
if ! "$PW" --manifest "$DATA/blocks-64M" "$WRITE/manifest.md" >"$LOGS/manifest-probe.log" 2>&1 ||
   [ ! -s "$WRITE/manifest.md" ]; then
  warn "the manifest of blocks-64M failed or is empty (log: $LOGS/manifest-probe.log)"
fi
hf manifest-64M "$PAIRS" --prepare "rm -f $WRITE/*" \
  -n "podwright --manifest" "$PW --manifest $DATA/blocks-64M $WRITE/manifest.md" \
  -n "xxhsum -H1" "xxhsum -H1 $DATA/blocks-64M/*"
hf manifest-full-64M "$PAIRS" --prepare "rm -f $WRITE/*" \
  -n "podwright --manifest" "$PW --manifest $DATA/fullblocks-64M $WRITE/manifest.md" \
  -n "xxhsum -H1" "xxhsum -H1 $DATA/fullblocks-64M/*"

# --- 6b. an unchanged output ----------------------------------------------------
# A run over an unchanged tree compares its text with the existing output and
# keeps that file; the reference replaces an existing output that differs
# from the first byte. Both are left in place between runs.
say "unchanged output, 64 MiB: kept vs replaced, build and manifest ($PAIRS pairs)"
"$PW" "$DATA/random-64M" "$WRITE/kept.c" 2>"$LOGS/kept-probe.log"
"$PW" --manifest "$DATA/blocks-64M" "$WRITE/kept.md" 2>>"$LOGS/kept-probe.log"
hf unchanged-build-64M "$PAIRS" \
  --prepare "sync" -n "build, output kept" "$PW $DATA/random-64M $WRITE/kept.c" \
  --prepare "printf x >$WRITE/replaced.c; sync" \
  -n "build, output replaced" "$PW $DATA/random-64M $WRITE/replaced.c"
hf unchanged-manifest-64M "$PAIRS" \
  --prepare "true" -n "manifest, output kept" "$PW --manifest $DATA/blocks-64M $WRITE/kept.md" \
  --prepare "printf x >$WRITE/replaced.md" \
  -n "manifest, output replaced" "$PW --manifest $DATA/blocks-64M $WRITE/replaced.md"

# --- 7. scaling ---------------------------------------------------------------
# The sizes together, as the pairs above: a 1.6 GB write's time varies by
# two to one from run to run here.
say "scaling: build and lint at 4, 64 and 256 MiB ($SCALE_RUNS and $((SCALE_RUNS * 2)) times)"
hf scale-build "$SCALE_RUNS" --prepare "$CLEAN" \
  -n "build 4M" "$PW $DATA/random-4M $WRITE/podwright.c" \
  -n "build 64M" "$PW $DATA/random-64M $WRITE/podwright.c" \
  -n "build 256M" "$PW $DATA/random-256M $WRITE/podwright.c"
hf scale-lint "$((SCALE_RUNS * 2))" \
  -n "lint 4M" "$PW --lint $DATA/blocks-4M" \
  -n "lint 64M" "$PW --lint $DATA/blocks-64M" \
  -n "lint 256M" "$PW --lint $DATA/blocks-256M"

# --- 8. peak memory -----------------------------------------------------------
say "peak RSS (GNU time), 3 runs per mode"
peak_rss() { # name command...: highest %M (KiB) of three runs
  local name=$1 best=0 kib
  shift
  for _ in 1 2 3; do
    rm -f "$WRITE"/*
    if ! /usr/bin/time -f %M -o "$RES/rss.tmp" "$@" >/dev/null 2>"$LOGS/rss-$name.log"; then
      warn "peak RSS of '$name': the command failed (log: $LOGS/rss-$name.log)"
      return 0
    fi
    kib=$(tail -n 1 "$RES/rss.tmp")
    [ "$kib" -gt "$best" ] && best=$kib
  done
  rm -f "$RES/rss.tmp"
  echo "$best" >"$RES/rss-$name.txt"
}
for size in 64M 256M; do
  peak_rss "build-$size" "$PW" "$DATA/random-$size" "$WRITE/podwright.c"
  peak_rss "lint-$size" "$PW" --lint "$DATA/blocks-$size"
  peak_rss "manifest-$size" "$PW" --manifest "$DATA/blocks-$size" "$WRITE/manifest.md"
done
rm -f "$WRITE"/*

# --- 9. XXH64 in process ------------------------------------------------------
say "XXH64: podwright::xxhash64 vs libxxhash ($XXH_REPS repetitions, interleaved)"
if [ -n "$XXH_BENCH" ]; then
  if ! "$XXH_BENCH" --benchmark_repetitions="$XXH_REPS" --benchmark_min_time=0.2 \
      --benchmark_enable_random_interleaving=true \
      --benchmark_out="$RES/xxh64.json" --benchmark_out_format=json >"$LOGS/xxh64.log" 2>&1; then
    warn "the XXH64 benchmark failed (log: $LOGS/xxh64.log)"
    rm -f "$RES/xxh64.json"
  fi
else
  warn "xxhash64_bench was not built; XXH64 figures are n/a"
fi

# --- 10. table ----------------------------------------------------------------
echo "elapsed=$(($(date +%s) - START))" >>"$RES/machine.env"
say "results"
python3 bench/summarize.py "$OUT" "$ROOT/bench/results.md"
printf '\nbench: written to bench/results.md (raw figures in %s); took %d s\n' \
  "${RES#"$ROOT"/}" "$(($(date +%s) - START))" >&2
