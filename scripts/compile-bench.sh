#!/usr/bin/env bash
# Compile-time benchmark: what cairnmark adds to building a user's crate,
# measured against a proc macro that does nothing (bench/identity).
#
# Expansion: for each scenario, two generated crates that differ only in the
# macro crate they use (cairnmark or identity) are checked in turn, A B A B,
# ROUNDS times each (`touch src/main.rs; cargo check`, dependencies built).
# It prints the median wall time and the spread (min-max) of each, the ratio
# of the medians, and the median peak memory of the compiler.
#
# Cold build: the packaged cairnmark (and a minimal identity proc macro) built
# alone in a fresh target directory, build dependency included, COLD times
# each in turn, on all cores and pinned to two (`taskset -c 0,1`).
#
# C++ compile: the same cold build of cairnmark with the C++ compiler behind a
# wrapper that times each unit the build script compiles (user + sys CPU, and
# the wall time from the first unit's start to the last one's end), then the
# standard headers the core needs most, <optional> <string> <vector>
# <string_view> <cstdint> <cstring>, compiled alone with the same compiler and
# flags; the ratio of the two CPU times holds across machines. Where `perf`
# can count, it also gives both as instructions retired, which hold still on
# a busy machine.
#
# Usage: bash scripts/compile-bench.sh [expansion|cold|cxx|all] [ROUNDS] [COLD]
#   defaults: all 20 5; PROFILE=release measures expansion in release;
#   SCENARIOS="scope scope1k" checks only those.
# Needs GNU time (/usr/bin/time, Debian package `time`) for peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
what=${1:-all}
rounds=${2:-20}
cold=${3:-5}
profile=${PROFILE:-dev}
out=$root/target/compile-bench
mkdir -p "$out"

# ---- generated crates -------------------------------------------------------

# The crates use cairnmark as `cargo package` makes it, unpacked, as a user
# gets it from the registry: a path dependency on the repository itself would
# have Cargo walk the whole work tree on every check.
package() {
  cargo package -p cairnmark --allow-dirty --no-verify --quiet 2>/dev/null
  local crate
  crate=$(ls -t target/package/cairnmark-*.crate | head -n 1)
  if ! cmp -s "$crate" "$out/cairnmark.crate"; then
    rm -rf "$out/pkg"
    mkdir -p "$out/pkg"
    tar -xzmf "$crate" -C "$out/pkg"
    mv "$out/pkg/$(basename "$crate" .crate)" "$out/pkg/cairnmark"
    # Its own workspace, so that it also builds alone inside this repository.
    printf '\n[workspace]\n' >> "$out/pkg/cairnmark/Cargo.toml"
    cp "$crate" "$out/cairnmark.crate"
  fi
}

# make_crate NAME MACROS: writes $out/NAME using crate MACROS (cairnmark or
# identity) as `m`, with src/main.rs from stdin.
make_crate() {
  local dir="$out/$1" path
  case "$2" in
    cairnmark) path=$out/pkg/cairnmark ;;
    identity) path=$root/bench/identity ;;
  esac
  mkdir -p "$dir/src" "$dir/.cargo"
  cp .cargo/config.toml "$dir/.cargo/config.toml"
  cat > "$dir/Cargo.toml" <<TOML
[package]
name = "bench-$1"
version = "0.0.0"
edition = "2018"
publish = false

[dependencies]
m = { package = "$2", path = "$path" }

[workspace]
TOML
  # Keep the file (and so cargo's view of it) unchanged when it is the same.
  cat > "$dir/src/main.rs.new"
  if cmp -s "$dir/src/main.rs.new" "$dir/src/main.rs"; then rm "$dir/src/main.rs.new"
  else mv "$dir/src/main.rs.new" "$dir/src/main.rs"; fi
}

many() {  # 4,000 functions under since(1.34) and 2,000 cfg! calls
  for i in $(seq 4000); do
    printf '#[m::since(1.34)]\nfn f%d(x: u32) -> u32 { x.wrapping_mul(%d) }\n' "$i" "$i"
  done
  printf 'const FLAGS: [bool; 2000] = [\n'
  for _ in $(seq 2000); do printf '    m::cfg!(any(stable, nightly)),\n'; done
  printf '];\nfn main() {\n    println!("{}", FLAGS.len());\n'
  for i in $(seq 4000); do printf '    f%d(1);\n' "$i"; done
  printf '}\n'
}

