//! The library's diagnostics on this compiler: every case of tests/ui is
//! compiled by the compiler that builds these tests, against the cairnmark
//! these tests link, and must print what the case's .stderr file says, the
//! same messages at the same spans as on the newer compilers that trybuild
//! checks them with.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The repository's root, where the UI cases name their files from.
fn root() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("../..")
}

/// The cairnmark proc-macro library that this test was linked with, which
/// Cargo put beside it; the newest one if an older build left another.
fn proc_macro_library() -> PathBuf {
    let test = std::env::current_exe().expect("the test's own path");
    let deps = test.parent().expect("the test's directory");
    let mut newest: Option<(std::time::SystemTime, PathBuf)> = None;
    for entry in fs::read_dir(deps).expect("the test's directory lists") {
        let path = entry.expect("a directory entry").path();
        let name = path.file_name().unwrap().to_string_lossy().into_owned();
        if !(name.starts_with("libcairnmark-") && name.ends_with(".so")) {
            continue;
        }
        let modified = fs::metadata(&path).and_then(|m| m.modified()).expect("mtime");
        if newest.as_ref().map_or(true, |(time, _)| modified > *time) {
            newest = Some((modified, path));
        }
    }
    newest.expect("no libcairnmark-*.so beside the test").1
}

/// What rustc prints for the case, as trybuild shows it: without the
/// closing summary lines, trailing blank lines and line-end spaces.
fn compile(case: &Path, library: &Path, out_dir: &Path) -> String {
    let output = Command::new(env!("MSRV_TEST_RUSTC"))
        .current_dir(root())
        .arg(case.strip_prefix(root()).unwrap())
        .args(&["--edition", "2018", "--crate-type", "bin", "--emit", "metadata"])
        .arg("--out-dir")
        .arg(out_dir)
        .arg("--extern")
        .arg(format!("cairnmark={}", library.display()))
        .arg("--color=never")
        // The package trybuild builds the cases in, for which the date in
        // messages is a fixed one.
        .env("CARGO_PKG_NAME", "cairnmark-tests")
        .output()
        .expect("rustc runs");
    assert!(!output.status.success(), "{} compiled", case.display());
    let stderr = String::from_utf8_lossy(&output.stderr);
    let kept: Vec<&str> = stderr
        .lines()
        .map(|line| line.trim_end())
        .filter(|line| {
            !(line.starts_with("error: aborting due to")
                || line.starts_with("For more information about")
                || line.starts_with("Some errors have detailed explanations"))
        })
        .collect();
    kept.join("\n").trim_end().to_string()
}

/// The compiler's own note under an error from a macro named the macro from
/// Rust 1.52 on ("originates in the attribute macro `cairnmark::since`");
/// before, it said "in an attribute macro". Only that note is compared
/// without the name: cairnmark's messages and spans are compared as they are.
fn unnamed_origin(text: &str) -> String {
    let mut out = String::new();
    for line in text.lines() {
        let line = line.trim_end();
        let note = "= note: this error originates in the ";
        match line.find(note) {
            Some(at) => {
                let rest = &line[at + note.len()..];
                let kind = if rest.starts_with("attribute macro `") {
                    "an attribute macro"
                } else if rest.starts_with("macro `") {
                    "a macro"
                } else {
                    out.push_str(line);
                    out.push('\n');
                    continue;
                };
                let tail = match rest.find("` (") {
                    Some(end) => &rest[end + 1..],
                    None => "",
                };
                out.push_str(&line[..at]);
                out.push_str("= note: this error originates in ");
                out.push_str(kind);
                out.push_str(tail);
            }
            None => out.push_str(line),
        }
        out.push('\n');
    }
    out.trim_end().to_string()
}

#[test]
fn malformed_selectors_are_reported_as_on_newer_compilers() {
    let library = proc_macro_library();
    let out_dir = std::env::temp_dir().join(format!("cairnmark-msrv-ui-{}", std::process::id()));
    fs::create_dir_all(&out_dir).unwrap();
    let mut cases: Vec<PathBuf> = fs::read_dir(root().join("tests/ui"))
        .expect("tests/ui lists")
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.extension().map_or(false, |e| e == "rs"))
        .collect();
    cases.sort();
    assert!(!cases.is_empty(), "no UI case in tests/ui");
    let mut mismatches = Vec::new();
    for case in &cases {
        let expected = fs::read_to_string(case.with_extension("stderr"))
            .unwrap_or_else(|_| panic!("{} has no .stderr file", case.display()));
        let actual = compile(case, &library, &out_dir);
        if unnamed_origin(&actual) != unnamed_origin(&expected) {
            mismatches.push(format!(
                "{}:\n--- expected\n{}\n--- this compiler\n{}\n",
                case.display(),
                expected.trim_end(),
                actual
            ));
        }
    }
    let _ = fs::remove_dir_all(&out_dir);
    assert!(mismatches.is_empty(), "{}", mismatches.join("\n"));
}
