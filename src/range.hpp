// Where a selector holds among many compilers, not just COMPILER_VERSION: the
// compilers of a release and later, on each channel, without an upper bound.
//
// The bounds a selector names cut each channel into finitely many stretches
// on which every part of the selector has one answer; Expr::eval on one
// representative of each stretch therefore answers the whole stretch, and the
// result is exact. A nightly's release and date go together by the six-week
// model (schedule.hpp), so a nightly date names a release too. Nothing here
// fails.
#pragma once

#include <cstdint>

#include "date.hpp"
#include "expr.hpp"
#include "option.hpp"
#include "release.hpp"
#include "text.hpp"
#include "vec.hpp"

namespace cairnmark {

namespace range {

// ---- Where a selector holds --------------------------------------------------

// The channels a question is about. Dev builds of 1.X.Y and stable and beta
// releases have every patch number; nightlies of 1.X are 1.X.0.
struct Channels {
  bool stable = true;
  bool beta = true;
  bool nightly = true;
  bool dev = true;
};

// The releases from `from` up to, not including, `until` (none: no end).
struct ReleaseSpan {
  ReleaseNumber from;
  Option<ReleaseNumber> until;
};

// The calendar dates from `from` up to, not including, `until` (none: no end).
struct DateSpan {
  Date from;
  Option<Date> until;
};

enum class Verdict { Always, Never, Depends };

// The answer for the compilers of release `floor` and later on the asked
// channels: the stretches where the selector holds, in order and merged, and
// whether that is all of them, none or some.
struct Analysis {
  Verdict verdict;
  ReleaseNumber floor;
  // The first nightly date of the floor: 1.floor's first nightly, or of the
  // next release when floor has a patch (nightlies are X.0).
  Date nightly_floor;
  Channels channels;
  Vec<ReleaseSpan> stable;
  Vec<ReleaseSpan> beta;
  Vec<DateSpan> nightly;
  Vec<ReleaseSpan> dev;
};

// Where `selector` holds among the compilers of release `floor` and later.
Analysis analyze(const Expr& selector, ReleaseNumber floor, Channels channels = {});

// The lowest release of any compiler of release `floor` and later on
// `channels` for which `selector` holds (a nightly counts with its release,
// X.0), or none when it holds for none of them.
Option<ReleaseNumber> lowest_release(const Expr& selector, Channels channels = {},
                                            ReleaseNumber floor = ReleaseNumber{0, 0});

}  // namespace range
}  // namespace cairnmark
