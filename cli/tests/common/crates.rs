//! What the fix and matrix tests share: the tool run on a crate written
//! under a scratch directory outside the repository, that crate's manifest,
//! and git to commit it.

use super::Run;
use super::BIN;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

pub fn run(dir: &Path, args: &[&str]) -> Run {
    let output = Command::new(BIN)
        .arg("cairnmark")
        .args(args)
        .arg("--manifest-path")
        .arg(dir.join("Cargo.toml"))
        .current_dir(dir)
        // fix's checks build the crates: all of them in one target directory,
        // so that cairnmark is compiled once for every test.
        .env("CARGO_TARGET_DIR", scratch_root().join("target"))
        .output()
        .unwrap();
    Run::of(output)
}

/// Where the scratch crates go, with the repository's Cargo configuration
/// (Debian's crates in place of crates.io) so that they build offline.
pub fn scratch_root() -> PathBuf {
    let root = std::env::temp_dir().join("cairnmark-maintain-tests");
    let config = root.join(".cargo/config.toml");
    if !config.exists() {
        fs::create_dir_all(root.join(".cargo")).unwrap();
        // Written aside and renamed, so that a build of another test never
        // reads half of it.
        let aside = root.join(format!(".cargo/config.toml.{}", std::process::id()));
        fs::copy(repo().join(".cargo/config.toml"), &aside).unwrap();
        fs::rename(&aside, &config).unwrap();
    }
    root
}

pub fn read(path: &Path) -> String {
    fs::read_to_string(path).unwrap_or_else(|e| panic!("{}: {}", path.display(), e))
}

pub fn git(dir: &Path, args: &[&str]) {
    let status = Command::new("git")
        .args(["-c", "user.name=test", "-c", "user.email=test@example.com"])
        .args(args)
        .current_dir(dir)
        .output()
        .unwrap();
    assert!(status.status.success(), "git {:?}: {:?}", args, status);
}

pub fn commit_all(dir: &Path) {
    git(dir, &["add", "-A"]);
    git(dir, &["commit", "--quiet", "--allow-empty", "-m", "state"]);
}

pub fn scratch(name: &str) -> PathBuf {
    // Outside the repository, so that no git repository holds it.
    let dir = scratch_root().join(name);
    let _ = fs::remove_dir_all(&dir);
    dir
}

/// The repository's root, for the crates' path dependency on cairnmark.
pub fn repo() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).parent().unwrap().to_path_buf()
}

pub fn manifest(name: &str) -> String {
    format!(
        "[package]\nname = \"{}\"\nversion = \"0.1.0\"\nedition = \"2018\"\nrust-version = \"1.63\"\n\n\
         [dependencies]\ncairnmark = {{ path = {:?} }}\n\n[workspace]\n",
        name,
        repo()
    )
}
