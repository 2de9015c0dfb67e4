"""diff_refs on real temporary repositories."""
import os
import subprocess

import pytest

import quarn

GIT_ENV = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.com",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.com",
               GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_SYSTEM="/dev/null")


class Repo:
    def __init__(self, path):
        self.path = path
        path.mkdir(parents=True)
        self.git("init", "-q", "-b", "main")

    def git(self, *args):
        return subprocess.run(["git", *args], cwd=self.path, env=GIT_ENV, check=True,
                              capture_output=True).stdout

    def write(self, name, content):
        target = self.path / name
        target.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            target.write_bytes(content)
        else:
            target.write_text(content)

    def remove(self, name):
        (self.path / name).unlink()

    def commit(self, message="change"):
        self.git("add", "-A")
        self.git("commit", "-q", "--allow-empty", "-m", message)
        return self.git("rev-parse", "HEAD").decode().strip()

    def diff(self, base, head):
        return quarn.diff_refs(str(self.path), base, head)


@pytest.fixture
def repo(tmp_path):
    return Repo(tmp_path / "repo")


FUNC = "def helper(x):\n    return x + 1\n"


def entities_by_name(result):
    return {e["name"]: (section["file"], e) for section in result["files"] for e in section["entities"]}


def test_added_deleted_and_modified_files(repo):
    repo.write("keep.py", "def f():\n    return 1\n")
    repo.write("gone.py", "def old():\n    return 0\n")
    base = repo.commit()
    repo.write("keep.py", "def f():\n    return 2\n")
    repo.remove("gone.py")
    repo.write("new.py", "def fresh():\n    return 3\n")
    head = repo.commit()
    result = repo.diff(base, head)
    assert result["meta"]["base_ref"] == base and result["meta"]["head_ref"] == head
    found = entities_by_name(result)
    assert found["f"][1]["change"] == "modified" and found["f"][0] == "keep.py"
    assert found["old"][1]["change"] == "removed" and found["old"][0] == "gone.py"
    assert found["fresh"][1]["change"] == "added" and found["fresh"][0] == "new.py"
    assert [s["file"] for s in result["files"]] == ["gone.py", "keep.py", "new.py"]


@pytest.mark.parametrize("new_body,confidence", [
    (FUNC, 1.0),
    ("def helper(x):\n    return x + 2\n", 0.8),
    ("def helper(x, y):\n    return x + y\n", 0.6),
])
def test_function_moved_between_files(repo, new_body, confidence):
    repo.write("a.py", "def stay():\n    return 0\n\n\n" + FUNC)
    repo.write("b.py", "def other():\n    return 1\n")
    base = repo.commit()
    repo.write("a.py", "def stay():\n    return 0\n")
    repo.write("b.py", "def other():\n    return 1\n\n\n" + new_body)
    head = repo.commit()
    result = repo.diff(base, head)
    [move] = result["moves"]
    assert (move["entity"], move["from_file"], move["to_file"]) == ("helper", "a.py", "b.py")
    assert (move["from_line"], move["to_line"]) == (5, 5)
    assert move["confidence"] == confidence
    assert move["breaking"] == (confidence == 0.6)
    assert "helper" not in entities_by_name(result)
    assert result["summary"]["files_changed"] == 2


def test_renamed_file_yields_moves(repo):
    repo.write("old_name.py", FUNC + "\n\ndef second():\n    return 2\n")
    base = repo.commit()
    repo.git("mv", "old_name.py", "new_name.py")
    head = repo.commit()
    result = repo.diff(base, head)
    assert sorted(m["entity"] for m in result["moves"]) == ["helper", "second"]
    assert all(m["from_file"] == "old_name.py" and m["to_file"] == "new_name.py"
               for m in result["moves"])


