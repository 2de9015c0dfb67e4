"""The typed Python API: mypy --strict accepts a client that reads every key, and the stubs
declare every key of a real diff_refs result."""
import os
import pathlib
import subprocess
import sys
import typing

import pytest

import quarn

from test_cli_report import build_history

STUBS = pathlib.Path(__file__).resolve().parents[2] / "python" / "quarn.pyi"

CLIENT = '''
import quarn


def describe(repo: str) -> list[str]:
    document: quarn.DiffOutput = quarn.diff_refs(repo, "HEAD~1", "HEAD")
    meta = document["meta"]
    summary = document["summary"]
    out = [meta["base_ref"], meta["head_ref"], meta["generated_at"], meta["quarn_version"],
           summary["natural_language"], summary.get("summary_line", "")]
    counts: int = (summary["files_changed"] + summary["patterns"] + summary["moves"] +
                   summary["added"] + summary["removed"] + summary["modified"] +
                   summary["renamed"] + summary["formatting_only"])
    out.append(str(counts) + str(summary["has_breaking"]))
    for entry in document["breaking"]:
        out.append(f"{entry['entity']} {entry['kind']} {entry['file']}:{entry['line']} {entry['reason']}")
    for pattern in document["patterns"]:
        out.append(pattern["id"] + pattern["type"] + pattern["entity_kind"] +
                   pattern.get("entity_name", "") + str(pattern["file_count"]) +
                   ",".join(pattern["files"] + pattern["entities"]))
    for move in document["moves"]:
        confidence: float = move["confidence"]
        out.append(f"{move['entity']} {move['kind']} {move['from_file']}:{move['from_line']} "
                   f"{move['to_file']}:{move['to_line']} {move['breaking']} {confidence}")
    for section in document["files"]:
        s = section["summary"]
        out.append(section["file"] + str(s["added"] + s["modified"] + s["removed"] +
                                         s["renamed"] + s["formatting_only"]))
        for entity in section["entities"]:
            out.append(entity["change"] + entity["name"] + entity["kind"] +
                       str(entity["line"] + entity["line_end"]) + str(entity["breaking"]) +
                       str(entity.get("sig_changed")) + str(entity.get("body_changed")) +
                       entity.get("breaking_reason", "") + entity.get("pattern_ref", "") +
                       entity.get("old_name", ""))
            for change in entity["token_changes"]:
                out.append(change["type"] + change["from"] + change["to"])
            context = entity.get("context")
            if context is not None:
                out.append(context["base_snippet"] + context["head_snippet"] +
                           context["language"] + context["snippet_kind"])
                for line in context.get("hunks", []):
                    out.append(line["kind"] + line["text"])
    return out


def entities(source: str) -> list[str]:
    out = []
    for record in quarn.index_json(source):
        out.append(record["file"] + record["name"] + record["kind"] + record["struct_hash"] +
                   str(record["line_start"] + record["line_end"]) + record.get("parent", "") +
                   record.get("sig", "") + ",".join(record.get("meta", [])) +
                   record.get("body_hash", "") + record.get("sig_hash", "") +
                   record.get("visibility", ""))
    both: quarn.DiffOutput = quarn.diff_json("{}", "{}")
    files: quarn.DiffOutput = quarn.diff_files("a.py", "b.py")
    return out + [both["summary"]["natural_language"], files["meta"]["head_ref"]]
'''

BAD_CLIENT = '''
import quarn
document = quarn.diff_files("a.py", "b.py")
print(document["summary"]["no_such_key"])
'''


def run_mypy(tmp_path, source):
    pytest.importorskip("mypy")
    client = tmp_path / "client.py"
    client.write_text(source)
    # The stubs as installed next to the module; MYPYPATH makes the check independent of
    # where pip put them.
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           str(client)], capture_output=True, text=True, cwd=tmp_path,
                          env=dict(os.environ, MYPYPATH=str(STUBS.parent)))


def test_stubs_are_installed_with_the_module():
    installed = pathlib.Path(quarn.__file__).parent
    assert (installed / "quarn.pyi").read_text() == STUBS.read_text()
    assert (installed / "py.typed").exists()


def test_mypy_strict_accepts_a_client_of_every_key(tmp_path):
    done = run_mypy(tmp_path, CLIENT)
    assert done.returncode == 0, done.stdout + done.stderr


def test_mypy_rejects_an_undeclared_key(tmp_path):
    done = run_mypy(tmp_path, BAD_CLIENT)
    assert done.returncode == 1 and "no_such_key" in done.stdout


def load_stubs():
    namespace: dict = {}
    exec(compile(STUBS.read_text(), str(STUBS), "exec"), namespace)
    return namespace


def check_keys(value, declared, stubs, where):
    hints = typing.get_type_hints(declared, localns=stubs)
    extra = set(value) - set(hints)
    assert not extra, f"{where}: keys not declared in {declared.__name__}: {extra}"
    required = {k for k in declared.__required_keys__}
    assert required <= set(value), f"{where}: missing {required - set(value)}"
    for key, item in value.items():
        hint = hints[key]
        nested = [a for a in typing.get_args(hint) if typing.is_typeddict(a)]
        if typing.is_typeddict(hint):
            check_keys(item, hint, stubs, f"{where}.{key}")
        elif nested and isinstance(item, list):
            for i, element in enumerate(item):
                check_keys(element, nested[0], stubs, f"{where}.{key}[{i}]")


def test_stubs_declare_every_key_of_a_real_result(tmp_path):
    repo = build_history(tmp_path / "repo")
    (repo / "app.py").write_text((repo / "app.py").read_text())
    stubs = load_stubs()
    document = quarn.diff_refs(str(repo), "HEAD~1", "HEAD")
    assert document["moves"] and document["breaking"] and document["files"]
    check_keys(document, stubs["DiffOutput"], stubs, "document")
    for record in quarn.index_json('{"a": {"b": 1}}'):
        check_keys(record, stubs["EntityRecord"], stubs, "entity")
