#!/usr/bin/env bash
# Builds the reader fuzz targets (preset fuzz: clang, libFuzzer, ASan and
# UBSan) and runs each for a bounded time on seeds made from the fixtures.
# Fails when a target finds a crash; the input that crashed is left in
# build/fuzz/crashes.
#   fuzz/readers/run.sh [seconds per target, default 60]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
targets=(tiff_fuzz pcx_fuzz dcx_fuzz bmp_fuzz text_fuzz fxi_fuzz)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"
corpus=$root/build/fuzz/corpus
crashes=$root/build/fuzz/crashes
"$root/fuzz/readers/make-seeds.sh" "$corpus" >/dev/null
mkdir -p "$crashes"
status=0
for t in "${targets[@]}"; do
  exe=$(find "$root/build/fuzz/fuzz" -name "$t" -type f -perm -u+x | head -1)
  log=$root/build/fuzz/$t.log
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$crashes/$t-" "$corpus/$t" >"$log" 2>&1; then
    echo "$t: $(grep -E '^Done [0-9]+ runs' "$log" | tail -1)"
  else
    echo "$t: CRASH, see $log"; grep -E 'ERROR|SUMMARY' "$log" | head -3
    status=1
  fi
done
exit $status
