#include "scope.hpp"

#include <cassert>
#include <utility>

#include "attr.hpp"
#include "error.hpp"
#include "expand.hpp"
#include "iter.hpp"
#include "macros.hpp"
#include "msrv.hpp"
#include "text.hpp"
#include "token.hpp"
#include "version.hpp"

namespace cairnmark::scope {

namespace {

// ---- Reading an attribute ---------------------------------------------------

bool is_punct(const TokenTree& tree, char ch) {
  return tree.punct() != nullptr && tree.punct()->as_char() == ch;
}

// The top-level trees of one stream, by index. Every accessor but at()
// answers nullptr (or false) past the end, so a reader can look ahead
// without counting first.
struct Siblings {
  const TokenTree* first = nullptr;
  size_t size = 0;

  const TokenTree& at(size_t i) const {
    assert(i < size);
    return first[i];
  }
  const Ident* ident(size_t i) const { return i < size ? first[i].ident() : nullptr; }
  const Group* group(size_t i) const { return i < size ? first[i].group() : nullptr; }
  bool is_punct(size_t i, char ch) const { return i < size && scope::is_punct(first[i], ch); }
  bool is_group(size_t i, Delimiter delimiter) const {
    const Group* found = group(i);
    return found != nullptr && found->delimiter() == delimiter;
  }
  // Whether trees `i` and `i + 1` are `::`.
  bool is_path_separator(size_t i) const {
    return is_punct(i, ':') && first[i].punct()->spacing() == Spacing::Joint &&
           is_punct(i + 1, ':');
  }
};

// The trees of `trees`, which must outlive the result.
Siblings siblings_of(const TreesRef& trees) {
  if (!trees) return Siblings{};
  return Siblings{trees->data(), trees->size()};
}

// Whether an attribute whose first tree is `first` may name one of our
// macros: `cairnmark`, a `::`, or an invisible group that may hold either.
// Spares a cursor for every other attribute, doc comments included.
bool may_be_ours(const TokenTree& first) {
  if (const Ident* ident = first.ident()) return ident->text() == "cairnmark";
  if (const Group* group = first.group()) return group->delimiter() == Delimiter::None;
  return is_punct(first, ':');
}

// Takes `::`; false when the next tokens are anything else.
bool take_path_separator(IterImpl& iter) {
  Option<TokenTree> first = iter.next();
  if (!first || !is_punct(*first, ':') || first->punct()->spacing() != Spacing::Joint) return false;
  Option<TokenTree> second = iter.next();
  return second && is_punct(*second, ':');
}

// An attribute naming one of our macros: the name, and what the compiler
// would pass the macro as its arguments.
struct Path {
  String name;
  TokenStream args;
};

// Reads `[::]cairnmark::NAME`, then at most one delimited group, to the end
// of `iter`, into `path`; false when the attribute has any other shape.
bool read_path(IterImpl& iter, Path& path) {
  const TokenTree* first = iter.peek();
  if (first != nullptr && first->punct() != nullptr && !take_path_separator(iter)) {
    return false;
  }
  if (!parse_optional_keyword(iter, "cairnmark") || !take_path_separator(iter)) return false;
  Option<TokenTree> name = iter.next();
  if (!name || name->ident() == nullptr) return false;
  if (Option<TokenTree> rest = iter.next()) {
    const Group* group = rest->group();
    if (group == nullptr || iter.peek() != nullptr) return false;
    path.args = group->stream();
  }
  path.name = name->ident()->text();
  return true;
}

// Whether `word` is one of `words`, a list that ends with nullptr.
bool is_one_of(Str word, const char* const* words) {
  for (; *words != nullptr; ++words) {
    if (word == *words) return true;
  }
  return false;
}

bool is_selector_keyword(Str name) { return macros::is_keyword(name); }

// The last segments of a path that read_foreign reports.
bool is_selector_or_attr(Str name) { return is_selector_keyword(name) || name == "attr"; }

// ---- A selector under another path -------------------------------------------

// A selector keyword or `attr` as the last segment of an attribute's path
// that does not start with `cairnmark`: `#[since(1.70)]` after a `use`,
// `#[cm::since(1.70)]` under a renamed crate. `scope` does not rewrite these.
struct Foreign {
  Str name;               // in the trees read
  bool qualified;         // more than one segment, or a leading `::`
  bool has_args;
};

// Tools whose attributes the compiler accepts anywhere (`#[rustfmt::skip]`).
const char* const TOOLS[] = {"rustfmt", "clippy", "rustdoc", "diagnostic", nullptr};

// Reads `[::]a::b::NAME` and at most one group from `trees`, the contents of
// an attribute's brackets; a Foreign when NAME is a selector keyword or
// `attr` and the path neither starts with `cairnmark` nor names a tool.
Option<Foreign> read_foreign(const Siblings& trees) {
  size_t i = 0;
  bool qualified = false;
  if (trees.is_path_separator(0)) {
    qualified = true;
    i = 2;
  }
  const Ident* first = trees.ident(i);
  if (first == nullptr || first->text() == "cairnmark" || is_one_of(first->text(), TOOLS)) {
    return none;
  }
  const Ident* last = first;
  for (++i; trees.is_path_separator(i); i += 3) {
    last = trees.ident(i + 2);
    if (last == nullptr) return none;
    qualified = true;
  }
  const bool has_args = i < trees.size;
  if (has_args && (trees.group(i) == nullptr || i + 1 != trees.size)) return none;
  if (!is_selector_or_attr(last->text())) return none;
  return Foreign{last->text(), qualified, has_args};
}

// ---- Writing an attribute ---------------------------------------------------

Group group_at(Delimiter delimiter, TokenStream stream, Span span) {
  Group group = Group::new_(delimiter, std::move(stream));
  group.set_span(span);
  return group;
}

// `NAME(args)`: the name and the parentheses at `span`, `args` as they are.
TokenStream call(const char* name, TokenStream args, Span span) {
  Vec<TokenTree> trees;
  trees.reserve(2);
  trees.push_back(Ident::new_(name, span));
  trees.push_back(group_at(Delimiter::Parenthesis, std::move(args), span));
  return TokenStream(std::move(trees));
}

// `cfg(all())` or `cfg(any())`, every tree at `span`.
TokenStream cfg_contents(bool holds, Span span) {
  return call("cfg", call(holds ? "all" : "any", TokenStream(), span), span);
}

// `cfg_attr(all(), <attrs>)`: the new trees at `span`, the attributes with
// their own spans.
TokenStream cfg_attr_contents(TokenStream attrs, Span span) {
  TokenStream list = call("all", TokenStream(), span);
  Punct comma = Punct::new_(',', Spacing::Alone);
  comma.set_span(span);
  list.extend(std::move(comma));
  list.extend(std::move(attrs));
  return call("cfg_attr", std::move(list), span);
}

// ---- Deciding ---------------------------------------------------------------

// What becomes of one attribute: kept as written, its bracket contents
// replaced, or removed with its `#` (and `!`).
struct Rewrite {
  enum class Kind { Keep, Replace, Remove };
  Kind kind = Kind::Keep;
  TokenStream contents;  // Replace: the new contents of the brackets
  // Replace, for a selector that holds: clippy's MSRV attribute for what it
  // keeps (maybe empty), written after it where the position takes one.
  TokenStream msrv;
};

// The deciders below are handed a Keep and change it where the attribute is
// ours, so that they return no more than an error.

// An `attr` attribute with arguments `args`, its brackets at `span`.
Result<void> rewrite_attr(TokenStream args, Span span, Rewrite& rewrite) {
  Result<Args> parsed = attr::parse(std::move(args));
  if (!parsed.ok()) return Error::relocate_call_site(parsed.take_error(), span);
  Args& attr_args = parsed.value();
  if (attr_args.then.kind() == Then::Kind::Const) return {};
  if (!attr_args.condition.eval(COMPILER_VERSION)) {
    rewrite.kind = Rewrite::Kind::Remove;
    return {};
  }
  rewrite.kind = Rewrite::Kind::Replace;
  rewrite.contents = cfg_attr_contents(std::move(attr_args.then).take_attrs(), span);
  return {};
}

// Sets `rewrite` to what the attribute with brackets `bracket`, holding
// `contents`, becomes. Fails with the error of a malformed selector or `attr`
// list, its call-site spans moved to the brackets.
Result<void> rewrite_of(const Group& bracket, const Siblings& contents, Rewrite& rewrite) {
  if (contents.size == 0 || !may_be_ours(contents.at(0))) return {};
  IterImpl iter = iter::new_(bracket.stream());
  Path path;
  if (!read_path(iter, path)) return {};
  const String& name = path.name;
  if (name == "attr") return rewrite_attr(std::move(path.args), bracket.span(), rewrite);
  if (!is_selector_keyword(name)) return {};
  Result<Expr> selector = expand::try_selector(name, std::move(path.args));
  if (!selector.ok()) return Error::relocate_call_site(selector.take_error(), bracket.span());
  const bool holds = selector.value().eval(COMPILER_VERSION);
  rewrite.kind = Rewrite::Kind::Replace;
  rewrite.contents = cfg_contents(holds, bracket.span());
  if (holds) rewrite.msrv = msrv::attribute(selector.value());
  return {};
}

// ---- Walking ----------------------------------------------------------------

// One stream being walked: its trees, the next one to look at and, once
// something in it has been rewritten, its output so far. Until then the
// output is the trees themselves, and nothing is copied.
struct Frame {
  Frame(TreesRef held, Delimiter group_delimiter, Span group_span)
      : owner(std::move(held)),
        trees(siblings_of(owner)),
        delimiter(group_delimiter),
        span(group_span) {}

