#!/usr/bin/env bash
# Builds a git repository of two commits, the Python sources of two releases of one package
# (its wheels, from the package index pip is set up for), as a real range for bench_git:
#   bench/make_release_range.sh DIR PACKAGE OLD_VERSION NEW_VERSION
#   build/benches/bench/bench_git DIR HEAD~1 HEAD
# sympy 1.10.1 -> 1.13.0 changes 1,045 files, a few of them over 1 MB.
set -euo pipefail
dir="$1" package="$2" old="$3" new="$4"
[ ! -e "$dir" ] || { echo "$dir exists" >&2; exit 1; }
wheels="$(mktemp -d)"
trap 'rm -rf "$wheels"' EXIT
for version in "$old" "$new"; do
  python3 -m pip download -q --no-deps --only-binary=:all: -d "$wheels/$version" "$package==$version"
done
git init -q "$dir"
for version in "$old" "$new"; do
  find "$dir" -mindepth 1 -maxdepth 1 ! -name .git -exec rm -rf {} +
  python3 - "$dir" "$package" "$wheels/$version"/*.whl <<'PY'
import sys, zipfile
target, package, wheel = sys.argv[1:]
with zipfile.ZipFile(wheel) as archive:
    archive.extractall(target, [n for n in archive.namelist() if n.startswith(package + "/")])
PY
  git -C "$dir" add -A
  git -C "$dir" -c user.name=bench -c user.email=bench@localhost commit -qm "$package $version"
done
git -C "$dir" diff --shortstat HEAD~1 HEAD
