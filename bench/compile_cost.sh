#!/usr/bin/env bash
# What it costs the kernel build to compile podwright's output: bench/compile_cost.sh
#
# The arena is one large initializer list, and C compilers spend far more time
# and memory on it than podwright spends writing it. This script measures both
# at a few payload sizes with gcc and clang, for the default byte list and for
# the string form (--string-arena) side by side, so users know what to expect
# and what helps; and the incbin form (--incbin-arena) at larger sizes beside
# the string form, the byte list and the assembler floor. Installs what is missing (Debian; sudo unless root), builds podwright as
# the README does in its own build directory, generates the trees under /tmp,
# measures, and writes bench/compile_cost.md. See bench/README.md.
#
# Environment knobs (defaults in brackets):
#   RUNS [3]            runs per measurement; the table shows the median time
#   COPY_RUNS [21]      runs of podwright --incbin-arena and of cp, which take
#                       milliseconds and vary by more than a compile does
#   SIZES ["1 4 16"]    payload sizes in MiB
#   EXTRA_SIZE [4]      payload size in MiB of the "what helps" table; empty skips it
#   INCBIN_SIZES ["16 64"]  payload sizes in MiB of the incbin table; empty skips it
#   BYTE_LIST_MAX [16]  largest size in MiB at which the incbin table compiles the
#                       byte list too (64 MiB takes gcc over two minutes and 9 GiB)
#   GCC [gcc-12]        the GCC driver to measure
#   CLANG [clang-14]    the Clang driver to measure
#   BUILD [build-compile-cost]  podwright's build directory, below the repository
#   WORK [/tmp/podwright-compile-cost]  trees, generated sources, objects, logs
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
START=$(date +%s)

RUNS=${RUNS:-3}
COPY_RUNS=${COPY_RUNS:-21}
SIZES=${SIZES:-1 4 16}
EXTRA_SIZE=${EXTRA_SIZE-4}
INCBIN_SIZES=${INCBIN_SIZES-16 64}
BYTE_LIST_MAX=${BYTE_LIST_MAX:-16}
GCC=${GCC:-gcc-12}
CLANG=${CLANG:-clang-14}
BUILD=${BUILD:-build-compile-cost}
WORK=${WORK:-/tmp/podwright-compile-cost}
OUT_MD=$ROOT/bench/compile_cost.md
FILES=4 # random-byte files per tree; the block file comes on top
CFLAGS=(-std=gnu11 -O2)

LOGS=$WORK/logs
RES=$WORK/results # key wall_median fine_wall_median cpu_median peak_kib wall_min wall_max; or key bytes
PW=$ROOT/$BUILD/podwright

say() { printf '\n== %s\n' "$*" >&2; }
warn() { printf 'compile_cost: WARNING: %s\n' "$*" >&2; }

# --- 1. tools -----------------------------------------------------------------
# GNU time gives %e and %M.
. tools/need_packages.sh
need_packages --say say cmake g++ make python3 xxd "$GCC" "$CLANG" '-x /usr/bin/time:time' as:binutils

rm -rf "$LOGS" "$RES"
mkdir -p "$WORK" "$LOGS"
: >"$RES"

# --- 2. podwright -------------------------------------------------------------
say "building podwright as the README does: cmake -B $BUILD -DBUILD_TESTING=OFF && cmake --build $BUILD --parallel"
if ! (cmake -B "$BUILD" -DBUILD_TESTING=OFF && cmake --build "$BUILD" --parallel) >"$LOGS/build.log" 2>&1; then
  tail -n 30 "$LOGS/build.log" >&2
  printf 'compile_cost: the build failed (full log: %s)\n' "$LOGS/build.log" >&2
  exit 1
fi

