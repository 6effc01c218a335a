//! No module loads this file, so the build never reads it.

#[cairnmark::before(1.40)]
pub fn old() -> u32 {
    1
}

#[cairnmark::since(1.40)]
pub fn old() -> u32 {
    2
}
