//! `attr` through the real compiler: attributes applied where the selector
//! holds and absent where it does not, and const insertion.

mod common;

use common::{NotDebug, Probe};
use std::mem::size_of;

#[cairnmark::attr(since(1.0), derive(Debug))]
struct Derived(u8);

#[cairnmark::attr(before(1.0), derive(Debug))]
struct NotDerived(u8);

#[cairnmark::attr(all(), repr(packed))]
#[allow(dead_code)]
struct Packed(u8, u32);

#[cairnmark::attr(any(), repr(packed))]
#[allow(dead_code)]
struct Unpacked(u8, u32);

// Several attributes in one `attr`, with a trailing comma.
#[cairnmark::attr(since(1.0), derive(Debug, Clone, Copy, PartialEq), repr(C, packed),)]
struct Several(u8, u32);

#[cairnmark::attr(since(1.0), inline)]
fn inlined() -> u32 {
    3
}

#[test]
fn attributes_apply_only_where_the_selector_holds() {
    assert!(Probe(Derived(1)).is_debug());
    assert!(!Probe(NotDerived(1)).is_debug());
    assert_eq!(size_of::<Packed>(), 5);
    assert_eq!(size_of::<Unpacked>(), 8);
    let s = Several(1, 2);
    let t = s;
    assert!(s == t);
    assert_eq!(size_of::<Several>(), 5);
    assert_eq!(format!("{:?}", Derived(4)), "Derived(4)");
    assert_eq!(Derived(5).0, 5);
    assert_eq!(inlined(), 3);
    let _ = NotDerived(0).0;
}

#[cairnmark::attr(since(1.0), const)]
fn plain() -> u32 {
    1
}

#[cairnmark::attr(since(1.0), const,)]
pub fn public() -> u32 {
    2
}

#[cairnmark::attr(all(), const)]
pub(crate) unsafe fn restricted_unsafe() -> u32 {
    3
}

// `const extern fn` needs Rust 1.62, and trait bounds on the parameters of a
// `const fn` need 1.61: below, these two stay as they are written.
#[cairnmark::since(1.62)]
#[cairnmark::attr(not(any()), const)]
/// Documented, with attributes before the qualifiers.
///
/// # Safety
/// Always safe to call; `unsafe` is here as a qualifier to rewrite.
#[inline]
pub unsafe extern "C" fn foreign() -> u32 {
    4
}

mod nested {
    #[cairnmark::since(1.61)]
    #[cairnmark::attr(since(1.0), const)]
    pub(super) fn in_module<T>(x: T) -> T
    where
        T: Copy,
    {
        x
    }
}

const FROM_CONST_FNS: [u32; 3] = [plain(), public(), unsafe { restricted_unsafe() }];
#[cairnmark::since(1.62)]
const FROM_NEWER_CONST_FNS: [u32; 2] = [unsafe { foreign() }, nested::in_module(5)];

// A false selector leaves the item as it is, even one const insertion would
// reject.
#[cairnmark::attr(before(1.0), const)]
struct NotAFunction;

#[cairnmark::attr(before(1.0), const)]
fn stays_runtime() -> u32 {
    6
}

#[test]
fn const_insertion_makes_functions_usable_in_constants() {
    assert_eq!(FROM_CONST_FNS, [1, 2, 3]);
    assert_eq!(stays_runtime(), 6);
    let _ = NotAFunction;
}

#[cairnmark::since(1.62)]
#[test]
fn const_insertion_after_extern_and_before_a_where_clause() {
    assert_eq!(FROM_NEWER_CONST_FNS, [4, 5]);
}

// `attr` arguments and items handed over through macro_rules fragments.
macro_rules! with_attr {
    ($selector:meta, $attr:meta, $item:item) => {
        #[cairnmark::attr($selector, $attr)]
        $item
    };
}

with_attr!(all(), derive(Debug), struct FromFragment(u8););

macro_rules! make_const {
    ($item:item) => {
        #[cairnmark::attr(all(), const)]
        $item
    };
}

make_const!(
    pub fn fragment_fn() -> u8 {
        9
    }
);
const FRAGMENT: u8 = fragment_fn();

