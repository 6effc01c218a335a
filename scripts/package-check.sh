#!/usr/bin/env bash
# Checks the package's file list, then packages the crate as it would be
# published, unpacks it in a scratch directory outside the workspace, and
# builds and runs a small user crate that depends on the unpacked copy: proof
# that the package carries the C++ core and builds on its own.
set -euo pipefail
cd "$(dirname "$0")/.."

# What ships: the licences, and nothing that only the repository's tests,
# tools and scripts use (texthost/ and cli/ are the tests' and the tool's).
list=$(cargo package -p cairnmark --allow-dirty --list 2>/dev/null)
for file in LICENSE-MIT LICENSE-APACHE; do
  grep -qx "$file" <<<"$list" || { echo "package-check: $file is not in the package" >&2; exit 1; }
done
if stray=$(grep -E '^(texthost|cli|tests|tools|bench|scripts|demo)/' <<<"$list"); then
  echo "package-check: packaged but not needed by the build:" >&2
  echo "$stray" >&2
  exit 1
fi

cargo package -p cairnmark --allow-dirty --no-verify --quiet
crate=$(ls -t target/package/cairnmark-*.crate | head -n 1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tar -xzf "$crate" -C "$scratch"
unpacked=$(basename "$crate" .crate)
# The registry shows each package's own README: the crate's is the user's
# README.md, the tool's is cli/README.md (not a copy of the crate's).
cmp -s README.md "$scratch/$unpacked/README.md" ||
  { echo "package-check: the crate's package does not ship README.md" >&2; exit 1; }

mkdir -p "$scratch/user/src" "$scratch/user/.cargo"
cp .cargo/config.toml "$scratch/user/.cargo/config.toml"
cat > "$scratch/user/Cargo.toml" <<TOML
[package]
name = "package-user"
version = "0.0.0"
edition = "2018"
publish = false

[dependencies]
cairnmark = { path = "../$unpacked" }

[workspace]
TOML
cat > "$scratch/user/src/main.rs" <<'RUST'
#[cairnmark::since(1.0)]
fn kept() -> &'static str {
    "kept"
}

#[cairnmark::before(1.0)]
fn kept() -> &'static str {
    "dropped"
}

fn main() {
    assert_eq!(kept(), "kept");
    assert!(cairnmark::cfg!(any(stable, beta, nightly)));
    assert!(!cairnmark::cfg!(all(stable, beta)));
    println!("packaged crate: ok");
}
RUST
cargo run --quiet --manifest-path "$scratch/user/Cargo.toml"

# The tool: its package holds the C++ it compiles (its own cpp/, and the core
# and text host linked from src/, texthost/ and build/ in the repository), and
# installs on its own, unpacked.
tool_list=$(cargo package -p cargo-cairnmark --allow-dirty --list 2>/dev/null)
for file in build.rs src/main.rs shared/build/cpp.rs shared/build/version.rs shared/src/range.cpp \
  shared/texthost/text_host.cpp cpp/entry.cpp cpp/cli.h cpp/fix/fix.cpp LICENSE-MIT; do
  grep -qx "$file" <<<"$tool_list" || { echo "package-check: $file is not in the tool's package" >&2; exit 1; }
done
if stray=$(grep -E '^(tests|shared/src/[^/]*\.rs|shared/build/main\.rs)' <<<"$tool_list"); then
  echo "package-check: the tool's package holds files it does not need:" >&2
  echo "$stray" >&2
  exit 1
fi
cargo package -p cargo-cairnmark --allow-dirty --no-verify --quiet
tool_crate=$(ls -t target/package/cargo-cairnmark-*.crate | head -n 1)
tar -xzf "$tool_crate" -C "$scratch"
tool_unpacked="$scratch/$(basename "$tool_crate" .crate)"
if ! cmp -s cli/README.md "$tool_unpacked/README.md" || cmp -s README.md "$tool_unpacked/README.md"; then
  echo "package-check: the tool's package does not ship its own README, cli/README.md" >&2
  exit 1
fi
[ ! -L "$tool_unpacked/shared/src" ] || { echo "package-check: the tool's package holds a link" >&2; exit 1; }
# Installed from the unpacked copy alone (crates from the same offline source).
mkdir -p "$scratch/install/.cargo"
cp .cargo/config.toml "$scratch/install/.cargo/config.toml"
# cargo install reads no configuration of the current directory: given here.
(cd "$scratch/install" && cargo install --quiet --config "$scratch/install/.cargo/config.toml" \
  --path "$tool_unpacked" --root "$scratch/install/root")
installed="$scratch/install/root/bin/cargo-cairnmark"
"$installed" cairnmark --version
out=$("$installed" cairnmark audit --msrv 1.63 --manifest-path "$scratch/user/Cargo.toml")
grep -q "^audit: 4 uses in 1 file (" <<<"$out" || { echo "$out" >&2; exit 1; }
"$installed" cairnmark matrix --msrv 1.63 --format json --manifest-path "$scratch/user/Cargo.toml"
echo "packaged tool: ok"
