#[macro_use]
extern crate cm as cairn;

mod util;
mod inner;

// The renamed dependency, by its path.
#[cm::before(1.20)]
pub fn ancient() {}

// After #[macro_use]: the macros by their own names.
#[before(1.0)]
pub fn older_still() {}

// Under cfg_attr: a use that applies only where the predicate holds.
#[cfg_attr(unix, cm::since(1.10))]
pub fn on_unix() {}

#[cfg_attr(feature = "x", cfg_attr(test, cm::before(1.30)))]
pub fn nested() {}

pub fn check() -> bool {
    cm::cfg!(since(1.50))
}
