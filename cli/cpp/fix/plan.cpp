#include "fix/plan.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fix/simplify.hpp"
#include "verbs/audit.hpp"

namespace cairnmark::fix {

namespace {

class Planner {
 public:
  Planner(const text_host::Source& source, const Index& index, ReleaseNumber floor, std::string crate_name)
      : text_(source.text()), source_(source), index_(index), floor_(floor), crate_name_(std::move(crate_name)) {}

  size_t begin_of(const TokenTree& t) const { return source_.range(t.span())->begin; }
  size_t end_of(const TokenTree& t) const { return source_.range(t.span())->end; }
  size_t begin_of(Span s) const { return source_.range(s) ? source_.range(s)->begin : 0; }
  size_t end_of(Span s) const { return source_.range(s) ? source_.range(s)->end : 0; }

  std::string text_between(size_t b, size_t e) const { return text_.substr(b, e - b); }

  simplify::TextOf text_of() const {
    return [this](Span first, Span last) {
      if (!source_.range(first) || !source_.range(last)) return std::string();
      return text_between(begin_of(first), end_of(last));
    };
  }

  // Plans the edits of one use; fails when its macro gives an error.
  Result<void, Refusal> use(const uses::Use& u, const uses::Reading& reading) {
    if (reading.not_evaluated || !left_reason(u).empty()) return {};
    const audit::Finding f = audit::judge(u, reading, audit::Support{floor_, ""});
    if (f.outcome == audit::Outcome::NotEvaluated) return {};
    if (f.outcome == audit::Outcome::Error) {
      // The bytes audit and the compiler underline: the macro's error, or the whole use.
      if (f.begin == Span::call_site()) return Refusal{begin_of(u.begin), f.message, end_of(u.end)};
      const Span last = source_.range(f.end) ? f.end : f.begin;
      return Refusal{begin_of(f.begin), f.message, end_of(last)};
    }
    if (u.form == uses::Form::Cfg) {
      cfg(u, f.outcome);
      return {};
    }
    const std::optional<Site> site = index_.at(begin_of(u.begin));
    if (!site) return {};
    if (u.macro == "attr") {
      attr(u, *site, f.outcome);
    } else {
      selector_attribute(u, *site, f.outcome);
    }
    return {};
  }

  std::vector<Edit> take() && { return std::move(edits_); }
  Removals& removals() { return removals_; }
  // The cfg! uses replaced by their answer.
  const std::vector<Constant>& constants() const { return constants_; }
  // The cfg! uses whose selector is simplified (their `value` unused).
  const std::vector<Constant>& simplified() const { return simplified_; }

 private:
  void add(size_t begin, size_t end, std::string text) { edits_.push_back(Edit{begin, end, std::move(text)}); }

  // The attribute at `site` goes, with its line when alone on it.
  void remove_attribute(const Site& site) {
    const size_t after = *attribute_end(*site.trees, site.index);
    removals_.remove(*site.trees, site.index, after, Removal::Attribute, cause_of(site), cause_end_of(site));
  }

  size_t cause_of(const Site& site) const { return begin_of((*site.trees)[site.index]); }
  size_t cause_end_of(const Site& site) const { return attribute_bytes(site).second; }

  void cfg(const uses::Use& u, audit::Outcome v) {
    const size_t begin = begin_of(u.begin);
    const size_t end = end_of(u.end);
    if (v == audit::Outcome::Always || v == audit::Outcome::Never) {
      add(begin, end, v == audit::Outcome::Always ? "true" : "false");
      constants_.push_back(Constant{begin_of(u.end), begin, v == audit::Outcome::Always});
      return;
    }
    const simplify::Simplified s = simplify::simplify(u.args, floor_, text_of());
    const Trees args = trees_of(u.args);
    if (!s.changed) return;
    add(begin_of(args.front()), end_of(args.back()), s.text);
    simplified_.push_back(Constant{begin_of(u.end), begin, false});
  }

  // The attribute at `site`: its first token and one past its last.
  std::pair<size_t, size_t> attribute_bytes(const Site& site) const {
    const Trees& t = *site.trees;
    const size_t after = *attribute_end(t, site.index);
    return {begin_of(t[site.index]), end_of(t[after - 1])};
  }

