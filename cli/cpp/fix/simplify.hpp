// Selector simplification for `fix`: a selector rewritten to one that holds
// on exactly the same supported compilers, with its decided parts removed.
//
// A part of `all`/`any`/`not` that holds for every supported compiler, or for
// none, is replaced by its answer and folded away (`all(since(1.50), nightly)`
// is `nightly` from 1.63 on). What is kept stays as the user wrote it, their
// layout (line breaks, trailing commas) included.
#pragma once

#include <functional>
#include <string>

#include "proc_macro.hpp"
#include "range.hpp"

namespace cairnmark::simplify {

// The user's text from the start of the token spanned `first` to the end of
// the one spanned `last`.
using TextOf = std::function<std::string(Span first, Span last)>;

struct Simplified {
  range::Verdict verdict;  // of the whole selector from the floor on
  bool changed = false;    // whether `text` differs from what was written
  std::string text;        // the selector to write, when changed (Depends only)
  // Changed, and still the `not`, `any` or `all` written. For a selector
  // attribute `text` is then its new arguments alone, in place of the old.
  bool same_keyword = false;
};

// `selector`: the tokens of one selector (`all(since(1.50), nightly)`), which
// must parse. Answers its verdict from `floor` on and, when it depends,
// the simplified selector.
Simplified simplify(const TokenStream& selector, ReleaseNumber floor, const TextOf& text_of);

// The same for a selector attribute: its keyword `macro` ("all") and the
// tokens of its arguments (`since(1.50), nightly`), which must parse.
Simplified simplify_attribute(const std::string& macro, const TokenStream& args, ReleaseNumber floor,
                              const TextOf& text_of);

}  // namespace cairnmark::simplify
