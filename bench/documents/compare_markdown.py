"""Markdown blocks as quarn indexes them against markdown-it-py's token line maps.

    pip install --user -r bench/documents/requirements.txt
    python3 bench/documents/compare_markdown.py build/documents/quarn FILE_OR_DIR... [--limit N]

Compares the top-level blocks: headings (first line), fenced code, tables, lists, block quotes
and paragraphs (first and last line). A front matter block is blanked before markdown-it reads
the text (it has no front matter rule of its own). Prints the agreement per kind and the first
disagreements.
"""
import argparse
import collections
import json
import pathlib
import subprocess
import sys

from markdown_it import MarkdownIt

KINDS = {
    "heading_open": "section",
    "fence": "code_block",
    "table_open": "table",
    "bullet_list_open": "list",
    "ordered_list_open": "list",
    "blockquote_open": "blockquote",
    "paragraph_open": "paragraph",
}


def blank_front_matter(lines):
    if lines and lines[0].strip() == "---":
        for i in range(1, len(lines)):
            if lines[i].strip() == "---":
                return [""] * (i + 1) + lines[i + 1:]
        return []  # never closed: the indexer yields nothing
    return lines


def oracle_blocks(text):
    lines = blank_front_matter(text.split("\n"))
    tokens = MarkdownIt("commonmark").enable("table").parse("\n".join(lines))
    out = []
    for t in tokens:
        if t.level != 0 or t.type not in KINDS or not t.map:
            continue
        start, end = t.map[0] + 1, t.map[1]
        # A list's map runs over the blank lines that end it.
        while t.type.endswith("list_open") and end > start and not lines[end - 1].strip():
            end -= 1
        out.append((KINDS[t.type], start, end))
    return out


def quarn_blocks(quarn, path):
    run = subprocess.run([quarn, "index", str(path)], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.strip())
    return [(e["kind"], e["line_start"], e["line_end"]) for e in json.loads(run.stdout)
            if e["kind"] in set(KINDS.values())]


def collect(paths, limit):
    files = []
    for p in map(pathlib.Path, paths):
        if p.is_dir():
            files += sorted(x for x in p.rglob("*") if x.suffix.lower() in (".md", ".markdown", ".mdx") and x.is_file())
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

    per_kind = collections.defaultdict(lambda: collections.Counter())
    shown = []
    files = 0
    for path in collect(args.paths, args.limit):
        try:
            text = path.read_bytes().decode("utf-8")  # no newline translation
        except (UnicodeDecodeError, OSError):
            continue
        files += 1
        expected = oracle_blocks(text)
        actual = quarn_blocks(args.quarn, path)
        by_start = {(k, s): e for k, s, e in actual}
        for kind, start, end in expected:
            counts = per_kind[kind]
            counts["oracle"] += 1
            mine = by_start.pop((kind, start), None)
            if mine is None:
                counts["missing"] += 1
                problem = f"{kind} {start}-{end} not found"
            elif kind == "section" or mine == end:
                counts["agree"] += 1
                continue
            else:
                counts["end differs"] += 1
                problem = f"{kind} {start}-{end} ends on {mine} in quarn"
            if len(shown) < args.show:
                shown.append(f"{path}: {problem}")
        for (kind, start), end in by_start.items():
            per_kind[kind]["extra in quarn"] += 1

    print(f"files {files}")
    total = sum(c["oracle"] for c in per_kind.values())
    agree = sum(c["agree"] for c in per_kind.values())
    print(f"blocks {total}: agree {agree} ({100.0 * agree / max(total, 1):.2f}%)")
    for kind, counts in sorted(per_kind.items()):
        print(f"  {kind:11} oracle {counts['oracle']:6}  agree {counts['agree']:6}  end differs "
              f"{counts['end differs']:5}  missing {counts['missing']:5}  extra in quarn {counts['extra in quarn']:5}")
    for line in shown:
        print("  " + line)


if __name__ == "__main__":
    sys.exit(main())
