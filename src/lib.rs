//! Conditional compilation by compiler version.
//!
//! Each macro answers a *selector* against the version of the compiler that
//! built this crate, detected once by its build script:
//!
//! | Selector | Holds on |
//! |---|---|
//! | `stable` | a stable release |
//! | `stable(1.34)`, `stable(1.34.2)` | that stable release (1.34 means any 1.34.x) |
//! | `beta` | a beta release |
//! | `nightly` | a nightly, or a development build |
//! | `nightly(2019-01-01)` | the nightly of that date |
//! | `since(1.34)`, `since(1.34.2)` | release 1.34.0 (or 1.34.2) and later, on every channel |
//! | `since(2019-01-01)` | nightlies of that date and later, and development builds |
//! | `before(1.34)`, `before(2019-01-01)` | exactly where `since` with the same bound does not |
//! | `not(selector)` | where the selector does not hold |
//! | `any(selector, ...)` | where one of them holds (`any()` never holds) |
//! | `all(selector, ...)` | where all of them hold (`all()` always holds) |
//!
//! A nightly's date is the date of the nightly toolchain, the day after the
//! commit date `rustc -vV` prints.
//!
//! `any()` and `all()` hold never and always inside another selector
//! (`cfg!(all())`, `#[cairnmark::not(any())]`). As attributes they cannot be
//! written empty: the macro is handed no arguments for `#[cairnmark::all()]`,
//! the same as for `#[cairnmark::all]`, so it fails with "expected `(` after
//! `all`".
//!
//! The selector attributes keep the item where their selector holds and
//! remove it elsewhere:
//!
//! ```rust
//! #[cairnmark::since(1.0)]
//! fn kept() {}
//!
//! #[cairnmark::before(1.0)]
//! fn removed() { this_does_not_have_to_compile() }
//!
//! fn main() {
//!     kept();
//!     assert!(cairnmark::cfg!(since(1.0)));
//! }
//! ```
//!
//! [`attr`](macro@attr) adds attributes, or `const`, only when a selector
//! holds, and [`cfg!`](macro@cfg) gives the answer as a `bool`. A malformed
//! selector is a compile error that points at the offending tokens.
//! [`scope`](macro@scope) on an item lets the selector attributes stand inside
//! it wherever the compiler accepts `#[cfg]`: on statements, match arms,
//! fields and parameters, on a stable compiler.
//!
//! # A polyfill
//!
//! One function, two bodies: the standard library's where the compiler has
//! it, a hand-written one before.
//!
//! ```rust
//! /// `a / b`, rounded up.
//! #[cairnmark::since(1.73)]
//! pub fn div_ceil(a: u32, b: u32) -> u32 {
//!     a.div_ceil(b)
//! }
//!
//! /// `a / b`, rounded up.
//! #[cairnmark::before(1.73)]
//! pub fn div_ceil(a: u32, b: u32) -> u32 {
//!     a / b + u32::from(a % b != 0)
//! }
//!
//! fn main() {
//!     assert_eq!(div_ceil(7, 2), 4);
//! }
//! ```
//!
//! # Limitations and placement
//!
//! The selector attributes and `attr` are attribute macros, which the
//! compiler accepts on items only: functions, types, constants, statics,
//! modules, `impl` blocks, and the items inside traits and `impl` blocks. On a
//! statement, a match arm or a field it rejects them; there, write
//! `#[cairnmark::scope]` on the enclosing item and the selector attributes
//! inside it.
//!
//! ```rust
//! struct Parser;
//!
//! impl Parser {
//!     #[cairnmark::since(1.0)]
//!     fn parse(&self) -> u32 { 1 }
//!     #[cairnmark::before(1.0)]
//!     fn parse(&self) -> u32 { 0 }
//! }
//!
//! fn main() {
//!     assert_eq!(Parser.parse(), 1);
//! }
//! ```
//!
//! Selector attributes and `scope` go first, above `#[derive]`, `#[test]` and
//! every other attribute macro: the compiler expands an item's attributes
//! from the top, so an attribute above cairnmark's has already acted on an
//! item, or fields, that cairnmark may then remove.
//! `#[test] #[cairnmark::before(1.0)] fn t() {}` fails with "cannot find
//! function `t` in this scope", and a derive above `scope` with "no field `x`
//! on type `&S`":
//!
//! ```rust,compile_fail
//! #[derive(Debug)]
//! #[cairnmark::scope]
//! struct S {
//!     #[cairnmark::before(1.0)]
//!     x: u8,
//!     y: u8,
//! }
//! # fn main() {}
//! ```
//!
//! ```rust
//! #[cairnmark::scope]
//! #[derive(Debug)]
//! struct S {
//!     #[cairnmark::before(1.0)]
//!     x: u8,
//!     y: u8,
//! }
//!
//! fn main() {
//!     assert_eq!(format!("{:?}", S { y: 1 }), "S { y: 1 }");
//! }
//! ```
//!
//! Only inline modules can be gated: the compiler does not hand a macro a
//! module kept in another file, and `#[cairnmark::since(1.70)] mod modern;`
//! fails with "file modules in proc macro input are unstable" (`#[path]` and
//! `scope` alike). Include the file in an inline module instead; it cannot
//! begin with inner attributes or `//!` comments:
//!
//! ```rust,ignore
//! #[cairnmark::since(1.70)]
//! mod modern {
//!     include!("modern.rs");
//! }
//! ```
//!
//! A `#[macro_export] macro_rules!` under a selector attribute is made by a
//! macro, and its own crate cannot name it by path: `crate::m!()` and
//! `$crate::m!()` fail with "macro-expanded `macro_export` macros from the
//! current crate cannot be referred to by absolute paths". Call it `m!()`
//! below its definition (other crates name it by path as usual), or gate
//! what the macro expands to rather than the macro:
//!
//! ```rust
//! #[macro_export]
//! macro_rules! lanes {
//!     () => {
//!         $crate::lanes_value()
//!     };
//! }
//!
//! #[cairnmark::since(1.0)]
//! #[doc(hidden)]
//! pub fn lanes_value() -> usize { 8 }
//! #[cairnmark::before(1.0)]
//! #[doc(hidden)]
//! pub fn lanes_value() -> usize { 4 }
//!
//! fn main() {
//!     assert_eq!(crate::lanes!(), 8);
//! }
//! ```
//!
//! Inside a [`scope`](macro@scope) only `#[cairnmark::NAME ..]` and
//! `#[::cairnmark::NAME ..]` are rewritten; see there for selectors written
//! under another path.
//!
//! `cairnmark::cfg!(...)` is a `bool` constant wherever `true` or `false` may
//! stand: a `const` or `static` initialiser, an array length, a `match`
//! guard, an `if` in a `const fn`:
//!
//! ```rust
//! const NEW: bool = cairnmark::cfg!(since(1.48));
//! static FLAGS: [bool; 1 + cairnmark::cfg!(nightly) as usize] = [NEW; 1 + cairnmark::cfg!(nightly) as usize];
//!
//! const fn lanes() -> usize {
//!     if cairnmark::cfg!(nightly) { 8 } else { 4 }
//! }
//!
//! fn describe(n: u32) -> &'static str {
//!     match n {
//!         0 if cairnmark::cfg!(beta) => "zero, on beta",
//!         0 => "zero",
//!         _ => "more",
//!     }
//! }
//!
//! fn main() {
//!     assert!(FLAGS[0]);
//!     assert!(lanes() >= 4);
//!     assert!(describe(0).starts_with("zero"));
//! }
//! ```
//!
//! `use cairnmark::cfg;` shadows the standard `cfg!` in its module: there
//! `cfg!(stable)` is cairnmark's and `cfg!(unix)` an unknown selector, so the
//! standard macro is written `core::cfg!(unix)`. The short name does not
//! carry through a glob import: below `use super::*;` or `use cairnmark::*;`
//! rustc rejects a short `cfg!(..)` as ambiguous (E0659), the glob and the
//! prelude both offering one. `cairnmark::cfg!(..)` works in every scope.
//!
//! ```rust
//! use cairnmark::cfg;
//!
//! fn main() {
//!     assert!(cfg!(since(1.0)));
//!     assert_eq!(core::cfg!(debug_assertions), !core::cfg!(not(debug_assertions)));
//! }
//! ```
//!
//! ```rust,compile_fail
//! use cairnmark::cfg;
//!
//! fn main() {
//!     let _ = cfg!(unix); // error: expected one of `stable`, `beta`, ...
//! }
//! ```
//!
//! # With clippy
//!
//! clippy takes two `cairnmark::cfg!` calls for the same condition only when
//! they are written the same, as it does for the standard `cfg!`. `if
//! cairnmark::cfg!(nightly) { .. } else if cairnmark::cfg!(beta) { .. }` and
//! `cairnmark::cfg!(stable) && cairnmark::cfg!(not(beta))` pass `cargo
//! clippy`, while a condition repeated word for word is reported as it would
//! be with `cfg!`. `assert!(cairnmark::cfg!(..))` warns
//! `clippy::assertions_on_constants`, as `assert!(cfg!(unix))` does.
//!
//! From release 1.97 on (nightlies from 2026-05-20), whose clippy compares the
//! text of any macro call, `cairnmark::cfg!` expands to `true` or `false`.
//! Before, it expands to the standard `cfg!(all())` or `cfg!(any())` in a
//! block that imports the standard macro by its absolute path, `{ use
//! ::core::prelude::v1::cfg; cfg!(all()) }`, so that the word `cfg` means
//! the standard macro under any glob import; a `macro_rules! cfg` of your
//! own where the call stands then makes it ambiguous.
//!
//! An item a selector attribute keeps is compiled only where its selector
//! holds. When the lowest release at which it holds, among the compilers of
//! the package's `rust-version` and later on every channel (dev builds
//! included), is above that `rust-version` (Cargo's
//! `CARGO_PKG_RUST_VERSION`), the item comes out behind
//! `#[clippy::msrv = "X.Y.Z"]` with that release: `a.div_ceil(b)` in a
//! `#[cairnmark::since(1.73)]` function passes clippy's `incompatible_msrv`
//! under an older `rust-version` with no `allow`. Nothing is added without a
//! well-formed `rust-version`, where the selector holds at it (`before(..)`,
//! `since(<date>)`), to an item with its own `clippy::msrv`, or by `attr`,
//! whose item every compiler compiles. Inside a [`scope`](macro@scope), a kept
//! `let` statement or nested item whose only outer attribute is the selector
//! gets the same attribute after its `cfg`; other positions get none.
//!
//! # Building
//!
//! The crate needs Rust 1.48 or later. Its build script compiles the C++17
//! core with the C++ compiler that the `cc` crate finds (`c++`, or the one
//! named by `CXX`); it is tested with g++ 12 and clang 14. That compile is
//! most of what the crate adds to a cold build (two or four translation
//! units, compiled in parallel within Cargo's job limit), paid once per
//! profile and compiler in a target directory. Your `CXXFLAGS` reach it, less the flags that would give rustc
//! a library it cannot load (LTO, sanitizers, coverage); it is optimised
//! whatever the profile. The README's "What the build needs" says more.
//!
//! # The tool
//!
//! `cargo cairnmark` (the `cargo-cairnmark` package) reads a package's uses
//! of these macros: `audit` reports the selectors that always or never hold
//! for the compilers its `rust-version` supports, `fix` removes them,
//! `explain` shows what one compiler keeps, and `matrix` names the fewest
//! toolchains a CI must build with to compile every configuration once.
extern crate proc_macro;

