/*
 * Flattens undelimited groups by keeping a stack of iterators over the base one and reading from
 * the innermost.
 */
#include "iter.hpp"

namespace cairnmark {

IterImpl iter::new_(TokenStream stream) { return IterImpl(stream.into_iter()); }

Option<TokenTree> IterImpl::next() {
  if (peeked_) {
    Option<TokenTree> token = std::move(peeked_);
    // Moving out leaves the Option set, so without this a moved-from token would come next.
    peeked_.reset();
    return token;
  }
  for (;;) {
    Option<TokenTree> token = (stack_.empty() ? base_ : stack_.back()).next();
    if (!token) {
      if (stack_.empty()) return none;
      stack_.pop_back();
      continue;
    }
    const Group* group = token->group();
    if (group != nullptr && group->delimiter() == Delimiter::None) {
      stack_.push_back(group->stream().into_iter());
      continue;
    }
    return token;
  }
}

const TokenTree* IterImpl::peek() {
  // next() hands back a token already peeked, so repeated peeks do not advance.
  peeked_ = next();
  return peeked_ ? &*peeked_ : nullptr;
}

}  // namespace cairnmark
