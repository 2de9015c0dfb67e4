#!/usr/bin/env python3
"""Seeds the fuzz corpora from the test fixtures and writes each target's dictionary.

Usage: seed.py CORPUS_DIR DICT_DIR. A target's corpus is seeded only while it is empty, so
found inputs are never overwritten."""
import hashlib
import pathlib
import re
import sys

REPO = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ["python", "rust", "javascript", "typescript", "tsx", "go", "java", "c", "cpp",
           "csharp", "ruby"]
EXTENSIONS = {"python": "py", "rust": "rs", "javascript": "js", "typescript": "ts", "tsx": "tsx",
              "go": "go", "java": "java", "c": "c", "cpp": "cpp", "csharp": "cs", "ruby": "rb",
              "json": "json", "yaml": "yml", "toml": "toml", "markdown": "md", "vue": "vue",
              "svelte": "svelte", "astro": "astro", "html": "html"}

COMPONENTS = {
    "vue": ["<template><div>{{ x }}</div></template>\n<script setup lang=\"ts\">\n"
            "const x: number = 1\nfunction f() { return x }\n</script>\n",
            "<script>\nexport default { data() { return {} } }\n</script>\n<style>a{}</style>\n"],
    "svelte": ["<script context=\"module\" lang=\"ts\">\nexport const a = 1\n</script>\n"
               "<script>\nlet count = 0\nfunction inc() { count += 1 }\n</script>\n<button/>\n"],
    "astro": ["---\nimport Card from './Card.astro'\nconst { title } = Astro.props\n---\n"
              "<h1>{title}</h1>\n<script>\nfunction go() {}\n</script>\n"],
    "html": ["<!doctype html>\n<html><head><script type=\"module\">\nclass A { m() {} }\n"
             "</script></head><body><script src=\"x.js\"></script></body></html>\n"],
}
DOCUMENTS = {
    "json": ['{"a": {"b": [1, 2, {"id": "x", "v": true}]}, "c": null}\n',
             '{"name":"pkg","version":"1.0.0","dependencies":{"left-pad":"^1.0.0"},'
             '"scripts":{"test":"jest"}}'],
    "yaml": ["a:\n  b: 1\n  c: [1, 2]\n? |\n  key\n: v\nlist:\n  - x: 1\n    y: &anchor 2\n"
             "  - *anchor\n---\nsecond: doc\n"],
    "toml": ["[package]\nname = \"x\"\nversion = \"0.1.0\"\n\n[dependencies]\n"
             "serde = { version = \"1\", features = [\"derive\"] }\n\n[[bin]]\nname = \"a\"\n"],
    "markdown": ["---\ntitle: x\n---\n# Title\n\ntext\n\n## Usage\n\n```sh\n# not a heading\n```\n"
                 "Setext\n======\n"],
}

KEYWORDS = {
    "python": "def class async await lambda yield return import from as global nonlocal with "
              "try except finally raise if elif else for while pass @ : -> ** __all__ self",
    "rust": "fn struct enum trait impl mod use pub crate super self Self const static let mut "
            "where type unsafe extern macro_rules! async dyn ref move #[ #![ :: -> => ' <>",
    "javascript": "function class extends constructor get set static async await yield export "
                  "default import from const let var new this => ` ${ } ... #",
    "typescript": "interface type enum namespace declare abstract implements readonly public "
                  "private protected keyof typeof infer as satisfies function class export "
                  "import const let => < > ? : @",
    "go": "package import func type struct interface map chan go defer const var return "
          "select case default range := <- ... []",
    "java": "class interface enum record extends implements public private protected static "
            "final abstract void import package @interface @Override throws new this super <>",
    "c": "#include #define #if #ifdef #endif #else struct union enum typedef static extern "
         "const volatile inline void int char ( ) { } ; * & -> ##",
    "cpp": "namespace class struct template typename public: private: protected: virtual "
           "override operator using constexpr concept requires friend ~ :: <> #include #if",
    "csharp": "namespace class struct interface record enum delegate event public private "
              "internal protected static partial async override get set init => [ ] using",
    "ruby": "def class module end do self attr_accessor private protected public require "
            "lambda -> <<~ <<- =begin =end :: @ @@ $ |",
    "json": "{ } [ ] : , \" true false null \\u0000 \\\" 1e10 -0",
    "yaml": "--- ... : - ? | > & * ! !! # ' \" [ ] { } <<: %YAML %TAG",
    "toml": "[ ] [[ ]] = \" ''' \"\"\" true false inf nan 1979-05-27T07:32:00Z { } . #",
    "markdown": "# ## ### ``` ~~~ --- === +++ > - * 1. | [ ] ( ) <!-- -->",
}
KEYWORDS["tsx"] = KEYWORDS["typescript"] + " <div> </div> />"
for component in COMPONENTS:
    KEYWORDS[component] = ("<script> </script> <script setup> lang=\"ts\" lang=\"tsx\" "
                           "context=\"module\" <template> <style> --- <!-- --> " +
                           KEYWORDS["typescript"])
