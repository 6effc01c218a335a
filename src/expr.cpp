#include "expr.hpp"

#include <cassert>
#include <utility>

#include "macros.hpp"
#include "text.hpp"
#include "token.hpp"

namespace cairnmark {

// ---- Construction and access -----------------------------------------------

Expr Expr::NightlyDate(Date date) {
  Expr e(Kind::NightlyDate);
  e.date_ = date;
  return e;
}

Expr Expr::Since(Bound bound) {
  Expr e(Kind::Since);
  e.bound_ = bound;
  return e;
}

Expr Expr::Before(Bound bound) {
  Expr e(Kind::Before);
  e.bound_ = bound;
  return e;
}

Expr Expr::StableRelease(Release release) {
  Expr e(Kind::StableRelease);
  e.release_ = release;
  return e;
}

Expr Expr::Not(Expr child) {
  Expr e(Kind::Not);
  e.children_.push_back(std::move(child));
  e.set_depth_from_children();
  return e;
}

Expr Expr::Any(Vec<Expr> children) {
  Expr e(Kind::Any);
  e.children_ = std::move(children);
  e.set_depth_from_children();
  return e;
}

Expr Expr::All(Vec<Expr> children) {
  Expr e(Kind::All);
  e.children_ = std::move(children);
  e.set_depth_from_children();
  return e;
}

void Expr::set_depth_from_children() {
  size_t deepest = 0;
  for (const Expr& child : children_) deepest = child.depth_ > deepest ? child.depth_ : deepest;
  depth_ = deepest + 1;
  // Within the bound, the recursive eval and the default destructors are
  // shallow enough; the parser never builds a deeper tree.
  assert(depth_ <= expr::MAX_DEPTH && "selector tree deeper than expr::MAX_DEPTH");
}

Date Expr::date() const {
  assert(kind_ == Kind::NightlyDate);
  return date_;
}

const Bound& Expr::bound() const {
  assert(kind_ == Kind::Since || kind_ == Kind::Before);
  return bound_;
}

const Release& Expr::release() const {
  assert(kind_ == Kind::StableRelease);
  return release_;
}

const Expr& Expr::child() const {
  assert(kind_ == Kind::Not && children_.size() == 1);
  return children_[0];
}

const Vec<Expr>& Expr::children() const {
  assert(kind_ == Kind::Any || kind_ == Kind::All);
  return children_;
}

// ---- Evaluation ------------------------------------------------------------

namespace {
// Whether a stable `version` has the release `release` (any patch when the
// release names none).
bool is_stable_release(const Version& version, const Release& release) {
  return version.channel.kind() == Channel::Kind::Stable && version.minor == release.minor &&
         (!release.patch || version.patch == *release.patch);
}
}  // namespace

bool Expr::eval(Version version) const {
  // The switch has checked the kind, so the payload is read directly.
  Channel::Kind channel = version.channel.kind();
  switch (kind_) {
    case Kind::Stable:
      return channel == Channel::Kind::Stable;
    case Kind::Beta:
      return channel == Channel::Kind::Beta;
    case Kind::Nightly:
      return channel == Channel::Kind::Nightly || channel == Channel::Kind::Dev;
    case Kind::NightlyDate:
      return channel == Channel::Kind::Nightly && version.channel.date() == date_;
    case Kind::Since:
      return partial_cmp(version, bound_) != Ordering::Less;
    case Kind::Before:
      return partial_cmp(version, bound_) == Ordering::Less;
    case Kind::StableRelease:
      return is_stable_release(version, release_);
    case Kind::Not:
      return !children_[0].eval(version);
    case Kind::Any:
      for (const Expr& e : children_) {
        if (e.eval(version)) return true;
      }
      return false;
    case Kind::All:
      for (const Expr& e : children_) {
        if (!e.eval(version)) return false;
      }
      return true;
  }
  assert(false && "unknown selector kind");
  return false;
}

// ---- Parsing ---------------------------------------------------------------

namespace {

constexpr const char* EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
constexpr const char* NESTED_TOO_DEEPLY = "selector nested too deeply";

// The identifiers that start a selector, in the order of macros::ALL.
enum class Keyword : uint8_t { Stable, Beta, Nightly, Since, Before, Not, Any, All, Other };
static_assert(static_cast<size_t>(Keyword::Since) == CM_MACRO_SINCE && static_cast<size_t>(Keyword::All) == CM_MACRO_ALL &&
                  static_cast<size_t>(Keyword::Other) == macros::KEYWORDS,
              "one Keyword per selector keyword, numbered as the macros");

// The keyword `text` spells; Other for any other identifier.
Keyword keyword_of(const String& text) { return static_cast<Keyword>(macros::keyword_index(text)); }

// In the functions below, `depth` counts the `not(`, `any(` and `all(` groups
// around the cursor: 0 at the top level.
Result<Expr> parse_at(IterImpl& iter, size_t depth);
Result<void> parse_comma_separated_at(IterImpl& iter, size_t depth, Vec<Expr>& list);

// The selector that `keyword` makes of its argument, read from `inner`, the
// contents of `paren`; what follows the argument is left.
Result<Expr> parse_argument_value(Keyword keyword, Group paren, IterImpl& inner, size_t depth) {
  switch (keyword) {
    case Keyword::Stable: {
      Result<Release> release = release::parse(std::move(paren), inner);
      if (!release.ok()) return release.take_error();
      return Expr::StableRelease(release.value());
    }
    case Keyword::Nightly: {
      Result<Date> date = date::parse(std::move(paren), inner);
      if (!date.ok()) return date.take_error();
      return Expr::NightlyDate(date.value());
    }
    case Keyword::Since:
    case Keyword::Before: {
      Result<Bound> bound = bound::parse(std::move(paren), inner);
      if (!bound.ok()) return bound.take_error();
      return keyword == Keyword::Since ? Expr::Since(bound.value()) : Expr::Before(bound.value());
    }
    case Keyword::Not: {
      CM_TRY_ASSIGN(Expr child, parse_at(inner, depth + 1));
      return Expr::Not(std::move(child));
    }
    case Keyword::Any:
    case Keyword::All: {
      Vec<Expr> children;
      CM_TRY(parse_comma_separated_at(inner, depth + 1, children));
      return keyword == Keyword::Any ? Expr::Any(std::move(children))
                                     : Expr::All(std::move(children));
    }
    case Keyword::Beta:
    case Keyword::Other:
      break;
  }
  assert(false && "keyword without an argument");
  return Error::new_(paren.span(), EXPECTED_SELECTOR);
}

// The selector `keyword(...)` with the group `paren`: its argument, then one
// optional comma and the end (a list of `any` or `all` has taken all of it).
// Fails with the argument's error, or "unexpected token" at what is left.
Result<Expr> parse_argument(Keyword keyword, Group paren, size_t depth) {
  IterImpl inner = iter::new_(paren.stream());
  Result<Expr> selector = parse_argument_value(keyword, std::move(paren), inner, depth);
  if (!selector.ok()) return selector;
  parse_optional_punct(inner, ',');
  CM_TRY(parse_end(inner));
  return selector;
}

// `since`, `before`, `not`, `any` or `all` at `depth`, whose parenthesised
// argument is required; `not`, `any` and `all` open one more level of
// nesting. Fails with the error of parse_paren, "selector nested too deeply"
// at the group of a level past MAX_DEPTH, or as parse_argument does.
Result<Expr> parse_required_argument(Keyword keyword, const Ident& introducer, IterImpl& iter,
                                     size_t depth) {
  CM_TRY_ASSIGN(Group paren, parse_paren(introducer, iter));
  bool nests = keyword == Keyword::Not || keyword == Keyword::Any || keyword == Keyword::All;
  if (nests && depth >= expr::MAX_DEPTH) return Error::new_(paren.span(), NESTED_TOO_DEEPLY);
  return parse_argument(keyword, std::move(paren), depth);
}

// `stable` or `nightly`, then an optional parenthesised argument.
Result<Expr> parse_optional_argument(Keyword keyword, IterImpl& iter) {
  Option<Group> paren = parse_optional_paren(iter);
  if (paren) return parse_argument(keyword, std::move(*paren), 0);
  return keyword == Keyword::Stable ? Expr::Stable() : Expr::Nightly();
}

Result<Expr> parse_at(IterImpl& iter, size_t depth) {
  Option<TokenTree> token = iter.next();
  const Ident* ident = token ? token->ident() : nullptr;
  Keyword keyword = ident != nullptr ? keyword_of(ident->text()) : Keyword::Other;
  switch (keyword) {
    case Keyword::Stable:
    case Keyword::Nightly:
      return parse_optional_argument(keyword, iter);
    case Keyword::Beta:
      return Expr::Beta();
    case Keyword::Since:
    case Keyword::Before:
    case Keyword::Not:
    case Keyword::Any:
    case Keyword::All:
      return parse_required_argument(keyword, *ident, iter, depth);
    case Keyword::Other:
      break;
  }
  return Error::new_(token ? token->span() : Span::call_site(), EXPECTED_SELECTOR);
}

// Selectors separated by commas, with one optional trailing comma, up to the
// end of `iter`, appended to `list`. Fails at the first malformed selector or
// missing comma.
Result<void> parse_comma_separated_at(IterImpl& iter, size_t depth, Vec<Expr>& list) {
  while (iter.peek() != nullptr) {
    CM_TRY_ASSIGN(Expr selector, parse_at(iter, depth));
    list.push_back(std::move(selector));
    if (iter.peek() == nullptr) break;
    CM_TRY(parse_punct(iter, ','));
  }
  return {};
}

}  // namespace

Result<Expr> expr::parse(IterImpl& iter) { return parse_at(iter, 0); }

Result<Expr> expr::parse_stable(IterImpl& iter) {
  return parse_optional_argument(Keyword::Stable, iter);
}

Result<Expr> expr::parse_nightly(IterImpl& iter) {
  return parse_optional_argument(Keyword::Nightly, iter);
}

Result<Expr> expr::parse_since(const Ident& keyword, IterImpl& iter) {
  return parse_required_argument(Keyword::Since, keyword, iter, 0);
}

Result<Expr> expr::parse_before(const Ident& keyword, IterImpl& iter) {
  return parse_required_argument(Keyword::Before, keyword, iter, 0);
}

Result<Expr> expr::parse_not(const Ident& keyword, IterImpl& iter) {
  return parse_required_argument(Keyword::Not, keyword, iter, 0);
}

Result<Expr> expr::parse_any(const Ident& keyword, IterImpl& iter) {
  return parse_required_argument(Keyword::Any, keyword, iter, 0);
}

Result<Expr> expr::parse_all(const Ident& keyword, IterImpl& iter) {
  return parse_required_argument(Keyword::All, keyword, iter, 0);
}

Result<Vec<Expr>> expr::parse_comma_separated(IterImpl& iter) {
  Vec<Expr> list;
  CM_TRY(parse_comma_separated_at(iter, 0, list));
  return list;
}

}  // namespace cairnmark
