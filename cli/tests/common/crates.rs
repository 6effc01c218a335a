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
        .output()
        .unwrap();
    Run::of(output)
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
    let root = std::env::temp_dir().join("cairnmark-maintain-tests");
    // The repository's Cargo configuration above the crates, so that Cargo
    // resolves their graphs (matrix asks for it) from the same offline
    // sources as the repository's own builds.
    let config = root.join(".cargo/config.toml");
    if !config.exists() {
        fs::create_dir_all(config.parent().unwrap()).unwrap();
        fs::copy(repo().join(".cargo/config.toml"), &config).unwrap();
    }
    let dir = root.join(name);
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
