//! Compiles the C++ of the tool as the crate's build script compiles its
//! core, with the same code (`build/cpp.rs`): optimised, the modules of each
//! directory one translation unit, the units compiled in parallel and again only when a
//! source, header or the compiler command changed. The modules are the
//! core's (`src/*.cpp`, less `abi.cpp`, the C side of the proc-macro bridge),
//! the text host's (`texthost/`, the Rust-source lexer) and the tool's own
//! (`cpp/`, every `.cpp` under it).
//!
//! `shared/` holds links to the repository's `src/`, `texthost/` and `build/`,
//! which the macro crate, its tests and tools use too, so that C++ is kept in
//! one place; `cargo package` copies the files the links reach, so the
//! package builds on its own.

#[path = "shared/build/cpp.rs"]
#[allow(dead_code)]
mod cpp;
#[path = "shared/build/jobs.rs"]
mod jobs;
#[path = "shared/build/objects.rs"]
mod objects;

use std::path::{Path, PathBuf};

/// The `.cpp` files of `dir` (under `base`) and, with `deep`, of its
/// subdirectories, as paths relative to `base` with `/` between names, sorted,
/// without those named in `except`.
fn modules(base: &Path, dir: &str, deep: bool, except: &[&str]) -> Vec<String> {
    let mut files = Vec::new();
    let path = base.join(dir);
    let entries = std::fs::read_dir(&path).unwrap_or_else(|error| panic!("cannot read {}: {}", path.display(), error));
    for entry in entries.filter_map(|entry| entry.ok()) {
        let name = match entry.file_name().into_string() {
            Ok(name) => name,
            Err(_) => continue,
        };
        let relative = if dir.is_empty() { name.clone() } else { format!("{}/{}", dir, name) };
        if deep && entry.path().is_dir() {
            files.extend(modules(base, &relative, deep, except));
        } else if name.ends_with(".cpp") && !except.contains(&name.as_str()) {
            files.push(relative);
        }
    }
    files.sort();
    files
}

/// `names` (paths under `cpp/`, sorted) grouped by their first directory,
/// the files directly in `cpp/` a group of their own.
fn areas(names: &[String]) -> Vec<Vec<String>> {
    let mut groups: Vec<(String, Vec<String>)> = Vec::new();
    for name in names {
        let area = name.rsplit_once('/').map_or("", |(dir, _)| dir.split('/').next().unwrap_or(""));
        match groups.iter_mut().find(|(known, _)| known == area) {
            Some((_, group)) => group.push(name.clone()),
            None => groups.push((area.to_string(), vec![name.clone()])),
        }
    }
    groups.into_iter().map(|(_, group)| group).collect()
}

/// Every `.cpp`, `.hpp` and `.h` file under `dir`, subdirectories included.
fn sources_under(dir: &Path) -> Vec<PathBuf> {
    let mut files = cpp::source_files(dir).unwrap_or_else(|message| fail(&message));
    let entries = std::fs::read_dir(dir).unwrap_or_else(|error| panic!("cannot read {}: {}", dir.display(), error));
    for entry in entries.filter_map(|entry| entry.ok()) {
        if entry.path().is_dir() {
            files.extend(sources_under(&entry.path()));
        }
    }
    files
}

fn main() {
    let manifest_dir = PathBuf::from(std::env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let root = manifest_dir.join("shared");
    let out_dir = PathBuf::from(std::env::var_os("OUT_DIR").expect("OUT_DIR"));
    let src = root.join("src");
    let texthost = root.join("texthost");
    let tool = manifest_dir.join("cpp");
    // Searched after the core's `src/`: the text host's headers by name, the
    // tool's by their path under `cpp/` (`scan/uses.hpp`).
    let include_dirs = [texthost.clone(), tool.clone()];
    // One unit per directory: the core's modules, the text host's, the
    // entry point, and each of the tool's areas (`scan/`, `verbs/`, ...).
    // Each unit parses the standard headers once, which is most of what a
    // small module costs; a directory is a few hundred to 1.5k lines, so the
    // units stay about the size of the largest single module.
    let mut groups = vec![modules(&src, "", false, &["abi.cpp"]), modules(&texthost, "", false, &[])];
    groups.extend(areas(&modules(&tool, "", true, &[])));
    let units: Vec<Vec<&str>> = groups.iter().map(|group| group.iter().map(String::as_str).collect()).collect();
    let units: Vec<&[&str]> = units.iter().map(|unit| &unit[..]).collect();
    let mut sources = cpp::source_files(&src).unwrap_or_else(|message| fail(&message));
    sources.extend(sources_under(&texthost));
    sources.extend(sources_under(&tool));
    let core = cpp::Core {
        root,
        out_dir,
        include_dirs: &include_dirs,
        units: &units,
        defines: &[],
        sources: &sources,
        exceptions: true,
        entry_points: &["cairnmark_cli_run"],
    };
    if let Err(message) = core.build() {
        fail(&message);
    }
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=shared");
    println!("cargo:rerun-if-changed=cpp");
    cpp::rerun_if_compiler_env_changed();
}

fn fail(message: &str) -> ! {
    eprintln!("{}", message);
    std::process::exit(1);
}
