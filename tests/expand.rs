//! The eight selector attributes and `cfg!` through the real compiler: which
//! items survive, and what `cfg!` answers, for the compiler running the suite.

// `cfg!` expands to a constant: asserting on constants is the point here.
#![allow(clippy::assertions_on_constants, clippy::const_is_empty)]

mod common;

use common::{compiler, Channel};

// An item that must vanish carries a compile error: keeping it fails the build.
#[cairnmark::before(1.0)]
fn never() {
    compile_error!("an item under a false selector was kept");
}

#[cairnmark::since(1.0)]
fn always() -> u32 {
    1
}

#[cairnmark::stable]
const STABLE: bool = true;
#[cairnmark::not(stable)]
const STABLE: bool = false;

#[cairnmark::beta]
const BETA: bool = true;
#[cairnmark::not(beta)]
const BETA: bool = false;

#[cairnmark::nightly]
const NIGHTLY: bool = true;
#[cairnmark::not(nightly)]
const NIGHTLY: bool = false;

#[cairnmark::since(1.64)]
const SINCE_1_64: bool = true;
#[cairnmark::before(1.64)]
const SINCE_1_64: bool = false;

#[cairnmark::any(since(1.96), nightly)]
const NEW_OR_NIGHTLY: bool = true;
#[cairnmark::all(before(1.96), not(nightly))]
const NEW_OR_NIGHTLY: bool = false;

// An empty argument list is the same selector as none at all.
#[cairnmark::stable()]
const STABLE_EMPTY_ARGS: bool = true;
#[cairnmark::not(stable)]
const STABLE_EMPTY_ARGS: bool = false;

#[test]
fn selector_attributes_keep_exactly_the_items_whose_selector_holds() {
    let c = compiler();
    assert_eq!(always(), 1);
    assert_eq!(STABLE, c.channel == Channel::Stable);
    assert_eq!(BETA, c.channel == Channel::Beta);
    assert_eq!(NIGHTLY, c.channel == Channel::Nightly || c.channel == Channel::Dev);
    assert_eq!(SINCE_1_64, c.minor >= 64);
    assert_eq!(NEW_OR_NIGHTLY, c.minor >= 96 || NIGHTLY);
    assert_eq!(STABLE_EMPTY_ARGS, STABLE);
}

#[test]
fn cfg_answers_for_the_compiler_that_builds() {
    let c = compiler();
    let nightly = c.channel == Channel::Nightly || c.channel == Channel::Dev;
    let on_or_after = |date: (u16, u8, u8)| match c.channel {
        Channel::Nightly => c.date.unwrap() >= date,
        Channel::Dev => true,
        Channel::Stable | Channel::Beta => false,
    };
    let cases: &[(&str, bool, bool)] = &[
        ("stable", cairnmark::cfg!(stable), c.channel == Channel::Stable),
        ("beta", cairnmark::cfg!(beta), c.channel == Channel::Beta),
        ("nightly", cairnmark::cfg!(nightly), nightly),
        ("since(1.0)", cairnmark::cfg!(since(1.0)), true),
        ("since(1.63)", cairnmark::cfg!(since(1.63)), c.minor >= 63),
        ("since(1.63.1)", cairnmark::cfg!(since(1.63.1)), (c.minor, c.patch) >= (63, 1)),
        ("since(1.95)", cairnmark::cfg!(since(1.95)), c.minor >= 95),
        ("since(1.97.0)", cairnmark::cfg!(since(1.97.0)), c.minor >= 97),
        ("before(1.64)", cairnmark::cfg!(before(1.64)), c.minor < 64),
        ("before(1.97,)", cairnmark::cfg!(before(1.97,)), c.minor < 97),
        ("stable(1.95)", cairnmark::cfg!(stable(1.95)), c.channel == Channel::Stable && c.minor == 95),
        (
            "stable(1.63.0)",
            cairnmark::cfg!(stable(1.63.0)),
            c.channel == Channel::Stable && (c.minor, c.patch) == (63, 0),
        ),
        ("since(2019-01-01)", cairnmark::cfg!(since(2019-01-01)), on_or_after((2019, 1, 1))),
        ("before(2026-05-20)", cairnmark::cfg!(before(2026-05-20)), !on_or_after((2026, 5, 20))),
        ("since(2026-05-21)", cairnmark::cfg!(since(2026-05-21)), on_or_after((2026, 5, 21))),
        (
            "nightly(2026-05-20)",
            cairnmark::cfg!(nightly(2026-05-20)),
            c.channel == Channel::Nightly && c.date == Some((2026, 5, 20)),
        ),
        ("not(not(stable))", cairnmark::cfg!(not(not(stable))), c.channel == Channel::Stable),
        ("any()", cairnmark::cfg!(any()), false),
        ("all()", cairnmark::cfg!(all()), true),
        ("any(stable, beta, nightly,)", cairnmark::cfg!(any(stable, beta, nightly,)), true),
        (
            "all(since(1.31), before(1.64))",
            cairnmark::cfg!(all(since(1.31), before(1.64))),
            c.minor >= 31 && c.minor < 64,
        ),
    ];
    for &(selector, got, expected) in cases {
        assert_eq!(got, expected, "cfg!({}) on {:?}", selector, c);
    }
}

