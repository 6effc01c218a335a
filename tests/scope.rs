//! `scope` through the real compiler: selector attributes inside an item, in
//! every position the README lists as working on stable, each with a selector
//! that holds on every compiler (`since(1.0)`) and one that never does
//! (`before(1.0)`). What stands under a false selector would not compile or
//! would change the result, so every test computes what only the right
//! variant gives.

#![allow(dead_code, unused_variables, clippy::let_and_return, clippy::no_effect)]
// The elements of a vec! invocation are one of the positions tried.
#![allow(clippy::useless_vec)]

mod common;

use common::{compiler, Channel};

// ---- Statements --------------------------------------------------------------

#[cairnmark::scope]
fn let_statements() -> u32 {
    #[cairnmark::since(1.0)]
    let n = 1;
    #[cairnmark::before(1.0)]
    let n = no_such_function();
    n
}

#[cairnmark::scope]
fn item_statements() -> u32 {
    #[cairnmark::since(1.0)]
    fn inner() -> u32 {
        2
    }
    #[cairnmark::before(1.0)]
    fn inner() -> u32 {
        no_such_function()
    }
    inner()
}

fn bump(n: &mut u32, by: u32) {
    *n += by;
}

macro_rules! bump {
    ($n:ident, $by:expr) => {
        $n += $by
    };
}

#[cairnmark::scope]
fn expression_statements() -> u32 {
    let mut n = 0;
    let mut v = Vec::new();
    #[cairnmark::since(1.0)]
    {
        n += 1;
    }
    #[cairnmark::before(1.0)]
    {
        n += 100;
    }
    #[cairnmark::since(1.0)]
    bump(&mut n, 10);
    #[cairnmark::before(1.0)]
    bump(&mut n, 1000);
    #[cairnmark::since(1.0)]
    v.push(20);
    #[cairnmark::before(1.0)]
    v.push(2000);
    #[cairnmark::since(1.0)]
    if n > 0 {
        n += 300;
    }
    #[cairnmark::before(1.0)]
    for _ in 0..1 {
        n += 3000;
    }
    #[cairnmark::since(1.0)]
    bump!(n, 4);
    #[cairnmark::before(1.0)]
    bump!(n, 40000);
    n + v.iter().sum::<u32>()
}

#[cairnmark::scope]
fn tail_expression(early: bool) -> u32 {
    #[cairnmark::before(1.0)]
    return no_such_function();
    #[cairnmark::since(1.0)]
    if early {
        return 1;
    }
    #[cairnmark::since(1.0)]
    2
}

#[test]
fn statements() {
    assert_eq!(let_statements(), 1);
    assert_eq!(item_statements(), 2);
    assert_eq!(expression_statements(), 335);
    assert_eq!(tail_expression(true), 1);
    assert_eq!(tail_expression(false), 2);
}

// ---- Match arms ----------------------------------------------------------------

#[cairnmark::scope]
fn arms(n: u32) -> &'static str {
    match n {
        #[cairnmark::since(1.0)]
        0 => "zero",
        #[cairnmark::before(1.0)]
        1 => no_such_function(),
        #[cairnmark::before(1.0)]
        _ => "removed catch-all",
        _ => "other",
    }
}

#[test]
fn match_arms() {
    assert_eq!(arms(0), "zero");
    assert_eq!(arms(1), "other");
    assert_eq!(arms(2), "other");
}

// ---- Fields and variants ----------------------------------------------------

#[cairnmark::scope]
struct Named {
    #[cairnmark::since(1.0)]
    kept: u8,
    #[cairnmark::before(1.0)]
    removed: NoSuchType,
}

