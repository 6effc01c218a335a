// Const insertion: makes a function item `const` by inserting the keyword in
// front of the qualifiers (`async`, `unsafe`, `extern "ABI"`) that directly
// precede the item's own `fn`, the one that only attributes, a visibility and
// qualifiers stand before. The search looks through undelimited groups (the
// compiler's wrapping of macro_rules fragments) but the output keeps every
// group as it came: the item's own trees, with only the undelimited groups
// around the new `const` rebuilt, each with its delimiter and span. A `fn`
// inside a delimited group, or after anything else, is not the item's own.
#pragma once

#include <cstdint>

#include "error.hpp"
#include "proc_macro.hpp"
#include "result.hpp"

namespace cairnmark {

// The function qualifiers, ranked in the order they must appear before `fn`.
// Ordered by value: None < Async < Unsafe < Extern < Abi. An enum class cannot
// have members, so the constructor from an identifier is the free function
// qualifiers_from_ident below.
enum class Qualifiers : uint8_t {
  None = 0,    // no qualifier run in progress
  Async = 1,   // `async`
  Unsafe = 2,  // `unsafe`
  Extern = 3,  // `extern`
  Abi = 4,     // a literal (the ABI string) right after `extern`
};

// The qualifier `ident` names ("async", "unsafe", "extern", compared exactly);
// None for any other identifier. Never gives Abi.
Qualifiers qualifiers_from_ident(const Ident& ident);

// `input` with a new `const` (spanned `const_span`) before the qualifier run
// of its own `fn`. Fails with "only allowed on a fn item" at `const_span` when
// the item is not a function: its first token (looking through undelimited
// groups) that is not an attribute, a visibility or a qualifier is not `fn`.
Result<TokenStream> insert_const(TokenStream input, Span const_span);

}  // namespace cairnmark
