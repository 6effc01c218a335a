//! Tells the tests which compiler builds them, read by the same detection as
//! cairnmark's build script: CAIRNMARK_TEST_COMPILER, "minor patch channel
//! [yyyy-mm-dd]", as the repository's tests read it (tests/common).

#[path = "../../build/version.rs"]
mod version;

use version::Channel;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=../../build/version.rs");
    for name in version::RERUN_IF_ENV_CHANGED {
        println!("cargo:rerun-if-env-changed={}", name);
    }
    let version = match version::detect(&|name| std::env::var_os(name)) {
        Ok(version) => version,
        Err(message) => panic!("{}", message),
    };
    let channel = match version.channel {
        Channel::Stable => "stable".to_string(),
        Channel::Beta => "beta".to_string(),
        Channel::Nightly { year, month, day } => {
            format!("nightly {:04}-{:02}-{:02}", year, month, day)
        }
        Channel::Dev => "dev".to_string(),
    };
    println!(
        "cargo:rustc-env=CAIRNMARK_TEST_COMPILER={} {} {}",
        version.minor, version.patch, channel
    );
    // The compiler for the diagnostics test to run on the UI cases, and its
    // release as its short version line gives it ("rustc 1.48.0 ..."), a
    // second opinion on what the detection read.
    let rustc = std::env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    println!("cargo:rustc-env=MSRV_TEST_RUSTC={}", rustc);
    let output = std::process::Command::new(&rustc)
        .arg("--version")
        .output()
        .expect("rustc --version runs");
    let line = String::from_utf8_lossy(&output.stdout).into_owned();
    let release = line.split_whitespace().nth(1).expect("rustc --version names a release");
    println!("cargo:rustc-env=MSRV_TEST_RELEASE={}", release);
}
