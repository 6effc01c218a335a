//! Selectors over several lines, dated ones among them: what fix keeps of
//! them keeps its layout, and the dates as written.

#[cairnmark::attr(
    any(
        nightly(2024-05-05),
        since(1.80),
    ),
    inline,
    must_use,
)]
pub fn layered() -> u8 {
    3
}

#[cairnmark::nightly(2024-05-05)]
pub fn dated() -> &'static str {
    "nightly from 2024-05-05"
}

#[cairnmark::not(nightly(2024-05-05))]
pub fn dated() -> &'static str {
    "not nightly from 2024-05-05"
}
