#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds
# (the first argument, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_FUZZ=ON \
  -DZB_WERROR=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzz_targets

shopt -s nullglob
targets=(build/fuzz/fuzz/fuzz_*)
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$corpus" \
    $( [ -d "fuzz/seeds/${name#fuzz_}" ] && echo "fuzz/seeds/${name#fuzz_}" ) 2> "build/fuzz/$name.log" || { tail -50 "build/fuzz/$name.log"; exit 1; }
done
echo "fuzzed ${#targets[@]} targets"
