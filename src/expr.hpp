// Selector expressions: the tree of `stable`, `beta`, `nightly`, `since`,
// `before`, `not`, `any` and `all`, its parser and its evaluation.
//
// Nesting of `not`, `any` and `all` is bounded by expr::MAX_DEPTH, so that
// parsing, evaluating and destroying a tree, all of which recurse once per
// level, stay within a small stack whatever the input. Going past the bound
// is the error "selector nested too deeply" at the group that goes past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include "vec.hpp"

#include "bound.hpp"
#include "date.hpp"
#include "error.hpp"
#include "iter.hpp"
#include "proc_macro.hpp"
#include "release.hpp"
#include "result.hpp"
#include "version.hpp"

namespace cairnmark {

namespace expr {
// The most levels of `not(`, `any(` and `all(` one selector may nest:
// `not(not(stable))` nests 2. The parser rejects a deeper input; the
// constructors assert that no tree is deeper.
inline constexpr size_t MAX_DEPTH = 256;
}  // namespace expr

// One selector. A node owns its children exclusively; trees are moved, never
// copied. Made by the static constructors (one per variant); read with kind()
// and the accessor of that variant's payload.
class Expr {
 public:
  enum class Kind : uint8_t {
    Stable,
    Beta,
    Nightly,
    NightlyDate,
    Since,
    Before,
    StableRelease,
    Not,
    Any,
    All,
  };

  static Expr Stable() { return Expr(Kind::Stable); }
  static Expr Beta() { return Expr(Kind::Beta); }
  static Expr Nightly() { return Expr(Kind::Nightly); }
  static Expr NightlyDate(Date date);
  static Expr Since(Bound bound);
  static Expr Before(Bound bound);
  static Expr StableRelease(Release release);
  static Expr Not(Expr child);
  static Expr Any(Vec<Expr> children);
  static Expr All(Vec<Expr> children);

  Kind kind() const { return kind_; }
  Date date() const;                          // NightlyDate
  const Bound& bound() const;                 // Since, Before
  const Release& release() const;             // StableRelease
  const Expr& child() const;                  // Not
  const Vec<Expr>& children() const;  // Any, All
  // Levels of `not`, `any` and `all` in this tree: 0 for a leaf.
  size_t depth() const { return depth_; }

  // Whether the selector holds for `version`. Never fails.
  bool eval(Version version) const;

 private:
  explicit Expr(Kind kind) : kind_(kind) {}
  // Sets depth_ from the children; asserts that it is within MAX_DEPTH.
  void set_depth_from_children();

  Kind kind_;
  Date date_{0, 0, 0};                           // NightlyDate
  Bound bound_ = Bound::Nightly(Date{0, 0, 0});  // Since, Before
  Release release_{0, none};             // StableRelease
  Vec<Expr> children_;                   // Any, All; Not: its one child
  size_t depth_ = 0;
};

namespace expr {

// Each parser below counts nesting from the cursor it is given, and returns
// the first error met; a partly built tree is discarded.

// Exactly one selector from `iter`, its group included; what follows is left.
// Fails with "expected one of `stable`, ..." at the token that is not a
// keyword, or at the call site when the input has ended.
Result<Expr> parse(IterImpl& iter);

// After `stable`: Stable, or StableRelease from a parenthesised release.
// Fails with the release error, or "unexpected token" after it.
Result<Expr> parse_stable(IterImpl& iter);
// After `nightly`: Nightly, or NightlyDate from a parenthesised date.
// Fails with the date error, or "unexpected token" after it.
Result<Expr> parse_nightly(IterImpl& iter);
// After `since` / `before`: the parenthesised bound. Fails with the error of
// parse_paren, of the bound, or "unexpected token" after the bound.
Result<Expr> parse_since(const Ident& keyword, IterImpl& iter);
Result<Expr> parse_before(const Ident& keyword, IterImpl& iter);
// After `not`: one parenthesised selector. Fails with the error of
// parse_paren, of the selector, "unexpected token" after it, or
// "selector nested too deeply".
Result<Expr> parse_not(const Ident& keyword, IterImpl& iter);
// After `any` / `all`: a parenthesised selector list. Fails as parse_not
// does, or with "expected `,`" between two selectors.
Result<Expr> parse_any(const Ident& keyword, IterImpl& iter);
Result<Expr> parse_all(const Ident& keyword, IterImpl& iter);
// Selectors separated by commas, with one optional trailing comma, up to the
// end of `iter`; possibly none. Fails at the first malformed selector or
// missing comma.
Result<Vec<Expr>> parse_comma_separated(IterImpl& iter);

}  // namespace expr
}  // namespace cairnmark
