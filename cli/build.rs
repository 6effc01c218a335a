//! Compiles the C++ of the tool: the core the proc-macro crate compiles
//! (`../src/*.cpp`, less `abi.cpp`, the C side of the proc-macro bridge) and
//! the tools' C++ (`../src/host/*.cpp`). The lists are read from the
//! directories, sorted.

use std::path::Path;

/// The `.cpp` files of `dir`, sorted, without those named in `except`.
fn sources(dir: &str, except: &[&str]) -> Vec<String> {
    let mut files: Vec<String> = std::fs::read_dir(Path::new(dir))
        .unwrap_or_else(|error| panic!("cannot read {}: {}", dir, error))
        .filter_map(|entry| entry.ok())
        .filter_map(|entry| entry.file_name().into_string().ok())
        .filter(|name| name.ends_with(".cpp") && !except.contains(&name.as_str()))
        .map(|name| format!("{}/{}", dir, name))
        .collect();
    files.sort();
    files
}

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=../src");
    let mut files = sources("../src", &["abi.cpp"]);
    files.extend(sources("../src/host", &[]));

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .flag_if_supported("-std=c++17")
        .include("../src")
        .include("../src/host")
        .warnings(true);
    for flag in ["-Wpedantic", "-Wshadow", "-Wconversion", "-Wno-sign-conversion"] {
        build.flag_if_supported(flag);
    }
    build.files(files).compile("cairnmark_cli");
}
