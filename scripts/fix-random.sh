#!/usr/bin/env bash
# `cargo cairnmark fix` on random crates (tools/fixgen), through stable rustc:
#
#   bash scripts/fix-random.sh [COUNT] [SEED]
#
# makes COUNT crates from SEED (300 from seed 1 by default, so that a failure
# reproduces), each with a rust-version between 1.48 and today's stable and
# uses of the macros in every position they may stand. Each crate is checked
# (no warning: the generator's promise), linted by clippy, built and run;
# then fixed; then linted, built and run again. A crate fails when fix exits
# non-zero, when it no longer builds, when it prints something else, when
# clippy or rustc reports a warning it did not report before, when fix
# edits src/orphan.rs (a file no module loads), when the uses fix lists as
# left are not those audit then finds, or when a second fix changes it
# again. A crate made not to build (a file BROKEN says so) fails when fix
# edits it or exits 0. The crates live in one workspace with one
# target directory, so cairnmark is compiled once and Cargo builds them in
# parallel; fix and the programs run in parallel too.
#
# Every failure is kept, with the crate before and after fix, the diff fix
# made and the compiler's messages, under the directory printed at the end,
# with a command that makes that crate alone again.
#
#   FIXGEN_FIRST=N      start at crate N (with COUNT 1: crate N alone)
#   FIXGEN_JOBS=N       parallel jobs (default 8)
#   FIXGEN_DIR=DIR      where the crates and failures go (default under /tmp)
#   FIXGEN_ALLOW_FAIL=1 report failures but exit 0
#   FIXGEN_ALLOW_REFUSED=1  pass where the only failures are refusals: fix's
#                       check after writing found a new message and put
#                       every file back, so the crate is as it was (what
#                       fix cannot do yet, reported; anything else fails)
#   FIXGEN_ARGS=--commas  every match arm with its comma, to look past the
#                       faults a block body without one brings out
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
count=${1:-300}
seed=${2:-1}
first=${FIXGEN_FIRST:-0}
jobs=${FIXGEN_JOBS:-8}
# Keyed by the checkout too, so that runs from two clones at once do not
# share (and delete) each other's crates or programs.
checkout=$(printf %s "$repo" | cksum | cut -d' ' -f1)
work=${FIXGEN_DIR:-/tmp/cairnmark-fix-random/$checkout-$seed-$first-$count${FIXGEN_ARGS:+-commas}}
target=${FIXGEN_TARGET:-/tmp/cairnmark-fix-random/$checkout-target}

stable=$(rustc +stable --version | sed -n 's/^rustc 1\.\([0-9]*\)\..*/\1/p')
[ -n "$stable" ] || { echo "fix-random: cannot read the version of rustc +stable" >&2; exit 2; }
cargo +stable build --quiet -p cargo-cairnmark
cargo +stable build --quiet --release --manifest-path tools/fixgen/Cargo.toml --target-dir target/fixgen
tool="$repo/target/debug/cargo-cairnmark"
gen="$repo/target/fixgen/release/cairnmark-fixgen"

# The crates' own build products are removed when the run ends (cairnmark's
# stay, for the next run): every seed makes crates of other names, and
# their products would fill the disk run after run.
export CARGO_INCREMENTAL=0
forget_crates() {
  [ -d "$target/debug" ] || return 0
  find "$target/debug" -maxdepth 2 -name "fixgen[-_]${seed}[-_]*" -exec rm -rf {} + 2>/dev/null || true
}
forget_crates
trap forget_crates EXIT

rm -rf "$work"
mkdir -p "$work/ws/.cargo" "$work/state" "$work/failures"
ws="$work/ws"
cp .cargo/config.toml "$ws/.cargo/config.toml"
"$gen" --repo "$repo" --out "$ws" --seed "$seed" --first "$first" --count "$count" --stable "$stable" ${FIXGEN_ARGS:-}
crates=$(seq "$first" $((first + count - 1)) | sed 's/^/c/')
{
  printf '[workspace]\nresolver = "2"\nmembers = [\n'
  for c in $crates; do printf '    "%s",\n' "$c"; done
  printf ']\n'
} >"$ws/Cargo.toml"
cp -r "$ws" "$work/orig"

cargo_ws() {
  (cd "$ws" && cargo +stable "$@" --keep-going --message-format=short --target-dir "$target" -j"$jobs")
}

