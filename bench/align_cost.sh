#!/usr/bin/env bash
# What --align 65536 costs the compile of the generated source:
# bench/align_cost.sh [podwright binary]
#
# 256 small capsules (16 to 400 random bytes each) packed and at --align
# 65536, where nearly 16 MiB of zeros lie between them, in each form,
# compiled with gcc and clang at -std=gnu11 -O2 -c; the median wall time and
# the peak memory of RUNS runs. Prints a Markdown table with the processor
# and writes it to bench/align_cost.md. Needs gcc, clang, python3 and GNU
# time; takes about two minutes.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
PW=${1:-$ROOT/build/podwright}
RUNS=${RUNS:-3}
WORK=$(mktemp -d /tmp/podwright-align-cost.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

[ -x "$PW" ] || { echo "align_cost: no podwright at $PW (build it first)" >&2; exit 1; }
mkdir -p "$WORK/caps"
python3 - "$WORK/caps" <<'PY'
import random, sys
random.seed(29)
for i in range(256):
    size = random.randint(16, 400)
    with open(f"{sys.argv[1]}/c{i:03d}.bin", "wb") as f:
        f.write(bytes(random.getrandbits(8) for _ in range(size)))
PY

# median wall seconds and the largest peak KiB of RUNS compiles
measure() {  # <compiler> <source>
  local times=() peak=0 line
  for ((run = 0; run < RUNS; ++run)); do
    line=$(/usr/bin/time -f '%e %M' "$1" -std=gnu11 -O2 -I"$ROOT/examples/include" \
      -DCAPSULE_ARENA_DIR="\"$WORK/\"" -c "$2" -o "$WORK/out.o" 2>&1 >/dev/null | tail -n 1)
    times+=("${line% *}")
    ((${line#* } > peak)) && peak=${line#* }
  done
  printf '%s s, %d MiB' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")" \
    $((peak / 1024))
}

out=$ROOT/bench/align_cost.md
{
  echo "# Compile cost of --align 65536"
  echo
  echo "Written by \`bench/align_cost.sh\`. Processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)."
  echo "Compilers: $(gcc --version | head -n 1); $(clang --version | head -n 1)."
  echo
  echo "256 capsules of 16 to 400 random bytes; at \`--align 65536\` about 16 MiB of zero padding lies between them. Median wall time of $RUNS runs and peak memory, \`-std=gnu11 -O2 -c\`."
  echo
  echo "| form | alignment | source size | gcc | clang |"
  echo "|---|---|---|---|---|"
  for form in "" --string-arena --incbin-arena; do
    for align in 1 65536; do
      source=$WORK/caps${form}-$align.c
      "$PW" --align "$align" $form "$WORK/caps" "$source" 2>/dev/null
      printf '| %s | %s | %s KiB | %s | %s |\n' "${form:-byte list}" "$align" \
        $(($(stat -c %s "$source") / 1024)) "$(measure gcc "$source")" "$(measure clang "$source")"
    done
  done
} | tee "$out"
