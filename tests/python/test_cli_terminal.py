"""The report on a real terminal: run in tmux, coloured like git diff, compared screen by
screen with tests/python/cli_golden/terminal.txt (QUARN_ACCEPT=1 rewrites it)."""
import os
import shutil
import subprocess
import time

import pytest

from test_cli_report import QUARN, check_golden

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None,
                                reason="tmux missing (scripts/setup.sh installs it)")


def capture_screen(tmp_path, command, width=110, height=60):
    socket = str(tmp_path / "tmux.sock")
    tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
    done_marker = tmp_path / "done"
    shell = f"{command}; touch {done_marker}; sleep 30"
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("TMUX", None)
    subprocess.run([*tmux, "new-session", "-d", "-x", str(width), "-y", str(height), shell],
                   check=True, env=env)
    try:
        deadline = time.monotonic() + 20
        while not done_marker.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert done_marker.exists(), "the command did not finish"
        return subprocess.run([*tmux, "capture-pane", "-p", "-e"], check=True,
                              capture_output=True, text=True).stdout
    finally:
        subprocess.run([*tmux, "kill-server"], capture_output=True)


def test_report_is_coloured_on_a_terminal(tmp_path, repo_root):
    command = (f"cd {repo_root} && {QUARN} diff examples/before/inventory.py "
               "examples/after/inventory.py")
    screen = capture_screen(tmp_path, command)
    assert "\x1b[" in screen  # coloured
    assert "\x1b[31m-LOW_STOCK_THRESHOLD = 5" in screen
    assert "\x1b[32m+LOW_STOCK_THRESHOLD = 10" in screen
    check_golden("terminal.txt", screen.rstrip("\n") + "\n")


def test_no_colour_when_asked(tmp_path, repo_root):
    command = (f"cd {repo_root} && {QUARN} diff examples/before/inventory.py "
               "examples/after/inventory.py --no-color")
    screen = capture_screen(tmp_path, command)
    assert "\x1b[" not in screen
    assert "+LOW_STOCK_THRESHOLD = 10" in screen
