//! What the library answers, against the compiler that builds it as its build
//! script read it from `rustc -vV`.

use cairnmark_user::{shadowed, Version};

/// (minor release number, "stable" | "beta" | "nightly")
fn compiler() -> (u32, &'static str) {
    let mut words = env!("USER_CRATE_COMPILER").split(' ');
    let minor = words.next().unwrap().parse().unwrap();
    (minor, words.next().unwrap())
}

#[test]
fn cfg_chains_and_operators_answer_for_this_compiler() {
    let (_, channel) = compiler();
    assert_eq!(cairnmark_user::channel(), channel);
    assert_eq!(shadowed::channel(), channel);
    assert_eq!(cairnmark_user::stable_release(), channel == "stable");
    assert_eq!(shadowed::stable_release(), channel == "stable");
    assert_eq!(cairnmark_user::prerelease(), channel != "stable");
    assert_eq!(shadowed::debug_assertions(), cfg!(debug_assertions));
}

#[test]
fn cfg_in_constant_positions_answers_for_this_compiler() {
    let (minor, channel) = compiler();
    assert_eq!(cairnmark_user::SINCE_1_70, minor >= 70);
    assert_eq!(cairnmark_user::LANES.len(), if minor >= 70 { 2 } else { 1 });
    assert_eq!(cairnmark_user::NIGHTLY, channel == "nightly");
    assert_eq!(cairnmark_user::BUFFER_LEN, if minor >= 70 { 64 } else { 32 });
    let train = if minor < 70 { "old compiler, old code" } else { channel };
    assert_eq!(cairnmark_user::release_train(minor), train);
    assert_eq!(cairnmark::cfg!(since(1.70)), minor >= 70);
}

// Only a const fn can give a constant's value.
const LARGER: u32 = cairnmark_user::larger(2, 5);

#[test]
fn attr_adds_derives_and_const_from_1_63() {
    assert_eq!(LARGER, 5);
    assert_eq!(Version(3), Version(3).clone());
    assert_eq!(format!("{:?}", Version(3)), "Version(3)");
}

// A selector attribute before `#[test]` decides on the test function itself.
#[cairnmark::since(1.0)]
#[test]
fn a_kept_test_runs() {
    assert_eq!(cairnmark_user::larger(1, 0), 1);
}

#[cairnmark::before(1.0)]
#[test]
fn a_removed_test_is_not_compiled() {
    compile_error!("a test under a false selector was kept");
}
