#!/usr/bin/env bash
# Compile-time benchmark: how much the macros add to building a user's crate.
#
# Generates small crates under target/compile-bench that differ only in their
# use of cairnmark, builds each once to warm up, then times `cargo build`
# of the crate alone (dependencies already built) RUNS times and prints the
# fastest run of each. Usage: bash scripts/compile-bench.sh [items] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
items=${1:-500}
runs=${2:-5}
out=target/compile-bench
mkdir -p "$out"

# make_crate NAME: writes $out/NAME with src/main.rs from stdin.
make_crate() {
  local dir="$out/$1"
  mkdir -p "$dir/src" "$dir/.cargo"
  cp .cargo/config.toml "$dir/.cargo/config.toml"
  cat > "$dir/Cargo.toml" <<TOML
[package]
name = "bench-$1"
version = "0.0.0"
edition = "2018"
publish = false

[dependencies]
cairnmark = { path = "$root" }

[workspace]
TOML
  cat > "$dir/src/main.rs"
}

functions() {  # functions ATTRIBUTE: $items small functions under ATTRIBUTE
  for i in $(seq "$items"); do
    printf '%s\nfn f%d(x: u32) -> u32 { x.wrapping_mul(%d) }\n' "$1" "$i" "$i"
  done
  printf 'fn main() {\n'
  for i in $(seq "$items"); do printf '    println!("{}", f%d(1));\n' "$i"; done
  printf '}\n'
}

big_function() {  # big_function ATTRIBUTE: one function of $items * 40 statements
  printf '%s\nfn big(mut x: u64) -> u64 {\n' "$1"
  for i in $(seq $((items * 40))); do printf '    x = x.wrapping_add(%d);\n' "$i"; done
  printf '    x\n}\nfn main() { println!("{}", big(1)); }\n'
}

functions "" | make_crate plain
functions "#[cairnmark::since(1.34)]" | make_crate since
functions "#[cairnmark::attr(since(1.34), inline)]" | make_crate attr
functions "#[cairnmark::attr(since(1.34), const)]" | make_crate const
{
  functions ""
  printf 'const FLAGS: [bool; %d] = [' "$items"
  for _ in $(seq "$items"); do printf 'cairnmark::cfg!(any(since(1.31), nightly)), '; done
  printf '];\n'
} | sed 's/^fn main() {$/fn main() { println!("{}", FLAGS.len());/' | make_crate cfg
big_function "" | make_crate big-plain
big_function "#[cairnmark::since(1.34)]" | make_crate big-since
big_function "#[cairnmark::attr(since(1.34), const)]" | make_crate big-const

now() { date +%s.%N; }
printf '%-10s %10s   (%d items, fastest of %d builds)\n' crate seconds "$items" "$runs"
for name in plain since attr const cfg big-plain big-since big-const; do
  manifest="$out/$name/Cargo.toml"
  cargo build --quiet --manifest-path "$manifest"
  best=""
  for _ in $(seq "$runs"); do
    touch "$out/$name/src/main.rs"
    start=$(now)
    cargo build --quiet --manifest-path "$manifest"
    t=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    best=$(awk -v t="$t" -v b="${best:-$t}" 'BEGIN { print (t < b ? t : b) }')
  done
  printf '%-10s %10.3f\n' "$name" "$best"
done
