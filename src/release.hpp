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
#include "text.hpp"

namespace cairnmark {

struct Release {
  uint16_t minor;                 // x in 1.x or 1.x.y
  Option<uint16_t> patch;  // y in 1.x.y; absent for 1.x
};

inline bool operator==(const Release& a, const Release& b) {
  return a.minor == b.minor && a.patch == b.patch;
}
inline bool operator!=(const Release& a, const Release& b) { return !(a == b); }

// A compiler's release number, 1.minor.patch with the patch always there (a
// selector's Release may leave it out), ordered by minor then patch: what a
// rust-version, a --msrv or a floor of supported compilers stands for.
struct ReleaseNumber {
  uint16_t minor;
  uint16_t patch;
};

constexpr uint32_t release_key(ReleaseNumber r) { return static_cast<uint32_t>(r.minor) << 16 | r.patch; }
constexpr bool operator==(ReleaseNumber a, ReleaseNumber b) { return release_key(a) == release_key(b); }
constexpr bool operator!=(ReleaseNumber a, ReleaseNumber b) { return !(a == b); }
constexpr bool operator<(ReleaseNumber a, ReleaseNumber b) { return release_key(a) < release_key(b); }

// "1.70" for 1.70.0, "1.70.2" otherwise.
String to_string(ReleaseNumber release);
// "1.70.0": always with the patch number.
String to_full_string(ReleaseNumber release);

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
