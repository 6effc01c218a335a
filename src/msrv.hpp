// The minimum Rust version clippy assumes inside a kept item: an item a
// selector keeps is compiled only by the compilers where the selector holds,
// so when the lowest release of those is above the package's rust-version,
// the item gets `#[clippy::msrv = "X.Y.Z"]` with that release, and clippy's
// MSRV lints judge its body by the compilers that actually compile it.
//
// clippy's view is only ever raised, never lowered: nothing is added without
// a well-formed rust-version, or when the selector holds for a compiler of
// that release. The package's rust-version is Cargo's CARGO_PKG_RUST_VERSION,
// read afresh on each call that needs it, never cached.
#pragma once

#include "expr.hpp"
#include "option.hpp"
#include "proc_macro.hpp"
#include "range.hpp"
#include "text.hpp"

namespace cairnmark::msrv {

// The release of a rust-version as Cargo writes it, "1.63" or "1.63.0";
// nothing for any other text (empty, another major number, a leading zero,
// a number above 65535, more parts, spaces).
Option<ReleaseNumber> parse_rust_version(Str text);

// Whether `selector` names a release or a date anywhere. Without one it
// answers the same for every release of a channel, so it never holds from a
// release above the package's rust-version only.
bool has_bound(const Expr& selector);

// The release to give clippy for code compiled only where `selector` holds,
// in a package whose rust-version is `rust_version` (none: not declared): the
// lowest release of the compilers of rust-version and later, on every channel
// (dev builds included), for which the selector holds, when that is above
// rust-version. Nothing otherwise: no or a malformed rust-version, a selector
// that holds for a compiler of that release, or one that holds for none.
Option<ReleaseNumber> raised_msrv(const Expr& selector, Option<Str> rust_version);

// `#[clippy::msrv = "X.Y.Z"]`, every token at the call site, for the
// package's rust-version in CARGO_PKG_RUST_VERSION; an empty stream when
// raised_msrv gives nothing. Reads the variable only for a selector with a
// bound. For any position the selector keeps where the compiler takes an
// outer attribute (an item, a statement, a match arm, a field).
TokenStream attribute(const Expr& selector);

// Whether the outer attributes at the front of `item` (or of the one
// undelimited group that is all of it) include `clippy::msrv`. Reads the item.
bool has_msrv_attribute(const TokenStream& item);

// `item` kept by `selector`: with attribute(selector) in front unless that is
// empty or the item has its own `clippy::msrv` (clippy rejects two). The item
// is read only when an attribute is to be added.
TokenStream mark(const Expr& selector, TokenStream item);

}  // namespace cairnmark::msrv
