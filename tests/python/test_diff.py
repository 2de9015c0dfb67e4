"""diff_json and diff_files through the installed module."""
import json
import os

import pytest

import quarn

SUMMARY_KEYS = ["files_changed", "patterns", "moves", "added", "removed", "modified", "renamed",
                "formatting_only", "has_breaking", "natural_language", "summary_line"]


def write(tmp_path, name, text):
    path = tmp_path / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return str(path)


def test_registered_functions_in_order_with_docstrings():
    assert [n for n in vars(quarn) if not n.startswith("__")] == [
        "diff_json", "diff_files", "index_json", "diff_refs"]
    assert quarn.diff_json.__text_signature__ == "(old, new)"
    assert quarn.diff_files.__text_signature__ == "(old_path, new_path)"
    assert quarn.diff_refs.__text_signature__ == "(repo_path, base_ref, head_ref)"
    assert "same structure as `quarn diff --json`" in quarn.diff_files.__doc__


def test_diff_json_of_empty_objects():
    result = quarn.diff_json("{}", "{}")
    assert list(result) == ["meta", "summary", "breaking", "patterns", "moves", "files"]
    assert result["meta"] == {"base_ref": "old", "head_ref": "new", "generated_at": "",
                              "quarn_version": "0.3.0"}
    summary = result["summary"]
    assert summary["natural_language"] == "No structural changes."
    assert "summary_line" not in summary
    assert all(summary[k] == 0 for k in SUMMARY_KEYS[:8])
    assert summary["has_breaking"] is False


def test_diff_json_modified_key_with_inline_hunks():
    old = '{\n  "server": {\n    "port": 80,\n    "host": "a"\n  }\n}'
    new = '{\n  "server": {\n    "port": 81,\n    "host": "a"\n  }\n}'
    result = quarn.diff_json(old, new=new)
    assert result["moves"] == []
    [section] = result["files"]
    assert section["file"] == "doc.json"
    [entity] = section["entities"]
    assert (entity["change"], entity["name"], entity["kind"]) == ("modified", "server.port", "property")
    assert entity["token_changes"] == [
        {"type": "value_changed", "from": '"port": 80,', "to": '"port": 81,'}]
    hunks = entity["context"]["hunks"]
    assert [h["kind"] for h in hunks] == ["removed", "added"]
    assert entity["context"]["language"] == "json"


def test_diff_json_removed_top_level_section_is_breaking():
    old = '{\n  "a": 1,\n  "db": {\n    "host": "x"\n  }\n}'
    new = '{\n  "a": 1\n}'
    result = quarn.diff_json(old, new)
    names = [(e["name"], e["change"]) for e in result["files"][0]["entities"]]
    assert ("db", "removed") in names and ("db.host", "removed") in names
    assert [b["entity"] for b in result["breaking"]] == ["db"]
    assert result["summary"]["has_breaking"] is True


@pytest.mark.parametrize("which,old,new", [("old", "{", "{}"), ("new", "{}", "[1,"),
                                           ("old", "nope", "nope")])
def test_diff_json_invalid_documents(which, old, new):
    with pytest.raises(ValueError) as info:
        quarn.diff_json(old, new)
    assert str(info.value).startswith(f"failed to parse {which} JSON: JSON parse error: ")


def test_diff_files_python_rename_signature_and_formatting(repo_root):
    result = quarn.diff_files(str(repo_root / "examples/before/inventory.py"),
                              str(repo_root / "examples/after/inventory.py"))
    entities = {e["name"]: e for e in result["files"][0]["entities"]}
    assert entities["read_inventory"]["change"] == "renamed"
    assert entities["read_inventory"]["old_name"] == "load_inventory"
    assert entities["restock"]["sig_changed"] is True
    assert entities["restock"]["breaking_reason"] == "public signature changed"
    assert entities["Inventory.add"]["change"] == "formatting_only"
    assert entities["LOW_STOCK_THRESHOLD"]["change"] == "modified"
    assert result["summary"]["has_breaking"] is True


def test_diff_files_compares_paths_in_different_directories(tmp_path):
    old = write(tmp_path, "old/util.py", "def f():\n    return 1\n\n\ndef g():\n    return 2\n")
    new = write(tmp_path, "new/util.py", "def f():\n    return 1\n\n\ndef g():\n    return 3\n")
    result = quarn.diff_files(old, new)
    assert result["meta"]["base_ref"] == old and result["meta"]["head_ref"] == new
    [section] = result["files"]
    assert section["file"] == new
    assert [e["name"] for e in section["entities"]] == ["g"]


def test_identical_files_with_repeated_names_give_no_changes(tmp_path):
    text = ("class P:\n    @property\n    def x(self):\n        return self._x\n\n"
            "    @x.setter\n    def x(self, v):\n        self._x = v\n")
    a, b = write(tmp_path, "a.py", text), write(tmp_path, "b.py", text)
    result = quarn.diff_files(a, b)
    assert result["files"] == [] and result["moves"] == []


