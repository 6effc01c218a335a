#include "fix/sites.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cairnmark::fix {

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

// The list the group at `j` of `t` holds, `t` itself being `outer`.
List list_of(const Trees& t, size_t j, List outer) {
  const Group* g = t[j].group();
  if (g == nullptr || g->delimiter() == Delimiter::None) return outer;
  if (g->delimiter() == Delimiter::Bracket) return List::Values;
  // Back over the name and its generics to the keyword that declares it.
  size_t k = j;
  if (k > 0 && is_punct(t, k - 1, '>')) {
    int angles = 0;
    while (k > 0) {
      --k;
      if (is_punct(t, k, '>') && !(k > 0 && is_punct(t, k - 1, '-') && is_joint(t, k - 1))) ++angles;
      if (is_punct(t, k, '<') && --angles == 0) break;
    }
  }
  const bool named = k > 0 && is_ident(t, k - 1);
  const bool declared = named && k > 1 && is_any_ident(t, k - 2, {"fn", "struct", "enum", "union"});
  if (g->delimiter() == Delimiter::Brace) {
    for (size_t i = j; i-- > 0;) {
      if (is_punct(t, i, ';') || is_group(t, i, Delimiter::Brace)) break;
      if (is_ident(t, i, "match")) return List::Arms;
      if (is_any_ident(t, i, {"struct", "enum", "union"})) return List::Declarations;
      if (outer == List::Arms && is_punct(t, i, '>') && i > 0 && is_punct(t, i - 1, '=')) break;
      if (is_punct(t, i, ',')) break;
    }
    // `Variant { a: u8 }` in an enum's body; `S { a: 1 }` elsewhere.
    return outer == List::Declarations && named ? List::Declarations : List::Values;
  }
  // Parentheses: parameters, a tuple struct's or variant's fields, or values.
  if (declared) return List::Declarations;
  return outer == List::Declarations && named && !is_punct(t, j - 1, ':') ? List::Declarations : List::Values;
}