# The generated file needs the kernel's lumenforge/capsule.h; the repository's
# example header stands in for it (the compile cost lies in the arena).
INC=$ROOT/examples/include
header=${INC#"$ROOT"/}/lumenforge/capsule.h

# --- 3. machine facts -----------------------------------------------------------
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then commit="$commit (with uncommitted changes)"; fi
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
mem=$(free -g | awk '/^Mem:/ {print $2 " GiB"}')
gcc_version=$("$GCC" --version | head -n 1)
clang_version=$("$CLANG" --version | head -n 1)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# --- 4. trees -----------------------------------------------------------------
# FILES files of random bytes (bench/gen_tree.py, fixed seed, so every run
# compiles the same source) plus one small valid block file, so the source
# holds a block capsule and init.4th's flags as a kernel's would.
say "generating trees in $WORK (sizes: $SIZES MiB)"
tree_sizes="$SIZES $INCBIN_SIZES"
if [ -n "$EXTRA_SIZE" ]; then tree_sizes="$tree_sizes $EXTRA_SIZE"; fi
for mib in $(tr ' ' '\n' <<<"$tree_sizes" | sort -n -u); do
  tree=$WORK/tree-$mib
  python3 bench/gen_tree.py random "$tree" "${mib}M" "$FILES"
  printf 'Block 2048\n: square  dup * ;\n: cube  dup square * ;\n' >"$tree/init.4th"
done

# --- 5. measuring ---------------------------------------------------------------
# measure KEY command...: runs the command RUNS times under GNU time and
# records the median wall time (%e), the median user + system time and the
# highest peak RSS (%M). podwright finishes in milliseconds, below %e's 10 ms
# steps, so its wall time comes from bash's microsecond clock around the same run.
# A failing command leaves its figures as n/a.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
measure() {
  local key=$1 i t0 t1 e u s m walls=() fine=() cpus=() peak=0
  shift
  for ((i = 1; i <= RUNS; i++)); do
    rm -f "$WORK/out.o"
    t0=$EPOCHREALTIME
    if ! /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.tmp" "$@" >"$LOGS/$key.log" 2>&1; then
      warn "'$key' failed; its figures are n/a (log: $LOGS/$key.log)"
      tail -n 5 "$LOGS/$key.log" >&2
      echo "$key n/a n/a n/a n/a" >>"$RES"
      return 0
    fi
    t1=$EPOCHREALTIME
    read -r e u s m < <(tail -n 1 "$WORK/time.tmp")
    walls+=("$e")
    fine+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')")
    cpus+=("$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')")
    if [ "$m" -gt "$peak" ]; then peak=$m; fi
  done
  rm -f "$WORK/time.tmp" "$WORK/out.o"
  echo "$key $(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${fine[@]}" | median)" \
    "$(printf '%s\n' "${cpus[@]}" | median) $peak" \
    "$(printf '%s\n' "${walls[@]}" | sort -g | sed -n '1p;$p' | tr '\n' ' ')" >>"$RES"
  printf '  %-22s wall %ss (runs: %s)  peak %s KiB\n' "$key" \
    "$(printf '%s\n' "${walls[@]}" | median)" "${walls[*]}" "$peak" >&2
}

compile() { # KEY COMPILER SOURCE [flags...]
  local key=$1 cc=$2 src=$3
  shift 3
  measure "$key" "$cc" "$@" -I "$INC" -c "$src" -o "$WORK/out.o"
}

for mib in $SIZES; do
  say "$mib MiB: podwright, then $GCC and $CLANG ${CFLAGS[*]} -c ($RUNS runs each)"
  src=$WORK/capsule_generated-$mib.c
  measure "podwright-$mib" "$PW" "$WORK/tree-$mib" "$src"
  echo "size-$mib $(stat -c %s "$src" 2>/dev/null || echo n/a)" >>"$RES"
  compile "gcc-O2-$mib" "$GCC" "$src" "${CFLAGS[@]}"
  compile "clang-O2-$mib" "$CLANG" "$src" "${CFLAGS[@]}"
  say "$mib MiB: the same tree with --string-arena"
  ssrc=$WORK/capsule_generated-string-$mib.c
  measure "podwright-string-$mib" "$PW" --string-arena "$WORK/tree-$mib" "$ssrc"
  echo "size-string-$mib $(stat -c %s "$ssrc" 2>/dev/null || echo n/a)" >>"$RES"
  compile "gcc-string-O2-$mib" "$GCC" "$ssrc" "${CFLAGS[@]}"
  compile "clang-string-O2-$mib" "$CLANG" "$ssrc" "${CFLAGS[@]}"
done

