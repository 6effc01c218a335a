#!/usr/bin/env bash
# The main job: builds cairnmark with this machine's Rust compiler and runs the
# demo, which shows which items the compiler kept (also inside an item, with
# `scope`) and what cfg! answered; then runs the tool, `cargo cairnmark`, on
# the demo: what an older stable release and a nightly would keep, the audit
# from the demo's rust-version, and the CI matrix that compiles each of its
# configurations once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --demo
cargo run --quiet -p cairnmark-demo "$@"

cargo build --quiet -p cargo-cairnmark
tool() {
  echo
  echo "\$ cargo cairnmark $*"
  # As Cargo runs a subcommand: the program, then its name, then the arguments.
  target/debug/cargo-cairnmark cairnmark "$@" --manifest-path demo/Cargo.toml
}
tool explain --rustc 1.70.0
tool explain --rustc nightly-2024-06-01
tool audit
tool matrix
