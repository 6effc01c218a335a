// Inside fix/: the constants `cfg!` leaves folded where the code around them
// lets that be seen from the tokens (`true && x` to `x`, `if false { .. }`
// dropped, ...), as edits added to those planned.
#pragma once

#include <vector>

#include "fix/plan.hpp"

namespace cairnmark::fix {

// Adds to `edits` (settled) the folding of `constants` in `source`.
// Whole statements and arms that go are added to `removals`. Answers what
// must be left as written: folds whose result rustc or clippy would object
// to (`x && false`, an arm made unreachable, a match left with one arm that
// binds all), by the bytes of the uses that decide them.
std::vector<Held> fold_constants(const text_host::Source& source, const Index& index, std::vector<Edit>& edits,
                                 const std::vector<Constant>& constants, Removals& removals,
                                 const std::vector<Constant>& simplified = {});

}  // namespace cairnmark::fix
