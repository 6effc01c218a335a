#include "fix/fix.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "verbs/audit.hpp"
#include "output/report.hpp"
#include "scan/shapes.hpp"
#include "fix/simplify.hpp"
#include "text_host.hpp"
#include "scan/uses.hpp"

namespace cairnmark::fix {

namespace {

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
  ::cairnmark::Trees handle_;
};

SharedTrees shared_trees(const TokenStream& stream) { return SharedTrees(stream); }

bool is_joint(const Trees& t, size_t i) { return t[i].punct() != nullptr && t[i].punct()->spacing() == Spacing::Joint; }

bool is_any_ident(const Trees& t, size_t i, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return is_ident(t, i, n); });
}

// `#[...]` or `#![...]` at `i`: the index after it, or none.
std::optional<size_t> attribute_end(const Trees& t, size_t i) {
  if (!is_punct(t, i, '#')) return std::nullopt;
  size_t j = i + 1;
  if (is_punct(t, j, '!')) ++j;
  if (!is_group(t, j, Delimiter::Bracket)) return std::nullopt;
  return j + 1;
}

// ---- Where each attribute stands ----------------------------------------------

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
Context brace_context(const Trees& t, size_t j, Context outer) {
  size_t k = j;
  while (k > 0) {
    const size_t p = k - 1;
    if (is_punct(t, p, ';') || is_group(t, p, Delimiter::Brace)) break;
    if (outer == Context::Commas && is_punct(t, p, ',')) break;
    if (outer == Context::Commas && is_punct(t, p, '>') && p > 0 && is_punct(t, p - 1, '=') && is_joint(t, p - 1)) break;
    k = p;
  }
  bool ends_in_name = j > k && (is_ident(t, j - 1) || is_punct(t, j - 1, '>'));
  for (size_t i = k; i < j; ++i) {
    if (is_any_ident(t, i, {"match", "struct", "enum", "union"})) return Context::Commas;
    if (is_any_ident(t, i, {"fn", "impl", "trait", "mod", "loop", "while", "for", "if", "else", "unsafe",
                            "async", "extern", "move", "macro_rules", "const", "static"}) ||
        is_punct(t, i, '|')) {
      ends_in_name = false;
    }
  }
  // `S { a: 1 }`, `Variant { a: u8 }`: fields.
  return ends_in_name ? Context::Commas : Context::Items;
}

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
};

class Index {
 public:
  explicit Index(const text_host::Source& source) : source_(source) {}

