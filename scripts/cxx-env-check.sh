#!/usr/bin/env bash
# The macro crate built the way users' environments build it: with their own
# C++ compiler and flags, and under Cargo's and make's job limits.
#   1. tests/user-crate built and tested with each of the CXX / CXXFLAGS sets
#      below (flags written into CXX too, CRATE_CC_NO_DEFAULTS, Rust's own
#      coverage beside clang's, g++ 11's -Werror=maybe-uninitialized given to
#      the core itself), which must neither break the build nor give rustc a
#      macro library it cannot load; the libc++ builds must link
#      libc++'s runtime (with Debian's libc++, what the core uses of it is in
#      libc++abi) and no libstdc++, the others no shared libstdc++;
#   2. what reaches the core's command (a logging CXX wrapper): the flags that
#      choose the toolchain, from every form of CXXFLAGS and from CXX, and
#      none of the others; a change of -D inside CXX compiles again, the same
#      CXX again does not;
#   3. compilers that fail: a cross compiler given as CXX shows its own error
#      or names HOST_CXX, also for a Windows target; a compiler held to C++14
#      is said not to compile C++17; a flag given on purpose in
#      CAIRNMARK_CXXFLAGS, or added by the compiler itself, that leaves the
#      objects without machine code or calling an instrumentation's hook is
#      named, and a build after such a failure compiles again;
#   4. `-j1` and `make -j2` (make's jobserver, whose read end is non-blocking)
#      never run more C++ compilers at once than their limit, `-j4` runs the
#      units together (a logging CXX wrapper), and so does the build script
#      with a fifo jobserver and with NUM_JOBS=1 and 4 where it has none;
#   5. for x86_64-pc-windows-gnu (Debian's cargo and mingw-w64): a DLL that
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

# name|CXX|CXXFLAGS|the library (grep -E) NEEDED must (+) or must not (-)
# name|other variables (NAME=VALUE words)
sets=(
  "gcc-lto|g++|-O2 -flto|-libstdc\\+\\+|"
  "gcc-lto-auto|g++|-O2 -flto=auto|-libstdc\\+\\+|"
  "clang-lto-thin|clang++|-O2 -flto=thin|-libstdc\\+\\+|"
  "gcc-asan|g++|-fsanitize=address|-libasan|"
  "clang-asan|clang++|-fsanitize=address -fsanitize=undefined|-libstdc\\+\\+|"
  "clang-tsan-msan|clang++|-fsanitize=thread -fsanitize=memory -fsanitize=safe-stack|-libstdc\\+\\+|"
  "gcc-coverage|g++|--coverage|-libstdc\\+\\+|"
  "gcc-profile|g++|-O2 -fprofile-generate|-libstdc\\+\\+|"
  "clang-sancov|clang++|-fsanitize-coverage=trace-pc-guard|-libstdc\\+\\+|"
  "clang-sancov-8bit|clang++|-fsanitize-coverage=inline-8bit-counters,trace-cmp|-libstdc\\+\\+|"
  "gcc-sancov|g++|-fsanitize-coverage=trace-pc|-libstdc\\+\\+|"
  "clang-coverage-with-rust|clang++|-fprofile-instr-generate -fcoverage-mapping|-libstdc\\+\\+|RUSTFLAGS=-Cinstrument-coverage"
  "gcc-instrument|g++|-finstrument-functions -pg -fprofile-arcs -ftest-coverage|-libstdc\\+\\+|"
  "clang-xray|clang++|-fxray-instrument -mllvm -x86-asm-syntax=intel -Xclang -fno-pch-timestamp|-libstdc\\+\\+|"
  "gcc-hardened|g++|-O2 -fstack-protector-all -fcf-protection -ftrivial-auto-var-init=zero -D_FORTIFY_SOURCE=3 -D_GLIBCXX_ASSERTIONS -mindirect-branch=thunk-extern -fno-rtti|-libstdc\\+\\+|"
  "gcc-werror|g++|-O3 -Wall -Wextra -Werror -Werror=maybe-uninitialized|-libstdc\\+\\+|"
  "gcc11-werror|g++-11|-Wall -Werror|-libstdc\\+\\+|"
  # The warning g++ 11 gives at the core's -Og, asked for the core itself.
  "gcc11-core-werror|g++-11||-libstdc\\+\\+|CAIRNMARK_CXXFLAGS=-Werror=maybe-uninitialized"
  "clang-werror|clang++|-O3 -Wall -Werror -Weverything|-libstdc\\+\\+|"
  "clang-libcxx|clang++|-stdlib=libc++|+libc\\+\\+(abi)?|"
  "cxx-coverage|g++ --coverage|-O1|-libstdc\\+\\+|"
  "cxx-profile|g++ -fprofile-generate|-O1|-libstdc\\+\\+|"
  "cxx-plain-after|g++||-libstdc\\+\\+|"
  "cxx-libcxx|clang++ -stdlib=libc++||+libc\\+\\+(abi)?|"
  "no-defaults|g++|-O2|-libstdc\\+\\+|CRATE_CC_NO_DEFAULTS=1"
)
for set in "${sets[@]}"; do
  IFS='|' read -r name cxx flags expect extra <<<"$set"
  printf '\n-- %s: CXX="%s" CXXFLAGS="%s" %s\n' "$name" "$cxx" "$flags" "$extra"
  # shellcheck disable=SC2086 # $extra is NAME=VALUE words
  if ! env CXX="$cxx" CXXFLAGS="$flags" LLVM_PROFILE_FILE="$out/%p.profraw" $extra \
      cargo +stable test --quiet -p cairnmark-user --target-dir "$out/target" >"$out/$name.log" 2>&1; then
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
  if [ "${expect:0:1}" = + ] && grep -q '^libstdc++\.so' <<<"$(needed)"; then
    fail "$name: the macro library links libstdc++ as well as libc++"
  fi
