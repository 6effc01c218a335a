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

/// The C++ core as the crate compiles it, as paths under `src/`, in
/// translation units of about equal cost that compile in parallel: four where
/// Cargo may run four jobs or more (`NUM_JOBS`), two where it runs fewer.
/// Each unit parses the standard headers once more, so four cost a sixth more
/// CPU than two; with four cores they finish the C++ sooner, on two they
/// would take longer. Keep the modules in sync with CAIRNMARK_SOURCES in
/// CMakeLists.txt (the text host in texthost/ and the tool in cli/cpp/ are
/// built there and by cli/build.rs, never by the crate).
const FOUR_UNITS: &[&[&str]] = &[
    &["scope.cpp", "lib.cpp", "iter.cpp", "text.cpp"],
    &["range.cpp", "abi.cpp", "date.cpp", "version.cpp", "time.cpp", "calendar.cpp", "schedule.cpp"],
    &["expr.cpp", "proc_macro.cpp", "attr.cpp", "error.cpp"],
    &["constfn.cpp", "msrv.cpp", "expand.cpp", "token.cpp", "bound.cpp", "release.cpp"],
];
const TWO_UNITS: &[&[&str]] = &[
    &[
        "abi.cpp",
        "proc_macro.cpp",
        "lib.cpp",
        "expand.cpp",
        "attr.cpp",
        "constfn.cpp",
        "expr.cpp",
    ],
    &[
        "bound.cpp",
        "calendar.cpp",
        "date.cpp",
        "error.cpp",
        "iter.cpp",
        "msrv.cpp",
        "range.cpp",
        "release.cpp",
        "schedule.cpp",
        "scope.cpp",
        "text.cpp",
        "time.cpp",
        "token.cpp",
        "version.cpp",
    ],
];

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
        ("CAIRNMARK_COMPILER_MINOR", format!("{}", version.minor)),
        ("CAIRNMARK_COMPILER_PATCH", format!("{}", version.patch)),
        ("CAIRNMARK_COMPILER_CHANNEL", format!("{}", channel)),
        ("CAIRNMARK_COMPILER_YEAR", format!("{}", year)),
        ("CAIRNMARK_COMPILER_MONTH", format!("{}", month)),
        ("CAIRNMARK_COMPILER_DAY", format!("{}", day)),
    ];
    let sources = match cpp::source_files(&root.join("src")) {
        Ok(sources) => sources,
        Err(message) => fail(&message),
    };
    for units in &[FOUR_UNITS, TWO_UNITS] {
        if let Err(message) = cpp::check_units(units, &sources) {
            fail(&message);
        }
    }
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
