"""Checks the Python extractor against Python's own parser on the standard library.

For every .py file of the stdlib (site-packages left out), the classes and functions that
`quarn index FILE` reports are compared with those of the `ast` module: qualified name
(Outer.inner, as the indexer forms it), kind ("class"; "function" at module level, "method"
inside a class or function), the line of "def"/"class" and the last line. Prints the agreement
rate and the first disagreements, grouped by what differs.

Usage: python3 bench/compare_python_ast.py --quarn build/<dir>/quarn [STDLIB_DIR] [--show N]
"""
import argparse
import ast
import collections
import concurrent.futures
import json
import os
import subprocess
import sys
import sysconfig


def ast_definitions(tree):
    """(name, kind, first line, last line) of every class and function, in source order."""
    found = []

    def visit(node, parent):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, (ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
                name = f"{parent}.{child.name}" if parent else child.name
                if isinstance(child, ast.ClassDef):
                    kind = "class"
                else:
                    kind = "method" if parent else "function"
                found.append((name, kind, child.lineno, child.end_lineno))
                visit(child, name)
            else:
                visit(child, parent)

    visit(tree, None)
    return found


def quarn_definitions(quarn, path):
    run = subprocess.run([quarn, "index", path], capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace").strip()
    entities = json.loads(run.stdout)
    return [(e["name"], e["kind"], e["line_start"], e["line_end"]) for e in entities
            if e["kind"] in ("class", "function", "method")], None


def compare_file(quarn, path):
    with open(path, "rb") as handle:
        source = handle.read()
    try:
        tree = ast.parse(source, filename=path)
    except (SyntaxError, ValueError) as error:
        return {"path": path, "skipped": f"ast rejects it: {type(error).__name__}"}
    expected = ast_definitions(tree)
    actual, error = quarn_definitions(quarn, path)
    if actual is None:
        return {"path": path, "skipped": f"quarn refuses it: {error}"}
    return {"path": path, "expected": expected, "actual": actual,
            "lines": source.split(b"\n")}


def only_comments_between(lines, first, last):
    """Whether lines first..last (1-based) are all comment or blank lines."""
    return all(not line.strip() or line.lstrip().startswith(b"#")
               for line in lines[first - 1:last])


def explain_last_line(lines, expected, actual):
    # tree-sitter's indentation scanner closes a block only at the next code line that is
    # indented less, so comment lines at the body's level after its last statement stay in it.
    if actual[3] > expected[3] and only_comments_between(lines, expected[3] + 1, actual[3]):
        return "last line: trailing comment lines kept in the block"
    return "last line: other"


def classify(expected, actual, lines):
    """Matches definitions exactly, then pairs the rest by name and first line."""
    remaining = collections.Counter(actual)
    matched, only_ast = 0, []
    for item in expected:
        if remaining[item] > 0:
            remaining[item] -= 1
            matched += 1
        else:
            only_ast.append(item)
    only_quarn = list(remaining.elements())
    differences = []
    for item in only_ast:
        partner = next((q for q in only_quarn if q[0] == item[0] and q[2] == item[2]), None)
        if partner:
            only_quarn.remove(partner)
            what = explain_last_line(lines, item, partner) if partner[1] == item[1] else "kind"
            differences.append((what, item, partner))
        else:
            differences.append(("missing from quarn", item, None))
    differences.extend(("only in quarn", None, item) for item in only_quarn)
    return matched, differences


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("stdlib", nargs="?", default=sysconfig.get_paths()["stdlib"])
    parser.add_argument("--quarn", required=True, help="the quarn command-line tool")
    parser.add_argument("--show", type=int, default=5, help="disagreements shown per group")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()

    paths = []
    for directory, subdirs, files in os.walk(options.stdlib):
        subdirs[:] = sorted(d for d in subdirs if d != "site-packages")
        paths.extend(os.path.join(directory, f) for f in sorted(files) if f.endswith(".py"))

    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        results = list(pool.map(lambda p: compare_file(options.quarn, p), paths))

    skipped = [r for r in results if "skipped" in r]
    total_expected = total_actual = total_matched = 0
    files_agreeing = 0
    groups = collections.defaultdict(list)
    for result in results:
        if "skipped" in result:
            continue
        matched, differences = classify(result["expected"], result["actual"], result["lines"])
        total_expected += len(result["expected"])
        total_actual += len(result["actual"])
        total_matched += matched
        files_agreeing += not differences
        for what, expected, actual in differences:
            groups[what].append((result["path"], expected, actual))

    compared = len(results) - len(skipped)
    print(f"stdlib: {options.stdlib}")
    print(f"files: {len(paths)} found, {compared} compared, {files_agreeing} agree fully, "
          f"{len(skipped)} skipped")
    for result in skipped:
        print(f"  skipped {os.path.relpath(result['path'], options.stdlib)}: {result['skipped']}")
    print(f"definitions: ast {total_expected}, quarn {total_actual}, identical {total_matched}")
    rate = total_matched / max(total_expected, total_actual, 1)
    print(f"agreement: {100 * rate:.3f}%")
    for what, items in sorted(groups.items(), key=lambda g: -len(g[1])):
        files = collections.Counter(os.path.relpath(path, options.stdlib) for path, _, _ in items)
        print(f"\n{what}: {len(items)} in {len(files)} files "
              f"(most in: {', '.join(f'{f} {n}' for f, n in files.most_common(3))})")
        for path, expected, actual in items[:options.show]:
            where = os.path.relpath(path, options.stdlib)
            print(f"  {where}: ast {expected}  quarn {actual}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
