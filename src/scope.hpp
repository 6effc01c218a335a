// The `scope` attribute: the selector attributes written anywhere inside an
// item, turned into the compiler's own `cfg`, so they work wherever `cfg`
// does (statements, match arms, fields, parameters...) on a stable compiler.
//
// One pass over the item at every depth, macro invocations and invisible
// groups included. Only the groups that hold a rewritten attribute are
// rebuilt; every other tree, and the item itself when nothing is rewritten,
// leaves as the host's own token.
#pragma once

#include "proc_macro.hpp"
#include "result.hpp"

namespace cairnmark::scope {

// `item` with each attribute `#[cairnmark::NAME args]` (also `::cairnmark`,
// and inner `#![...]`) rewritten, NAME being:
// - a selector keyword (`stable` ... `all`): `#[cfg(all())]` where the
//   selector NAME(args) holds, `#[cfg(any())]` where it does not;
// - `attr` with attributes: `#[cfg_attr(all(), attributes...)]` where its
//   selector holds, nothing where it does not.
// `attr` with `const`, `scope` and every other attribute stay as written.
// A kept `let` statement or nested item whose selector is its only outer
// attribute also gets clippy's MSRV attribute (msrv::attribute) after it.
// The rewritten attribute keeps the user's `#` and `!`; its brackets and
// what the library writes inside them carry the span of the user's brackets.
// Fails with "unexpected token" over `args` when there are any, or with the
// error of the first malformed inner attribute, as the attribute macro would
// report it but placed at that attribute where the macro says call site.
Result<TokenStream> try_rewrite(TokenStream args, TokenStream item);

}  // namespace cairnmark::scope
