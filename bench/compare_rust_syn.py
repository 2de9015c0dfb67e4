"""Checks the Rust extractor against syn, the parser Rust's procedural macros use, on real crates.

For every .rs file under the given directories, the definitions that `quarn index FILE` reports
(modules, structs, enums, traits, type aliases, constants and statics, functions, methods, impl
blocks, imports) are compared with those of the oracle in bench/rust_syn, which walks syn's
tree with quarn's naming rules: name, kind, parent, visibility, first and last line. Prints the
agreement rate, the rate per kind, and the first disagreements, grouped by what differs.

Usage: python3 bench/compare_rust_syn.py --quarn build/<dir>/quarn DIR... [--show N]
The oracle is built with cargo on first use (into build/rust_syn unless --target-dir says).
"""
import argparse
import collections
import concurrent.futures
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
KINDS = ("module", "struct", "enum", "interface", "type_alias", "constant", "function",
         "method", "impl", "import")


def build_oracle(target_dir):
    manifest = os.path.join(HERE, "rust_syn", "Cargo.toml")
    subprocess.run(["cargo", "build", "--release", "--locked", "--quiet", "--manifest-path",
                    manifest, "--target-dir", target_dir], check=True)
    return os.path.join(target_dir, "release", "rust_syn")


def oracle_definitions(oracle, paths):
    run = subprocess.run([oracle], input="\n".join(paths) + "\n", capture_output=True,
                         text=True, check=True)
    results = {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        results[record["path"]] = record
    return results


def quarn_definitions(quarn, path):
    run = subprocess.run([quarn, "index", path], capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace").strip()
    entities = json.loads(run.stdout)
    return [(e["name"], e["kind"], e.get("parent"), e.get("visibility"), e["line_start"],
             e["line_end"]) for e in entities if e["kind"] in KINDS], None


def describe_difference(expected, actual):
    fields = ("name", "kind", "parent", "visibility", "first line", "last line")
    return ", ".join(f for f, a, b in zip(fields, expected, actual) if a != b)


def classify(expected, actual):
    """Matches definitions exactly, then pairs the rest by name and kind, or by first line."""
    remaining = collections.Counter(actual)
    matched, only_syn = collections.Counter(), []
    for item in expected:
        if remaining[item] > 0:
            remaining[item] -= 1
            matched[item[1]] += 1
        else:
            only_syn.append(item)
    only_quarn = list(remaining.elements())
    differences = []
    for item in only_syn:
        partner = next((q for q in only_quarn if q[:2] == item[:2]), None)
        if partner is None:
            partner = next((q for q in only_quarn if q[1] == item[1] and q[4] == item[4]), None)
        if partner:
            only_quarn.remove(partner)
            differences.append((f"{item[1]}: {describe_difference(item, partner)}", item,
                                partner))
        else:
            differences.append((f"{item[1]}: missing from quarn", item, None))
    differences.extend((f"{item[1]}: only in quarn", None, item) for item in only_quarn)
    return matched, differences


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("roots", nargs="+", help="directories of Rust sources")
    parser.add_argument("--quarn", required=True, help="the quarn command-line tool")
    parser.add_argument("--target-dir", default=os.path.join(REPO, "build", "rust_syn"))
    parser.add_argument("--show", type=int, default=5, help="disagreements shown per group")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()

    paths = []
    for root in options.roots:
        for directory, subdirs, files in os.walk(root):
            subdirs.sort()
            paths.extend(os.path.join(directory, f) for f in sorted(files) if f.endswith(".rs"))

    oracle = build_oracle(options.target_dir)
    expected_by_path = oracle_definitions(oracle, paths)
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        actual_by_path = dict(zip(paths, pool.map(
            lambda p: quarn_definitions(options.quarn, p), paths)))

    skipped = []
    expected_counts, actual_counts, matched_counts = (collections.Counter() for _ in range(3))
    files_agreeing = 0
    groups = collections.defaultdict(list)
    for path in paths:
        record = expected_by_path.get(path, {"error": "no answer from the oracle"})
        actual, error = actual_by_path[path]
        if "error" in record:
            skipped.append((path, f"syn rejects it: {record['error']}"))
            continue
        if actual is None:
            skipped.append((path, f"quarn refuses it: {error}"))
            continue
        expected = [tuple(d) for d in record["defs"]]
        matched, differences = classify(expected, actual)
        expected_counts.update(d[1] for d in expected)
        actual_counts.update(d[1] for d in actual)
        matched_counts.update(matched)
        files_agreeing += not differences
        for what, old, new in differences:
            groups[what].append((path, old, new))

    common = os.path.commonpath(options.roots) if len(options.roots) > 1 else options.roots[0]
    compared = len(paths) - len(skipped)
    print(f"files: {len(paths)} found, {compared} compared, {files_agreeing} agree fully, "
          f"{len(skipped)} skipped")
    for path, why in skipped:
        print(f"  skipped {os.path.relpath(path, common)}: {why}")

    def rate(kinds):
        matched = sum(matched_counts[k] for k in kinds)
        total = max(sum(expected_counts[k] for k in kinds), sum(actual_counts[k] for k in kinds))
        return matched, total, 100 * matched / max(total, 1)

    definitions = [k for k in KINDS if k != "import"]
    for label, kinds in (("definitions", definitions), ("imports", ["import"]),
                         ("all", list(KINDS))):
        matched, total, percent = rate(kinds)
        print(f"{label}: syn {sum(expected_counts[k] for k in kinds)}, "
              f"quarn {sum(actual_counts[k] for k in kinds)}, identical {matched}, "
              f"agreement {percent:.3f}%")
    for kind in KINDS:
        matched, total, percent = rate([kind])
        print(f"  {kind:<11} syn {expected_counts[kind]:>6}  quarn {actual_counts[kind]:>6}  "
              f"identical {matched:>6}  {percent:.3f}%")
    for what, items in sorted(groups.items(), key=lambda g: -len(g[1])):
        files = collections.Counter(os.path.relpath(path, common) for path, _, _ in items)
        print(f"\n{what}: {len(items)} in {len(files)} files "
              f"(most in: {', '.join(f'{f} {n}' for f, n in files.most_common(3))})")
        for path, expected, actual in items[:options.show]:
            print(f"  {os.path.relpath(path, common)}: syn {expected}  quarn {actual}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
