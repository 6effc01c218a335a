#include "fix/fold.hpp"

#include "fix/removals.hpp"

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

namespace {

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

// Whether the `=`, `!` or `<`/`>` at `k` is part of a comparison.
bool is_comparison(const Trees& t, size_t k) {
  if (is_punct(t, k, '=') && ((is_joint(t, k) && is_punct(t, k + 1, '=')) ||
                              (k > 0 && is_joint(t, k - 1) && (is_punct(t, k - 1, '=') || is_punct(t, k - 1, '!'))))) {
    return true;
  }
  return false;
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
  ConstantFolder(const text_host::Source& source, const Index& index, std::vector<Edit>& edits, Removals& removals)
      : text_(source.text()), source_(source), index_(index), edits_(edits), removals_(removals) {}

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
      cause_ = begin_of(t[s]);
      cause_end_ = end_of(t[e - 1]);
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
    removals_.remove(around, first, call.index + 2, Removal::Item, cause_, cause_end_);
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
    const Disjuncts written = *parts;  // before folding: a term cut has lost its value since
    std::vector<Outcome> outcomes;
    for (std::vector<Term>& d : *parts) outcomes.push_back(fold_list(d, false));
    // The same over `||`, each disjunct a term of its answer.
    std::vector<Term> over;
    for (size_t k = 0; k < parts->size(); ++k) {
      const std::vector<Term>& d = (*parts)[k];
      bool plain = outcomes[k].value.has_value() || std::all_of(d.begin(), d.end(), [](const Term& x) { return x.plain; });
      over.push_back(Term{d.front().first, d.back().last, outcomes[k].value, plain});
    }
    const std::vector<Term> over_written = over;
    const Outcome whole = fold_list(over, true);
    if (whole.value) {
      add(begin_of(t[s]), end_of(t[e - 1]), word(*whole.value));
      return whole.value;
    }
    // Constants that stay keep their own answer; one that would stand as an
    // operand of `&&` or `||` (`x && false`, which clippy denies as a
    // needless operand) or of a comparison (`x == true`) is left as written.
    const bool operator_around = (s > 0 && is_comparison(t, s - 1)) || (e < t.size() && is_comparison(t, e));
    const auto cut = [](const Term& before, const Term& after) { return before.value && !after.value; };
    size_t disjuncts_left = 0;
    for (size_t k = 0; k < parts->size(); ++k) disjuncts_left += cut(over_written[k], over[k]) ? 0 : 1;
    for (size_t k = 0; k < parts->size(); ++k) {
      const std::vector<Term>& d = (*parts)[k];
      if (!over[k].value) continue;  // a disjunct with one answer; dropped ones were cut above
      const size_t b = begin_of(t[d.front().first]), e2 = end_of(t[d.back().last]);
      if (disjuncts_left > 1 || operator_around) {
        holds_.push_back(Held{b, e2, "its answer would be an operand clippy objects to"});
      } else {
        add(b, e2, word(*over[k].value));
      }
    }
    for (size_t k = 0; k < parts->size(); ++k) {
      const std::vector<Term>& d = (*parts)[k];
      if (cut(over_written[k], over[k]) || over[k].value) continue;  // gone, or written as one answer
      size_t terms_left = 0;
      for (size_t i = 0; i < d.size(); ++i) terms_left += cut(written[k][i], d[i]) ? 0 : 1;
      for (const Term& x : d) {
        if (!x.value) continue;
        const bool operand = terms_left > 1 || disjuncts_left > 1 || operator_around;
        if (operand) {
          holds_.push_back(Held{begin_of(t[x.first]), end_of(t[x.last]),
                                "its answer would be an operand clippy objects to"});
          continue;
        }
        add(begin_of(t[x.first]), end_of(t[x.last]), word(*x.value));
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
    size_t first = at;  // the chain's first `if`, once the links before it that go are gone
    size_t written_first = at;  // as written
    while (heads_.count({&t, first}) == 0 && first >= 2 && is_ident(t, first - 1, "else") &&
           is_group(t, first - 2, Delimiter::Brace)) {
      const std::optional<size_t> before = if_of_block(t, first - 2);
      if (!before) return;
      first = *before;
    }
    written_first = heads_.count({&t, first}) > 0 ? heads_[{&t, first}] : first;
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
    const bool statement = is_statement(t, written_first, last);
    if (value) return replace_chain(t, first, last, body, statement);
    if (has_else && is_ident(t, body + 2, "if")) {
      // `if false {A} else if ..`: the next link heads the chain now.
      heads_[{&t, body + 2}] = written_first;
      return add(begin, begin_of(t[body + 2]), "");
    }
    if (has_else) return replace_chain(t, first, last, body + 2, statement);
    if (!statement) return;
    removals_.remove(t, first, is_punct(t, last + 1, ';') ? last + 2 : last + 1, Removal::Item, cause_, cause_end_);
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
    if (!statement && whole_value(t, first, last) && is_one_expression(block)) {
      // `const N: usize = { 3 };` is rustc's `unused_braces`: the value alone.
      size_t b = begin_of(t[kept]) + 1, e = end_of(t[kept]) - 1;
      while (b < e && is_space(text_[b])) ++b;
      while (e > b && is_space(text_[e - 1])) --e;
      return add(begin, end, edited(b, e));
    }
    if (!statement || !can_inline(block)) {
      add(begin, begin_of(t[kept]), "");
      if (last > kept) add(end_of(t[kept]), end, "");
      return;
    }
    const Trees inner = trees_of(block.stream());
    const bool tail = last + 1 >= t.size();
    if (inner.empty()) {
      if (tail) return add(begin, end, "");
      return removals_.remove(t, first, is_punct(t, last + 1, ';') ? last + 2 : last + 1, Removal::Item, cause_, cause_end_);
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
    std::vector<Edit> all = edits_;
    for (Edit& x : removals_.edits(source_, index_)) all.push_back(std::move(x));
    for (const Edit& x : all) {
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

  // Whether the chain [first, last] of `t` is a whole value: what a `let`,
  // `const` or `static` is given, or a whole argument or element.
  bool whole_value(const Trees& t, size_t first, size_t last) const {
    const bool ends = last + 1 >= t.size() || is_punct(t, last + 1, ';') || is_punct(t, last + 1, ',');
    if (!ends) return false;
    if (first > 0 && is_assignment(t, first - 1)) return is_punct(t, last + 1, ';');
    const Sequence& seq = index_.sequence(t);
    return seq.context == Context::Commas && seq.list == List::Values &&
           (first == 0 || is_punct(t, first - 1, ',')) && !is_punct(t, last + 1, ';');
  }

  // Whether `block` holds one expression and nothing else (no statement,
  // attribute, comment-free or not: its text moves as it is).
  static bool is_one_expression(const Group& block) {
    const Trees inner = trees_of(block.stream());
    if (inner.empty() || has_multiline_literal(block.stream(), 0)) return false;
    for (size_t k = 0; k < inner.size(); ++k) {
      if (is_punct(inner, k, ';') || is_punct(inner, k, '#') || is_keyword(inner, k)) return false;
    }
    return true;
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

 public:
  // The matches whose arms fix removes or whose guards it folds, held to
  // what rustc and clippy accept: an arm that a folded guard makes certainly
  // unreachable (the same literals) goes with it; where that is not certain,
  // or where one arm that binds all would be left, the uses that decide
  // those arms are left as written.
  std::vector<Held> review_matches() {
    for (const Trees* t : arms_touched()) review(*t);
    review_bindings();
    return std::move(holds_);
  }

  // A cfg! of `simplified` whose new text is that of another operand of the
  // `&&` or `||` around it (`cfg!(nightly) || cfg!(nightly)`, clippy's
  // `eq_op`) is left as written.
  void review_operands(const std::vector<Constant>& simplified) {
    for (const Constant& c : simplified) {
      const std::optional<Place> call = index_.call_at(c.group);
      if (!call) continue;
      const Trees& t = *call->trees;
      size_t s = call->index, e = call->index + 1;
      while (s > 0 && !ends_expression(t, s - 1)) --s;
      while (!ends_expression(t, e)) ++e;
      std::optional<Disjuncts> parts = split(t, s, e);
      if (!parts) continue;
      std::vector<Term> terms;
      for (const std::vector<Term>& d : *parts) terms.insert(terms.end(), d.begin(), d.end());
      const Term* mine = nullptr;
      for (const Term& x : terms) {
        if (x.first <= call->index && call->index <= x.last) mine = &x;
      }
      if (mine == nullptr) continue;
      const std::string now = edited(begin_of(t[mine->first]), end_of(t[mine->last]));
      for (const Term& x : terms) {
        if (&x != mine && edited(begin_of(t[x.first]), end_of(t[x.last])) == now) {
          holds_.push_back(Held{c.begin, end_of(t[call->index]), "its simplified selector would equal another operand's"});
          break;
        }
      }
    }
  }

 private:
  // ---- Bindings a removal leaves needless ----

  // A removal that names a `let mut` binding of a block around it may leave
  // that `mut` needless (rustc's `unused_mut`); one that leaves `let x =
  // ..; x` at the end of a block is clippy's `let_and_return`. Neither is
  // made: its use is left as written.
  void review_bindings() {
    for (const Removals::Removed& r : removals_.all()) {
      bool needless = false;
      // What a selector attribute removes under `scope`, the compiler never
      // saw (`cfg` removed it first): its `mut` was needless already.
      const bool by_attribute = r.cause < text_.size() && text_[r.cause] == '#';
      for (const auto& [name, at] : by_attribute ? std::map<std::string, Place>{} : mutable_names(*r.trees, r.begin)) {
        if (mentions(*r.trees, r.begin, r.end, name, 0) && !mutated(*at.trees, at.index + 3, name, 0)) needless = true;
      }
      if (needless || leaves_let_and_return(*r.trees, r)) {
        holds_.push_back(Held{r.cause, r.cause_end, "removing it would leave a binding rustc or clippy objects to"});
      }
    }
  }

  // The names bound by `let mut` before tree `at` of `t` and of the blocks
  // around it, each with where its `let` stands.
  std::map<std::string, Place> mutable_names(const Trees& t, size_t at) const {
    std::map<std::string, Place> out;
    const Trees* seq = &t;
    size_t upto = at;
    for (size_t depth = 0; seq != nullptr && depth <= uses::MAX_NESTING; ++depth) {
      for (size_t k = 0; k + 2 < upto && k + 2 < seq->size(); ++k) {
        if (is_ident(*seq, k, "let") && is_ident(*seq, k + 1, "mut") && is_ident(*seq, k + 2)) {
          out.emplace(std_string((*seq)[k + 2].ident()->text()), Place{seq, k});
        }
      }
      const Place outer = index_.sequence(*seq).group;
      seq = outer.trees;
      upto = outer.index;
    }
    return out;
  }

  static bool mentions(const Trees& t, size_t b, size_t e, const std::string& name, size_t depth) {
    if (depth > uses::MAX_NESTING) return true;
    for (size_t k = b; k < e && k < t.size(); ++k) {
      if (const Ident* id = t[k].ident()) {
        if (std_view(id->text()) == name) return true;
      }
      if (const Group* g = t[k].group()) {
        const Trees inner = trees_of(g->stream());
        if (mentions(inner, 0, inner.size(), name, depth + 1)) return true;
      }
    }
    return false;
  }

  // Whether code of `t` from `from` on that stays may change `name`: a
  // method called on it, an assignment, an index, `&mut name`.
  bool mutated(const Trees& t, size_t from, const std::string& name, size_t depth) const {
    if (depth > uses::MAX_NESTING) return true;
    for (size_t k = from; k < t.size(); ++k) {
      if (removals_.removed(t, k, k + 1)) continue;
      if (const Group* g = t[k].group()) {
        const SharedTrees inner = shared_trees(g->stream());
        if (mutated(*inner, 0, name, depth + 1)) return true;
        continue;
      }
      const Ident* id = t[k].ident();
      if (id == nullptr || std_view(id->text()) != name) continue;
      if (k >= 2 && is_ident(t, k - 1, "mut") && is_punct(t, k - 2, '&')) return true;
      if (is_punct(t, k + 1, '.') && !is_punct(t, k + 2, '.')) return true;
      if (is_group(t, k + 1, Delimiter::Bracket) || is_assignment(t, k + 1)) return true;
      const bool compound = k + 2 < t.size() && t[k + 1].punct() && is_joint(t, k + 1) && is_punct(t, k + 2, '=') &&
                            std::string("+-*/%^&|").find(t[k + 1].punct()->as_char()) != std::string::npos;
      const bool shift = is_punct(t, k + 1, '<') && is_punct(t, k + 2, '<') && is_punct(t, k + 3, '=');
      if (compound || shift || (is_punct(t, k + 1, '>') && is_punct(t, k + 2, '>') && is_punct(t, k + 3, '='))) return true;
    }
    return false;
  }

  // Whether removal `r` of an items sequence leaves, at its end, `let x =
  // ..;` right before the tail `x` where before it was not so: something
  // else stood between them, or the `let` had attributes of the macros,
  // under which clippy does not lint it.
  bool leaves_let_and_return(const Trees& t, const Removals::Removed& r) const {
    if (index_.sequence(t).context != Context::Items || t.empty() || !is_ident(t, t.size() - 1)) return false;
    const size_t tail = t.size() - 1;
    if (r.end > tail) return false;
    // The last statement before the tail that stays.
    size_t last_kept = tail, last_kept_end = tail;
    for (size_t s = 0; s < tail;) {
      const size_t e = std::max(item_end(t, s), s + 1);
      if (!removals_.removed(t, s, std::min(e, tail))) last_kept = s, last_kept_end = e;
      s = e;
    }
    if (last_kept == tail) return false;
    size_t k = last_kept;
    while (std::optional<size_t> a = attribute_end(t, k)) k = *a;
    const bool between = r.begin >= last_kept_end;
    const bool its_attribute = r.begin >= last_kept && r.end <= k;
    if (!between && !its_attribute) return false;
    return is_ident(t, k, "let") && k + 1 < t.size() && t[k + 1].ident() != nullptr &&
           std_view(t[k + 1].ident()->text()) == std_view(t[tail].ident()->text()) &&
           (is_punct(t, k + 2, '=') || is_punct(t, k + 2, ':'));
  }

 public:

 private:
  std::vector<const Trees*> arms_touched() const {
    std::set<const Trees*> out = touched_;
    for (const auto& [offset, site] : index_.sites()) {
      if (site.context == Context::Commas && index_.sequence(*site.trees).list == List::Arms) out.insert(site.trees);
    }
    return std::vector<const Trees*>(out.begin(), out.end());
  }

  // An arm: its trees, its pattern [pattern, guard) and its `=>`.
  struct Arm {
    Part part;
    size_t pattern, guard, arrow;
    bool removed;
  };

  std::vector<Arm> arms_of(const Trees& t) const {
    std::vector<Arm> out;
    for (const Part& p : parts_of(t, List::Arms)) {
      size_t k = p.begin;
      while (std::optional<size_t> a = attribute_end(t, k)) k = *a;
      const size_t pattern = k;
      size_t guard = p.end, arrow = p.end;
      for (; k < p.end; ++k) {
        if (guard == p.end && is_ident(t, k, "if")) guard = k;
        if (is_punct(t, k, '=') && is_joint(t, k) && is_punct(t, k + 1, '>')) {
          arrow = k;
          break;
        }
      }
      if (guard > arrow) guard = arrow;
      out.push_back(Arm{p, pattern, guard, arrow, removals_.removed(t, p.begin, p.end)});
    }
    return out;
  }

  // The literals of a pattern of alternatives of plain literals (decimal
  // numbers, strings, characters), whose equality their text tells; none
  // for any other pattern.
  static std::optional<std::set<std::string>> literals(const Trees& t, size_t b, size_t e) {
    std::set<std::string> out;
    if (is_punct(t, b, '|')) ++b;
    for (size_t k = b; k < e; k += 2) {
      const Literal* l = t[k].literal();
      if (l == nullptr || (k + 1 < e && !is_punct(t, k + 1, '|'))) return std::nullopt;
      const std::string text = std_string(l->text());
      const bool quoted = text.front() == '"' || text.front() == '\'';
      const bool decimal = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!quoted && !(decimal && (text.size() == 1 || text[0] != '0'))) return std::nullopt;
      out.insert(text);
    }
    if (out.empty()) return std::nullopt;
    return out;
  }

  // Whether a pattern binds everything: `_` or a name.
  static bool binds_all(const Trees& t, size_t b, size_t e) {
    if (is_any_ident(t, b, {"ref", "mut"})) ++b;
    if (is_ident(t, b, "mut")) ++b;
    if (e != b + 1) return false;
    if (is_ident(t, b, "_")) return true;
    const Ident* id = t[b].ident();
    if (id == nullptr) return false;
    const std::string name = std_string(id->text());
    return !name.empty() && (name[0] == '_' || (name[0] >= 'a' && name[0] <= 'z')) && !is_keyword(t, b) &&
           name != "true" && name != "false";
  }

  // Whether arm `a` of `t` goes with a selector attribute of its own.
  bool removed_by_attribute(const Trees& t, const Arm& a) const {
    for (const Removals::Removed& r : removals_.all()) {
      if (r.trees == &t && r.begin <= a.part.begin && a.part.end <= r.end && r.cause < text_.size() &&
          text_[r.cause] == '#') {
        return true;
      }
    }
    return false;
  }

  void hold_arm(const Trees& t, const Arm& a, const char* why) {
    holds_.push_back(Held{begin_of(t[a.part.begin]), begin_of(t[a.arrow]), why});
  }

  void review(const Trees& t) {
    if (t.empty()) return;
    std::vector<Arm> arms = arms_of(t);
    // A part without `=>` is no arm: what this is, is not told here.
    if (std::any_of(arms.begin(), arms.end(), [&](const Arm& a) { return a.arrow >= a.part.end || a.arrow >= t.size(); })) return;
    const std::set<size_t>& always = guards_[&t];
    std::vector<bool> held(arms.size(), false);
    for (size_t i = 0; i < arms.size(); ++i) {
      if (arms[i].removed || always.count(arms[i].guard) == 0) continue;
      const std::optional<std::set<std::string>> mine = literals(t, arms[i].pattern, arms[i].guard);
      for (size_t j = i + 1; j < arms.size() && !held[i]; ++j) {
        if (arms[j].removed) continue;
        if (binds_all(t, arms[j].pattern, arms[j].guard) && mine) continue;
        const std::optional<std::set<std::string>> theirs = literals(t, arms[j].pattern, arms[j].guard);
        if (!mine || !theirs) {
          held[i] = true;
          break;
        }
        size_t shared = 0;
        for (const std::string& l : *theirs) shared += mine->count(l);
        if (shared == 0) continue;
        if (shared < theirs->size()) {
          held[i] = true;
          break;
        }
        // Certainly unreachable now: it goes with the guard.
        cause_ = begin_of(t[arms[i].guard]) + 1;
        cause_end_ = cause_ + 1;
        remove_arm(t, arms[j].part.begin, arms[j].part.end);
        arms[j].removed = true;
      }
      if (held[i]) {
        // The arms that would have gone with it stay.
        removals_.drop(begin_of(t[arms[i].guard]), begin_of(t[arms[i].arrow]));
        for (Arm& a : arms) a.removed = removals_.removed(t, a.part.begin, a.part.end);
        hold_arm(t, arms[i], "folding its guard would make a later arm unreachable");
      }
    }
    // One arm left that binds all, for some compiler: clippy's
    // `match_single_binding`. An arm with an attribute that stays may be
    // gone for some compilers (a selector that depends); one without is
    // there for all.
    const bool changed = std::any_of(arms.begin(), arms.end(), [](const Arm& a) { return a.removed; });
    if (!changed) return;
    // After fix, for some compiler: an arm with an attribute that stays may
    // be gone (a selector that depends); one without is there for all.
    const auto lone_after = [&]() {
      size_t certain = 0;
      bool catch_all = false, certain_catch_all = false;
      for (const Arm& a : arms) {
        if (a.removed) continue;
        const bool attributed = a.pattern > a.part.begin && !removals_.removed(t, a.part.begin, a.pattern);
        const bool binds = (a.guard == a.arrow || always.count(a.guard) > 0) && binds_all(t, a.pattern, a.guard);
        catch_all = catch_all || binds;
        if (!attributed) {
          ++certain;
          certain_catch_all = binds;
        }
      }
      return (certain == 0 && catch_all) || (certain == 1 && certain_catch_all);
    };
    // Before fix, for every compiler: only the arms a selector attribute
    // that never holds removes were gone; the guards as written.
    const auto lone_before = [&]() {
      size_t present = 0;
      bool binds = false;
      for (const Arm& a : arms) {
        if (a.removed && removed_by_attribute(t, a)) continue;
        ++present;
        binds = a.guard == a.arrow && binds_all(t, a.pattern, a.guard);
      }
      return present == 1 && binds;
    };
    // Only where fix would make it so: clippy already sees what was so before.
    if (!lone_after() || lone_before()) return;
    for (const Arm& a : arms) {
      if (a.removed || always.count(a.guard) > 0) hold_arm(t, a, "the match would be left with one arm that binds all");
    }
  }


  // The guard `if C` at `at` of the arm whose `=>` is at `arrow`: gone when C
  // holds, the arm gone when it does not.
  void guard(const Trees& t, size_t at, size_t arrow, bool value) {
    if (at == 0) return;
    touched_.insert(&t);
    if (value) {
      guards_[&t].insert(at);
      return add(end_of(t[at - 1]), end_of(t[arrow - 1]), "");
    }
    for (const Part& p : parts_of(t, List::Arms)) {
      if (at < p.end) return remove_arm(t, p.begin, p.end);
    }
  }

  // Removes the arm [start, end) of `t`, with its comma or the one before it.
  void remove_arm(const Trees& t, size_t start, size_t end) {
    removals_.remove(t, start, end, Removal::Part, cause_, cause_end_);
  }

  const std::string& text_;
  const text_host::Source& source_;
  const Index& index_;
  std::vector<Edit>& edits_;
  Removals& removals_;
  std::map<const Trees*, std::map<size_t, Known>> known_;  // by sequence, by first tree
  const Trees* current_ = nullptr;                          // the sequence being folded
  std::set<const Trees*> touched_;                          // arms whose guards were folded
  std::map<std::pair<const Trees*, size_t>, size_t> heads_;  // an `if` that heads its chain now: the chain's first as written
  std::map<const Trees*, std::set<size_t>> guards_;         // the `if` of guards that always hold, by arms
  std::vector<Held> holds_;
  size_t cause_ = 0, cause_end_ = 0;                        // the bytes of the expression being folded
};

}  // namespace

std::vector<Held> fold_constants(const text_host::Source& source, const Index& index, std::vector<Edit>& edits,
                                 const std::vector<Constant>& constants, Removals& removals,
                                 const std::vector<Constant>& simplified) {
  ConstantFolder folder(source, index, edits, removals);
  folder.fold(constants);
  folder.review_operands(simplified);
  return folder.review_matches();
}

}  // namespace cairnmark::fix
