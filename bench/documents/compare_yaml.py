"""YAML keys as quarn indexes them against ruamel.yaml: names, parents, first lines, types.

    pip install --user -r bench/documents/requirements.txt
    python3 bench/documents/compare_yaml.py build/documents/quarn FILE_OR_DIR... [--limit N]

Every key of every mapping below the top-level mapping counts, sequences not entered (as the
indexer does); an alias is entered only where its anchor is written. ruamel.yaml applies merge
keys ("<<") instead of keeping them as keys, so "<<" entities are counted apart. Prints the
agreement and the first disagreements.
"""
import argparse
import json
import pathlib
import subprocess
import sys
import warnings

from ruamel.yaml import YAML
from ruamel.yaml.comments import CommentedMap, CommentedSeq


def key_name(key):
    if isinstance(key, bool):
        return f"Bool({'true' if key else 'false'})"
    if key is None:
        return "Null"
    if isinstance(key, int):
        return f"Number({int(key)})"
    if isinstance(key, float):
        return f"Number({float(key)!r})"
    if isinstance(key, str):
        return str(key)
    return None  # sequence or mapping keys: rendered differently, not compared


def type_name(value):
    if isinstance(value, CommentedMap) or isinstance(value, dict):
        return "object"
    if isinstance(value, CommentedSeq) or isinstance(value, list):
        return "array"
    if isinstance(value, bool):
        return "boolean"
    if value is None:
        return "null"
    if isinstance(value, (int, float)):
        return "number"
    return "string"  # strings, and the timestamps YAML 1.2's core schema does not have


def oracle_keys(text):
    data = YAML(typ="rt").load(text)
    out = []
    seen = set()

    def walk(mapping, parent):
        if id(mapping) in seen:
            return
        seen.add(id(mapping))
        own = getattr(mapping, "_ok", None)
        for key in mapping:
            if own is not None and key not in own:
                continue  # merged in from "<<"
            value = mapping[key]
            line = mapping.lc.key(key)[0] + 1
            out.append((key_name(key), parent, line, type_name(value)))
            if isinstance(value, CommentedMap):
                if id(value) in seen:
                    continue
                walk(value, key_name(key))

    if isinstance(data, CommentedMap):
        walk(data, None)
    out.sort(key=lambda e: e[2])
    return out


def quarn_keys(quarn, path):
    run = subprocess.run([quarn, "index", str(path)], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.strip())
    out = []
    for e in json.loads(run.stdout):
        type_ = e["sig"].rsplit(": ", 1)[1]
        out.append((e["name"], e.get("parent"), e["line_start"], type_))
    return out


def compare(actual, expected, totals):
    """Pairs keys by name and parent, in order within each pair; yields the disagreements."""
    groups = {}
    for name, parent, line, type_ in expected:
        groups.setdefault((name, parent), [[], []])[1].append((line, type_))
    for name, parent, line, type_ in actual:
        groups.setdefault((name, parent), [[], []])[0].append((line, type_))
    for (name, parent), (mine, theirs) in groups.items():
        for a, e in zip(mine, theirs):
            problems = [p for p, differs in (("line", a[0] != e[0]), ("type", a[1] != e[1])) if differs]
            if not problems:
                totals["agree"] += 1
                continue
            for p in problems:
                totals[p] += 1
            yield f"{'/'.join(problems)}: {name!r} parent={parent!r}: quarn line {a[0]} {a[1]} vs ruamel line {e[0]} {e[1]}"
        if len(mine) != len(theirs):
            totals["name"] += abs(len(mine) - len(theirs))
            yield f"{name!r} parent={parent!r}: {len(mine)} in quarn vs {len(theirs)} in ruamel"


def collect(paths, limit):
    files = []
    for p in map(pathlib.Path, paths):
        if p.is_dir():
            files += sorted(x for x in p.rglob("*") if x.suffix in (".yml", ".yaml") and x.is_file())
        else:
            files.append(p)
    if limit and len(files) > limit:
        step = len(files) / limit
        files = [files[int(i * step)] for i in range(limit)]
    return files


def main():
    warnings.simplefilter("ignore")  # ruamel.yaml warns about reused anchors, which YAML allows
    parser = argparse.ArgumentParser()
    parser.add_argument("quarn")
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--show", type=int, default=15)
    args = parser.parse_args()

    totals = dict(files=0, both_ok=0, both_fail=0, only_oracle_fails=0, only_quarn_fails=0,
                  keys=0, agree=0, line=0, name=0, type=0, merge=0, complex=0)
    shown = []
    for path in collect(args.paths, args.limit):
        try:
            text = path.read_bytes().decode("utf-8")  # no newline translation
        except (UnicodeDecodeError, OSError):
            continue
        totals["files"] += 1
        try:
            expected = oracle_keys(text)
            oracle_error = None
        except Exception as e:  # the oracle's own refusals
            expected, oracle_error = None, f"{type(e).__name__}: {str(e).splitlines()[0] if str(e) else ''}"
        try:
            actual = quarn_keys(args.quarn, path)
            quarn_error = None
        except RuntimeError as e:
            actual, quarn_error = None, str(e)
        if oracle_error and quarn_error:
            totals["both_fail"] += 1
            continue
        if oracle_error or quarn_error:
            totals["only_quarn_fails" if quarn_error else "only_oracle_fails"] += 1
            if len(shown) < args.show:
                shown.append(f"{path}: quarn={quarn_error or 'ok'} | ruamel={oracle_error or 'ok'}")
            continue
        totals["both_ok"] += 1
        totals["merge"] += sum(1 for a in actual if a[0] == "<<")
        actual = [a for a in actual if a[0] != "<<"]
        totals["complex"] += sum(1 for e in expected if e[0] is None)
        expected_by_key = [e for e in expected if e[0] is not None]
        complex_keys = {(e[1], e[2]) for e in expected if e[0] is None}
        actual = [a for a in actual if (a[1], a[2]) not in complex_keys or a[0][:1] not in "[{"]
        totals["keys"] += len(expected_by_key)
        for problem in compare(actual, expected_by_key, totals):
            if len(shown) < args.show:
                shown.append(f"{path}: {problem}")

    keys = max(totals["keys"], 1)
    print(f"files {totals['files']}: both read {totals['both_ok']}, both refuse {totals['both_fail']}, "
          f"only quarn refuses {totals['only_quarn_fails']}, only ruamel refuses {totals['only_oracle_fails']}")
    print(f"keys {totals['keys']}: agree {totals['agree']} ({100.0 * totals['agree'] / keys:.2f}%), "
          f"line differs {totals['line']}, name/parent differs {totals['name']}, type differs {totals['type']}; "
          f"merge keys {totals['merge']} and complex keys {totals['complex']} not compared")
    for line in shown:
        print("  " + line)


if __name__ == "__main__":
    sys.exit(main())
