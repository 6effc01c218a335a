#!/usr/bin/env bash
# The main job: builds cairnmark with this machine's Rust compiler and runs the
# demo, which shows which items the compiler kept and what cfg! answered.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec cargo run --quiet -p cairnmark-demo "$@"