namespace {

// Whether `t[k]` begins a label `'a:` (a lifetime and a colon).
bool is_label(const Trees& t, size_t k) {
  return is_punct(t, k, '\'') && is_ident(t, k + 1) && is_punct(t, k + 2, ':') && !is_punct(t, k + 3, ':');
}

// The first brace group at or after `k` (a condition or scrutinee holds no
// braces outside its groups), or none.
std::optional<size_t> block_after(const Trees& t, size_t k) {
  for (; k < t.size(); ++k) {
    if (is_group(t, k, Delimiter::Brace)) return k;
    if (is_punct(t, k, ';')) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The index after the block-like expression starting at `s`; none when
// none starts there.
std::optional<size_t> block_like_end(const Trees& t, size_t s) {
  size_t i = s;
  if (is_label(t, i)) i += 3;
  if (is_group(t, i, Delimiter::Brace)) return i + 1;
  if (is_ident(t, i, "unsafe") && is_group(t, i + 1, Delimiter::Brace)) return i + 2;
  if (is_ident(t, i, "async")) {
    size_t k = i + 1;
    if (is_ident(t, k, "move")) ++k;
    if (is_group(t, k, Delimiter::Brace)) return k + 1;
    return std::nullopt;
  }
  if (is_ident(t, i, "loop")) {
    if (is_group(t, i + 1, Delimiter::Brace)) return i + 2;
    return std::nullopt;
  }
  if (is_any_ident(t, i, {"while", "for", "match"})) {
    const std::optional<size_t> b = block_after(t, i + 1);
    if (!b) return std::nullopt;
    return *b + 1;
  }
  if (!is_ident(t, i, "if")) return std::nullopt;
  // `if C {} else if C {} else {}`
  while (true) {
    const std::optional<size_t> b = block_after(t, i + 1);
    if (!b) return std::nullopt;
    if (!is_ident(t, *b + 1, "else")) return *b + 1;
    if (is_group(t, *b + 2, Delimiter::Brace)) return *b + 3;
    if (!is_ident(t, *b + 2, "if")) return std::nullopt;
    i = *b + 2;
  }
}

// The index after the item or statement starting at `s` in items context.
size_t item_end(const Trees& t, size_t s) {
  // An inner attribute (`#![..]`, `//!`) stands alone: it is of what holds the sequence.
  if (is_punct(t, s, '#') && is_punct(t, s + 1, '!') && is_group(t, s + 2, Delimiter::Bracket)) return s + 3;
  size_t i = s;
  while (is_punct(t, i, '#') && !is_punct(t, i + 1, '!') && attribute_end(t, i)) i = *attribute_end(t, i);
  if (is_ident(t, i, "pub")) {
    ++i;
    if (is_group(t, i, Delimiter::Parenthesis)) ++i;
  }
  // A `;` after a block ends the statement with it.
  const auto with_semicolon = [&](size_t e) { return is_punct(t, e, ';') ? e + 1 : e; };
  // A block-like expression statement ends with its block, unless a method
  // call or `?` goes on from it.
  if (std::optional<size_t> e = block_like_end(t, i)) {
    if (!is_punct(t, *e, '.') && !is_punct(t, *e, '?')) return with_semicolon(*e);
  }
  const bool semicolon_item = is_any_ident(t, i, {"let", "use", "type", "static"}) ||
                              (is_ident(t, i, "const") && is_ident(t, i + 1) &&
                               !is_any_ident(t, i + 1, {"fn", "unsafe", "async", "extern"}));
  bool item = false;
  for (size_t k = i; k < t.size() && !semicolon_item; ++k) {
    if (is_any_ident(t, k, {"fn", "impl", "trait", "mod", "enum", "struct", "union", "extern"})) {
      item = true;
      break;
    }
    // qualifiers and keywords come first; `extern "C"` names its ABI
    if (!t[k].ident() && !(k > i && is_ident(t, k - 1, "extern") && t[k].literal())) break;
  }
  for (size_t k = i; k < t.size(); ++k) {
    if (is_punct(t, k, ';')) return k + 1;
    if (is_group(t, k, Delimiter::Brace)) {
      if (item) return k + 1;
      // A macro called with braces (`m! {}`, `macro_rules! m {}`) is a statement of its own.
      if (k >= 2 && is_punct(t, k - 1, '!') && is_ident(t, k - 2) && (k - 2 == i || is_punct(t, k - 3, ':'))) {
        return with_semicolon(k + 1);
      }
      if (k >= 3 && is_punct(t, k - 2, '!') && is_ident(t, k - 3, "macro_rules")) return with_semicolon(k + 1);
    }
  }
  return t.size();
}

namespace {

// The index after the expression starting at `s` of a comma-separated
// sequence: at the next comma that is not inside a turbofish, a type after
// `as`, or a closure's parameters.
size_t expression_end(const Trees& t, size_t s) {
  int angles = 0;
  bool after_as = false;
  for (size_t k = s; k < t.size(); ++k) {
    if (angles > 0) {
      if (is_punct(t, k, '<')) ++angles;
      if (is_punct(t, k, '>') && !(is_punct(t, k - 1, '-') && is_joint(t, k - 1))) --angles;
      continue;
    }
    if (is_punct(t, k, ',')) return k;
    // A closure's parameters: at the start, after `move` or after `=`.
    const bool closure_start = k == s || is_ident(t, k - 1, "move") || (is_punct(t, k - 1, '=') && !is_joint(t, k - 1)) ||
                               (is_punct(t, k - 1, '>') && k >= 2 && is_punct(t, k - 2, '=') && is_joint(t, k - 2));
    if (closure_start && is_punct(t, k, '|') && !(is_joint(t, k) && is_punct(t, k + 1, '|'))) {
      size_t c = k + 1;
      while (c < t.size() && !is_punct(t, c, '|')) ++c;
      k = c;
      continue;
    }
    const bool turbofish = is_punct(t, k, '<') && k >= 2 && is_punct(t, k - 1, ':') && is_punct(t, k - 2, ':');
    if (turbofish || (after_as && is_punct(t, k, '<'))) {
      angles = 1;
      after_as = false;
      continue;
    }
    if (is_ident(t, k, "as")) {
      after_as = true;
    } else if (after_as && !t[k].ident() && !is_punct(t, k, ':')) {
      after_as = false;
    }
  }
  return t.size();
}

// The index after the part of a declaration list starting at `s`: at the
// next comma outside `<..>` of its type, or, after `=`, outside the
// expression's turbofish.
size_t declaration_end(const Trees& t, size_t s) {
  int angles = 0;
  for (size_t k = s; k < t.size(); ++k) {
    if (is_punct(t, k, ',') && angles <= 0) return k;
    if (is_punct(t, k, '=') && angles <= 0) return expression_end(t, k + 1);
    if (is_punct(t, k, '<')) ++angles;
    if (is_punct(t, k, '>') && !(k > 0 && (is_punct(t, k - 1, '-') || is_punct(t, k - 1, '=')) && is_joint(t, k - 1))) {
      --angles;
    }
  }
  return t.size();
}

// The index after the arm starting at `s` before its comma: after its body
// when that is block-like and nothing goes on from it.
size_t arm_end(const Trees& t, size_t s) {
  size_t k = s;
  while (k < t.size() && !(is_punct(t, k, '=') && is_joint(t, k) && is_punct(t, k + 1, '>'))) {
    if (is_punct(t, k, ',')) return k;  // no `=>`: not an arm
    ++k;
  }
  if (k >= t.size()) return t.size();
  const size_t body = k + 2;
  if (std::optional<size_t> e = block_like_end(t, body)) {
    if (!is_punct(t, *e, '.') && !is_punct(t, *e, '?')) return *e;
  }
  return expression_end(t, body);
}

}  // namespace

// The index after the part starting at `s`, and whether a comma ends it.
std::pair<size_t, bool> part_end(const Trees& t, size_t from, List list) {
  size_t s = from;
  while (std::optional<size_t> a = attribute_end(t, s)) s = *a;
  const size_t e = list == List::Arms           ? arm_end(t, s)
                   : list == List::Declarations ? declaration_end(t, s)
                                                : expression_end(t, s);
  if (is_punct(t, e, ',')) return {e + 1, true};
  return {std::max(e, std::min(from + 1, t.size())), false};
}

std::vector<Part> parts_of(const Trees& t, List list) {
  std::vector<Part> out;
  for (size_t s = 0; s < t.size();) {
    const auto [e, comma] = part_end(t, s, list);
    out.push_back(Part{s, e, comma});
    s = e;
  }
  return out;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool is_space(char c) { return is_blank(c) || c == '\n' || c == '\r'; }

namespace {

// Whether byte `at` starts a line: the first of the text, one after a LF, or
// the first after a UTF-8 byte order mark, which is no text of the line.
bool line_starts_at(const std::string& text, size_t at) {
  return at == 0 || text[at - 1] == '\n' || (at == 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0);
}

}  // namespace

// [begin, end) widened to its whole lines when nothing else stands on them;
// otherwise with the spacing after it (or before it, at a line's end).
// With `trailing_comment`, a `//` comment (not a doc comment) after it on
// its last line goes with it.
std::pair<size_t, size_t> widen(const std::string& text, size_t begin, size_t end, bool trailing_comment) {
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

namespace {

// Whether the line from `begin` up to its line end holds only whitespace;
// answers one past its end when it does.
std::optional<size_t> blank_line(const std::string& text, size_t begin) {
  size_t e = begin;
  while (e < text.size() && (is_blank(text[e]) || text[e] == '\r')) ++e;
  if (e < text.size() && text[e] == '\n') return e + 1;
  return std::nullopt;
}

// Whole lines [b, e) that go, with the blank line around them that would
// be left where rustfmt keeps none: one of two blank lines left together,
// one left first in a block (after a line that opens one), or last in the
// file; with `before_closer`, also one left last in a block (before a line
// that closes one). Other ranges are answered as they are.
std::pair<size_t, size_t> blank_lines_around(const std::string& text, size_t b, size_t e, bool before_closer) {
  const bool whole_lines = line_starts_at(text, b) && e > 0 && text[e - 1] == '\n';
  if (!whole_lines) return {b, e};
  // The line before: blank, or opening a block; none for the first line.
  const bool first_line = b == 0 || text[b - 1] != '\n';
  size_t ps = first_line ? b : b - 1;
  while (ps > 0 && text[ps - 1] != '\n') --ps;
  std::string before = first_line ? "" : text.substr(ps, b - 1 - ps);
  while (!before.empty() && (is_blank(before.back()) || before.back() == '\r')) before.pop_back();
  // The first text of the line after.
  size_t next = e;
  while (next < text.size() && is_blank(text[next])) ++next;
  const bool closes = next < text.size() && (text[next] == '}' || text[next] == ')' || text[next] == ']');
  if (!first_line && before.empty() && (e == text.size() || (before_closer && closes))) return {ps, e};
  const bool opens = before.empty() || before.back() == '{' || before.back() == '(' || before.back() == '[';
  if (!opens) return {b, e};
  if (std::optional<size_t> after = blank_line(text, e)) e = *after;
  return {b, e};
}

}  // namespace

std::pair<size_t, size_t> with_blank_lines(const std::string& text, size_t b, size_t e) {
  return blank_lines_around(text, b, e, true);
}

// For an item, not the blank line before a closing line: that is for the
// settled edits (tidied), which see them all, to take.
std::pair<size_t, size_t> widen_item(const std::string& text, size_t begin, size_t end) {
  const auto [b, e] = widen(text, begin, end, true);
  return blank_lines_around(text, b, e, false);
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

}  // namespace cairnmark::fix
