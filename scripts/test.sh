#!/usr/bin/env bash
# Installs everything, builds, and runs the whole test suite: GoogleTest (ctest) for the core,
# pytest for the Python module and the command-line tool.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$repo_root"

scripts/setup.sh

cmake -S . -B build/tests -G Ninja -DQUARN_BUILD_TESTS=ON -DQUARN_BUILD_PYTHON=OFF >/dev/null
cmake --build build/tests
ctest --test-dir build/tests --output-on-failure -j2

python3 -m pip install -q --disable-pip-version-check --no-build-isolation .
python3 -m pytest -q tests/python
