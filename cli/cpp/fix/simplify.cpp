#include "fix/simplify.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "expand.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "scan/shapes.hpp"
#include "std_text.hpp"

namespace cairnmark::simplify {

namespace {

using shapes::Trees;
using shapes::trees_of;

bool is_comma(const TokenTree& tree) { return tree.punct() != nullptr && tree.punct()->as_char() == ','; }

// The comma-separated parts of `trees`, a trailing comma allowed.
std::vector<Trees> split(const Trees& trees) {
  std::vector<Trees> parts(1);
  for (const TokenTree& tree : trees) {
    if (is_comma(tree)) {
      parts.emplace_back();
    } else {
      parts.back().push_back(tree);
    }
  }
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

// One selector's tokens: a keyword and, for `not`, `any` and `all`, its
// operands' tokens.
struct Node {
  std::string keyword;
  std::vector<Trees> operands;  // none for a leaf
  Span first;
  Span last;
};

// A folded part: its answer when decided, else its text, and whether that
// text is the user's own unchanged.
struct Folded {
  range::Verdict verdict;
  bool changed = false;
  std::string text;
  bool same_keyword = false;  // changed, and still `not`, `any` or `all` as written
};

// An operand of `not`, `any` or `all`, folded, and where it stands in the
// text of its node.
struct Operand {
  Folded folded;
  bool dropped;  // decided to the answer that leaves the rest unchanged
  size_t begin, end;
};

class Folder {
 public:
  Folder(ReleaseNumber floor, const TextOf& text_of) : floor_(floor), text_of_(text_of) {}

  // Folds the selector `tokens`; `expr` is what they parse to.
  Folded fold(const Expr& expr, const Node& node) const {
    Folded out{range::analyze(expr, floor_).verdict, false, ""};
    if (out.verdict != range::Verdict::Depends) return out;
    out.text = text_of_(node.first, node.last);
    const bool is_not = node.keyword == "not";
    if (!is_not && node.keyword != "any" && node.keyword != "all") return out;
    // An operand decided to this answer leaves the rest unchanged.
    const range::Verdict neutral = node.keyword == "all" ? range::Verdict::Always : range::Verdict::Never;
    std::vector<Operand> operands;
    bool changed = false;
    size_t kept = 0;
    for (size_t k = 0; k < node.operands.size(); ++k) {
      const Expr& child = is_not ? expr.child() : expr.children()[k];
      const Node operand = node_of(node.operands[k]);
      Operand o{fold(child, operand), false, at(node, operand.first, false), at(node, operand.last, true)};
      o.dropped = o.folded.verdict == neutral;
      changed = changed || o.dropped || o.folded.changed;
      if (!o.dropped) ++kept;
      operands.push_back(std::move(o));
    }
    if (!changed) return out;
    out.changed = true;
    out.same_keyword = is_not || kept > 1;
    if (!out.same_keyword) {
      for (const Operand& o : operands) {
        if (!o.dropped) out.text = o.folded.text;
      }
      return out;
    }
    out.text = without_dropped(out.text, operands);
    return out;
  }

  // The offset in the text of `node` of the start (or with `end`, the end)
  // of the token spanned `span` inside it.
  size_t at(const Node& node, Span span, bool end) const {
    const size_t through = text_of_(node.first, span).size();
    return end ? through : through - text_of_(span, span).size();
  }

  // The node's text `text` with each dropped operand cut out with the
  // spacing up to the next one (those at the end from the end of the last
  // one kept, so that a trailing comma and the closing line stay), and each
  // changed one replaced by its new text: the user's layout of the rest kept.
  static std::string without_dropped(const std::string& text, const std::vector<Operand>& operands) {
    size_t last_kept = 0;
    for (size_t k = 0; k < operands.size(); ++k) {
      if (!operands[k].dropped) last_kept = k;
    }
    std::string out;
    size_t from = 0;
    for (size_t k = 0; k < operands.size(); ++k) {
      const Operand& o = operands[k];
      if (o.dropped && k > last_kept) {
        out += text.substr(from, operands[last_kept].end - from);
        from = operands.back().end;
        break;
      }
      if (o.dropped) {
        out += text.substr(from, o.begin - from);
        from = operands[k + 1].begin;
      } else if (o.folded.changed) {
        out += text.substr(from, o.begin - from) + o.folded.text;
        from = o.end;
      }
    }
    return out + text.substr(from);
  }

  // The node of a selector's tokens: a keyword, then its group if any.
  static Node node_of(const Trees& tokens) {
    Node node{"", {}, tokens.front().span(), tokens.back().span()};
    if (const Ident* id = tokens.front().ident()) node.keyword = std_string(id->text());
    const bool operator_ = node.keyword == "not" || node.keyword == "any" || node.keyword == "all";
    if (operator_ && tokens.size() > 1 && tokens[1].group() != nullptr) {
      node.operands = split(trees_of(tokens[1].group()->stream()));
    }
    return node;
  }

 private:
  ReleaseNumber floor_;
  const TextOf& text_of_;
};

Simplified result(const Folded& f) {
  return Simplified{f.verdict, f.changed, f.changed ? f.text : "", f.changed && f.same_keyword};
}

}  // namespace

Simplified simplify(const TokenStream& selector, ReleaseNumber floor, const TextOf& text_of) {
  IterImpl iter = iter::new_(selector);
  Result<Expr> expr = expr::parse(iter);
  const Trees tokens = trees_of(selector);
  if (!expr.ok() || tokens.empty()) return Simplified{range::Verdict::Depends, false, ""};
  const Folder folder(floor, text_of);
  return result(folder.fold(expr.value(), Folder::node_of(tokens)));
}

Simplified simplify_attribute(const std::string& macro, const TokenStream& args, ReleaseNumber floor,
                              const TextOf& text_of) {
  Result<Expr> expr = expand::try_selector(macro, args);
  if (!expr.ok()) return Simplified{range::Verdict::Depends, false, ""};
  const Trees inner = trees_of(args);
  Node node{macro, {}, Span::call_site(), Span::call_site()};
  if (!inner.empty()) {
    node.first = inner.front().span();
    node.last = inner.back().span();
  }
  if (macro == "not" || macro == "any" || macro == "all") node.operands = split(inner);
  const Folder folder(floor, text_of);
  Folded f = folder.fold(expr.value(), node);
  // Unchanged, the attribute is left as written; its text is not needed.
  return result(f);
}

}  // namespace cairnmark::simplify
