"""The module under abuse from Python: many threads, signals and interrupts, huge and deep
inputs, and many repeated calls. Nothing may crash, leak or change another call's result."""
import json
import os
import signal
import subprocess
import threading

import pytest

import quarn

GIT_ENV = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.com",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.com",
               GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_SYSTEM="/dev/null")

OLD_PY = "import os\n\ndef f(x):\n    return x + 1\n\nclass A:\n    def m(self):\n        return 1\n"
NEW_PY = "import os\n\ndef f(x, y):\n    return x + y\n\nclass A:\n    def m(self):\n        return 2\n"
OLD_JSON = '{"name": "app", "deps": {"a": "1.0", "b": "2.0"}, "list": [1, 2, 3]}'
NEW_JSON = '{"name": "app", "deps": {"a": "1.1", "c": "3.0"}, "list": [1, 2, 4]}'


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """Shared inputs of the four functions, and each call's result when made alone."""
    root = tmp_path_factory.mktemp("abuse")
    (root / "old.py").write_text(OLD_PY)
    (root / "new.py").write_text(NEW_PY)
    repo = root / "repo"
    repo.mkdir()

    def git(*args):
        return subprocess.run(["git", *args], cwd=repo, env=GIT_ENV, check=True,
                              capture_output=True).stdout.decode().strip()

    git("init", "-q", "-b", "main")
    (repo / "app.py").write_text(OLD_PY)
    (repo / "conf.json").write_text(OLD_JSON)
    git("add", "-A")
    git("commit", "-q", "-m", "base")
    base = git("rev-parse", "HEAD")
    (repo / "app.py").write_text(NEW_PY)
    (repo / "conf.json").write_text(NEW_JSON)
    git("add", "-A")
    git("commit", "-q", "-m", "head")
    head = git("rev-parse", "HEAD")

    calls = {
        "diff_files": lambda: quarn.diff_files(str(root / "old.py"), str(root / "new.py")),
        "diff_refs": lambda: quarn.diff_refs(str(repo), base, head),
        "diff_json": lambda: quarn.diff_json(OLD_JSON, NEW_JSON),
        "index_json": lambda: quarn.index_json(NEW_JSON),
    }
    expected = {name: canonical(call()) for name, call in calls.items()}
    return calls, expected


def canonical(result):
    return json.dumps(result, sort_keys=True)


def test_threads_on_shared_inputs_get_their_own_results(inputs):
    calls, expected = inputs
    wrong, errors = [], []

    def worker(offset):
        names = list(calls)
        try:
            for i in range(12):
                name = names[(i + offset) % len(names)]
                if canonical(calls[name]()) != expected[name]:
                    wrong.append(name)
        except BaseException as error:  # noqa: BLE001 - any exception is a finding
            errors.append(repr(error))

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert wrong == []


@pytest.mark.parametrize("raise_interrupt", [False, True], ids=["signal", "KeyboardInterrupt"])
def test_signals_arriving_during_calls(inputs, raise_interrupt):
    """A timer signal every millisecond: a quiet handler interrupts reads and waits for git
    (which must be retried), a raising one interrupts between calls. Each finished call is right."""
    calls, expected = inputs
    fired, armed = [], [False]

    # The interrupt is raised only while a call runs (it lands right after the call returns,
    # since the call holds the interpreter), never in the checking code around it.
    def handler(signum, frame):
        fired.append(signum)
        if raise_interrupt and armed[0]:
            armed[0] = False
            raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    finished = 0
    try:
        for _ in range(10):
            for name, call in calls.items():
                try:
                    armed[0] = True
                    result = call()
                    armed[0] = False
                except KeyboardInterrupt:
                    continue
                assert canonical(result) == expected[name], name
                finished += 1
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0, 0)
        signal.signal(signal.SIGALRM, previous)
    assert fired
    assert finished > 0
    for name, call in calls.items():
        assert canonical(call()) == expected[name], name


@pytest.mark.parametrize("text", [
    "[" * 200_000 + "]" * 200_000,
    '{"a":' * 100_000 + "1" + "}" * 100_000,
    "[" * 200_000,
    '{"k": "' + "\\u0000" * 100_000 + '"}',
    "{" + ",".join(f'"k{i}": {{"v": [{i}, "x"]}}' for i in range(100_000)) + "}",
], ids=["deep arrays", "deep objects", "unclosed", "escapes", "wide"])
def test_huge_and_deep_json(text):
    for call in (lambda: quarn.index_json(text), lambda: quarn.diff_json(text, text),
                 lambda: quarn.diff_json("{}", text)):
        try:
            call()
        except ValueError:
            pass


def test_huge_and_deep_source_files(tmp_path):
    deep = "x = " + "(" * 50_000 + "1" + ")" * 50_000 + "\n"
    many = "".join(f"def f{i}(a):\n    return a + {i}\n" for i in range(20_000))
    one_line = "".join(f"def g{i}(): pass;" for i in range(2_000)) + "\n"
    for name, text in [("deep.py", deep), ("many.py", many), ("one_line.js", one_line),
                       ("nul.py", "def a():\n    pass\n\0\0\0def b(): pass\n")]:
        old, new = tmp_path / ("old_" + name), tmp_path / ("new_" + name)
        old.write_text(text)
        new.write_text(text.replace("1", "2"))
        result = quarn.diff_files(str(old), str(new))
        assert isinstance(result, dict)


def resident_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_resident_memory_flat_over_repeated_calls(inputs, tmp_path):
    calls, expected = inputs
    (tmp_path / "bad.py").write_text("def f(:\n")
    failing = [lambda: quarn.diff_json("{", "}"),
               lambda: quarn.diff_files(str(tmp_path / "bad.py"), str(tmp_path / "none.py")),
               lambda: quarn.index_json("[1,")]
    for name, call in calls.items():
        repeats = 200 if name == "diff_refs" else 1_000  # each spawns several git processes
        for _ in range(50):
            call()
        before = resident_kib()
        for _ in range(repeats):
            result = call()
        grown = resident_kib() - before
        assert canonical(result) == expected[name]
        assert grown < 4 * 1024, f"{name}: resident memory grew by {grown} KiB"
    for call in failing:
        before = resident_kib()
        for _ in range(1_000):
            with pytest.raises(ValueError):
                call()
        assert resident_kib() - before < 4 * 1024
