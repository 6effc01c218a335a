#include "msrv.hpp"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "text.hpp"

namespace cairnmark::msrv {

namespace {

// A decimal number of at most 65535 without a leading zero, as all of the
// characters from `first` up to `last`; nothing otherwise.
Option<uint16_t> parse_number(const char* first, const char* last) {
  const size_t length = static_cast<size_t>(last - first);
  if (length == 0 || length > 5) return none;
  if (length > 1 && *first == '0') return none;
  uint32_t value = 0;
  for (const char* c = first; c != last; ++c) {
    if (*c < '0' || *c > '9') return none;
    value = value * 10 + static_cast<uint32_t>(*c - '0');
  }
  if (value > UINT16_MAX) return none;
  return static_cast<uint16_t>(value);
}

// The package's rust-version as Cargo passes it to the compiler: unset when
// the compiler does not run under Cargo, empty when none is declared.
Option<Str> package_rust_version() {
  const char* value = std::getenv("CARGO_PKG_RUST_VERSION");
  if (value == nullptr) return none;
  return Str(value);
}

// Appends the identifier `text`, at the call site.
void push_ident(TokenStream& out, Str text) {
  out.extend(TokenTree(Ident::new_(text, Span::call_site())));
}

// Appends the punctuation `ch`.
void push_punct(TokenStream& out, char ch, Spacing spacing) {
  out.extend(TokenTree(Punct::new_(ch, spacing)));
}

// `#[clippy::msrv = "<release>"]`.
TokenStream attribute_tokens(ReleaseNumber release) {
  TokenStream path;
  push_ident(path, "clippy");
  push_punct(path, ':', Spacing::Joint);
  push_punct(path, ':', Spacing::Alone);
  push_ident(path, "msrv");
  push_punct(path, '=', Spacing::Alone);
  path.extend(TokenTree(Literal::string(to_full_string(release))));

  TokenStream out;
  push_punct(out, '#', Spacing::Alone);
  out.extend(TokenTree(Group::new_(Delimiter::Bracket, std::move(path))));
  return out;
}

// Whether the next tree of `it` is the punctuation `ch`; the tree is taken.
bool next_is_punct(TokenStream::Iter& it, char ch) {
  const Option<TokenTree> tree = it.next();
  return tree && tree->punct() != nullptr && tree->punct()->as_char() == ch;
}

// Whether the next tree of `it` is the identifier `text`; the tree is taken.
bool next_is_ident(TokenStream::Iter& it, const char* text) {
  const Option<TokenTree> tree = it.next();
  return tree && tree->ident() != nullptr && tree->ident()->text() == text;
}

// Whether the contents of an attribute's brackets start with `clippy::msrv`.
bool names_msrv(const Group& brackets) {
  TokenStream::Iter it = brackets.stream().into_iter();
  return next_is_ident(it, "clippy") && next_is_punct(it, ':') && next_is_punct(it, ':') &&
         next_is_ident(it, "msrv");
}

// The stream inside `item` when one undelimited group is all of it, as an
// item passed through a `macro_rules!` fragment arrives; `item` otherwise.
TokenStream unwrap_fragment(const TokenStream& item) {
  TokenStream::Iter it = item.into_iter();
  Option<TokenTree> first = it.next();
  if (!first || first->group() == nullptr || first->group()->delimiter() != Delimiter::None ||
      it.next()) {
    return item;
  }
  return first->group()->stream();
}

}  // namespace

Option<ReleaseNumber> parse_rust_version(Str text) {
  if (text.size() < 2 || text[0] != '1' || text[1] != '.') return none;
  const char* end = text.data() + text.size();
  const char* minor_start = text.data() + 2;
  const char* dot = minor_start;
  while (dot != end && *dot != '.') ++dot;
  Option<uint16_t> minor = parse_number(minor_start, dot);
  if (!minor) return none;
  if (dot == end) return ReleaseNumber{*minor, 0};
  Option<uint16_t> patch = parse_number(dot + 1, end);
  if (!patch) return none;
  return ReleaseNumber{*minor, *patch};
}

// Recurses once per level of `not`, `any` and `all`, which the parser bounds.
bool has_bound(const Expr& selector) {
  switch (selector.kind()) {
    case Expr::Kind::Stable:
    case Expr::Kind::Beta:
    case Expr::Kind::Nightly:
      return false;
    case Expr::Kind::NightlyDate:
    case Expr::Kind::Since:
    case Expr::Kind::Before:
    case Expr::Kind::StableRelease:
      return true;
    case Expr::Kind::Not:
      return has_bound(selector.child());
    case Expr::Kind::Any:
    case Expr::Kind::All:
      for (const Expr& child : selector.children()) {
        if (has_bound(child)) return true;
      }
      return false;
  }
  return false;
}

// Dev builds count: the package supports every channel from its rust-version
// on, and the selectors place a dev build after every nightly date, so a dev
// build of rust-version itself compiles a `since(<date>)` item. Leaving dev
// out would raise clippy's view above a compiler that does compile the code.
Option<ReleaseNumber> raised_msrv(const Expr& selector, Option<Str> rust_version) {
  if (!rust_version || !has_bound(selector)) return none;
  Option<ReleaseNumber> floor = parse_rust_version(*rust_version);
  if (!floor) return none;
  Option<ReleaseNumber> lowest = range::lowest_release(selector, range::Channels{}, *floor);
  if (!lowest || !(*floor < *lowest)) return none;
  return lowest;
}

TokenStream attribute(const Expr& selector) {
  if (!has_bound(selector)) return TokenStream();
  Option<ReleaseNumber> release = raised_msrv(selector, package_rust_version());
  if (!release) return TokenStream();
  return attribute_tokens(*release);
}

bool has_msrv_attribute(const TokenStream& item) {
  TokenStream::Iter it = unwrap_fragment(item).into_iter();
  while (true) {
    if (!next_is_punct(it, '#')) return false;
    Option<TokenTree> brackets = it.next();
    if (!brackets || brackets->group() == nullptr ||
        brackets->group()->delimiter() != Delimiter::Bracket) {
      return false;
    }
    if (names_msrv(*brackets->group())) return true;
  }
}

TokenStream mark(const Expr& selector, TokenStream item) {
  TokenStream out = attribute(selector);
  if (out.is_empty() || has_msrv_attribute(item)) return item;
  out.extend(std::move(item));
  return out;
}

}  // namespace cairnmark::msrv