done

# ---- 2. what reaches the core's command ------------------------------------

mkdir -p "$out/bin"
# A CXX that logs "start end arguments" of each run of the real compiler
# (probes too).
cat >"$out/bin/logging-c++" <<'SH'
#!/usr/bin/env bash
start=$EPOCHREALTIME
c++ "$@"
status=$?
echo "$start $EPOCHREALTIME $*" >>"$CXX_LOG"
exit $status
SH
chmod +x "$out/bin/logging-c++"

# logged_build LOG VAR=VALUE... : builds the macro crate with those variables
# and the logging CXX unless they name another; LOG gets its compiler runs.
logged_build() {
  local log=$1
  shift
  rm -f "$log"
  env CXX="$out/bin/logging-c++" CXX_LOG="$log" "$@" cargo +stable build -p cairnmark \
    --target-dir "$out/target" >"$log.out" 2>&1 || { cat "$log.out"; return 1; }
  touch "$log"
}

printf '\n-- the flags kept, from each variable cc reads\n'
host=$(rustc +stable -vV | awk '/^host:/ { print $2 }')
# Kept: the toolchain, target and library; each with its argument joined and
# as the next word.
keep='-DKEPT_D=1 -D KEPT_SPACED -UKEPT_U -isystem /tmp/kept-isystem -isystem/tmp/kept-joined -I /tmp/kept-i
  -idirafter /tmp/kept-after -B/usr/bin/ -march=x86-64 -mtune=generic -m64 -nostdinc++ -isystem /usr/include/c++/12
  -isystem /usr/include/x86_64-linux-gnu/c++/12 -isystem /usr/include/c++/12/backward'
drop='-O3 -g3 -Wall -Werror -fprofile-arcs -fsanitize=address -fsanitize-coverage=trace-pc -flto -pg
  -finstrument-functions -fno-rtti -fexceptions -include /tmp/dropped-include.h -Xlinker -Ldropped -fhardened-unknown'
n=0
for variable in CXXFLAGS "CXXFLAGS_$host" "CXXFLAGS_${host//-/_}" HOST_CXXFLAGS; do
  n=$((n + 1))
  logged_build "$out/flags-$n.log" "$variable=$keep $drop -DFORM_$n" || { fail "$variable: the build failed"; continue; }
  command=$(grep -m1 ' -c .*cairnmark_core_0' "$out/flags-$n.log" || true)
  for flag in $keep -DFORM_$n; do
    grep -qF -- " $flag " <<<"$command " || fail "$variable: the core's command lacks $flag"
  done
  for flag in $drop; do
    [ "$flag" = -include ] && continue
    ! grep -qF -- " $flag " <<<"$command " || fail "$variable: the core's command has $flag"
  done
done
echo "$command" | head -c 600; echo

