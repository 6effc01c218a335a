//! Selectors over several lines, dated ones among them: what fix keeps of
//! them keeps its layout, and the dates as written.

#[cairnmark::attr(
    any(
        before(1.60),
        nightly(2024-05-05),
        since(1.80),
    ),
    inline,
    must_use,
)]
pub fn layered() -> u8 {
    3
}

#[cairnmark::any(
    before(1.60),
    nightly(2024-05-05),
)]
pub fn dated() -> &'static str {
    "nightly from 2024-05-05"
}

#[cairnmark::not(any(
    before(1.60),
    nightly(2024-05-05),
))]
pub fn dated() -> &'static str {
    "not nightly from 2024-05-05"
}
