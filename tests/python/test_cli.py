"""The quarn command installed next to the module."""
import json
import os
import pathlib
import subprocess
import sysconfig

import pytest

import quarn

QUARN = pathlib.Path(sysconfig.get_path("scripts")) / "quarn"


def run(*args, cwd=None):
    return subprocess.run([str(QUARN), *args], capture_output=True, text=True, cwd=cwd)


@pytest.fixture
def example(repo_root):
    return (str(repo_root / "examples/before/inventory.py"),
            str(repo_root / "examples/after/inventory.py"))


def test_index_prints_the_entity_list(repo_root):
    config = repo_root / "examples/config.json"
    done = run("index", str(config))
    assert done.returncode == 0, done.stderr
    printed = json.loads(done.stdout)
    assert {e["file"] for e in printed} == {str(config)}
    expected = quarn.index_json(config.read_text())
    assert [dict(e, file="input.json") for e in printed] == expected
    pretty = run("index", str(config), "--pretty")
    assert pretty.stdout.startswith("[\n  {\n    \"file\"")


def test_index_python_file(repo_root):
    done = run("index", str(repo_root / "examples/after/inventory.py"))
    names = [e["name"] for e in json.loads(done.stdout)]
    assert "Inventory.low_stock" in names and "read_inventory" in names


def test_diff_json_output_matches_the_module(example):
    done = run("diff", *example, "--json")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == quarn.diff_files(*example)
    assert "\n" not in done.stdout.strip()


def test_diff_report_and_exit_codes(example):
    done = run("diff", *example)
    assert done.returncode == 0
    report = done.stdout
    assert "\x1b[" not in report  # not a terminal: no colour
    assert "load_inventory → read_inventory" in report
    assert "public signature changed" in report
    assert "formatting only" in report
    assert report.rstrip().endswith(quarn.diff_files(*example)["summary"]["natural_language"])
    assert run("diff", *example, "--exit-code").returncode == 1
    assert run("diff", example[0], example[0], "--exit-code").returncode == 0


@pytest.mark.parametrize("args,message", [
    (["diff", "a.py"], "diff takes 2 operands"),
    (["frobnicate"], "unknown command"),
    (["diff", "x.py", "y.rs"], "language mismatch"),
    (["index", "missing.py"], "cannot read missing.py"),
    (["diff", "a.py", "b.py", "--bogus"], "unknown option: --bogus"),
])
def test_errors_exit_with_2(tmp_path, args, message):
    (tmp_path / "x.py").write_text("")
    (tmp_path / "y.rs").write_text("")
    done = run(*args, cwd=tmp_path)
    assert done.returncode == 2
    assert message in done.stderr
    assert done.stdout == ""


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["diff", "--help"],
                                  ["index", "x.json", "-h"]])
def test_help_anywhere_prints_the_usage(args):
    done = run(*args)
    assert done.returncode == 0 and done.stderr == ""
    assert done.stdout.startswith("usage: quarn index FILE")


def test_output_that_cannot_be_written_exits_with_2(example, repo_root):
    config = str(repo_root / "examples/config.json")
    for args in [["diff", *example, "--json"], ["diff", *example], ["index", config]]:
        with open("/dev/full", "w") as full:
            done = subprocess.run([str(QUARN), *args], stdout=full, stderr=subprocess.PIPE,
                                  text=True)
        assert done.returncode == 2, args
        assert done.stderr.startswith("quarn: cannot write the output: "), args


def test_report_escapes_control_characters(tmp_path):
    old = tmp_path / "a.json"
    new = tmp_path / "b.json"
    old.write_text('{\n  "red\\u001b[31m": 1,\n  "x": 1\n}\n')
    new.write_text('{\n  "red\\u001b[31m": 2,\n  "x": 1\n}\n')
    done = run("diff", str(old), str(new))
    assert done.returncode == 0, done.stderr
    assert "\x1b" not in done.stdout
    assert "red\\x1b[31m" in done.stdout


def test_refs_report_counts_patterns_past_the_first_ten(tmp_path):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_GLOBAL="/dev/null")
    git = lambda *args: subprocess.run(["git", *args], cwd=tmp_path, env=env, check=True,
                                       capture_output=True)
    git("init", "-q")
    git("commit", "-q", "--allow-empty", "-m", "base")
    body = "".join(f"def f{i}():\n    return {i}\n\n\n" for i in range(12))
    (tmp_path / "a.py").write_text(body)
    (tmp_path / "b.py").write_text(body)
    git("add", "-A")
    git("commit", "-q", "-m", "head")
    done = run("diff", "--refs", "HEAD~1", "HEAD", "-C", str(tmp_path))
    assert done.returncode == 0, done.stderr
    assert "Cross-file patterns (12)" in done.stdout
    assert "pat_10 " in done.stdout and "pat_11 " not in done.stdout
    assert "… and 2 more" in done.stdout