mod bridge;

// The README's examples, compiled and run as doc tests. The text reaches
// `#[doc]` through a macro's expression fragment because `#[doc =
// include_str!(..)]` written directly needs Rust 1.54.
#[cfg(doctest)]
macro_rules! readme_doctests {
    ($text:expr) => {
        #[doc = $text]
        mod readme {}
    };
}
#[cfg(doctest)]
readme_doctests!(include_str!("../README.md"));

use bridge::Macro;
use proc_macro::TokenStream;

/// Keeps the item on a stable compiler; with a release, on that stable release.
///
/// `#[cairnmark::stable]` is the selector `stable`, and
/// `#[cairnmark::stable(1.34)]` the selector `stable(1.34)`: a stable 1.34.x.
///
/// ```rust
/// #[cairnmark::stable]
/// const CHANNEL: &str = "stable";
/// #[cairnmark::not(stable)]
/// const CHANNEL: &str = "not stable";
///
/// fn main() {
///     assert_eq!(CHANNEL == "stable", cairnmark::cfg!(stable));
/// }
/// ```
#[proc_macro_attribute]
pub fn stable(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::Stable, args, item)
}

/// Keeps the item on a beta compiler. It takes no arguments.
///
/// ```rust
/// #[cairnmark::beta]
/// fn channel() -> &'static str { "beta" }
/// #[cairnmark::not(beta)]
/// fn channel() -> &'static str { "not beta" }
///
/// fn main() {
///     assert_eq!(channel() == "beta", cairnmark::cfg!(beta));
/// }
/// ```
#[proc_macro_attribute]
pub fn beta(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::Beta, args, item)
}

