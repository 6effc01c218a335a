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
#[from(1.50)]
fn always() -> &'static str {
    "always"
}

/// Docs of an item that no supported compiler keeps.
#[inline]
#[before(1.60)]
fn always() -> &'static str {
    "never"
}

#[cairnmark::attr(since(1.40), must_use, inline)]
fn applied() -> u8 {
    1
}

#[cairnmark::attr(before(1.60), must_use)]
fn not_applied() -> u8 {
    2
}

#[cairnmark::attr(since(1.46), const)]
fn seven() -> u8 {
    7
}

const SEVEN: u8 = seven();

#[cairnmark::all(since(1.50), nightly)]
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
    println!("cfg since 1.50: {}", cfg!(since(1.50)));
    println!("cfg before 1.60: {}", cfg!(before(1.60)));
    println!("cfg not before 1.70: {}", cfg!(not(before(1.70))));
    println!("cfg any: {}", cairnmark::cfg!(any(before(1.60), since(1.70))));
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
