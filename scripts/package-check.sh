#!/usr/bin/env bash
# Packages the crate as it would be published, unpacks it in a scratch
# directory outside the workspace, and builds and runs a small user crate that
# depends on the unpacked copy: proof that the package carries the C++ core
# and builds on its own.
set -euo pipefail
cd "$(dirname "$0")/.."

cargo package -p cairnmark --allow-dirty --no-verify --quiet
crate=$(ls -t target/package/cairnmark-*.crate | head -n 1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tar -xzf "$crate" -C "$scratch"
unpacked=$(basename "$crate" .crate)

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
