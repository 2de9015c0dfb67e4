"""TOML keys as quarn indexes them against the standard library's tomllib.

    python3 bench/documents/compare_toml.py build/documents/quarn FILE_OR_DIR... [--limit N]

tomllib gives no positions, so keys are compared by name, parent and type name (every key of
every table, inline tables included, arrays not entered, as the indexer does), and each key's
line is checked to name it: a line "key = ..." or a header whose path holds the key. Prints the
agreement and the first disagreements.
"""
import argparse
import collections
import datetime
import json
import pathlib
import subprocess
import sys
import tomllib


def type_name(value):
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    if isinstance(value, float):
        return "float"
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return "datetime"
    if isinstance(value, list):
        return "array"
    if isinstance(value, dict):
        return "table"
    return "string"


def oracle_keys(text):
    out = collections.Counter()

    def walk(table, parent):
        for key, value in table.items():
            out[(key, parent, type_name(value))] += 1
            if isinstance(value, dict):
                walk(value, key)

    walk(tomllib.loads(text), None)
    return out


def line_names_key(line, key):
    """Whether a text line could be where `key` is written: as a key, a dotted key or a header."""
    stripped = line.strip()
    quoted = (key, f'"{key}"', f"'{key}'")
    if f'"{key}"' in stripped or f"'{key}'" in stripped:
        return True
    if stripped.startswith("["):
        segments = [s.strip() for s in stripped.strip("[]").split("#")[0].strip().rstrip("]").split(".")]
        return any(s in quoted for s in segments)
    head = stripped.split("=", 1)[0]
    return any(s.strip() in quoted for s in head.split(".")) or any(
        f"{q} =" in stripped or f"{q}=" in stripped for q in quoted)


def collect(paths, limit):
    files = []
    for p in map(pathlib.Path, paths):
        if p.is_dir():
            files += sorted(x for x in p.rglob("*.toml") if x.is_file())
        else:
            files.append(p)
    if limit and len(files) > limit:
        step = len(files) / limit
        files = [files[int(i * step)] for i in range(limit)]
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quarn")
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--show", type=int, default=20)
    args = parser.parse_args()

    totals = collections.Counter()
    shown = []
    for path in collect(args.paths, args.limit):
        try:
            text = path.read_bytes().decode("utf-8")  # no newline translation
        except (UnicodeDecodeError, OSError):
            continue
        totals["files"] += 1
        try:
            expected = oracle_keys(text)
        except tomllib.TOMLDecodeError as e:
            expected = None
            oracle_error = str(e)
        run = subprocess.run([args.quarn, "index", str(path)], capture_output=True, text=True)
        if run.returncode != 0 or expected is None:
            both = run.returncode != 0 and expected is None
            totals["both refuse" if both else "one refuses"] += 1
            if not both and len(shown) < args.show:
                shown.append(f"{path}: quarn={run.stderr.strip() or 'ok'} | tomllib={'ok' if expected is not None else oracle_error}")
            continue
        entities = json.loads(run.stdout)
        lines = text.split("\n")
        actual = collections.Counter()
        for e in entities:
            actual[(e["name"], e.get("parent"), e["sig"].rsplit(": ", 1)[1])] += 1
            totals["lines checked"] += 1
            if line_names_key(lines[e["line_start"] - 1], e["name"]):
                totals["line names its key"] += 1
            elif len(shown) < args.show:
                shown.append(f"{path}: line {e['line_start']} does not name {e['name']!r}: {lines[e['line_start'] - 1].strip()[:80]!r}")
        totals["keys"] += sum(expected.values())
        totals["agree"] += sum((expected & actual).values())
        for key, count in (expected - actual).items():
            if len(shown) < args.show:
                shown.append(f"{path}: {key} missing in quarn ({count})")
        for key, count in (actual - expected).items():
            totals["extra in quarn"] += count
            if len(shown) < args.show:
                shown.append(f"{path}: {key} extra in quarn ({count})")

    print(f"files {totals['files']}: one refuses {totals['one refuses']}, both refuse {totals['both refuse']}")
    print(f"keys {totals['keys']}: name/parent/type agree {totals['agree']} "
          f"({100.0 * totals['agree'] / max(totals['keys'], 1):.2f}%), extra in quarn {totals['extra in quarn']}")
    print(f"lines naming their key: {totals['line names its key']} of {totals['lines checked']} "
          f"({100.0 * totals['line names its key'] / max(totals['lines checked'], 1):.2f}%)")
    for line in shown:
        print("  " + line)


if __name__ == "__main__":
    sys.exit(main())
