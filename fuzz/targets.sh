# What fuzz/run.sh and fuzz/grow.sh share: the build, the list of targets,
# the options every run uses, and the one-line summary of a run.
# shellcheck shell=bash

fuzz_build() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz --target fuzz_targets -j "${MORVANE_FUZZ_JOBS:-6}" >/dev/null
}

fuzz_executables() {
  find "$root/build/fuzz/fuzz" -name '*_fuzz' -type f -perm -u+x | sort
}

# Options of one target's run.  Inputs stay small (a few KB), so that each
# run is quick and the corpora stay small; the rich-text engine gets less,
# since its layout work grows with the text.
# Targets whose every run touches much code skip libFuzzer's entropic
# weighting of rare features, which would cost them a third of their runs.
fuzz_flags() {
  local max_len=4096 more=""
  case $1 in
    rtf_fuzz | text_fuzz) max_len=512 ;;
    spell_fuzz) max_len=1024 ;;
    tiff_fuzz | bmp_fuzz | bmpcolour_fuzz | pcx_fuzz | dcx_fuzz) max_len=8192 ;;
  esac
  case $1 in
    rtf_fuzz | spell_fuzz | recv_fuzz | bmpcolour_fuzz) more="-entropic=0" ;;
  esac
  echo "-max_len=$max_len -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 $more"
}

# "runs N, exec/s N, cov N, ft N, corpus N/size" from a libFuzzer log.
fuzz_summary() {
  local line
  line=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$1" | tail -1)
  echo "$line" | sed -E 's/^#([0-9]+).*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+\/[0-9a-zA-Z]+).*exec\/s: ([0-9]+).*/runs \1, exec\/s \5, cov \2, ft \3, corpus \4/'
}

# fontconfig's caches (loaded by the rich-text target) are not our leaks.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
