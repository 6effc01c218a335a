// Where a selector holds, in words: the audit tool's wording of a
// range::Analysis, as "stable, beta and dev from 1.70, nightly from
// 2023-03-09". Only the tool prints it, so the macro crate does not compile it.
#pragma once

#include <string>

#include "range.hpp"

namespace cairnmark::range {

// Where the analysis holds, in words, for example "stable, beta and dev from
// 1.70, nightly from 2023-03-09"; "every compiler" or "no compiler" for
// Always and Never.
std::string describe(const Analysis& analysis);

}  // namespace cairnmark::range