  TreesRef owner;        // keeps the trees alive; their storage moves with it
  Siblings trees;        // owner's trees
  Delimiter delimiter;   // of the group whose contents the trees are
  Span span;             // of that group
  size_t next = 0;       // the tree to look at next
  bool changed = false;  // whether `out` is the output (see diverge)
  Vec<TokenTree> out;
};

// Tree `i` goes out as it came.
void pass(Frame& frame, size_t i) {
  if (frame.changed) frame.out.push_back(frame.trees.at(i));
}

// From here on the output differs from the trees: it starts as the trees
// before `i`, unchanged.
void diverge(Frame& frame, size_t i) {
  if (frame.changed) return;
  frame.out.reserve(frame.trees.size);
  for (size_t k = 0; k < i; ++k) frame.out.push_back(frame.trees.at(k));
  frame.changed = true;
}

// The index of the brackets of an attribute starting with the `#` at `i`
// (`#[...]` or `#![...]`), or nothing when there is none.
Option<size_t> attribute_at(const Siblings& trees, size_t i) {
  if (!trees.is_punct(i, '#')) return none;
  size_t j = i + 1;
  if (trees.is_punct(j, '!')) ++j;
  if (trees.is_group(j, Delimiter::Bracket)) return j;
  return none;
}

// The words that start a `let` statement or an item.
const char* const MSRV_KEYWORDS[] = {"let",   "fn",   "pub",    "struct",      "enum",
                                     "union", "impl", "mod",    "trait",       "static",
                                     "type",  "use",  "extern", "macro_rules", nullptr};

// Whether the tree after an attribute, at `k`, starts a statement or an item
// that takes clippy's MSRV attribute as its only other outer attribute: `let`
// or an item's first keyword, but not a block expression (`unsafe {`,
// `const {`, `async {`), where the compiler takes no attribute but `cfg`,
// and not after further attributes, which might carry an MSRV of their own.
bool takes_msrv_at(const Siblings& trees, size_t k) {
  const Ident* ident = trees.ident(k);
  if (ident == nullptr) return false;
  const String& word = ident->text();
  if (is_one_of(word, MSRV_KEYWORDS)) return true;
  if (word == "const" || word == "unsafe" || word == "async") {
    return !trees.is_group(k + 1, Delimiter::Brace);
  }
  return false;
}

// What follows an outer attribute, as far as the trees tell: a `let`
// statement, something that may be an item (where an attribute macro of
// another crate may stand), or something that cannot be one (a field, a
// variant, a match arm, a parameter, an expression).
enum class Place { Let, MaybeItem, NotItem };

const char* const ITEM_WORDS[] = {"fn",          "pub",   "struct", "enum",  "union",   "impl",
                                  "mod",         "trait", "static", "type",  "use",     "extern",
                                  "macro_rules", "const", "unsafe", "async", "default", "auto",
                                  "safe",        "crate", "self",   "super", nullptr};

bool is_item_word(Str word) { return is_one_of(word, ITEM_WORDS); }

// The place at `k`, after further outer attributes and a visibility.
Place place_at(const Siblings& trees, size_t k) {
  while (k < trees.size) {
    Option<size_t> brackets = attribute_at(trees, k);
    if (!brackets || *brackets != k + 1) break;
    k = *brackets + 1;
  }
  if (k >= trees.size) return Place::MaybeItem;
  if (const Group* group = trees.group(k)) {
    // An invisible group may be a whole item from a macro fragment.
    return group->delimiter() == Delimiter::None ? Place::MaybeItem : Place::NotItem;
  }
  // `::path::m! {..}`, and a fragment in a `macro_rules!` body (`$vis fn`).
  if (trees.is_punct(k, ':') || trees.is_punct(k, '$')) return Place::MaybeItem;
  const Ident* ident = trees.ident(k);
  if (ident == nullptr) return Place::NotItem;
  const String& word = ident->text();
  if (word == "let") return Place::Let;
  if (word == "pub") {
    // `pub x: u8` and `pub u8` are fields, `pub fn` an item.
    size_t next = k + 1;
    if (trees.is_group(next, Delimiter::Parenthesis)) ++next;
    const Ident* after = trees.ident(next);
    return after != nullptr && !is_item_word(after->text()) ? Place::NotItem : Place::MaybeItem;
  }
  if (is_item_word(word)) return Place::MaybeItem;
  // `m! {..}` and `path::m! {..}` may be items.
  if (trees.is_punct(k + 1, '!') || trees.is_path_separator(k + 1)) return Place::MaybeItem;
  return Place::NotItem;
}

// "write `#[cairnmark::since(..)]`: ...", the path `scope` would rewrite.
String foreign_message(const Foreign& foreign) {
  String message = "write `#[cairnmark::";
  message += foreign.name;
  if (foreign.has_args) message += "(..)";
  message += "]`: `scope` rewrites only the attributes that name `cairnmark`";
  return message;
}

// Fails when the outer attribute with brackets at `j`, holding `contents`,
// names a selector by another path where no attribute macro can work:
// `#[cm::since(1.70)]` on anything but an item, and `#[since(1.70)]` on a
// `let` statement. Elsewhere a one-word `since` may be a derive's helper
// attribute on a field, and on an item another crate's macro, so those stay
// as written.
Result<void> check_foreign(const Frame& frame, size_t j, const Siblings& contents) {
  const Group& bracket = *frame.trees.at(j).group();
  Option<Foreign> foreign = read_foreign(contents);
  if (!foreign) return {};
  const Place place = place_at(frame.trees, j + 1);
  if (place == Place::MaybeItem || (!foreign->qualified && place != Place::Let)) return {};
  return Error::group(bracket, foreign_message(*foreign));
}

// Applies `rewrite` to the attribute from `i` to its brackets at `j`, moving
// its tokens out.
void apply(Frame& frame, size_t i, size_t j, Rewrite& rewrite) {
  if (rewrite.kind == Rewrite::Kind::Keep) {
    pass(frame, i);
    frame.next = i + 1;  // the brackets are walked like any group
    return;
  }
  diverge(frame, i);
  if (rewrite.kind == Rewrite::Kind::Replace) {
    for (size_t k = i; k < j; ++k) frame.out.push_back(frame.trees.at(k));  // `#` and `!`
    frame.out.push_back(
        group_at(Delimiter::Bracket, std::move(rewrite.contents), frame.trees.at(j).span()));
    const bool outer = j == i + 1;
    if (outer && !rewrite.msrv.is_empty() && takes_msrv_at(frame.trees, j + 1)) {
      for (TokenStream::Iter it = rewrite.msrv.into_iter(); Option<TokenTree> tree = it.next();) {
        frame.out.push_back(std::move(*tree));
      }
    }
  }
  frame.next = j + 1;
}

// Ends the innermost frame: its group goes out rebuilt into the frame below
// if anything in it was rewritten, as it came otherwise.
void leave(Vec<Frame>& stack) {
  Frame& done = stack.back();
  Frame& parent = stack[stack.size() - 2];
  size_t index = parent.next - 1;
  if (!done.changed) {
    pass(parent, index);
  } else {
    diverge(parent, index);
    parent.out.push_back(group_at(done.delimiter, TokenStream(std::move(done.out)), done.span));
  }
  stack.pop_back();
}

// Looks at the next tree of the innermost frame: rewrites the attribute
// starting there, enters the group there, or passes the tree on.
Result<void> step(Vec<Frame>& stack) {
  Frame& frame = stack.back();
  size_t i = frame.next;
  if (Option<size_t> brackets = attribute_at(frame.trees, i)) {
    const Group& bracket = *frame.trees.at(*brackets).group();
    TreesRef held = bracket.stream().trees();
    const Siblings contents = siblings_of(held);
    Rewrite rewrite;
    CM_TRY(rewrite_of(bracket, contents, rewrite));
    if (rewrite.kind == Rewrite::Kind::Keep && *brackets == i + 1) {
      CM_TRY(check_foreign(frame, *brackets, contents));
    }
    apply(frame, i, *brackets, rewrite);
    return {};
  }
  frame.next = i + 1;
  const Group* group = frame.trees.group(i);
  if (group == nullptr || group->stream().is_empty()) {
    pass(frame, i);
    return {};
  }
  // A frame over the group's contents; `frame` may move.
  stack.push_back(Frame(group->stream().trees(), group->delimiter(), group->span()));
  return {};
}

// Whether `c` may be part of an identifier.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether printed text may hold an attribute read_foreign finds: a selector
// keyword or `attr` as a whole word right after a `[` or a `::`, spaces
// between. Other brackets and paths (`a[all]`, `x::any`) only cost a walk.
bool may_name_selector(Str text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[' && !(text[i] == ':' && i > 0 && text[i - 1] == ':')) continue;
    size_t start = i + 1;
    while (start < text.size() && text[start] == ' ') ++start;
    size_t end = start;
    while (end < text.size() && is_word_char(text[end])) ++end;
    if (end == start) continue;
    if (is_selector_or_attr(text.substr(start, end - start))) return true;
  }
  return false;
}

}  // namespace

Result<TokenStream> try_rewrite(TokenStream args, TokenStream item) {
  if (!args.is_empty()) {
    return Error::group(Group::new_(Delimiter::Parenthesis, std::move(args)), "unexpected token");
  }
  // Every attribute rewritten names `cairnmark`, every one rejected ends its
  // path with a selector keyword, and an item the compiler still holds can be
  // printed in one call: when its text has neither, the item goes back
  // without one of its tokens read.
  if (Option<String> text = item.host_text()) {
    if (text->find("cairnmark") == Str::npos && !may_name_selector(*text)) return item;
  }
  Vec<Frame> stack;
  stack.push_back(Frame(item.trees(), Delimiter::None, Span::call_site()));
  for (;;) {
    const Frame& top = stack.back();
    if (top.next < top.trees.size) {
      CM_TRY(step(stack));
      continue;
    }
    if (stack.size() > 1) {
      leave(stack);
      continue;
    }
    if (!top.changed) return item;
    return TokenStream(std::move(stack.back().out));
  }
}

}  // namespace cairnmark::scope
