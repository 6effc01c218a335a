// Version bounds, the argument of `since(...)` and `before(...)`: a stable
// release number such as 1.34 or a nightly date such as 2019-01-01.
//
// bound::parse decides from the first token which of the two it reads.
// partial_cmp orders a compiler version against a bound; it always gives one
// of the three answers, so "less" and "at least" are exact complements.
#pragma once

#include <cassert>
#include <cstdint>

#include "date.hpp"
#include "error.hpp"
#include "iter.hpp"
#include "proc_macro.hpp"
#include "release.hpp"
#include "result.hpp"
#include "version.hpp"

namespace cairnmark {

// Nightly(date) or Stable(release). Made by the two static constructors; read
// with kind() and then date() or release().
class Bound {
 public:
  enum class Kind : uint8_t { Nightly, Stable };

  static Bound Nightly(Date date) { return Bound(Kind::Nightly, date, Release{0, none}); }
  static Bound Stable(Release release) { return Bound(Kind::Stable, Date{0, 0, 0}, release); }

  Kind kind() const { return kind_; }
  // Only for Kind::Nightly.
  Date date() const {
    assert(kind_ == Kind::Nightly);
    return date_;
  }
  // Only for Kind::Stable.
  Release release() const {
    assert(kind_ == Kind::Stable);
    return release_;
  }

  friend bool operator==(const Bound& a, const Bound& b) {
    if (a.kind_ != b.kind_) return false;
    return a.kind_ == Kind::Nightly ? a.date_ == b.date_ : a.release_ == b.release_;
  }
  friend bool operator!=(const Bound& a, const Bound& b) { return !(a == b); }

 private:
  Bound(Kind kind, Date date, const Release& release)
      : kind_(kind), date_(date), release_(release) {}
  Kind kind_;
  Date date_;        // meaningful only for Kind::Nightly
  Release release_;  // meaningful only for Kind::Stable
};

namespace bound {

// Reads a release (a first literal that starts with a digit and holds a `.`)
// or a date (a first literal that starts with a digit) from the contents of
// `paren`. Fails with their errors, or, for any other first token or none,
// with an error over the group naming today's date, consuming nothing.
Result<Bound> parse(Group paren, IterImpl& iter);

}  // namespace bound

enum class Ordering { Less, Equal, Greater };

// `version` against `bound`: by the release numbers alone for a stable bound
// (a missing patch counts as 0), by the channel and nightly date for a
// nightly bound (stable and beta before every date, dev after).
Ordering partial_cmp(const Version& version, const Bound& bound);

}  // namespace cairnmark
