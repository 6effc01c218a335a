/*
 * Walks two token streams in step and returns an empty string when the second equals the first
 * plus exactly one `const` identifier carrying the given span; otherwise the text names the first
 * fault met. An explicit stack of frames, one per open group pair, replaces recursion. Leaves have
 * their origins compared at once, but a group pair waits until its contents are used up, because
 * the rule for its origin depends on whether the added token turned up inside.
 */
#include "tree_diff.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace cairnmark::tree_diff {

namespace {

uint32_t origin_of(const TokenTree& tree) {
  if (const Group* g = tree.group()) return g->origin();
  if (const Ident* i = tree.ident()) return i->origin();
  if (const Punct* p = tree.punct()) return p->origin();
  return tree.literal()->origin();
}

std::string describe(const TokenTree& tree) {
  if (const Group* g = tree.group()) {
    // Indexed by the numeric value of the delimiter, so the order here must match the enumerators
    // of Delimiter.
    static const char* const names[] = {"( )", "{ }", "[ ]", "invisible"};
    return std::string("group ") + names[static_cast<int>(g->delimiter())];
  }
  if (const Ident* i = tree.ident()) return "ident " + std_string(i->text());
  if (const Punct* p = tree.punct()) return std::string("punct ") + p->as_char();
  return "literal " + std_string(tree.literal()->text());
}

bool is_mark(const TokenTree& tree, Span mark) {
  const Ident* ident = tree.ident();
  // Both text and span must match, so a `const` with another span is compared as an ordinary
  // token.
  return ident != nullptr && ident->text() == "const" && ident->span() == mark;
}

// Whether the two leaves or group heads are alike, origin aside.
bool same_head(const TokenTree& a, const TokenTree& b) {
  if (a.span() != b.span()) return false;
  if (const Group* g = a.group()) return b.group() && b.group()->delimiter() == g->delimiter();
  if (const Ident* i = a.ident()) return b.ident() && b.ident()->text() == i->text();
  if (const Punct* p = a.punct()) {
    return b.punct() && b.punct()->as_char() == p->as_char() &&
           b.punct()->spacing() == p->spacing();
  }
  return b.literal() && b.literal()->text() == a.literal()->text();
}

struct Frame {
  TokenStream::Iter before;
  TokenStream::Iter after;
  // The group pair this frame reads the contents of; none for the top level.
  std::optional<std::pair<TokenTree, TokenTree>> groups;
  bool holds_mark = false;  // the added token was found in this frame or below
};

// Checks the origins of a finished group pair: kept, or new around the mark.
std::string check_origins(const Frame& frame) {
  const TokenTree& b = frame.groups->first;
  const TokenTree& a = frame.groups->second;
  if (!frame.holds_mark) {
    if (origin_of(a) != origin_of(b)) return describe(b) + ": origin changed";
    return {};
  }
  // Of the groups around the added token, only invisible ones are accepted, and their origin must
  // be 0 in the new stream.
  if (b.group()->delimiter() != Delimiter::None) return "added inside a delimited group";
  if (origin_of(a) != 0) return "the group around the added token keeps its origin";
  return {};
}

}  // namespace

std::string const_added(const TokenStream& before, const TokenStream& after, Span mark) {
  std::vector<Frame> stack;
  stack.push_back(Frame{before.into_iter(), after.into_iter(), std::nullopt});
  bool found = false;
  while (!stack.empty()) {
    // The push_back below can move the frames, so this reference must not be used after it.
    Frame& frame = stack.back();
    // The new stream is read first so that the added token uses up nothing of the old one: with
    // `fn f` against `const fn f`, `const` is skipped and `fn` then meets `fn`.
    Option<TokenTree> a = frame.after.next();
    if (a && is_mark(*a, mark)) {
      if (found) return "a second const added";
      found = true;
      // Marks the enclosing groups too; groups opened later start unmarked and must keep their
      // origin.
      for (Frame& open : stack) open.holds_mark = true;
      continue;
    }
    Option<TokenTree> b = frame.before.next();
    if (!a && !b) {
      if (frame.groups) {
        std::string fault = check_origins(frame);
        if (!fault.empty()) return fault;
      }
      stack.pop_back();
      continue;
    }
    if (!a) return "missing " + describe(*b);
    if (!b) return "extra " + describe(*a);
    if (!same_head(*b, *a)) return describe(*b) + " became " + describe(*a);
    if (b->group()) {
      // Both streams are taken before the trees are moved into the new frame.
      TokenStream inner_b = b->group()->stream();
      TokenStream inner_a = a->group()->stream();
      stack.push_back(Frame{inner_b.into_iter(), inner_a.into_iter(),
                            std::make_pair(std::move(*b), std::move(*a))});
    } else if (origin_of(*a) != origin_of(*b)) {
      return describe(*b) + ": origin changed";
    }
  }
  if (!found) return "no const added";
  return {};
}

}  // namespace cairnmark::tree_diff
