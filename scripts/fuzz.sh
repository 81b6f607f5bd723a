#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds
# (the first argument, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_FUZZ=ON \
  -DZB_WERROR=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzz_targets

# A failing target's report: from the first line of the sanitizer's or
# libFuzzer's report on, its stack with it, at most 200 lines; the log's
# tail when there is no such line.
show_failure() {
  local name=$1 log=$2 report
  echo "fuzz: $name FAILED; its report (the whole log is $log, the input that failed in build/fuzz/artifacts/):"
  report=$(awk 'started || /^==[0-9]+==|runtime error:|deadly signal|ERROR: libFuzzer/ { started = 1 }
                started { print; if (++lines == 200) { print "... (cut at 200 lines)"; exit } }' "$log")
  if [ -n "$report" ]; then
    echo "$report"
  else
    tail -50 "$log"
  fi
}

# libFuzzer writes what it finds (crash-*, leak-*, timeout-*, oom-*) here,
# not into the current folder.
mkdir -p build/fuzz/artifacts
shopt -s nullglob
targets=(build/fuzz/fuzz/fuzz_*)
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  log=build/fuzz/$name.log
  mkdir -p "$corpus"
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="build/fuzz/artifacts/$name-" "$corpus" \
    $( [ -d "fuzz/seeds/${name#fuzz_}" ] && echo "fuzz/seeds/${name#fuzz_}" ) 2> "$log" || { show_failure "$name" "$log"; exit 1; }
done
echo "fuzzed ${#targets[@]} targets"
