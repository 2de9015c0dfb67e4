"""The report a reviewer reads: golden reports on the bundled example and on a small
repository whose history holds a file move, a rename, a local-variable change, a one-line fix
that only deletes a line, an unsupported and an unparseable file.

On a mismatch, QUARN_ACCEPT=1 python3 -m pytest tests/python/test_cli_report.py rewrites the
golden files, so that the change shows as a diff of tests/python/cli_golden/."""
import json
import os
import pathlib
import subprocess
import sysconfig

import pytest

QUARN = pathlib.Path(sysconfig.get_path("scripts")) / "quarn"
GOLDEN = pathlib.Path(__file__).parent / "cli_golden"

GIT_ENV = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_GLOBAL="/dev/null",
               GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_DATE="2020-01-01T00:00:00Z",
               GIT_COMMITTER_DATE="2020-01-01T00:00:00Z")


def quarn(*args, cwd=None, env=None):
    return subprocess.run([str(QUARN), *args], capture_output=True, text=True, cwd=cwd, env=env)


def git(repo, *args):
    return subprocess.run(["git", *args], cwd=repo, env=GIT_ENV, check=True,
                          capture_output=True, text=True).stdout


def check_golden(name, text):
    path = GOLDEN / name
    if os.environ.get("QUARN_ACCEPT") == "1":
        path.write_text(text)
    expected = path.read_text() if path.exists() else ""
    assert text == expected, (
        f"report differs from {path}; accept with: "
        f"QUARN_ACCEPT=1 python3 -m pytest {__file__} -k {name.split('.')[0]}")


UTIL = "".join(f"def helper_{i}(x):\n    return x + {i}\n\n\n" for i in range(6))

OLD_APP = '''import json


def load_inventory(path):
    with open(path) as handle:
        return json.load(handle)


def total(items):
    count = 0
    for item in items:
        count += item
    return count


def apply_discount(price, rate):
    price = price * (1 - rate)
    price = price - 1
    return price
'''

NEW_APP = '''import json


def read_inventory(path):
    with open(path) as handle:
        return json.load(handle)


def total(items):
    counted = 0
    for item in items:
        counted += item
    return counted


def apply_discount(price, rate):
    price = price * (1 - rate)
    return price
'''


def build_history(repo):
    """Two commits: the second moves pkg/util.py to lib/util.py (one helper changed on the way),
    renames a function, renames a local variable, deletes the faulty line of a function, and
    changes a binary file and a JSON file that no longer parses."""
    repo.mkdir(exist_ok=True)
    git(repo, "init", "-q", "-b", "main")
    (repo / "pkg").mkdir()
    (repo / "pkg/util.py").write_text(UTIL)
    (repo / "app.py").write_text(OLD_APP)
    (repo / "logo.bin").write_bytes(b"\x00\x01")
    (repo / "config.json").write_text('{\n  "port": 1\n}\n')
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "base")
    git(repo, "mv", "pkg", "lib")
    (repo / "lib/util.py").write_text(UTIL.replace("return x + 3", "return x + 30"))
    (repo / "app.py").write_text(NEW_APP)
    (repo / "logo.bin").write_bytes(b"\x00\x02")
    (repo / "config.json").write_text('{\n  "port": \n')
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "head")
    return repo


@pytest.fixture
def history(tmp_path):
    return build_history(tmp_path / "repo")


def test_report_on_the_bundled_example(repo_root):
    done = quarn("diff", "examples/before/inventory.py", "examples/after/inventory.py",
                 cwd=repo_root)
    assert done.returncode == 0, done.stderr
    check_golden("example.txt", done.stdout)


def test_report_on_a_small_history(history):
    done = quarn("diff", "--refs", "HEAD~1", "HEAD", cwd=history)
    assert done.returncode == 0, done.stderr
    check_golden("history.txt", done.stdout)
    brief = quarn("diff", "--refs", "HEAD~1", "HEAD", "--brief", cwd=history).stdout
    check_golden("history_brief.txt", brief)
    everything = quarn("diff", "--refs", "HEAD~1", "HEAD", "--all", cwd=history).stdout
    assert "variable   count → counted" in everything
    assert "variable   count → counted" not in done.stdout