def test_diff_files_minified_json_is_pretty_printed(tmp_path):
    old_doc = {"name": "svc", "port": 1, "tags": ["a", "b"], "owner": {"team": "x" * 40}}
    new_doc = dict(old_doc, port=2)
    old = write(tmp_path, "a.json", json.dumps(old_doc))
    new = write(tmp_path, "b.json", json.dumps(new_doc))
    [entity] = quarn.diff_files(old, new)["files"][0]["entities"]
    assert entity["name"] == "port" and entity["change"] == "modified"


@pytest.mark.parametrize("old_name,new_name,message", [
    ("a.md", "b.txt", "unsupported file type: {new}"),
    ("a.txt", "b.md", "unsupported file type: {old}"),
    ("x.py", "y.rs", "language mismatch: {old} (python) vs {new} (rust)"),
])
def test_diff_files_language_errors(tmp_path, old_name, new_name, message):
    old, new = write(tmp_path, old_name, ""), write(tmp_path, new_name, "")
    with pytest.raises(ValueError) as info:
        quarn.diff_files(old, new)
    assert str(info.value) == message.format(old=old, new=new)


def test_diff_files_read_errors(tmp_path):
    present = write(tmp_path, "p.py", "x = 1\n")
    missing = str(tmp_path / "missing.py")
    with pytest.raises(ValueError) as info:
        quarn.diff_files(missing, present)
    assert str(info.value).startswith(f"cannot read {missing}: ")
    directory = tmp_path / "dir.py"
    directory.mkdir()
    with pytest.raises(ValueError) as info:
        quarn.diff_files(present, str(directory))
    assert str(info.value).startswith(f"cannot read {directory}: ")
    binary = tmp_path / "bin.py"
    binary.write_bytes(b"x = '\xff'\n")
    with pytest.raises(ValueError) as info:
        quarn.diff_files(str(binary), present)
    assert str(info.value).startswith(f"cannot read {binary}: ")


@pytest.mark.parametrize("function,args,parameter", [
    ("diff_json", (None, "{}"), "old"), ("diff_json", ("{}", b"{}"), "new"),
    ("diff_files", (1, "a.py"), "old_path"), ("diff_files", ("a.py", None), "new_path"),
    ("diff_refs", (None, "a", "b"), "repo_path"), ("diff_refs", (".", b"a", "b"), "base_ref"),
    ("diff_refs", (".", "a", 3), "head_ref"),
])
def test_non_str_arguments_are_type_errors(function, args, parameter):
    with pytest.raises(TypeError) as info:
        getattr(quarn, function)(*args)
    assert f"'{parameter}'" in str(info.value)


def test_keyword_calls(tmp_path):
    a = write(tmp_path, "a.py", "def f():\n    return 1\n")
    b = write(tmp_path, "b.py", "def f():\n    return 2\n")
    assert quarn.diff_files(old_path=a, new_path=b) == quarn.diff_files(a, b)
    assert quarn.diff_json(old="{}", new="{}") == quarn.diff_json("{}", "{}")


def test_output_is_deterministic(repo_root):
    args = (str(repo_root / "examples/before/inventory.py"), str(repo_root / "examples/after/inventory.py"))
    first = json.dumps(quarn.diff_files(*args))
    assert all(json.dumps(quarn.diff_files(*args)) == first for _ in range(5))


def test_unencodable_surrogates_fail_with_the_pipeline_message(tmp_path):
    present = write(tmp_path, "p.py", "x = 1\n")
    with pytest.raises(ValueError) as info:
        quarn.diff_files("\ud800.py", present)
    assert str(info.value).startswith("cannot read ")
    with pytest.raises(ValueError) as info:
        quarn.diff_json('{"a": "\ud800"}', "{}")
    assert str(info.value).startswith("failed to parse old JSON: JSON parse error: ")


def test_non_utf8_path_bytes_round_trip(tmp_path):
    raw = os.fsencode(str(tmp_path)) + b"/caf\xe9.py"
    with open(raw, "wb") as handle:
        handle.write(b"def f():\n    return 1\n")
    path = os.fsdecode(raw)
    result = quarn.diff_files(path, path)
    assert result["files"] == []
    assert result["meta"]["base_ref"].endswith("caf\ufffd.py")


def test_nul_byte_in_a_path_is_not_cut_short(tmp_path):
    # Regression: the path "x\0.py" opened the file "x".
    (tmp_path / "x").write_text("def f():\n    return 1\n")
    present = write(tmp_path, "p.py", "def f():\n    return 2\n")
    with pytest.raises(ValueError) as info:
        quarn.diff_files(str(tmp_path / "x") + "\0.py", present)
    assert str(info.value).startswith("cannot read ")


def test_keys_written_with_escapes_keep_their_lines():
    # json.dumps writes non-ASCII keys as \u escapes; they are found by their decoded text.
    old = json.dumps({"caf\u00e9": {"na\u00efve": 1, "other": 2}, "b": 3}, indent=2)
    new = json.dumps({"caf\u00e9": {"na\u00efve": 5, "other": 2}, "b": 3}, indent=2)
    [entity] = quarn.diff_json(old, new)["files"][0]["entities"]
    assert (entity["name"], entity["line"], entity["line_end"]) == ("caf\u00e9.na\u00efve", 3, 3)
