//! Tells the tests which compiler builds the crate, as "minor channel", read
//! from `rustc -vV` here rather than from cairnmark, so that the tests check
//! cairnmark's answers against a second opinion.

use std::env;
use std::process::Command;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    let output = Command::new(&rustc).arg("-vV").output().expect("cannot run rustc -vV");
    let text = String::from_utf8(output.stdout).expect("rustc -vV printed non-UTF-8");
    let release = text
        .lines()
        .find_map(|line| line.strip_prefix("release: "))
        .expect("rustc -vV printed no release line");
    // 1.63.0, 1.80.0-beta.3, 1.97.0-nightly, 1.97.0-dev
    let (number, pre) = match release.find('-') {
        Some(dash) => (&release[..dash], &release[dash + 1..]),
        None => (release, ""),
    };
    let minor = number.split('.').nth(1).expect("release without a minor number");
    let channel = if pre.is_empty() {
        "stable"
    } else if pre.starts_with("beta") {
        "beta"
    } else {
        "nightly"
    };
    println!("cargo:rustc-env=USER_CRATE_COMPILER={} {}", minor, channel);
}
