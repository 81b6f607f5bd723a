#!/usr/bin/env bash
# Runs the Release build's zbplay under valgrind's memcheck over the files of
# the plug-ins that hand them to outside libraries (libFLAC, libmpcdec, FAAD2,
# FFmpeg, liba52, libgsm, zlib, WildMidi): the shared corpus's, and the
# damaged MIDI files and the AC-3 stream that the fixture tool writes. Three
# seconds of sound each, as many at a time as there are cores, then the MIDI
# test that opens many files in one process. Fails on any report: an invalid
# read or write, a jump on uninitialised memory, a bad free, or memory lost
# (definitely or indirectly; a library's memory that is still reachable at
# exit is not a report).
#   scripts/memcheck.sh [BUILD]      (default build/release, built beforehand)
# The corpus is ../shared/corpus beside the project, or ZB_CORPUS_DIR; when it
# is absent the corpus files are skipped with a message, or the pass fails
# when ZB_REQUIRE_CORPUS=1.
set -euo pipefail
cd "$(dirname "$0")/.."

# Exit code of a run that valgrind reported on.
readonly kReported=99
valgrind_options=(--error-exitcode=$kReported --leak-check=full --show-leak-kinds=definite,indirect,possible
  --errors-for-leak-kinds=definite,indirect,possible --suppressions=scripts/memcheck.supp --num-callers=30)

# One file: memcheck.sh --one OUT PLUGIN FILE, run by the parallel loop below.
if [ "${1:-}" = "--one" ]; then
  out=$2 plugin=$3 file=$4
  name="$(basename "$(dirname "$file")")-$(basename "$file")"
  log="$out/$name.log"
  set +e
  valgrind "${valgrind_options[@]}" --log-file="$log.valgrind" \
    "$ZB_MEMCHECK_PLAYER/zbplay" -q -p "$plugin" -m 3 "$file" -o "$out/$name.wav" >"$log" 2>&1
  code=$?
  set -e
  # The player's own exit codes (a refused or damaged file among them) are
  # not the pass's business; a report or a death by a signal is.
  if [ "$code" -eq $kReported ] || [ "$code" -gt 128 ]; then
    echo "memcheck: $plugin on $file (exit $code):"
    cat "$log" "$log.valgrind"
    exit 1
  fi
  exit 0
fi

build=${1:-build/release}
export ZB_MEMCHECK_PLAYER=$build/player
out=$build/memcheck
rm -rf "$out"
mkdir -p "$out/made"
command -v valgrind >/dev/null || { echo "memcheck: valgrind is not installed (scripts/install-deps.sh)"; exit 1; }

# PLUGIN FILE pairs, NUL-separated for xargs.
jobs_list="$out/jobs"
: >"$jobs_list"
add_job() { printf '%s\0%s\0' "$1" "$2" >>"$jobs_list"; }

corpus=${ZB_CORPUS_DIR:-../shared/corpus}
if [ -f "$corpus/MANIFEST.tsv" ]; then
  # The corpus's kinds and the plug-in that takes each; of the WAVE files,
  # those in GSM 6.10 (libgsm).
  declare -A plugin_of=([flac]=ZB_FLAC [mpc]=ZB_MPC [m4a]=ZB_AAC [wma]=ZB_WMA [ra]=ZB_RA [gym]=ZB_YMAmp
    [midi]=ZB_MIDI [wav]=ZB_WAVE)
  while IFS=$'\t' read -r kind file _ _ _ _ _ _ notes; do
    [ -n "${plugin_of[$kind]:-}" ] || continue
    [ "$kind" != wav ] || [[ "$notes" == *GSM* ]] || continue
    add_job "${plugin_of[$kind]}.zbplug" "$corpus/$file"
  done <"$corpus/MANIFEST.tsv"
elif [ "${ZB_REQUIRE_CORPUS:-}" = 1 ]; then
  echo "memcheck: no corpus at $corpus, and ZB_REQUIRE_CORPUS=1"
  exit 1
else
  echo "memcheck: SKIPPED the corpus files: no corpus at $corpus"
fi

make_fixture=$build/tests/fixtures/make_fixture
for made in midi-overrun:ZB_MIDI:overrun.mid midi-cut:ZB_MIDI:cut.mid rm-ac3:ZB_RA:ac3.rm; do
  IFS=: read -r kind plugin file <<<"$made"
  "$make_fixture" "$kind" "$out/made/$file"
  add_job "$plugin.zbplug" "$out/made/$file"
done

count=$(($(tr -cd '\0' <"$jobs_list" | wc -c) / 2))
echo "memcheck: $count files, $(nproc) at a time"
xargs -0 -n 2 -P "$(nproc)" "$0" --one "$out" <"$jobs_list"

# Damaged and whole MIDI files opened and closed in one process, and played.
if ! valgrind "${valgrind_options[@]}" --log-file="$out/midi_tests.valgrind" "$build/tests/midi/midi_tests" \
  --gtest_filter='MidiPlugin.ManyFilesInOneProcess:MidiPlugin.DamagedTracksPlayUpToTheirDamage' \
  >"$out/midi_tests.log" 2>&1 || ! grep -q '^\[  PASSED  \] 2 tests' "$out/midi_tests.log"; then
  echo "memcheck: the MIDI tests of damaged and many files:"
  cat "$out/midi_tests.log" "$out/midi_tests.valgrind"
  exit 1
fi
echo "memcheck: no report on $count files nor on the MIDI tests of damaged and many files"
