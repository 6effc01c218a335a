//! What this compiler kept, one line each.

mod bom;
mod child;
#[path = "../../fix-outside/far.rs"]
mod far;
mod fold;
mod layout;
mod passed;
mod scoped;
mod shared;

include!("../gen/table.rs");

use cairnmark::{before, cfg, since as from};

/// Kept by every supported compiler.
fn always() -> &'static str {
    "always"
}

#[must_use]
#[inline]
fn applied() -> u8 {
    1
}

fn not_applied() -> u8 {
    2
}

const fn seven() -> u8 {
    7
}

const SEVEN: u8 = seven();

#[cairnmark::nightly]
fn channel() -> &'static str {
    "nightly"
}

#[cairnmark::not(nightly)]
fn channel() -> &'static str {
    "not nightly"
}

#[cairnmark::since(1.70)]
fn recent() -> &'static str {
    "1.70 or later"
}

#[cairnmark::before(1.70)]
fn recent() -> &'static str {
    "before 1.70"
}

fn main() {
    println!("always: {}", always());
    println!("applied: {} {}", applied(), not_applied());
    println!("seven: {}", SEVEN);
    println!("channel: {}", channel());
    println!("recent: {}", recent());
    println!("cfg since 1.50: true");
    println!("cfg before 1.60: false");
    println!("cfg not before 1.70: {}", cfg!(not(before(1.70))));
    println!("cfg any: {}", cairnmark::cfg!(since(1.70)));
    println!("scoped: {:?}", scoped::statements());
    println!("arm: {}", scoped::arm(3));
    println!("fields: {}", scoped::fields());
    println!("add: {}", scoped::add(1));
    println!("child: {}", child::later());
    println!("linked: {}", shared::linked());
    println!("included: {}", included());
    println!("far: {}", far::far());
    println!("passed: {} {}", passed::text(), passed::counted());
    println!("made: {} {}", passed::made(), passed::conditional());
    for x in [0, 1, 2, 7, 200] {
        println!("conditions({}): {:?}", x, fold::conditions(x));
    }
    println!("bom: {}", bom::first());
    println!("layout: {} {}", layout::layered(), layout::dated());
}

#[cfg(test)]
mod tests {
    use super::*;

    #[from(1.90)]
    #[test]
    fn recent() {
        assert_eq!(child::later(), "1.90 or later");
    }

    #[before(1.90)]
    #[test]
    fn recent() {
        assert_eq!(child::later(), "before 1.90");
    }
}
