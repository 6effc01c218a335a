#!/usr/bin/env bash
# Builds and tests cairnmark on Rust 1.48, the oldest supported compiler:
# Debian bullseye's rustc 1.48 with its cargo 1.46, as scripts/rustc-1.48.sh
# unpacks them under target/rustc-1.48. The crate tests/msrv-148 is built
# with them and its tests run: its own uses of every macro, the repository's
# behaviour tests whose harness builds on 1.48, and the UI cases' diagnostics.
#
# That cargo cannot read Debian's crate directory (it stops at the first
# edition-2021 manifest), so the crates the build needs are copied from there
# into a directory source of their own, target/rustc-1.48/vendor.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/rustc-1.48.sh

dir=$repo/target/rustc-1.48
root=$dir/root
registry=/usr/share/cargo/registry
# The build's only dependency, at the release that builds on 1.48.
crates=(cc-1.0.73)

rm -rf "$dir/vendor"
mkdir -p "$dir/vendor"
for crate in "${crates[@]}"; do
  if [ ! -f "$registry/$crate/.cargo-checksum.json" ]; then
    echo "msrv-check: $registry/$crate is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
  cp -r "$registry/$crate" "$dir/vendor/$crate"
done

# The crate's own .cargo/config.toml points crates-io at the vendor
# directory; its lock file is written anew, in the format cargo 1.46 reads.
cd tests/msrv-148
rm -f Cargo.lock
export LD_LIBRARY_PATH=$root/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export RUSTC=$root/usr/bin/rustc RUSTDOC=$root/usr/bin/rustdoc
# A Cargo home of its own: nothing of the user's Cargo configuration, which
# may be written for newer cargos, reaches cargo 1.46.
export CARGO_HOME=$dir/cargo-home
"$RUSTC" --version
"$root/usr/bin/cargo" --version
"$root/usr/bin/cargo" test --no-fail-fast --target-dir "$dir/target"

# The library's doc tests, against the library just built: `cargo test --doc
# -p cairnmark` would resolve its dev-dependencies (trybuild), which need
# newer compilers, so rustdoc runs them itself.
deps=$dir/target/debug/deps
library=$(ls -t "$deps"/libcairnmark-*.so | head -n 1)
cd "$repo"
"$RUSTDOC" --test --edition 2018 --crate-name cairnmark --crate-type proc-macro src/lib.rs \
  -L "dependency=$deps" --extern "cairnmark=$library"
