#!/usr/bin/env python3
"""Write a benchmark tree of COUNT files totalling TOTAL bytes.

  gen_tree.py random DIR TOTAL COUNT       files of random bytes (name NNN.bin)
  gen_tree.py blocks DIR TOTAL COUNT       valid block files (name NNN.4th)
  gen_tree.py fullblocks DIR TOTAL COUNT   valid block files of full blocks only
  gen_tree.py violations DIR BLOCKS        one block file (000.4th) whose content
                                           lines are all too long

TOTAL takes a K, M or G suffix (powers of 1024). The content is the same from
run to run (fixed seed), so figures from two runs compare like for like.

A block file is a run of blocks, each a "Block N" header followed by 16 content
lines of exactly 63 characters plus a line feed (64 bytes); N cycles through
2048..5119 across the whole tree. Each file is filled with whole blocks up to
its share of TOTAL; the space left over (less than one block) is taken by a
last, shorter block of whole 64-byte lines, so the tree is within a line of
TOTAL per file.

A full-block file holds only full blocks (a header and 16 lines of 63
characters), as many as fit its share of TOTAL, and its block numbers are
distinct: they run on from a place of their own in 2048..5119 for each file.

The violations file holds BLOCKS blocks of 16 content lines of 70 characters:
one violation per content line, 16 * BLOCKS in all.

DIR is emptied of earlier *.bin / *.4th files first; if it already holds
exactly the files this call would write (recorded in DIR/.gen), nothing is
rewritten.
"""

import os
import random
import sys

FIRST_BLOCK = 2048
LAST_BLOCK = 5119
LINES_PER_BLOCK = 16
LINE_CHARS = 63  # plus the line feed: 64 bytes
# Forth-looking text without tabs or carriage returns.
ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 :;@!+-*/.()"


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.strip().upper()
    if text and text[-1] in units:
        return int(text[:-1]) * units[text[-1]]
    return int(text)


def random_tree(directory, total, count, rng):
    size = total // count
    for i in range(count):
        with open(os.path.join(directory, f"{i:03d}.bin"), "wb") as out:
            out.write(rng.randbytes(size))


def make_line_pool(rng, n=4096):
    lines = []
    for _ in range(n):
        lines.append("".join(rng.choice(ALPHABET) for _ in range(LINE_CHARS)) + "\n")
    return lines


def blocks_tree(directory, total, count, rng):
    size = total // count
    pool = make_line_pool(rng)
    number = FIRST_BLOCK
    for i in range(count):
        parts = []
        left = size
        while True:
            header = f"Block {number}\n"
            number = FIRST_BLOCK if number == LAST_BLOCK else number + 1
            room = left - len(header)
            lines = min(LINES_PER_BLOCK, room // (LINE_CHARS + 1)) if room > 0 else 0
            if lines <= 0:
                break
            parts.append(header)
            parts.extend(rng.choice(pool) for _ in range(lines))
            left = room - lines * (LINE_CHARS + 1)
            if lines < LINES_PER_BLOCK:
                break
        with open(os.path.join(directory, f"{i:03d}.4th"), "w", encoding="ascii", newline="\n") as out:
            out.write("".join(parts))


def fullblocks_tree(directory, total, count, rng):
    size = total // count
    pool = make_line_pool(rng)
    span = LAST_BLOCK - FIRST_BLOCK + 1
    block_size = len(f"Block {FIRST_BLOCK}\n") + LINES_PER_BLOCK * (LINE_CHARS + 1)
    for i in range(count):
        first = rng.randrange(span)
        parts = []
        for k in range(min(size // block_size, span)):
            parts.append(f"Block {FIRST_BLOCK + (first + k) % span}\n")
            parts.extend(rng.choice(pool) for _ in range(LINES_PER_BLOCK))
        with open(os.path.join(directory, f"{i:03d}.4th"), "w", encoding="ascii", newline="\n") as out:
            out.write("".join(parts))


def violations_tree(directory, blocks, rng):
    long_chars = 70
    pool = ["".join(rng.choice(ALPHABET) for _ in range(long_chars)) + "\n" for _ in range(4096)]
    parts = []
    for k in range(blocks):
        parts.append(f"Block {FIRST_BLOCK + k % (LAST_BLOCK - FIRST_BLOCK + 1)}\n")
        parts.extend(rng.choice(pool) for _ in range(LINES_PER_BLOCK))
    with open(os.path.join(directory, "000.4th"), "w", encoding="ascii", newline="\n") as out:
        out.write("".join(parts))


def main(argv):
    kinds = ("random", "blocks", "fullblocks", "violations")
    if len(argv) == 4 and argv[1] == "violations":
        argv = argv + ["1"]
    if len(argv) != 5 or argv[1] not in kinds:
        sys.stderr.write(__doc__)
        return 2
    kind, directory = argv[1], argv[2]
    total = int(argv[3]) if kind == "violations" else parse_size(argv[3])
    count = int(argv[4])
    if count <= 0 or total < count:
        sys.stderr.write("gen_tree.py: TOTAL must be at least COUNT bytes\n")
        return 2
    stamp = f"{kind} {total} {count} v1\n"
    stamp_path = os.path.join(directory, ".gen")
    os.makedirs(directory, exist_ok=True)
    try:
        with open(stamp_path) as f:
            if f.read() == stamp:
                return 0
    except FileNotFoundError:
        pass
    for name in os.listdir(directory):
        if name.endswith((".bin", ".4th")) or name == ".gen":
            os.remove(os.path.join(directory, name))
    rng = random.Random(f"podwright-bench {kind} {total} {count}")
    if kind == "random":
        random_tree(directory, total, count, rng)
    elif kind == "blocks":
        blocks_tree(directory, total, count, rng)
    elif kind == "fullblocks":
        fullblocks_tree(directory, total, count, rng)
    else:
        violations_tree(directory, total, rng)
    with open(stamp_path, "w") as f:
        f.write(stamp)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
