#!/usr/bin/env bash
# Coverage-guided fuzzing of the C++ core with libFuzzer, ASan and UBSan.
#
# Builds the fuzz targets with clang in target/cmake/fuzz, copies the seed
# corpus to target/fuzz/corpus (the run adds what it finds there, leaving the
# seeds in tools/fuzz/corpus untouched), and runs the macro target, then the
# C interface target, for the given seconds each, one process. A crash stops
# that target's run and leaves its input as target/fuzz/crash-*; the script
# then still runs the other target and fails at the end. The macro target
# traps on a crash and on a broken property of const insertion alike.
# Usage: bash scripts/fuzz.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${1:-60}
build=target/cmake/fuzz
out=target/fuzz

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= \
  -DCAIRNMARK_FUZZ=ON -DCAIRNMARK_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target macros_fuzz abi_fuzz

mkdir -p "$out/corpus" "$out/abi_corpus"
cp tools/fuzz/corpus/* "$out/corpus/"

# run TARGET CORPUS: fuzzes TARGET for $seconds on CORPUS.
run() {
  echo "== $1: ${seconds}s"
  "$build/$1" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/" "$2"
}
status=0
run macros_fuzz "$out/corpus" || status=1
run abi_fuzz "$out/abi_corpus" || status=1
exit $status