#[test]
fn cfg_is_a_constant_expression() {
    const ANSWER: bool = cairnmark::cfg!(all());
    let array = [0u8; cairnmark::cfg!(any()) as usize];
    assert!(ANSWER);
    assert!(array.is_empty());
}

// Selectors and items handed over through macro_rules fragments arrive in
// invisible groups, which the macros read through.
macro_rules! cfg_since {
    ($release:expr) => {
        cairnmark::cfg!(since($release))
    };
}

macro_rules! cfg_of {
    ($($selector:tt)*) => {
        cairnmark::cfg!($($selector)*)
    };
}

macro_rules! keep_if {
    ($selector:ident, $item:item) => {
        #[cairnmark::$selector]
        $item
    };
}

macro_rules! keep_since {
    ($release:literal, $item:item) => {
        #[cairnmark::since($release)]
        $item
    };
}

keep_if!(stable, const FRAGMENT_STABLE: bool = true;);
keep_if!(beta, const FRAGMENT_STABLE: bool = false;);
keep_if!(nightly, const FRAGMENT_STABLE: bool = false;);
keep_since!(1.0, fn fragment_kept() -> u8 { 7 });
keep_since!(1.65535, fn fragment_kept() -> u8 { 0 });

#[test]
fn selectors_and_items_through_macro_rules_fragments() {
    let c = compiler();
    assert!(cfg_since!(1.0));
    assert_eq!(cfg_since!(1.64), c.minor >= 64);
    assert_eq!(cfg_of!(any(stable, beta)), c.channel == Channel::Stable || c.channel == Channel::Beta);
    assert_eq!(FRAGMENT_STABLE, c.channel == Channel::Stable);
    assert_eq!(fragment_kept(), 7);
}

// A kept item is passed through as the compiler gave it, even where it holds
// tokens no selector parser could read.
#[cairnmark::since(1.0)]
macro_rules! passthrough {
    (@ $($t:tt)*) => { concat!($(stringify!($t)),*) };
}

#[cairnmark::since(1.0)]
#[allow(dead_code, clippy::needless_lifetimes)]
fn odd_tokens<'a>(x: &'a str) -> (&'a str, &'static str, char, [u8; 2], u128, f64) {
    (x, r##"raw "# string"##, '\u{1F600}', *b"\x00\xff", 0xFFFF_FFFF_FFFF_FFFF_u128, 1e-3_f64)
}

#[test]
fn kept_items_are_passed_through_unchanged() {
    assert_eq!(passthrough!(@ 1.31.0 r#const), "1.31.0r#const");
    let t = odd_tokens("x");
    assert_eq!(t.1, "raw \"# string");
    assert_eq!(t.2, '\u{1F600}');
    assert_eq!(t.4, u128::from(u64::MAX));
}
