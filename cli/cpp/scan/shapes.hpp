// Token shapes the tool's readers look for at an index of a stream's
// top-level trees: a given punctuation, identifier or group. Each answers
// false past the end, so a reader can look ahead without bounds checks.
#pragma once

#include <cstddef>
#include <vector>

#include "proc_macro.hpp"

namespace cairnmark::shapes {

using Trees = Vec<TokenTree>;

// Groups nested deeper than this are not read by the tool's readers (the
// uses, the module tree, the imports fix prunes), so that each stays within
// a small stack whatever the input.
inline constexpr size_t MAX_NESTING = 512;

// The top-level trees of `stream`, in order (copies of its trees).
Trees trees_of(const TokenStream& stream);

// Whether `t[i]` is the punctuation `ch`.
bool is_punct(const Trees& t, size_t i, char ch);

// Whether `t[i]` is an identifier, the one reading `text` when given.
bool is_ident(const Trees& t, size_t i, const char* text = nullptr);

// Whether `t[i]` is a group with delimiter `d`.
bool is_group(const Trees& t, size_t i, Delimiter d);

}  // namespace cairnmark::shapes
