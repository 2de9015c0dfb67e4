"""Checks the JavaScript and TypeScript extractors against the TypeScript compiler.

For every .js/.mjs/.cjs/.jsx/.ts/.mts/.cts/.tsx file under the given roots, the symbols that
`quarn index FILE` reports are compared with those that bench/ts_oracle/definitions.js reads
from the TypeScript compiler's syntax tree, named by the extractors' rules (the script's header
lists them). Definitions (functions, methods, accessors, classes, interfaces and their members,
enums, type aliases, namespaces) are compared by kind, qualified name, first and last line;
variables, constants and imports are counted apart. Prints the agreement rates, the agreement
of visibility on the matched symbols, and the first disagreements grouped by what differs.

The oracle needs its own packages once: `npm ci --prefix bench/ts_oracle`.

With --bench (build/<dir>/bench/bench_index_web), disagreements in files where tree-sitter's
grammar finds a syntax error that the compiler does not are grouped apart, with the position of
the grammar's first error: they show what the grammar cannot read, not what the walk does.

Usage: python3 bench/compare_typescript.py --quarn build/<dir>/quarn [--bench BENCH]
           [ROOT ...] [--show N]
       (default roots: the typescript package of the oracle and deps/node_modules)
"""
import argparse
import collections
import concurrent.futures
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE = os.path.join(HERE, "ts_oracle", "definitions.js")
EXTENSIONS = (".js", ".mjs", ".cjs", ".jsx", ".ts", ".mts", ".cts", ".tsx")
OTHER_KINDS = ("variable", "constant", "import")


def find_files(roots):
    paths = []
    for root in roots:
        for directory, subdirs, files in os.walk(root):
            subdirs.sort()
            paths.extend(os.path.join(directory, f) for f in sorted(files)
                         if f.endswith(EXTENSIONS))
    return paths


def run_oracle(paths):
    run = subprocess.run(["node", ORACLE], input="\n".join(paths) + "\n", capture_output=True,
                         text=True, check=True)
    return {entry["path"]: entry for entry in map(json.loads, run.stdout.splitlines())}


def grammar_errors(bench, roots):
    """Files whose tree-sitter tree holds an error, with the first one's line:column."""
    if not bench:
        return {}
    run = subprocess.run([bench, "--syntax-errors", *roots], capture_output=True, text=True,
                         check=True)
    return dict(line.split("\t") for line in run.stdout.splitlines())