def test_report_reads_what_a_reviewer_needs(history):
    report = quarn("diff", "--refs", "HEAD~1", "HEAD", cwd=history).stdout
    # The move is one line, followed only by the helper that changed on the way.
    assert "pkg/util.py → lib/util.py (moved, 6 entities; 1 changed)" in report
    assert "helper_3" in report and "helper_0" not in report
    # The rename names the old name at the top.
    assert "public entity renamed: function read_inventory (renamed from load_inventory)" in report
    # The fix that only deletes a line shows that line.
    assert "-    price = price - 1" in report
    # Files that were not analysed, one line per reason, with the parser's message.
    assert "unsupported language: logo.bin" in report
    assert "could not be parsed: config.json (" in report


def test_json_is_the_document_of_the_module(history):
    import quarn as module
    done = quarn("diff", "--refs", "HEAD~1", "HEAD", "--json", cwd=history)
    assert json.loads(done.stdout) == module.diff_refs(str(history), "HEAD~1", "HEAD")
    bare = json.loads(quarn("diff", "--refs", "HEAD~1", "HEAD", "--json", "--no-context",
                            cwd=history).stdout)
    entities = [e for f in bare["files"] for e in f["entities"]]
    assert entities and all("context" not in e for e in entities)


def test_hunks_are_capped_per_entity(tmp_path):
    old, new = tmp_path / "a.py", tmp_path / "b.py"
    old.write_text("def big():\n" + "".join(f"    x{i} = {i}\n" for i in range(60)))
    new.write_text("def big():\n" + "".join(f"    x{i} = {i + 1}\n" for i in range(60)))
    report = quarn("diff", str(old), str(new)).stdout
    document = json.loads(quarn("diff", str(old), str(new), "--json").stdout)
    big = next(e for e in document["files"][0]["entities"] if e["name"] == "big")
    assert f"… {len(big['context']['hunks']) - 40} more lines" in report
    hunk_lines = [line for line in report.splitlines() if line.startswith("        ")]
    assert len(hunk_lines) == 41 and hunk_lines[-1].lstrip().startswith("…")


@pytest.mark.parametrize("range_args,base", [
    (["--refs", "HEAD~1..HEAD"], "HEAD~1"),
    (["--refs", "main~1...main"], None),
    (["--commit", "HEAD"], None),
])
def test_ranges_as_reviewers_write_them(history, range_args, base):
    expected = quarn("diff", "--refs", "HEAD~1", "HEAD", "--json", cwd=history)
    done = quarn("diff", *range_args, "--json", cwd=history)
    assert done.returncode == 0, done.stderr
    got, want = json.loads(done.stdout), json.loads(expected.stdout)
    assert got["files"] == want["files"] and got["moves"] == want["moves"]


def test_root_commit_is_compared_with_the_empty_tree(history):
    root = git(history, "rev-list", "--max-parents=0", "HEAD").strip()
    done = quarn("diff", "--commit", root, "--json", cwd=history)
    assert done.returncode == 0, done.stderr
    document = json.loads(done.stdout)
    app = next(f for f in document["files"] if f["file"] == "app.py")
    assert {e["change"] for e in app["entities"]} == {"added"}
    assert "load_inventory" in {e["name"] for e in app["entities"]}


@pytest.mark.parametrize("args,message", [
    (["diff", "--refs", "HEAD~1", "HEAD", "-C", "no/such/dir"], "-C no/such/dir: no such directory"),
    (["diff", "--refs", "HEAD~1", "HEAD", "-C", "/"], "-C /: not a git repository"),
    (["diff", "--refs", "HEAD~1", "nosuchref"], "bad revision 'nosuchref'"),
    (["diff", "--commit", "nosuchref"], "nosuchref"),
    (["diff", "x.py", "y.rs"], "language mismatch"),
])
def test_usual_mistakes_give_one_clear_line(history, args, message):
    (history / "x.py").write_text("")
    (history / "y.rs").write_text("")
    done = quarn(*args, cwd=history)
    assert done.returncode == 2
    assert message in done.stderr
    assert len(done.stderr.strip().splitlines()) == 1, done.stderr
