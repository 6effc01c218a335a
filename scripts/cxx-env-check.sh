#!/usr/bin/env bash
# The macro crate built the way users' environments build it: with their own
# C++ compiler and flags, and under Cargo's job limit.
#   1. tests/user-crate built and tested with each of the CXX / CXXFLAGS sets
#      below, which must neither break the build nor give rustc a macro
#      library it cannot load (LTO, sanitizers, coverage, -Werror, libc++);
#      the libc++ build must link libc++'s runtime (with Debian's libc++,
#      what the core uses of it is in libc++abi) and no libstdc++, the others
#      no shared libstdc++;
#   2. compilers that fail: a cross compiler given as CXX shows its own error
#      and the command, a compiler held to C++14 is said not to compile C++17,
#      and a flag that leaves the objects without machine code is named;
#   3. `-j1` never runs two C++ compilers at once, `-j4` runs the units
#      together (a logging CXX wrapper), and so does the build script with
#      NUM_JOBS=1 and 4 where it has no jobserver;
#   4. for x86_64-pc-windows-gnu (Debian's cargo and mingw-w64): a DLL that
#      links C++ compiled by the build script's code imports no MinGW runtime
#      DLL (libstdc++, libgcc_s, libwinpthread).
# Stable, and Debian's cargo for the Windows target. Usage: bash scripts/cxx-env-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/target/cxx-env
mkdir -p "$out"
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

# One target directory for all: a change of CXX or CXXFLAGS reruns the build
# script, which compiles the C++ again for the new command.
cargo_env() { cargo +stable "$@" --target-dir "$out/target"; }

# The NEEDED entries of the proc-macro library last built.
needed() {
  local lib
  lib=$(ls -t "$out"/target/debug/deps/libcairnmark-*.so | head -n 1)
  readelf -d "$lib" | awk '/NEEDED/ { print $NF }' | tr -d '[]'
}

# ---- 1. flag sets that must build and load ---------------------------------

# name|CXX|CXXFLAGS|the library (grep -E) NEEDED must (+) or must not (-) name
sets=(
  "gcc-lto|g++|-O2 -flto|-libstdc\\+\\+"
  "gcc-lto-auto|g++|-O2 -flto=auto|-libstdc\\+\\+"
  "clang-lto-thin|clang++|-O2 -flto=thin|-libstdc\\+\\+"
  "gcc-asan|g++|-fsanitize=address|-libasan"
  "clang-asan|clang++|-fsanitize=address -fsanitize=undefined|-libstdc\\+\\+"
  "gcc-coverage|g++|--coverage|-libstdc\\+\\+"
  "gcc-profile|g++|-O2 -fprofile-generate|-libstdc\\+\\+"
  "gcc-werror|g++|-O3 -Wall -Werror|-libstdc\\+\\+"
  "clang-werror|clang++|-O3 -Wall -Werror|-libstdc\\+\\+"
  "clang-libcxx|clang++|-stdlib=libc++|+libc\\+\\+(abi)?"
)
for set in "${sets[@]}"; do
  IFS='|' read -r name cxx flags expect <<<"$set"
  printf '\n-- %s: CXX=%s CXXFLAGS="%s"\n' "$name" "$cxx" "$flags"
  if ! CXX=$cxx CXXFLAGS=$flags cargo_env test --quiet -p cairnmark-user >"$out/$name.log" 2>&1; then
    tail -n 30 "$out/$name.log"
    fail "$name: the user crate did not build or pass its tests"
    continue
  fi
  libs=$(needed | tr '\n' ' ')
  echo "NEEDED: $libs"
  library=${expect:1}
  case "$expect" in
    +*) grep -qE "^$library\.so" <<<"$(needed)" || fail "$name: the macro library does not link $library" ;;
    -*) ! grep -qE "^$library\.so" <<<"$(needed)" || fail "$name: the macro library links $library" ;;
  esac
  if [ "$name" = clang-libcxx ] && grep -q '^libstdc++\.so' <<<"$(needed)"; then
    fail "$name: the macro library links libstdc++ as well as libc++"
  fi
done

# ---- 2. compilers that fail ------------------------------------------------