  void selector_attribute(const uses::Use& u, const Site& site, audit::Outcome v) {
    const auto [begin, end] = attribute_bytes(site);
    if (v == audit::Outcome::Always) return remove_attribute(site);
    // An inner attribute that never holds stands for what holds it; that is
    // left to the user.
    if (v == audit::Outcome::Never && is_punct(*site.trees, site.index + 1, '!')) return;
    if (v == audit::Outcome::Never) return remove_part(site);
    const simplify::Simplified s = simplify::simplify_attribute(u.macro, u.args, floor_, text_of());
    if (!s.changed) return;
    if (s.same_keyword) {  // new arguments for the same macro
      const Trees args = trees_of(u.args);
      return add(begin_of(args.front()), end_of(args.back()), s.text);
    }
    // The path's last segment and the arguments give way to the new selector.
    const Trees& t = *site.trees;
    const size_t after = *attribute_end(t, site.index);
    const Trees inside = trees_of(t[after - 1].group()->stream());
    size_t last = 0;  // the path's last segment
    size_t k = is_punct(inside, 0, ':') ? 2 : 0;
    bool single = true;
    for (; k < inside.size() && is_ident(inside, k); k += 3) {
      last = k;
      if (!(is_punct(inside, k + 1, ':') && is_punct(inside, k + 2, ':'))) break;
      single = false;
    }
    const size_t from = begin_of(inside[last]);
    add(from, end - 1, (single ? crate_name_ + "::" : "") + s.text);
  }

  void attr(const uses::Use& u, const Site& site, audit::Outcome v) {
    const auto [begin, end] = attribute_bytes(site);
    if (v == audit::Outcome::Never) return remove_attribute(site);
    const Trees args = trees_of(u.args);
    std::vector<std::pair<size_t, size_t>> parts;  // each argument's bytes
    std::optional<size_t> first;
    for (size_t k = 0; k <= args.size(); ++k) {
      if (k == args.size() || is_punct(args, k, ',')) {
        if (first && k > *first) parts.push_back({begin_of(args[*first]), end_of(args[k - 1])});
        first.reset();
      } else if (!first) {
        first = k;
      }
    }
    if (v == audit::Outcome::Depends) {
      Trees selector;
      for (const TokenTree& tree : args) {
        if (tree.punct() && tree.punct()->as_char() == ',') break;
        selector.push_back(tree);
      }
      const simplify::Simplified s = simplify::simplify(TokenStream(selector), floor_, text_of());
      if (s.changed && !parts.empty()) add(parts[0].first, parts[0].second, s.text);
      return;
    }
    const Trees& t = *site.trees;
    const bool inner = is_punct(t, site.index + 1, '!');
    if (parts.size() == 2 && text_between(parts[1].first, parts[1].second) == "const") {
      remove_attribute(site);
      insert_const(site);
      return;
    }
    const auto [b, e] = widen(text_, begin, end);
    const bool alone = b < begin || (b == begin && (b == 0 || text_[b - 1] == '\n'));
    const std::string separator = alone ? line_end_at(text_, begin) + indentation(text_, begin) : " ";
    std::string out;
    for (size_t k = 1; k < parts.size(); ++k) {
      if (k > 1) out += separator;
      out += std::string(inner ? "#![" : "#[") + text_between(parts[k].first, parts[k].second) + "]";
    }
    if (out.empty()) return remove_attribute(site);
    add(begin, end, out);
  }

  // `const ` before the qualifiers of the item's own `fn`.
  void insert_const(const Site& site) {
    const Trees& t = *site.trees;
    size_t i = site.index;
    while (std::optional<size_t> e = attribute_end(t, i)) i = *e;
    if (is_ident(t, i, "pub")) {
      ++i;
      if (is_group(t, i, Delimiter::Parenthesis)) ++i;
    }
    if (is_any_ident(t, i, {"async", "unsafe", "extern", "fn"})) add(begin_of(t[i]), begin_of(t[i]), "const ");
  }

