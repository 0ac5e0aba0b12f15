#!/usr/bin/env bash
# Builds every fuzz target (preset fuzz: clang, libFuzzer, ASan and UBSan) and
# runs them all at once, each from its committed corpus (fuzz/corpus/<target>,
# copied, so that the run leaves the repository as it was) for a bounded
# time.  Fails when any target crashes, leaks, hangs past the time-out, runs
# out of memory or meets undefined behaviour: the input is left in
# build/fuzz/crashes, the log in build/fuzz/<target>.log.  Such an input
# becomes a fixture with a test of the code it broke, and joins the target's
# corpus.
#   fuzz/run.sh [seconds, default 60]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
cd "$root"
. "$root/fuzz/targets.sh"
fuzz_build
work=$root/build/fuzz/run
crashes=$root/build/fuzz/crashes
rm -rf "$work"
mkdir -p "$work" "$crashes"

pids=()
names=()
while IFS= read -r exe; do
  t=$(basename "$exe")
  mkdir -p "$work/$t"
  if [ -d "$root/fuzz/corpus/$t" ]; then cp -r "$root/fuzz/corpus/$t/." "$work/$t/"; fi
  # shellcheck disable=SC2046
  "$exe" -max_total_time="$seconds" $(fuzz_flags "$t") -print_final_stats=1 \
    -artifact_prefix="$crashes/$t-" "$work/$t" >"$root/build/fuzz/$t.log" 2>&1 &
  pids+=($!)
  names+=("$t")
done < <(fuzz_executables)

status=0
for i in "${!pids[@]}"; do
  t=${names[$i]}
  log=$root/build/fuzz/$t.log
  if wait "${pids[$i]}"; then
    echo "$t: $(fuzz_summary "$log")"
  else
    echo "$t: FAILED, see $log"
    grep -E '^==[0-9]+==ERROR|^SUMMARY|ALARM|out-of-memory|Test unit written' "$log" | head -4 | sed 's/^/    /'
    status=1
  fi
done
exit $status
