"""Checks the Java extractor against JavaParser on real Java sources (the JDK's own, by default).

For every .java file under the given directories, the declarations that `quarn index FILE`
reports are compared with those that JavaParser finds (bench/javaparser, run with the JDK on
the PATH): kind, qualified name (enclosing type names joined by ".", methods and anonymous
class bodies left out, as the indexer forms it), first and last line. Types, methods,
constructors and fields are the definitions whose agreement rate is the figure; imports and
package declarations, and the visibility of the definitions both sides found, are counted
apart. Prints the rates and the first disagreements, grouped by what differs.

With --crlf N, the first N files are also converted from LF to CRLF line ends, and `quarn diff
--json` of each file against its converted copy must call every entity "formatting_only".

Usage: python3 bench/compare_java.py --quarn build/<dir>/quarn [DIR ...] [--show N] [--crlf N]
With no DIR, the java.base module of the first JDK src.zip found is unpacked under --work.
"""
import argparse
import collections
import concurrent.futures
import glob
import json
import os
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE_DIR = os.path.join(HERE, "javaparser")
DEFINITION_KINDS = {"class", "interface", "enum", "struct", "annotation", "method", "constructor",
                    "property", "constant"}
IMPORT_KINDS = {"import", "module"}


def find_src_zip():
    candidates = []
    if os.environ.get("JAVA_HOME"):
        candidates.append(os.path.join(os.environ["JAVA_HOME"], "lib", "src.zip"))
    java = subprocess.run(["sh", "-c", "readlink -f \"$(command -v java)\""], capture_output=True,
                          text=True).stdout.strip()
    if java:
        candidates.append(os.path.join(os.path.dirname(os.path.dirname(java)), "lib", "src.zip"))
    candidates += sorted(glob.glob("/usr/lib/jvm/*/lib/src.zip"))
    for candidate in candidates:
        if os.path.isfile(candidate):  # a dangling link means the JDK's sources are not installed
            return candidate
    return None


def unpack_java_base(work):
    target = os.path.join(work, "java.base")
    if not os.path.isdir(target):
        src_zip = find_src_zip()
        if not src_zip:
            sys.exit("no JDK src.zip found; give source directories instead")
        with zipfile.ZipFile(src_zip) as archive:
            members = [m for m in archive.namelist() if m.startswith("java.base/")]
            archive.extractall(work, members)
    return [target]


