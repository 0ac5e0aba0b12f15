#!/usr/bin/env bash
# Builds every fuzz target (preset fuzz: clang, libFuzzer, ASan and UBSan) and
# runs each for a bounded time: the readers on seeds made from their fixtures,
# the others from an empty corpus.  Fails when a target finds a crash; the
# input that crashed is left in build/fuzz/crashes.
#   fuzz/run.sh [seconds per target, default 60]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_targets
corpus=$root/build/fuzz/corpus
crashes=$root/build/fuzz/crashes
"$root/fuzz/readers/make-seeds.sh" "$corpus" >/dev/null
mkdir -p "$crashes"
# fontconfig's caches (loaded by the rich-text target) are not our leaks.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
status=0
while IFS= read -r exe; do
  t=$(basename "$exe")
  mkdir -p "$corpus/$t"
  log=$root/build/fuzz/$t.log
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$crashes/$t-" "$corpus/$t" >"$log" 2>&1; then
    echo "$t: $(grep -E '^Done [0-9]+ runs' "$log" | tail -1)"
  else
    echo "$t: CRASH, see $log"; grep -E 'ERROR|SUMMARY' "$log" | head -3
    status=1
  fi
done < <(find "$root/build/fuzz/fuzz" -name '*_fuzz' -type f -perm -u+x | sort)
exit $status
