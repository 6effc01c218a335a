#!/usr/bin/env bash
# Benchmark of `cargo cairnmark matrix` and `fix` against `audit` on the
# generated tree of scripts/audit-bench.sh (about 1,000 files and 300,000
# lines, uses in a tenth of the files), which it generates first if needed.
# Each command is run RUNS times (default 11), in turn, and the median wall
# time is printed; `fix` runs on a fresh copy of the tree each time, the copy
# made outside the timing. Usage: scripts/maintain-bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
tree=$PWD/target/audit-bench/tree
[ -f "$tree/.done" ] || bash scripts/audit-bench.sh 1 >/dev/null
cargo build --release --quiet -p cargo-cairnmark
tool=$PWD/target/release/cargo-cairnmark
work=$PWD/target/maintain-bench
rm -rf "$work" && mkdir -p "$work"

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}

audit=() matrix=() dry=() fix=()
for _ in $(seq "$runs"); do
  audit+=("$(cd "$tree" && seconds "$tool" cairnmark audit)")
  matrix+=("$(cd "$tree" && seconds "$tool" cairnmark matrix)")
  dry+=("$(cd "$tree" && seconds "$tool" cairnmark fix --dry-run)")
  rm -rf "$work/copy" && cp -r "$tree" "$work/copy"
  fix+=("$(cd "$work/copy" && seconds "$tool" cairnmark fix --allow-dirty)")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
(cd "$work/copy" && "$tool" cairnmark fix --allow-dirty | tail -1)
printf '%-36s %s s\n' "audit" "$(median "${audit[@]}")"
printf '%-36s %s s\n' "matrix" "$(median "${matrix[@]}")"
printf '%-36s %s s\n' "fix --dry-run" "$(median "${dry[@]}")"
printf '%-36s %s s\n' "fix (writes the files)" "$(median "${fix[@]}")"