def test_skipped_files(repo):
    repo.write(".quarn/cache.py", "def a():\n    return 1\n")
    repo.write("docs.v2/README", "text\n")
    repo.write("image.py", b"\x89PNG\r\n\x1a\n\x00\xff")
    repo.write("notes.txt", "a\n")
    base = repo.commit()
    repo.write(".quarn/cache.py", "def a():\n    return 2\n")
    repo.write("docs.v2/README", "more text\n")
    repo.write("image.py", b"\x89PNG\r\n\x1a\n\x00\xfe")
    repo.write("notes.txt", "b\n")
    head = repo.commit()
    result = repo.diff(base, head)
    assert result["files"] == [] and result["moves"] == []


def test_base_side_that_fails_to_index(repo):
    repo.write("config.json", "{ not json")
    base = repo.commit()
    repo.write("config.json", '{\n  "a": 1,\n  "b": 2\n}\n')
    head = repo.commit()
    [section] = repo.diff(base, head)["files"]
    assert [(e["name"], e["change"]) for e in section["entities"]] == [("a", "added"), ("b", "added")]


def test_minified_json_on_one_side(repo):
    repo.write("c.json", '{"service": "inventory", "port": 8080, "owners": ["a", "b"], "debug": false, "x": 1}')
    base = repo.commit()
    repo.write("c.json", '{\n  "service": "inventory",\n  "port": 8081,\n  "owners": [\n    "a",\n'
               '    "b"\n  ],\n  "debug": false,\n  "x": 1\n}')
    head = repo.commit()
    [section] = repo.diff(base, head)["files"]
    assert [(e["name"], e["change"]) for e in section["entities"]] == [("port", "modified")]


def test_equal_refs_give_an_empty_result(repo):
    repo.write("a.py", FUNC)
    head = repo.commit()
    result = repo.diff(head, "HEAD")
    assert result["files"] == [] and result["summary"]["natural_language"] == "No structural changes."


def test_odd_paths_are_compared(repo):
    names = ["été.py", "a b.py", "tab\tname.py", 'quote"d.py']
    for name in names:
        repo.write(name, "def f():\n    return 1\n")
    base = repo.commit()
    for name in names:
        repo.write(name, "def f():\n    return 2\n")
    head = repo.commit()
    assert sorted(s["file"] for s in repo.diff(base, head)["files"]) == sorted(names)


def test_bare_repository(repo, tmp_path):
    repo.write("a.py", FUNC)
    base = repo.commit()
    repo.write("a.py", FUNC.replace("1", "2"))
    head = repo.commit()
    bare = tmp_path / "bare.git"
    subprocess.run(["git", "clone", "-q", "--bare", str(repo.path), str(bare)], check=True, env=GIT_ENV)
    assert quarn.diff_refs(str(bare), base, head)["files"][0]["entities"][0]["name"] == "helper"


def test_errors(repo, tmp_path):
    repo.write("a.py", FUNC)
    repo.commit()
    with pytest.raises(ValueError) as info:
        repo.diff("HEAD", "no-such-ref")
    assert str(info.value).startswith("git diff failed: ")
    assert "no-such-ref" in str(info.value)
    with pytest.raises(ValueError) as info:
        quarn.diff_refs(str(tmp_path / "missing"), "HEAD", "HEAD")
    assert str(info.value).startswith("failed to run git: ")
    for args in [(str(repo.path), "HEAD\0junk", "HEAD"), (str(repo.path) + "\0x", "HEAD", "HEAD")]:
        with pytest.raises(ValueError) as info:
            quarn.diff_refs(*args)
        assert str(info.value) == "failed to run git: Invalid argument"
    plain = tmp_path / "plain"
    plain.mkdir()
    with pytest.raises(ValueError) as info:
        quarn.diff_refs(str(plain), "HEAD~1", "HEAD")
    assert str(info.value).startswith("git diff failed: ")


@pytest.mark.parametrize("ref", ["--output={target}", "HEAD; touch {target}", "$(touch {target})"])
def test_refs_are_never_options_or_shell(repo, tmp_path, ref):
    repo.write("a.py", FUNC)
    repo.commit()
    target = tmp_path / "written"
    for base, head in [(ref.format(target=target), "HEAD"), ("HEAD", ref.format(target=target))]:
        with pytest.raises(ValueError):
            repo.diff(base, head)
        assert not target.exists()