/// Keeps the item on a nightly (or development) compiler; with a date, on the
/// nightly of that date.
///
/// ```rust
/// #[cairnmark::nightly]
/// fn features() -> &'static str { "nightly" }
/// #[cairnmark::not(nightly)]
/// fn features() -> &'static str { "none" }
///
/// fn main() {
///     assert_eq!(features() == "nightly", cairnmark::cfg!(nightly));
/// }
/// ```
///
/// ```rust
/// #[cairnmark::nightly(2019-01-01)]
/// fn only_that_nightly() {}
///
/// fn main() {}
/// ```
#[proc_macro_attribute]
pub fn nightly(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::Nightly, args, item)
}

/// Keeps the item from a release on (`since(1.34)`, `since(1.34.1)`), or from
/// a nightly date on (`since(2019-01-01)`, which only nightlies and
/// development builds can meet).
///
/// ```rust
/// #[cairnmark::since(1.0)]
/// fn always() -> bool { true }
///
/// fn main() {
///     assert!(always());
/// }
/// ```
///
/// The argument is required: `#[cairnmark::since]` is a compile error.
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::Since, args, item)
}

/// Keeps the item before a release (`before(1.34)`), or before a nightly date;
/// the exact complement of [`macro@since`].
///
/// ```rust
/// #[cairnmark::before(1.0)]
/// fn never() { this_does_not_have_to_compile() }
///
/// fn main() {}
/// ```
#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::Before, args, item)
}

