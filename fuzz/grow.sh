#!/usr/bin/env bash
# Grows the committed corpora, so that what fuzzing finds is kept from run to
# run: every target runs at once for the given time from its corpus and the
# seeds (fuzz/make-seeds.sh), then its corpus in fuzz/corpus/<target> is
# replaced by the smallest set of inputs that covers everything the old
# corpus, the seeds and the new finds cover (libFuzzer's merge).  A target
# that crashes stops with its input in build/fuzz/crashes: make it a fixture
# with a test, mend the code, and grow again.  Commit fuzz/corpus afterwards.
#   fuzz/grow.sh [seconds, default 300]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
cd "$root"
. "$root/fuzz/targets.sh"
fuzz_build
work=$root/build/fuzz/grow
crashes=$root/build/fuzz/crashes
rm -rf "$work"
mkdir -p "$work/seeds" "$crashes"
"$root/fuzz/make-seeds.sh" "$work/seeds" >/dev/null

pids=()
names=()
while IFS= read -r exe; do
  t=$(basename "$exe")
  mkdir -p "$work/new/$t" "$work/seeds/$t" "$root/fuzz/corpus/$t"
  (
    # shellcheck disable=SC2046
    "$exe" -max_total_time="$seconds" $(fuzz_flags "$t") -print_final_stats=1 \
      -artifact_prefix="$crashes/$t-" "$work/new/$t" "$root/fuzz/corpus/$t" "$work/seeds/$t" \
      >"$root/build/fuzz/$t.grow.log" 2>&1
    mkdir -p "$work/merged/$t"
    # shellcheck disable=SC2046
    "$exe" -merge=1 $(fuzz_flags "$t") "$work/merged/$t" "$root/fuzz/corpus/$t" "$work/seeds/$t" "$work/new/$t" \
      >"$root/build/fuzz/$t.merge.log" 2>&1
    rm -rf "${root:?}/fuzz/corpus/$t"
    mv "$work/merged/$t" "$root/fuzz/corpus/$t"
  ) &
  pids+=($!)
  names+=("$t")
done < <(fuzz_executables)

status=0
for i in "${!pids[@]}"; do
  t=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: $(fuzz_summary "$root/build/fuzz/$t.grow.log"); corpus now $(find "$root/fuzz/corpus/$t" -type f | wc -l) files, $(du -sk "$root/fuzz/corpus/$t" | cut -f1) KB"
  else
    echo "$t: FAILED, see build/fuzz/$t.grow.log (its corpus is unchanged)"
    status=1
  fi
done
exit $status
