// Inside fix/: where each attribute of a file stands (its site: the item or
// the comma-separated part it is on, and in which context), the extents of
// items and parts, and the text around them that an edit takes along
// (blank lines, indentation, comments). Read by the planner, the folder of
// constants and the pruning of imports.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fix/fix.hpp"
#include "proc_macro.hpp"
#include "scan/shapes.hpp"
#include "scan/uses.hpp"
#include "text_host.hpp"

namespace cairnmark::fix {

using shapes::Trees;
using shapes::trees_of;
using shapes::is_punct;
using shapes::is_ident;
using shapes::is_group;

// The trees of a stream shared with it, not copied, for as long as this
// lives; no trees for an empty stream.
class SharedTrees {
 public:
  explicit SharedTrees(const TokenStream& stream) : handle_(stream.trees()) {}
  const Trees& operator*() const { return handle_ ? *handle_ : none(); }

 private:
  static const Trees& none() {
    static const Trees empty;
    return empty;
  }
  TreesRef handle_;  // the core's handle on a stream's trees
};

SharedTrees shared_trees(const TokenStream& stream);

bool is_joint(const Trees& t, size_t i);

bool is_any_ident(const Trees& t, size_t i, std::initializer_list<const char*> names);

// `#[...]` or `#![...]` at `i`: the index after it, or none.
std::optional<size_t> attribute_end(const Trees& t, size_t i);

// Whether a sequence holds items and statements, or comma-separated parts:
// fields, variants, arms, parameters, elements.
enum class Context { Items, Commas };

struct Site {
  const Trees* trees;
  size_t index;  // of the attribute's `#`
  Context context;
};

// The context of the brace group at `j` of `t`, whose own context is `outer`,
// from the tokens that lead up to it in its statement or part.
Context brace_context(const Trees& t, size_t j, Context outer);

// What the parts of a comma-separated sequence are, which decides where one
// ends: match arms (a pattern, a guard, `=>` and a body, which needs no
// comma when it is block-like); declarations (fields, variants and
// parameters, whose types count `<` and `>`); values (elements, arguments,
// fields of a struct expression, where `<` compares except in a turbofish
// or after `as`).
enum class List { Arms, Declarations, Values };

// The list the group at `j` of `t` holds, `t` itself being `outer`.
List list_of(const Trees& t, size_t j, List outer);

// A tree of a sequence: the sequence and the tree's index in it.
struct Place {
  const Trees* trees;
  size_t index;
};

// A sequence of the file: the group it is the inside of (none for the
// file's own), its context and how deep it lies.
struct Sequence {
  Place group;
  Context context;
  size_t depth;
  List list = List::Values;  // for Commas
};

class Index {
 public:
  explicit Index(const text_host::Source& source) : source_(source) {}

  void walk(const TokenStream& stream, Context context, size_t depth, Place place = Place{nullptr, 0},
            List list = List::Values) {
    if (depth > uses::MAX_NESTING) return;
    sequences_.push_back(shared_trees(stream));
    const Trees& t = *sequences_.back();
    sequence_[&t] = Sequence{place, context, depth, list};
    for (size_t i = 0; i < t.size(); ++i) {
      if (is_punct(t, i, '#')) {
        if (auto r = source_.range(t[i].span())) sites_[r->begin] = Site{&t, i, context};
      }
      if (const Group* g = t[i].group()) {
        if (g->delimiter() == Delimiter::Parenthesis && is_punct(t, i - 1, '!')) {
          if (auto r = source_.range(t[i].span())) calls_[r->begin] = Place{&t, i};
        }
        const Context inner = g->delimiter() == Delimiter::Brace ? brace_context(t, i, context)
                              : g->delimiter() == Delimiter::None ? context
                                                                  : Context::Commas;
        walk(g->stream(), inner, depth + 1, Place{&t, i}, list_of(t, i, list));
      }
    }
  }

  // Where the argument group of a macro call `path!(...)` starting at
  // `offset` stands.
  std::optional<Place> call_at(size_t offset) const {
    auto found = calls_.find(offset);
    if (found == calls_.end()) return std::nullopt;
    return found->second;
  }

  // The group around the sequence `t`, its context and depth.
  const Sequence& sequence(const Trees& t) const { return sequence_.at(&t); }

  // Every attribute, by the offset of its `#`.
  const std::map<size_t, Site>& sites() const { return sites_; }

  std::optional<Site> at(size_t offset) const {
    auto found = sites_.find(offset);
    if (found == sites_.end()) return std::nullopt;
    return found->second;
  }

 private:
  const text_host::Source& source_;
  std::vector<SharedTrees> sequences_;
  std::map<size_t, Site> sites_;
  std::map<size_t, Place> calls_;
  std::map<const Trees*, Sequence> sequence_;
};

// The index after the item or statement starting at `s` in items context
// (its attributes skipped): after its `;`, after the block of an item or of
// a block-like expression statement (with a `;` that follows it), or the
// end of the sequence for a tail expression.
size_t item_end(const Trees& t, size_t s);

// The index after the block-like expression (`{}`, `unsafe {}`, `async
// {}`, `loop`, `while`, `for`, `if` .. `else` chains, `match`, each maybe
// labelled) starting at `s`; none when none starts there.
std::optional<size_t> block_like_end(const Trees& t, size_t s);

// The index after the part starting at `s` in a comma-separated sequence of
// `list`, and whether a comma ends it (taken in the part). An arm whose body
// is block-like ends after it, with the comma that follows if any.
std::pair<size_t, bool> part_end(const Trees& t, size_t s, List list = List::Declarations);

// A part of a comma-separated sequence: trees [begin, end), the comma last
// when `comma`.
struct Part {
  size_t begin, end;
  bool comma;
};

// The parts of the comma-separated sequence `t` of `list`, in order.
std::vector<Part> parts_of(const Trees& t, List list);

bool is_space(char c);

// [begin, end) widened to its whole lines when nothing else stands on them;
// otherwise with the spacing after it (or before it, at a line's end).
// With `trailing_comment`, a `//` comment (not a doc comment) after it on
// its last line goes with it.
std::pair<size_t, size_t> widen(const std::string& text, size_t begin, size_t end, bool trailing_comment = false);

// Whole lines [b, e) that go, widened over the blank lines around them that
// rustfmt would not leave: one of two left together, or one left first or
// last in a block or in the file. Other ranges are answered as they are.
std::pair<size_t, size_t> with_blank_lines(const std::string& text, size_t b, size_t e);

// `widen` for a removed item: when whole lines go and a blank line stood
// both before and after them (or they opened a block), the blank line after
// goes too, so that no two blank lines are left together.
std::pair<size_t, size_t> widen_item(const std::string& text, size_t begin, size_t end);

// The whitespace a line starts with, for the line holding byte `at`.
std::string indentation(const std::string& text, size_t at);

// The line end the file uses at the line holding `at`: "\r\n" or "\n".
std::string line_end_at(const std::string& text, size_t at);

}  // namespace cairnmark::fix
