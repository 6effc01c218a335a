#include "fix.hpp"

#include <algorithm>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "audit.hpp"
#include "report.hpp"
#include "shapes.hpp"
#include "simplify.hpp"
#include "text_host.hpp"
#include "uses.hpp"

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

class Index {
 public:
  explicit Index(const text_host::Source& source) : source_(source) {}

  void walk(const TokenStream& stream, Context context, size_t depth) {
    if (depth > uses::MAX_NESTING) return;
    sequences_.push_back(shared_trees(stream));
    const Trees& t = *sequences_.back();
    for (size_t i = 0; i < t.size(); ++i) {
      if (is_punct(t, i, '#')) {
        if (auto r = source_.range(t[i].span())) sites_[r->begin] = Site{&t, i, context};
      }
      if (const Group* g = t[i].group()) {
        const Context inner = g->delimiter() == Delimiter::Brace ? brace_context(t, i, context)
                              : g->delimiter() == Delimiter::None ? context
                                                                  : Context::Commas;
        walk(g->stream(), inner, depth + 1);
      }
    }
  }

  std::optional<Site> at(size_t offset) const {
    auto found = sites_.find(offset);
    if (found == sites_.end()) return std::nullopt;
    return found->second;
  }

 private:
  const text_host::Source& source_;
  std::vector<SharedTrees> sequences_;
  std::map<size_t, Site> sites_;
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
  const bool line_start = ls == 0 || text[ls - 1] == '\n';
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
  const bool whole_lines = (b == 0 || text[b - 1] == '\n') && e > 0 && text[e - 1] == '\n';
  if (!whole_lines) return {b, e};
  // The line before: blank, or opening a block.
  size_t ps = b == 0 ? 0 : b - 1;
  while (ps > 0 && text[ps - 1] != '\n') --ps;
  std::string before = b == 0 ? "" : text.substr(ps, b - 1 - ps);
  while (!before.empty() && (is_blank(before.back()) || before.back() == '\r')) before.pop_back();
  // At the end of the file, a blank line before goes too.
  if (e == text.size() && b > 0 && before.empty()) return {ps, e};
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
      const Span at = f.begin == Span::call_site() ? u.begin : f.begin;
      return Refusal{begin_of(at), f.message};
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
      return;
    }
    const simplify::Simplified s = simplify::simplify(u.args, floor_, text_of());
    if (s.changed) add(begin_of(u.end) + 1, end - 1, s.text);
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
    const bool path_head = is_punct(t, i + 1, ':') && is_punct(t, i + 2, ':') &&
                           !(i >= 1 && is_punct(t, i - 1, ':'));
    if (path_head || (is_punct(t, i + 1, '!') && !is_punct(t, i + 2, '='))) {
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
      const auto [b, e] = widen(text, imp.begin, imp.end);
      edits.push_back(Edit{b, e, ""});
      continue;
    }
    for (size_t k = 0; k < imp.names.size(); ++k) {
      if (!gone[k]) continue;
      size_t b = imp.names[k].begin;
      size_t e = imp.names[k].end;
      if (k < imp.element_commas.size()) {
        // With its comma and the spacing after it.
        e = imp.element_commas[k].second;
        while (e < text.size() && (is_blank(text[e]) || text[e] == '\n' || text[e] == '\r')) ++e;
      } else if (k > 0) {
        b = imp.element_commas[k - 1].first;  // the last one: the comma before it
        if (gone[k - 1]) b = imp.names[k].begin;  // that comma goes with the name before
      }
      edits.push_back(Edit{b, e, ""});
    }
  }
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
  return settled(std::move(planner).take());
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
};

void put_line(std::string& out, char mark, const std::string& line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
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
    changes.push_back(Change{first, last - first + 1, lines_of(fix::apply(text.substr(begin, end - begin), local))});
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
