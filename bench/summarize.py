#!/usr/bin/env python3
"""Turn the raw figures of bench/run.sh into the results table.

  summarize.py OUT_DIR RESULTS_MD

Reads OUT_DIR/results (hyperfine and Google Benchmark JSON, peak RSS files,
machine.env) and OUT_DIR/data (tree sizes), prints the table as Markdown and
writes it to RESULTS_MD. A figure whose raw file is missing shows as n/a, and
so does its target.
"""

import json
import os
import statistics
import sys

MIB = 1 << 20
GIB = 1 << 30


# --- reading ------------------------------------------------------------------

def load_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def read_env(path):
    env = {}
    try:
        with open(path) as f:
            for line in f:
                key, sep, value = line.rstrip("\n").partition("=")
                if sep:
                    env[key] = value
    except OSError:
        pass
    return env


def read_int(path):
    try:
        with open(path) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def tree_sizes(directory):
    """(total bytes, largest file) of the visible files in a generated tree."""
    try:
        sizes = [os.path.getsize(os.path.join(directory, n))
                 for n in os.listdir(directory) if not n.startswith(".")]
    except OSError:
        return None, None
    if not sizes:
        return None, None
    return sum(sizes), max(sizes)


def quartiles(values):
    """(first quartile, median, third quartile) of at least one value."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


class Timing:
    """One command of a hyperfine run: its wall times in run order (for a
    pair, one per pair), their median and interquartile range."""

    def __init__(self, result):
        times = result.get("times") or [result["mean"]]
        self.times = times
        self.q1, self.median, self.q3 = quartiles(times)
        self.min = min(times)
        self.max = max(times)
        self.runs = len(times)
        self.user = result.get("user")
        self.system = result.get("system")


def hyperfine(results_dir, name):
    """Timings of a hyperfine export, in the order the commands were given,
    pooled over the invocations (NAME.r1.json, NAME.r2.json, ...) run.sh made."""
    invocations = []
    for n in range(1, 1000):
        data = load_json(os.path.join(results_dir, f"{name}.r{n}.json"))
        if not data:
            break
        invocations.append(data.get("results", []))
    if not invocations:
        return None
    pooled = []
    for i in range(min(len(results) for results in invocations)):
        per_run = [results[i] for results in invocations]
        times = [t for r in per_run for t in (r.get("times") or [r["mean"]])]
        cpu = {key: (statistics.mean(r[key] for r in per_run)
                     if all(r.get(key) is not None for r in per_run) else None)
               for key in ("user", "system")}
        pooled.append(Timing({"times": times, **cpu}))
    return pooled


def pick(timings, index):
    if timings is None or index >= len(timings):
        return None
    return timings[index]


def xxh64_rates(results_dir):
    """{(function, size): [bytes/s per repetition]} from Google Benchmark."""
    data = load_json(os.path.join(results_dir, "xxh64.json"))
    if not data:
        return None
    rates = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or "bytes_per_second" not in b:
            continue
        fn, _, size = b.get("run_name", b["name"]).partition("/")
        rates.setdefault((fn, int(size)), []).append(b["bytes_per_second"])
    return rates, data.get("context", {})


# --- formatting ---------------------------------------------------------------

NA = "n/a"


def fmt_time(seconds):
    if seconds is None:
        return NA
    if seconds < 1e-3:
        return f"{seconds * 1e6:.0f} µs"
    if seconds < 1:
        return f"{seconds * 1e3:.1f} ms"
    return f"{seconds:.2f} s"


def fmt_timing(t):
    if t is None:
        return NA
    return f"{fmt_time(t.median)} (IQR {fmt_time(t.q1)} – {fmt_time(t.q3)})"


def fmt_cpu(t):
    if t is None or t.user is None or t.system is None:
        return NA
    return f"{fmt_time(t.user)} + {fmt_time(t.system)}"


def fmt_mib(n, digits=1):
    return NA if n is None else f"{n / MIB:.{digits}f} MiB"


def fmt_size(n):
    if n is None:
        return NA
    for unit, name in ((MIB, "MiB"), (1024, "KiB")):
        if n >= unit:
            value = n / unit
            return f"{value:.0f} {name}" if n % unit == 0 else f"{n:,} B"
    return f"{n} B"


def fmt_rate(r):
    return NA if r is None else f"{r / GIB:.2f} GiB/s"


def verdict(ok):
    if ok is None:
        return NA
    return "PASS" if ok else "**MISS**"


# --- the table ----------------------------------------------------------------

class Report:
    def __init__(self):
        self.lines = []
        self.verdicts = []  # (label, ok or None)

    def add(self, line=""):
        self.lines.append(line)

    def check(self, label, ok):
        self.verdicts.append((label, ok))
        return verdict(ok)


def paired_ratios(top, bottom):
    """top/bottom pair by pair when both ran as pairs (one run each a pair,
    in the same order), else the one ratio of their medians. hyperfine takes
    the shell's start-up off each time, which on a loaded machine can leave
    0: such a pair has no ratio. None when no ratio can be taken."""
    if len(top.times) == len(bottom.times) > 1:
        ratios = [a / b for a, b in zip(top.times, bottom.times) if a > 0 and b > 0]
        if ratios:
            return ratios
    if top.median > 0 and bottom.median > 0:
        return [top.median / bottom.median]
    return None


def fmt_ratio(ratios, suffix=""):
    if not ratios:
        return NA
    q1, median, q3 = quartiles(ratios)
    if len(ratios) < 2:
        return f"{median:.2f}×{suffix}"
    return f"{median:.2f}×{suffix} (IQR {q1:.2f} – {q3:.2f})"


def ratio_row(report, label, ours, ref, target_text, limit, faster):
    """A comparison row. faster=True: ref/ours must be >= limit; else ours/ref <= limit,
    each the median of the pair-by-pair ratios of commands that ran as pairs.
    Without a limit the row only informs: it shows the ratio and counts for no target."""
    ratios = paired_ratios(ours, ref) if ours is not None and ref is not None else None
    if limit is None:
        text = fmt_ratio(ratios)
        report.add(f"| {label} | {fmt_timing(ours)} | {fmt_cpu(ours)} | {fmt_timing(ref)} | "
                   f"{text} | {target_text} | — |")
        return
    if faster and ours is not None and ref is not None:
        ratios = paired_ratios(ref, ours)
    if not ratios:
        ratio_text, ok = NA, None
    elif faster:
        ratio_text, ok = fmt_ratio(ratios, " faster"), quartiles(ratios)[1] >= limit
    else:
        ratio_text, ok = fmt_ratio(ratios), quartiles(ratios)[1] <= limit
    report.add(f"| {label} | {fmt_timing(ours)} | {fmt_cpu(ours)} | {fmt_timing(ref)} | {ratio_text} "
               f"| {target_text} | {report.check(label, ok)} |")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    out_dir, results_md = argv[1], argv[2]
    res = os.path.join(out_dir, "results")
    data = os.path.join(out_dir, "data")
    env = read_env(os.path.join(res, "machine.env"))

    payload = {}
    largest = {}
    for kind in ("random", "blocks"):
        for size in ("4M", "64M", "256M"):
            payload[kind, size], largest[kind, size] = tree_sizes(os.path.join(data, f"{kind}-{size}"))

    r = Report()
    r.add("# podwright benchmark results")
    r.add()
    r.add(f"Machine: {env.get('nproc', '?')} × {env.get('cpu', '?')} (AVX2: {env.get('avx2', '?')}), "
          f"{env.get('memory', '?')} RAM, {env.get('kernel', '?')}, output files on "
          f"{env.get('filesystem', '?')}.  ")
    r.add(f"Compiler: {env.get('compiler', '?')}; `build/` configured as {env.get('build_type', '?')} "
          f"(`cmake -B build && cmake --build build --parallel`).  ")
    r.add(f"Commit {env.get('commit', '?')}, run {env.get('date', '?')} with `bench/run.sh`; "
          f"the whole run took {env.get('elapsed', '?')} s.  ")
    r.add(f"Tools: {env.get('hyperfine', '?')}; {env.get('xxd', '?')}; {env.get('coreutils', '?')}; "
          f"{env.get('xxhsum', 'xxhsum ?')}; libxxhash {env.get('libxxhash', '?')}.")
    r.add()
    r.add(f"Times are wall-clock medians with their interquartile range (IQR), from hyperfine. A "
          f"comparison runs its commands as a pair (or three), one right after the other, "
          f"{env.get('pairs', '?')} times over after one warm-up pair, so that a slow spell of "
          f"the machine falls on both sides of the ratio; the ratio is the median of the "
          f"{env.get('pairs', '?')} pair-by-pair ratios, with their IQR, and a target holds when "
          f"that median does. The `xxd -i` row is a single hyperfine invocation with one warm-up "
          f"run (its ratio is that of the medians). Inputs are in the "
          "page cache; outputs go to a new file on disk, with earlier outputs removed and `sync` "
          "run before each timed run.")

    # Time against the references.
    build_xxd = hyperfine(res, "build-xxd-64M")
    build = hyperfine(res, "build-64M")
    lint = hyperfine(res, "lint-64M")
    manifest = hyperfine(res, "manifest-64M")
    out_bytes = read_int(os.path.join(res, "build-output-bytes.txt"))
    pairs = pick(lint, 0).runs if pick(lint, 0) else env.get("pairs", "?")
    xxd_runs = pick(build_xxd, 0).runs if pick(build_xxd, 0) else env.get("runs", "?")

    r.add()
    r.add("## Time at 64 MiB")
    r.add()
    full_total, _ = tree_sizes(os.path.join(data, "fullblocks-64M"))
    violations_total, _ = tree_sizes(os.path.join(data, "violations"))
    r.add(f"Build: {fmt_mib(payload['random', '64M'])} of random bytes in 256 files, "
          f"output {fmt_mib(out_bytes)}; {xxd_runs} runs against `xxd -i`; `--incbin-arena` at "
          f"16 and 64 MiB against `cat` of its 256 files into one file followed by `xxhsum -H1` of "
          f"that file, and `cp` of the same bytes as one file. Lint and manifest: 256 block files, "
          f"{fmt_mib(payload['blocks', '64M'])} (gen_tree.py's tree), and 256 files of full blocks "
          f"with distinct numbers, {fmt_mib(full_total)}; the violations row is one file of 3,000 "
          f"blocks whose 48,000 content lines are all too long ({fmt_mib(violations_total)}, "
          f"its report of 48,000 lines goes to a file); {pairs} pairs a comparison. CPU time is hyperfine's mean "
          f"user and system time of the podwright runs.")
    r.add()
    r.add("| comparison | podwright | podwright user + sys | reference | ratio | target | result |")
    r.add("|---|---|---|---|---|---|---|")
    ratio_row(r, "build → file vs `xxd -i` → file", pick(build_xxd, 0), pick(build_xxd, 1),
              "≥ 10× faster", 10.0, True)
    ratio_row(r, f"build → file vs `dd bs=1M` of the same {fmt_mib(out_bytes, 0)}", pick(build, 0),
              pick(build, 1), "≤ 1.2×", 1.2, False)
    for size in ("16M", "64M"):
        incbin = hyperfine(res, f"incbin-{size}")
        ratio_row(r, f"build `--incbin-arena` → file vs `cat` of its 256 files → one file, then "
                  f"`xxhsum -H1` of it ({size[:-1]} MiB)", pick(incbin, 0), pick(incbin, 1),
                  "≤ 1.0×", 1.0, False)
        ratio_row(r, f"build `--incbin-arena` → file vs `cp` of the {size[:-1]} MiB payload",
                  pick(incbin, 0), pick(incbin, 2), "—", None, False)
    lint_full = hyperfine(res, "lint-full-64M")
    lint_violations = hyperfine(res, "lint-violations")
    manifest_full = hyperfine(res, "manifest-full-64M")
    ratio_row(r, "`--lint` vs `wc -l`", pick(lint, 0), pick(lint, 1), "≤ 1.2×", 1.2, False)
    ratio_row(r, "`--lint` vs `wc -l`, full blocks", pick(lint_full, 0), pick(lint_full, 1),
              "≤ 1.2×", 1.2, False)
    ratio_row(r, "`--lint` of 48,000 violations, report → file, vs `wc -l` of the file",
              pick(lint_violations, 0),
              pick(lint_violations, 1), "≤ 3×", 3.0, False)
    ratio_row(r, "`--manifest` → file vs `xxhsum -H1`", pick(manifest, 0), pick(manifest, 1),
              "≤ 1.2×", 1.2, False)
    ratio_row(r, "`--manifest` → file vs `xxhsum -H1`, full blocks", pick(manifest_full, 0),
              pick(manifest_full, 1), "≤ 1.2×", 1.2, False)
    kept_build = hyperfine(res, "unchanged-build-64M")
    kept_manifest = hyperfine(res, "unchanged-manifest-64M")
    ratio_row(r, "build, unchanged output kept vs an output replaced", pick(kept_build, 0),
              pick(kept_build, 1), "≤ 1.3×", 1.3, False)
    ratio_row(r, "`--manifest`, unchanged output kept vs an output replaced", pick(kept_manifest, 0),
              pick(kept_manifest, 1), "≤ 1.3×", 1.3, False)

    # XXH64.
    r.add()
    r.add("## XXH64 in process (Google Benchmark)")
    r.add()
    got = xxh64_rates(res)
    reps = env.get("xxh_reps", "?")
    r.add(f"`podwright::xxhash64` against `XXH64` of the system libxxhash, both out-of-line calls, "
          f"seed 0; throughput median (min – max) of {reps} interleaved repetitions.")
    r.add()
    r.add("| input | podwright::xxhash64 | libxxhash XXH64 | ratio | target | result |")
    r.add("|---|---|---|---|---|---|")
    for size in (64, 1024, 1 << 20):
        ours = ref = None
        if got:
            ours = got[0].get(("BM_PodwrightXxhash64", size))
            ref = got[0].get(("BM_SystemXxh64", size))

        def cell(rates):
            if not rates:
                return NA
            return (f"{fmt_rate(statistics.median(rates))} "
                    f"({fmt_rate(min(rates))} – {fmt_rate(max(rates))})")

        ratio = ok = None
        if ours and ref:
            ratio = statistics.median(ours) / statistics.median(ref)
        has_target = size >= 1024
        if has_target and ratio is not None:
            ok = ratio >= 0.95
        ratio_text = NA if ratio is None else f"{ratio:.3f}×"
        label = f"XXH64 {fmt_size(size)}"
        result = r.check(label, ok) if has_target else "—"
        r.add(f"| {fmt_size(size)} | {cell(ours)} | {cell(ref)} | {ratio_text} | "
              f"{'≥ 0.95×' if has_target else '—'} | {result} |")

    # Scaling.
    r.add()
    r.add("## Scaling (256 files at each size)")
    r.add()
    srun = pick(hyperfine(res, "scale-build"), 0)
    lrun = pick(hyperfine(res, "scale-lint"), 0)
    r.add(f"Time per payload byte (median time / payload). Each row runs its three sizes "
          f"together, one right after the other, "
          f"{srun.runs if srun else env.get('scale_runs', '?')} times over for build and "
          f"{lrun.runs if lrun else '?'} for lint. The ratio is 256 MiB against 64 MiB.")
    r.add()
    r.add("| mode | 4 MiB | 64 MiB | 256 MiB | 256 / 64 MiB per byte | target | result |")
    r.add("|---|---|---|---|---|---|---|")
    for mode, name, kind in (("build", "scale-build", "random"), ("lint", "scale-lint", "blocks")):
        timings = hyperfine(res, name)
        per_byte = {}
        cells = []
        for i, size in enumerate(("4M", "64M", "256M")):
            t = pick(timings, i)
            total = payload[kind, size]
            if t is None or not total:
                cells.append(NA)
                continue
            per_byte[size] = t.median / total
            cells.append(f"{per_byte[size] * 1e9:.3f} ns/B ({fmt_time(t.median)})")
        ratio = ok = None
        if "64M" in per_byte and "256M" in per_byte:
            ratio = per_byte["256M"] / per_byte["64M"]
            ok = ratio <= 1.3
        ratio_text = NA if ratio is None else f"{ratio:.2f}×"
        r.add(f"| {mode} | {' | '.join(cells)} | {ratio_text} | ≤ 1.3× | "
              f"{r.check(f'scaling {mode}', ok)} |")

    # Memory.
    r.add()
    r.add("## Peak memory (GNU time %M, highest of 3 runs)")
    r.add()
    r.add("Targets: build ≤ 24 MiB at 64 and at 256 MiB of capsules (of at most 1 MiB each): "
          "it reads each capsule again as it writes it, so its memory does not grow with the "
          "tree; lint and manifest ≤ largest file + 8 MiB at 64 MiB, their 256 MiB rows show "
          "how memory grows.")
    r.add()
    r.add("| mode | payload | largest file | peak RSS | target | result |")
    r.add("|---|---|---|---|---|---|")
    for size in ("64M", "256M"):
        for mode, kind in (("build", "random"), ("lint", "blocks"), ("manifest", "blocks")):
            kib = read_int(os.path.join(res, f"rss-{mode}-{size}.txt"))
            rss = None if kib is None else kib * 1024
            if mode == "build":
                limit = 24 * MIB
            else:
                base = largest[kind, size]
                limit = None if base is None else base + 8 * MIB
            ok = None if rss is None or limit is None else rss <= limit
            label = f"memory {mode} {size[:-1]} MiB"
            counts = size == "64M" or mode == "build"
            result = r.check(label, ok) if counts else verdict(ok)
            r.add(f"| {mode}, {size[:-1]} MiB | {fmt_mib(payload[kind, size])} | "
                  f"{fmt_size(largest[kind, size])} | {fmt_mib(rss)} | ≤ {fmt_mib(limit)} | {result} |")

    # Summary.
    passed = [label for label, ok in r.verdicts if ok]
    missed = [label for label, ok in r.verdicts if ok is False]
    unknown = [label for label, ok in r.verdicts if ok is None]
    r.add()
    r.add("## Summary")
    r.add()
    r.add(f"{len(passed)} of {len(r.verdicts)} targets met.")
    if missed:
        r.add(f"Missed: {'; '.join(missed)}.")
    if unknown:
        r.add(f"Not measured: {'; '.join(unknown)}.")

    text = "\n".join(r.lines) + "\n"
    sys.stdout.write(text)
    with open(results_md, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
