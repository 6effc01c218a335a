// Release numbers written in selectors: 1.x or 1.x.y, where 1.31 arrives as
// one literal token and 1.31.0 as the literal 1.31, a `.` and the literal 0.
//
// Both numbers are plain decimal digits of at most 65535; a number that does
// not fit is rejected, never clipped or wrapped.
#pragma once

#include <cstdint>
#include "option.hpp"

#include "error.hpp"
#include "iter.hpp"
#include "proc_macro.hpp"
#include "result.hpp"

namespace cairnmark {

struct Release {
  uint16_t minor;                 // x in 1.x or 1.x.y
  Option<uint16_t> patch;  // y in 1.x.y; absent for 1.x
};

inline bool operator==(const Release& a, const Release& b) {
  return a.minor == b.minor && a.patch == b.patch;
}
inline bool operator!=(const Release& a, const Release& b) { return !(a == b); }

namespace release {

// Reads 1.x or 1.x.y from `iter`; nothing when the tokens are not a release
// number. Tokens taken are not given back; a token after 1.x other than `.`
// is left untaken.
Option<Release> try_parse(IterImpl& iter);

// try_parse over the contents of `paren`; on failure an error over the group,
// "expected rustc release number, like 1.31".
Result<Release> parse(Group paren, IterImpl& iter);

}  // namespace release
}  // namespace cairnmark
