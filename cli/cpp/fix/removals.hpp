// Inside fix/: what fix removes whole (items, statements, arms, fields,
// elements, parameters, attributes) kept as trees of their sequence until
// every use is planned, then turned into text edits a sequence at a time:
// removals that touch are one, so that each takes its own trees and its own
// separator, never a neighbour's, however many go side by side.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "fix/sites.hpp"

namespace cairnmark::fix {

// How the text around a removal goes with it: an attribute takes its line
// when alone on it; an item or statement its line, a comment after it and a
// blank line that would be left doubled; a part its comma.
enum class Removal { Attribute, Item, Part };

class Removals {
 public:
  // Trees [begin, end) of `t` go, for the use or expression of cfg!s whose
  // bytes are [cause, cause_end).
  void remove(const Trees& t, size_t begin, size_t end, Removal kind, size_t cause, size_t cause_end);

  // Whether trees [begin, end) of `t` all go.
  bool removed(const Trees& t, size_t begin, size_t end) const;

  // The removals made for causes in [begin, end) are not made.
  void drop(size_t begin, size_t end);

  // Each removal: its sequence, its trees and its cause.
  struct Removed {
    const Trees* trees;
    size_t begin, end;
    size_t cause, cause_end;
  };
  std::vector<Removed> all() const;

  // The text edits of the removals in `source`, whose sequences `index` holds.
  std::vector<Edit> edits(const text_host::Source& source, const Index& index) const;

 private:
  struct Span {
    size_t begin, end;
    Removal kind;
    size_t cause, cause_end;
  };
  std::map<const Trees*, std::vector<Span>> spans_;
};

}  // namespace cairnmark::fix