#[test]
fn attr_through_macro_rules_fragments() {
    assert!(Probe(FromFragment(0)).is_debug());
    assert_eq!(FromFragment(2).0, 2);
    assert_eq!(FRAGMENT, 9);
}

// Const insertion on functions that macro_rules builds from fragments, which
// reach the macro wrapped in invisible groups. Each result is called in a
// constant, so it must have come out a const fn, with every fragment still
// one piece: `dyn Tr + Sync` stays one type, `1 + 2` one operand.
pub trait Tr {}
impl Tr for () {}

macro_rules! doubles_expr {
    ($name:ident, $e:expr) => {
        #[cairnmark::attr(all(), const)]
        fn $name() -> u32 {
            $e * 2
        }
    };
}
doubles_expr!(from_expr, 1 + 2);

macro_rules! takes_pat {
    ($name:ident, $p:pat, $body:expr) => {
        #[cairnmark::attr(all(), const)]
        fn $name($p: (u32, u32)) -> u32 {
            $body
        }
    };
}
takes_pat!(from_pat, (a, b), a * 10 + b);

macro_rules! with_block {
    ($name:ident, $b:block) => {
        #[cairnmark::attr(all(), const)]
        fn $name() -> u32 $b
    };
}
with_block!(from_block, { 7 });

macro_rules! with_vis {
    ($v:vis fn $name:ident) => {
        /// # Safety
        /// Always safe to call; `unsafe` is a qualifier after the fragment.
        #[cairnmark::attr(all(), const)]
        $v unsafe fn $name() -> u32 {
            8
        }
    };
}
with_vis!(pub(crate) fn from_vis_crate);
with_vis!(fn from_vis_empty);
with_vis!(pub fn from_vis_pub);

mod restricted {
    pub mod inner {
        with_vis!(pub(in crate::restricted) fn from_vis_in_path);
    }
    pub const FROM_VIS_IN_PATH: u32 = unsafe { inner::from_vis_in_path() };
}

const FROM_FRAGMENTS: [u32; 7] = [
    from_expr(),
    from_pat((4, 2)),
    from_block(),
    unsafe { from_vis_crate() },
    unsafe { from_vis_empty() },
    unsafe { from_vis_pub() },
    restricted::FROM_VIS_IN_PATH,
];

#[test]
fn const_insertion_keeps_fragments_whole() {
    assert_eq!(FROM_FRAGMENTS, [6, 42, 7, 8, 8, 8, 8]);
}

// Type fragments: a const fn may return `&dyn Tr` from Rust 1.61 on (a trait
// bound, an unsizing cast), so below, none of these is compiled.
#[cairnmark::since(1.61)]
mod type_fragments {
    use super::Tr;

    macro_rules! returns_ty {
        ($name:ident, $t:ty, $($attr:tt)*) => {
            $($attr)* fn $name() -> &'static $t { &() }
        };
    }
    returns_ty!(from_ty, dyn Tr + Sync, #[cairnmark::attr(since(1.0), const)]);

    // With a doc comment and a visibility before `fn`, the item comes back as
    // tokens: a type fragment with `+` at the item's top level then needs the
    // parentheses the README advises.
    macro_rules! returns_ty_in_parens {
        ($name:ident, $t:ty) => {
            /// Documented.
            #[cairnmark::attr(since(1.0), const)]
            pub fn $name() -> &'static ($t) {
                &()
            }
        };
    }
    returns_ty_in_parens!(from_ty_in_parens, dyn Tr + Sync);

    // An item fragment that holds a type fragment: the item reaches the macro
    // as its own tokens, and `const` goes in front of them.
    macro_rules! item_of {
        ($t:ty) => {
            make_const!(
                unsafe fn from_item() -> &'static $t {
                    &()
                }
            );
        };
    }
    item_of!(dyn Tr + Send + Sync);

    const FROM_TY: &(dyn Tr + Sync) = from_ty();
    const FROM_TY_IN_PARENS: &(dyn Tr + Sync) = from_ty_in_parens();
    const FROM_ITEM: &(dyn Tr + Send + Sync) = unsafe { from_item() };

    #[test]
    fn const_insertion_keeps_type_fragments_whole() {
        let _: [&dyn Tr; 3] = [FROM_TY, FROM_TY_IN_PARENS, FROM_ITEM];
    }
}
