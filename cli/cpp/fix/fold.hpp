// Inside fix/: the constants `cfg!` leaves folded where the code around them
// lets that be seen from the tokens (`true && x` to `x`, `if false { .. }`
// dropped, ...), as edits added to those planned.
#pragma once

#include <vector>

#include "fix/plan.hpp"

namespace cairnmark::fix {

// Adds to `edits` (settled) the folding of `constants` in `source`.
// Whole statements and arms that go are added to `removals`.
void fold_constants(const text_host::Source& source, const Index& index, std::vector<Edit>& edits,
                    const std::vector<Constant>& constants, Removals& removals);

}  // namespace cairnmark::fix