# The messages about each crate's own files, without their lines and columns
# (fix moves code), one file per crate: state/cN.<name>.
messages() {
  local log=$1 name=$2
  for c in $crates; do
    { grep "^$c/" "$log" || true; } | sed -E 's/^([^:]*):[0-9]+:[0-9]+: /\1: /' | sort >"$work/state/$c.$name"
  done
}

# Each program's output, or why there is none.
run_all() {
  local name=$1
  export work target name seed
  printf '%s\n' $crates | xargs -P "$jobs" -I{} sh -c '
    bin="$target/debug/fixgen-$seed-$(echo {} | cut -c2-)"
    if [ -x "$bin" ]; then timeout 20 "$bin" >"$work/state/{}.$name.out" 2>&1 || echo "exit status $?" >>"$work/state/{}.$name.out"
    else echo "not built" >"$work/state/{}.$name.out"; fi'
}

remove_binaries() {
  for c in $crates; do rm -f "$target/debug/fixgen-$seed-${c#c}"; done
}

fix_all() {
  local name=$1
  export tool ws work name
  printf '%s\n' $crates | xargs -P "$jobs" -I{} sh -c '
    cd "$ws/{}" && "$tool" cairnmark fix --allow-dirty >"$work/state/{}.$name.stdout" 2>"$work/state/{}.$name.stderr"
    echo $? >"$work/state/{}.$name.rc"'
}

# What audit finds still always or never holds after fix (file:line), to
# hold against the uses fix says it left.
audit_all() {
  export tool ws work
  printf '%s\n' $crates | xargs -P "$jobs" -I{} sh -c '
    cd "$ws/{}" && "$tool" cairnmark audit --format json 2>/dev/null |
      sed -n "s/^{\"file\":\"\([^\"]*\)\",\"line\":\([0-9]*\),.*\"verdict\":\"\(always\|never\)\".*/\1:\2/p" |
      sed "s|^{}/||" | sort >"$work/state/{}.audit"'
}

# What audit finds for crate $1, less the files fix says no build reads
# (which it leaves alone, said in a note).
audited() {
  local s="$work/state/$1" unread
  unread=$(sed -n "s|^note: $1/\(.*\) holds uses, but no target's module tree reaches it.*|\1|p" "$s.fix1.stdout" "$s.fix1.stderr")
  if [ -z "$unread" ]; then
    cat "$s.audit"
  else
    grep -vF -f <(printf '%s:\n' $unread) "$s.audit" || true
  fi
}

# The uses fix says it left, as file:line.
left() {
  sed -n 's/^  \([^ ]*:[0-9]*\): .* \(always\|never\) holds (.*)$/\1/p' "$@" | sed 's|^c[0-9]*/||' | sort
}

echo "fix-random: $count crates of seed $seed from crate $first in $ws"
cargo_ws check --all-targets >"$work/check-before.log" 2>&1 || true
messages "$work/check-before.log" check
cargo_ws clippy --all-targets >"$work/clippy-before.log" 2>&1 || true
messages "$work/clippy-before.log" before
remove_binaries
cargo_ws build >"$work/build-before.log" 2>&1 || true
run_all before

fix_all fix1
cp -r "$ws" "$work/fixed"
audit_all
cargo_ws clippy --all-targets >"$work/clippy-after.log" 2>&1 || true
messages "$work/clippy-after.log" after
remove_binaries
cargo_ws build >"$work/build-after.log" 2>&1 || true
messages "$work/build-after.log" build
run_all after
fix_all fix2

