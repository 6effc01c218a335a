//! A small library that adapts to the compiler building it with cairnmark,
//! the way its users write one: attributes and `const` added where the
//! compiler has them, and `cfg!` in every position where `true` or `false`
//! can stand. The polyfill that calls a standard function newer than the
//! crate's `rust-version` is the test target `newer_std`.

pub mod shadowed;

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

/// A stable release compiler: `cfg!` joined by `&&`.
pub fn stable_release() -> bool {
    cairnmark::cfg!(stable) && cairnmark::cfg!(not(beta))
}

/// A compiler that is not stable: `cfg!` joined by `||`.
pub fn prerelease() -> bool {
    cairnmark::cfg!(beta) || cairnmark::cfg!(nightly)
}

/// `cfg!` in a `const` item, an array length and a `static`.
pub const SINCE_1_70: bool = cairnmark::cfg!(since(1.70));
pub const LANES: [u8; 1 + cairnmark::cfg!(since(1.70)) as usize] = [0; 1 + cairnmark::cfg!(since(1.70)) as usize];
pub static NIGHTLY: bool = cairnmark::cfg!(nightly);

/// `cfg!` in the `if` of a `const fn`, evaluated at compile time.
pub const fn buffer_len() -> usize {
    if cairnmark::cfg!(since(1.70)) {
        64
    } else {
        32
    }
}
pub const BUFFER_LEN: usize = buffer_len();

/// `cfg!` in `match` guards.
pub fn release_train(minor: u32) -> &'static str {
    match minor {
        m if m < 70 && cairnmark::cfg!(before(1.70)) => "old compiler, old code",
        _ if cairnmark::cfg!(nightly) => "nightly",
        _ if cairnmark::cfg!(beta) => "beta",
        _ => "stable",
    }
}

/// `#[must_use]` and derives added where the selector holds.
#[cairnmark::attr(since(1.63), derive(Debug, Clone, Copy, PartialEq, Eq), must_use)]
pub struct Version(pub u32);

/// A `const fn` where the compiler allows its body in `const`.
#[cairnmark::attr(since(1.63), const)]
pub fn larger(a: u32, b: u32) -> u32 {
    if a > b {
        a
    } else {
        b
    }
}