# expect_failure NAME PATTERN... : the build of the macro crate with the
# environment given before it fails, and its output has every PATTERN
# (grep -E); a PATTERN starting with ! must not be there.
expect_failure() {
  local name=$1 pattern
  shift
  if cargo_env build -p cairnmark >"$out/$name.log" 2>&1; then
    fail "$name: the build succeeded"
    return
  fi
  for pattern in "$@"; do
    if [ "${pattern:0:1}" = '!' ]; then
      ! grep -qE -- "${pattern:1}" "$out/$name.log" || fail "$name: the output has '${pattern:1}'"
    else
      grep -qE -- "$pattern" "$out/$name.log" || fail "$name: the output lacks '$pattern'"
    fi
  done
  sed -n '/cairnmark/,$p' "$out/$name.log" | head -n 12
}

printf '\n-- a cross compiler as CXX\n'
CXX=aarch64-linux-gnu-g++ expect_failure cross \
  "unrecognized command-line option .*-m64" \
  'the command was' 'aarch64-linux-gnu-g\+\+ .*-std=c\+\+17 -c .*cairnmark_core_0\.cpp' \
  '!does not compile C\+\+17'

printf '\n-- a compiler held to C++14\n'
mkdir -p "$out/bin"
# C++17 in the core is then an error, and so is the probe's C++17 check.
printf '#!/bin/sh\nexec g++ "$@" -std=c++14 -pedantic-errors\n' >"$out/bin/g++-cxx14"
chmod +x "$out/bin/g++-cxx14"
CXX=$out/bin/g++-cxx14 expect_failure cxx14 'g\+\+-cxx14`.* does not compile C\+\+17' '!the command was'

printf '\n-- a flag that leaves out the machine code\n'
CXX=clang++ CXXFLAGS="-O1 -emit-llvm" expect_failure bitcode \
  'do not define `cairnmark_(expand|output_free)`' 'the flag `-emit-llvm` from CXXFLAGS'

# ---- 3. Cargo's job limit --------------------------------------------------

# A CXX that logs "start end" of each run of the real compiler (probes too).
cat >"$out/bin/logging-c++" <<'SH'
#!/usr/bin/env bash
start=$EPOCHREALTIME
c++ "$@"
status=$?
echo "$start $EPOCHREALTIME $*" >>"$CXX_LOG"
exit $status
SH
chmod +x "$out/bin/logging-c++"

# most_at_once LOG: the largest number of compilers the log shows running at once.
most_at_once() {
  awk '{ print $1, 1; print $2, -1 }' "$1" | sort -g -k1,1 -k2,2 |
    awk '{ n += $2; if (n > most) most = n } END { print most + 0 }'
}

for jobs in 1 4; do
  rm -f "$out/jobs-$jobs.log"
  # A fresh build directory for the crate, so that its C++ compiles again.
  rm -rf "$out"/target/debug/build/cairnmark-*
  CXX=$out/bin/logging-c++ CXX_LOG=$out/jobs-$jobs.log \
    cargo_env build -j"$jobs" -p cairnmark >"$out/jobs-$jobs.out" 2>&1 ||
    { cat "$out/jobs-$jobs.out"; fail "-j$jobs: the build failed"; continue; }
  units=$(grep -c ' -c ' "$out/jobs-$jobs.log" || true)
  most=$(most_at_once "$out/jobs-$jobs.log")
  printf -- '-j%s: %s compiler runs, %s units, at most %s at once\n' \
    "$jobs" "$(wc -l <"$out/jobs-$jobs.log")" "$units" "$most"
  [ "$units" -ge 2 ] || fail "-j$jobs: fewer than two units were compiled"
  if [ "$jobs" = 1 ]; then
    [ "$most" = 1 ] || fail "-j1: $most compilers ran at once"
  else
    [ "$most" -ge 2 ] || fail "-j4: the units were compiled one after the other"
  fi
done

