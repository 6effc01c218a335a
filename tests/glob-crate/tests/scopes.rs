//! Every scope of the crate gives the answers of its selectors: each of them
//! holds, or fails, on every supported compiler.

use cairnmark_glob::{glob, in_module, no_prelude, renamed, short, through_super};

#[test]
fn every_scope_answers_its_selectors() {
    assert_eq!(short(), [true, true, false]);
    let holds = [
        through_super::NEW,
        through_super::again::short(),
        glob::NEW,
        renamed::and(),
        no_prelude::glob::NEW,
        cairnmark_glob_no_std::NEW,
        !cairnmark_glob_no_std::child::OLD,
        cairnmark_glob_no_std::child::both(),
    ];
    assert_eq!(holds, [true; 8]);
    assert_eq!(through_super::and_or(), [true, false]);
    assert_eq!(glob::inner::and_or(), [true, false]);
    let chains = [
        through_super::chain(),
        glob::chain(),
        glob::guard(0),
        in_module::chain(),
        renamed::chain(),
        no_prelude::chain(),
    ];
    assert_eq!(chains, [1; 6]);
    assert_eq!(glob::LANES.len(), 2);
}

#[test]
fn no_std_chain_answers_the_channel() {
    let channel = if cairnmark::cfg!(nightly) {
        "nightly"
    } else if cairnmark::cfg!(beta) {
        "beta"
    } else {
        "stable"
    };
    assert_eq!(cairnmark_glob_no_std::channel(), channel);
}

#[cairnmark::all(since(1.97), any(not(nightly), since(2026-05-20)))]
#[test]
fn a_cfg_macro_of_the_crate_does_not_meet_the_answer() {
    assert_eq!(cairnmark_glob::own_cfg_macro::chain(), 7);
}