printf '\n-- flags inside CXX\n'
# Kept and dropped as CXXFLAGS' are; a -D changed there compiles again, the
# same CXX again does not.
round=0
for value in 1 2 2; do
  round=$((round + 1))
  logged_build "$out/cxx-words.log" CXX="$out/bin/logging-c++ -O0 -DCXX_WORD=$value --coverage -fprofile-generate" ||
    { fail "CXX with words: the build failed"; continue; }
  units=$(grep -c ' -c .*cairnmark_core_' "$out/cxx-words.log" || true)
  command=$(grep -m1 ' -c .*cairnmark_core_0' "$out/cxx-words.log" || true)
  printf 'CXX with -DCXX_WORD=%s (round %s): %s units compiled\n' "$value" "$round" "$units"
  if [ "$round" = 3 ]; then
    [ "$units" = 0 ] || fail "the same CXX again: the core was compiled again"
    continue
  fi
  [ "$units" -ge 2 ] || fail "CXX with -DCXX_WORD=$value: the core was not compiled"
  grep -qF -- " -DCXX_WORD=$value " <<<"$command" || fail "CXX words: -DCXX_WORD=$value is not in the command"
  for flag in -O0 --coverage -fprofile-generate; do
    ! grep -qF -- " $flag " <<<"$command " || fail "CXX words: the core's command has $flag"
  done
done

# ---- 3. compilers that fail -----------------------------------------------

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
printf '\n-- a cross compiler as CXX, without cc'"'"'s flags\n'
CXX=aarch64-linux-gnu-g++ CRATE_CC_NO_DEFAULTS=1 expect_failure cross-no-defaults \
  'writes ELF objects for aarch64' "HOST_CXX or CXX_${host//-/_}"

printf '\n-- a global Windows compiler for a Windows target (Debian'"'"'s cargo)\n'
# The proc macro is built for the host: with CXX alone its core is compiled
# by the Windows compiler, and the build says in a few lines what to set;
# with HOST_CXX it builds.
# That cargo reads lock files up to version 3: it writes its own (the lock
# file is not kept in git).
rm -f Cargo.lock
if CXX=x86_64-w64-mingw32-g++ RUSTC=/usr/bin/rustc /usr/bin/cargo build -p cairnmark-user \
    --target x86_64-pc-windows-gnu --target-dir "$out/target-windows" >"$out/windows-cxx.log" 2>&1; then
  echo "built"
else
  grep -q "HOST_CXX or CXX_${host//-/_}" "$out/windows-cxx.log" || fail "windows CXX: the message lacks HOST_CXX"
  lines=$(wc -l <"$out/windows-cxx.log")
  [ "$lines" -le 30 ] || fail "windows CXX: $lines lines of output"
  grep -m1 'cairnmark: ' "$out/windows-cxx.log"
  CXX=x86_64-w64-mingw32-g++ HOST_CXX=g++ RUSTC=/usr/bin/rustc /usr/bin/cargo build -p cairnmark-user \
    --target x86_64-pc-windows-gnu --target-dir "$out/target-windows" >"$out/windows-host-cxx.log" 2>&1 ||
    { tail -n 20 "$out/windows-host-cxx.log"; fail "windows CXX with HOST_CXX=g++: the build failed"; }
fi

printf '\n-- a compiler held to C++14\n'
# C++17 in the core is then an error, and so is the probe's C++17 check.
printf '#!/bin/sh\nexec g++ "$@" -std=c++14 -pedantic-errors\n' >"$out/bin/g++-cxx14"
chmod +x "$out/bin/g++-cxx14"
CXX=$out/bin/g++-cxx14 expect_failure cxx14 'g\+\+-cxx14`.* does not compile C\+\+17' '!the command was'

printf '\n-- flags for the core itself that leave out the machine code or call a hook\n'
CXX=clang++ CAIRNMARK_CXXFLAGS="-O1 -emit-llvm" expect_failure bitcode \
  'do not define `cairnmark_(expand|output_free)`' 'without machine code' 'CAIRNMARK_CXXFLAGS \(`-O1 -emit-llvm`\)'
CAIRNMARK_CXXFLAGS=--coverage expect_failure gcov-on-purpose \
  'call `__gcov_[a-z_]*`, the hook of --coverage' 'CAIRNMARK_CXXFLAGS \(`--coverage`\)'
# A compiler that instruments by itself, whatever the flags.
printf '#!/bin/sh\nexec clang++ "$@" -fsanitize-coverage=trace-pc-guard\n' >"$out/bin/clang++-sancov"
chmod +x "$out/bin/clang++-sancov"
CXX=$out/bin/clang++-sancov expect_failure sancov-compiler \
  'call `__sanitizer_cov_trace_pc_guard[a-z_]*`, the hook of -fsanitize-coverage=' 'clang\+\+-sancov` does it itself'
