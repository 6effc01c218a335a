//! `cairnmark::cfg!` in a `no_std` crate without the prelude: neither the
//! standard `cfg!` nor the crate `cairnmark` has a short name here, only
//! paths from the root. Under a glob import of cairnmark and below it through
//! `use super::*;`.
#![no_std]
#![no_implicit_prelude]

use ::cairnmark::*;

#[since(1.0)]
pub const NEW: bool = ::cairnmark::cfg!(since(1.0));

pub fn channel() -> &'static str {
    if ::cairnmark::cfg!(nightly) {
        "nightly"
    } else if ::cairnmark::cfg!(beta) {
        "beta"
    } else {
        "stable"
    }
}

pub mod child {
    use super::*;

    pub const OLD: bool = ::cairnmark::cfg!(before(1.0));

    pub fn both() -> bool {
        NEW && ::cairnmark::cfg!(since(1.1)) && ::cairnmark::cfg!(since(1.2))
    }
}
