#include "simplify.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "expand.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "shapes.hpp"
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
    std::vector<Folded> kept;
    bool changed = false;
    for (size_t k = 0; k < node.operands.size(); ++k) {
      const Expr& child = is_not ? expr.child() : expr.children()[k];
      Folded f = fold(child, node_of(node.operands[k]));
      if (f.verdict == neutral) {
        changed = true;
        continue;
      }
      changed = changed || f.changed;
      kept.push_back(std::move(f));
    }
    if (!changed) return out;
    out.changed = true;
    if (is_not) {
      out.text = "not(" + kept[0].text + ")";
    } else if (kept.size() == 1) {
      out.text = kept[0].text;
    } else {
      out.text = node.keyword + "(";
      for (size_t k = 0; k < kept.size(); ++k) out.text += (k > 0 ? ", " : "") + kept[k].text;
      out.text += ")";
    }
    return out;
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

Simplified result(const Folded& f) { return Simplified{f.verdict, f.changed, f.changed ? f.text : ""}; }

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