# After those failures, nothing of them is reused.
if cargo_env test --quiet -p cairnmark-user >"$out/after-failure.log" 2>&1; then
  echo "after the failures: the user crate builds and passes"
else
  tail -n 20 "$out/after-failure.log"
  fail "after the failures: the user crate did not build or pass its tests"
fi

# ---- 4. Cargo's and make's job limits --------------------------------------

# most_at_once LOG: the largest number of compilers the log shows running at once.
most_at_once() {
  awk '{ print $1, 1; print $2, -1 }' "$1" | sort -g -k1,1 -k2,2 |
    awk '{ n += $2; if (n > most) most = n } END { print most + 0 }'
}

# check_limit NAME LOG LIMIT: the log shows two units or more, and never more
# than LIMIT compilers at once (at least two for a LIMIT of 4).
check_limit() {
  local name=$1 log=$2 limit=$3 units most
  units=$(grep -c ' -c ' "$log" || true)
  most=$(most_at_once "$log")
  printf -- '%s: %s compiler runs, %s units, at most %s at once\n' "$name" "$(wc -l <"$log")" "$units" "$most"
  [ "$units" -ge 2 ] || fail "$name: fewer than two units were compiled"
  [ "$most" -le "$limit" ] || fail "$name: $most compilers ran at once"
  [ "$limit" != 4 ] || [ "$most" -ge 2 ] || fail "$name: the units were compiled one after the other"
}

for jobs in 1 4; do
  # A fresh build directory for the crate, so that its C++ compiles again.
  rm -rf "$out"/target/debug/build/cairnmark-*
  logged_build "$out/jobs-$jobs.log" CARGO_BUILD_JOBS="$jobs" || { fail "-j$jobs: the build failed"; continue; }
  check_limit "-j$jobs" "$out/jobs-$jobs.log" "$jobs"
done

# make's jobserver, as a Makefile-driven build (distribution packaging) runs
# Cargo: GNU make 4.3 hands the read end of its pipe non-blocking.
printf 'all:\n\t+cargo +stable build -p cairnmark --manifest-path %s/Cargo.toml --target-dir %s/target\n' \
  "$PWD" "$out" >"$out/Makefile"
for jobs in 2; do
  rm -rf "$out"/target/debug/build/cairnmark-*
  rm -f "$out/make-$jobs.log"
  CXX="$out/bin/logging-c++" CXX_LOG="$out/make-$jobs.log" make -s -j"$jobs" -f "$out/Makefile" \
    >"$out/make-$jobs.out" 2>&1 || { cat "$out/make-$jobs.out"; fail "make -j$jobs: the build failed"; continue; }
  check_limit "make -j$jobs" "$out/make-$jobs.log" "$jobs"
done

# The build script's binary, from the builds above, run alone with the
# variables Cargo sets: a fifo jobserver (GNU make 4.4's form) holding one
# job besides the one the script holds, then no jobserver at all (as on
# Windows), where it keeps to NUM_JOBS.
script=$(ls -t "$out"/target/debug/build/cairnmark-*/build-script-main | head -n 1)
run_script() {
  local log=$1
  shift
  rm -rf "$out/no-jobserver" && mkdir -p "$out/no-jobserver"
  rm -f "$log"
  env -u CARGO_MAKEFLAGS -u MAKEFLAGS -u MFLAGS CARGO_MANIFEST_DIR="$PWD" OUT_DIR="$out/no-jobserver" \
    TARGET="$host" HOST="$host" OPT_LEVEL=0 DEBUG=false PROFILE=debug \
    RUSTC="$(rustup which --toolchain stable rustc)" CXX="$out/bin/logging-c++" \
    CXX_LOG="$log" "$@" "$script" >"$log.out" 2>&1 || { cat "$log.out"; return 1; }
}
rm -f "$out/fifo" && mkfifo "$out/fifo"
exec 7<>"$out/fifo"
printf '+' >&7
run_script "$out/fifo.log" NUM_JOBS=4 CARGO_MAKEFLAGS="-j --jobserver-auth=fifo:$out/fifo" &&
  check_limit "fifo jobserver of two" "$out/fifo.log" 2 || fail "fifo jobserver: the build script failed"
exec 7>&-
for jobs in 1 4; do
  run_script "$out/no-jobserver.log" NUM_JOBS="$jobs" &&
    check_limit "NUM_JOBS=$jobs, no jobserver" "$out/no-jobserver.log" "$jobs" ||
    fail "NUM_JOBS=$jobs: the build script failed"
done

# ---- 5. the C++ runtime on windows-gnu -------------------------------------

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
