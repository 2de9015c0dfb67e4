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

# The unit suite under AddressSanitizer and UBSan, and every input the fuzzers kept replayed
# once through its target (fuzz/; no new fuzzing here). Tests that bound wall-clock time are
# left to the optimised build above: the sanitizers slow them several times over.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build/asan -G Ninja -DQUARN_BUILD_TESTS=ON -DQUARN_BUILD_PYTHON=OFF \
  -DQUARN_SANITIZE=ON -DQUARN_FUZZ=ON >/dev/null
cmake --build build/asan
ctest --test-dir build/asan --output-on-failure -j2 \
  -E 'LinearInTheNumberOfKeys|InLinearTime|ParseSingleFile.HostileInput'
for corpus in fuzz/corpus/*/; do
  target="$(basename "$corpus")"
  build/asan/fuzz/"fuzz_$target" "$corpus"
done
