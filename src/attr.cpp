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
Result<void> parse_const_rest(IterImpl& iter) {
  (void)parse_optional_punct(iter, ',');
  return parse_end(iter);
}

// Every token left in the cursor, in order, undelimited groups flattened.
TokenStream collect_rest(IterImpl& iter) {
  TokenStream attrs;
  while (Option<TokenTree> token = iter.next()) attrs.extend(std::move(*token));
  return attrs;
}

// The arguments: `condition`, then what follows its comma. Fails with
// "expected one or more attrs" when nothing does, or as parse_const_rest.
Result<Args> parse_then(Expr condition, IterImpl& iter) {
  if (iter.peek() == nullptr) return Error::new_(Span::call_site(), "expected one or more attrs");
  if (Option<Span> const_span = parse_optional_keyword(iter, "const")) {
    CM_TRY(parse_const_rest(iter));
    return Args{std::move(condition), Then::Const(*const_span)};
  }
  return Args{std::move(condition), Then::Attribute(collect_rest(iter))};
}

}  // namespace

Result<Args> attr::parse(TokenStream args) {
  IterImpl iter = iter::new_(std::move(args));
  CM_TRY_ASSIGN(Expr condition, expr::parse(iter));
  CM_TRY(parse_punct(iter, ','));
  return parse_then(std::move(condition), iter);
}

}  // namespace cairnmark
