"""Checks the Go extractor against Go's own parser on the Go standard library's sources.

For every .go file under $(go env GOROOT)/src, the symbols that `quarn index FILE` reports are
compared with those that the standard go/parser and go/ast see (bench/go_ast, built here with
the Go toolchain): kind, name (methods as Type.Method, with the receiver's type as written
without "*"; struct fields and interface methods as Type.member), parent, visibility, first
and last line. Files that go/parser rejects (test data with deliberate errors) are skipped.
Prints the agreement rate on definitions (functions, methods, types, fields, interface methods,
constants, variables) and on packages and imports, then the first disagreements, grouped by
what differs.

Usage: python3 bench/compare_go_ast.py --quarn build/<dir>/quarn [GOROOT_SRC] [--show N]
"""
import argparse
import collections
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER_KINDS = ("module", "import")


def goroot_src():
    goroot = subprocess.run(["go", "env", "GOROOT"], capture_output=True, text=True,
                            check=True).stdout.strip()
    return os.path.join(goroot, "src")


def go_ast_symbols(paths):
    """{path: list of symbols, or the parser's error text}, from the go/ast reference."""
    with tempfile.TemporaryDirectory() as scratch:
        program = os.path.join(scratch, "go_ast")
        subprocess.run(["go", "build", "-o", program, "."], cwd=os.path.join(HERE, "go_ast"),
                       check=True)
        run = subprocess.run([program], input="\n".join(paths) + "\n", capture_output=True,
                             text=True, check=True)
    found = {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        if record.get("error"):
            found[record["path"]] = record["error"]
        else:
            found[record["path"]] = [tuple(s) for s in record.get("symbols", [])]
    return found


def quarn_symbols(quarn, path):
    run = subprocess.run([quarn, "index", path], capture_output=True)
    if run.returncode != 0:
        return run.stderr.decode("utf-8", "replace").strip()
    return [(e["kind"], e["name"], e.get("parent"), e.get("visibility"), e["line_start"],
             e["line_end"]) for e in json.loads(run.stdout)]


def describe_difference(expected, actual):
    fields = ("kind", "name", "parent", "visibility", "first line", "last line")
    return ", ".join(f for f, a, b in zip(fields, expected, actual) if a != b)


def classify(expected, actual):
    """Matches symbols exactly, then pairs the rest by kind and first line, then by name."""
    remaining = collections.Counter(actual)
    matched, only_go = 0, []
    for item in expected:
        if remaining[item] > 0:
            remaining[item] -= 1
            matched += 1
        else:
            only_go.append(item)
    only_quarn = list(remaining.elements())
    differences = []
    for item in only_go:
        partner = next((q for q in only_quarn if q[0] == item[0] and q[4] == item[4]), None)
        partner = partner or next((q for q in only_quarn if q[1] == item[1]), None)
        if partner:
            only_quarn.remove(partner)
            differences.append((describe_difference(item, partner), item, partner))
        else:
            differences.append(("missing from quarn", item, None))
    differences.extend(("only in quarn", None, item) for item in only_quarn)
    return matched, differences


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=None, help="default: $(go env GOROOT)/src")
    parser.add_argument("--quarn", required=True, help="the quarn command-line tool")
    parser.add_argument("--show", type=int, default=5, help="disagreements shown per group")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()
    root = options.root or goroot_src()

    paths = []
    for directory, subdirs, files in os.walk(root):
        subdirs.sort()
        paths.extend(os.path.join(directory, f) for f in sorted(files) if f.endswith(".go"))

    reference = go_ast_symbols(paths)
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        ours = dict(zip(paths, pool.map(lambda p: quarn_symbols(options.quarn, p), paths)))

    skipped = {p: reference[p] for p in paths if isinstance(reference[p], str)}
    refused = {p: ours[p] for p in paths if p not in skipped and isinstance(ours[p], str)}
    totals = {group: collections.Counter() for group in ("definitions", "package and imports")}
    kinds = collections.defaultdict(collections.Counter)
    groups = collections.defaultdict(list)
    files_agreeing = 0
    for path in paths:
        if path in skipped or path in refused:
            continue
        file_agrees = True
        for group, is_header in (("definitions", False), ("package and imports", True)):
            expected = [s for s in reference[path] if (s[0] in HEADER_KINDS) == is_header]
            actual = [s for s in ours[path] if (s[0] in HEADER_KINDS) == is_header]
            matched, differences = classify(expected, actual)
            totals[group].update(go=len(expected), quarn=len(actual), identical=matched)
            for item in expected:
                kinds[item[0]]["go"] += 1
            for what, want, got in differences:
                kinds[(want or got)[0]]["differ"] += 1
                groups[what].append((path, want, got))
            file_agrees = file_agrees and not differences
        files_agreeing += file_agrees

    compared = len(paths) - len(skipped) - len(refused)
    print(f"sources: {root}")
    print(f"files: {len(paths)} found, {compared} compared, {files_agreeing} agree fully, "
          f"{len(skipped)} rejected by go/parser, {len(refused)} refused by quarn")
    for path, error in list(refused.items())[:options.show]:
        print(f"  refused {os.path.relpath(path, root)}: {error}")
    # Files with deliberate syntax errors must still index: the extractor walks what it gets.
    broken_refused = sum(isinstance(ours[p], str) for p in skipped)
    print(f"files rejected by go/parser that quarn indexed anyway: "
          f"{len(skipped) - broken_refused} of {len(skipped)}")
    for group, counts in totals.items():
        rate = counts["identical"] / max(counts["go"], counts["quarn"], 1)
        print(f"{group}: go/ast {counts['go']}, quarn {counts['quarn']}, "
              f"identical {counts['identical']}, agreement {100 * rate:.3f}%")
    print("by kind: " + ", ".join(f"{k} {c['go']} ({c['differ']} differ)"
                                  for k, c in sorted(kinds.items())))
    for what, items in sorted(groups.items(), key=lambda g: -len(g[1])):
        files = collections.Counter(os.path.relpath(path, root) for path, _, _ in items)
        print(f"\n{what}: {len(items)} in {len(files)} files "
              f"(most in: {', '.join(f'{f} {n}' for f, n in files.most_common(3))})")
        for path, want, got in items[:options.show]:
            print(f"  {os.path.relpath(path, root)}: go/ast {want}  quarn {got}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
