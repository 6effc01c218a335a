//! Compiles the C++ of the tool as the crate's build script compiles its
//! core, with the same code (`build/cpp.rs`): optimised, each module its own
//! translation unit, the units compiled in parallel and again only when a
//! source, header or the compiler command changed. The modules are the
//! core's (`src/*.cpp`, less `abi.cpp`, the C side of the proc-macro bridge)
//! and the tool's (`src/host/*.cpp`).
//!
//! `shared/` holds links to the repository's `src/` and `build/`, so the C++
//! is kept in one place; `cargo package` copies the files the links reach, so
//! the package builds on its own.

#[path = "shared/build/cpp.rs"]
#[allow(dead_code)]
mod cpp;
#[path = "shared/build/jobs.rs"]
mod jobs;
#[path = "shared/build/objects.rs"]
mod objects;

use std::path::{Path, PathBuf};

/// The `.cpp` files of `dir` (under `src`), as paths relative to `src`, sorted,
/// without those named in `except`.
fn modules(src: &Path, dir: &str, except: &[&str]) -> Vec<String> {
    let mut files: Vec<String> = std::fs::read_dir(src.join(dir))
        .unwrap_or_else(|error| panic!("cannot read {}: {}", src.join(dir).display(), error))
        .filter_map(|entry| entry.ok())
        .filter_map(|entry| entry.file_name().into_string().ok())
        .filter(|name| name.ends_with(".cpp") && !except.contains(&name.as_str()))
        .map(|name| if dir.is_empty() { name } else { format!("{}/{}", dir, name) })
        .collect();
    files.sort();
    files
}

fn main() {
    let root = PathBuf::from(std::env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR")).join("shared");
    let out_dir = PathBuf::from(std::env::var_os("OUT_DIR").expect("OUT_DIR"));
    let src = root.join("src");
    let mut names = modules(&src, "", &["abi.cpp"]);
    names.extend(modules(&src, "host", &[]));
    // One module per unit: the tool's modules each keep helpers of the same
    // names in their anonymous namespaces, which one unit could not hold.
    let singles: Vec<[&str; 1]> = names.iter().map(|name| [name.as_str()]).collect();
    let units: Vec<&[&str]> = singles.iter().map(|unit| &unit[..]).collect();
    let mut sources = cpp::source_files(&src).unwrap_or_else(|message| fail(&message));
    sources.extend(cpp::source_files(&src.join("host")).unwrap_or_else(|message| fail(&message)));
    let core = cpp::Core {
        root,
        out_dir,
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
    cpp::rerun_if_compiler_env_changed();
}

fn fail(message: &str) -> ! {
    eprintln!("{}", message);
    std::process::exit(1);
}
