#!/usr/bin/env python3
"""Quotes the latest bench/results.md in the README's Performance section.

Run by bench/run.sh after it writes the results; the section between
"## Performance" and the next "## " heading is replaced whole.
"""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent


def table_after(results: str, heading: str) -> str:
    lines = results[results.index(heading):].split("\n")[1:]
    table = []
    for line in lines:
        if line.startswith("|"):
            table.append(line)
        elif table:
            break
    return "\n".join(table)


def main() -> None:
    results = (ROOT / "bench/results.md").read_text()
    facts = [line.rstrip() for line in results.split("\n")
             if line.startswith(("Machine:", "Compiler:", "Commit"))]
    section = "\n".join([
        "## Performance",
        "",
        "Measured with `bench/run.sh` (one command; it installs hyperfine, xxd, xxhsum,",
        "GNU time and libxxhash-dev if missing, and builds the tool exactly as the first",
        "quick-start command does). Medians with (min – max); every ratio is taken",
        "within one hyperfine invocation. Full figures, scaling and method:",
        "[bench/results.md](bench/results.md) and [bench/README.md](bench/README.md).",
        "",
        *("- " + fact for fact in facts),
        "",
        "Time at 64 MiB (256 files):",
        "",
        table_after(results, "## Time at 64 MiB"),
        "",
        "XXH64 in process against the system libxxhash:",
        "",
        table_after(results, "## XXH64 in process"),
        "",
        "Peak memory:",
        "",
        table_after(results, "## Peak memory"),
        "",
    ])
    readme_path = ROOT / "README.md"
    readme = readme_path.read_text()
    if "## Performance\n" in readme:
        readme = re.sub(r"## Performance\n.*?(?=\n## )", lambda _: section, readme, flags=re.S)
    else:
        readme = readme.replace("## Conventions", section + "\n## Conventions")
    readme_path.write_text(readme)


if __name__ == "__main__":
    main()
