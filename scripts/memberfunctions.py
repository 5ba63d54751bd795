#!/usr/bin/env python3
"""Lists the classes of src/ with the most member functions.

    scripts/memberfunctions.py [FOLDER] [--top N]

A member function is each function declared in a class's body: constructors,
the destructor, deleted and defaulted ones, static ones and each overload
count once; what is defined outside the body counts where it is declared.
The declarations are read by Universal Ctags (apt-get install
universal-ctags). Prints, biggest first: the count, how many of them are
public, the class and its file.
"""
import argparse
import json
import re
import subprocess
import sys
from collections import defaultdict
from pathlib import Path


def tags(folder):
    run = subprocess.run(
        ["ctags", "-R", "--languages=C++", "--langmap=C++:+.h", "--kinds-C++=+p", "--fields=+neaKZS",
         "--output-format=json", "-o", "-", str(folder)],
        check=True, capture_output=True, text=True)
    for line in run.stdout.splitlines():
        tag = json.loads(line)
        if tag.get("_type") == "tag":
            yield tag


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?", default="src")
    parser.add_argument("--top", type=int, default=10)
    args = parser.parse_args()

    classes = {}
    members = []
    for tag in tags(Path(args.folder)):
        kind = tag.get("kind")
        if kind in ("class", "struct"):
            scope = tag.get("scope")
            name = f"{scope}::{tag['name']}" if scope else tag["name"]
            classes[(tag["path"], name)] = (tag["line"], tag.get("end", tag["line"]))
        elif kind in ("function", "prototype") and tag.get("scopeKind") in ("class", "struct"):
            members.append(tag)

    counts = defaultdict(lambda: [0, 0])
    for tag in members:
        body = classes.get((tag["path"], tag["scope"]))
        # Out of the body: a definition of a member declared there.
        if body is None or not body[0] <= tag["line"] <= body[1]:
            continue
        count = counts[(tag["scope"], tag["path"])]
        count[0] += 1
        if tag.get("access") == "public":
            count[1] += 1

    # Ctags passes over a destructor declared "override": read those from the body.
    for (path, name), (first, last) in classes.items():
        short = name.rsplit("::", 1)[-1]
        lines = Path(path).read_text(errors="replace").splitlines()[first - 1 : last]
        found = [tag for tag in members if tag["scope"] == name and tag["name"] == "~" + short
                 and tag["path"] == path and first <= tag["line"] <= last]
        if not found and any(re.match(rf"\s*(virtual\s+)?~{re.escape(short)}\s*\(", line) for line in lines):
            count = counts[(name, path)]
            count[0] += 1
            count[1] += 1  # no class here hides its destructor

    ranked = sorted(counts.items(), key=lambda item: (-item[1][0], item[0]))
    for (name, path), (total, public) in ranked[: args.top]:
        print(f"{total:4d} {public:4d}  {name}  {path}")


if __name__ == "__main__":
    sys.exit(main())