if [ -n "$EXTRA_SIZE" ]; then
  mib=$EXTRA_SIZE
  say "$mib MiB: what helps: -O0, xxd -i, .incbin ($RUNS runs each)"
  src=$WORK/capsule_generated-$mib.c
  [ -f "$src" ] || "$PW" "$WORK/tree-$mib" "$src" 2>"$LOGS/podwright-extra.log" || true
  grep -q "^size-$mib " "$RES" || echo "size-$mib $(stat -c %s "$src" 2>/dev/null || echo n/a)" >>"$RES"
  # xxd -i of the same files, the usual hand-made embedding, in one source.
  (cd "$WORK/tree-$mib" && for f in *.bin init.4th; do xxd -i "$f"; done) >"$WORK/xxd-$mib.c"
  # The same again as one array of all the bytes, as podwright's arena is:
  # tells the cost of xxd's format from that of splitting the bytes up.
  (cd "$WORK" && cat "tree-$mib"/*.bin "tree-$mib/init.4th" >capsule_arena && xxd -i capsule_arena) >"$WORK/xxd1-$mib.c"
  rm -f "$WORK/capsule_arena"
  # The same bytes as one symbol of an assembler file: the assembler copies
  # them without parsing a single initializer.
  {
    printf '\t.section .rodata\n\t.globl capsule_arena\n\t.type capsule_arena, @object\n\t.balign 16\ncapsule_arena:\n'
    for f in "$WORK/tree-$mib"/*.bin "$WORK/tree-$mib/init.4th"; do printf '\t.incbin "%s"\n' "$f"; done
    printf '\t.size capsule_arena, . - capsule_arena\n\t.section .note.GNU-stack,"",@progbits\n'
  } >"$WORK/incbin-$mib.S"
  for kind in xxd xxd1 incbin; do
    echo "size-$kind-$mib $(stat -c %s "$WORK/$kind-$mib".[cS])"
  done >>"$RES"
  for cc in gcc clang; do
    if [ "$cc" = gcc ]; then drv=$GCC; else drv=$CLANG; fi
    grep -q "^$cc-O2-$mib " "$RES" || compile "$cc-O2-$mib" "$drv" "$src" "${CFLAGS[@]}"
    compile "$cc-O0-$mib" "$drv" "$src" -std=gnu11 -O0
    compile "$cc-xxd-$mib" "$drv" "$WORK/xxd-$mib.c" "${CFLAGS[@]}"
    compile "$cc-xxd1-$mib" "$drv" "$WORK/xxd1-$mib.c" "${CFLAGS[@]}"
    compile "$cc-incbin-$mib" "$drv" "$WORK/incbin-$mib.S"
  done
fi

# The incbin form: podwright's run against cp of the payload (both from no
# output, as after a change of the tree), and the compile of its source
# against the floor, each compiler's own assembler on a bare .incbin of the
# same bytes (as for gcc; clang -c of the same .s for clang), with the string
# form and the byte list beside them.
for mib in $INCBIN_SIZES; do
  say "$mib MiB: --incbin-arena, cp, the floor, the string form and the byte list ($RUNS runs each)"
  idir=$WORK/incbin-out-$mib
  mkdir -p "$idir"
  isrc=$idir/capsule_generated.c
  cat "$WORK/tree-$mib"/*.bin "$WORK/tree-$mib/init.4th" >"$WORK/payload-$mib"
  # bash -c around both, so that both pay the same start-up to clear the old outputs.
  RUNS=$COPY_RUNS measure "podwright-incbin-$mib" bash -c 'rm -f "$2" "$2".*.arena; exec "$0" --incbin-arena "$1" "$2"' \
    "$PW" "$WORK/tree-$mib" "$isrc"
  RUNS=$COPY_RUNS measure "cp-$mib" bash -c 'rm -f "$1"; exec cp "$0" "$1"' "$WORK/payload-$mib" "$WORK/payload-copy-$mib"
  rm -f "$WORK/payload-copy-$mib"
  "$PW" --incbin-arena "$WORK/tree-$mib" "$isrc" 2>"$LOGS/podwright-incbin-keep-$mib.log"
  echo "size-incbin-source-$mib $(stat -c %s "$isrc")" >>"$RES"
  compile "gcc-incbin-source-$mib" "$GCC" "$isrc" "${CFLAGS[@]}" -DCAPSULE_ARENA_DIR="\"$idir/\""
  compile "clang-incbin-source-$mib" "$CLANG" "$isrc" "${CFLAGS[@]}" -DCAPSULE_ARENA_DIR="\"$idir/\""
  printf '\t.section .rodata\ncapsule_arena:\n\t.incbin "%s"\n' "$WORK/payload-$mib" >"$WORK/floor-$mib.s"
  measure "gcc-floor-$mib" as "$WORK/floor-$mib.s" -o "$WORK/out.o"
  measure "clang-floor-$mib" "$CLANG" -c "$WORK/floor-$mib.s" -o "$WORK/out.o"
  ssrc=$WORK/capsule_generated-string-$mib.c
  if ! grep -q "^gcc-string-O2-$mib " "$RES"; then
    "$PW" --string-arena "$WORK/tree-$mib" "$ssrc" 2>"$LOGS/podwright-string-$mib.log"
    compile "gcc-string-O2-$mib" "$GCC" "$ssrc" "${CFLAGS[@]}"
    compile "clang-string-O2-$mib" "$CLANG" "$ssrc" "${CFLAGS[@]}"
  fi
  if [ "$mib" -le "$BYTE_LIST_MAX" ] && ! grep -q "^gcc-O2-$mib " "$RES"; then
    src=$WORK/capsule_generated-$mib.c
    "$PW" "$WORK/tree-$mib" "$src" 2>"$LOGS/podwright-$mib.log"
    compile "gcc-O2-$mib" "$GCC" "$src" "${CFLAGS[@]}"
    compile "clang-O2-$mib" "$CLANG" "$src" "${CFLAGS[@]}"
  fi
done

# --- 6. table -------------------------------------------------------------------
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
elapsed=$(($(date +%s) - START))
say "results"
python3 - "$RES" "$OUT_MD" <<EOF
import sys

res, out = sys.argv[1], sys.argv[2]
fig = {}
for line in open(res):
    key, *values = line.split()
    fig[key] = values

def num(key, i):
    v = fig.get(key, ["n/a"] * 4)[i]
    return None if v == "n/a" else float(v)

def secs(key):
    v = num(key, 0)
    if v is None:
        return "n/a"
    lo, hi = fig[key][4:6] if len(fig[key]) >= 6 else (None, None)
    return f"{v:.2f} s" if lo is None or $RUNS < 2 else f"{v:.2f} s ({float(lo):.2f}–{float(hi):.2f})"

def cpu(key):
    v = num(key, 2)
    return "n/a" if v is None else f"{v:.2f} s"

def peak(key):
    v = num(key, 3)
    return "n/a" if v is None else f"{v / 1024:.0f} MiB"

def mib(nbytes):
    return "n/a" if nbytes == "n/a" else f"{int(nbytes) / 1048576:.1f} MiB"

def pw_secs(key):
    v = num(key, 1)
    return "n/a" if v is None else f"{v:.3f} s"

sizes = "$SIZES".split()
extra = "$EXTRA_SIZE"
lines = [
    "# Compile cost of the generated source",
    "",
    "Written by \`bench/compile_cost.sh\`; see [Compile cost](../doc/manual.md#compile-cost) in the manual.",
    "",
    "Machine: $(nproc) × $cpu, $mem RAM, $(uname -sr).  ",
    "Compilers: \`$GCC\`: $gcc_version; \`$CLANG\`: $clang_version.  ",
    "podwright: commit $commit, built with \`cmake -B $BUILD -DBUILD_TESTING=OFF && cmake --build $BUILD --parallel\` (Release).  ",
    "Run $(date -u '+%Y-%m-%d %H:%M UTC'); load average $load_before before, $load_after after; the whole run took $elapsed s.",
    "",
    f"Each tree holds $FILES files of random bytes totalling the payload plus a 55-byte \`init.4th\` block file. "
    "The generated source is compiled with \`-std=gnu11 -O2 -c\` against \`$header\`. "
    "Times are the median wall time of $RUNS runs, with (min–max) for the compilers (GNU time's \`%e\`; bash's microsecond clock around the run for podwright, "
    "which finishes below \`%e\`'s 10 ms steps); peak is the highest peak RSS (\`%M\`) of the $RUNS runs.",
    "",
    "| payload MiB | generated file size | podwright s | gcc s | gcc peak MiB | clang s | clang peak MiB |",
    "|---|---|---|---|---|---|---|",
]
for s in sizes:
    lines.append(f"| {s} | {mib(fig.get('size-' + s, ['n/a'])[0])} | {pw_secs('podwright-' + s)} | {secs('gcc-O2-' + s)} | "
                 f"{peak('gcc-O2-' + s)} | {secs('clang-O2-' + s)} | {peak('clang-O2-' + s)} |")
def ratio(slow, fast, i):
    a, b = num(slow, i), num(fast, i)
    return None if a is None or b is None or b == 0 else a / b

def times(r):
    return "n/a" if r is None else f"{r:.1f}×"

lines += [
    "",
    "## Byte list against string arena",
    "",
    "The same trees written with \`--string-arena\` (the arena as one string literal of \`\\\\xHH\` escapes) and compiled the same way. "
    "Ratios are byte list over string form: how many times faster the string form compiles and how many times less memory it needs.",
    "",
    "| payload MiB | string file size | gcc s | gcc peak MiB | clang s | clang peak MiB | gcc faster | gcc less memory | clang faster | clang less memory |",
    "|---|---|---|---|---|---|---|---|---|---|",
]
for s in sizes:
    lines.append(f"| {s} | {mib(fig.get('size-string-' + s, ['n/a'])[0])} | {secs('gcc-string-O2-' + s)} | "
                 f"{peak('gcc-string-O2-' + s)} | {secs('clang-string-O2-' + s)} | {peak('clang-string-O2-' + s)} | "
                 f"{times(ratio('gcc-O2-' + s, 'gcc-string-O2-' + s, 0))} | {times(ratio('gcc-O2-' + s, 'gcc-string-O2-' + s, 3))} | "
                 f"{times(ratio('clang-O2-' + s, 'clang-string-O2-' + s, 0))} | {times(ratio('clang-O2-' + s, 'clang-string-O2-' + s, 3))} |")
top = sizes[-1]
targets = [
    ("gcc compiles faster", ratio('gcc-O2-' + top, 'gcc-string-O2-' + top, 0), 5),
    ("clang compiles faster", ratio('clang-O2-' + top, 'clang-string-O2-' + top, 0), 20),
    ("gcc needs less memory", ratio('gcc-O2-' + top, 'gcc-string-O2-' + top, 3), 3),
    ("clang needs less memory", ratio('clang-O2-' + top, 'clang-string-O2-' + top, 3), 3),
]
lines += [
    "",
    f"Targets at {top} MiB:",
    "",
    "| target | measured | result |",
    "|---|---|---|",
]
for label, r, want in targets:
    result = "n/a" if r is None else ("PASS" if r >= want else "**MISS**")
    lines.append(f"| {label}, ≥ {want}× | {times(r)} | {result} |")
lines += [
    "",
    "CPU time (user + system, median) of the same runs: the work itself, without the time spent waiting for a CPU:",
    "",
    "| payload MiB | podwright | gcc | clang | podwright, string | gcc, string | clang, string |",
    "|---|---|---|---|---|---|---|",
]
for s in sizes:
    lines.append(f"| {s} | {cpu('podwright-' + s)} | {cpu('gcc-O2-' + s)} | {cpu('clang-O2-' + s)} | "
                 f"{cpu('podwright-string-' + s)} | {cpu('gcc-string-O2-' + s)} | {cpu('clang-string-O2-' + s)} |")
if extra:
    s = extra
    lines += [
        "",
        f"## What helps, at {s} MiB",
        "",
        "The same bytes compiled other ways: podwright's source at \`-O0\`; \`xxd -i\` output (lower-case hex, "
        "12 bytes a line, no \`const\`) of the same files, one array per file, and of all their bytes in one array "
        "as podwright's arena holds them, both at \`-std=gnu11 -O2 -c\`; and an assembler file "
        "whose one \`capsule_arena\` symbol pulls the files in with \`.incbin\`, assembled by the same driver "
        "(\`-c file.S\`). The \`.incbin\` row is the arena alone, without descriptors or names; "
        "\`--incbin-arena\` (below) writes a whole source that embeds the arena this way.",
        "",
        "| input | input size | gcc s | gcc peak MiB | clang s | clang peak MiB |",
        "|---|---|---|---|---|---|",
    ]
    rows = [
        ("podwright source, \`-O2\`", fig.get("size-" + s, ["n/a"])[0], "O2"),
        ("podwright source, \`-O0\`", fig.get("size-" + s, ["n/a"])[0], "O0"),
        ("\`xxd -i\` source, one array per file, \`-O2\`", fig.get("size-xxd-" + s, ["n/a"])[0], "xxd"),
        ("\`xxd -i\` source, all bytes in one array, \`-O2\`", fig.get("size-xxd1-" + s, ["n/a"])[0], "xxd1"),
        ("\`.incbin\` assembler file", fig.get("size-incbin-" + s, ["n/a"])[0], "incbin"),
    ]
    for label, size, kind in rows:
        size_text = mib(size) if size == "n/a" or int(size) >= 65536 else f"{int(size)} B"
        lines.append(f"| {label} | {size_text} | {secs(f'gcc-{kind}-{s}')} | {peak(f'gcc-{kind}-{s}')} | "
                     f"{secs(f'clang-{kind}-{s}')} | {peak(f'clang-{kind}-{s}')} |")
incbin_sizes = "$INCBIN_SIZES".split()
if incbin_sizes:
    lines += [
        "",
        "## The incbin form against the floor",
        "",
        "The same kind of trees written with \`--incbin-arena\` (the arena's bytes in a companion file that the source's "
        "\`__asm__\` pulls in with \`.incbin\`) and compiled the same way, with \`-DCAPSULE_ARENA_DIR\` naming the output's folder. "
        "The floor is each compiler's own assembler on a bare \`.incbin\` of the same bytes: \`as file.s\` for gcc, "
        "\`$CLANG -c file.s\` (its integrated assembler) for clang. The string form and the byte list are compiled from the same trees. "
        f"The byte list is left out above {int('$BYTE_LIST_MAX')} MiB: at 64 MiB gcc takes over two minutes and 9 GiB.",
        "",
        "| payload MiB | form | gcc s | gcc peak MiB | clang s | clang peak MiB |",
        "|---|---|---|---|---|---|",
    ]
    for s in incbin_sizes:
        for label, g, c in [
            ("\`--incbin-arena\` source", f"gcc-incbin-source-{s}", f"clang-incbin-source-{s}"),
            ("floor: \`.incbin\` alone", f"gcc-floor-{s}", f"clang-floor-{s}"),
            ("\`--string-arena\` source", f"gcc-string-O2-{s}", f"clang-string-O2-{s}"),
            ("byte list source", f"gcc-O2-{s}", f"clang-O2-{s}"),
        ]:
            if g not in fig and c not in fig:
                lines.append(f"| {s} | {label} | not measured | | | |")
                continue
            lines.append(f"| {s} | {label} | {secs(g)} | {peak(g)} | {secs(c)} | {peak(c)} |")
    lines += [
        "",
        "podwright's own run (\`--incbin-arena\` from no output, companion and source written whole) against \`cp\` of "
        "the payload as one file, both started through \`bash -c\` that first removes the previous copy; "
        "the median of $COPY_RUNS runs each:",
        "",
        "| payload MiB | podwright --incbin-arena | cp | ratio |",
        "|---|---|---|---|",
    ]
    for s in incbin_sizes:
        lines.append(f"| {s} | {pw_secs('podwright-incbin-' + s)} | {pw_secs('cp-' + s)} | "
                     f"{times(ratio('podwright-incbin-' + s, 'cp-' + s, 1))} |")
    lines += ["", "Targets:", "", "| target | measured | result |", "|---|---|---|"]
    def target(label, r, most):
        result = "n/a" if r is None else ("PASS" if r <= most else "**MISS**")
        lines.append(f"| {label}, ≤ {most}× | {times(r)} | {result} |")
    for s in incbin_sizes:
        for cc in ("gcc", "clang"):
            target(f"{cc} compile at {s} MiB over the floor", ratio(f"{cc}-incbin-source-{s}", f"{cc}-floor-{s}", 0), 2)
        target(f"podwright at {s} MiB over cp", ratio(f"podwright-incbin-{s}", f"cp-{s}", 1), 1.5)
lines += [
    "",
    "Other work on the machine (see the load average above) lengthens the wall times and, less, the CPU times; "
    "the peaks do not depend on it. Rerun on a quiet machine before comparing times across runs.",
]
text = "\n".join(lines) + "\n"
open(out, "w").write(text)
sys.stdout.write(text)
EOF
printf '\ncompile_cost: written to bench/compile_cost.md (raw figures in %s); took %d s\n' "$RES" "$(($(date +%s) - START))" >&2
