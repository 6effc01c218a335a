#include "lib.hpp"

#include <utility>

#include "attr.hpp"
#include "error.hpp"
#include "expand.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "scope.hpp"
#include "token.hpp"
#include "version.hpp"

namespace cairnmark::lib {

namespace {

// `true` or `false` for the selector that is the whole of `input`. Fails with
// the selector's error or "unexpected token" after it.
Result<TokenStream> try_cfg_macro(TokenStream input) {
  IterImpl iter = iter::new_(std::move(input));
  CM_TRY_ASSIGN(Expr selector, expr::parse(iter));
  CM_TRY(parse_end(iter));
  const char* answer = selector.eval(COMPILER_VERSION) ? "true" : "false";
  return TokenStream(TokenTree(Ident::new_(answer, Span::call_site())));
}

// The stream of `result`, or its error rendered as a compile_error call.
TokenStream finish(Result<TokenStream> result) {
  if (!result.ok()) return into_compile_error(result.take_error());
  return result.take();
}

}  // namespace

TokenStream stable(TokenStream args, TokenStream item) {
  return expand::cfg("stable", std::move(args), std::move(item));
}

TokenStream beta(TokenStream args, TokenStream item) {
  return expand::cfg("beta", std::move(args), std::move(item));
}

TokenStream nightly(TokenStream args, TokenStream item) {
  return expand::cfg("nightly", std::move(args), std::move(item));
}

TokenStream since(TokenStream args, TokenStream item) {
  return expand::cfg("since", std::move(args), std::move(item));
}

TokenStream before(TokenStream args, TokenStream item) {
  return expand::cfg("before", std::move(args), std::move(item));
}

TokenStream not_(TokenStream args, TokenStream item) {
  return expand::cfg("not", std::move(args), std::move(item));
}

TokenStream any(TokenStream args, TokenStream item) {
  return expand::cfg("any", std::move(args), std::move(item));
}

TokenStream all(TokenStream args, TokenStream item) {
  return expand::cfg("all", std::move(args), std::move(item));
}

TokenStream attr(TokenStream args, TokenStream item) {
  Result<Args> parsed = attr::parse(std::move(args));
  if (!parsed.ok()) return into_compile_error(parsed.take_error());
  return finish(expand::try_attr(parsed.take(), std::move(item)));
}

TokenStream cfg(TokenStream input) { return finish(try_cfg_macro(std::move(input))); }

TokenStream scope(TokenStream args, TokenStream item) {
  return finish(scope::try_rewrite(std::move(args), std::move(item)));
}

}  // namespace cairnmark::lib
