#!/usr/bin/env bash
# Runs the Release build's zbplay under valgrind's memcheck over the files of
# the plug-ins that hand them to outside libraries (libFLAC, libmpcdec, FAAD2,
# FFmpeg, liba52, libgsm, zlib, WildMidi): the shared corpus's, and the
# damaged MIDI files and the AC-3 stream that the fixture tool writes. Three
# seconds of sound each, as many at a time as there are cores, then the MIDI
# test that opens many files in one process. Fails on any report: an invalid
# read or write, a jump on uninitialised memory, a bad free, or memory lost
# (definitely or indirectly; a library's memory that is still reachable at
# exit is not a report), or a death by a signal. A file that valgrind itself
# cannot run (an instruction it does not know, in a system library) is named
# on one line as not checked, and the pass goes on (scripts/valgrind_verdict.sh).
#   scripts/memcheck.sh [BUILD]      (default build/release, built beforehand)
# The corpus is ../shared/corpus beside the project, or ZB_CORPUS_DIR; when it
# is absent the corpus files are skipped with a message, or the pass fails
# when ZB_REQUIRE_CORPUS=1.
set -euo pipefail
cd "$(dirname "$0")/.."

# Exit code of a run that valgrind reported on.
readonly kReported=99
# The plug-ins are unloaded before the leak check at exit: their symbols are
# kept so that the stacks of what they leaked name their functions.
valgrind_options=(--error-exitcode=$kReported --leak-check=full --show-leak-kinds=definite,indirect,possible
  --errors-for-leak-kinds=definite,indirect,possible --suppressions=scripts/memcheck.supp --num-callers=30
  --keep-debuginfo=yes)

# Runs COMMAND with its output into OUTPUT and prints its exit code; the
# shell's own line on a command that died by a signal is dropped, since the
# verdict below tells what the death means.
#   exit_code_of OUTPUT COMMAND...
exit_code_of() {
  local output=$1
  shift
  { "$@" >"$output" 2>&1; echo $?; } 2>/dev/null
}

# One file: memcheck.sh --one OUT PLUGIN FILE, run by the parallel loop below.
if [ "${1:-}" = "--one" ]; then
  out=$2 plugin=$3 file=$4
  name="$(basename "$(dirname "$file")")-$(basename "$file")"
  log="$out/$name.log"
  code=$(exit_code_of "$log" valgrind "${valgrind_options[@]}" --log-file="$log.valgrind" \
    "$ZB_MEMCHECK_PLAYER/zbplay" -q -p "$plugin" -m 3 "$file" -o "$out/$name.wav")
  verdict=0
  reason=$(scripts/valgrind_verdict.sh "$code" "$log.valgrind" $kReported) || verdict=$?
  case $verdict in
    0) exit 0 ;;
    2)
      echo "memcheck: not checked: $plugin on $file: $reason"
      echo "$file" >>"$out/unchecked"
      exit 0
      ;;
  esac
  echo "memcheck: $plugin on $file (exit $code)${reason:+: $reason}:"
  cat "$log"
  [ ! -f "$log.valgrind" ] || cat "$log.valgrind"
  exit 1
fi

build=${1:-build/release}
export ZB_MEMCHECK_PLAYER=$build/player
out=$build/memcheck
rm -rf "$out"
mkdir -p "$out/made"
command -v valgrind >/dev/null || { echo "memcheck: valgrind is not installed (scripts/install-deps.sh)"; exit 1; }

# Whether valgrind can run FFmpeg's libraries here at all (ZB_WMA loads them):
# on some processors it stops at an instruction that one of their
# initialisers runs, and every WMA file is then named below, not checked.
probe=$(exit_code_of /dev/null valgrind --log-file="$out/ffmpeg.valgrind" ffmpeg -hide_banner -version)
verdict=0
reason=$(scripts/valgrind_verdict.sh "$probe" "$out/ffmpeg.valgrind") || verdict=$?
case $verdict in
  0) echo "memcheck: valgrind runs FFmpeg's libraries on this processor" ;;
  2) echo "memcheck: valgrind cannot run FFmpeg's libraries on this processor, so ZB_WMA's files are not checked: $reason" ;;
  *)
    echo "memcheck: valgrind failed on ffmpeg -version (exit $probe)${reason:+: $reason}:"
    [ ! -f "$out/ffmpeg.valgrind" ] || cat "$out/ffmpeg.valgrind"
    exit 1
    ;;
esac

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
# xargs ends with 123 when any run failed; each failed run printed its
# report above.
if ! xargs -0 -n 2 -P "$(nproc)" "$0" --one "$out" <"$jobs_list"; then
  echo "memcheck: FAILED: the reports are above, the logs in $out"
  exit 1
fi

# Damaged and whole MIDI files opened and closed in one process, and played.
if ! valgrind "${valgrind_options[@]}" --log-file="$out/midi_tests.valgrind" "$build/tests/midi/midi_tests" \
  --gtest_filter='MidiPlugin.ManyFilesInOneProcess:MidiPlugin.DamagedTracksPlayUpToTheirDamage' \
  >"$out/midi_tests.log" 2>&1 || ! grep -q '^\[  PASSED  \] 2 tests' "$out/midi_tests.log"; then
  echo "memcheck: the MIDI tests of damaged and many files:"
  cat "$out/midi_tests.log" "$out/midi_tests.valgrind"
  echo "memcheck: FAILED: the MIDI tests of damaged and many files (logs in $out/midi_tests.*)"
  exit 1
fi
unchecked=0
[ -f "$out/unchecked" ] && unchecked=$(wc -l <"$out/unchecked")
echo "memcheck: no report on $count files ($unchecked of them not checked, named above) nor on the MIDI tests of damaged and many files"
