// Inside fix/: the edits of each use on its own (an attribute and its item
// kept or removed, a `cfg!` replaced by its answer), before the constants
// `cfg!` leaves are folded and imports pruned.
#pragma once

#include <string>
#include <vector>

#include "fix/removals.hpp"
#include "fix/sites.hpp"

namespace cairnmark::fix {

// A decided `cfg!(...)`: the first byte of its argument group and of its
// path, and its answer.
struct Constant {
  size_t group;
  size_t begin;
  bool value;
};

// Sorted, each edit inside another dropped; of two that overlap, the first kept.
std::vector<Edit> settled(std::vector<Edit> edits);

// `edits` (settled) with the deletions that touch made one, and each that
// takes whole lines widened over the blank line rustfmt would not leave
// (with_blank_lines: one left before a closing `}`, first in a block, or
// beside another blank line), where that reaches no other edit.
std::vector<Edit> tidied(const std::string& text, std::vector<Edit> edits);

// `edits` (settled) made so that what they write stays apart from the text
// on either side as the tokens were: where an edit would join two words
// (`true` and `as`) or two operator characters that would read as one
// (`-` and `-`, `/` and `*`), a space goes between them.
std::vector<Edit> kept_apart(const std::string& text, std::vector<Edit> edits);

// The planned edits of `found` and the `cfg!`s they decide.
struct Planned {
  std::vector<Edit> edits;  // settled
  std::vector<Constant> constants;
  Removals removals;  // not yet among `edits`
  std::vector<Constant> simplified;  // cfg!s whose selector is rewritten
};

Result<Planned, Refusal> plan_uses(const text_host::Source& source, const Index& index,
                                   const std::vector<UseRef>& found, ReleaseNumber floor,
                                   const std::string& crate_name);

}  // namespace cairnmark::fix
