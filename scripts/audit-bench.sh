#!/usr/bin/env bash
# Benchmark of `cargo cairnmark audit` on generated packages:
#   tree:  about 1,000 files and 300,000 lines, with uses spread through a
#          tenth of the files; compared with what a tool pays that asks Cargo
#          and then searches the text (Cargo's dispatch to a subcommand,
#          `cargo metadata --no-deps`, `grep -rc --include='*.rs' cairnmark`);
#   large: one file of 8 MB and one of 32 MB, a use every 2 KB, to show that
#          the cost grows with the size and no faster (human and JSON output).
# Each command is run RUNS times (default 11), the compared ones in turn, and
# the median wall time is printed. Usage: scripts/audit-bench.sh [RUNS]
# The generated packages stay in target/audit-bench for other timing tools.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
out=$PWD/target/audit-bench
cargo build --release --quiet -p cargo-cairnmark
export PATH=$PWD/target/release:$PATH

# A module of `lines` lines of ordinary Rust; with uses when `uses` is 1.
module() {
  awk -v n="$1" -v lines="$2" -v uses="$3" 'BEGIN {
    print "//! Module " n ": generated for the audit benchmark."
    print "use std::collections::HashMap;"
    count = 2
    for (f = 0; count < lines; f++) {
      if (uses && f % 10 == 1) { print "#[cairnmark::since(1.70)]"; count++ }
      if (uses && f % 10 == 4) { print "#[cairnmark::before(1.60)]"; count++ }
      print "/// Adds up the values of `map` under the keys of `keys` (" f ")."
      print "pub fn sum_" f "(map: &HashMap<String, u64>, keys: &[&str]) -> u64 {"
      print "    let mut total = 0u64; // the running sum"
      print "    for key in keys {"
      print "        if let Some(v) = map.get(*key) { total = total.wrapping_add(*v * " f " + 1); }"
      print "    }"
      if (uses && f % 10 == 7) { print "    if cairnmark::cfg!(nightly) { total += 1; }"; count++ }
      print "    let label = format!(\"{}: {}\", \"sum_" f "\", total);"
      print "    assert!(!label.is_empty(), \"label for {}\", '\''x'\'');"
      print "    total"
      print "}"
      print ""
      count += 11
    }
  }'
}

generate_tree() {
  local dir=$out/tree
  [ -f "$dir/.done" ] && return
  rm -rf "$dir"
  mkdir -p "$dir/src"
  printf '[package]\nname = "bench-tree"\nversion = "0.1.0"\nedition = "2021"\nrust-version = "1.63"\n\n[workspace]\n' \
    >"$dir/Cargo.toml"
  : >"$dir/src/lib.rs"
  for i in $(seq -w 0 999); do
    echo "pub mod m$i;" >>"$dir/src/lib.rs"
    module "$i" 300 $((10#$i % 10 == 3 ? 1 : 0)) >"$dir/src/m$i.rs"
  done
  touch "$dir/.done"
}

# A package of one file of `mb` MB with a use every 2 KB.
generate_large() {
  local mb=$1 dir=$out/large-$1
  [ -f "$dir/.done" ] && return
  rm -rf "$dir"
  mkdir -p "$dir/src"
  printf '[package]\nname = "bench-large"\nversion = "0.1.0"\nedition = "2021"\nrust-version = "1.63"\n\n[workspace]\n' \
    >"$dir/Cargo.toml"
  module 0 $((mb * 1024 * 1024 / 37)) 1 >"$dir/src/lib.rs"
  touch "$dir/.done"
}

# The median wall time, in seconds, of RUNS runs of the command.
median() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

baseline() {
  cargo cairnmark --version
  cargo metadata --format-version 1 --no-deps --manifest-path "$1/Cargo.toml"
  grep -rc --include='*.rs' cairnmark "$1"
}

generate_tree
generate_large 8
generate_large 32
tree=$out/tree
echo "tree: $(find "$tree/src" -name '*.rs' | wc -l) files, $(cat "$tree"/src/*.rs | wc -l) lines"
(cd "$tree" && cargo cairnmark audit | tail -1)
printf '%-44s %s s\n' "cargo cairnmark audit (tree)" "$(cd "$tree" && median cargo cairnmark audit)"
printf '%-44s %s s\n' "dispatch + cargo metadata + grep (tree)" "$(median baseline "$tree")"
for mb in 8 32; do
  dir=$out/large-$mb
  for format in human json; do
    printf '%-44s %s s\n' "audit --format $format (one $mb MB file)" \
      "$(cd "$dir" && median cargo cairnmark audit --max-file-size 100000000 --format $format)"
  done
done