#[cairnmark::scope]
struct Tuple(#[cairnmark::before(1.0)] NoSuchType, #[cairnmark::since(1.0)] u16);

#[cairnmark::scope]
#[derive(Debug, PartialEq)]
enum Shape {
    #[cairnmark::since(1.0)]
    Circle {
        #[cairnmark::since(1.0)]
        r: u32,
        #[cairnmark::before(1.0)]
        removed: NoSuchType,
    },
    #[cairnmark::before(1.0)]
    Removed(NoSuchType),
    Dot,
}

#[cairnmark::scope]
fn literals_and_patterns() -> (u8, u32) {
    let named = Named {
        #[cairnmark::since(1.0)]
        kept: 7,
        #[cairnmark::before(1.0)]
        kept: 100,
    };
    let shape = Shape::Circle {
        r: 3,
        #[cairnmark::before(1.0)]
        removed: 0,
    };
    let r = match shape {
        Shape::Circle { r } => r,
        Shape::Dot => 0,
    };
    (named.kept, r)
}

// rustc 1.48 keeps a `#[cfg]` on a struct-pattern field of a macro's output
// (error E0026 on the field), which 1.63 removes.
#[cairnmark::since(1.63)]
#[cairnmark::scope]
fn struct_pattern(named: Named) -> u8 {
    let Named {
        #[cairnmark::since(1.0)]
        kept,
        #[cairnmark::before(1.0)]
        removed,
    } = named;
    kept
}

#[cairnmark::since(1.63)]
#[test]
fn struct_pattern_fields() {
    assert_eq!(struct_pattern(Named { kept: 8 }), 8);
}

#[test]
fn fields_and_variants() {
    // The removed fields and variants would not even compile.
    assert_eq!(std::mem::size_of::<Named>(), 1);
    assert_eq!(Tuple(5).0, 5);
    assert_eq!(literals_and_patterns(), (7, 3));
    assert_ne!(Shape::Dot, Shape::Circle { r: 1 });
}

// ---- Parameters and generics ---------------------------------------------------

#[cairnmark::scope]
fn parameters(#[cairnmark::before(1.0)] removed: NoSuchType, #[cairnmark::since(1.0)] n: u32) -> u32 {
    let add = |#[cairnmark::since(1.0)] a: u32, #[cairnmark::before(1.0)] b: NoSuchType| a + n;
    add(1)
}

#[cairnmark::scope]
struct Generic<#[cairnmark::since(1.0)] 'a, #[cairnmark::before(1.0)] U, #[cairnmark::since(1.0)] T>(
    &'a T,
);

// Const generics came in Rust 1.51.
#[cairnmark::since(1.51)]
#[cairnmark::scope]
fn generic_count<#[cairnmark::before(1.0)] const N: usize, #[cairnmark::since(1.0)] const M: usize>(
) -> usize {
    M
}

#[cairnmark::scope]
struct Counter(u32);

#[cairnmark::scope]
impl Counter {
    fn add(&mut self, #[cairnmark::since(1.0)] by: u32, #[cairnmark::before(1.0)] by: NoSuchType) {
        self.0 += by;
    }
}

#[test]
fn parameters_and_generics() {
    assert_eq!(parameters(2), 3);
    assert_eq!(*Generic(&4).0, 4);
    let mut c = Counter(1);
    c.add(2);
    assert_eq!(c.0, 3);
}

#[cairnmark::since(1.51)]
#[test]
fn const_generic_parameters() {
    assert_eq!(generic_count::<9>(), 9);
}

// ---- Elements and arguments ----------------------------------------------------

fn sum3(a: u32, b: u32, c: u32) -> u32 {
    a * 100 + b * 10 + c
}

