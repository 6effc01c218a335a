#!/usr/bin/env bash
# Runs `cargo cairnmark fix` on the cases here (all, or those named), each
# copied to a scratch directory: stable clippy and the program before and
# after fix, then a second fix. Prints, per case, the diff fix made, the
# messages that are new after it, how the output changed, and a verdict:
# "fault" while fix still breaks the case, "ok" once it no longer does. A
# case with a file BROKEN does not build: fix must refuse it and change
# nothing.
#
#   bash tools/fixgen/cases/check.sh [NAME...]
set -uo pipefail
cd "$(dirname "$0")" || exit 2
cases_dir=$(pwd)
repo=$(cd ../../.. && pwd)
(cd "$repo" && cargo +stable build --quiet -p cargo-cairnmark) || exit 2
tool="$repo/target/debug/cargo-cairnmark"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
target="$scratch/target"
[ $# -gt 0 ] || set -- */ && set -- "${@%/}"
faults=0
for name in "$@"; do
  dir="$scratch/$name"
  cp -r "$cases_dir/$name" "$dir"
  mkdir -p "$dir/.cargo" && cp "$repo/.cargo/config.toml" "$dir/.cargo/"
  sed -i "s|path = \"../../../..\"|path = \"$repo\"|" "$dir/Cargo.toml"
  lint() { (cd "$dir" && cargo +stable clippy --all-targets --quiet --message-format=short --target-dir "$target" 2>&1 |
    grep '^src/' | sed -E 's/^([^:]*):[0-9]+:[0-9]+: /\1: /' | sort); }
  out() { (cd "$dir" && cargo +stable run --quiet --target-dir "$target" 2>/dev/null); }
  lint >"$scratch/lint-before"; out >"$scratch/out-before"
  cp -r "$dir" "$scratch/$name.orig"
  (cd "$dir" && "$tool" cairnmark fix --allow-dirty) >"$scratch/fix" 2>&1
  rc=$?
  # The uses fix says it left, and those audit then finds, as file:line.
  sed -n 's/^  \([^ ]*:[0-9]*\): .* \(always\|never\) holds (.*)$/\1/p' "$scratch/fix" | sort >"$scratch/left"
  (cd "$dir" && "$tool" cairnmark audit --format json 2>/dev/null) |
    sed -n 's/^{"file":"\([^"]*\)","line":\([0-9]*\),.*"verdict":"\(always\|never\)".*/\1:\2/p' | sort >"$scratch/audit"
  lint >"$scratch/lint-after"; out >"$scratch/out-after"
  cp -r "$dir" "$scratch/$name.fixed"
  (cd "$dir" && "$tool" cairnmark fix --allow-dirty) >/dev/null 2>&1
  echo "==== $name"
  (cd "$scratch" && diff -ru -x target -x .cargo -x Cargo.lock "$name.orig" "$name.fixed")
  verdict=ok
  if [ -f "$dir/BROKEN" ]; then
    # Made not to build: fix must refuse, and change nothing.
    [ "$rc" != 0 ] || { echo "fix exits 0 on a package that does not build"; verdict=fault; }
    diff -r -x target -x .cargo -x Cargo.lock "$scratch/$name.orig" "$scratch/$name.fixed" >/dev/null ||
      { echo "fix edited a package that does not build"; verdict=fault; }
    echo "$name: $verdict"
    [ "$verdict" = ok ] || faults=$((faults + 1))
    rm -rf "$dir" "$scratch/$name.orig" "$scratch/$name.fixed"
    continue
  fi
  if [ -f "$dir/src/orphan.rs" ]; then
    cmp -s "$scratch/$name.orig/src/orphan.rs" "$scratch/$name.fixed/src/orphan.rs" ||
      { echo "fix edited src/orphan.rs, which no module loads"; verdict=fault; }
  fi
  [ "$rc" = 0 ] || { echo "fix: exit status $rc"; cat "$scratch/fix"; verdict=fault; }
  # Less the files fix says no build reads, which it leaves alone with a note.
  sed -n 's/^note: \(.*\) holds uses, but no target.s module tree reaches it.*/\1/p' "$scratch/fix" >"$scratch/unread"
  if [ -s "$scratch/unread" ]; then
    grep -vF -f <(sed 's/$/:/' "$scratch/unread") "$scratch/audit" >"$scratch/audit-read" || true
    mv "$scratch/audit-read" "$scratch/audit"
  fi
  diff "$scratch/left" "$scratch/audit" >"$scratch/left-diff" ||
    { echo "uses fix lists as left (<), and where audit finds them after fix (>):"; cat "$scratch/left-diff"; verdict=fault; }
  new=$(comm -13 "$scratch/lint-before" "$scratch/lint-after")
  [ -z "$new" ] || { echo "new after fix:"; echo "$new"; verdict=fault; }
  diff "$scratch/out-before" "$scratch/out-after" >"$scratch/out-diff" ||
    { echo "output before (<) and after (>) fix:"; cat "$scratch/out-diff"; verdict=fault; }
  diff -r -x target "$scratch/$name.fixed" "$dir" >/dev/null ||
    { echo "a second fix changed it again"; verdict=fault; }
  echo "$name: $verdict"
  [ "$verdict" = ok ] || faults=$((faults + 1))
  rm -rf "$dir" "$scratch/$name.orig" "$scratch/$name.fixed"
done
echo "cases: $faults of $# still show the fault"
