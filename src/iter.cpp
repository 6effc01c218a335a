#include "iter.hpp"

namespace cairnmark {

IterImpl iter::new_(TokenStream stream) {
  IterImpl cursor;
  cursor.stack_.push_back(stream.into_iter());
  return cursor;
}

std::optional<TokenTree> IterImpl::next() {
  if (peeked_) {
    std::optional<TokenTree> token = std::move(peeked_);
    peeked_.reset();
    return token;
  }
  while (!stack_.empty()) {
    std::optional<TokenTree> token = stack_.back().next();
    if (!token) {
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
  return std::nullopt;
}

const TokenTree* IterImpl::peek() {
  peeked_ = next();
  return peeked_ ? &*peeked_ : nullptr;
}

}  // namespace cairnmark
