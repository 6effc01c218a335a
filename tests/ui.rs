//! Diagnostics through rustc's own rendering: each message and the source it
//! points at. The scratch package trybuild compiles these in is named
//! `cairnmark-tests`, for which today's date in messages is a fixed date, so
//! the expected output does not change from day to day.

#[test]
fn ui() {
    let cases = trybuild::TestCases::new();
    cases.compile_fail("tests/ui/*.rs");
}
