#include "lib.hpp"

#include <utility>

#include "attr.hpp"
#include "date.hpp"
#include "error.hpp"
#include "expand.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "scope.hpp"
#include "token.hpp"
#include "version.hpp"

namespace cairnmark::lib {

namespace {

// `all()` and `any()`: the selectors whose answer needs no compiler version.
bool is_constant(const Expr& selector) {
  return (selector.kind() == Expr::Kind::All || selector.kind() == Expr::Kind::Any) &&
         selector.children().empty();
}

// Whether clippy of the compiler running us tells two expansions of any
// macro apart by the text of their call sites, so that two calls that read
// differently never compare as equal whatever they expand to: from release
// 1.97 on, and among its nightlies from 2026-05-20, the one tried (earlier
// 1.97 nightlies get the block, which is right on every clippy).
bool clippy_reads_call_sites() {
  const Version& v = COMPILER_VERSION;
  if (v.minor != 97 || v.channel.kind() != Channel::Kind::Nightly) return v.minor >= 97;
  return date_key(v.channel.date()) >= date_key(Date{2026, 5, 20});
}

// Appends the identifier `text` at the call site to `trees`.
void push_ident(Vec<TokenTree>& trees, const char* text) {
  trees.push_back(Ident::new_(text, Span::call_site()));
}

// Appends the punctuation character `ch` at the call site to `trees`.
void push_punct(Vec<TokenTree>& trees, char ch, Spacing spacing = Spacing::Alone) {
  trees.push_back(Punct::new_(ch, spacing));
}

// `{ use ::core::prelude::v1::cfg; cfg!(all()) }` for true, `any()` in
// place of `all()` for false, every token at the call site. The answer is the
// standard `cfg!` of a constant predicate rather than a bare `true` or
// `false` for the sake of clippy before clippy_reads_call_sites: its lints
// that compare expressions (`eq_op`, `ifs_same_cond`, ...) take two
// expansions of the standard `cfg!` as equal only when their invocations read
// the same, and this invocation's span is our own call site, so
// `cairnmark::cfg!(stable)` and `cairnmark::cfg!(not(beta))` never compare as
// equal, whatever they answer. clippy knows the standard macro only when it
// is invoked by the single word `cfg`, and that word alone at the call site
// may not resolve: a glob import of this crate (`use cairnmark::*;`, or
// `use super::*;` below a `use cairnmark::cfg;`) and the prelude both offer a
// `cfg` to it, which the compiler rejects as ambiguous in macro-expanded
// code. The block's own `use` names the standard macro by its absolute path
// and shadows every `cfg` outside the block but a `macro_rules! cfg` in
// textual scope. What it costs the compiler over a bare answer is about five
// times what a bare `cfg!(all())` costs (some 120,000 instructions a call).
TokenStream standard_cfg(bool answer) {
  static const char* const kPath[] = {"core", "prelude", "v1", "cfg"};
  Vec<TokenTree> block;
  block.reserve(17);
  push_ident(block, "use");
  for (const char* segment : kPath) {
    push_punct(block, ':', Spacing::Joint);
    push_punct(block, ':');
    push_ident(block, segment);
  }
  push_punct(block, ';');
  push_ident(block, "cfg");
  push_punct(block, '!');
  Vec<TokenTree> predicate;
  predicate.reserve(2);
  push_ident(predicate, answer ? "all" : "any");
  predicate.push_back(Group::new_(Delimiter::Parenthesis, TokenStream::new_()));
  block.push_back(Group::new_(Delimiter::Parenthesis, TokenStream(std::move(predicate))));
  return TokenStream(TokenTree(Group::new_(Delimiter::Brace, TokenStream(std::move(block)))));
}

// The answer to the selector that is the whole of `input`: the identifier
// `true` or `false` at the call site for `all()` and `any()` themselves and
// where clippy_reads_call_sites, the block of standard_cfg elsewhere. Fails
// with the selector's error or "unexpected token" after it.
Result<TokenStream> try_cfg_macro(TokenStream input) {
  IterImpl iter = iter::new_(std::move(input));
  CM_TRY_ASSIGN(Expr selector, expr::parse(iter));
  CM_TRY(parse_end(iter));
  const bool answer = selector.eval(COMPILER_VERSION);
  if (is_constant(selector) || clippy_reads_call_sites()) {
    return TokenStream(TokenTree(Ident::new_(answer ? "true" : "false", Span::call_site())));
  }
  return standard_cfg(answer);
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