  // Removes the item or part whose attribute stands at `site`, with its
  // other outer attributes and doc comments.
  void remove_part(const Site& site) {
    const Trees& t = *site.trees;
    // Back over the attributes before this one.
    size_t start = site.index;
    while (start >= 2 && is_group(t, start - 1, Delimiter::Bracket) && is_punct(t, start - 2, '#')) start -= 2;
    size_t s = site.index;
    while (std::optional<size_t> e = attribute_end(t, s)) s = *e;
    if (s >= t.size()) return;  // attributes on nothing: no item to remove
    // Only an attribute that starts an item or part has one to remove: one
    // inside another's text (which rustc would reject) is left.
    if (site.context == Context::Items) {
      size_t at = 0;
      while (at < start) at = std::max(item_end(t, at), at + 1);
      if (at != start) return;
      return removals_.remove(t, start, std::max(item_end(t, s), s + 1), Removal::Item, cause_of(site), cause_end_of(site));
    }
    for (const Part& p : parts_of(t, index_.sequence(t).list)) {
      if (p.begin == start) return removals_.remove(t, start, p.end, Removal::Part, cause_of(site), cause_end_of(site));
    }
  }

  const std::string& text_;
  const text_host::Source& source_;
  const Index& index_;
  ReleaseNumber floor_;
  std::string crate_name_;
  std::vector<Edit> edits_;
  std::vector<Constant> constants_;
  std::vector<Constant> simplified_;
  Removals removals_;
};

}  // namespace

// Sorted, each edit inside another dropped; of two that overlap, the first kept.
std::vector<Edit> settled(std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<Edit> out;
  for (Edit& e : edits) {
    if (!out.empty() && (e.begin < out.back().end || (e.begin == out.back().begin && e.begin == e.end &&
                                                       out.back().end > out.back().begin))) {
      continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Edit> tidied(const std::string& text, std::vector<Edit> edits) {
  std::vector<Edit> out;
  for (Edit& e : edits) {
    Edit* last = out.empty() ? nullptr : &out.back();
    if (last != nullptr && last->text.empty() && e.text.empty() && e.begin <= last->end) {
      last->end = std::max(last->end, e.end);
      continue;
    }
    out.push_back(std::move(e));
  }
  for (size_t i = 0; i < out.size(); ++i) {
    Edit& e = out[i];
    if (!e.text.empty() || e.begin == e.end) continue;
    const auto [b, end] = with_blank_lines(text, e.begin, e.end);
    const size_t low = i > 0 ? out[i - 1].end : 0;
    const size_t high = i + 1 < out.size() ? out[i + 1].begin : text.size();
    if (b >= low && end <= high) {
      e.begin = b;
      e.end = end;
    }
  }
  return out;
}

namespace {

bool is_word_byte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool is_operator_byte(char c) { return c != '\0' && std::string("!#$%&*+-./:<=>?@^|~").find(c) != std::string::npos; }

// Whether `a` then `b` would lex as one token, or as a comment.
bool would_join(char a, char b) {
  return (is_word_byte(a) && is_word_byte(b)) || (is_operator_byte(a) && is_operator_byte(b));
}

}  // namespace

std::vector<Edit> kept_apart(const std::string& text, std::vector<Edit> edits) {
  char last = '\0';  // the last byte of the text as edited so far
  size_t at = 0;      // bytes of `text` before this are written
  for (size_t k = 0; k < edits.size(); ++k) {
    Edit& e = edits[k];
    if (e.begin > at) last = text[e.begin - 1];
    if (e.begin == 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) last = '\n';  // a byte order mark is no word
    if (!e.text.empty() && would_join(last, e.text.front())) e.text.insert(0, " ");
    if (!e.text.empty()) last = e.text.back();
    // The byte that follows: the text after the edit, unless another edit starts there.
    const bool next_edit = k + 1 < edits.size() && edits[k + 1].begin == e.end;
    if (!next_edit && e.end < text.size() && (e.begin != e.end || !e.text.empty()) && would_join(last, text[e.end])) {
      e.text += " ";
      last = ' ';
    }
    at = e.end;
  }
  return edits;
}

Result<Planned, Refusal> plan_uses(const text_host::Source& source, const Index& index,
                                   const std::vector<UseRef>& found, ReleaseNumber floor,
                                   const std::string& crate_name) {
  Planner planner(source, index, floor, crate_name);
  for (const UseRef& u : found) {
    Result<void, Refusal> planned = planner.use(*u.use, *u.reading);
    if (!planned.ok()) return planned.take_error();
  }
  std::vector<Constant> constants = planner.constants();
  Removals removals = std::move(planner.removals());
  std::vector<Constant> simplified = planner.simplified();
  return Planned{settled(std::move(planner).take()), std::move(constants), std::move(removals), std::move(simplified)};
}

}  // namespace cairnmark::fix