def build_oracle():
    """Compiles the JavaParser program and returns its class path."""
    classpath_file = os.path.join(ORACLE_DIR, "target", "classpath.txt")
    run = subprocess.run(["mvn", "-q", "-B", "compile", "dependency:build-classpath",
                          "-Dmdep.outputFile=target/classpath.txt"], cwd=ORACLE_DIR,
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("building the JavaParser oracle failed:\n" + run.stdout + run.stderr)
    with open(classpath_file) as handle:
        return os.path.join(ORACLE_DIR, "target", "classes") + os.pathsep + handle.read().strip()


def oracle_declarations(classpath, roots):
    """{path: [(kind, name, first, last, visibility)]} and {path: problem} for rejected files."""
    run = subprocess.run(["java", "-cp", classpath, "quarn.oracle.Declarations", *roots],
                         capture_output=True, text=True, encoding="utf-8")
    if run.returncode != 0:
        sys.exit("the JavaParser oracle failed:\n" + run.stderr[-4000:])
    found = collections.defaultdict(list)
    rejected = {}
    for line in run.stdout.splitlines():
        fields = line.split("\t")
        if fields[1] == "ERROR":
            rejected[fields[0]] = fields[2]
            continue
        path, kind, name, first, last, visibility = fields
        found[path].append((kind, name, int(first), int(last), visibility))
    return found, rejected


def quarn_declarations(quarn, path):
    run = subprocess.run([quarn, "index", path], capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace").strip()
    return [(e["kind"], e["name"], e["line_start"], e["line_end"], e.get("visibility"))
            for e in json.loads(run.stdout)], None


def java_files(roots):
    files = []
    for root in roots:
        for directory, _, names in os.walk(root):
            files += [os.path.join(directory, n) for n in names if n.endswith(".java")]
    return sorted(files)


def classify(expected, actual):
    """What differs between a missed oracle record and our record of the same name."""
    if actual is None:
        return "missing in quarn"
    if expected[0] != actual[0]:
        return f"kind {expected[0]} in javaparser, {actual[0]} in quarn"
    if expected[2] != actual[2] and expected[3] != actual[3]:
        return "first and last line"
    return "first line" if expected[2] != actual[2] else "last line"


def compare_file(expected, actual, tally, problems, path, kinds):
    """Pairs records of equal kind, name and lines (overloads share a name, so these are
    multisets); unpaired records are then paired by kind and name to tell what differs."""
    expected = [d for d in expected if d[0] in kinds]
    actual = [d for d in actual if d[0] in kinds]
    ours_by_key = collections.defaultdict(list)
    for d in actual:
        ours_by_key[d[:4]].append(d)
    unmatched_expected = []
    for d in expected:
        candidates = ours_by_key[d[:4]]
        if not candidates:
            unmatched_expected.append(d)
            continue
        same = [c for c in candidates if c[4] == d[4]]
        partner = same[0] if same else candidates[0]
        candidates.remove(partner)
        tally["agree"] += 1
        tally["kind " + d[0]] += 1
        if partner[4] == d[4]:
            tally["visibility agree"] += 1
        else:
            tally["visibility differ"] += 1
            problems["visibility (not in the rate)"].append((path, d, partner))
    by_name = collections.defaultdict(list)
    for group in ours_by_key.values():
        for d in group:
            by_name[d[1]].append(d)
    for d in unmatched_expected:
        tally["differ"] += 1
        same_kind = [c for c in by_name[d[1]] if c[0] == d[0]]
        partner = (same_kind or by_name[d[1]] or [None])[0]
        if partner:
            by_name[d[1]].remove(partner)
        problems[classify(d, partner)].append((path, d, partner))
    for leftovers in by_name.values():
        for d in leftovers:
            tally["differ"] += 1
            problems["extra in quarn"].append((path, None, d))


def check_crlf(quarn, path, scratch):
    """None when every entity of the file is formatting-only after LF becomes CRLF, else why."""
    with open(path, "rb") as handle:
        source = handle.read()
    old_path = os.path.join(scratch, "Old.java")
    new_path = os.path.join(scratch, "New.java")
    with open(old_path, "wb") as handle:
        handle.write(source)
    with open(new_path, "wb") as handle:
        handle.write(source.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
    run = subprocess.run([quarn, "diff", old_path, new_path, "--json"], capture_output=True)
    if run.returncode != 0:
        return run.stderr.decode("utf-8", "replace").strip()
    summary = json.loads(run.stdout)["summary"]
    entities, _ = quarn_declarations(quarn, old_path)
    changed = {k: summary[k] for k in ("added", "removed", "modified", "renamed") if summary[k]}
    if changed or summary["formatting_only"] != len(entities or []):
        return f"{summary['formatting_only']} of {len(entities or [])} formatting-only, {changed}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quarn", required=True)
    parser.add_argument("--work", default="/tmp/quarn-java-src")
    parser.add_argument("--show", type=int, default=5)
    parser.add_argument("--crlf", type=int, default=0)
    parser.add_argument("roots", nargs="*")
    args = parser.parse_args()
    roots = args.roots or unpack_java_base(args.work)

    classpath = build_oracle()
    oracle, rejected = oracle_declarations(classpath, roots)
    files = java_files(roots)
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        ours = dict(zip(files, pool.map(lambda p: quarn_declarations(args.quarn, p), files)))

    definitions, imports = collections.Counter(), collections.Counter()
    problems = collections.defaultdict(list)
    import_problems = collections.defaultdict(list)
    skipped = []
    for path in files:
        actual, error = ours[path]
        if path in rejected or actual is None:
            skipped.append((path, rejected.get(path) or f"quarn refuses it: {error}"))
            continue
        compare_file(oracle.get(path, []), actual, definitions, problems, path, DEFINITION_KINDS)
        compare_file(oracle.get(path, []), actual, imports, import_problems, path, IMPORT_KINDS)

    def rate(tally):
        total = tally["agree"] + tally["differ"]
        return 100.0 * tally["agree"] / total if total else 100.0

    visibility_total = definitions["visibility agree"] + definitions["visibility differ"]
    print(f"files: {len(files)} compared, {len(skipped)} skipped")
    print(f"definitions: {definitions['agree']} agree, {definitions['differ']} differ "
          f"({rate(definitions):.3f}% agreement)")
    print(f"imports and packages: {imports['agree']} agree, {imports['differ']} differ "
          f"({rate(imports):.3f}% agreement)")
    print("  by kind: " + ", ".join(f"{key[5:]} {count}" for key, count in
                                    sorted(definitions.items()) if key.startswith("kind ")))
    if visibility_total:
        print(f"visibility of agreeing definitions: {definitions['visibility agree']} agree, "
              f"{definitions['visibility differ']} differ "
              f"({100.0 * definitions['visibility agree'] / visibility_total:.3f}%)")
    for path, reason in skipped[:args.show]:
        print(f"  skipped {path}: {reason}")
    if args.crlf:
        with tempfile.TemporaryDirectory() as scratch:
            checked = files[:args.crlf]
            failed = [(p, why) for p in checked for why in [check_crlf(args.quarn, p, scratch)]
                      if why]
        print(f"LF to CRLF: {len(checked) - len(failed)} of {len(checked)} files formatting-only")
        for path, why in failed[:args.show]:
            print(f"  {path}: {why}")
    for title, groups in (("definitions", problems), ("imports", import_problems)):
        for what, cases in sorted(groups.items(), key=lambda item: -len(item[1])):
            print(f"\n{title}, {what}: {len(cases)}")
            for path, expected, actual in cases[:args.show]:
                print(f"  {path}\n    javaparser: {expected}\n    quarn:      {actual}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
