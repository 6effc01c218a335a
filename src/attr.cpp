#include "attr.hpp"

#include <cassert>
#include <utility>

#include "error.hpp"
#include "iter.hpp"
#include "token.hpp"

namespace cairnmark {

Span Then::const_span() const {
  assert(kind() == Kind::Const);
  return const_span_;
}

TokenStream Then::take_attrs() && {
  assert(kind() == Kind::Attribute);
  return std::move(attrs_);
}

namespace {

// After `const`: one optional comma, then the end. Fails with "unexpected
// token" at the first other token.
Result<Then> parse_const_rest(Span const_span, IterImpl& iter) {
  (void)parse_optional_punct(iter, ',');
  CM_TRY(parse_end(iter));
  return Then::Const(const_span);
}

// Every token left in the cursor, in order, undelimited groups flattened.
TokenStream collect_rest(IterImpl& iter) {
  TokenStream attrs;
  while (Option<TokenTree> token = iter.next()) attrs.extend(std::move(*token));
  return attrs;
}

// What follows the selector's comma. Fails with "expected one or more attrs"
// when nothing does, or as parse_const_rest.
Result<Then> parse_then(IterImpl& iter) {
  if (iter.peek() == nullptr) return Error::new_(Span::call_site(), "expected one or more attrs");
  if (Option<Span> const_span = parse_optional_keyword(iter, "const")) {
    return parse_const_rest(*const_span, iter);
  }
  return Then::Attribute(collect_rest(iter));
}

}  // namespace

Result<Args> attr::parse(TokenStream args) {
  IterImpl iter = iter::new_(std::move(args));
  CM_TRY_ASSIGN(Expr condition, expr::parse(iter));
  CM_TRY(parse_punct(iter, ','));
  CM_TRY_ASSIGN(Then then, parse_then(iter));
  return Args{std::move(condition), std::move(then)};
}

}  // namespace cairnmark