# Tokens with control or non-ASCII bytes are spelt with Python escapes.
KEYWORDS["text_diff"] = r"\x00 \n \r\n \r \t \u00e9 \u2028 \udcff"
KEYWORDS["file_diff"] = " ".join(sorted(f"{ext}\\n" for ext in set(EXTENSIONS.values()))) + r" \n=====\n"


def corpus_cases(language):
    """The sources of tests/extract/<language>.txt, case by case."""
    path = REPO / "tests" / "extract" / f"{language}.txt"
    if not path.exists():
        return []
    cases, current = [], None
    for line in path.read_text(encoding="utf-8", errors="surrogateescape").split("\n"):
        if line.startswith("=== "):
            current = []
            cases.append(current)
        elif current is not None and line == "---":
            current = None
        elif current is not None:
            current.append(line)
    return ["\n".join(case) + "\n" for case in cases]


def fixture_pairs():
    """(language, old, new) of every tests/diff case."""
    pairs = []
    for case in sorted((REPO / "tests" / "diff").iterdir()):
        olds = sorted(case.glob("old.*"))
        news = sorted(case.glob("new.*"))
        if not olds or not news:
            continue
        ext = olds[0].suffix[1:]
        language = next((k for k, v in EXTENSIONS.items() if v == ext), ext)
        pairs.append((language, olds[0].read_text(), news[0].read_text()))
    return pairs


def seeds():
    out = {name: [] for name in list(EXTENSIONS) + ["text_diff", "file_diff"]}
    for language in SOURCES:
        out[language] += corpus_cases(language)
    for name, texts in list(COMPONENTS.items()) + list(DOCUMENTS.items()):
        out[name] += texts
    for language, old, new in fixture_pairs():
        if language in out:
            out[language] += [old, new]
        out["text_diff"].append(old + "\0" + new)
        out["file_diff"].append(f"{EXTENSIONS.get(language, language)}\n{old}\n=====\n{new}")
    # Neighbouring corpus cases as two versions of one file.
    for language in SOURCES:
        cases = corpus_cases(language)
        for old, new in zip(cases[::4], cases[1::4]):
            out["file_diff"].append(f"{EXTENSIONS[language]}\n{old}\n=====\n{new}")
    for name in COMPONENTS:
        text = COMPONENTS[name][0]
        out["file_diff"].append(f"{EXTENSIONS[name]}\n{text}\n=====\n{text.replace('1', '2')}")
    return out


def dict_line(token):
    """One dictionary entry; quotes, backslashes and bytes outside printable ASCII as \\xNN."""
    data = token.encode("utf-8", errors="surrogateescape")
    spelt = "".join(chr(b) if 32 <= b < 127 and b not in b'"\\' else f"\\x{b:02x}" for b in data)
    return f'"{spelt}"\n'


def main():
    corpus_dir, dict_dir = map(pathlib.Path, sys.argv[1:3])
    dict_dir.mkdir(parents=True, exist_ok=True)
    for name, words in KEYWORDS.items():
        tokens = words.split()
        if name in ("text_diff", "file_diff"):
            tokens = [token.encode().decode("unicode_escape") for token in tokens]
        (dict_dir / f"{name}.dict").write_text("".join(dict_line(w) for w in tokens))
    for name, texts in seeds().items():
        target = corpus_dir / name
        target.mkdir(parents=True, exist_ok=True)
        if any(target.iterdir()):
            continue
        for text in texts:
            data = text.encode("utf-8", errors="surrogateescape")
            (target / hashlib.sha1(data).hexdigest()).write_bytes(data)


if __name__ == "__main__":
    main()