/// Keeps the item when the selector in parentheses does not hold.
///
/// ```rust
/// #[cairnmark::not(since(1.0))]
/// fn never() { this_does_not_have_to_compile() }
///
/// fn main() {}
/// ```
#[proc_macro_attribute]
pub fn not(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::Not, args, item)
}

/// Keeps the item when any selector of the list holds; `any()` never does.
///
/// ```rust
/// #[cairnmark::any(stable, beta, nightly)]
/// fn on_every_channel() {}
///
/// fn main() {
///     on_every_channel();
/// }
/// ```
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::Any, args, item)
}

/// Keeps the item when every selector of the list holds; `all()` always does.
///
/// ```rust
/// #[cairnmark::all(since(1.0), not(before(1.0)))]
/// fn kept() {}
///
/// fn main() {
///     kept();
/// }
/// ```
#[proc_macro_attribute]
pub fn all(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::All, args, item)
}

/// Adds attributes to the item when the selector (the first argument) holds,
/// through `#[cfg_attr(all(), ...)]`; otherwise the item stays as it is.
///
/// ```rust
/// #[cairnmark::attr(since(1.0), derive(Debug, PartialEq))]
/// struct Point(i32, i32);
///
/// fn main() {
///     assert_eq!(Point(1, 2), Point(1, 2));
/// }
/// ```
///
/// With `const` in place of the attributes, a function becomes a `const fn`
/// where the selector holds. `const` goes in front of the function's
/// qualifiers (`pub const unsafe extern "C" fn`), so it works on any function
/// item; any other item is the error "only allowed on a fn item", reported
/// only on compilers where the selector holds. A function made by
/// `macro_rules!` with something before its qualifiers (another attribute, a
/// doc comment, a visibility) comes back as tokens, and the compiler then
/// reads a type fragment at its top level token by token: `-> &'static $t`
/// with `dyn A + B` is "ambiguous `+` in a type", which `-> &'static ($t)`
/// avoids.
///
/// ```rust
/// #[cairnmark::attr(since(1.0), const)]
/// fn three() -> u32 { 3 }
///
/// const THREE: u32 = three();
///
/// fn main() {
///     assert_eq!(THREE, 3);
/// }
/// ```
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::Attr, args, item)
}

/// A `bool` constant: `true` when the selector holds, `false` otherwise.
///
/// Before release 1.97 it expands to the standard `cfg!(all())` or
/// `cfg!(any())` in a block that imports that macro by its absolute path,
/// from 1.97 on (and for `all()` and `any()` themselves) to `true` or
/// `false`, so that clippy compares two calls by what they say rather than by
/// their answer. It works in every scope: under glob imports, without the
/// prelude, in `no_std` crates.
///
/// ```rust
/// assert!(cairnmark::cfg!(since(1.0)));
/// assert!(!cairnmark::cfg!(before(1.0)));
/// assert!(cairnmark::cfg!(any(stable, beta, nightly)));
/// assert_eq!(cairnmark::cfg!(stable), !cairnmark::cfg!(not(stable)));
/// ```
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    bridge::function(Macro::Cfg, input)
}

