#!/usr/bin/env bash
# Installs everything, builds and installs quarn, and runs it on the bundled example.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$repo_root"

scripts/setup.sh >&2
python3 -m pip install -q --disable-pip-version-check --no-build-isolation . >&2

quarn_cli="$(python3 -c 'import sysconfig; print(sysconfig.get_path("scripts"))')/quarn"
"$quarn_cli" diff examples/before/inventory.py examples/after/inventory.py
