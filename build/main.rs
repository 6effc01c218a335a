//! The build script: detects the version of the compiler that builds the
//! crate, once, and compiles the C++ core with it as preprocessor definitions.
//! The macros answer every selector against that version; they never ask the
//! compiler while they run.

#[path = "version.rs"]
mod version;

use std::path::Path;
use version::Channel;

/// The C++ core as the crate compiles it, sorted. Keep in sync with
/// CAIRNMARK_SOURCES in CMakeLists.txt, which also has src/host/text_host.cpp
/// (the text host that only the C++ tests and tools need).
const SOURCES: &[&str] = &[
    "src/abi.cpp",
    "src/attr.cpp",
    "src/bound.cpp",
    "src/constfn.cpp",
    "src/date.cpp",
    "src/error.cpp",
    "src/expand.cpp",
    "src/expr.cpp",
    "src/iter.cpp",
    "src/lib.cpp",
    "src/proc_macro.cpp",
    "src/release.cpp",
    "src/scope.cpp",
    "src/time.cpp",
    "src/token.cpp",
    "src/version.cpp",
];

/// The warnings the CMake build uses too.
const WARNINGS: &[&str] = &[
    "-Wpedantic",
    "-Wshadow",
    "-Wconversion",
    "-Wno-sign-conversion",
];

fn main() {
    println!("cargo:rerun-if-changed=build");
    for name in version::RERUN_IF_ENV_CHANGED {
        println!("cargo:rerun-if-env-changed={}", name);
    }
    for file in SOURCES.iter().map(|s| s.to_string()).chain(headers()) {
        println!("cargo:rerun-if-changed={}", file);
    }

    let version = match version::detect(&|name| std::env::var_os(name)) {
        Ok(version) => version,
        Err(message) => panic!("{}", message),
    };
    let (channel, year, month, day) = match version.channel {
        Channel::Stable => (0, 0, 0, 0),
        Channel::Beta => (1, 0, 0, 0),
        Channel::Nightly { year, month, day } => (2, year, month, day),
        Channel::Dev => (3, 0, 0, 0),
    };
    // What was detected, for the crate's own tests (tests/common) to state
    // the expected answers for this compiler: "minor patch channel [date]".
    let name = ["stable", "beta", "nightly", "dev"][channel];
    let date = match channel {
        2 => format!(" {:04}-{:02}-{:02}", year, month, day),
        _ => String::new(),
    };
    println!(
        "cargo:rustc-env=CAIRNMARK_TEST_COMPILER={} {} {}{}",
        version.minor, version.patch, name, date
    );

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .flag_if_supported("-std=c++17")
        .include("src")
        .warnings(true);
    for flag in WARNINGS {
        build.flag_if_supported(flag);
    }
    let defines = [
        ("CAIRNMARK_COMPILER_MINOR", version.minor.to_string()),
        ("CAIRNMARK_COMPILER_PATCH", version.patch.to_string()),
        ("CAIRNMARK_COMPILER_CHANNEL", channel.to_string()),
        ("CAIRNMARK_COMPILER_YEAR", year.to_string()),
        ("CAIRNMARK_COMPILER_MONTH", month.to_string()),
        ("CAIRNMARK_COMPILER_DAY", day.to_string()),
    ];
    for (name, value) in &defines {
        build.define(name, Some(value.as_str()));
    }
    build.files(SOURCES).compile("cairnmark_core");
}

/// The core's headers, sorted, for rerun-if-changed.
fn headers() -> Vec<String> {
    let mut headers: Vec<String> = std::fs::read_dir(Path::new("src"))
        .expect("the crate's src directory")
        .filter_map(|entry| entry.ok())
        .filter_map(|entry| entry.file_name().into_string().ok())
        .filter(|name| name.ends_with(".hpp") || name.ends_with(".h"))
        .map(|name| format!("src/{}", name))
        .collect();
    headers.sort();
    headers
}
