//! `use cairnmark::cfg;` in place of the standard `cfg!`: in this module
//! `cfg!` is cairnmark's, and the standard one is `core::cfg!`.

use cairnmark::cfg;

/// The channel, by cairnmark's `cfg!` under its short name.
pub fn channel() -> &'static str {
    if cfg!(nightly) {
        "nightly"
    } else if cfg!(beta) {
        "beta"
    } else {
        "stable"
    }
}

/// A stable release compiler, as [`crate::stable_release`].
pub fn stable_release() -> bool {
    cfg!(stable) && cfg!(not(beta))
}

/// The standard `cfg!`, by its full path.
pub fn debug_assertions() -> bool {
    core::cfg!(debug_assertions)
}
