//! Diagnostics through rustc's own rendering: each message and the source it
//! points at. The scratch package trybuild compiles these in is named
//! `cairnmark-tests`, for which today's date in messages is a fixed date, so
//! the expected output does not change from day to day.

mod common;

/// The library's own diagnostics render alike on every supported compiler.
#[test]
fn diagnostics() {
    trybuild::TestCases::new().compile_fail("tests/ui/*.rs");
}

/// Items the library rewrote as asked, which the compiler itself then
/// rejects. The compiler's wording changed over the years, so the expected
/// output is kept per compiler generation.
#[test]
fn compiler_errors_on_rewritten_items() {
    let generation = if common::compiler().minor >= 95 {
        "current"
    } else {
        "1.63"
    };
    trybuild::TestCases::new().compile_fail(format!("tests/ui-compiler/{}/*.rs", generation));
}