# body ATTRIBUTE: 1,000 functions of about 30 tokens each, so about 30,000
# tokens; ATTRIBUTE (maybe empty) stands before the first statement of each.
body() {
  for i in $(seq 1000); do
    printf '    pub fn g%d(mut x: u64) -> u64 {\n' "$i"
    printf '        %s\n        x = x.wrapping_add(%d);\n        x ^ (x >> 3)\n    }\n' "$1" "$i"
  done
}

module() {  # ATTRIBUTE INNER [PRELUDE]: one module of about 30,000 tokens
  printf '#![allow(dead_code)]\n%s\n%s\nmod big {\n' "${3:-}" "$1"
  body "$2"
  printf '}\nfn main() { println!("{}", big::g1(1)); }\n'
}

single() {  # one macro call: the fixed cost of loading the macro library
  printf '#[m::since(1.34)]\nfn f() {}\nfn main() { f() }\n'
}

generate() {
  package
  for macros in cairnmark identity; do
    many | make_crate "many-$macros" "$macros"
    module '#[m::since(1.34)]' '' | make_crate "module-$macros" "$macros"
    single | make_crate "single-$macros" "$macros"
  done
  # scope: the identity crate gets what scope outputs, `cfg(all())` in place
  # of each of the 1,000 inner selectors, so the ratio is scope's own cost.
  if grep -q 'pub fn scope' src/lib.rs; then
    module '#[m::scope]' '' | make_crate scope-cairnmark cairnmark
    module '#[m::scope]' '' | make_crate scope-identity identity
    # scope knows its selectors by the crate's own name.
    module '#[m::scope]' '#[cairnmark::since(1.34)] let _unused = 0;' 'extern crate m as cairnmark;' |
      make_crate scope1k-cairnmark cairnmark
    module '#[m::scope]' '#[cfg(all())] let _unused = 0;' | make_crate scope1k-identity identity
  fi
}

# ---- measurement ------------------------------------------------------------

# stats FILE: "median min max" of the numbers in FILE, one per line.
stats() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.4f %.4f %.4f\n", m, v[1], v[NR] }'
}

# timed FILE COMMAND...: runs COMMAND, appends "seconds peak-KiB" to FILE.
timed() {
  local file=$1 start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$file.one" "$@" >/dev/null 2>"$file.err" || {
    cat "$file.err" >&2
    return 1
  }
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(cat "$file.one")" >> "$file"
}

check() {  # check NAME: one `cargo check` of crate NAME after a touch
  local flags=()
  [ "$profile" = release ] && flags=(--release)
  touch "$out/$1/src/main.rs"
  timed "$out/$1.times" cargo check --quiet "${flags[@]}" --manifest-path "$out/$1/Cargo.toml"
}

expansion() {
  local scenarios=(many module single)
  [ -d "$out/scope-cairnmark" ] && scenarios+=(scope scope1k)
  [ -n "${SCENARIOS:-}" ] && read -ra scenarios <<< "$SCENARIOS"
  printf '\nExpansion, cargo check (%s profile), %d alternating rounds: median (min-max) s, peak MiB\n' \
    "$profile" "$rounds"
  printf '%-9s %-24s %-24s %8s %10s\n' scenario cairnmark identity ratio 'peak +MiB'
  for s in "${scenarios[@]}"; do
    for m in cairnmark identity; do
      rm -f "$out/$s-$m.times"
      check "$s-$m" && rm -f "$out/$s-$m.times"  # warm-up: builds dependencies
    done
    for _ in $(seq "$rounds"); do
      check "$s-cairnmark"
      check "$s-identity"
    done
    local a b ma mb
    for m in cairnmark identity; do
      cut -d' ' -f1 "$out/$s-$m.times" > "$out/$s-$m.wall"
      cut -d' ' -f2 "$out/$s-$m.times" > "$out/$s-$m.peak"
    done
    read -r a amin amax < <(stats "$out/$s-cairnmark.wall")
    read -r b bmin bmax < <(stats "$out/$s-identity.wall")
    read -r ma _ _ < <(stats "$out/$s-cairnmark.peak")
    read -r mb _ _ < <(stats "$out/$s-identity.peak")
    printf '%-9s %-24s %-24s %8.3f %10.2f\n' "$s" "$a ($amin-$amax)" "$b ($bmin-$bmax)" \
      "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')" \
      "$(awk -v a="$ma" -v b="$mb" 'BEGIN { print (a - b) / 1024 }')"
  done
}

