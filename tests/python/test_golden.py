"""Golden end-to-end cases: tests/diff/<case>/ holds old.*, new.* and expected.json.

On a mismatch the failure message prints the command that accepts the new output.
"""
import json
import os
import pathlib

import pytest

import quarn

CASES_DIR = pathlib.Path(__file__).resolve().parents[1] / "diff"
CASES = sorted(p for p in CASES_DIR.iterdir() if p.is_dir()) if CASES_DIR.exists() else []


def case_inputs(case):
    old = next(case.glob("old.*"))
    new = next(case.glob("new.*"))
    return old, new


def run_case(case):
    old, new = case_inputs(case)
    # Relative paths keep the golden files independent of where the repository lives.
    cwd = os.getcwd()
    os.chdir(case)
    try:
        return quarn.diff_files(old.name, new.name)
    finally:
        os.chdir(cwd)


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_golden_case(case):
    actual = run_case(case)
    expected_file = case / "expected.json"
    if os.environ.get("QUARN_ACCEPT") == "1":
        expected_file.write_text(json.dumps(actual, indent=2, ensure_ascii=False) + "\n")
    assert expected_file.exists(), (
        f"{case.name} has no expected.json; to create it run:\n"
        f"  QUARN_ACCEPT=1 python3 -m pytest tests/python/test_golden.py -k {case.name}")
    expected = json.loads(expected_file.read_text())
    assert actual == expected, (
        f"golden output differs for {case.name}; to accept the new output run:\n"
        f"  QUARN_ACCEPT=1 python3 -m pytest tests/python/test_golden.py -k {case.name}")
