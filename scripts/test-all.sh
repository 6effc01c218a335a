#!/usr/bin/env bash
# Runs every test of cairnmark:
#   1. the C++ unit tests: g++ debug build under AddressSanitizer and UBSan,
#      then a clang release build (which also builds the benchmarks);
#   2. the Rust suite (integration, UI and doc tests of the macros through the
#      real compiler, and `cargo cairnmark` on its fixture crates) on stable, on nightly and on Debian's rustc 1.63,
#      and the behaviour, diagnostics and doc tests on bullseye's rustc 1.48, the
#      oldest supported compiler (scripts/msrv-check.sh), plus clippy on stable (the user crate in
#      tests/user-crate included, and clippy's MSRV lint on tests/msrv-crate),
#      clippy on nightly for the user crates, and the docs on stable and 1.63;
#      the crate built under users' C++ compilers, flags and job limits
#      (scripts/cxx-env-check.sh);
#   3. `cargo cairnmark fix` on a crate built by the three compilers before
#      and after (scripts/fix-check.sh);
#   4. the crate and the tool as `cargo package` makes them, built, used and
#      installed on their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --all

step() { printf '\n==== %s\n' "$*"; }
out=target/cmake

step "C++ unit tests: g++, debug, AddressSanitizer + UBSan"
cmake -S . -B "$out/gcc-asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
  -DCAIRNMARK_SANITIZE=ON >/dev/null
cmake --build "$out/gcc-asan" -j2
ctest --test-dir "$out/gcc-asan" --output-on-failure -j2

step "C++ unit tests: clang, release"
cmake -S . -B "$out/clang-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DCAIRNMARK_BENCHMARKS=ON >/dev/null
cmake --build "$out/clang-release" -j2
ctest --test-dir "$out/clang-release" --output-on-failure -j2

step "Rust: stable"
cargo +stable test --workspace
# tests/glob-crate included: `cairnmark::cfg!` under glob imports of
# cairnmark, in `if` / `else if` chains and `&&` of equal answers.
cargo +stable clippy --workspace --exclude cairnmark-user --all-targets -- -D warnings
# The user crate (tests/user-crate, rust-version 1.63) passes clippy with no
# `allow`, its `u32::div_ceil` (1.73) under `#[cairnmark::since(1.73)]` too.
cargo +stable clippy -p cairnmark-user --all-targets -- -D warnings

step "Docs: stable and rustc 1.63, warnings denied"
RUSTDOCFLAGS="-D warnings" cargo +stable doc --workspace --no-deps
rm -f Cargo.lock
RUSTDOCFLAGS="-D warnings" RUSTC=/usr/bin/rustc RUSTDOC=/usr/bin/rustdoc \
  /usr/bin/cargo doc --workspace --no-deps --target-dir target/rustc-1.63-doc

step "clippy's MSRV lint on gated items: tests/msrv-crate (rust-version 1.63)"
# Newer std APIs in items kept from their release pass with no allow, while
# bodies compiled below the release of their API are still linted: against
# the release their selector holds from (`since(1.70)`), or the package's own
# for `attr`, whose item every compiler compiles.
cargo +stable clippy -p cairnmark-msrv-check -- -D warnings
lints=$(cargo +stable clippy -p cairnmark-msrv-check \
  --features cairnmark-msrv-check/incompatible 2>&1)
for msrv in 1.70.0 1.63.0; do
  grep -qF "current MSRV (Minimum Supported Rust Version) is \`$msrv\`" <<<"$lints" ||
    { printf '%s\n' "$lints"; echo "clippy did not lint against MSRV $msrv"; exit 1; }
done

step "The crate under users' C++ compilers, flags and job limits"
bash scripts/cxx-env-check.sh

step "Rust: nightly"
# Debian's proc-macro2 (pulled in by trybuild) only builds on nightly when it
# takes its stable code paths.
RUSTFLAGS=-Zallow-features= cargo +nightly test --workspace --target-dir target/nightly
# Here `cairnmark::cfg!` answers with a bare `true` or `false`, which this
# clippy tells apart by the text of the calls.
RUSTFLAGS=-Zallow-features= cargo +nightly clippy -p cairnmark-user -p cairnmark-glob \
  -p cairnmark-glob-no-std --all-targets --target-dir target/nightly -- -D warnings

step "Rust: Debian rustc 1.63"
# That compiler's cargo reads lock files up to version 3 only; the lock file is
# not kept in git, so let it write its own.
rm -f Cargo.lock
RUSTC=/usr/bin/rustc RUSTDOC=/usr/bin/rustdoc /usr/bin/cargo test --workspace --target-dir target/rustc-1.63

step "Rust: Debian bullseye's rustc 1.48, the oldest supported compiler: tests/msrv-148"
bash scripts/msrv-check.sh

step "cargo cairnmark fix through the compilers: cli/tests/fix-crate before and after"
bash scripts/fix-check.sh

step "cargo cairnmark fix on 300 random crates of seed 1 (tools/fixgen), through stable"
# Fatal on any edit that breaks a build, changes what a program prints,
# warns anew, touches a file no build reads or a package that does not
# build, changes again on a second run, or that fix's own check had to put
# back. (FIXGEN_ALLOW_REFUSED=1 tolerates only the last, for exploring.)
bash scripts/fix-random.sh 300 1

step "The packaged crate and tool, built on their own"
bash scripts/package-check.sh

step "Windows: the C++ tests and the tool cross-built with mingw-w64 and run under wine, the core's DLL"
bash scripts/windows-check.sh

step "all tests passed"