# Without a jobserver (as on Windows) the script keeps to NUM_JOBS: its
# binary, from the build above, run alone with the variables Cargo sets.
script=$(ls -t "$out"/target/debug/build/cairnmark-*/build-script-main | head -n 1)
host=$(rustc +stable -vV | awk '/^host:/ { print $2 }')
for jobs in 1 4; do
  rm -rf "$out/no-jobserver" && mkdir -p "$out/no-jobserver"
  env -u CARGO_MAKEFLAGS -u MAKEFLAGS -u MFLAGS CARGO_MANIFEST_DIR="$PWD" OUT_DIR="$out/no-jobserver" \
    TARGET="$host" HOST="$host" NUM_JOBS=$jobs OPT_LEVEL=0 DEBUG=false PROFILE=debug \
    RUSTC="$(rustup which --toolchain stable rustc)" CXX="$out/bin/logging-c++" \
    CXX_LOG="$out/no-jobserver.log" "$script" >"$out/no-jobserver.out" 2>&1 ||
    { cat "$out/no-jobserver.out"; fail "NUM_JOBS=$jobs: the build script failed"; continue; }
  most=$(most_at_once "$out/no-jobserver.log")
  rm -f "$out/no-jobserver.log"
  printf 'NUM_JOBS=%s, no jobserver: at most %s at once\n' "$jobs" "$most"
  if [ "$jobs" = 1 ]; then
    [ "$most" = 1 ] || fail "NUM_JOBS=1: $most compilers ran at once"
  else
    [ "$most" -ge 2 ] && [ "$most" -le 4 ] || fail "NUM_JOBS=4: $most compilers ran at once"
  fi
done

# ---- 4. the C++ runtime on windows-gnu -------------------------------------

# Proc macros are built for the host, so the crate's own library cannot be
# built for Windows here: a DLL crate whose build script is the one of the
# crate (build/*.rs) stands in for it, with C++ that needs libstdc++, its
# unwinder and threads.
printf '\n-- windows-gnu: the runtime linked into the DLL\n'
dll=$out/windows-dll
mkdir -p "$dll/src" "$dll/.cargo"
cp .cargo/config.toml "$dll/.cargo/config.toml"
cat >"$dll/Cargo.toml" <<TOML
[package]
name = "cxx-dll"
version = "0.0.0"
edition = "2018"
publish = false

[lib]
crate-type = ["cdylib"]

[build-dependencies]
cc = "1.0"

[workspace]
TOML
cat >"$dll/build.rs" <<RUST
#[path = "$PWD/build/cpp.rs"]
#[allow(dead_code)]
mod cpp;
#[path = "$PWD/build/jobs.rs"]
mod jobs;
#[path = "$PWD/build/objects.rs"]
mod objects;

fn main() {
    let root = std::path::PathBuf::from(std::env::var_os("CARGO_MANIFEST_DIR").unwrap());
    let sources = cpp::source_files(&root.join("src")).unwrap();
    let core = cpp::Core {
        out_dir: std::path::PathBuf::from(std::env::var_os("OUT_DIR").unwrap()),
        root,
        include_dirs: &[],
        units: &[&["entry.cpp"]],
        defines: &[],
        sources: &sources,
        exceptions: true,
        entry_points: &["cairnmark_expand"],
    };
    if let Err(message) = core.build() {
        eprintln!("{}", message);
        std::process::exit(1);
    }
}
RUST
cat >"$dll/src/entry.cpp" <<'CPP'
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

static std::mutex lock;

extern "C" int cairnmark_expand(int n) {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<std::string> texts;
  try {
    for (int i = 0; i < n; ++i) texts.push_back(std::to_string(i));
    if (n > 1000) throw std::length_error("too many");
  } catch (const std::exception&) {
    return -1;
  }
  return static_cast<int>(texts.size());
}
CPP
cat >"$dll/src/lib.rs" <<'RUST'
extern "C" {
    fn cairnmark_expand(n: i32) -> i32;
}

#[no_mangle]
pub extern "C" fn expand(n: i32) -> i32 {
    unsafe { cairnmark_expand(n) }
}
RUST
if ! (cd "$dll" && RUSTC=/usr/bin/rustc /usr/bin/cargo build --quiet --target x86_64-pc-windows-gnu \
      >"$out/windows-dll.log" 2>&1); then
  cat "$out/windows-dll.log"
  fail "windows-gnu: the DLL did not build"
else
  imports=$(objdump -p "$dll/target/x86_64-pc-windows-gnu/debug/cxx_dll.dll" | awk '/DLL Name/ { print $3 }')
  echo "imports: $(tr '\n' ' ' <<<"$imports")"
  [ -n "$imports" ] || fail "windows-gnu: objdump shows no imports at all"
  ! grep -qiE '^lib(stdc\+\+|gcc_s|winpthread)' <<<"$imports" ||
    fail "windows-gnu: the DLL imports a MinGW runtime DLL"
fi

if [ "$failures" -gt 0 ]; then
  echo "cxx-env-check: $failures failed"
  exit 1
fi
echo "cxx-env-check: all passed"