# The cold build's baseline: the identity macros alone, without the build
# script and build dependency that even out the expansion checks.
minimal_identity() {
  mkdir -p "$out/identity-min/src"
  cp bench/identity/src/lib.rs "$out/identity-min/src/lib.rs"
  cat > "$out/identity-min/Cargo.toml" <<TOML
[package]
name = "identity"
version = "0.0.0"
edition = "2018"
publish = false

[lib]
proc-macro = true

[workspace]
TOML
}

# cold_build LABEL PREFIX...: COLD fresh builds of cairnmark and identity, in turn.
cold_build() {
  local label=$1 dir="$out/cold-target" manifest
  shift
  rm -f "$out/cold-cairnmark.times" "$out/cold-identity.times"
  for _ in $(seq "$cold"); do
    for m in cairnmark identity; do
      case "$m" in
        cairnmark) manifest=$out/pkg/cairnmark/Cargo.toml ;;
        identity) manifest=$out/identity-min/Cargo.toml ;;
      esac
      rm -rf "$dir"
      timed "$out/cold-$m.times" "$@" cargo build --quiet --manifest-path "$manifest" \
        --target-dir "$dir"
    done
  done
  for m in cairnmark identity; do
    cut -d' ' -f1 "$out/cold-$m.times" > "$out/cold-$m.wall"
  done
  read -r a amin amax < <(stats "$out/cold-cairnmark.wall")
  read -r b bmin bmax < <(stats "$out/cold-identity.wall")
  printf '%-16s %-24s %-24s %8.2f\n' "$label" "$a ($amin-$amax)" "$b ($bmin-$bmax)" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
}

cold() {
  minimal_identity
  printf '\nCold build of the macro crate alone, fresh target directory, %d runs: median (min-max) s\n' "$cold"
  printf '%-16s %-24s %-24s %8s\n' cores cairnmark identity ratio
  cold_build "all ($(nproc))"
  cold_build "two (0,1)" taskset -c 0,1
}

# A wrapper named c++ (so that cc takes it for the compiler it wraps) that
# logs "start end user sys" per compile into $CXX_TIMES, and the arguments
# of the last one into $CXX_TIMES.args; other runs (cc's probes) pass through.
cxx_wrapper() {
  mkdir -p "$out/cxx-timer"
  cat > "$out/cxx-timer/c++" <<'SH'
#!/usr/bin/env bash
case " $* " in *" -c "*) ;; *) exec "$CXX_REAL" "$@" ;; esac
# Instructions retired (user mode), from `perf stat` when it can count; 0 otherwise.
instructions() { awk -F, '$3 ~ /^instructions/ { n = $1 } END { print n + 0 }' "$1" 2>/dev/null || echo 0; }
CXX_COUNT=
if [ -n "$CXX_PERF" ]; then CXX_COUNT="perf stat -x, -e instructions:u -o $CXX_TIMES.$$.count"; fi
start=$EPOCHREALTIME
$CXX_COUNT /usr/bin/time -f '%U %S' -o "$CXX_TIMES.$$" "$CXX_REAL" "$@"
status=$?
echo "$start $EPOCHREALTIME $(tail -n 1 "$CXX_TIMES.$$") $(instructions "$CXX_TIMES.$$.count")" >> "$CXX_TIMES"
rm -f "$CXX_TIMES.$$" "$CXX_TIMES.$$.count"
printf '%s\0' "$@" > "$CXX_TIMES.args"
exit $status
SH
  chmod +x "$out/cxx-timer/c++"
}

# headers_cpu PREFIX...: user + sys seconds of compiling the headers alone,
# with the arguments the wrapper logged last.
headers_cpu() {
  local args=() cmd=() i
  printf '#include <optional>\n#include <string>\n#include <vector>\n#include <string_view>\n#include <cstdint>\n#include <cstring>\n' \
    > "$out/headers.cpp"
  mapfile -d '' args < "$out/cxx.times.args"
  for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[i]}" in
      -c) cmd+=(-c "$out/headers.cpp"); i=$((i + 1)) ;;
      -o) cmd+=(-o "$out/headers.o"); i=$((i + 1)) ;;
      *) cmd+=("${args[i]}") ;;
    esac
  done
  "$@" /usr/bin/time -f '%U %S' -o "$out/headers.one" "$cxx_real" "${cmd[@]}"
  awk '{ printf "%.3f\n", $1 + $2 }' "$out/headers.one"
  if [ -n "$perf" ]; then
    perf stat -x, -e instructions:u -o "$out/headers.count" "$cxx_real" "${cmd[@]}"
    awk -F, '$3 ~ /^instructions/ { printf "%.0f\n", $1 / 1e6 }' "$out/headers.count" >> "$out/cxx.headers.count"
  fi
}

