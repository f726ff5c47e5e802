#!/usr/bin/env python3
"""Checks the Markdown documents a user reads.

Every relative link must name a file of the repository and, with a #fragment,
a heading of that file (as a forge makes anchors of headings). With
--run, the build in <build dir> is installed into a fresh scratch prefix
with `<cmake> --install`, and every ```sh block that follows a line
<!-- runnable --> is run with bash -e in a scratch folder laid out as the
repository is after the quick start (a copy of examples/ and an empty
build/), with that prefix's bin first on PATH; a block that fails fails the
check.

usage: check_docs.py <source dir> [--run <cmake> <build dir>]
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

DOCUMENTS = [
    "README.md",
    "CONTRIBUTING.md",
    "doc/manual.md",
    "tests/README.md",
    "bench/README.md",
    "bench/results.md",
    "bench/compile_cost.md",
    "bench/compile_cost_94dab6d.md",
    "fuzz/README.md",
]

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^(`{3,})(.*)$")


def prose_lines(text):
    """The lines outside fenced code blocks, with their line numbers."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        match = FENCE.match(line)
        if fence is None and match:
            fence = match.group(1)
        elif fence is not None and line.startswith(fence) and line.strip() == fence:
            fence = None
        elif fence is None:
            yield number, line


def anchor(heading):
    """The fragment a forge gives a heading: lower case, punctuation dropped
    (but '-' and '_'), spaces to '-'."""
    text = re.sub(r"`", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    result = set()
    for _, line in prose_lines(path.read_text()):
        match = re.match(r"^#{1,6} (.*)$", line)
        if match:
            base = anchor(match.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            result.add(base if count == 0 else f"{base}-{count}")
    return result


def check_links(root):
    faults = []
    for name in DOCUMENTS:
        path = root / name
        if not path.exists():
            continue
        for number, line in prose_lines(path.read_text()):
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                if re.match(r"^[a-z]+:", target):
                    continue  # an address outside the repository
                file_part, _, fragment = target.partition("#")
                linked = (path.parent / file_part).resolve() if file_part else path
                if not linked.exists():
                    faults.append(f"{name}:{number}: no file '{file_part}'")
                elif fragment and linked.suffix == ".md" and fragment not in anchors(linked):
                    faults.append(f"{name}:{number}: no heading '#{fragment}' in {file_part or name}")
    return faults


def runnable_blocks(text):
    """The ```sh blocks that follow a <!-- runnable --> line."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.strip() != "<!-- runnable -->":
            continue
        start = i + 1
        while start < len(lines) and not lines[start].strip():
            start += 1
        if start >= len(lines) or lines[start] != "```sh":
            yield i + 1, None
            continue
        end = lines.index("```", start + 1)
        yield i + 1, "\n".join(lines[start + 1:end])


def run_blocks(root, cmake, build_dir):
    faults = []
    ran = 0
    with tempfile.TemporaryDirectory(prefix="podwright-docs-prefix-") as prefix:
        install = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                                 capture_output=True, text=True)
        if install.returncode != 0:
            return [f"cmake --install failed:\n{install.stdout}{install.stderr}"]
        env = dict(os.environ, PATH=f"{prefix}/bin:{os.environ['PATH']}")
        for name in ("README.md", "doc/manual.md"):
            for number, block in runnable_blocks((root / name).read_text()):
                if block is None:
                    faults.append(f"{name}:{number}: '<!-- runnable -->' is not followed by "
                                  "a ```sh block")
                    continue
                with tempfile.TemporaryDirectory(prefix="podwright-docs-") as scratch:
                    work = pathlib.Path(scratch)
                    shutil.copytree(root / "examples", work / "examples", symlinks=True)
                    (work / "build").mkdir()
                    run = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block], cwd=work,
                                         env=env, capture_output=True, text=True, timeout=120)
                    ran += 1
                    if run.returncode != 0:
                        faults.append(f"{name}:{number}: block exited with {run.returncode}:\n"
                                      f"{block}\n--- stderr ---\n{run.stderr}")
    if ran == 0:
        faults.append("no runnable block found")
    return faults


def main(argv):
    if len(argv) not in (2, 5) or (len(argv) == 5 and argv[2] != "--run"):
        sys.exit(__doc__)
    root = pathlib.Path(argv[1]).resolve()
    faults = check_links(root)
    if len(argv) == 5:
        faults += run_blocks(root, argv[3], argv[4])
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
