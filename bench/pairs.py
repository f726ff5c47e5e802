#!/usr/bin/env python3
"""Time two commands side by side: PAIRS pairs, one right after the other.

  pairs.py LABEL PAIRS COMMAND_A FLOOR_B

Each command is a shell command line, run through /bin/sh -c, so both sides
pay the same start-up. One warm-up run of each comes first; then the pair
runs PAIRS times, A then B, and each pair gives one ratio A/B. This
machine's speed drifts over seconds (a virtual machine shares its host), so
a ratio is only fair within a pair: the figure is the median of the ratios,
with its interquartile range, beside each side's median wall time. Prints
one Markdown table row and the processor model.
"""

import statistics
import subprocess
import sys
import time


def timed(command):
    start = time.perf_counter()
    subprocess.run(["/bin/sh", "-c", command], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], statistics.median(values), q[2]


def processor():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def main():
    label, pairs, command, floor = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    timed(command)
    timed(floor)
    a_times, b_times, ratios = [], [], []
    for _ in range(pairs):
        a = timed(command)
        b = timed(floor)
        a_times.append(a)
        b_times.append(b)
        ratios.append(a / b)
    low, mid, high = quartiles(ratios)
    print(f"processor: {processor()}")
    print("| row | podwright (median) | floor (median) | ratio median | ratio IQR | pairs |")
    print("|---|---|---|---|---|---|")
    print(f"| {label} | {statistics.median(a_times):.3f} s | {statistics.median(b_times):.3f} s "
          f"| {mid:.2f}× | {low:.2f}–{high:.2f}× | {pairs} |")


if __name__ == "__main__":
    main()
