# Shared settings for the build scripts: a compiler cache that survives fresh clones.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$repo_root"
export CCACHE_NOHASHDIR=1
export CMAKE_GENERATOR=Ninja
