//! A module of the fix-crate fixture outside its package, loaded by
//! `#[path]`: searched and fixed as every file the build reads.

#[cairnmark::since(1.60)]
pub fn far() -> &'static str {
    "far"
}

#[cairnmark::before(1.60)]
pub fn far() -> &'static str {
    "never"
}
