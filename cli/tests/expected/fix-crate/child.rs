//! A module that reaches the crate root's imports through `use super::*`:
//! they stay while it uses them, though the root's own uses of them go.

use super::*;

#[from(1.90)]
pub fn later() -> &'static str {
    "1.90 or later"
}

#[before(1.90)]
pub fn later() -> &'static str {
    "before 1.90"
}
