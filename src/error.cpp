/*
 * Builds errors over a stretch of macro input and renders one as the tokens of a compile_error
 * call. Both new_ and group go through new2, and relocate_call_site can adjust the spans before
 * rendering.
 */
#include "error.hpp"

namespace cairnmark {

Error::Error(Error&& other) noexcept = default;
Error::~Error() = default;

Error Error::new_(Span span, String msg) { return new2(span, span, std::move(msg)); }

Error Error::new2(Span begin, Span end, String msg) { return Error(begin, end, std::move(msg)); }

Error Error::group(Group group, String msg) {
  TokenStream::Iter contents = group.stream().into_iter();
  Option<TokenTree> first = contents.next();
  Span begin = first ? first->span() : group.span();
  // A single token leaves end equal to begin; for `a b c`, begin is the span of `a` and end that
  // of `c`.
  Span end = begin;
  while (Option<TokenTree> tree = contents.next()) end = tree->span();
  return new2(begin, end, std::move(msg));
}

Error Error::relocate_call_site(Error error, Span site) {
  if (error.begin_ == Span::call_site()) error.begin_ = site;
  if (error.end_ == Span::call_site()) error.end_ = site;
  return error;
}

TokenStream into_compile_error(Error error) {
  Ident name = Ident::new_("compile_error", error.begin_);
  Punct bang = Punct::new_('!', Spacing::Alone);
  bang.set_span(error.begin_);
  Literal message = Literal::string(error.msg_);
  message.set_span(error.end_);
  // A macro call in braces needs no semicolon after it where an item is expected.
  Group body = Group::new_(Delimiter::Brace, TokenStream(TokenTree(std::move(message))));
  body.set_span(error.end_);
  Vec<TokenTree> trees;
  trees.reserve(3);
  trees.push_back(std::move(name));
  trees.push_back(std::move(bang));
  trees.push_back(std::move(body));
  return TokenStream(std::move(trees));
}

}  // namespace cairnmark
