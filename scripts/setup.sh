#!/usr/bin/env bash
# Installs what building and testing quarn needs on a fresh Debian machine: compiler tools and
# C++ libraries from Debian's packages, Python build and test tools from PyPI. The C sources of
# tree-sitter, its grammars and BLAKE3 are fetched by the build itself (deps/, npm ci).
set -euo pipefail

packages=(g++ cmake ninja-build ccache git nlohmann-json3-dev libtomlplusplus-dev libfyaml-dev
          libgtest-dev tmux)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

python3 -m pip install -q --disable-pip-version-check -r "$(dirname "$0")/../requirements-dev.txt"
