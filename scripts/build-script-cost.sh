#!/usr/bin/env bash
# What compiling the build script costs: the instructions rustc executes for
# the build script's own crate (build/main.rs), counted by callgrind, in a
# debug build as a user's cold build compiles it (a dependency: not
# incremental).
#
# Usage: bash scripts/build-script-cost.sh [TOOLCHAIN]   (default: stable)
# Prints "build script compile: N instructions". Needs valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."
toolchain=${1:-stable}
out=$PWD/target/build-script-cost
rm -rf "$out"
mkdir -p "$out"
wrapper=$out/wrapper.sh
cat >"$wrapper" <<'WRAP'
#!/usr/bin/env bash
# Runs rustc under callgrind for the build script's crate only.
rustc=$1; shift
for arg in "$@"; do
    if [ "$arg" = build_script_main ]; then
        exec valgrind --tool=callgrind --callgrind-out-file="$COST_OUT/callgrind.out" \
            --dump-instr=no --collect-jumps=no "$rustc" "$@" 2>"$COST_OUT/valgrind.log"
    fi
done
exec "$rustc" "$@"
WRAP
chmod +x "$wrapper"
COST_OUT=$out CARGO_INCREMENTAL=0 RUSTC_WRAPPER=$wrapper CARGO_TARGET_DIR=$out/target \
    cargo "+$toolchain" build -q -p cairnmark >/dev/null 2>"$out/cargo.log" || {
    cat "$out/cargo.log" >&2
    exit 1
}
total=$(sed -n 's/^summary: //p' "$out/callgrind.out")
echo "build script compile: $total instructions"