def run_quarn(quarn, path):
    run = subprocess.run([quarn, "index", path], capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace").strip()
    entities = json.loads(run.stdout)
    return [(e["kind"], e["name"], e.get("parent"), e.get("visibility"), e["line_start"],
             e["line_end"]) for e in entities], None


def key(symbol):
    return (symbol[0], symbol[1], symbol[4], symbol[5])


def compare(expected, actual):
    """Matches (kind, name, first, last) exactly, then pairs the rest by kind and name."""
    remaining = collections.Counter(key(s) for s in actual)
    visibility_of = collections.defaultdict(list)
    for s in actual:
        visibility_of[key(s)].append(s[3])
    matched, visibility_agree, only_oracle = 0, 0, []
    visibility_differences = []
    for item in expected:
        k = key(item)
        if remaining[k] > 0:
            remaining[k] -= 1
            matched += 1
            ours = visibility_of[k].pop(0)
            if ours == item[3]:
                visibility_agree += 1
            else:
                visibility_differences.append((item, ours))
        else:
            only_oracle.append(k)
    only_quarn = list(remaining.elements())
    differences = []
    for item in only_oracle:
        partner = next((q for q in only_quarn if q[:2] == item[:2]), None)
        if partner:
            only_quarn.remove(partner)
            what = "first line" if partner[2] != item[2] else "last line"
            differences.append((f"{what} ({item[0]})", item, partner))
        else:
            differences.append((f"missing from quarn ({item[0]})", item, None))
    differences.extend((f"only in quarn ({q[0]})", None, q) for q in only_quarn)
    return matched, visibility_agree, differences, visibility_differences


def compare_file(quarn, oracle_entry):
    path = oracle_entry["path"]
    if "error" in oracle_entry:
        return {"path": path, "skipped": oracle_entry["error"]}
    actual, error = run_quarn(quarn, path)
    if actual is None:
        return {"path": path, "skipped": f"quarn refuses it: {error}"}
    size = os.path.getsize(path)
    return {"path": path, "language": oracle_entry["language"], "size": size,
            "parse_errors": oracle_entry["parse_errors"],
            "expected": [tuple(s) for s in oracle_entry["symbols"]], "actual": actual}


class Tally:
    def __init__(self, errors=None):
        self.errors = errors or {}
        self.expected = self.actual = self.matched = self.visibility = 0
        self.groups = collections.defaultdict(list)
        self.visibility_groups = collections.defaultdict(list)

    def add(self, path, expected, actual, grammar_error=None):
        matched, visibility, differences, visibility_differences = compare(expected, actual)
        if grammar_error:
            differences = [(f"grammar error: {what}", e, a) for what, e, a in differences]
        self.expected += len(expected)
        self.actual += len(actual)
        self.matched += matched
        self.visibility += visibility
        for what, e, a in differences:
            self.groups[what].append((path, e, a))
        for item, ours in visibility_differences:
            self.visibility_groups[f"{item[0]}: oracle {item[3]}, quarn {ours}"].append(
                (path, item))

    def rate(self):
        return self.matched / max(self.expected, self.actual, 1)

    def report(self, title, show):
        print(f"{title}: oracle {self.expected}, quarn {self.actual}, identical {self.matched}, "
              f"agreement {100 * self.rate():.3f}%; visibility agrees on "
              f"{self.visibility}/{self.matched}")
        for what, items in sorted(self.groups.items(), key=lambda g: -len(g[1])):
            files = collections.Counter(path for path, _, _ in items)
            print(f"  {what}: {len(items)} in {len(files)} files "
                  f"(most in: {', '.join(f'{short(f)} {n}' for f, n in files.most_common(3))})")
            for path, expected, actual in items[:show]:
                where = f" (grammar error at {self.errors[path]})" if path in self.errors else ""
                print(f"    {short(path)}{where}: oracle {expected}  quarn {actual}")
        for what, items in sorted(self.visibility_groups.items(), key=lambda g: -len(g[1])):
            print(f"  visibility, {what}: {len(items)}")
            for path, item in items[:show]:
                print(f"    {short(path)}: {item}")


def short(path):
    marker = "node_modules" + os.sep
    return path[path.rfind(marker) + len(marker):] if marker in path else path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("roots", nargs="*")
    parser.add_argument("--quarn", required=True, help="the quarn command-line tool")
    parser.add_argument("--show", type=int, default=3, help="disagreements shown per group")
    parser.add_argument("--bench", help="bench_index_web, to tell grammar errors apart")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()
    roots = options.roots or [os.path.join(HERE, "ts_oracle", "node_modules", "typescript"),
                              os.path.join(HERE, "..", "deps", "node_modules")]

    paths = find_files(roots)
    errors = grammar_errors(options.bench, roots)
    oracle = run_oracle(paths)
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        results = list(pool.map(lambda p: compare_file(options.quarn, oracle[p]), paths))

    skipped = [r for r in results if "skipped" in r]
    compared = [r for r in results if "skipped" not in r]
    print(f"roots: {', '.join(roots)}")
    print(f"files: {len(paths)} found, {len(compared)} compared "
          f"({sum(r['size'] for r in compared) / 1e6:.1f} MB), {len(skipped)} skipped, "
          f"{sum(1 for r in compared if r['parse_errors'])} with syntax errors for the compiler, "
          f"{sum(1 for r in compared if r['path'] in errors)} for tree-sitter's grammar")
    for result in skipped:
        print(f"  skipped {short(result['path'])}: {result['skipped']}")
    by_language = collections.Counter(r["language"] for r in compared)
    print("languages: " + ", ".join(f"{lang} {n}" for lang, n in sorted(by_language.items())))

    definitions, others, clean = Tally(errors), Tally(errors), Tally(errors)
    per_language = collections.defaultdict(Tally)
    for result in compared:
        path, error = result["path"], errors.get(result["path"])
        split = lambda symbols, other: [s for s in symbols if (s[0] in OTHER_KINDS) == other]
        expected, actual = split(result["expected"], False), split(result["actual"], False)
        definitions.add(path, expected, actual, error)
        per_language[result["language"]].add(path, expected, actual)
        if not error:
            clean.add(path, expected, actual)
        others.add(path, split(result["expected"], True), split(result["actual"], True), error)
    for language, tally in sorted(per_language.items()):
        print(f"definitions in {language}: {tally.matched}/{max(tally.expected, tally.actual)} "
              f"({100 * tally.rate():.3f}%)")
    if errors:
        print(f"definitions in files without grammar errors: {clean.matched}/"
              f"{max(clean.expected, clean.actual)} ({100 * clean.rate():.3f}%)")
    print()
    definitions.report("definitions", options.show)
    print()
    others.report("variables, constants and imports", options.show)
    return 0


if __name__ == "__main__":
    sys.exit(main())
