"""Checks the Ruby extractor against Ruby's own parser (Ripper) on the Ruby library.

For every .rb, .rake and .gemspec file under the root (default: /usr/lib/ruby, the standard
library with its bundled gems), the symbols that `quarn index FILE` reports are compared with
those that ripper_symbols.rb finds with Ripper, named by the same rules: name, kind, first and
last line. Definitions (modules, classes, methods, functions, constants) are counted apart from
the other symbols (properties, top-level variables, imports). Prints the agreement rates and
the first disagreements, grouped by what differs.

Usage: python3 bench/ruby_ripper/compare.py --quarn build/<dir>/quarn [ROOT] [--show N]
"""
import argparse
import collections
import concurrent.futures
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXTENSIONS = (".rb", ".rake", ".gemspec")
DEFINITIONS = {"module", "class", "method", "function", "constant"}


def ruby_files(root):
    paths = []
    for directory, subdirs, files in os.walk(root):
        subdirs.sort()
        paths.extend(os.path.join(directory, f) for f in sorted(files) if f.endswith(EXTENSIONS))
    return paths


def ripper_symbols(paths):
    run = subprocess.run(["ruby", os.path.join(HERE, "ripper_symbols.rb")],
                         input="\n".join(paths).encode(), capture_output=True, check=True)
    found = {}
    for line in run.stdout.decode().splitlines():
        record = json.loads(line)
        found[record["path"]] = record
    return found


def quarn_symbols(quarn, path):
    run = subprocess.run([quarn, "index", path], capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace").strip()
    return [(e["name"], e["kind"], e["line_start"], e["line_end"])
            for e in json.loads(run.stdout)], None


def explain(expected, actual, lines):
    """Names the cause of a disagreement found in the stdlib, or "other"."""
    item = expected or actual
    name, kind = item[0], item[1]
    if expected is None and kind == "import" and "#{" in name:
        return "import of an interpolated string, taken as written by quarn"
    if expected and actual is None and kind == "import" and lines is not None:
        text = lines[item[2] - 1]
        if b"%q" in text or b"%Q" in text or b"%(" in text:
            return "import written as a %q/%Q literal"
    if expected and actual:
        if expected[1] != actual[1]:
            return "kind"
        return "last line" if expected[2] == actual[2] else "first line"
    return "missing from quarn" if actual is None else "only in quarn"


def classify(expected, actual, lines):
    """Matches symbols exactly, then pairs the rest by name and kind, then by name."""
    remaining = collections.Counter(actual)
    matched, only_ripper = [], []
    for item in expected:
        if remaining[item] > 0:
            remaining[item] -= 1
            matched.append(item)
        else:
            only_ripper.append(item)
    only_quarn = list(remaining.elements())
    differences = []
    for item in only_ripper:
        partner = (next((q for q in only_quarn if q[:2] == item[:2]), None) or
                   next((q for q in only_quarn if q[0] == item[0]), None))
        if partner:
            only_quarn.remove(partner)
        differences.append((explain(item, partner, lines), item, partner))
    differences.extend((explain(None, item, lines), None, item) for item in only_quarn)
    return matched, differences


def compare_file(quarn, path, ripper):
    if "error" in ripper:
        return {"path": path, "skipped": ripper["error"]}
    actual, error = quarn_symbols(quarn, path)
    if actual is None:
        return {"path": path, "skipped": f"quarn refuses it: {error}"}
    expected = [tuple(s) for s in ripper["symbols"]]
    with open(path, "rb") as handle:
        lines = handle.read().split(b"\n")
    matched, differences = classify(expected, actual, lines)
    return {"path": path, "expected": expected, "actual": actual, "matched": matched,
            "differences": differences}


def rate(matched, expected, actual):
    return 100 * matched / max(expected, actual, 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default="/usr/lib/ruby")
    parser.add_argument("--quarn", required=True, help="the quarn command-line tool")
    parser.add_argument("--show", type=int, default=5, help="disagreements shown per group")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()

    paths = ruby_files(options.root)
    ripper = ripper_symbols(paths)
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        results = list(pool.map(lambda p: compare_file(options.quarn, p, ripper[p]), paths))

    skipped = [r for r in results if "skipped" in r]
    totals = collections.Counter()
    groups = collections.defaultdict(list)
    files_agreeing = 0
    for result in results:
        if "skipped" in result:
            continue
        for part, wanted in (("definitions", True), ("others", False)):
            def count(items):
                return sum((item[1] in DEFINITIONS) == wanted for item in items)
            totals[part, "ripper"] += count(result["expected"])
            totals[part, "quarn"] += count(result["actual"])
            totals[part, "matched"] += count(result["matched"])
        files_agreeing += not result["differences"]
        for what, expected, actual in result["differences"]:
            kind = (expected or actual)[1]
            group = "definitions" if kind in DEFINITIONS else "others"
            groups[f"{group}: {what}"].append((result["path"], expected, actual))

    print(f"root: {options.root}")
    print(f"files: {len(paths)} found, {len(results) - len(skipped)} compared, "
          f"{files_agreeing} agree fully, {len(skipped)} skipped")
    for result in skipped:
        print(f"  skipped {os.path.relpath(result['path'], options.root)}: {result['skipped']}")
    for part, label in (("definitions", "modules, classes, methods, functions, constants"),
                        ("others", "properties, top-level variables, imports")):
        r, q, m = (totals[part, key] for key in ("ripper", "quarn", "matched"))
        print(f"{part} ({label}): ripper {r}, quarn {q}, identical {m}, "
              f"agreement {rate(m, r, q):.3f}%")
    for what, items in sorted(groups.items(), key=lambda g: -len(g[1])):
        files = collections.Counter(os.path.relpath(path, options.root) for path, _, _ in items)
        print(f"\n{what}: {len(items)} in {len(files)} files "
              f"(most in: {', '.join(f'{f} {n}' for f, n in files.most_common(3))})")
        for path, expected, actual in items[:options.show]:
            where = os.path.relpath(path, options.root)
            print(f"  {where}: ripper {expected}  quarn {actual}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
