//! What the tool's test files share: the binary under test, its result, and
//! scratch copies of the fixture crates.
// Each test file uses a part of this.
#![allow(dead_code)]

use std::fs;
use std::path::Path;

pub const BIN: &str = env!("CARGO_BIN_EXE_cargo-cairnmark");

/// What one run of the tool gave.
pub struct Run {
    pub status: i32,
    pub stdout: String,
    pub stderr: String,
}

impl Run {
    pub fn of(output: std::process::Output) -> Run {
        Run {
            status: output.status.code().unwrap_or(-1),
            stdout: String::from_utf8_lossy(&output.stdout).into_owned(),
            stderr: String::from_utf8_lossy(&output.stderr).into_owned(),
        }
    }
}

pub fn write(path: &Path, text: &str) {
    fs::create_dir_all(path.parent().unwrap()).unwrap();
    fs::write(path, text).unwrap();
}

/// `manifest` with `cairnmark = { path = ".." }` written `{ version = "0.1" }`.
pub fn without_path_dependency(manifest: &str) -> String {
    manifest
        .lines()
        .map(|line| match line.find("path = \"") {
            Some(at) if line.starts_with("cairnmark") || line.starts_with("cm ") => {
                let end = line[at + 8..].find('"').map_or(line.len(), |e| at + 8 + e + 1);
                format!("{}version = \"0.1\"{}\n", &line[..at], &line[end..])
            }
            _ => format!("{}\n", line),
        })
        .collect()
}

/// A copy of the directory `from` at `to`, its manifests without the path
/// dependency on this repository's crate.
pub fn copy_dir(from: &Path, to: &Path) {
    fs::create_dir_all(to).unwrap();
    for entry in fs::read_dir(from).unwrap() {
        let entry = entry.unwrap();
        let target = to.join(entry.file_name());
        if entry.file_type().unwrap().is_dir() {
            copy_dir(&entry.path(), &target);
        } else if entry.file_name() == "Cargo.toml" {
            // The dependency on this repository's crate, by a path that only
            // holds from the original place: the copy names the version.
            let manifest = fs::read_to_string(entry.path()).unwrap();
            fs::write(&target, without_path_dependency(&manifest)).unwrap();
        } else {
            fs::copy(entry.path(), &target).unwrap();
        }
    }
}
