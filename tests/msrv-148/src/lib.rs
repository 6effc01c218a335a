//! A library written as a user of cairnmark on Rust 1.48 writes one: code
//! chosen by selectors around its own release (1.48 holds, 1.48.1 and 1.49 do
//! not), attributes and `const` added where they hold, `cfg!` in constant
//! positions and under glob imports, and `scope` over statements, arms,
//! fields and parameters.

/// The channel, by an `if` / `else if` chain of `cfg!`.
pub fn channel() -> &'static str {
    if cairnmark::cfg!(nightly) {
        "nightly"
    } else if cairnmark::cfg!(beta) {
        "beta"
    } else {
        "stable"
    }
}

// Each pair of items is one selector and its complement: exactly one of the
// two is compiled, and the other would clash with it.

#[cairnmark::since(1.48)]
pub const SINCE_1_48: bool = true;
#[cairnmark::before(1.48)]
pub const SINCE_1_48: bool = false;

#[cairnmark::since(1.48.1)]
pub const SINCE_1_48_1: bool = true;
#[cairnmark::before(1.48.1)]
pub const SINCE_1_48_1: bool = false;

#[cairnmark::since(1.49)]
pub const SINCE_1_49: bool = true;
#[cairnmark::before(1.49)]
pub const SINCE_1_49: bool = false;

#[cairnmark::stable(1.48)]
pub const STABLE_1_48: bool = true;
#[cairnmark::not(stable(1.48))]
pub const STABLE_1_48: bool = false;

#[cairnmark::stable]
pub const STABLE: bool = true;
#[cairnmark::not(stable)]
pub const STABLE: bool = false;

#[cairnmark::beta]
pub const BETA: bool = true;
#[cairnmark::not(beta)]
pub const BETA: bool = false;

#[cairnmark::nightly]
pub const NIGHTLY: bool = true;
#[cairnmark::not(nightly)]
pub const NIGHTLY: bool = false;

// A nightly date: only a nightly of that day or later (or a dev build) is
// since it.
#[cairnmark::since(2020-10-10)]
pub const SINCE_NIGHTLY_2020_10_10: bool = true;
#[cairnmark::before(2020-10-10)]
pub const SINCE_NIGHTLY_2020_10_10: bool = false;

#[cairnmark::any(beta, nightly, since(1.49))]
pub const PRERELEASE_OR_1_49: bool = true;
#[cairnmark::all(not(beta), not(nightly), before(1.49))]
pub const PRERELEASE_OR_1_49: bool = false;

/// `#[inline]`, derives and `#[must_use]` where their selector holds.
#[cairnmark::attr(since(1.40), inline)]
pub fn inlined() -> u32 {
    40
}

#[cairnmark::attr(since(1.48), derive(Debug, Clone, Copy, PartialEq), must_use)]
pub struct Derived(pub u32);

#[cairnmark::attr(since(1.49), derive(Debug))]
pub struct DerivedFrom1_49(pub u32);

/// A `const fn` from 1.46, where `if` became allowed in one; it is called in
/// a constant below, so it must have become one.
#[cairnmark::attr(since(1.46), const)]
pub fn larger(a: u32, b: u32) -> u32 {
    if a > b {
        a
    } else {
        b
    }
}
pub const LARGER: u32 = larger(3, 5);

/// `cfg!` in a `const` item, an array length, a `static`, a `const fn` and
/// `match` guards.
pub const CFG_SINCE_1_48: bool = cairnmark::cfg!(since(1.48));
pub const LANES: [u8; 1 + cairnmark::cfg!(since(1.49)) as usize] =
    [0; 1 + cairnmark::cfg!(since(1.49)) as usize];
pub static CFG_NIGHTLY: bool = cairnmark::cfg!(nightly);

pub const fn buffer_len() -> usize {
    if cairnmark::cfg!(all(since(1.48), before(1.49))) {
        48
    } else {
        64
    }
}

pub fn train(minor: u32) -> &'static str {
    match minor {
        m if m < 49 && cairnmark::cfg!(before(1.49)) => "1.48 or older, and so is the compiler",
        _ if cairnmark::cfg!(not(stable)) => "prerelease",
        _ => "stable",
    }
}

// The short name `cfg`, imported at the root.
use cairnmark::cfg;

pub fn short_name() -> bool {
    cfg!(since(1.48))
}

/// Under `use super::*;`, where the short name `cfg` is ambiguous and the
/// full path is not, selectors in `scope` on `let` statements pick a value.
pub mod polyfill {
    use super::*;

    #[cairnmark::scope]
    pub fn pick(n: u32) -> u32 {
        #[cairnmark::since(1.48)]
        let n = n + 1;
        #[cairnmark::since(1.49)]
        let n = n + 100;
        #[cairnmark::before(1.0)]
        let n = no_such_function(n);
        if cairnmark::cfg!(since(1.48)) && !cairnmark::cfg!(before(1.48)) {
            n * 10
        } else {
            0
        }
    }

    pub const FROM_ROOT: u32 = LARGER;
}

/// A glob import of the whole crate: the selector attributes by their short
/// names, `scope` on a struct, a function's parameters and `match` arms.
pub mod glob {
    use cairnmark::*;

    #[since(1.48)]
    pub const KEPT: bool = cairnmark::cfg!(since(1.48));
    #[before(1.48)]
    pub const KEPT: bool = this_is_never_compiled();

    #[scope]
    pub struct Settings {
        #[cairnmark::since(1.0)]
        pub level: u8,
        #[cairnmark::before(1.0)]
        pub removed: NoSuchType,
    }

    #[scope]
    pub fn describe(
        #[cairnmark::before(1.0)] removed: NoSuchType,
        #[cairnmark::since(1.0)] minor: u32,
    ) -> &'static str {
        match minor {
            #[cairnmark::before(1.0)]
            0 => no_such_function(),
            #[cairnmark::since(1.49)]
            48 => "1.48 under a compiler from 1.49 on",
            #[cairnmark::before(1.49)]
            48 => "1.48",
            _ => "other",
        }
    }
}
