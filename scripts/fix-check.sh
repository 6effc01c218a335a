#!/usr/bin/env bash
# `cargo cairnmark fix` through the real compilers: the crate in
# cli/tests/fix-crate is built and run on stable, nightly and Debian's rustc
# 1.63 before and after fix; each compiler must print the same before and
# after, stable clippy (warnings denied) must report the same lints before and
# after, audit must then find no use that always or never holds, and a second
# fix must change nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
cargo +stable build --quiet -p cargo-cairnmark
tool="$repo/target/debug/cargo-cairnmark"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r cli/tests/fix-crate "$scratch/crate"
mkdir -p "$scratch/crate/.cargo"
cp .cargo/config.toml "$scratch/crate/.cargo/config.toml"
sed -i "s|path = \"../../..\"|path = \"$repo\"|" "$scratch/crate/Cargo.toml"
cd "$scratch/crate"

# What each compiler prints.
run_all() {
  cargo +stable run --quiet --target-dir "$scratch/t-stable" >"$scratch/$1-stable.txt"
  RUSTFLAGS=-Zallow-features= cargo +nightly run --quiet --target-dir "$scratch/t-nightly" \
    >"$scratch/$1-nightly.txt"
  rm -f Cargo.lock
  RUSTC=/usr/bin/rustc /usr/bin/cargo run --quiet --target-dir "$scratch/t-1.63" >"$scratch/$1-1.63.txt"
  rm -f Cargo.lock
}

# The lints stable clippy reports with warnings denied, one per line, counted
# ("2 clippy::nonminimal_bool"): fix must add none and take none away.
lints() {
  cargo +stable clippy --quiet --message-format=json --target-dir "$scratch/t-clippy" -- -D warnings 2>/dev/null |
    grep -o '"code":{"code":"[^"]*"' | sed 's/.*"code":"//; s/"$//' | sort | uniq -c >"$scratch/lints-$1.txt" || true
}

run_all before
lints before
git init --quiet . && git add -A && git -c user.name=t -c user.email=t@t commit --quiet -m fixture
"$tool" cairnmark fix
run_all after
lints after
for compiler in stable nightly 1.63; do
  diff -u "$scratch/before-$compiler.txt" "$scratch/after-$compiler.txt" ||
    { echo "fix-check: $compiler prints something else after fix" >&2; exit 1; }
done
diff -u "$scratch/lints-before.txt" "$scratch/lints-after.txt" ||
  { echo "fix-check: stable clippy reports other lints after fix" >&2; exit 1; }
# The item that opened the file goes with its line: the byte order mark
# starts the next one.
[ "$(head -c 10 src/bom.rs)" = $'\xef\xbb\xbf/// A f' ] ||
  { echo "fix-check: src/bom.rs does not start with its mark and the item kept" >&2; head -3 src/bom.rs >&2; exit 1; }
"$tool" cairnmark audit --deny
git add -A && git -c user.name=t -c user.email=t@t commit --quiet -m fixed
"$tool" cairnmark fix | grep -qx "fix: 0 files changed (rust-version 1.63)" ||
  { echo "fix-check: a second fix changed something" >&2; git diff >&2; exit 1; }
git diff --exit-code
# The three compilers keep different code, so each configuration was tried.
for other in nightly 1.63; do
  ! cmp -s "$scratch/before-stable.txt" "$scratch/before-$other.txt" ||
    { echo "fix-check: stable and $other keep the same code: a configuration is not tried" >&2; exit 1; }
done
echo "fix-check: stable, nightly and 1.63 each print the same before and after fix"
