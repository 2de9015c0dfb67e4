"""Everyday use inside a repository: uncommitted work, git's external diff and difftool hooks
run by real git commands, path limits, CI exit codes and the Markdown and GitHub formats."""
import json
import os
import shlex
import subprocess

import pytest

from test_cli_report import GIT_ENV, QUARN, build_history, git, quarn


@pytest.fixture
def repo(tmp_path):
    return build_history(tmp_path / "repo")


def changed_names(document):
    return {(f["file"], e["change"], e["name"]) for f in document["files"] for e in f["entities"]}


def diff_json(repo, *args):
    done = quarn("diff", "--json", *args, cwd=repo)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_working_tree_index_and_one_ref(repo):
    app = repo / "app.py"
    app.write_text(app.read_text() + "\n\ndef fresh():\n    return 1\n")
    (repo / "untracked.py").write_text("def ignored():\n    pass\n")
    (repo / "lib/util.py").unlink()

    worktree = diff_json(repo)
    names = changed_names(worktree)
    assert ("app.py", "added", "fresh") in names
    assert ("lib/util.py", "removed", "helper_0") in names
    assert not any(f == "untracked.py" for f, _, _ in names)
    assert worktree["meta"]["head_ref"] == "working tree"

    assert diff_json(repo, "--staged")["files"] == []
    git(repo, "add", "app.py")
    staged = changed_names(diff_json(repo, "--staged"))
    assert staged == {("app.py", "added", "fresh")}

    # One ref: that revision against the working tree, the whole history of both commits.
    from_root = changed_names(diff_json(repo, "--refs", "HEAD~1"))
    assert ("app.py", "renamed", "read_inventory") in from_root
    assert ("app.py", "added", "fresh") in from_root


def test_clean_tree_is_an_empty_result(repo):
    document = diff_json(repo)
    assert document["files"] == [] and document["moves"] == []
    assert quarn("diff", "--exit-code", cwd=repo).returncode == 0


def test_pretty_document_is_the_compact_one_indented(repo):
    # Both are written as the document is made, the pretty one indented on the way.
    compact = quarn("diff", "--json", "--refs", "HEAD~1", "HEAD", cwd=repo)
    pretty = quarn("diff", "--json", "--pretty", "--refs", "HEAD~1", "HEAD", cwd=repo)
    assert compact.returncode == pretty.returncode == 0, pretty.stderr
    assert json.loads(pretty.stdout) == json.loads(compact.stdout)
    assert pretty.stdout == json.dumps(json.loads(compact.stdout), indent=2, ensure_ascii=False) + "\n"


def test_path_limits_after_the_separator(repo):
    limited = diff_json(repo, "--refs", "HEAD~1", "HEAD", "--", "app.py")
    assert {f["file"] for f in limited["files"]} == {"app.py"}
    assert limited["moves"] == []
    nothing = diff_json(repo, "--refs", "HEAD~1", "HEAD", "--", "no/such/path")
    assert nothing["files"] == [] and nothing["summary"]["natural_language"] == "No structural changes."
    # After "--" nothing is an option.
    assert quarn("diff", "--refs", "HEAD~1", "HEAD", "--", "--json", cwd=repo).returncode == 0


def test_working_tree_files_that_cannot_be_read(repo):
    (repo / "app.py").write_bytes(b"def f():\n    return '\xff'\n")
    (repo / "config.json").unlink()
    (repo / "config.json").symlink_to("app.py")
    (repo / "lib/util.py").unlink()
    (repo / "lib/util.py").mkdir()
    done = quarn("diff", cwd=repo)
    assert done.returncode == 0, done.stderr
    # git lists the symbolic link as a type change, which is left out, and the directory as
    # a deletion.
    assert "not UTF-8: app.py" in done.stdout
    assert "config.json" not in done.stdout
    assert "- removed         function   helper_0" in done.stdout


def test_staged_outside_a_repository(tmp_path):
    done = quarn("diff", "--staged", cwd=tmp_path)
    assert done.returncode == 2
    assert "not a git repository" in done.stderr


