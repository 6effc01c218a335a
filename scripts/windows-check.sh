#!/usr/bin/env bash
# Windows, as far as a Debian machine can go: mingw-w64 (posix threads) builds
# and wine runs.
#   1. the C++ unit tests with the tool's C++, cross-built by CMake
#      (cmake/mingw-w64-x86_64.cmake) and run under wine by CTest;
#   2. cargo-cairnmark cross-built for x86_64-pc-windows-gnu by Debian's cargo
#      and rustc 1.63, run under wine for --version and for one explain, whose
#      output must match the native tool's on the same crate: the Windows run
#      reads `cargo metadata` with the crate's paths in Windows form
#      (Z:\work\...), as Cargo gives them there;
#   3. the core linked into a DLL by the crate's own build script for
#      windows-gnu (a cdylib standing in for the proc macro, which Cargo only
#      builds for the host), and the tool's executable: neither may import
#      MinGW's runtime DLLs, which are not on a Windows user's PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=target/windows-check
mkdir -p "$out"

export WINEDEBUG=-all WINEPREFIX="$root/target/wine" WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
target=x86_64-pc-windows-gnu
export CARGO_TARGET_X86_64_PC_WINDOWS_GNU_LINKER=x86_64-w64-mingw32-gcc-posix
export CXX_x86_64_pc_windows_gnu=x86_64-w64-mingw32-g++-posix
export AR_x86_64_pc_windows_gnu=x86_64-w64-mingw32-ar
# Debian's winapi-x86_64-pc-windows-gnu (under clap's atty) comes without the
# import libraries the crate bundles; winapi then links MinGW's own.
export WINAPI_NO_BUNDLED_LIBRARIES=1
debian_cargo() { RUSTC=/usr/bin/rustc RUSTDOC=/usr/bin/rustdoc /usr/bin/cargo "$@"; }
fail() { echo "windows-check: $*" >&2; exit 1; }

# The MinGW runtime DLLs that `file` imports, one a line; nothing when none.
mingw_imports() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' |
    grep -iE '^(libstdc\+\+-6|libgcc_s_seh-1|libwinpthread-1)\.dll$' || true
}

echo "-- C++ unit tests, mingw-w64, under wine"
cmake -S . -B target/cmake/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCAIRNMARK_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build target/cmake/mingw -j2
ctest --test-dir target/cmake/mingw --output-on-failure

echo "-- cargo-cairnmark for $target, under wine"
# rustc 1.63's cargo reads lock files up to version 3 only.
rm -f Cargo.lock
debian_cargo build --target "$target" -p cargo-cairnmark --target-dir target/windows-gnu
exe=target/windows-gnu/$target/debug/cargo-cairnmark.exe
imports=$(mingw_imports "$exe")
[ -z "$imports" ] || fail "$exe imports MinGW's runtime: $imports"
version=$(wine "$exe" cairnmark --version | tr -d '\r')
[ "$version" = "cargo-cairnmark $(sed -n 's/^version = "\(.*\)"/\1/p' cli/Cargo.toml)" ] ||
  fail "--version printed '$version'"

# The same command on a crate, by the native tool and by the Windows one
# under wine, must print the same and exit alike. The Windows one reads
# `cargo metadata` as Cargo on Windows gives it: the same facts, each path
# under the repository as Z:\... (wine's drive for /), backslashes between
# its parts; a batch file hands it over in Cargo's place.
debian_cargo build -p cargo-cairnmark --target-dir target/rustc-1.63
native=target/rustc-1.63/debug/cargo-cairnmark
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
compare() {
  local name=$1 manifest=$2
  shift 2
  debian_cargo metadata --format-version 1 --no-deps --manifest-path "$manifest" |
    sed -e "s|\"$root|\"Z:$root|g" -e ':a' -e 's|\("Z:[^"/]*\)/|\1\\\\|' -e 'ta' >"$out/$name.json"
  grep -qF '"workspace_root":"Z:\\' "$out/$name.json" || fail "the metadata's paths were not rewritten"
  printf '@type "%s"\r\n' "$(windows_path "$root/$out/$name.json")" >"$out/$name.bat"
  local status=0 windows_status=0
  "$native" cairnmark "$@" --manifest-path "$manifest" >"$out/$name-native.out" 2>"$out/$name-native.err" ||
    status=$?
  CARGO=$(windows_path "$root/$out/$name.bat") wine "$exe" cairnmark "$@" \
    --manifest-path "$(printf '%s' "$manifest" | tr / '\\')" >"$out/$name-windows.out" 2>"$out/$name-windows.err" ||
    windows_status=$?
  grep -q 'cfg!\|since' "$out/$name-native.out" || fail "$name: the native tool found no uses"
  for stream in out err; do
    diff "$out/$name-native.$stream" "$out/$name-windows.$stream" ||
      fail "$name under wine differs from the native tool's on std$stream (above: < native, > wine)"
  done
  [ "$status" = "$windows_status" ] || fail "$name: exit status $windows_status under wine, $status natively"
  echo "$name: the same output under wine, exit status $status"
}
compare explain tests/user-crate/Cargo.toml explain --rustc 1.70.0
# The fixture's audit has findings, so it also follows the module trees
# (from the targets' paths) to tell the files no target builds.
compare audit cli/tests/audit-crate/Cargo.toml audit
grep -q 'so it is not built' "$out/audit-native.out" || fail "audit: no file outside the module trees"

echo "-- the core in a DLL, linked as the build script links it for $target"
dll=$out/dll
mkdir -p "$dll"
ln -sfn "$root/src" "$dll/src"
ln -sfn "$root/build" "$dll/build"
cat >"$dll/Cargo.toml" <<'EOF'
[package]
name = "cairnmark-dll-check"
version = "0.1.0"
edition = "2018"
build = "build/main.rs"

[lib]
crate-type = ["cdylib"]
path = "dll.rs"

[build-dependencies]
cc = "1.0"

[workspace]
EOF
cat >"$dll/dll.rs" <<'EOF'
//! Exports the address of the core's entry point, so that the linker keeps
//! the whole core and the parts of the C++ runtime it needs.
use std::os::raw::c_void;
extern "C" {
    fn cairnmark_expand(
        id: u32,
        args: *const c_void,
        item: u32,
        loader: *const c_void,
        ctx: *mut c_void,
        out: *mut c_void,
    ) -> i32;
}
#[no_mangle]
pub extern "C" fn cairnmark_dll_check() -> usize {
    cairnmark_expand as usize
}
EOF
(cd "$dll" && rm -f Cargo.lock && debian_cargo build --target "$target")
library=$dll/target/$target/debug/cairnmark_dll_check.dll
grep -q 'DLL Name: KERNEL32.dll' <<<"$(x86_64-w64-mingw32-objdump -p "$library")" ||
  fail "cannot read the imports of $library"
imports=$(mingw_imports "$library")
[ -z "$imports" ] || fail "the core's DLL imports MinGW's runtime: $imports"
echo "windows-check: passed"
