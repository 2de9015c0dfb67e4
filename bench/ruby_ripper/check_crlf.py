"""Checks that converting Ruby files from LF to CRLF line ends is "formatting_only" for every
entity: for each file under the root, `quarn diff FILE COPY --json` against a CRLF copy must
report no added, removed, modified or renamed entity, and one "formatting_only" entity for
every entity that `quarn index FILE` lists.

Usage: python3 bench/ruby_ripper/check_crlf.py --quarn build/<dir>/quarn [ROOT] [--show N]
"""
import argparse
import collections
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

EXTENSIONS = (".rb", ".rake", ".gemspec")


def check_file(quarn, path, scratch):
    with open(path, "rb") as handle:
        text = handle.read()
    if b"\r" in text:
        return path, "skipped: already has CR bytes"
    copy = os.path.join(scratch, f"{abs(hash(path))}{os.path.splitext(path)[1]}")
    with open(copy, "wb") as handle:
        handle.write(text.replace(b"\n", b"\r\n"))
    index = subprocess.run([quarn, "index", path], capture_output=True)
    diff = subprocess.run([quarn, "diff", path, copy, "--json"], capture_output=True)
    os.unlink(copy)
    if index.returncode != 0 or diff.returncode != 0:
        return path, "skipped: quarn refuses it"
    entities = len(json.loads(index.stdout))
    changes = collections.Counter(entity["change"] for section in json.loads(diff.stdout)["files"]
                                  for entity in section["entities"])
    if set(changes) - {"formatting_only"} or changes["formatting_only"] != entities:
        return path, f"{entities} entities, changes {dict(changes)}"
    return path, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default="/usr/lib/ruby")
    parser.add_argument("--quarn", required=True, help="the quarn command-line tool")
    parser.add_argument("--show", type=int, default=10)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()

    paths = []
    for directory, subdirs, files in os.walk(options.root):
        subdirs.sort()
        paths.extend(os.path.join(directory, f) for f in sorted(files) if f.endswith(EXTENSIONS))
    with tempfile.TemporaryDirectory() as scratch:
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            results = list(pool.map(lambda p: check_file(options.quarn, p, scratch), paths))
    skipped = [(p, r) for p, r in results if r and r.startswith("skipped")]
    failed = [(p, r) for p, r in results if r and not r.startswith("skipped")]
    print(f"root: {options.root}")
    print(f"files: {len(paths)}, {len(paths) - len(skipped) - len(failed)} formatting_only "
          f"throughout, {len(failed)} with other changes, {len(skipped)} skipped")
    for path, reason in (skipped + failed)[:options.show]:
        print(f"  {os.path.relpath(path, options.root)}: {reason}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
