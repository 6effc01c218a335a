// The token cursor: a forward reader over one stream with one token of
// look-ahead, which delivers the contents of undelimited groups in their
// place. No token it delivers is a Delimiter::None group. Delimited groups are
// delivered whole; a reader that needs their contents opens a new cursor over
// Group::stream(). The cursor owns what it reads and never fails.
#pragma once

#include "option.hpp"
#include <utility>
#include "vec.hpp"

#include "proc_macro.hpp"

namespace cairnmark {

class IterImpl;

namespace iter {
// A cursor over `stream`, positioned at its first token.
IterImpl new_(TokenStream stream);
}  // namespace iter

class IterImpl {
 public:
  // The next token, or nothing at the end of input.
  Option<TokenTree> next();
  // The next token without consuming it, or nullptr at the end of input. The
  // pointer is valid until the next operation on the cursor.
  const TokenTree* peek();

 private:
  friend IterImpl iter::new_(TokenStream stream);
  explicit IterImpl(TokenStream::Iter base) : base_(std::move(base)) {}

  // The stream itself, and one iterator per undelimited group being read
  // inside it (kept apart, so a cursor over plain tokens allocates nothing).
  TokenStream::Iter base_;
  Vec<TokenStream::Iter> stack_;
  Option<TokenTree> peeked_;
};

}  // namespace cairnmark
