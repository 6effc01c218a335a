//! Compiles the C++ text host and the dump shim into the macro, and tells the
//! macro the minor version of the rustc that builds it, so that cases whose
//! tokens only newer compilers produce can be left out on older ones.

use std::process::Command;

const SOURCES: &[&str] = &[
    "../../src/proc_macro.cpp",
    "../../src/text.cpp",
    "../../texthost/text_host.cpp",
    "dump.cpp",
];
const HEADERS: &[&str] = &[
    "../../src/proc_macro.hpp",
    "../../texthost/text_host.hpp",
    "../../texthost/std_text.hpp",
    "../../src/result.hpp",
    "../../src/text.hpp",
    "../../src/option.hpp",
    "../../src/vec.hpp",
];

fn main() {
    for file in SOURCES.iter().chain(HEADERS) {
        println!("cargo:rerun-if-changed={file}");
    }
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC");

    let minor = rustc_minor();
    println!("cargo:rustc-env=CAIRNMARK_TOKDUMP_RUSTC_MINOR={minor}");

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .include("../../src")
        .include("../../texthost")
        .flag_if_supported("-std=c++17");
    for flag in [
        "-Wpedantic",
        "-Wshadow",
        "-Wconversion",
        "-Wno-sign-conversion",
    ] {
        build.flag_if_supported(flag);
    }
    build.files(SOURCES).compile("cairnmark_tokdump_host");
    // dladdr, with which the shim finds the macro's own library file.
    println!("cargo:rustc-link-lib=dl");
}

/// The minor version from the `release:` line of `$RUSTC -vV`; panics with
/// the command and its output when that cannot be read.
fn rustc_minor() -> u32 {
    let rustc = std::env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    let output = Command::new(&rustc)
        .arg("-vV")
        .output()
        .unwrap_or_else(|e| panic!("cannot run `{rustc} -vV`: {e}"));
    let text = String::from_utf8_lossy(&output.stdout);
    text.lines()
        .find_map(|line| line.strip_prefix("release: "))
        .and_then(|release| release.trim().split('.').nth(1))
        .and_then(|minor| minor.parse().ok())
        .unwrap_or_else(|| {
            panic!("cannot read the release of `{rustc} -vV`, which printed:\n{text}")
        })
}