failed=0
: >"$work/failures.txt"
for c in $crates; do
  s="$work/state/$c"
  reasons=()
  if [ -f "$work/orig/$c/BROKEN" ]; then
    # Made not to build: fix must say so and change nothing.
    grep -q ': error' "$s.check" || reasons+=("generator: a crate made not to build builds")
    [ "$(cat "$s.fix1.rc")" != 0 ] || reasons+=("broken: fix exits 0 on a package that does not build")
    diff -r "$work/orig/$c" "$work/fixed/$c" >/dev/null ||
      reasons+=("broken: fix edited a package that does not build")
  elif [ -s "$s.check" ]; then
    reasons+=("generator: the crate does not build clean before fix")
  elif [ "$(cat "$s.fix1.rc")" = 1 ] && grep -q "every file is put back as it was" "$s.fix1.stderr" &&
    diff -r "$work/orig/$c" "$work/fixed/$c" >/dev/null; then
    # Refused: the crate is as it was; what was new is the class.
    new_message=$(sed -n '/the compiler now reports what it did not before/{n;p;q}' "$s.fix1.stderr")
    reasons+=("refused: fix's check put every file back (${new_message:-a new message})")
  else
    if [ -f "$work/orig/$c/src/orphan.rs" ]; then
      cmp -s "$work/orig/$c/src/orphan.rs" "$work/fixed/$c/src/orphan.rs" ||
        reasons+=("unread file: fix edited src/orphan.rs, which no module loads")
    fi
    [ "$(cat "$s.fix1.rc")" = 0 ] || reasons+=("fix: exit status $(cat "$s.fix1.rc")")
    grep -q ': error' "$s.after" "$s.build" && reasons+=("build: the crate no longer builds after fix")
    new=$(comm -13 "$s.before" "$s.after" | grep -v ': error' || true)
    [ -z "$new" ] || reasons+=("warning: a new warning after fix")
    cmp -s "$s.before.out" "$s.after.out" || reasons+=("output: the program prints something else after fix")
    diff -r "$work/fixed/$c" "$ws/$c" >/dev/null || reasons+=("second run: a second fix changed the crate again")
    [ "$(left "$s.fix1.stdout" "$s.fix1.stderr")" = "$(audited "$c")" ] ||
      reasons+=("left list: the uses fix lists as left are not where audit finds them")
  fi
  [ ${#reasons[@]} -eq 0 ] && continue
  failed=$((failed + 1))
  keep="$work/failures/$c"
  mkdir -p "$keep"
  cp -r "$work/orig/$c" "$keep/before"
  cp -r "$work/fixed/$c" "$keep/after"
  (cd "$work" && diff -ruN "orig/$c" "fixed/$c" >"$keep/fix.diff") || true
  (cd "$work" && diff -ruN "fixed/$c" "ws/$c" >"$keep/second-fix.diff") || true
  {
    printf '%s\n' "${reasons[@]}"
    echo "repro: ${FIXGEN_ARGS:+FIXGEN_ARGS=$FIXGEN_ARGS }FIXGEN_FIRST=${c#c} bash scripts/fix-random.sh 1 $seed"
    echo "--- fix: stdout, stderr"
    cat "$s.fix1.stdout" "$s.fix1.stderr"
    echo "--- errors and new warnings after fix (file: message)"
    { grep ': error' "$s.after" "$s.build" -h || true; } | sort -u
    comm -13 "$s.before" "$s.after" | grep -v ': error' || true
    echo "--- uses fix lists as left / what audit finds after fix"
    diff <(left "$s.fix1.stdout" "$s.fix1.stderr") <(audited "$c") || true
    echo "--- output before / after"
    diff "$s.before.out" "$s.after.out" || true
    [ ! -s "$s.check" ] || { echo "--- check before fix"; cat "$s.check"; }
  } >"$keep/report.txt"
  printf '%s: %s\n' "$c" "$(printf '%s; ' "${reasons[@]}")" >>"$work/failures.txt"
done

if [ "$failed" = 0 ]; then
  echo "fix-random: all $count crates build, print the same and warn no more after fix, and a second fix changes nothing"
  exit 0
fi
head -20 "$work/failures.txt"
[ "$failed" -le 20 ] || echo "... (all $failed in $work/failures.txt)"
echo "fix-random: $failed of $count crates failed; each kept with its report.txt and fix.diff in $work/failures"
echo "fix-random: by class:"
sed 's/^c[0-9]*: //; s/; /\n/g' "$work/failures.txt" | sed '/^$/d' | sort | uniq -c | sort -rn
refused=$(grep -c "^c[0-9]*: refused: [^;]*; $" "$work/failures.txt" || true)
if [ "${FIXGEN_ALLOW_REFUSED:-0}" = 1 ] && [ "$refused" = "$failed" ]; then
  echo "fix-random: FIXGEN_ALLOW_REFUSED=1: every failure is a refusal that left the crate as it was; exit 0"
  exit 0
fi
if [ "${FIXGEN_ALLOW_FAIL:-0}" = 1 ]; then
  echo "fix-random: FIXGEN_ALLOW_FAIL=1: failures reported, exit 0"
  exit 0
fi
exit 1
