/*
 * Evaluates a selector for COMPILER_VERSION and lets the answer decide what becomes of the item.
 * For a selector attribute, try_selector joins the name and arguments back into one stream for the
 * ordinary selector parser, try_cfg evaluates the result, and cfg turns a failure into
 * compile_error tokens. try_attr starts from a condition that is already parsed.
 */
#include "expand.hpp"

#include <utility>

#include "constfn.hpp"
#include "error.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "msrv.hpp"
#include "token.hpp"
#include "version.hpp"

namespace cairnmark::expand {

namespace {

// `NAME(args)`, both new tokens at the call site.
TokenStream call(Str name, TokenStream args) {
  TokenStream out(TokenTree(Ident::new_(name, Span::call_site())));
  out.extend(TokenTree(Group::new_(Delimiter::Parenthesis, std::move(args))));
  return out;
}

// The selector an attribute stands for: its name, then its arguments in
// parentheses if it has any. Both new tokens carry the call site.
TokenStream selector_stream(Str introducer, TokenStream args) {
  // Without arguments the name must stand bare: the parser would read `nightly()` as a date and
  // fail on the empty group.
  if (args.is_empty()) return TokenStream(TokenTree(Ident::new_(introducer, Span::call_site())));
  return call(introducer, std::move(args));
}

// `#[cfg_attr(all(), <attrs>)]`, every new token at the call site.
TokenStream cfg_attr(TokenStream attrs) {
  // An empty `all()` is true, so the attributes after the comma always apply.
  TokenStream predicate_and_attrs = call("all", TokenStream::new_());
  predicate_and_attrs.extend(TokenTree(Punct::new_(',', Spacing::Alone)));
  predicate_and_attrs.extend(std::move(attrs));

  TokenStream out(TokenTree(Punct::new_('#', Spacing::Alone)));
  TokenStream bracket = call("cfg_attr", std::move(predicate_and_attrs));
  out.extend(TokenTree(Group::new_(Delimiter::Bracket, std::move(bracket))));
  return out;
}

}  // namespace

TokenStream cfg(Str introducer, TokenStream args, TokenStream item) {
  Result<TokenStream> result = try_cfg(introducer, std::move(args), std::move(item));
  if (!result.ok()) return into_compile_error(result.take_error());
  return result.take();
}

Result<Expr> try_selector(Str introducer, TokenStream args) {
  IterImpl iter = iter::new_(selector_stream(introducer, std::move(args)));
  CM_TRY_ASSIGN(Expr selector, expr::parse(iter));
  // The parser stops after one selector. `beta` takes no argument, so in `beta(1)` the group is
  // left over and rejected here.
  CM_TRY(parse_end(iter));
  return selector;
}

Result<TokenStream> try_cfg(Str introducer, TokenStream args, TokenStream item) {
  CM_TRY_ASSIGN(Expr selector, try_selector(introducer, std::move(args)));
  if (!selector.eval(COMPILER_VERSION)) return TokenStream::new_();
  return msrv::mark(selector, std::move(item));
}

Result<TokenStream> try_attr(Args args, TokenStream item) {
  // Tested before const insertion, so an item that is not a function gives no error while the
  // condition is false.
  if (!args.condition.eval(COMPILER_VERSION)) return item;
  if (args.then.kind() == Then::Kind::Const) {
    return insert_const(std::move(item), args.then.const_span());
  }
  TokenStream out = cfg_attr(std::move(args.then).take_attrs());
  out.extend(std::move(item));
  return out;
}

}  // namespace cairnmark::expand
