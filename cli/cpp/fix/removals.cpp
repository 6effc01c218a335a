#include "fix/removals.hpp"

#include <algorithm>
#include <string>

namespace cairnmark::fix {

void Removals::remove(const Trees& t, size_t begin, size_t end, Removal kind, size_t cause, size_t cause_end) {
  if (begin >= end || end > t.size()) return;
  spans_[&t].push_back(Span{begin, end, kind, cause, cause_end});
}

bool Removals::removed(const Trees& t, size_t begin, size_t end) const {
  auto found = spans_.find(&t);
  if (found == spans_.end()) return false;
  // Covered tree by tree: the spans may touch without one holding the range.
  for (size_t k = begin; k < end; ++k) {
    const bool covered = std::any_of(found->second.begin(), found->second.end(),
                                     [&](const Span& s) { return s.begin <= k && k < s.end; });
    if (!covered) return false;
  }
  return true;
}

void Removals::drop(size_t begin, size_t end) {
  for (auto& [t, spans] : spans_) {
    spans.erase(std::remove_if(spans.begin(), spans.end(),
                               [&](const Span& s) { return s.cause >= begin && s.cause < end; }),
                spans.end());
  }
}

std::vector<Removals::Removed> Removals::all() const {
  std::vector<Removed> out;
  for (const auto& [t, spans] : spans_) {
    for (const Span& s : spans) out.push_back(Removed{t, s.begin, s.end, s.cause, s.cause_end});
  }
  return out;
}

namespace {

// Whether the parenthesised group at `p` is a tuple (of values or types),
// not a call's arguments or a declaration's parameters: one element left
// there keeps its comma, which makes it a tuple.
bool is_tuple(const Place& p) {
  if (p.trees == nullptr) return false;
  const Trees& t = *p.trees;
  if (!is_group(t, p.index, Delimiter::Parenthesis)) return false;
  if (p.index == 0) return true;
  const size_t k = p.index - 1;
  if (is_ident(t, k)) return is_any_ident(t, k, {"return", "in", "match", "if", "while", "break", "let", "mut"});
  return !(is_punct(t, k, '!') || is_punct(t, k, '>') || t[k].group() != nullptr);
}

}  // namespace

std::vector<Edit> Removals::edits(const text_host::Source& source, const Index& index) const {
  const std::string& text = source.text();
  const auto begin_of = [&](const TokenTree& tree) { return source.range(tree.span())->begin; };
  const auto end_of = [&](const TokenTree& tree) { return source.range(tree.span())->end; };
  std::vector<Edit> out;
  for (const auto& [tp, unsorted] : spans_) {
    if (unsorted.empty()) continue;
    const Trees& t = *tp;
    std::vector<Span> spans = unsorted;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // Spans that overlap or touch are one run.
    std::vector<Span> runs;
    for (const Span& s : spans) {
      if (!runs.empty() && s.begin <= runs.back().end) {
        runs.back().end = std::max(runs.back().end, s.end);
        runs.back().kind = std::max(runs.back().kind, s.kind);
      } else {
        runs.push_back(s);
      }
    }
    const Sequence& seq = index.sequence(t);
    // The parts that stay, in a comma-separated sequence.
    size_t parts_left = 0;
    if (seq.context == Context::Commas) {
      for (const Part& p : parts_of(t, seq.list)) {
        const bool gone = std::any_of(runs.begin(), runs.end(), [&](const Span& r) { return r.begin <= p.begin && p.end <= r.end; });
        if (!gone) ++parts_left;
      }
    }
    for (const Span& r : runs) {
      const size_t begin = begin_of(t[r.begin]);
      const size_t end = end_of(t[r.end - 1]);
      if (r.kind == Removal::Item) {
        const auto [b, e] = widen_item(text, begin, end);
        out.push_back(Edit{b, e, ""});
        continue;
      }
      const bool own_comma = is_punct(t, r.end - 1, ',');
      // The last parts, without a comma of their own: the comma of the part
      // before them would be left trailing, and goes, unless it makes the
      // one element left a tuple.
      const bool comma_before = r.kind == Removal::Part && !own_comma && r.end == t.size() && r.begin > 0 &&
                                is_punct(t, r.begin - 1, ',');
      if (comma_before && is_tuple(seq.group) && parts_left == 1 && text.find('\n', begin_of(t[r.begin - 1])) >= begin) {
        out.push_back(Edit{begin_of(t[r.begin - 1]) + 1, end, ""});  // `(1,)`
        continue;
      }
      if (comma_before && !(is_tuple(seq.group) && parts_left == 1)) {
        const size_t comma_byte = begin_of(t[r.begin - 1]);
        if (text.find('\n', comma_byte) < begin) {
          out.push_back(Edit{comma_byte, comma_byte + 1, ""});
        } else {
          out.push_back(Edit{comma_byte, end, ""});
          continue;
        }
      }
      const auto [b, e] = widen(text, begin, end);
      out.push_back(Edit{b, e, ""});
    }
  }
  return out;
}

}  // namespace cairnmark::fix
