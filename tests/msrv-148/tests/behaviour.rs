//! The answers of the crate's selectors, against the compiler that built it.

#[path = "../../common/mod.rs"]
mod common;

use cairnmark_msrv_148::*;
use common::{compiler, Channel, NotDebug, Probe};

#[test]
fn the_tests_expect_answers_for_the_compiler_that_builds() {
    // The release `rustc --version` printed, such as 1.48.0 or 1.97.0-nightly.
    let c = compiler();
    let release = env!("MSRV_TEST_RELEASE");
    let numbers = format!("1.{}.{}", c.minor, c.patch);
    assert!(
        release == numbers || release.starts_with(&format!("{}-", numbers)),
        "detected {:?}, but rustc --version says {}",
        c,
        release
    );
}

#[test]
fn selectors_around_1_48_answer_for_this_compiler() {
    let c = compiler();
    let release = (c.minor, c.patch);
    let stable = c.channel == Channel::Stable;
    let nightly_since = match (c.channel, c.date) {
        (Channel::Nightly, Some(date)) => date >= (2020, 10, 10),
        (Channel::Dev, _) => true,
        _ => false,
    };
    let cases: &[(&str, bool, bool)] = &[
        ("since(1.48)", SINCE_1_48, release >= (48, 0)),
        ("since(1.48.1)", SINCE_1_48_1, release >= (48, 1)),
        ("since(1.49)", SINCE_1_49, release >= (49, 0)),
        ("stable(1.48)", STABLE_1_48, stable && c.minor == 48),
        ("stable", STABLE, stable),
        ("beta", BETA, c.channel == Channel::Beta),
        ("nightly", NIGHTLY, c.channel == Channel::Nightly || c.channel == Channel::Dev),
        ("since(2020-10-10)", SINCE_NIGHTLY_2020_10_10, nightly_since),
        ("any(beta, nightly, since(1.49))", PRERELEASE_OR_1_49, !stable || c.minor >= 49),
        ("cfg!(since(1.48))", CFG_SINCE_1_48, c.minor >= 48),
        ("cfg!(nightly)", CFG_NIGHTLY, NIGHTLY),
        ("glob: since(1.48)", glob::KEPT, c.minor >= 48),
        ("short cfg!", short_name(), c.minor >= 48),
    ];
    let wrong: Vec<String> = cases
        .iter()
        .filter(|(_, answer, expected)| answer != expected)
        .map(|(selector, answer, _)| format!("{} answered {}", selector, answer))
        .collect();
    assert!(wrong.is_empty(), "on {:?}: {:?}", c, wrong);
    assert_eq!(channel(), if stable { "stable" } else if BETA { "beta" } else { "nightly" });
}

#[test]
fn attributes_and_const_where_their_selector_holds() {
    let c = compiler();
    assert_eq!(inlined(), 40);
    assert!(Probe(Derived(1)).is_debug());
    assert_eq!(Derived(2), Derived(2).clone());
    assert_eq!(Probe(DerivedFrom1_49(0)).is_debug(), c.minor >= 49);
    assert_eq!(DerivedFrom1_49(3).0, 3);
    assert_eq!(LARGER, 5);
    assert_eq!(polyfill::FROM_ROOT, 5);
}

#[test]
fn cfg_in_constant_positions_and_guards() {
    let c = compiler();
    assert_eq!(LANES.len(), if c.minor >= 49 { 2 } else { 1 });
    const LEN: usize = buffer_len();
    assert_eq!(LEN, if c.minor == 48 { 48 } else { 64 });
    let expected = if c.minor < 49 {
        "1.48 or older, and so is the compiler"
    } else if c.channel != Channel::Stable {
        "prerelease"
    } else {
        "stable"
    };
    assert_eq!(train(48), expected);
}

#[test]
fn scope_keeps_statements_fields_parameters_and_arms_by_selector() {
    let c = compiler();
    assert_eq!(polyfill::pick(1), if c.minor >= 49 { 1020 } else { 20 });
    assert_eq!(glob::Settings { level: 3 }.level, 3);
    let expected = if c.minor >= 49 {
        "1.48 under a compiler from 1.49 on"
    } else {
        "1.48"
    };
    assert_eq!(glob::describe(48), expected);
    assert_eq!(glob::describe(7), "other");
}
