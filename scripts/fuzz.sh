#!/usr/bin/env bash
# Coverage-guided fuzzing of the C++ core with libFuzzer, ASan and UBSan.
#
# Builds the fuzz targets with clang in target/cmake/fuzz and runs the macro
# target, then the C interface target, then fix's target over the tool's
# pipeline (tools/fuzz/fix_fuzz.cc: lex, uses, plan, apply, and a second run
# that must change nothing), each for its given seconds with
# FUZZ_JOBS processes (libFuzzer's -fork; default 1), with the target's
# dictionary of tokens, tools/fuzz/<name>.dict, where there is one.
#
# The corpus a run grows is kept outside the clone, in
# ${CAIRNMARK_FUZZ_CACHE:-$HOME/.cache/cairnmark/fuzz}/<target>, so that the
# next run, on a fresh clone of the same machine, starts from it: each run
# fuzzes a working copy (target/fuzz/<target>) of that cache and the seeds in
# tools/fuzz/corpus, then merges what it found back into the cache with
# -merge=1, which keeps only the inputs that add coverage. The seeds stay as
# committed. A fault deep in the input space is found by the time all runs
# put together, not by one.
#
# A crash stops that target's run and leaves its input as
# target/fuzz/crash-*; the script then still runs the other target and fails
# at the end. The macro target traps on a crash and on a broken property
# (const insertion, the lexer's round trip) alike.
# Usage: [FUZZ_JOBS=N] bash scripts/fuzz.sh [macro-seconds [abi-seconds [fix-seconds]]]
#        (default 60 each; abi-seconds defaults to macro-seconds, fix-seconds
#        to abi-seconds). fix's target starts from the crates of the
#        faults fix once had, tools/fixgen/cases/*/src/main.rs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
macro_seconds=${1:-60}
abi_seconds=${2:-$macro_seconds}
fix_seconds=${3:-$abi_seconds}
jobs=${FUZZ_JOBS:-1}
cache=${CAIRNMARK_FUZZ_CACHE:-$HOME/.cache/cairnmark/fuzz}
build=target/cmake/fuzz
out=target/fuzz

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= \
  -DCAIRNMARK_FUZZ=ON -DCAIRNMARK_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target macros_fuzz abi_fuzz fix_fuzz

# run TARGET SECONDS [SEED...]: fuzzes TARGET for SECONDS from its cache and
# the SEED files, then merges the new inputs into the cache.
run() {
  local target=$1 seconds=$2
  shift 2
  local work="$out/$target" kept="$cache/$target" seed
  mkdir -p "$kept"
  rm -rf "$work" && mkdir -p "$work"
  cp -r "$kept/." "$work/"
  # Named by their path, since the cases' files are all main.rs.
  for seed in "$@"; do cp "$seed" "$work/seed-${seed//\//-}"; done
  echo "== $target: ${seconds}s, $jobs process(es), from $(ls "$work" | wc -l) inputs"
  local options=()
  [ "$jobs" -gt 1 ] && options+=(-fork="$jobs")
  [ -f "tools/fuzz/${target%_fuzz}.dict" ] && options+=(-dict="tools/fuzz/${target%_fuzz}.dict")
  local status=0
  "$build/$target" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/" "$work" || status=1
  "$build/$target" -merge=1 "$kept" "$work" >"$out/$target-merge.log" 2>&1 ||
    { echo "fuzz: merging into $kept failed (see $out/$target-merge.log)" >&2; status=1; }
  echo "== $target: $(ls "$kept" | wc -l) inputs kept in $kept"
  return $status
}
mkdir -p "$out"
status=0
run macros_fuzz "$macro_seconds" tools/fuzz/corpus/* || status=1
run abi_fuzz "$abi_seconds" || status=1
run fix_fuzz "$fix_seconds" tools/fixgen/cases/*/src/main.rs || status=1
exit $status
