//! The build script: detects the version of the compiler that builds the
//! crate, once, and compiles the C++ core with it as preprocessor definitions.
//! The macros answer every selector against that version; they never ask the
//! compiler while they run.
//!
//! Cargo compiles this script before it can run it, on every cold build of
//! every crate that uses the macros, so its code keeps to plain loops and
//! matches, with few closures and generic calls (see `cpp.rs`).

#[path = "version.rs"]
mod version;

use std::path::PathBuf;
use version::Channel;

#[path = "cpp.rs"]
mod cpp;
#[path = "jobs.rs"]
mod jobs;
#[path = "objects.rs"]
mod objects;
#[path = "units.rs"]
mod units;
use units::{FOUR_UNITS, TWO_UNITS};

fn main() {
    let root = PathBuf::from(std::env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(std::env::var_os("OUT_DIR").expect("OUT_DIR"));
    let version = match version::detect(&|name| std::env::var_os(name)) {
        Ok(version) => version,
        Err(message) => fail(&message),
    };
    let (channel, year, month, day) = match version.channel {
        Channel::Stable => (0, 0, 0, 0),
        Channel::Beta => (1, 0, 0, 0),
        Channel::Nightly { year, month, day } => (2, year, month, day),
        Channel::Dev => (3, 0, 0, 0),
    };
    let defines = [
        ("CAIRNMARK_COMPILER_MINOR", version.minor.to_string()),
        ("CAIRNMARK_COMPILER_PATCH", version.patch.to_string()),
        ("CAIRNMARK_COMPILER_CHANNEL", channel.to_string()),
        ("CAIRNMARK_COMPILER_YEAR", year.to_string()),
        ("CAIRNMARK_COMPILER_MONTH", month.to_string()),
        ("CAIRNMARK_COMPILER_DAY", day.to_string()),
    ];
    let sources = match cpp::source_files(&root.join("src")) {
        Ok(sources) => sources,
        Err(message) => fail(&message),
    };
    let units = if jobs::job_limit() >= 4 { FOUR_UNITS } else { TWO_UNITS };
    let core = cpp::Core {
        root,
        out_dir,
        include_dirs: &[],
        units,
        defines: &defines,
        sources: &sources,
        exceptions: false,
        entry_points: &["cairnmark_expand", "cairnmark_output_free"],
    };
    if let Err(message) = core.build() {
        fail(&message);
    }

    // Printed only after a successful build, so that a failed one shows the
    // user its message and nothing else (Cargo reruns a failed script anyway).
    println!("cargo:rerun-if-changed=build");
    for name in version::RERUN_IF_ENV_CHANGED {
        println!("cargo:rerun-if-env-changed={}", name);
    }
    cpp::rerun_if_compiler_env_changed();
    for file in &sources {
        println!("cargo:rerun-if-changed={}", file.display());
    }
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
}

/// Ends the build with `message` as all the user sees of this script.
fn fail(message: &str) -> ! {
    eprintln!("{}", message);
    std::process::exit(1)
}
