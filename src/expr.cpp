#include "expr.hpp"

#include <cassert>
#include <string>
#include <utility>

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
  Channel::Kind channel = version.channel.kind();
  switch (kind_) {
    case Kind::Stable:
      return channel == Channel::Kind::Stable;
    case Kind::Beta:
      return channel == Channel::Kind::Beta;
    case Kind::Nightly:
      return channel == Channel::Kind::Nightly || channel == Channel::Kind::Dev;
    case Kind::NightlyDate:
      return version.channel == Channel::Nightly(date());
    case Kind::Since:
      return partial_cmp(version, bound()) != Ordering::Less;
    case Kind::Before:
      return partial_cmp(version, bound()) == Ordering::Less;
    case Kind::StableRelease:
      return is_stable_release(version, release());
    case Kind::Not:
      return !child().eval(version);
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

// In the functions below, `depth` counts the `not(`, `any(` and `all(` groups
// around the cursor: 0 at the top level.
Result<Expr> parse_at(IterImpl& iter, size_t depth);
Result<Vec<Expr>> parse_comma_separated_at(IterImpl& iter, size_t depth);

// After the optional argument of `stable(...)` or `nightly(...)`, or the bound
// of `since(...)` or `before(...)`: one optional comma, then the end. Fails
// with "unexpected token" at the first token left.
Result<void> parse_argument_end(IterImpl& inner) {
  parse_optional_punct(inner, ',');
  return parse_end(inner);
}

// The parenthesised group after `keyword`, which opens one more level of
// nesting. Fails with the error of parse_paren, or with "selector nested too
// deeply" at the group when it opens a level past MAX_DEPTH.
Result<Group> parse_nested_paren(const Ident& keyword, IterImpl& iter, size_t depth) {
  CM_TRY_ASSIGN(Group group, parse_paren(keyword, iter));
  if (depth >= expr::MAX_DEPTH) return Error::new_(group.span(), NESTED_TOO_DEEPLY);
  return group;
}

// `since(...)` or `before(...)` with `make` building the variant. Fails as
// expr::parse_since says.
Result<Expr> parse_bounded(const Ident& keyword, IterImpl& iter, Expr (*make)(Bound)) {
  CM_TRY_ASSIGN(Group group, parse_paren(keyword, iter));
  IterImpl inner = iter::new_(group.stream());
  CM_TRY_ASSIGN(Bound bound, bound::parse(std::move(group), inner));
  CM_TRY(parse_argument_end(inner));
  return make(bound);
}

// `not(...)` at `depth`. Fails as expr::parse_not says.
Result<Expr> parse_not_at(const Ident& keyword, IterImpl& iter, size_t depth) {
  CM_TRY_ASSIGN(Group group, parse_nested_paren(keyword, iter, depth));
  IterImpl inner = iter::new_(group.stream());
  CM_TRY_ASSIGN(Expr child, parse_at(inner, depth + 1));
  CM_TRY(parse_argument_end(inner));
  return Expr::Not(std::move(child));
}

// `any(...)` or `all(...)` at `depth`, with `make` building the variant.
// Fails as expr::parse_any says.
Result<Expr> parse_list_at(const Ident& keyword, IterImpl& iter, size_t depth,
                           Expr (*make)(Vec<Expr>)) {
  CM_TRY_ASSIGN(Group group, parse_nested_paren(keyword, iter, depth));
  IterImpl inner = iter::new_(group.stream());
  CM_TRY_ASSIGN(Vec<Expr> children, parse_comma_separated_at(inner, depth + 1));
  return make(std::move(children));
}

Result<Expr> parse_at(IterImpl& iter, size_t depth) {
  Option<TokenTree> token = iter.next();
  if (token && token->ident() != nullptr) {
    const Ident& keyword = *token->ident();
    const std::string& text = keyword.text();
    if (text == "stable") return expr::parse_stable(iter);
    if (text == "beta") return Expr::Beta();
    if (text == "nightly") return expr::parse_nightly(iter);
    if (text == "since") return expr::parse_since(keyword, iter);
    if (text == "before") return expr::parse_before(keyword, iter);
    if (text == "not") return parse_not_at(keyword, iter, depth);
    if (text == "any") return parse_list_at(keyword, iter, depth, &Expr::Any);
    if (text == "all") return parse_list_at(keyword, iter, depth, &Expr::All);
  }
  return Error::new_(token ? token->span() : Span::call_site(), EXPECTED_SELECTOR);
}

Result<Vec<Expr>> parse_comma_separated_at(IterImpl& iter, size_t depth) {
  Vec<Expr> list;
  while (iter.peek() != nullptr) {
    CM_TRY_ASSIGN(Expr selector, parse_at(iter, depth));
    list.push_back(std::move(selector));
    if (iter.peek() == nullptr) break;
    CM_TRY(parse_punct(iter, ','));
  }
  return list;
}

}  // namespace

Result<Expr> expr::parse(IterImpl& iter) { return parse_at(iter, 0); }

Result<Expr> expr::parse_stable(IterImpl& iter) {
  Option<Group> group = parse_optional_paren(iter);
  if (!group) return Expr::Stable();
  IterImpl inner = iter::new_(group->stream());
  CM_TRY_ASSIGN(Release release, release::parse(std::move(*group), inner));
  CM_TRY(parse_argument_end(inner));
  return Expr::StableRelease(release);
}

Result<Expr> expr::parse_nightly(IterImpl& iter) {
  Option<Group> group = parse_optional_paren(iter);
  if (!group) return Expr::Nightly();
  IterImpl inner = iter::new_(group->stream());
  CM_TRY_ASSIGN(Date date, date::parse(std::move(*group), inner));
  CM_TRY(parse_argument_end(inner));
  return Expr::NightlyDate(date);
}

Result<Expr> expr::parse_since(const Ident& keyword, IterImpl& iter) {
  return parse_bounded(keyword, iter, &Expr::Since);
}

Result<Expr> expr::parse_before(const Ident& keyword, IterImpl& iter) {
  return parse_bounded(keyword, iter, &Expr::Before);
}

Result<Expr> expr::parse_not(const Ident& keyword, IterImpl& iter) {
  return parse_not_at(keyword, iter, 0);
}

Result<Expr> expr::parse_any(const Ident& keyword, IterImpl& iter) {
  return parse_list_at(keyword, iter, 0, &Expr::Any);
}

Result<Expr> expr::parse_all(const Ident& keyword, IterImpl& iter) {
  return parse_list_at(keyword, iter, 0, &Expr::All);
}

Result<Vec<Expr>> expr::parse_comma_separated(IterImpl& iter) {
  return parse_comma_separated_at(iter, 0);
}

}  // namespace cairnmark