#[cairnmark::scope]
fn elements(ten: u32) -> (usize, u32, u32, u32) {
    let array = [#[cairnmark::since(1.0)] 1, #[cairnmark::before(1.0)] 2, 3];
    let vec = vec![#[cairnmark::before(1.0)] 9, #[cairnmark::since(1.0)] 4];
    let tuple = (#[cairnmark::before(1.0)] "removed", 5u32, #[cairnmark::since(1.0)] 6u32);
    let call = sum3(1, #[cairnmark::before(1.0)] 8, 2, #[cairnmark::since(1.0)] 3);
    let method = ten.max(#[cairnmark::since(1.0)] 20, #[cairnmark::before(1.0)] 30);
    (array.len() * 10 + vec.len(), tuple.0 * 10 + tuple.1, call, method)
}

#[test]
fn elements_and_arguments() {
    assert_eq!(elements(10), (21, 56, 123, 20));
}

// ---- Nested items, inner attributes ------------------------------------------------

#[cairnmark::scope]
mod nested {
    #[cairnmark::since(1.0)]
    pub fn kept() -> u32 {
        1
    }

    #[cairnmark::before(1.0)]
    pub fn kept() -> u32 {
        no_such_function()
    }

    pub trait Answer {
        #[cairnmark::since(1.0)]
        const ANSWER: u32 = 42;
        #[cairnmark::before(1.0)]
        const ANSWER: NoSuchType;
        #[cairnmark::before(1.0)]
        fn removed(&self) -> NoSuchType;
    }

    pub struct Unit;
    impl Answer for Unit {}

    impl Unit {
        #[cairnmark::since(1.0)]
        pub fn new() -> Unit {
            Unit
        }
        #[cairnmark::before(1.0)]
        pub fn new() -> NoSuchType {
            no_such_function()
        }
    }

    pub mod removed {
        #![cairnmark::before(1.0)]
        pub fn kept() -> NoSuchType {
            no_such_function()
        }
    }

    pub mod inner_attribute_kept {
        #![cairnmark::since(1.0)]
        pub const VALUE: u32 = 5;
    }

}

#[test]
fn nested_items_and_inner_attributes() {
    use nested::Answer;
    assert_eq!(nested::kept(), 1);
    let unit: nested::Unit = nested::Unit::new();
    assert_eq!(<nested::Unit as Answer>::ANSWER, 42);
    assert_eq!(nested::inner_attribute_kept::VALUE, 5);
}

// ---- Selectors for the compiler at hand ------------------------------------------

#[cairnmark::scope]
fn channel() -> Channel {
    #[cairnmark::stable]
    let channel = Channel::Stable;
    #[cairnmark::beta]
    let channel = Channel::Beta;
    #[::cairnmark::nightly]
    let channel = Channel::Nightly;
    channel
}

#[cairnmark::scope]
fn since_1_64() -> bool {
    #[cairnmark::since(1.64)]
    let answer = true;
    #[cairnmark::before(1.64)]
    let answer = false;
    answer
}

#[test]
fn selectors_answer_for_the_compiler_that_builds() {
    let c = compiler();
    // A development build answers as a nightly.
    let expected = if c.channel == Channel::Dev { Channel::Nightly } else { c.channel };
    assert_eq!(channel(), expected);
    assert_eq!(since_1_64(), c.minor >= 64);
}

// ---- attr inside a scope -------------------------------------------------------

// Tells at compile time whether a type implements Debug: the inherent method
// is chosen when its bound holds, the blanket trait method otherwise.
struct Probe<T>(T);
trait NotDebug {
    fn is_debug(&self) -> bool {
        false
    }
}
impl<T> NotDebug for Probe<T> {}
impl<T: std::fmt::Debug> Probe<T> {
    fn is_debug(&self) -> bool {
        true
    }
}

#[cairnmark::scope]
mod attrs {
    #[cairnmark::attr(since(1.0), derive(Debug, Clone), repr(C))]
    pub struct Derived(pub u8);

    #[cairnmark::attr(before(1.0), derive(Debug))]
    pub struct NotDerived(pub u8);

    pub fn sizes() -> (usize, usize) {
        #[cairnmark::attr(since(1.0), repr(packed))]
        struct Packed(u8, u32);
        #[cairnmark::attr(before(1.0), repr(packed))]
        struct Unpacked(u8, u32);
        (std::mem::size_of::<Packed>(), std::mem::size_of::<Unpacked>())
    }

    // Left for the `attr` macro itself, which then runs on the inner item.
    #[cairnmark::attr(since(1.0), const)]
    pub fn three() -> u32 {
        3
    }

    pub const THREE: u32 = three();
}

#[test]
fn attr_inside_a_scope() {
    assert!(Probe(attrs::Derived(1)).is_debug());
    assert!(!Probe(attrs::NotDerived(1)).is_debug());
    assert_eq!(attrs::Derived(2).clone().0, 2);
    assert_eq!(attrs::sizes(), (5, 8));
    assert_eq!(attrs::THREE, 3);
}

// ---- Nested scopes -------------------------------------------------------------

#[cairnmark::scope]
mod outer {
    pub fn value() -> u32 {
        #[cairnmark::since(1.0)]
        let n = 1;
        n + inner::value()
    }

    #[cairnmark::scope]
    pub mod inner {
        #[cairnmark::scope]
        pub fn value() -> u32 {
            #[cairnmark::before(1.0)]
            let n = no_such_function();
            #[cairnmark::since(1.0)]
            let n = 10;
            n
        }
    }
}

#[cairnmark::scope]
#[cairnmark::scope]
fn twice() -> u32 {
    #[cairnmark::since(1.0)]
    let n = 100;
    #[cairnmark::before(1.0)]
    let n = no_such_function();
    n
}

#[test]
fn nested_scopes() {
    assert_eq!(outer::value(), 11);
    assert_eq!(twice(), 100);
}

// ---- Through macro_rules fragments -------------------------------------------------

// A statement fragment holding the attribute, a meta fragment naming the
// selector, and selector parts as ident and literal fragments: the compiler
// hands each over in an invisible group, or as plain tokens.
macro_rules! scoped {
    ($name:ident, $kept:stmt, $removed:stmt, $base:ident, $meta:meta, $keyword:ident, $release:literal) => {
        #[cairnmark::scope]
        fn $name() -> u32 {
            $kept;
            $removed;
            let mut n = $base;
            #[$meta]
            {
                n += 10;
            }
            #[cairnmark::$keyword($release)]
            {
                n += 100;
            }
            #[cairnmark::not($keyword($release))]
            {
                n += 1000;
            }
            n
        }
    };
}

scoped!(
    through_fragments,
    #[cairnmark::since(1.0)] let base = 1,
    #[cairnmark::before(1.0)] let base = 1000,
    base,
    cairnmark::before(1.0),
    since,
    1.0
);

macro_rules! scoped_item {
    ($item:item) => {
        #[cairnmark::scope]
        $item
    };
}

scoped_item! {
    fn whole_item_fragment() -> u32 {
        #[cairnmark::before(1.0)]
        let n = no_such_function();
        #[cairnmark::since(1.0)]
        let n = 2;
        n
    }
}

#[test]
fn selectors_through_macro_rules_fragments() {
    assert_eq!(through_fragments(), 101);
    assert_eq!(whole_item_fragment(), 2);
}

// ---- Tokens left as the compiler made them -----------------------------------------

// The item's body is rebuilt around the rewritten attribute, but `$e` keeps
// the hygiene of the caller: it names the parameter, not the macro's local
// of the same name, which only a token that kept its own span does.
macro_rules! hygienic {
    ($param:ident, $e:expr) => {
        #[cairnmark::scope]
        fn hygienic($param: u32) -> u32 {
            let v = 5;
            #[cairnmark::since(1.0)]
            let y = $e + 0 * v;
            y
        }
    };
}
hygienic!(v, v);

const BEFORE_SPANS: u32 = line!();
#[cairnmark::scope]
fn spans_rewritten() -> (u32, u32, &'static str) {
    #[cairnmark::since(1.0)]
    let here = line!();
    let r#match = 0x1_0u8;
    (here, column!(), stringify!(r#match 0x1_0u8 b"\x01" r#"raw"#))
}

#[cairnmark::scope]
fn spans_unchanged() -> (u32, u32, &'static str) {
    let r#match = 0x1_0u8;
    (line!(), column!(), stringify!(r#match 0x1_0u8 b"\x01" r#"raw"#))
}

#[test]
fn tokens_keep_their_spans_hygiene_and_spelling() {
    assert_eq!(hygienic(9), 9);
    let (line, column, text) = spans_rewritten();
    assert_eq!(line, BEFORE_SPANS + 4);
    assert_eq!(column, 12);
    assert_eq!(text, r###"r#match 0x1_0u8 b"\x01" r#"raw"#"###);
    let (line, column, text) = spans_unchanged();
    assert_eq!(line, BEFORE_SPANS + 12);
    assert_eq!(column, 15);
    assert_eq!(text, r###"r#match 0x1_0u8 b"\x01" r#"raw"#"###);
}
