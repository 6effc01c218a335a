#!/usr/bin/env bash
# `cargo cairnmark fix` through the real compilers: the crate in
# cli/tests/fix-crate is built, run and tested on stable, nightly and Debian's
# rustc 1.63 before and after fix; each compiler must print the same before
# and after, the tests must pass after as before, stable clippy (warnings
# denied) must report the same lints before and after, the --dry-run diff must
# apply, the link src/shared.rs must stay a link, the uses fix lists as left
# must be those audit still finds, and a second fix must change nothing.
# The crate sits in a workspace whose root is above it, beside the module
# it loads by `#[path]` from outside the package (cli/tests/fix-outside).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
cargo +stable build --quiet -p cargo-cairnmark
tool="$repo/target/debug/cargo-cairnmark"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work="$scratch/work"
mkdir -p "$work/.cargo"
cp -r cli/tests/fix-crate "$work/crate"
cp -r cli/tests/fix-outside "$work/fix-outside"
cp .cargo/config.toml "$work/.cargo/config.toml"
sed -i -e "s|path = \"../../..\"|path = \"$repo\"|" -e '/^\[workspace\]$/d' "$work/crate/Cargo.toml"
printf '[workspace]\nmembers = ["crate"]\n' >"$work/Cargo.toml"
cd "$work/crate"

fail() { echo "fix-check: $*" >&2; exit 1; }

# What each compiler prints; the tests pass on stable and 1.63.
run_all() {
  cargo +stable run --quiet --target-dir "$scratch/t-stable" >"$scratch/$1-stable.txt"
  cargo +stable test --quiet --target-dir "$scratch/t-stable" >/dev/null
  RUSTFLAGS=-Zallow-features= cargo +nightly run --quiet --target-dir "$scratch/t-nightly" \
    >"$scratch/$1-nightly.txt"
  rm -f "$work/Cargo.lock"
  RUSTC=/usr/bin/rustc /usr/bin/cargo run --quiet --target-dir "$scratch/t-1.63" >"$scratch/$1-1.63.txt"
  RUSTC=/usr/bin/rustc /usr/bin/cargo test --quiet --target-dir "$scratch/t-1.63" >/dev/null
  rm -f "$work/Cargo.lock"
}

# The lints stable clippy reports with warnings denied, one per line, counted
# ("2 clippy::nonminimal_bool"): fix must add none and take none away.
lints() {
  cargo +stable clippy --quiet --message-format=json --target-dir "$scratch/t-clippy" -- -D warnings \
    >"$scratch/clippy-$1.json" 2>/dev/null || true
  grep -q '"reason":"build-finished"' "$scratch/clippy-$1.json" || fail "clippy did not finish ($1 fix)"
  { grep -o '"code":{"code":"[^"]*"' "$scratch/clippy-$1.json" || true; } |
    sed 's/.*"code":"//; s/"$//' | sort | uniq -c >"$scratch/lints-$1.txt"
  echo "fix-check: stable clippy $1 fix: $(tr -s ' \n' ' ' <"$scratch/lints-$1.txt")"
}

run_all before
lints before
git -C "$work" init --quiet . && git -C "$work" add -A &&
  git -C "$work" -c user.name=t -c user.email=t@t commit --quiet -m fixture
"$tool" cairnmark fix --dry-run >"$scratch/fix.diff" 2>"$scratch/dry-run.txt"
git -C "$work" apply --check "$scratch/fix.diff" || fail "the --dry-run diff does not apply"
"$tool" cairnmark fix >"$scratch/fix.txt"
cat "$scratch/fix.txt"
[ -L src/shared.rs ] || fail "src/shared.rs is no longer a symbolic link"
run_all after
lints after
for compiler in stable nightly 1.63; do
  diff -u "$scratch/before-$compiler.txt" "$scratch/after-$compiler.txt" ||
    fail "$compiler prints something else after fix"
done
diff -u "$scratch/lints-before.txt" "$scratch/lints-after.txt" ||
  fail "stable clippy reports other lints after fix"
# The item that opened the file goes with its line: the byte order mark
# starts the next one.
[ "$(head -c 10 src/bom.rs)" = $'\xef\xbb\xbf/// A f' ] ||
  { head -3 src/bom.rs >&2; fail "src/bom.rs does not start with its mark and the item kept"; }
# What fix left (file:line) is what audit still finds always or never holds.
left() { sed -n 's/^  \([^ ]*:[0-9]*\): .* \(always\|never\) holds (.*)$/\1/p' "$1" | sort; }
left_fixed=$(left "$scratch/fix.txt")
left_dry_run=$(left "$scratch/dry-run.txt")
found=$("$tool" cairnmark audit --format json |
  sed -n 's/^{"file":"\([^"]*\)","line":\([0-9]*\),.*"verdict":"\(always\|never\)".*/\1:\2/p' | sort)
[ -n "$left_fixed" ] || fail "fix lists no use it left"
[ "$left_fixed" = "$found" ] || fail "fix left $left_fixed; audit finds $found"
[ "$left_dry_run" = "$found" ] || fail "fix --dry-run left $left_dry_run; audit finds $found"
git -C "$work" add -A && git -C "$work" -c user.name=t -c user.email=t@t commit --quiet -m fixed
"$tool" cairnmark fix | grep -qx "fix: 0 files changed (rust-version 1.63)" ||
  { echo "fix-check: a second fix changed something" >&2; git -C "$work" diff >&2; exit 1; }
git -C "$work" diff --exit-code
# The three compilers keep different code, so each configuration was tried.
for other in nightly 1.63; do
  ! cmp -s "$scratch/before-stable.txt" "$scratch/before-$other.txt" ||
    fail "stable and $other keep the same code: a configuration is not tried"
done
echo "fix-check: stable, nightly and 1.63 each print the same before and after fix"
