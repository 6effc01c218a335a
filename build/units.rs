//! The C++ core's modules as the build script groups them into translation
//! units: a file of its own, without dependencies, so that the tests can
//! check the lists against the sources without building the script.

/// The C++ core as the crate compiles it, as paths under `src/`, in
/// translation units of about equal cost that compile in parallel: four where
/// Cargo may run four jobs or more (`NUM_JOBS`), two where it runs fewer.
/// Each unit parses the standard headers once more, so four cost a sixth more
/// CPU than two; with four cores they finish the C++ sooner, on two they
/// would take longer. Keep the modules in sync with CAIRNMARK_SOURCES in
/// CMakeLists.txt (the text host in texthost/ and the tool in cli/cpp/ are
/// built there and by cli/build.rs, never by the crate); `tests/build_units.rs`
/// checks both lists against `src/`.
pub const FOUR_UNITS: &[&[&str]] = &[
    &["scope.cpp", "lib.cpp", "iter.cpp", "text.cpp"],
    &["range.cpp", "abi.cpp", "date.cpp", "version.cpp", "time.cpp"],
    &["expr.cpp", "proc_macro.cpp", "attr.cpp", "error.cpp", "calendar.cpp", "schedule.cpp"],
    &["constfn.cpp", "msrv.cpp", "expand.cpp", "token.cpp", "bound.cpp", "release.cpp"],
];
pub const TWO_UNITS: &[&[&str]] = &[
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
