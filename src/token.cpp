#include "token.hpp"

#include <string>

namespace cairnmark {

namespace {
bool is_punct(const TokenTree* token, char ch) {
  return token != nullptr && token->punct() != nullptr && token->punct()->as_char() == ch;
}

bool is_paren(const TokenTree* token) {
  return token != nullptr && token->group() != nullptr &&
         token->group()->delimiter() == Delimiter::Parenthesis;
}

// Takes the next token, whatever it is; the parsers below look at it with
// peek first.
void skip(IterImpl& iter) { iter.next(); }

// The error `message` at `token`, or at the call site when the input has ended.
Error error_at(const TokenTree* token, std::string message) {
  return Error::new_(token != nullptr ? token->span() : Span::call_site(), std::move(message));
}
}  // namespace

Result<void> parse_punct(IterImpl& iter, char ch) {
  const TokenTree* token = iter.peek();
  if (is_punct(token, ch)) {
    skip(iter);
    return {};
  }
  Error error = error_at(token, std::string("expected `") + ch + "`");
  skip(iter);
  return error;
}

bool parse_optional_punct(IterImpl& iter, char ch) {
  if (!is_punct(iter.peek(), ch)) return false;
  skip(iter);
  return true;
}

Option<Span> parse_optional_keyword(IterImpl& iter, std::string_view keyword) {
  const TokenTree* token = iter.peek();
  if (token == nullptr || token->ident() == nullptr || token->ident()->text() != keyword) {
    return none;
  }
  Span span = token->span();
  skip(iter);
  return span;
}

Result<Literal> parse_literal(IterImpl& iter) {
  const TokenTree* token = iter.peek();
  if (token != nullptr && token->literal() != nullptr) {
    Literal literal = *token->literal();
    skip(iter);
    return literal;
  }
  Error error = error_at(token, "expected literal");
  skip(iter);
  return error;
}

Result<Group> parse_paren(const Ident& introducer, IterImpl& iter) {
  const TokenTree* token = iter.peek();
  if (token == nullptr) {
    return Error::new_(introducer.span(), "expected `(` after `" + introducer.text() + "`");
  }
  if (!is_paren(token)) return Error::new_(token->span(), "expected `(`");
  Group group = *token->group();
  skip(iter);
  return group;
}

Option<Group> parse_optional_paren(IterImpl& iter) {
  const TokenTree* token = iter.peek();
  if (!is_paren(token)) return none;
  Group group = *token->group();
  skip(iter);
  return group;
}

Result<void> parse_end(IterImpl& iter) {
  const TokenTree* token = iter.peek();
  if (token == nullptr) return {};
  Error error = Error::new_(token->span(), "unexpected token");
  skip(iter);
  return error;
}

}  // namespace cairnmark