# cxx_build LABEL PREFIX...: COLD fresh builds of cairnmark through the
# wrapper, each followed by the headers alone.
cxx_build() {
  local label=$1 dir="$out/cold-target" run
  shift
  rm -f "$out/cxx.cpu" "$out/cxx.wall" "$out/cxx.headers" "$out/cxx.units" "$out/cxx.count" \
    "$out/cxx.headers.count"
  for run in $(seq "$cold"); do
    rm -rf "$dir" "$out/cxx.times"
    CXX="$out/cxx-timer/c++" CXX_REAL="$cxx_real" CXX_TIMES="$out/cxx.times" CXX_PERF="$perf" \
      "$@" cargo build --quiet --manifest-path "$out/pkg/cairnmark/Cargo.toml" --target-dir "$dir"
    awk '{ n += $5 } END { printf "%.0f\n", n / 1e6 }' "$out/cxx.times" >> "$out/cxx.count"
    awk '{ c += $3 + $4; if (!s || $1 < s) s = $1; if ($2 > e) e = $2 }
      END { printf "%.3f\n", c > "/dev/stderr"; printf "%.3f\n", e - s }' \
      "$out/cxx.times" >> "$out/cxx.wall" 2>> "$out/cxx.cpu"
    sort -g "$out/cxx.times" |
      awk '{ printf "%d %.3f %.3f\n", NR - 1, $3 + $4, $2 - $1 }' >> "$out/cxx.units"
    headers_cpu "$@" >> "$out/cxx.headers"
  done
  read -r c cmin cmax < <(stats "$out/cxx.cpu")
  read -r w wmin wmax < <(stats "$out/cxx.wall")
  read -r h hmin hmax < <(stats "$out/cxx.headers")
  printf '%-16s %-22s %-22s %-22s %8.1f\n' "$label" "$c ($cmin-$cmax)" "$w ($wmin-$wmax)" \
    "$h ($hmin-$hmax)" "$(awk -v a="$c" -v b="$h" 'BEGIN { print a / b }')"
  local unit
  for unit in $(cut -d' ' -f1 "$out/cxx.units" | sort -un); do
    awk -v u="$unit" '$1 == u { print $2 }' "$out/cxx.units" > "$out/cxx.unit"
    read -r c cmin cmax < <(stats "$out/cxx.unit")
    awk -v u="$unit" '$1 == u { print $3 }' "$out/cxx.units" > "$out/cxx.unit"
    read -r w wmin wmax < <(stats "$out/cxx.unit")
    printf '  unit %-9s %-22s %-22s\n' "$unit" "$c ($cmin-$cmax)" "$w ($wmin-$wmax)"
  done
  if [ -n "$perf" ]; then
    read -r c cmin cmax < <(stats "$out/cxx.count")
    read -r h hmin hmax < <(stats "$out/cxx.headers.count")
    printf '  instructions (millions): units %.0f, headers alone %.0f, ratio %.1f\n' "$c" "$h" \
      "$(awk -v a="$c" -v b="$h" 'BEGIN { print a / b }')"
  fi
}

cxx() {
  cxx_real=$(command -v "${CXX:-c++}")
  # Instruction counts hold still on a busy machine, where CPU seconds do
  # not; they need `perf` and a kernel that lets this user count.
  perf=
  if command -v perf >/dev/null && perf stat -x, -e instructions:u true >/dev/null 2>&1; then perf=1; fi
  cxx_wrapper
  printf '\nC++ compile of the core in the build script, %d cold builds: median (min-max) s\n' "$cold"
  printf '%-16s %-22s %-22s %-22s %8s\n' cores 'CPU (user+sys)' wall 'headers alone CPU' ratio
  cxx_build "all ($(nproc))"
  cxx_build "two (0,1)" taskset -c 0,1
  printf '(units in order of their start)\n'
}

generate
case "$what" in
  expansion) expansion ;;
  cold) cold ;;
  cxx) cxx ;;
  all) expansion; cold; cxx ;;
  *) echo "usage: $0 [expansion|cold|cxx|all] [ROUNDS] [COLD]" >&2; exit 2 ;;
esac
