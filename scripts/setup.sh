#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing cairnmark:
# the C++ toolchain and test libraries, clang's runtimes for the sanitizers and
# libFuzzer (libclang-rt-dev: clang only recommends them), and the Rust crates
# (cc, trybuild, and serde_json and clap for the tool) from Debian's crate sources, which .cargo/config.toml uses in
# place of crates.io.
# Debian's rustc 1.63 is installed too: the test suite runs on it as the oldest
# supported compiler. libc++, the aarch64 and mingw-w64 cross compilers and
# Rust's standard library for x86_64-pc-windows-gnu are for the builds in
# users' environments (scripts/cxx-env-check.sh); mingw-w64, wine and
# googletest's sources for scripts/windows-check.sh.
set -euo pipefail

packages=(cmake g++ clang libclang-rt-dev libgtest-dev libbenchmark-dev librust-cc-dev librust-trybuild-dev librust-serde-json-dev librust-clap-dev rustc cargo libc++-dev libc++abi-dev g++-aarch64-linux-gnu g++-mingw-w64-x86-64-posix libstd-rust-dev-windows wine wine64 googletest)
missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# Debian bullseye's rustc 1.48, the oldest supported compiler, unpacked under
# target/ (nothing installed system-wide): fetched once, then kept.
bash "$(dirname "$0")/rustc-1.48.sh"