  void walk(const TokenStream& stream, Context context, size_t depth, Place place = Place{nullptr, 0}) {
    if (depth > uses::MAX_NESTING) return;
    sequences_.push_back(shared_trees(stream));
    const Trees& t = *sequences_.back();
    sequence_[&t] = Sequence{place, context, depth};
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
        walk(g->stream(), inner, depth + 1, Place{&t, i});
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

// ---- Extents -----------------------------------------------------------------

// The index after the item or statement starting at `s` in items context.
size_t item_end(const Trees& t, size_t s) {
  size_t i = s;
  if (is_ident(t, i, "pub")) {
    ++i;
    if (is_group(t, i, Delimiter::Parenthesis)) ++i;
  }
  const bool semicolon_item =
      is_any_ident(t, i, {"let", "use", "type", "static"}) ||
      (is_ident(t, i, "const") && is_ident(t, i + 1) &&
       !is_any_ident(t, i + 1, {"fn", "unsafe", "async", "extern"}));
  const bool block_expression = is_any_ident(t, i, {"if", "match", "loop", "while", "for"}) ||
                                (is_ident(t, i, "unsafe") && is_group(t, i + 1, Delimiter::Brace)) ||
                                is_group(t, i, Delimiter::Brace);
  bool item = false;
  for (size_t k = i; k < t.size() && !semicolon_item && !block_expression; ++k) {
    if (is_any_ident(t, k, {"fn", "impl", "trait", "mod", "enum", "struct", "union", "macro_rules", "extern"})) {
      item = true;
      break;
    }
    if (!t[k].ident()) break;  // qualifiers and keywords come first
  }
  for (size_t k = s; k < t.size(); ++k) {
    if (is_punct(t, k, ';')) return k + 1;
    if (is_group(t, k, Delimiter::Brace)) {
      if (item) return k + 1;
      if (block_expression && !is_ident(t, k + 1, "else")) {
        if (!is_ident(t, i, "if") || !is_ident(t, k + 1, "else")) return is_punct(t, k + 1, ';') ? k + 2 : k + 1;
      }
    }
  }
  return t.size();
}

// The index after the part starting at `s` in a comma-separated sequence, and
// whether a comma ends it (taken in the part).
std::pair<size_t, bool> part_end(const Trees& t, size_t s) {
  int angles = 0;
  bool expression = false;  // after `=` or `=>`: no generics to count
  for (size_t k = s; k < t.size(); ++k) {
    if (is_punct(t, k, ',') && angles <= 0) return {k + 1, true};
    if (is_punct(t, k, '=') && is_joint(t, k) && is_punct(t, k + 1, '>')) {
      expression = true;
      ++k;
      // An arm whose body is a block needs no comma.
      if (is_group(t, k + 1, Delimiter::Brace) && !is_punct(t, k + 2, ',') && !is_punct(t, k + 2, '.') &&
          !is_punct(t, k + 2, '?') && k + 2 < t.size()) {
        return {k + 2, false};
      }
      continue;
    }
    if (is_punct(t, k, '=')) expression = true;
    if (expression) continue;
    if (is_punct(t, k, '<')) ++angles;
    if (is_punct(t, k, '>') && !(k > 0 && (is_punct(t, k - 1, '-') || is_punct(t, k - 1, '=')) && is_joint(t, k - 1))) {
      --angles;
    }
  }
  return {t.size(), false};
}

// ---- Text --------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return is_blank(c) || c == '\n' || c == '\r'; }

// Whether byte `at` starts a line: the first of the text, one after a LF, or
// the first after a UTF-8 byte order mark, which is no text of the line.
bool line_starts_at(const std::string& text, size_t at) {
  return at == 0 || text[at - 1] == '\n' || (at == 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0);
}

// [begin, end) widened to its whole lines when nothing else stands on them;
// otherwise with the spacing after it (or before it, at a line's end).
// With `trailing_comment`, a `//` comment (not a doc comment) after it on
// its last line goes with it.
std::pair<size_t, size_t> widen(const std::string& text, size_t begin, size_t end, bool trailing_comment = false) {
  size_t ls = begin;
  while (ls > 0 && is_blank(text[ls - 1])) --ls;
  size_t le = end;
  while (le < text.size() && (is_blank(text[le]) || (text[le] == '\r' && le + 1 < text.size() && text[le + 1] == '\n'))) {
    ++le;
  }
  if (trailing_comment && text.compare(le, 2, "//") == 0 && text.compare(le, 3, "///") != 0 &&
      text.compare(le, 3, "//!") != 0) {
    le = std::min(text.find('\n', le), text.size());
  }
  const bool line_start = line_starts_at(text, ls);
  const bool line_end = le == text.size() || text[le] == '\n';
  if (line_start && line_end) return {ls, le < text.size() ? le + 1 : le};
  if (!line_end) {
    size_t e = end;
    while (e < text.size() && is_blank(text[e])) ++e;
    return {begin, e};
  }
  return {ls, end};
}

// Whether the line from `begin` up to its line end holds only whitespace;
// answers one past its end when it does.
std::optional<size_t> blank_line(const std::string& text, size_t begin) {
  size_t e = begin;
  while (e < text.size() && (is_blank(text[e]) || text[e] == '\r')) ++e;
  if (e < text.size() && text[e] == '\n') return e + 1;
  return std::nullopt;
}

// `widen` for a removed item: when whole lines go and a blank line stood
// both before and after them (or they opened a block), the blank line after
// goes too, so that no two blank lines are left together.
std::pair<size_t, size_t> widen_item(const std::string& text, size_t begin, size_t end) {
  auto [b, e] = widen(text, begin, end, true);
  const bool whole_lines = line_starts_at(text, b) && e > 0 && text[e - 1] == '\n';
  if (!whole_lines) return {b, e};
  // The line before: blank, or opening a block; none for the first line.
  const bool first_line = b == 0 || text[b - 1] != '\n';
  size_t ps = first_line ? b : b - 1;
  while (ps > 0 && text[ps - 1] != '\n') --ps;
  std::string before = first_line ? "" : text.substr(ps, b - 1 - ps);
  while (!before.empty() && (is_blank(before.back()) || before.back() == '\r')) before.pop_back();
  // At the end of the file, a blank line before goes too.
  if (e == text.size() && !first_line && before.empty()) return {ps, e};
  const bool opens = before.empty() || before.back() == '{' || before.back() == '(' || before.back() == '[';
  if (!opens) return {b, e};
  if (std::optional<size_t> after = blank_line(text, e)) e = *after;
  return {b, e};
}

// The whitespace a line starts with, for the line holding byte `at`.
std::string indentation(const std::string& text, size_t at) {
  size_t ls = at;
  while (ls > 0 && text[ls - 1] != '\n') --ls;
  size_t e = ls;
  while (e < text.size() && is_blank(text[e])) ++e;
  return text.substr(ls, e - ls);
}

// The line end the file uses at the line holding `at`: "\r\n" or "\n".
std::string line_end_at(const std::string& text, size_t at) {
  const size_t nl = text.find('\n', at);
  return nl != std::string::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// ---- Planning ----------------------------------------------------------------

// A decided `cfg!(...)`: the first byte of its argument group and of its
// path, and its answer.
struct Constant {
  size_t group;
  size_t begin;
  bool value;
};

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
    if (f.verdict == audit::Verdict::NotEvaluated) return {};
    if (f.verdict == audit::Verdict::Error) {
      // The bytes audit and the compiler underline: the macro's error, or the whole use.
      if (f.begin == Span::call_site()) return Refusal{begin_of(u.begin), f.message, end_of(u.end)};
      const Span last = source_.range(f.end) ? f.end : f.begin;
      return Refusal{begin_of(f.begin), f.message, end_of(last)};
    }
    if (u.form == uses::Form::Cfg) {
      cfg(u, f.verdict);
      return {};
    }
    const std::optional<Site> site = index_.at(begin_of(u.begin));
    if (!site) return {};
    if (u.macro == "attr") {
      attr(u, *site, f.verdict);
    } else {
      selector_attribute(u, *site, f.verdict);
    }
    return {};
  }

  std::vector<Edit> take() && { return std::move(edits_); }
  // The cfg! uses replaced by their answer.
  const std::vector<Constant>& constants() const { return constants_; }

 private:
  void add(size_t begin, size_t end, std::string text) { edits_.push_back(Edit{begin, end, std::move(text)}); }

  void remove_widened(size_t begin, size_t end) {
    const auto [b, e] = widen(text_, begin, end);
    add(b, e, "");
  }

  void cfg(const uses::Use& u, audit::Verdict v) {
    const size_t begin = begin_of(u.begin);
    const size_t end = end_of(u.end);
    if (v == audit::Verdict::Always || v == audit::Verdict::Never) {
      add(begin, end, v == audit::Verdict::Always ? "true" : "false");
      constants_.push_back(Constant{begin_of(u.end), begin, v == audit::Verdict::Always});
      return;
    }
    const simplify::Simplified s = simplify::simplify(u.args, floor_, text_of());
    const Trees args = trees_of(u.args);
    if (s.changed) add(begin_of(args.front()), end_of(args.back()), s.text);
  }

  // The attribute at `site`: its first token and one past its last.
  std::pair<size_t, size_t> attribute_bytes(const Site& site) const {
    const Trees& t = *site.trees;
    const size_t after = *attribute_end(t, site.index);
    return {begin_of(t[site.index]), end_of(t[after - 1])};
  }

  void selector_attribute(const uses::Use& u, const Site& site, audit::Verdict v) {
    const auto [begin, end] = attribute_bytes(site);
    if (v == audit::Verdict::Always) return remove_widened(begin, end);
    // An inner attribute that never holds stands for what holds it; that is
    // left to the user.
    if (v == audit::Verdict::Never && is_punct(*site.trees, site.index + 1, '!')) return;
    if (v == audit::Verdict::Never) return remove_part(site);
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

  void attr(const uses::Use& u, const Site& site, audit::Verdict v) {
    const auto [begin, end] = attribute_bytes(site);
    if (v == audit::Verdict::Never) return remove_widened(begin, end);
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
    if (v == audit::Verdict::Depends) {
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
      remove_widened(begin, end);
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
    if (out.empty()) return remove_widened(begin, end);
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
    const size_t begin = begin_of(t[start]);
    if (site.context == Context::Items) {
      const size_t end = item_end(t, s);
      const auto [b, e] = widen_item(text_, begin, end_of(t[std::max(end, s + 1) - 1]));
      add(b, e, "");
      return;
    }
    const auto [end, comma] = part_end(t, s);
    const size_t end_byte = end_of(t[std::max(end, s + 1) - 1]);
    if (comma || start == 0 || !is_punct(t, start - 1, ',')) return remove_widened(begin, end_byte);
    // The last part, without a comma of its own: the comma before it goes.
    const size_t comma_byte = begin_of(t[start - 1]);
    if (text_.find('\n', comma_byte) < begin) {
      add(comma_byte, comma_byte + 1, "");
      remove_widened(begin, end_byte);
    } else {
      add(comma_byte, end_byte, "");
    }
  }

  const std::string& text_;
  const text_host::Source& source_;
  const Index& index_;
  ReleaseNumber floor_;
  std::string crate_name_;
  std::vector<Edit> edits_;
  std::vector<Constant> constants_;
};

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

// ---- Folding the constants cfg! leaves ---------------------------------------------

// Whether `t[k]` begins `&&` or `||` (`c` twice, the first Joint).
bool is_double(const Trees& t, size_t k, char c) { return is_punct(t, k, c) && is_joint(t, k) && is_punct(t, k + 1, c); }

// Whether the `=` at `k` assigns (`=`, `+=`, ...) rather than compares
// (`==`, `!=`, `<=`, `>=`) or begins `=>`.
bool is_assignment(const Trees& t, size_t k) {
  if (!is_punct(t, k, '=')) return false;
  if (is_joint(t, k) && (is_punct(t, k + 1, '=') || is_punct(t, k + 1, '>'))) return false;
  if (k > 0 && is_joint(t, k - 1) && (is_punct(t, k - 1, '=') || is_punct(t, k - 1, '!') ||
                                      is_punct(t, k - 1, '<') || is_punct(t, k - 1, '>'))) {
    return false;
  }
  return true;
}

bool is_keyword(const Trees& t, size_t k) {
  return is_any_ident(t, k, {"if", "else", "match", "while", "for", "loop", "return", "break", "continue", "let",
                             "move", "async", "unsafe", "in", "as", "fn", "yield", "static", "const"});
}

// Whether the tokens at `k` end the expression a constant stands in.
bool ends_expression(const Trees& t, size_t k) {
  return k >= t.size() || is_punct(t, k, ';') || is_punct(t, k, ',') || is_assignment(t, k) ||
         is_group(t, k, Delimiter::Brace) || (is_punct(t, k, '=') && is_joint(t, k) && is_punct(t, k + 1, '>')) ||
         is_keyword(t, k);
}

// Whether evaluating the trees [a, b) of `t` does nothing but give a value:
// names, fields, literals and comparisons; no call, index, arithmetic
// (which may overflow) or macro.
bool is_plain(const Trees& t, size_t a, size_t b, size_t depth) {
  if (depth > uses::MAX_NESTING) return false;
  for (size_t k = a; k < b; ++k) {
    if (t[k].literal() != nullptr) continue;
    if (t[k].ident() != nullptr) {
      if (is_keyword(t, k) || is_group(t, k + 1, Delimiter::Parenthesis) || is_punct(t, k + 1, '!')) return false;
      continue;
    }
    if (const Group* g = t[k].group()) {
      if (g->delimiter() != Delimiter::Parenthesis) return false;
      const Trees inner = trees_of(g->stream());
      if (!is_plain(inner, 0, inner.size(), depth + 1)) return false;
      continue;
    }
    const char c = t[k].punct()->as_char();
    if (c == '&' || c == '|') {
      if (!is_double(t, k, c)) return false;
      ++k;
      continue;
    }
    if (c != '.' && c != ':' && c != '=' && c != '!' && c != '<' && c != '>') return false;
  }
  return true;
}

// One operand of `&&`: trees [first, last] of its sequence, its answer when
// it is a constant (`!` before it taken in), and whether it is plain.
struct Term {
  size_t first, last;
  std::optional<bool> value;
  bool plain;
};

// The operands of `||` in an expression, each a list of operands of `&&`.
using Disjuncts = std::vector<std::vector<Term>>;

// Answer of a disjunct or the whole: none while it depends on other terms.
struct Outcome {
  std::optional<bool> value;
};

class ConstantFolder {
 public:
  ConstantFolder(const text_host::Source& source, const Index& index, std::vector<Edit>& edits)
      : text_(source.text()), source_(source), index_(index), edits_(edits) {}

  void fold(const std::vector<Constant>& constants) {
    // The sequences holding constants, deepest first, so that a group that
    // folds to one answer is a constant of the sequence around it.
    std::map<std::pair<size_t, const Trees*>, bool> work;  // key: (-depth, sequence)
    for (const Constant& c : constants) {
      const std::optional<Place> call = index_.call_at(c.group);
      if (!call) continue;
      const Trees& t = *call->trees;
      size_t first = call->index;
      while (first > 0 && begin_of(t[first]) > c.begin) --first;
      known_[&t][first] = Known{call->index, c.value};
      work[{~index_.sequence(t).depth, &t}] = true;
    }
    while (!work.empty()) {
      const Trees& t = *work.begin()->first.second;
      work.erase(work.begin());
      const std::optional<Place> outer = fold_sequence(t);
      if (outer) work[{~index_.sequence(*outer->trees).depth, outer->trees}] = true;
    }
  }

 private:
  struct Known {
    size_t last;  // its last tree
    bool value;
  };

  size_t begin_of(const TokenTree& t) const { return source_.range(t.span())->begin; }
  size_t end_of(const TokenTree& t) const { return source_.range(t.span())->end; }
  void add(size_t b, size_t e, std::string text) { edits_.push_back(Edit{b, e, std::move(text)}); }
  static const char* word(bool v) { return v ? "true" : "false"; }

  // Folds each expression of `t` that holds a constant. Answers the place of
  // the parenthesised group `t` is the inside of when all of `t` folds to
  // one answer, which then stands there as a constant.
  std::optional<Place> fold_sequence(const Trees& t) {
    current_ = &t;
    std::optional<Place> outer;
    const std::map<size_t, Known>& known = known_[&t];
    std::vector<std::pair<size_t, bool>> arguments;  // whole arguments with one answer: first tree, answer
    size_t next = 0;  // trees before this are folded
    for (const auto& [first, k] : known) {
      if (first < next) continue;
      size_t s = first;
      while (s > 0 && !ends_expression(t, s - 1)) --s;
      size_t e = k.last + 1;
      while (!ends_expression(t, e)) ++e;
      next = e;
      const std::optional<bool> answer = fold_expression(t, s, e);
      if (!answer) continue;
      if (s > 0 && is_punct(t, s - 1, ',') && (e == t.size() || is_punct(t, e, ','))) arguments.push_back({s, *answer});
      if (s == 0 && *answer) assertion_that_holds(t, e);
      const Sequence& seq = index_.sequence(t);
      if (s == 0 && e == t.size() && is_parenthesised_operand(seq.group)) {
        known_[seq.group.trees][seq.group.index] = Known{seq.group.index, *answer};
        outer = seq.group;
      }
      if (s > 0 && is_ident(t, s - 1, "if")) {
        if (is_group(t, e, Delimiter::Brace)) if_link(t, s - 1, e, *answer);
        if (is_punct(t, e, '=') && is_punct(t, e + 1, '>')) guard(t, s - 1, e, *answer);
      }
    }
    if (!arguments.empty()) inline_format_arguments(t, arguments);
    return outer;
  }

  // Where the expression [0, e) of `t` holds and is the condition of an
  // `assert!` or `debug_assert!` that stands as a statement: the statement goes.
  void assertion_that_holds(const Trees& t, size_t e) {
    const Place call = index_.sequence(t).group;
    if (call.trees == nullptr || call.index < 2 || !is_punct(*call.trees, call.index - 1, '!')) return;
    const Trees& around = *call.trees;
    if (!is_any_ident(around, call.index - 2, {"assert", "debug_assert"}) || (e < t.size() && !is_punct(t, e, ','))) return;
    size_t first = call.index - 2;  // the macro's path
    while (first >= 3 && is_punct(around, first - 1, ':') && is_punct(around, first - 2, ':') && is_ident(around, first - 3)) {
      first -= 3;
    }
    if (first >= 2 && is_punct(around, first - 1, ':') && is_punct(around, first - 2, ':')) first -= 2;
    if (!is_punct(around, call.index + 1, ';') || index_.sequence(around).context != Context::Items) return;
    const bool starts = first == 0 || is_punct(around, first - 1, ';') || is_group(around, first - 1, Delimiter::Brace);
    if (!starts) return;
    const auto [b, e2] = widen_item(text_, begin_of(around[first]), end_of(around[call.index + 1]));
    add(b, e2, "");
  }

  // ---- Answers given to `println!` and its kin ----

  // Where `t` is the inside of `print!`, `println!`, `eprint!`, `eprintln!`,
  // `write!` or `writeln!` whose format string is a plain literal with
  // only `{}` and `{:?}` in it: each argument of `arguments` (by its first
  // tree) written into the string in place of its placeholder, and gone.
  void inline_format_arguments(const Trees& t, const std::vector<std::pair<size_t, bool>>& arguments) {
    const Place call = index_.sequence(t).group;
    if (call.trees == nullptr || call.index < 2 || !is_punct(*call.trees, call.index - 1, '!')) return;
    const Trees& around = *call.trees;
    const bool to_stream = is_any_ident(around, call.index - 2, {"write", "writeln"});
    if (!to_stream && !is_any_ident(around, call.index - 2, {"print", "println", "eprint", "eprintln"})) return;
    // The arguments' first trees; the format string's comes first.
    std::vector<size_t> starts{0};
    for (size_t k = 0; k < t.size(); ++k) {
      if (is_punct(t, k, ',') && k + 1 < t.size()) starts.push_back(k + 1);
    }
    const size_t format_at = to_stream ? 1 : 0;
    if (starts.size() <= format_at) return;
    const size_t f = starts[format_at];
    const Literal* format = t[f].literal();
    if (format == nullptr || (f + 1 < t.size() && !is_punct(t, f + 1, ','))) return;
    std::string text = std_string(format->text());
    std::optional<std::vector<std::pair<size_t, size_t>>> holes = placeholders(text);
    if (!holes || holes->size() != starts.size() - format_at - 1) return;
    // From the last, so that the offsets before stay.
    for (auto a = arguments.rbegin(); a != arguments.rend(); ++a) {
      const size_t n = static_cast<size_t>(std::find(starts.begin(), starts.end(), a->first) - starts.begin());
      if (n <= format_at || n >= starts.size()) return;
      const auto [hb, he] = (*holes)[n - format_at - 1];
      text.replace(hb, he - hb, word(a->second));
    }
    add(begin_of(t[f]), end_of(t[f]), text);
    for (const auto& [first, value] : arguments) {
      size_t last = first;
      while (last + 1 < t.size() && !is_punct(t, last + 1, ',')) ++last;
      add(end_of(t[first - 2]), end_of(t[last]), "");
    }
  }

  // The placeholders of the format string `text` (a string literal), each
  // `{}` or `{:?}`; none when it is no plain string or holds another kind
  // (a position, a name, a width).
  static std::optional<std::vector<std::pair<size_t, size_t>>> placeholders(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t k = 1; k + 1 < text.size(); ++k) {
      if (text[k] == '\\') {
        ++k;
        continue;
      }
      if (text[k] == '}') {
        if (text[k + 1] != '}') return std::nullopt;
        ++k;
        continue;
      }
      if (text[k] != '{') continue;
      if (text[k + 1] == '{') {
        ++k;
        continue;
      }
      const size_t close = text.find('}', k);
      const std::string inside = text.substr(k + 1, close - k - 1);
      if (close == std::string::npos || (inside != "" && inside != ":?")) return std::nullopt;
      out.push_back({k, close + 1});
      k = close;
    }
    return out;
  }

  // Whether the group at `p` is parentheses around an operand: no call's
  // arguments (`f(..)`, `m!(..)`).
  static bool is_parenthesised_operand(const Place& p) {
    if (p.trees == nullptr) return false;
    const Trees& t = *p.trees;
    const size_t i = p.index;
    if (!is_group(t, i, Delimiter::Parenthesis)) return false;
    if (i > 0 && is_ident(t, i - 1) && !is_keyword(t, i - 1)) return false;
    return !(i > 1 && is_punct(t, i - 1, '!') && is_ident(t, i - 2));
  }

  // The term [a, b] of `t`.
  Term term(const Trees& t, size_t a, size_t b) {
    const std::map<size_t, Known>& known = known_[&t];
    size_t k = a;
    bool negated = false;
    while (k < b && is_punct(t, k, '!')) negated = !negated, ++k;
    auto found = known.find(k);
    if (found != known.end() && found->second.last == b) return Term{a, b, found->second.value != negated, true};
    return Term{a, b, std::nullopt, is_plain(t, a, b + 1, 0)};
  }

  // The disjuncts of the expression [s, e) of `t`; none when it holds what
  // this folding does not read (closures, ranges, blocks).
  std::optional<Disjuncts> split(const Trees& t, size_t s, size_t e) {
    Disjuncts out(1);
    size_t a = s;
    for (size_t k = s; k <= e; ++k) {
      const bool at_end = k == e;
      const bool op_or = !at_end && k > a && is_double(t, k, '|');
      const bool op_and = !at_end && k > a && is_double(t, k, '&');
      if (at_end || op_or || op_and) {
        if (k == a) return std::nullopt;
        out.back().push_back(term(t, a, k - 1));
        if (op_or) out.emplace_back();
        if (!at_end) ++k;
        a = k + 1;
        continue;
      }
      if (is_punct(t, k, '|') || (is_punct(t, k, '.') && is_joint(t, k) && is_punct(t, k + 1, '.'))) return std::nullopt;
    }
    return out;
  }

  // Folds `x && true`, `false && x`, `x || false`, `true || x` and `!false`
  // in the expression [s, e) of `t`, a constant dropped with its operator;
  // an operand goes with a constant that decides only when it does nothing
  // but give a value. Answers the expression's answer when it has one.
  std::optional<bool> fold_expression(const Trees& t, size_t s, size_t e) {
    std::optional<Disjuncts> parts = split(t, s, e);
    if (!parts) return std::nullopt;  // its constants stay as they were replaced
    std::vector<Outcome> outcomes;
    for (std::vector<Term>& d : *parts) outcomes.push_back(fold_list(d, false));
    // The same over `||`, each disjunct a term of its answer.
    std::vector<Term> over;
    for (size_t k = 0; k < parts->size(); ++k) {
      const std::vector<Term>& d = (*parts)[k];
      bool plain = outcomes[k].value.has_value() || std::all_of(d.begin(), d.end(), [](const Term& x) { return x.plain; });
      over.push_back(Term{d.front().first, d.back().last, outcomes[k].value, plain});
    }
    const Outcome whole = fold_list(over, true);
    if (whole.value) {
      add(begin_of(t[s]), end_of(t[e - 1]), word(*whole.value));
      return whole.value;
    }
    for (size_t k = 0; k < parts->size(); ++k) {
      const std::vector<Term>& d = (*parts)[k];
      if (over[k].value) {  // a disjunct with one answer; dropped ones were cut above
        add(begin_of(t[d.front().first]), end_of(t[d.back().last]), word(*over[k].value));
      }
    }
    // Constants that stay keep their own answer.
    for (const std::vector<Term>& d : *parts) {
      for (const Term& x : d) {
        if (x.value) add(begin_of(t[x.first]), end_of(t[x.last]), word(*x.value));
      }
    }
    return std::nullopt;
  }

  // Folds the operands `terms` of `&&` (of `||` with `is_or`): the neutral
  // constants cut from the text, a deciding one deciding when the operands
  // before it are plain. Marks what stays by clearing the value of cut terms.
  Outcome fold_list(std::vector<Term>& terms, bool is_or) {
    const bool neutral = is_or ? false : true;
    Outcome out;
    for (size_t k = 0; k < terms.size(); ++k) {
      if (terms[k].value == !neutral) {
        if (std::all_of(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(k), [](const Term& x) { return x.plain; })) {
          out.value = !neutral;
          return out;
        }
        break;
      }
    }
    std::vector<bool> drop;
    size_t left = 0;
    for (const Term& x : terms) {
      drop.push_back(x.value == neutral);
      if (x.value != neutral) ++left;
    }
    if (left == 0) {
      out.value = neutral;
      return out;
    }
    if (left == terms.size()) return out;
    cut_terms(terms, drop);
    for (size_t k = 0; k < terms.size(); ++k) {
      if (drop[k]) terms[k].value.reset();
    }
    return out;
  }

  // Cuts the terms `drop` from the text: each with the operator and spacing
  // up to the next term, those at the end from the end of the last one kept.
  void cut_terms(const std::vector<Term>& terms, const std::vector<bool>& drop) {
    const Trees& t = *current_;
    size_t last_kept = 0;
    for (size_t k = 0; k < terms.size(); ++k) {
      if (!drop[k]) last_kept = k;
    }
    for (size_t k = 0; k < terms.size(); ++k) {
      if (!drop[k]) continue;
      if (k > last_kept) {
        add(end_of(t[terms[last_kept].last]), end_of(t[terms.back().last]), "");
        return;
      }
      add(begin_of(t[terms[k].first]), begin_of(t[terms[k + 1].first]), "");
    }
  }

  // ---- `if` with one answer ----

  // The index of the block of the `if` at `i` (its first brace group).
  static size_t block_of(const Trees& t, size_t i) {
    size_t k = i + 1;
    while (k < t.size() && !is_group(t, k, Delimiter::Brace)) ++k;
    return k;
  }

  // The `if` whose block is at `b`, or none.
  static std::optional<size_t> if_of_block(const Trees& t, size_t b) {
    for (size_t k = b; k-- > 0;) {
      if (is_group(t, k, Delimiter::Brace)) return std::nullopt;
      if (is_ident(t, k, "if")) return k;
    }
    return std::nullopt;
  }

  // `if C {..}` at `at` with block `body`, C's answer `value`: the chain of
  // `else if` links it belongs to rewritten without it.
  void if_link(const Trees& t, size_t at, size_t body, bool value) {
    size_t first = at;  // the chain's first `if`
    while (first >= 2 && is_ident(t, first - 1, "else") && is_group(t, first - 2, Delimiter::Brace)) {
      const std::optional<size_t> before = if_of_block(t, first - 2);
      if (!before) return;
      first = *before;
    }
    size_t last = body;  // the chain's last block
    while (is_ident(t, last + 1, "else")) {
      if (is_group(t, last + 2, Delimiter::Brace)) {
        last += 2;
        break;
      }
      if (!is_ident(t, last + 2, "if")) return;
      last = block_of(t, last + 2);
      if (last >= t.size()) return;
    }
    const bool has_else = is_ident(t, body + 1, "else");
    const size_t begin = begin_of(t[first]), end = end_of(t[last]);
    if (at != first) {
      if (value) {  // `else if true {A} ...` is `else {A}`
        add(begin_of(t[at]), begin_of(t[body]), "");
        if (last > body) add(end_of(t[body]), end, "");
      } else {  // `else if false {A}` goes
        add(end_of(t[at - 2]), end_of(t[body]), "");
      }
      return;
    }
    const bool statement = is_statement(t, first, last);
    if (value) return replace_chain(t, first, last, body, statement);
    if (has_else && is_ident(t, body + 2, "if")) return add(begin, begin_of(t[body + 2]), "");
    if (has_else) return replace_chain(t, first, last, body + 2, statement);
    if (!statement) return;
    const size_t stop = is_punct(t, last + 1, ';') ? end_of(t[last + 1]) : end;
    const auto [b, e] = widen_item(text_, begin, stop);
    add(b, e, "");
  }

  // Whether the `if` chain [first, last] of `t` stands as a statement.
  bool is_statement(const Trees& t, size_t first, size_t last) const {
    if (index_.sequence(t).context != Context::Items) return false;
    const bool starts = first == 0 || is_punct(t, first - 1, ';') || is_group(t, first - 1, Delimiter::Brace) ||
                        (is_group(t, first - 1, Delimiter::Bracket) && first >= 2 && is_punct(t, first - 2, '#'));
    const bool ends = !(is_punct(t, last + 1, '.') || is_punct(t, last + 1, '?') || is_ident(t, last + 1, "as"));
    return starts && ends;
  }

  // The chain [first, last] of `t` replaced by the block at `kept`: by its
  // statements where the chain is a statement and they can stand in the
  // block around, else by the block. The edits inside it stay.
  void replace_chain(const Trees& t, size_t first, size_t last, size_t kept, bool statement) {
    const size_t begin = begin_of(t[first]), end = end_of(t[last]);
    const Group& block = *t[kept].group();
    if (!statement || !can_inline(block)) {
      add(begin, begin_of(t[kept]), "");
      if (last > kept) add(end_of(t[kept]), end, "");
      return;
    }
    const Trees inner = trees_of(block.stream());
    const bool tail = last + 1 >= t.size();
    if (inner.empty()) {
      if (tail) return add(begin, end, "");
      const size_t stop = is_punct(t, last + 1, ';') ? end_of(t[last + 1]) : end;
      const auto [b, e] = widen_item(text_, begin, stop);
      return add(b, e, "");
    }
    // The block's text inside its braces, comments included, without the
    // spacing at either end.
    size_t b = begin_of(t[kept]) + 1, e = end_of(t[kept]) - 1;
    while (b < e && is_space(text_[b])) ++b;
    while (e > b && is_space(text_[e - 1])) --e;
    std::string statements = dedented(edited(b, e), b, begin);
    const bool ends_itself = is_punct(inner, inner.size() - 1, ';') || is_group(inner, inner.size() - 1, Delimiter::Brace);
    if (!tail && !ends_itself && !is_punct(t, last + 1, ';')) statements += ";";
    add(begin, end, statements);
  }

  // The text [b, e) with the edits made so far inside it, those that go
  // past either end (removals widened over whole lines) cut at it; without
  // spacing at either end.
  std::string edited(size_t b, size_t e) const {
    std::vector<Edit> inside;
    for (const Edit& x : edits_) {
      if (x.end <= b || x.begin >= e) continue;
      if ((x.begin < b || x.end > e) && !x.text.empty()) continue;
      inside.push_back(Edit{std::max(x.begin, b) - b, std::min(x.end, e) - b, x.text});
    }
    std::string out = fix::apply(text_.substr(b, e - b), settled(std::move(inside)));
    size_t from = 0, to = out.size();
    while (from < to && is_space(out[from])) ++from;
    while (to > from && is_space(out[to - 1])) --to;
    return out.substr(from, to - from);
  }

  // Whether the statements of `block` mean the same in the block around it:
  // no `let` or item whose name would reach the statements after, and no
  // literal over several lines, whose text moving them would change.
  static bool can_inline(const Group& block) {
    const Trees inner = trees_of(block.stream());
    for (size_t k = 0; k < inner.size(); ++k) {
      if (is_any_ident(inner, k, {"let", "fn", "struct", "enum", "union", "trait", "impl", "mod", "use", "static",
                                  "const", "type", "macro_rules", "extern"})) {
        return false;
      }
    }
    return !has_multiline_literal(block.stream(), 0);
  }

  static bool has_multiline_literal(const TokenStream& stream, size_t depth) {
    if (depth > uses::MAX_NESTING) return true;
    for (const TokenTree& tree : trees_of(stream)) {
      if (const Literal* l = tree.literal()) {
        if (std_view(l->text()).find('\n') != std::string_view::npos) return true;
      }
      if (const Group* g = tree.group()) {
        if (has_multiline_literal(g->stream(), depth + 1)) return true;
      }
    }
    return false;
  }

  // `moved`, the text from byte `b`, moved to byte `to`: its lines after the
  // first take the indentation of the line of `to` in place of that of `b`.
  std::string dedented(const std::string& moved, size_t b, size_t to) const {
    const std::string from_indent = indentation(text_, b);
    const std::string to_indent = indentation(text_, to);
    std::string out;
    size_t at = 0;
    while (true) {
      const size_t nl = moved.find('\n', at);
      if (nl == std::string::npos) {
        out += moved.substr(at);
        break;
      }
      out += moved.substr(at, nl + 1 - at);
      at = nl + 1;
      if (moved.compare(at, from_indent.size(), from_indent) == 0) {
        out += to_indent;
        at += from_indent.size();
      }
    }
    return out;
  }

  // ---- Match guards with one answer ----

  // The guard `if C` at `at` of the arm whose `=>` is at `arrow`: gone when C
  // holds, the arm gone when it does not.
  void guard(const Trees& t, size_t at, size_t arrow, bool value) {
    if (at == 0) return;
    if (value) return add(end_of(t[at - 1]), end_of(t[arrow - 1]), "");
    size_t start = 0;
    while (start < t.size()) {
      const auto [end, comma] = part_end(t, start);
      if (at < end) return remove_arm(t, start, end, comma);
      start = end;
    }
  }

  // Removes the arm [start, end) of `t`, with its comma or the one before it.
  void remove_arm(const Trees& t, size_t start, size_t end, bool comma) {
    const size_t begin = begin_of(t[start]);
    const size_t end_byte = end_of(t[end - 1]);
    if (comma || start == 0 || !is_punct(t, start - 1, ',')) {
      const auto [b, e] = widen(text_, begin, end_byte);
      return add(b, e, "");
    }
    const size_t comma_byte = begin_of(t[start - 1]);
    add(comma_byte, comma_byte + 1, "");
    const auto [b, e] = widen(text_, begin, end_byte);
    add(b, e, "");
  }

  const std::string& text_;
  const text_host::Source& source_;
  const Index& index_;
  std::vector<Edit>& edits_;
  std::map<const Trees*, std::map<size_t, Known>> known_;  // by sequence, by first tree
  const Trees* current_ = nullptr;                          // the sequence being folded
};

// ---- Imports -------------------------------------------------------------------

// One name a `use cairnmark::...` brings in.
struct Imported {
  std::string name;   // the name it is bound to
  size_t begin, end;  // its element's bytes in the use tree
  bool braced;        // inside `{...}`
};

struct Import {
  size_t begin, end;  // the whole `use ...;`
  size_t module;      // where it stands, as module_at gives it
  std::vector<Imported> names;
  std::vector<std::pair<size_t, size_t>> element_commas;  // each comma of the braced list
  std::pair<size_t, size_t> braces{0, 0};                  // the braced list's `{...}`
};

// The modules of a file: the byte ranges of their brace groups, in order of
// their first byte; the file itself is module 0.
using Modules = std::vector<std::pair<size_t, size_t>>;

// The module that byte `offset` stands in: one plus the first byte of the
// innermost module group around it, or 0 for the file.
size_t module_at(const Modules& modules, size_t offset) {
  size_t found = 0;
  for (const auto& [b, e] : modules) {
    if (b > offset) break;
    if (offset < e) found = b + 1;  // later ones that hold it are inner
  }
  return found;
}

// A name as an import binds it and a use reaches it: "<module>:<name>".
std::string keyed(size_t module, const std::string& name) { return std::to_string(module) + ":" + name; }

// A name reached through another module's names, from wherever it is used:
// the key of a name used by a module that imports another's names (`use
// super::*`, `use crate::m::name`) or used by a path led by `crate`, `super`
// or `self` (`#[super::since(1.70)]`).
std::string shared_key(const std::string& name) { return "*:" + name; }

// Whether the segment is `crate`, `super` or `self`.
bool is_relative(const Trees& t, size_t i) { return is_any_ident(t, i, {"crate", "super", "self"}); }

// The last segment of the path that starts at `i`, when it is led by
// `crate`, `super` or `self`; else none.
std::optional<std::string> relative_path_end(const Trees& t, size_t i) {
  if (!is_relative(t, i)) return std::nullopt;
  size_t k = i;
  while (is_punct(t, k + 1, ':') && is_punct(t, k + 2, ':') && is_ident(t, k + 3)) k += 3;
  if (k == i) return std::nullopt;
  return std_string(t[k].ident()->text());
}

// The names in the use tree at `t[i]` (a name or a `{..}` group), under
// shared_key, but for `crate`, `super`, `self`, `as` and what follows it.
void use_tree_names(const Trees& t, size_t i, const text_host::Source& source,
                    std::multimap<std::string, size_t>& out, size_t depth) {
  if (depth > uses::MAX_NESTING) return;
  if (const Group* g = t[i].group()) {
    const SharedTrees inner = shared_trees(g->stream());
    for (size_t k = 0; k < (*inner).size(); ++k) use_tree_names(*inner, k, source, out, depth + 1);
    return;
  }
  if (!is_ident(t, i) || is_relative(t, i) || is_ident(t, i, "as") || (i > 0 && is_ident(t, i - 1, "as"))) return;
  out.emplace(shared_key(std_string(t[i].ident()->text())), source.range(t[i].span())->begin);
}

// Every name in macro position: an attribute path's first segment, a name
// before `!` or before `::` that starts a path; keyed by its module, with
// the name's offset; and under shared_key, the last segment of a path led
// by `crate`, `super` or `self`. Adds the modules met to `modules`, and to
// `importers` those (as module_at gives them) that import by such a path.
void macro_names(const Trees& t, const text_host::Source& source, std::multimap<std::string, size_t>& out,
                 Modules& modules, std::set<size_t>& importers, size_t depth, size_t module = 0) {
  if (depth > uses::MAX_NESTING) return;
  for (size_t i = 0; i < t.size(); ++i) {
    if (is_ident(t, i, "use")) {  // the imports themselves are no use of them
      // ... but one that imports from another module (`use super::since`)
      // needs the names it imports there.
      const bool relative = is_any_ident(t, i + 1, {"crate", "super"});
      if (relative) importers.insert(module);
      for (++i; i < t.size() && !is_punct(t, i, ';'); ++i) {
        if (relative) use_tree_names(t, i, source, out, depth + 1);
      }
      continue;
    }
    if (const Group* g = t[i].group()) {
      const SharedTrees shared = shared_trees(g->stream());
      const Trees& inner = *shared;
      const bool attribute = g->delimiter() == Delimiter::Bracket && i > 0 &&
                             (is_punct(t, i - 1, '#') || (is_punct(t, i - 1, '!') && i > 1 && is_punct(t, i - 2, '#')));
      if (attribute) {
        const size_t k = is_punct(inner, 0, ':') ? 2 : 0;
        if (is_ident(inner, k))
          out.emplace(keyed(module, std_string(inner[k].ident()->text())),
                      source.range(inner[k].span())->begin);
        if (std::optional<std::string> last = relative_path_end(inner, k)) {
          out.emplace(shared_key(*last), source.range(inner[k].span())->begin);
        }
      }
      // A nested module does not see the imports around it.
      size_t inner_module = module;
      if (g->delimiter() == Delimiter::Brace && i >= 2 && is_ident(t, i - 1) && is_ident(t, i - 2, "mod")) {
        const text_host::Range r = *source.range(g->span());
        modules.push_back({r.begin, r.end});
        inner_module = r.begin + 1;
      }
      macro_names(inner, source, out, modules, importers, depth + 1, inner_module);
      continue;
    }
    if (!is_ident(t, i)) continue;
    const bool in_path = i >= 1 && is_punct(t, i - 1, ':');  // `cairnmark::cfg!` is no use of a `cfg` imported
    const bool path_head = is_punct(t, i + 1, ':') && is_punct(t, i + 2, ':') && !in_path;
    if (path_head || (!in_path && is_punct(t, i + 1, '!') && !is_punct(t, i + 2, '='))) {
      out.emplace(keyed(module, std_string(t[i].ident()->text())),
                  source.range(t[i].span())->begin);
    }
    if (path_head) {
      if (std::optional<std::string> last = relative_path_end(t, i)) {
        out.emplace(shared_key(*last), source.range(t[i].span())->begin);
      }
    }
  }
}

// The `use cairnmark...;` declarations of `t` and its groups, as far as they
// are plain: `use cairnmark::NAME [as X];`, `use cairnmark as X;` and a flat
// `use cairnmark::{NAME [as X], ...};`, with the crate also under the name
// the package gives it (`crate_name`). `pub use` is left alone.
void imports(const Trees& t, const text_host::Source& source, const std::string& crate_name,
             std::vector<Import>& out, size_t depth) {
  if (depth > uses::MAX_NESTING) return;
  auto begin_of = [&](size_t i) { return source.range(t[i].span())->begin; };
  auto end_of = [&](size_t i) { return source.range(t[i].span())->end; };
  for (size_t i = 0; i < t.size(); ++i) {
    if (const Group* g = t[i].group()) imports(*shared_trees(g->stream()), source, crate_name, out, depth + 1);
    if (!is_ident(t, i, "use") || (i > 0 && (is_ident(t, i - 1, "pub") || is_group(t, i - 1, Delimiter::Parenthesis)))) {
      continue;
    }
    size_t k = i + 1;
    if (is_punct(t, k, ':') && is_punct(t, k + 1, ':')) k += 2;
    if (!is_ident(t, k, "cairnmark") && !is_ident(t, k, crate_name.c_str())) continue;
    Import imp{begin_of(i), 0, 0, {}, {}};
    size_t end = k + 1;
    if (is_ident(t, end, "as") && is_ident(t, end + 1)) {
      imp.names.push_back(
          Imported{std_string(t[end + 1].ident()->text()), begin_of(k), end_of(end + 1), false});
      end += 2;
    } else if (is_punct(t, end, ':') && is_punct(t, end + 1, ':') && is_ident(t, end + 2)) {
      size_t n = end + 2;
      std::string name = std_string(t[n].ident()->text());
      size_t last = n;
      if (is_ident(t, n + 1, "as") && is_ident(t, n + 2)) {
        name = std_string(t[n + 2].ident()->text());
        last = n + 2;
      }
      imp.names.push_back(Imported{name, begin_of(n), end_of(last), false});
      end = last + 1;
    } else if (is_punct(t, end, ':') && is_punct(t, end + 1, ':') && is_group(t, end + 2, Delimiter::Brace)) {
      const Trees inner = trees_of(t[end + 2].group()->stream());
      bool plain = true;
      for (size_t n = 0; n < inner.size() && plain;) {
        if (!is_ident(inner, n)) {
          plain = false;
          break;
        }
        std::string name = std_string(inner[n].ident()->text());
        size_t last = n;
        if (is_ident(inner, n + 1, "as") && is_ident(inner, n + 2)) {
          name = std_string(inner[n + 2].ident()->text());
          last = n + 2;
        }
        if (name == "self" || inner[n].ident()->text() == "self") name = "";  // kept: names the crate
        imp.names.push_back(Imported{name, source.range(inner[n].span())->begin,
                                     source.range(inner[last].span())->end, true});
        n = last + 1;
        if (n < inner.size()) {
          if (!is_punct(inner, n, ',')) plain = false;
          else imp.element_commas.push_back({source.range(inner[n].span())->begin, source.range(inner[n].span())->end});
          ++n;
        }
      }
      if (!plain) continue;
      imp.braces = {begin_of(end + 2), end_of(end + 2)};
      end += 3;
    } else {
      continue;
    }
    if (!is_punct(t, end, ';')) continue;
    imp.end = end_of(end);
    out.push_back(std::move(imp));
  }
}

bool inside_removed(const std::vector<Edit>& edits, size_t offset) {
  auto after = std::upper_bound(edits.begin(), edits.end(), offset, [](size_t o, const Edit& e) { return o < e.begin; });
  if (after == edits.begin()) return false;
  const Edit& e = *(after - 1);
  return offset >= e.begin && offset < e.end;
}

// The names used as macros once `edits` are made: those outside the edited
// bytes and those in the new text.
std::set<std::string> names_after(const std::multimap<std::string, size_t>& before, const Modules& modules,
                                  const std::vector<Edit>& edits) {
  std::set<std::string> out;
  for (const auto& [name, offset] : before) {
    if (!inside_removed(edits, offset)) out.insert(name);
  }
  for (const Edit& e : edits) {
    if (e.text.empty()) continue;
    text_host::Source inserted(e.text);
    Result<TokenStream, text_host::LexError> tokens = inserted.parse();
    if (!tokens.ok()) continue;
    std::multimap<std::string, size_t> found;
    Modules none;
    std::set<size_t> no_importers;
    macro_names(trees_of(tokens.value()), inserted, found, none, no_importers, 0);
    const std::string module = std::to_string(module_at(modules, e.begin)) + ":";
    for (const auto& entry : found) {
      const bool shared = entry.first.compare(0, 2, "*:") == 0;
      out.insert((shared ? std::string("*:") : module) + entry.first.substr(entry.first.find(':') + 1));
    }
  }
  return out;
}

// The edits that drop the names `gone` of a braced list, `left` of them
// staying: one name left is written without braces (`use cairnmark::cfg;`),
// unless it is `self` (which names the crate only in braces); otherwise each name goes with the spacing up to the
// next, and the names at the end from the end of the last one kept, so that
// the list keeps its layout and its trailing comma, if it had one.
void prune_list(const std::string& text, const Import& imp, const std::vector<bool>& gone, size_t left,
                std::vector<Edit>& edits) {
  const size_t n = imp.names.size();
  if (left == 1) {
    const size_t k = static_cast<size_t>(std::find(gone.begin(), gone.end(), false) - gone.begin());
    const std::string element = text.substr(imp.names[k].begin, imp.names[k].end - imp.names[k].begin);
    if (!imp.names[k].name.empty() && imp.braces.second > imp.braces.first) {
      edits.push_back(Edit{imp.braces.first, imp.braces.second, element});
      return;
    }
  }
  size_t last_kept = n;
  for (size_t k = 0; k < n; ++k) {
    if (!gone[k]) last_kept = k;
  }
  for (size_t k = 0; k < n; ++k) {
    if (!gone[k]) continue;
    if (k > last_kept) {
      edits.push_back(Edit{imp.names[last_kept].end, imp.names[n - 1].end, ""});
      return;
    }
    edits.push_back(Edit{imp.names[k].begin, imp.names[k + 1].begin, ""});
  }
}


// The names that modules importing other modules' names, and paths led by
// `crate`, `super` or `self`, use once the edits are made (`after`, as
// names_after gives it).
std::set<std::string> shared_after(const std::set<std::string>& after, const std::set<size_t>& importers) {
  std::set<std::string> out;
  for (const std::string& key : after) {
    const size_t colon = key.find(':');
    const std::string module = key.substr(0, colon);
    if (module == "*" || importers.count(std::stoul(module)) > 0) out.insert(key.substr(colon + 1));
  }
  return out;
}

// Edits that drop the imported names used before and no longer after, in
// their module or by other modules that reach them (`shared`).
void prune(const std::string& text, const std::vector<Import>& imps, const std::multimap<std::string, size_t>& before,
           const std::set<std::string>& after, const SharedNames& shared, std::vector<Edit>& edits) {
  for (const Import& imp : imps) {
    std::vector<bool> gone;
    size_t left = 0;
    for (const Imported& n : imp.names) {
      const std::string key = keyed(imp.module, n.name);
      const bool used = before.count(key) > 0 || shared.before.count(n.name) > 0;
      const bool drop = !n.name.empty() && used && after.count(key) == 0 && shared.after.count(n.name) == 0;
      gone.push_back(drop);
      if (!drop) ++left;
    }
    if (std::none_of(gone.begin(), gone.end(), [](bool g) { return g; })) continue;
    if (left == 0) {
      const auto [b, e] = widen_item(text, imp.begin, imp.end);
      edits.push_back(Edit{b, e, ""});
      continue;
    }
    prune_list(text, imp, gone, left, edits);
  }
}

// Whether the attribute at `site` is `#[scope]` of cairnmark: by a path
// through the crate's name, or bare where the file imports it.
bool is_scope_attribute(const Site& site, const std::string& crate_name, bool imported) {
  const Trees& t = *site.trees;
  if (!is_group(t, site.index + 1, Delimiter::Bracket)) return false;  // `#![...]` holds no item
  const Trees inside = trees_of(t[site.index + 1].group()->stream());
  size_t k = is_punct(inside, 0, ':') && is_punct(inside, 1, ':') ? 2 : 0;
  if (k == 0 && inside.size() == 1) return imported && is_ident(inside, 0, "scope");
  const bool crate = is_ident(inside, k, "cairnmark") || is_ident(inside, k, crate_name.c_str());
  return crate && inside.size() == k + 4 && is_punct(inside, k + 1, ':') && is_punct(inside, k + 2, ':') &&
         is_ident(inside, k + 3, "scope");
}

// The edits that remove each `#[cairnmark::scope]` whose item held selector
// attributes and holds none once `edits` (settled) are made.
std::vector<Edit> unneeded_scopes(const text_host::Source& source, const Index& index, const std::vector<UseRef>& found,
                                  const std::vector<Edit>& edits, const std::vector<Import>& imps,
                                  const std::string& crate_name) {
  const bool imported = std::any_of(imps.begin(), imps.end(), [](const Import& imp) {
    return std::any_of(imp.names.begin(), imp.names.end(), [](const Imported& n) { return n.name == "scope"; });
  });
  const std::string& text = source.text();
  std::vector<Edit> out;
  for (const auto& [offset, site] : index.sites()) {
    if (site.context != Context::Items || !is_scope_attribute(site, crate_name, imported)) continue;
    const Trees& t = *site.trees;
    size_t s = site.index;
    while (std::optional<size_t> e = attribute_end(t, s)) s = *e;
    const size_t item_begin = source.range(t[site.index + 1].span())->end;
    const size_t item_last = item_end(t, s);
    if (item_last == 0) continue;
    const size_t item_stop = source.range(t[item_last - 1].span())->end;
    bool held = false, holds = false;
    for (const UseRef& u : found) {
      if (u.use->form != uses::Form::Attribute) continue;
      const std::optional<text_host::Range> r = source.range(u.use->begin);
      if (!r || r->begin < item_begin || r->begin >= item_stop) continue;
      held = true;
      holds = holds || !inside_removed(edits, r->begin);
    }
    if (!held || holds) continue;
    const auto [b, e] = widen(text, offset, item_begin);
    out.push_back(Edit{b, e, ""});
  }
  return out;
}

}  // namespace

namespace {

// Whether some use of `found` needs an edit or gives an error, decided from
// the uses alone, so that a file with none is not tokenised again.
bool needs_work(const text_host::Source& source, const std::vector<UseRef>& found, ReleaseNumber floor) {
  const simplify::TextOf text_of = [&source](Span first, Span last) {
    const auto a = source.range(first);
    const auto b = source.range(last);
    return a && b ? source.text().substr(a->begin, b->end - a->begin) : std::string();
  };
  for (const UseRef& u : found) {
    if (u.reading->not_evaluated || !left_reason(*u.use).empty()) continue;
    const audit::Finding f = audit::judge(*u.use, *u.reading, audit::Support{floor, ""});
    if (f.verdict == audit::Verdict::NotEvaluated) continue;
    if (f.verdict != audit::Verdict::Depends) return true;
    if (u.use->form == uses::Form::Attribute && u.use->macro != "attr") {
      if (simplify::simplify_attribute(u.use->macro, u.use->args, floor, text_of).changed) return true;
    } else if (u.use->form == uses::Form::Cfg) {
      if (simplify::simplify(u.use->args, floor, text_of).changed) return true;
    } else {
      Trees selector;
      for (const TokenTree& tree : trees_of(u.use->args)) {
        if (tree.punct() && tree.punct()->as_char() == ',') break;
        selector.push_back(tree);
      }
      if (simplify::simplify(TokenStream(selector), floor, text_of).changed) return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// The file's tokens: `given`, or lexed by `edition`.
Result<TokenStream, Refusal> tokens_of(text_host::Source& source, const TokenStream* given, int edition) {
  if (given != nullptr) return *given;
  text_host::LexOptions options;
  options.edition = edition;
  Result<TokenStream, text_host::LexError> tokens = source.parse(options);
  if (!tokens.ok()) return Refusal{tokens.error().offset, "not Rust source: " + tokens.error().message};
  return tokens.take();
}

// The edits of the uses in `tokens`, before imports are pruned.
Result<std::vector<Edit>, Refusal> use_edits(const text_host::Source& source, const TokenStream& tokens,
                                             const std::vector<UseRef>& found, ReleaseNumber floor,
                                             const std::string& crate_name) {
  Index index(source);
  index.walk(tokens, Context::Items, 0);
  Planner planner(source, index, floor, crate_name);
  for (const UseRef& u : found) {
    Result<void, Refusal> planned = planner.use(*u.use, *u.reading);
    if (!planned.ok()) return planned.take_error();
  }
  const std::vector<Constant> constants = planner.constants();
  std::vector<Edit> edits = settled(std::move(planner).take());
  ConstantFolder(source, index, edits).fold(constants);
  edits = settled(std::move(edits));
  if (edits.empty()) return edits;
  std::vector<Import> imps;
  imports(*shared_trees(tokens), source, crate_name, imps, 0);
  for (Edit& e : unneeded_scopes(source, index, found, edits, imps, crate_name)) edits.push_back(std::move(e));
  return settled(std::move(edits));
}

// The names a file uses in macro position, by module (see macro_names).
struct NamesInUse {
  std::multimap<std::string, size_t> before;
  Modules modules;
  std::set<size_t> importers;
};

NamesInUse names_in_use(const text_host::Source& source, const TokenStream& tokens) {
  NamesInUse out;
  const SharedTrees top = shared_trees(tokens);
  macro_names(*top, source, out.before, out.modules, out.importers, 0);
  std::sort(out.modules.begin(), out.modules.end());
  return out;
}

// The names of `names` used through other modules' names, before and after `edits`.
SharedNames shared_in(const NamesInUse& names, const std::vector<Edit>& edits) {
  std::set<std::string> now;
  for (const auto& entry : names.before) now.insert(entry.first);
  return SharedNames{shared_after(now, names.importers),
                     shared_after(names_after(names.before, names.modules, edits), names.importers)};
}

}  // namespace

Result<std::vector<Edit>, Refusal> plan(text_host::Source& source, const TokenStream* given, int edition,
                                        const std::vector<UseRef>& found, ReleaseNumber floor,
                                        const std::string& crate_name, const SharedNames& shared) {
  if (!needs_work(source, found, floor)) return std::vector<Edit>{};
  Result<TokenStream, Refusal> tokens = tokens_of(source, given, edition);
  if (!tokens.ok()) return tokens.take_error();
  Result<std::vector<Edit>, Refusal> planned = use_edits(source, tokens.value(), found, floor, crate_name);
  if (!planned.ok() || planned.value().empty()) return planned;
  std::vector<Edit> edits = planned.take();

  const NamesInUse names = names_in_use(source, tokens.value());
  const SharedTrees shared_top = shared_trees(tokens.value());
  std::vector<Import> imps;
  imports(*shared_top, source, crate_name, imps, 0);
  for (Import& imp : imps) imp.module = module_at(names.modules, imp.begin);
  const std::set<std::string> after = names_after(names.before, names.modules, edits);
  SharedNames reached = shared;
  const SharedNames here = shared_in(names, edits);
  reached.before.insert(here.before.begin(), here.before.end());
  reached.after.insert(here.after.begin(), here.after.end());
  std::vector<Edit> pruned;
  prune(source.text(), imps, names.before, after, reached, pruned);
  for (Edit& e : pruned) edits.push_back(std::move(e));
  return settled(std::move(edits));
}

SharedNames shared_names(text_host::Source& source, const TokenStream* given, int edition,
                         const std::vector<UseRef>& found, ReleaseNumber floor, const std::string& crate_name) {
  const std::string& text = source.text();
  if (text.find("super") == std::string::npos && text.find("crate") == std::string::npos) return {};
  Result<TokenStream, Refusal> tokens = tokens_of(source, given, edition);
  if (!tokens.ok()) return {};
  std::vector<Edit> edits;
  if (needs_work(source, found, floor)) {
    Result<std::vector<Edit>, Refusal> planned = use_edits(source, tokens.value(), found, floor, crate_name);
    // A file with an error is left alone: it uses what it uses now.
    if (planned.ok()) edits = planned.take();
  }
  return shared_in(names_in_use(source, tokens.value()), edits);
}

std::string left_reason(const uses::Use& use) {
  if (use.in_macro_rules) return "inside a macro body";
  if (!use.cfg_attr.empty()) return "under `cfg_attr`";
  if (!use.in_call.empty()) return "inside a call of `" + use.in_call + "!`";
  return "";
}

std::vector<Left> left_as_written(const std::vector<UseRef>& found, ReleaseNumber floor) {
  std::vector<Left> out;
  for (const UseRef& u : found) {
    const std::string why = left_reason(*u.use);
    if (why.empty()) continue;
    const audit::Verdict v = audit::judge(*u.use, *u.reading, audit::Support{floor, ""}).verdict;
    if (v == audit::Verdict::Always || v == audit::Verdict::Never) {
      out.push_back(Left{u.use, u.reading, v == audit::Verdict::Always, why});
    }
  }
  return out;
}

Result<std::vector<Edit>, Refusal> plan(const std::string& text, ReleaseNumber floor) {
  text_host::Source source(text);
  Result<TokenStream, text_host::LexError> tokens = source.parse();
  if (!tokens.ok()) return Refusal{tokens.error().offset, "not Rust source: " + tokens.error().message};
  const uses::Found found = uses::find(tokens.value());
  if (found.too_deep) {
    return Refusal{0, "groups nested more than " + std::to_string(uses::MAX_NESTING) + " deep were not searched"};
  }
  std::vector<uses::Reading> readings;
  readings.reserve(found.uses.size());
  std::vector<UseRef> refs;
  for (const uses::Use& u : found.uses) {
    readings.push_back(uses::read(u));
    refs.push_back(UseRef{&u, &readings.back()});
  }
  return plan(source, &tokens.value(), 2021, refs, floor);
}

std::string apply(const std::string& text, const std::vector<Edit>& edits) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(text, at, e.begin - at);
    out += e.text;
    at = e.end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// ---- Unified diff ----------------------------------------------------------------

namespace {

// The lines of `text`, each with its line end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// A run of old lines replaced by new ones.
struct Change {
  size_t old_first;
  size_t old_count;
  std::vector<std::string> lines;
  size_t lines_end = 0;  // while splitting a change: where its new lines end in the whole one's
};

void put_line(std::string& out, char mark, const std::string& line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// `change` as the runs of its lines that differ: the lines it leaves as they
// were, found by a longest common subsequence, become context. A change too
// large for that keeps only its equal first and last lines out.
std::vector<Change> differing_runs(const Change& change, const std::vector<std::string>& old_lines) {
  const size_t n = change.old_count;
  const size_t m = change.lines.size();
  const std::string* a = old_lines.data() + change.old_first;
  const std::vector<std::string>& b = change.lines;
  // Equal lines at both ends.
  size_t head = 0;
  while (head < n && head < m && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < n - head && tail < m - head && a[n - 1 - tail] == b[m - 1 - tail]) ++tail;
  const size_t rows = n - head - tail, cols = m - head - tail;
  constexpr size_t MAX_CELLS = size_t{1} << 20;
  // kept[i][j]: the length of the longest common subsequence of a[i..] and b[j..], middle part only.
  std::vector<std::vector<uint32_t>> kept;
  if (rows > 0 && cols > 0 && (rows + 1) * (cols + 1) <= MAX_CELLS) {
    kept.assign(rows + 1, std::vector<uint32_t>(cols + 1, 0));
    for (size_t i = rows; i-- > 0;) {
      for (size_t j = cols; j-- > 0;) {
        kept[i][j] = a[head + i] == b[head + j] ? kept[i + 1][j + 1] + 1 : std::max(kept[i + 1][j], kept[i][j + 1]);
      }
    }
  }
  std::vector<Change> out;
  auto open_run = [&](size_t i, size_t j) -> Change& {
    if (out.empty() || out.back().old_first + out.back().old_count != change.old_first + head + i ||
        out.back().lines_end != head + j) {
      out.push_back(Change{change.old_first + head + i, 0, {}, head + j});
    }
    return out.back();
  };
  size_t i = 0, j = 0;
  while (i < rows || j < cols) {
    if (!kept.empty() && i < rows && j < cols && a[head + i] == b[head + j]) {
      ++i, ++j;
    } else if (j < cols && (kept.empty() || i == rows || kept[i][j + 1] >= kept[i + 1][j])) {
      Change& c = open_run(i, j);
      c.lines.push_back(b[head + j]);
      ++c.lines_end, ++j;
    } else {
      Change& c = open_run(i, j);
      ++c.old_count, ++i;
    }
  }
  return out;
}

std::string range_text(size_t first, size_t count) {
  // As diff writes it: the start is 1-based, and for no lines the line before.
  return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

}  // namespace

std::string diff(const std::string& name, const std::string& text, const std::vector<Edit>& edits) {
  if (edits.empty()) return "";
  // Line starts of the old text.
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(i + 1);
  }
  auto line_of = [&](size_t offset) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
  };
  const std::vector<std::string> old_lines = lines_of(text);
  // Edits grouped by the lines they touch.
  std::vector<Change> changes;
  for (size_t k = 0; k < edits.size();) {
    const size_t first = line_of(edits[k].begin);
    size_t last = line_of(edits[k].end > edits[k].begin ? edits[k].end - 1 : edits[k].begin);
    size_t j = k + 1;
    while (j < edits.size() && line_of(edits[j].begin) <= last + 1) {
      last = std::max(last, line_of(edits[j].end > edits[j].begin ? edits[j].end - 1 : edits[j].begin));
      ++j;
    }
    if (first >= old_lines.size()) {
      // An insertion at the very end.
      changes.push_back(Change{old_lines.size(), 0, lines_of(edits[k].text)});
      k = j;
      continue;
    }
    const size_t begin = starts[first];
    const size_t end = last + 1 < starts.size() ? starts[last + 1] : text.size();
    std::vector<Edit> local;
    for (size_t m = k; m < j; ++m) local.push_back(Edit{edits[m].begin - begin, edits[m].end - begin, edits[m].text});
    const Change whole{first, last - first + 1, lines_of(fix::apply(text.substr(begin, end - begin), local))};
    for (Change& c : differing_runs(whole, old_lines)) changes.push_back(std::move(c));
    k = j;
  }
  std::string out = "--- a/" + name + "\n+++ b/" + name + "\n";
  constexpr size_t CONTEXT = 3;
  long shift = 0;  // new line number minus old, before the hunk
  for (size_t k = 0; k < changes.size();) {
    size_t j = k + 1;
    while (j < changes.size() &&
           changes[j].old_first <= changes[j - 1].old_first + changes[j - 1].old_count + 2 * CONTEXT) {
      ++j;
    }
    const size_t from = changes[k].old_first >= CONTEXT ? changes[k].old_first - CONTEXT : 0;
    const size_t to = std::min(old_lines.size(), changes[j - 1].old_first + changes[j - 1].old_count + CONTEXT);
    std::string body;
    size_t old_count = 0, new_count = 0;
    long hunk_shift = 0;
    size_t line = from;
    for (size_t m = k; m < j; ++m) {
      for (; line < changes[m].old_first; ++line, ++old_count, ++new_count) put_line(body, ' ', old_lines[line]);
      for (size_t n = 0; n < changes[m].old_count; ++n, ++line, ++old_count) put_line(body, '-', old_lines[line]);
      for (const std::string& l : changes[m].lines) {
        put_line(body, '+', l);
        ++new_count;
      }
      hunk_shift += static_cast<long>(changes[m].lines.size()) - static_cast<long>(changes[m].old_count);
    }
    for (; line < to; ++line, ++old_count, ++new_count) put_line(body, ' ', old_lines[line]);
    const auto new_from = static_cast<size_t>(static_cast<long>(from) + shift);
    out += "@@ -" + range_text(from, old_count) + " +" + range_text(new_from, new_count) + " @@\n" + body;
    shift += hunk_shift;
    k = j;
  }
  return out;
}

}  // namespace cairnmark::fix
