/*
 * Checks or takes one token at the front of a cursor and turns a mismatch into an error with a
 * span. The optional parsers and parse_paren peek first and take the token once its shape is
 * known; the others call next at once and judge what came out, so a mismatched token is already
 * consumed. A peek and the take that relies on it must stay adjacent on the same cursor, or a
 * different token is taken.
 */
#include "token.hpp"

#include <cassert>

#include "text.hpp"

namespace cairnmark {

namespace {
Span span_or_call_site(const Option<TokenTree>& token) {
  return token ? token->span() : Span::call_site();
}

// Null stands for the end of input and matches nothing, so callers can pass the result of a peek
// straight in.
bool is_punct(const TokenTree* token, char ch) {
  return token != nullptr && token->punct() != nullptr && token->punct()->as_char() == ch;
}

bool is_paren(const TokenTree* token) {
  return token != nullptr && token->group() != nullptr &&
         token->group()->delimiter() == Delimiter::Parenthesis;
}

// Takes the token that a successful peek has just shown. The look-ahead slot
// guarantees it is there; anything else is a broken invariant.
TokenTree take_peeked(IterImpl& iter) {
  // The call to next stays outside the assert, so the token is still taken when NDEBUG removes the
  // check.
  Option<TokenTree> token = iter.next();
  assert(token.has_value());
  return std::move(*token);
}
}  // namespace

Result<void> parse_punct(IterImpl& iter, char ch) {
  Option<TokenTree> token = iter.next();
  const TokenTree* taken = token ? &*token : nullptr;
  if (is_punct(taken, ch)) return {};
  String message = "expected `";
  message += ch;
  message += '`';
  return Error::new_(span_or_call_site(token), std::move(message));
}

bool parse_optional_punct(IterImpl& iter, char ch) {
  if (!is_punct(iter.peek(), ch)) return false;
  iter.next();
  return true;
}

Option<Span> parse_optional_keyword(IterImpl& iter, Str keyword) {
  const TokenTree* token = iter.peek();
  if (token == nullptr || token->ident() == nullptr || token->ident()->text() != keyword) {
    return none;
  }
  return take_peeked(iter).span();
}

Result<Literal> parse_literal(IterImpl& iter) {
  Option<TokenTree> token = iter.next();
  if (token && token->literal() != nullptr) return *token->literal();
  return Error::new_(span_or_call_site(token), "expected literal");
}

Result<Group> parse_paren(const Ident& introducer, IterImpl& iter) {
  const TokenTree* token = iter.peek();
  if (token == nullptr) {
    String message = "expected `(` after `";
    message += introducer.text();
    message += '`';
    return Error::new_(introducer.span(), std::move(message));
  }
  if (!is_paren(token)) return Error::new_(token->span(), "expected `(`");
  // The group is moved out of a temporary token, which lives until the end of this return
  // expression.
  return std::move(*take_peeked(iter).group());
}

Option<Group> parse_optional_paren(IterImpl& iter) {
  if (!is_paren(iter.peek())) return none;
  return std::move(*take_peeked(iter).group());
}

Result<void> parse_end(IterImpl& iter) {
  Option<TokenTree> token = iter.next();
  if (!token) return {};
  return Error::new_(token->span(), "unexpected token");
}

}  // namespace cairnmark
