// Conditional expansion: the selector attributes keep or drop their item, and
// `attr` adds its attributes or makes the item const, each according to a
// selector answered for COMPILER_VERSION. The item is passed through as the
// very stream given, never read, except by const insertion and when a kept
// item gets clippy's MSRV attribute (msrv.hpp).
#pragma once

#include "attr.hpp"
#include "expr.hpp"
#include "proc_macro.hpp"
#include "result.hpp"
#include "text.hpp"

namespace cairnmark::expand {

// The output of a selector attribute named `introducer`: the item or nothing,
// or the compile error that try_cfg fails with. Never fails.
TokenStream cfg(Str introducer, TokenStream args, TokenStream item);

// Reads the selector `introducer (args)`, or `introducer` alone when `args`
// is empty, as the selector attribute named `introducer` reads it. Fails with
// the selector's error or "unexpected token" after it.
Result<Expr> try_selector(Str introducer, TokenStream args);

// The selector of try_selector; returns `item` when it holds, behind
// `#[clippy::msrv = "X.Y.Z"]` when msrv::mark adds one, and an empty stream
// when not. Fails as try_selector does.
Result<TokenStream> try_cfg(Str introducer, TokenStream args, TokenStream item);

// `item` unchanged when the condition does not hold; otherwise the item made
// const, or `#[cfg_attr(all(), <attrs>)]` followed by the item. Never adds
// clippy's MSRV attribute: the item is compiled by every compiler, below the
// selector's lowest release too, so its body answers to the package's
// rust-version. Fails only with the error of const insertion.
Result<TokenStream> try_attr(Args args, TokenStream item);

}  // namespace cairnmark::expand
