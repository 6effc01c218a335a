//! What a user sees when the build lacks what the C++ core needs: the crate
//! is built by Cargo with a `CXX` that names no program, and with a compiler
//! wrapper that rejects `-std=c++17`, and each failure must say in a few
//! lines what cairnmark needs and how to point Cargo at another compiler.
#![cfg(unix)]

use std::os::unix::fs::PermissionsExt;
use std::path::PathBuf;
use std::process::Command;

/// Builds the crate with `CXX=cxx` in a target directory of its own and
/// returns what the build printed; the build must fail.
fn failed_build(name: &str, cxx: &str) -> String {
    let root = PathBuf::from(env!("CARGO_MANIFEST_DIR"));
    let target = root.join("target").join("build-requirements").join(name);
    let output = Command::new(env!("CARGO"))
        .args(["build", "--quiet", "-p", "cairnmark", "--target-dir"])
        .arg(&target)
        .current_dir(&root)
        .env("CXX", cxx)
        .output()
        .expect("cargo runs");
    assert!(!output.status.success(), "the build succeeded with CXX={}", cxx);
    String::from_utf8_lossy(&output.stderr).into_owned()
}

/// The build script's own part of Cargo's report: the lines after `--- stderr`.
fn script_stderr(report: &str) -> Vec<&str> {
    let lines: Vec<&str> = report.lines().collect();
    let start = lines
        .iter()
        .position(|line| line.trim() == "--- stderr")
        .unwrap_or_else(|| panic!("no stderr section in:\n{}", report));
    lines[start + 1..].iter().map(|line| line.trim()).filter(|l| !l.is_empty()).collect()
}

#[test]
fn a_missing_compiler_is_named_in_two_lines() {
    let report = failed_build("missing", "/nonexistent/c++");
    assert_eq!(
        script_stderr(&report),
        [
            "cairnmark needs a C++17 compiler (such as g++, clang or MSVC) and found none: \
             `/nonexistent/c++` could not be run (No such file or directory (os error 2)).",
            "Install one, or tell Cargo which to use, for example: CXX=clang++ cargo build",
        ],
        "{}",
        report
    );
    // Nothing of cc's own environment dump or of its "failed to find tool".
    assert!(!report.contains("--- stdout"), "{}", report);
}

#[test]
fn a_compiler_without_cxx17_is_named_with_its_version() {
    let dir = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("target").join("build-requirements");
    std::fs::create_dir_all(&dir).unwrap();
    let wrapper = dir.join("no-cxx17-c++");
    std::fs::write(
        &wrapper,
        "#!/bin/sh\n\
         for arg in \"$@\"; do\n\
           if [ \"$arg\" = -std=c++17 ]; then\n\
             echo \"c++: error: unrecognized command-line option '-std=c++17'\" >&2; exit 1\n\
           fi\n\
         done\n\
         if [ \"$1\" = --version ]; then echo 'oldc++ 4.8.5'; exit 0; fi\n\
         exec c++ \"$@\"\n",
    )
    .unwrap();
    std::fs::set_permissions(&wrapper, std::fs::Permissions::from_mode(0o755)).unwrap();

    let report = failed_build("no-cxx17", wrapper.to_str().unwrap());
    assert_eq!(
        script_stderr(&report),
        [
            format!(
                "cairnmark needs a C++17 compiler (such as g++, clang or MSVC), and `{}` \
                 (oldc++ 4.8.5) does not compile C++17.",
                wrapper.display()
            )
            .as_str(),
            "Install a newer one, or tell Cargo which to use, for example: CXX=clang++ cargo build",
        ],
        "{}",
        report
    );
    assert!(!report.contains("unrecognized command-line option"), "{}", report);
}
