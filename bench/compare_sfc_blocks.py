"""Checks component files against their script blocks indexed on their own.

Every .vue/.svelte/.astro/.html file under the given folders is indexed whole with `quarn index`;
its script blocks are cut out independently here (a regular expression, not quarn's scan),
indexed alone as .js/.ts files, and their symbols shifted by the block's first line. The two
lists of (name, kind, first line, last line) must agree.

    python3 bench/compare_sfc_blocks.py --quarn build/tests/quarn DIR [DIR ...]
    python3 bench/compare_sfc_blocks.py --quarn build/tests/quarn --speed   # a 5 MB page
"""
import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

SCRIPT = re.compile(rb"<script(?=[\s>])([^>]*)>(?:\r?\n)?(.*?)</script", re.S | re.I)
COMMENT = re.compile(rb"<!--.*?(-->|\Z)", re.S)
LANG = re.compile(rb"lang=[\"']*([a-z]+)", re.I)


def blocks_of(data, language):
    default = "typescript" if language == "astro" else "javascript"
    found = []
    if language == "astro":
        fence = re.match(rb"(.*?)---(?:\r?\n)?(.*?)---", data, re.S)
        if fence and fence.group(2).strip():
            found.append(("typescript", fence.start(2), fence.group(2)))
    # Blank out comments, keeping offsets, so their look-alike tags are not found.
    visible = COMMENT.sub(lambda m: b" " * len(m.group(0)), data)
    for match in SCRIPT.finditer(visible):
        attrs = match.group(1).lower()
        lang = default
        named = LANG.search(attrs)
        if named:
            value = named.group(1)
            if value.startswith(b"ts") or value.startswith(b"typescript"):
                lang = "typescript"
            elif value.startswith(b"js") or value.startswith(b"javascript"):
                lang = "javascript"
        content = data[match.start(2):match.end(2)]
        if content.strip():
            found.append((lang, match.start(2), content))
    return found


def index(quarn, path):
    out = subprocess.run([quarn, "index", str(path)], capture_output=True)
    if out.returncode != 0:
        return None
    return [(e["name"], e["kind"], e["line_start"], e["line_end"]) for e in json.loads(out.stdout)]


def expected_symbols(quarn, data, language, scratch):
    symbols = []
    for lang, start, content in blocks_of(data, language):
        shift = data.count(b"\n", 0, start)
        piece = pathlib.Path(scratch) / ("block.ts" if lang == "typescript" else "block.js")
        piece.write_bytes(content)
        for name, kind, first, last in index(quarn, piece) or []:
            symbols.append((name, kind, first + shift, last + shift))
    return symbols


def compare(quarn, roots):
    files = [p for root in roots for p in pathlib.Path(root).rglob("*")
             if p.suffix in (".vue", ".svelte", ".astro", ".html") and p.is_file()]
    agree = symbols = 0
    misses = []
    with tempfile.TemporaryDirectory() as scratch:
        for path in sorted(files):
            data = path.read_bytes()
            whole = index(quarn, path)
            expected = expected_symbols(quarn, data, path.suffix[1:], scratch)
            symbols += len(expected)
            if whole == expected:
                agree += 1
            else:
                misses.append((path, whole, expected))
    print(f"{len(files)} component files, {symbols} symbols in their blocks")
    print(f"files agreeing: {agree}/{len(files)} ({100.0 * agree / max(1, len(files)):.2f}%)")
    for path, whole, expected in misses[:10]:
        print(f"- {path}\n  whole:  {whole}\n  blocks: {expected}")


def speed(quarn):
    block = "<div class=\"row\"><p>text</p></div>\n" * 20 + \
        "<script>\nfunction handler{0}(event) {{\n  return event.target.value + {0};\n}}\n" \
        "const state{0} = {{ count: {0} }};\n</script>\n"
    page = "".join(block.format(i) for i in range(6500))
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch) / "page.html"
        path.write_text(page)
        start = time.perf_counter()
        symbols = index(quarn, path)
        elapsed = time.perf_counter() - start
    print(f"{len(page) / 1e6:.1f} MB page, {len(symbols)} symbols in {elapsed:.2f} s "
          f"({len(page) / 1e6 / elapsed:.1f} MB/s, whole process)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quarn", default="quarn")
    parser.add_argument("--speed", action="store_true")
    parser.add_argument("roots", nargs="*")
    args = parser.parse_args()
    if args.speed:
        speed(args.quarn)
    if args.roots:
        compare(args.quarn, args.roots)


if __name__ == "__main__":
    sys.exit(main())
