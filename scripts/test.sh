#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds the Release and the
# sanitizer builds, runs every test in both (and the memcheck pass over the
# Release player and the helgrind pass over two outside libraries), runs the
# multi-stream test in a ThreadSanitizer build of the player's files and that
# test alone, and runs each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Every C and C++ file of the tree follows .clang-format.
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

jobs=$(nproc)
[ "${CI:-}" = "true" ] && export ZB_REQUIRE_CORPUS=1

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZB_WERROR=ON
cmake --build build/release -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZB_WERROR=ON -DZB_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"

ctest --test-dir build/release --output-on-failure -j "$jobs"
scripts/memcheck.sh build/release

# Streams set up beside running ones, in the two outside libraries that share
# tables between their streams (liba52, libmpcdec), under helgrind, which
# sees into them where ThreadSanitizer cannot.
scripts/helgrind.sh build/release

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# Several streams on several threads, where ThreadSanitizer sees what they
# share; scripts/tsan.supp says what it cannot see into, and why. Light
# optimisation and line tables only keep the build short on CI's two cores.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_WERROR=ON -DZB_TSAN=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
cmake --build build/tsan -j "$jobs" --target multistream_tests
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=1" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^(Rows/MultipleStreams|FirstOpens|ClosedWhileStarting|DebugLinesOfEachOpen)\.'

scripts/fuzz.sh "${ZB_FUZZ_SECONDS:-10}"
