// Tree comparison for the tests and the fuzzer: whether a rewritten stream is
// the original with exactly one token added and every group, undelimited ones
// included, kept as it was.
#pragma once

#include <string>

#include "proc_macro.hpp"
#include "std_text.hpp"

namespace cairnmark::tree_diff {

// How `after` fails to be `before` with one identifier `const` spanned `mark`
// added somewhere in it; empty when it is exactly that. Every other tree must
// match its counterpart in kind, text, spacing, delimiter, span and origin,
// except that an undelimited group around the added token must be a new one
// (origin 0), since a host hands back a group with an origin as it was.
// Walks with an explicit stack, so any depth is fine.
std::string const_added(const TokenStream& before, const TokenStream& after, Span mark);

}  // namespace cairnmark::tree_diff
