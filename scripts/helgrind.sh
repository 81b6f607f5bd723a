#!/usr/bin/env bash
# Runs the multi-stream test of the Release build under valgrind's helgrind
# over the two plug-ins whose outside libraries share tables between streams
# and are not built with ThreadSanitizer: ZB_RA's AC-3 streams (liba52) and
# ZB_MPC (libmpcdec). Two streams of each: one plays its file to the end
# while the other opens a file, decodes a slice and closes, again and again,
# so that streams are set up beside a running one; then two opened at once.
# Fails on a race that helgrind reports with a frame in either library, on a
# test that fails, and on a run that valgrind did not see to its end. Races
# elsewhere are ThreadSanitizer's to judge: the multi-stream test in its
# build sees the project's code, over every plug-in.
#   scripts/helgrind.sh [BUILD]      (default build/release, built beforehand)
# The Musepack files are the corpus's (../shared/corpus or ZB_CORPUS_DIR),
# skipped with a message when it is absent, unless ZB_REQUIRE_CORPUS=1.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
out=$build/helgrind
rm -rf "$out"
mkdir -p "$out"
command -v valgrind >/dev/null || { echo "helgrind: valgrind is not installed (scripts/install-deps.sh)"; exit 1; }

# Where a frame of either library stands in a stack, as valgrind names it:
#   ==5932==    at 0x4C3F1A2: a52_imdct_init (in /usr/lib/x86_64-linux-gnu/liba52-0.7.4.so)
readonly kLibraryFrame='[(]in [^)]*/(liba52|libmpcdec)[^/)]*[)]$'

tests=Rows/MultipleStreams.OneThreadPlaysWhileAnotherOpensOneSliceAndClosesInALoop
tests+=:Rows/MultipleStreams.ThreadsOpenAtOnceAndEachPlaysAsItsFileAlone
filter=""
for row in ZB_RA ZB_MPC; do
  filter+="${filter:+:}${tests//:/\/$row:}/$row"
done

log=$out/multistream.log
status=0
valgrind --tool=helgrind --num-callers=20 --log-file="$log.valgrind" \
  "$build/tests/frame/multistream_tests" --gtest_filter="$filter" >"$log" 2>&1 || status=$?

# Each report of helgrind's stands between two lines of dashes: the reports
# of a race with a frame in either library, whole.
awk -v frame="$kLibraryFrame" '
  function flush() { if (race && library) printf "%s", block; race = library = 0; block = "" }
  /^==[0-9]+== --------------------/ { flush(); next }
  { block = block $0 "\n" }
  /Possible data race/ { race = 1 }
  $0 ~ frame { library = 1 }
  END { flush() }' "$log.valgrind" >"$out/races"
races=$(grep -c 'Possible data race' "$out/races" || true)

if ! grep -q '^==[0-9]*== ERROR SUMMARY: ' "$log.valgrind"; then
  echo "helgrind: valgrind did not see the multi-stream test to its end (exit $status): its log holds no ERROR SUMMARY"
  cat "$log"
  tail -n 40 "$log.valgrind"
elif [ "$status" -ne 0 ]; then
  echo "helgrind: the multi-stream test failed under helgrind (exit $status):"
  cat "$log"
elif [ "$races" -gt 0 ]; then
  echo "helgrind: $races races with a frame in liba52 or libmpcdec:"
  cat "$out/races"
else
  echo "helgrind: no race in liba52 or libmpcdec over two streams of ZB_RA's AC-3 and of ZB_MPC" \
    "($(grep -c '^\[       OK \]' "$log") tests)"
  exit 0
fi
exit 1