/// Lets the selector attributes stand anywhere inside the item where the
/// compiler accepts `#[cfg(...)]`: on statements, match arms, fields,
/// variants, parameters, array elements and nested items, on a stable
/// compiler. It takes no arguments.
///
/// Every `#[cairnmark::stable|beta|nightly|since|before|not|any|all ...]`
/// inside the item becomes `#[cfg(all())]` where its selector holds and
/// `#[cfg(any())]` where it does not, so the compiler keeps or removes what it
/// stands on. An inner `#[cairnmark::attr(selector, attributes...)]` becomes
/// `#[cfg_attr(all(), attributes...)]` or disappears; `attr` with `const`
/// and every other attribute are left as written.
///
/// ```rust
/// #[cairnmark::scope]
/// fn pick(n: u32) -> u32 {
///     #[cairnmark::since(1.0)]
///     let n = n + 1;
///     #[cairnmark::before(1.0)]
///     let n = n + 100;
///     match n {
///         #[cairnmark::before(1.0)]
///         2 => this_arm_is_removed(),
///         _ => n * 10,
///     }
/// }
///
/// #[cairnmark::scope]
/// struct Settings {
///     #[cairnmark::since(1.0)]
///     level: u8,
///     #[cairnmark::before(1.0)]
///     removed: NoSuchType,
/// }
///
/// fn main() {
///     assert_eq!(pick(1), 20);
///     assert_eq!(Settings { level: 3 }.level, 3);
/// }
/// ```
///
/// Where the compiler accepts the rewritten `#[cfg]`, on rustc 1.63, stable
/// and nightly alike:
///
/// | Position | Works |
/// |---|---|
/// | `let`, item, block, `if`, `match`, loop and macro statements; call, method-call and `return` statements; a block's tail expression | yes |
/// | match arms; struct, tuple-struct and variant fields; enum variants | yes |
/// | struct-literal and struct-pattern fields | yes |
/// | function, method and closure parameters; generic parameters | yes |
/// | array and tuple elements; call and method-call arguments | yes |
/// | nested items, impl and trait items; `#![...]` in a module or function body | yes |
/// | other expressions (`let x = #[..] 1;`, `x += 1;` statements, arm bodies, closures) | no: "attributes on expressions are experimental" |
/// | `where` predicates, `use` trees | no: the compiler's own error |
///
/// On rustc 1.48 the positions marked yes work too, but for struct-pattern
/// fields (that compiler leaves a `#[cfg]` on one in a macro's output: error
/// E0026) and generic const parameters, which need 1.51.
///
/// Where the compiler rejects a position, its own message is reported at the
/// attribute as written. A malformed inner selector is reported at the tokens
/// at fault, or at that attribute, with the message the attribute itself
/// would give, and the item is not emitted.
///
/// The attributes must name the crate: `#[cairnmark::since(..)]` or
/// `#[::cairnmark::since(..)]`. A selector keyword under another path where
/// no attribute macro can work, `#[since(1.70)]` (after `use
/// cairnmark::since;`) on a `let` statement or `#[cm::since(1.70)]` (a
/// renamed crate) on anything but an item, is the error "write
/// `#[cairnmark::since(..)]`: `scope` rewrites only the attributes that name
/// `cairnmark`". Elsewhere it is left as written, for it may be meant: a
/// one-word `#[since(..)]` on a field may be a derive's helper attribute, and
/// an attribute on a nested item another crate's macro. There rustc reports
/// it ("custom attributes cannot be applied to statements", "expected
/// non-macro attribute, found attribute macro `since`"), as it does
/// `#[cfg_attr(pred, cairnmark::since(..))]`, which `scope` does not look
/// into.
///
/// ```rust,compile_fail
/// use cairnmark::since;
///
/// #[cairnmark::scope]
/// fn f() -> u32 {
///     #[since(1.0)] // error: write `#[cairnmark::since(..)]`: ...
///     let n = 1;
///     n
/// }
/// # fn main() {}
/// ```
#[proc_macro_attribute]
pub fn scope(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(Macro::Scope, args, item)
}
