#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Rules, lowest layer first. A file under src/<layer>/ may include headers of its own layer and of the
layers listed before it, never of a layer listed after it:

    base       generic helpers: errors, deadlines, UTF-8, JSON, JSON5, URLs
    platform   interfaces to the system, with their backends in platform/linux
    config     the compiled-in application configuration and assets
    bridge     records, argument decoding, services bundle, executor
    account    the service client and the logins
    agents     the coding-agent integration
    shell      start-up, shell operations, the command table and its adapters

An include is read as "<layer>/<path>"; one without a layer folder must name a file beside the
including file. Angle-bracket includes (system and library headers) are not checked.

Usage: check-layers.py [--root DIR] [--expect-violations]
  --root DIR            the tree holding src/ (default: the repository)
  --expect-violations   succeed only when violations are found (the check's own test)
"""
import argparse
import pathlib
import re
import sys

LAYERS = ["base", "platform", "config", "bridge", "account", "agents", "shell"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def violations(root: pathlib.Path):
    src = root / "src"
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(src)
        own = relative.parts[0]
        if own not in RANK:
            yield f"{path.relative_to(root)}: not in a layer folder ({', '.join(LAYERS)})"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            first = target.split("/", 1)[0]
            where = f"{path.relative_to(root)}:{number}"
            if first in RANK:
                if RANK[first] > RANK[own]:
                    yield f'{where}: {own} includes "{target}" of the higher layer {first}'
            elif not (path.parent / target).is_file():
                yield f'{where}: "{target}" is neither in a layer folder nor beside the file'


def main() -> int:
    parser = argparse.ArgumentParser(add_help=True)
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument("--expect-violations", action="store_true")
    options = parser.parse_args()
    found = list(violations(options.root))
    for text in found:
        print(text, file=sys.stderr)
    if options.expect_violations:
        if not found:
            print("expected upward includes, found none", file=sys.stderr)
        return 0 if found else 1
    if found:
        print(f"{len(found)} include(s) against the layer order", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
