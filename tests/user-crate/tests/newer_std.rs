//! A polyfill: one function, two bodies chosen by release. From 1.73 on it
//! calls the standard `u32::div_ceil`, newer than the crate's `rust-version`;
//! before, it rounds up by hand.

#[cairnmark::since(1.73)]
fn div_ceil(a: u32, b: u32) -> u32 {
    a.div_ceil(b)
}

#[cairnmark::before(1.73)]
fn div_ceil(a: u32, b: u32) -> u32 {
    a / b + u32::from(a % b != 0)
}

#[cairnmark::since(1.73)]
const FROM_STD: bool = true;
#[cairnmark::before(1.73)]
const FROM_STD: bool = false;

#[test]
fn div_ceil_rounds_up_with_the_body_of_this_compiler() {
    let minor: u32 = env!("USER_CRATE_COMPILER").split(' ').next().unwrap().parse().unwrap();
    assert_eq!(FROM_STD, minor >= 73);
    let cases = [(0, 1, 0), (1, 1, 1), (7, 2, 4), (8, 2, 4), (u32::MAX, 2, 1 << 31), (u32::MAX, u32::MAX, 1)];
    for &(a, b, expected) in cases.iter() {
        assert_eq!(div_ceil(a, b), expected, "div_ceil({}, {})", a, b);
    }
}