@pytest.mark.parametrize("how", ["environment", "config"])
def test_git_external_diff(repo, how):
    app = repo / "app.py"
    app.write_text(app.read_text().replace("return price\n", "return round(price, 2)\n"))
    (repo / "logo.bin").write_bytes(b"\x00\x03")
    (repo / "added.py").write_text("def new_one():\n    return 0\n")
    git(repo, "add", "added.py")
    env = dict(GIT_ENV)
    if how == "environment":
        command = ["git", "diff", "HEAD"]
        env["GIT_EXTERNAL_DIFF"] = str(QUARN)
    else:
        command = ["git", "-c", f"diff.external={QUARN}", "diff", "HEAD"]
    done = subprocess.run(command, cwd=repo, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "quarn diff app.py → app.py" in done.stdout
    assert "apply_discount" in done.stdout and "+    return round(price, 2)" in done.stdout
    assert "quarn diff added.py → added.py" in done.stdout
    assert "+ added           function   new_one" in done.stdout
    assert "logo.bin: unsupported language, skipped" in done.stderr


def test_git_difftool(repo):
    app = repo / "app.py"
    app.write_text(app.read_text().replace("return price\n", "return round(price, 2)\n"))
    for command in [["git", "difftool", "-y", "-x", f"{QUARN} diff", "HEAD", "--", "app.py"],
                    ["git", "-c", f'difftool.quarn.cmd={shlex.quote(str(QUARN))} diff "$LOCAL" "$REMOTE"',
                     "difftool", "-y", "--tool=quarn", "HEAD", "--", "app.py"]]:
        done = subprocess.run(command, cwd=repo, env=GIT_ENV, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        assert "~ modified        function   apply_discount" in done.stdout, command


def test_external_diff_form_skips_binary_and_submodule_sides(tmp_path):
    text = tmp_path / "a.py"
    text.write_text("def f():\n    return 1\n")
    binary = tmp_path / "b.py"
    binary.write_bytes(b"\xff\xfe")
    zero = "0" * 40
    done = quarn("a.py", str(text), zero, "100644", str(binary), zero, "100644")
    assert done.returncode == 0 and done.stdout == ""
    assert "a.py: not UTF-8, skipped" in done.stderr
    done = quarn("sub", "/dev/null", ".", ".", "/dev/null", zero, "160000")
    assert done.returncode == 0 and "submodule" in done.stderr


def test_fail_on_breaking_and_exit_code(repo):
    assert quarn("diff", "--refs", "HEAD~1", "HEAD", "--fail-on", "breaking", cwd=repo).returncode == 1
    (repo / "app.py").write_text((repo / "app.py").read_text() + "\n\ndef fresh():\n    return 1\n")
    assert quarn("diff", "--fail-on", "breaking", cwd=repo).returncode == 0
    assert quarn("diff", "--exit-code", cwd=repo).returncode == 1
    assert quarn("diff", "--refs", "HEAD~1", "nosuch", "--fail-on", "breaking",
                 cwd=repo).returncode == 2


def test_markdown_for_a_pull_request(repo):
    done = quarn("diff", "--refs", "HEAD~1", "HEAD", "--format", "markdown", cwd=repo)
    assert done.returncode == 0, done.stderr
    text = done.stdout
    assert text.startswith("## quarn: ")
    assert text.index("### Breaking changes") < text.index("#### `app.py`")
    assert "| `read_inventory` | function | `app.py`:4 | public entity renamed |" in text
    assert "- `pkg/util.py` → `lib/util.py` (moved, 6 entities; 1 changed)" in text
    assert "<details><summary>Token changes" in text
    assert "| renamed | function | `load_inventory` → `read_inventory`" in text


def test_github_annotations(repo):
    done = quarn("diff", "--refs", "HEAD~1", "HEAD", "--format", "github", cwd=repo)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    errors = [line for line in lines if line.startswith("::error ")]
    assert errors == ["::error file=app.py,line=4,title=Breaking change%3A public entity renamed"
                      "::function read_inventory: public entity renamed",
                      "::error file=config.json,line=2,title=Breaking change%3A public entity "
                      "removed::property port: public entity removed"]
    assert any(line.startswith("::notice file=app.py,line=") and "modified function total" in line
               for line in lines)
    assert all(line.startswith("::") for line in lines)


def test_no_progress_when_standard_error_is_redirected(repo):
    done = quarn("diff", "--refs", "HEAD~1", "HEAD", cwd=repo)
    assert done.stderr == ""


def test_readme_configuration_lines_work(repo, repo_root):
    """The git configuration lines the README shows, run as written."""
    readme = (repo_root / "README.md").read_text()
    lines = [line.split("#")[0].strip() for line in readme.splitlines()
             if line.startswith("git config ") or line.startswith("git difftool ")]
    assert len(lines) == 3, lines
    app = repo / "app.py"
    app.write_text(app.read_text().replace("return price\n", "return round(price, 2)\n"))
    env = dict(GIT_ENV, PATH=f"{QUARN.parent}{os.pathsep}{os.environ['PATH']}")
    for line in lines:
        subprocess.run(line, shell=True, cwd=repo, env=env, check=True)
    for command in [["git", "diff"], ["git", "difftool", "--tool=quarn", "-y"]]:
        done = subprocess.run(command, cwd=repo, env=env, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        assert "~ modified        function   apply_discount" in done.stdout, command
