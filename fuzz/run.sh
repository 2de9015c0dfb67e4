#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan, then fuzzes each
# for SECONDS (default 180) and keeps the corpus under fuzz/corpus/<target>/ minimised.
# Found crashes and hangs land in fuzz/findings/. FUZZ_TARGETS="json yaml" picks targets;
# FUZZ_JOBS runs that many targets at once (default 1).
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
cd "$repo_root"
seconds="${1:-180}"

if ! command -v clang++-14 >/dev/null || ! dpkg-query -W -f='${Status}' libfuzzer-14-dev 2>/dev/null |
    grep -q "install ok installed"; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq clang-14 libfuzzer-14-dev >/dev/null
fi

build=build/fuzz-libfuzzer
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DQUARN_SANITIZE=ON -DQUARN_FUZZ=ON -DQUARN_FUZZ_ENGINE=libfuzzer \
  -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_PYTHON=OFF >/dev/null
flock /tmp/quarn-build.lock nice cmake --build "$build" --target quarn_fuzz_all

python3 fuzz/seed.py fuzz/corpus fuzz/dict
mkdir -p fuzz/findings
targets=(${FUZZ_TARGETS:-$(cd "$build/fuzz" && ls fuzz_* | sed 's/^fuzz_//')})

fuzz_one() {
  local target="$1" scratch
  scratch="$(mktemp -d)"
  local dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
  # Inputs up to 16 KiB by default (FUZZ_MAX_LEN); a hang is anything over 10 s, the limit the issue sets for 1 MB.
  /usr/bin/time -f "cpu_seconds %U %S" -o "fuzz/findings/$target.cpu" \
    nice "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${FUZZ_MAX_LEN:-16384}" -print_final_stats=1 "${dict[@]}" -artifact_prefix="fuzz/findings/$target-" \
    "$scratch" "fuzz/corpus/$target" >"fuzz/findings/$target.log" 2>&1 || true
  # Keep only the inputs that add coverage.
  local merged="$scratch.merged"
  mkdir -p "$merged"
  nice "$build/fuzz/fuzz_$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$merged" \
    "fuzz/corpus/$target" "$scratch" >>"fuzz/findings/$target.log" 2>&1 &&
    rm -rf "fuzz/corpus/$target" && mv "$merged" "fuzz/corpus/$target"
  rm -rf "$scratch" "$merged"
  echo "$target: $(grep -E 'stat::number_of_executed_units' "fuzz/findings/$target.log" | tail -1 |
    awk '{print $2}') runs, $(grep -oE 'cov: [0-9]+' "fuzz/findings/$target.log" | tail -1),"\
" $(awk '/cpu_seconds/ {print $2 + $3}' "fuzz/findings/$target.cpu") CPU-s," \
    "$(ls "fuzz/corpus/$target" | wc -l) corpus inputs," \
    "$(ls fuzz/findings | grep -c "^$target-" || true) findings"
}

jobs="${FUZZ_JOBS:-1}"
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
  fuzz_one "$target" &
done
wait
