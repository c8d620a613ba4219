#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

The layers, lowest first; a file may include its own layer and those below it. Files outside
src/ (tests, benchmarks, tools) may include anything. Service look-ups in the registry are
allowed only where the program is wired together and in the one bridge the views use.

    tools/layers/check-layers.py [SRC_DIR]
"""
import pathlib
import re
import sys

LAYERS = [
    ("base",),
    ("links", "channels"),
    ("tunnel", "engine", "privileged", "helper"),
    ("app/platform",),
    ("app/text", "app/appearance"),
    ("app/data",),
    ("app/blocs",),
    ("app/services",),
    ("app/presentation",),
    ("app/startup",),
    ("host",),
]

# Where `services().get<...>()` may appear: the wiring and the views' bridge.
REGISTRY_USERS = ("app/startup/", "app/presentation/viewbridge.", "host/", "base/serviceregistry.")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LOOKUP = re.compile(r'\bservices\(\)\s*\.\s*(get|isRegistered)\b')


def layer_of(path):
    best = None
    for rank, folders in enumerate(LAYERS):
        for folder in folders:
            if path == folder or path.startswith(folder + "/"):
                if best is None or len(folder) > best[1]:
                    best = (rank, len(folder), folder)
    return best


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src")
    problems = []
    unplaced = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".mm") or not file.is_file():
            continue
        rel = file.relative_to(src).as_posix()
        own = layer_of(rel)
        if own is None:
            unplaced.append(rel)
            continue
        text = file.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            if not (src / target).exists():
                continue  # a generated header or one beside the file
            theirs = layer_of(target)
            if theirs is None:
                unplaced.append(target)
            elif theirs[0] > own[0]:
                line = text.count("\n", 0, match.start()) + 1
                problems.append(f"src/{rel}:{line}: includes {target} ({theirs[2]}) from the lower layer {own[2]}")
        if not rel.startswith(REGISTRY_USERS) and LOOKUP.search(text):
            line = text.count("\n", 0, LOOKUP.search(text).start()) + 1
            problems.append(f"src/{rel}:{line}: looks a service up in the registry; take it as a constructor argument")
    for rel in sorted(set(unplaced)):
        problems.append(f"src/{rel}: in no layer; add its folder to tools/layers/check-layers.py")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print("layers: every include runs down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
