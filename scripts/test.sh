#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds the Release and the
# sanitizer builds, runs every test in both (and the memcheck pass over the
# Release player and the helgrind pass over two outside libraries), runs the
# multi-stream test in a ThreadSanitizer build of the player's files and that
# test alone, and runs each fuzz target for a few seconds. Each stage prints a
# line as it starts and one as it ends, with its time, so that a CI log shows
# where each stage's output begins and which stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs one stage: stage NAME COMMAND...
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "=== stage $name: started $(date -u +%H:%M:%S)"
  # Not under "if": there the shell would ignore set -e inside the stage.
  local code=0
  set +e
  (
    set -e
    "$@"
  )
  code=$?
  set -e
  if [ "$code" -ne 0 ]; then
    echo "=== stage $name: FAILED (exit $code) after $((SECONDS - start)) s; its output is above"
    exit "$code"
  fi
  echo "=== stage $name: passed in $((SECONDS - start)) s"
}

# The tests that a ctest run in BUILD skipped, each with the reason it gave
# (ctest itself shows only "Skipped").
skip_reasons() {
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
       /^\[  SKIPPED \]/ && reason != "" { print "skipped: " test ": " reason; reason = "" }
       skipped { reason = $0; skipped = 0 }
       /: Skipped$/ { skipped = 1 }' "$log"
}

# ctest over BUILD with every failure's output, then the skips' reasons.
run_tests() {
  local build=$1
  shift
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
  skip_reasons "$build"
}

stage install-deps scripts/install-deps.sh

# Every C and C++ file of the tree follows .clang-format.
format_check() { git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; }
stage format format_check

jobs=$(nproc)
[ "${CI:-}" = "true" ] && export ZB_REQUIRE_CORPUS=1

build_release() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZB_WERROR=ON
  cmake --build build/release -j "$jobs"
}
stage release-build build_release

build_sanitize() {
  cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZB_WERROR=ON -DZB_SANITIZE=ON
  cmake --build build/sanitize -j "$jobs"
}
stage sanitize-build build_sanitize

stage release-tests run_tests build/release
stage memcheck scripts/memcheck.sh build/release

# Streams set up beside running ones, in the two outside libraries that share
# tables between their streams (liba52, libmpcdec), under helgrind, which
# sees into them where ThreadSanitizer cannot.
stage helgrind scripts/helgrind.sh build/release

sanitize_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests build/sanitize
}
stage sanitize-tests sanitize_tests

# Several streams on several threads, where ThreadSanitizer sees what they
# share; scripts/tsan.supp says what it cannot see into, and why. Light
# optimisation and line tables only keep the build short on CI's two cores.
tsan() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_WERROR=ON -DZB_TSAN=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  cmake --build build/tsan -j "$jobs" --target multistream_tests
  TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=1" \
    run_tests build/tsan -R '^(Rows/MultipleStreams|FirstOpens|ClosedWhileStarting|DebugLinesOfEachOpen)\.'
}
stage tsan tsan

stage fuzz scripts/fuzz.sh "${ZB_FUZZ_SECONDS:-10}"
