#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for cairnmark.
#
#   bash scripts/setup.sh --demo   what scripts/demo.sh builds and runs with:
#                                  a C++ compiler and the Rust crates (cc,
#                                  trybuild, and serde_json and clap for the
#                                  tool) from Debian's crate sources, which
#                                  .cargo/config.toml uses in place of crates.io
#   bash scripts/setup.sh [--all]  everything scripts/test-all.sh needs besides:
#                                  cmake, clang and its runtimes for the
#                                  sanitizers and libFuzzer (libclang-rt-dev:
#                                  clang only recommends them), the C++ test
#                                  libraries, Debian's rustc 1.63 (the oldest
#                                  compiler the suite runs on), and for the
#                                  builds in users' environments
#                                  (scripts/cxx-env-check.sh) g++ 11, libc++,
#                                  the aarch64 and mingw-w64 cross compilers
#                                  and Rust's standard library for
#                                  x86_64-pc-windows-gnu; mingw-w64, wine and
#                                  googletest's sources for
#                                  scripts/windows-check.sh; and Debian
#                                  bullseye's rustc 1.48, unpacked under target/.
set -euo pipefail

demo=(g++ librust-cc-dev librust-trybuild-dev librust-serde-json-dev librust-clap-dev)
all=(cmake clang libclang-rt-dev libgtest-dev libbenchmark-dev rustc cargo g++-11 libc++-dev libc++abi-dev
  g++-aarch64-linux-gnu g++-mingw-w64-x86-64-posix libstd-rust-dev-windows wine wine64 googletest valgrind make)
case "${1:---all}" in
  --demo) packages=("${demo[@]}") ;;
  --all) packages=("${demo[@]}" "${all[@]}") ;;
  *) echo "usage: bash scripts/setup.sh [--demo | --all]" >&2; exit 2 ;;
esac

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
if [ "${1:---all}" = --all ]; then
  # Debian bullseye's rustc 1.48, the oldest supported compiler, unpacked
  # under target/ (nothing installed system-wide): fetched once, then kept.
  bash "$(dirname "$0")/rustc-1.48.sh"
fi
