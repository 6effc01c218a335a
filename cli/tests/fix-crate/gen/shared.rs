//! Built as the module `shared` through the link src/shared.rs; fix writes
//! this file through the link, which stays a link.

#[cairnmark::since(1.55)]
pub fn linked() -> &'static str {
    "through the link"
}

#[cairnmark::before(1.55)]
pub fn linked() -> &'static str {
    "never"
}
