#include "uses.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "attr.hpp"
#include "constfn.hpp"
#include "expand.hpp"
#include "iter.hpp"
#include "token.hpp"

namespace cairnmark::uses {

namespace {

constexpr const char* CRATE = "cairnmark";
// The macros written as attributes, and the one written as `name!(...)`.
const char* const ATTRIBUTE_MACROS[] = {"stable", "beta", "nightly", "since", "before",
                                        "not",    "any",  "all",     "attr"};
constexpr const char* BANG_MACRO = "cfg";
// Every name a glob import of the crate brings, the macros above and `scope`.
const char* const CRATE_NAMES[] = {"stable", "beta", "nightly", "since", "before", "not",
                                   "any",    "all",  "attr",    "cfg",   "scope"};

bool is_attribute_macro(const std::string& name) {
  return std::any_of(std::begin(ATTRIBUTE_MACROS), std::end(ATTRIBUTE_MACROS),
                     [&](const char* m) { return name == m; });
}

// ---- Names in scope ---------------------------------------------------------

// What a name stands for: the crate itself (an empty macro name) or one of
// its items.
struct Target {
  std::string item;  // "" for the crate
};

// The `use` bindings of the enclosing blocks, innermost last.
using Scope = std::vector<std::map<std::string, Target>>;

std::optional<Target> lookup(const Scope& scope, const std::string& name) {
  for (auto level = scope.rbegin(); level != scope.rend(); ++level) {
    auto found = level->find(name);
    if (found != level->end()) return found->second;
  }
  return std::nullopt;
}

// A path written `a::b::c`, with or without a leading `::`.
struct Path {
  bool global = false;
  std::vector<std::string> segments;
};

// What `path` names in `scope`: the crate, one of its items, or nothing of it.
std::optional<Target> resolve(const Scope& scope, const Path& path) {
  if (path.segments.empty()) return std::nullopt;
  const std::string& first = path.segments[0];
  std::optional<Target> head;
  if (first == CRATE) {
    head = Target{""};
  } else if (!path.global) {
    head = lookup(scope, first);
  }
  if (!head) return std::nullopt;
  if (path.segments.size() == 1) return head;
  if (path.segments.size() == 2 && head->item.empty()) return Target{path.segments[1]};
  return std::nullopt;
}

// ---- Token shapes -----------------------------------------------------------

using Trees = std::vector<TokenTree>;

Trees trees_of(const TokenStream& stream) {
  Trees out;
  TokenStream::Iter it = stream.into_iter();
  while (std::optional<TokenTree> tree = it.next()) out.push_back(std::move(*tree));
  return out;
}

bool is_punct(const Trees& t, size_t i, char ch) {
  return i < t.size() && t[i].punct() != nullptr && t[i].punct()->as_char() == ch;
}

bool is_ident(const Trees& t, size_t i, const char* text = nullptr) {
  return i < t.size() && t[i].ident() != nullptr && (text == nullptr || t[i].ident()->text() == text);
}

// `::` at `i`: a joint `:` and another `:`.
bool is_path_sep(const Trees& t, size_t i) {
  return is_punct(t, i, ':') && t[i].punct()->spacing() == Spacing::Joint && is_punct(t, i + 1, ':');
}

const Group* group_at(const Trees& t, size_t i) {
  return i < t.size() ? t[i].group() : nullptr;
}

bool is_delimited(const Group* g) { return g != nullptr && g->delimiter() != Delimiter::None; }

// Reads a path at `i`; on success `i` stands after it.
std::optional<Path> read_path(const Trees& t, size_t& i) {
  size_t at = i;
  Path path;
  if (is_path_sep(t, at)) {
    path.global = true;
    at += 2;
  }
  if (!is_ident(t, at)) return std::nullopt;
  path.segments.push_back(t[at++].ident()->text());
  while (is_path_sep(t, at) && is_ident(t, at + 2)) {
    path.segments.push_back(t[at + 2].ident()->text());
    at += 3;
  }
  i = at;
  return path;
}

// ---- `use` declarations -----------------------------------------------------

// Binds `name` to what `full` names, if it is the crate or one of its items.
void bind(std::map<std::string, Target>& level, const Scope& scope, const std::string& name,
          const Path& full) {
  if (name == "_") return;
  if (std::optional<Target> target = resolve(scope, full)) level[name] = *target;
}

// Reads one use tree at `i` under `prefix`, `depth` brace groups deep,
// adding its bindings; `i` stands after it. Gives up (binding nothing more)
// at a shape it does not know, or past MAX_NESTING groups.
void read_use_tree(const Trees& t, size_t& i, Path prefix, std::map<std::string, Target>& level,
                   const Scope& scope, size_t depth) {
  if (depth > MAX_NESTING) return;
  if (is_path_sep(t, i)) {
    if (prefix.segments.empty()) prefix.global = true;
    i += 2;
  }
  if (is_punct(t, i, '*')) {
    ++i;
    if (resolve(scope, prefix) && resolve(scope, prefix)->item.empty()) {
      for (const char* name : CRATE_NAMES) level.emplace(name, Target{name});
    }
    return;
  }
  if (const Group* g = group_at(t, i); g && g->delimiter() == Delimiter::Brace) {
    ++i;
    Trees inner = trees_of(g->stream());
    size_t j = 0;
    while (j < inner.size()) {
      read_use_tree(inner, j, prefix, level, scope, depth + 1);
      while (j < inner.size() && !is_punct(inner, j, ',')) ++j;  // skip what was not understood
      ++j;
    }
    return;
  }
  if (!is_ident(t, i)) return;
  // Segments up to a `::{`, `::*`, `as` or the end.
  Path full = prefix;
  while (is_ident(t, i)) {
    full.segments.push_back(t[i].ident()->text());
    ++i;
    if (!is_path_sep(t, i)) break;
    if (is_ident(t, i + 2)) i += 2;
    else return read_use_tree(t, i, full, level, scope, depth);
  }
  std::string name = full.segments.back();
  if (name == "self" && full.segments.size() > 1) {
    full.segments.pop_back();
    name = full.segments.back();
  }
  if (is_ident(t, i, "as") && is_ident(t, i + 1)) {
    name = t[i + 1].ident()->text();
    i += 2;
  }
  bind(level, scope, name, full);
}

// The bindings of the `use` and `extern crate` declarations directly in `t`.
std::map<std::string, Target> read_imports(const Trees& t, const Scope& scope) {
  std::map<std::string, Target> level;
  for (size_t i = 0; i < t.size(); ++i) {
    if (is_ident(t, i, "use")) {
      size_t j = i + 1;
      read_use_tree(t, j, Path{}, level, scope, 0);
    } else if (is_ident(t, i, "extern") && is_ident(t, i + 1, "crate") &&
               is_ident(t, i + 2, CRATE) && is_ident(t, i + 3, "as") && is_ident(t, i + 4)) {
      level[t[i + 4].ident()->text()] = Target{""};
    }
  }
  return level;
}

// ---- Finding uses -----------------------------------------------------------

// The item after an attribute that ends at `i`: up to and with its first
// top-level `;` or brace group.
TokenStream item_after(const Trees& t, size_t i) {
  TokenStream item;
  for (; i < t.size(); ++i) {
    item.extend(t[i]);
    const Group* g = t[i].group();
    if (is_punct(t, i, ';') || (g && g->delimiter() == Delimiter::Brace)) break;
  }
  return item;
}

class Finder {
 public:
  Found take() && { return Found{std::move(uses_), too_deep_}; }

  // Walks `stream`, `depth` groups deep, with the bindings of `scope` and
  // its own declarations.
  void walk(const TokenStream& stream, Scope scope, size_t depth) {
    if (depth > MAX_NESTING) {
      too_deep_ = true;
      return;
    }
    const Trees t = trees_of(stream);
    scope.push_back(read_imports(t, scope));
    for (size_t i = 0; i < t.size();) {
      if (const Group* g = t[i].group()) {
        // A nested module does not see the `use`s around it.
        const bool module = g->delimiter() == Delimiter::Brace && i >= 2 &&
                            is_ident(t, i - 1) && is_ident(t, i - 2, "mod");
        walk(g->stream(), module ? Scope{} : scope, depth + 1);
        ++i;
      } else if (is_punct(t, i, '#') && group_at(t, i + 1) &&
                 group_at(t, i + 1)->delimiter() == Delimiter::Bracket) {
        attribute(t, i, scope);
        i += 2;
      } else if (std::optional<Path> path = read_path(t, i /* advanced past the path */)) {
        macro_call(t, i, *path, scope);
      } else {
        ++i;
      }
    }
  }

 private:
  // `#[path args]` at `i`.
  void attribute(const Trees& t, size_t i, const Scope& scope) {
    const Group& bracket = *t[i + 1].group();
    const Trees inside = trees_of(bracket.stream());
    size_t j = 0;
    std::optional<Path> path = read_path(inside, j);
    if (!path) return;
    std::optional<Target> target = resolve(scope, *path);
    if (!target || !is_attribute_macro(target->item)) return;
    TokenStream args;
    if (j < inside.size()) {
      const Group* g = group_at(inside, j);
      if (!is_delimited(g) || j + 1 != inside.size()) return;  // `= value` or stray tokens
      args = g->stream();
    }
    uses_.push_back(Use{target->item, Form::Attribute, t[i].span(), bracket.span(), args,
                        item_after(t, i + 2)});
  }

  // A path that ended just before `i`: `path!(...)` when it names cfg.
  void macro_call(const Trees& t, size_t& i, const Path& path, const Scope& scope) {
    if (!is_punct(t, i, '!') || !is_delimited(group_at(t, i + 1))) return;
    std::optional<Target> target = resolve(scope, path);
    if (!target || target->item != BANG_MACRO) return;
    const size_t first = i - path_length(path);
    const Group& args = *t[i + 1].group();
    uses_.push_back(Use{BANG_MACRO, Form::Cfg, t[first].span(), args.span(), args.stream(), {}});
    i += 2;
  }

  // How many trees `path` took.
  static size_t path_length(const Path& path) {
    return (path.global ? 2 : 0) + 3 * path.segments.size() - 2;
  }

  std::vector<Use> uses_;
  bool too_deep_ = false;
};

// ---- Reading selectors ------------------------------------------------------

// The message and spans of `error`, read back from its compile_error form.
Diagnostic diagnostic(Error error) {
  const Trees out = trees_of(into_compile_error(std::move(error)));
  Diagnostic d{"", Span::call_site(), Span::call_site()};
  if (out.size() != 3 || out[2].group() == nullptr) return d;
  d.begin = out[0].span();
  d.end = out[2].span();
  const Trees body = trees_of(out[2].group()->stream());
  if (body.size() == 1 && body[0].literal() && body[0].literal()->string_value()) {
    d.message = *body[0].literal()->string_value();
  }
  return d;
}

// The tokens of `args` before its first top-level comma.
TokenStream first_argument(const TokenStream& args) {
  TokenStream out;
  for (const TokenTree& tree : trees_of(args)) {
    if (tree.punct() && tree.punct()->as_char() == ',') break;
    out.extend(tree);
  }
  return out;
}

bool is_word(const TokenTree& tree) { return tree.ident() != nullptr || tree.literal() != nullptr; }

// Prints `stream` at `depth` groups deep; deeper than MAX_NESTING a group's
// contents are shown as `...`.
void print(const TokenStream& stream, std::string& out, size_t depth) {
  if (depth > MAX_NESTING) {
    out += "...";
    return;
  }
  const Trees t = trees_of(stream);
  for (size_t i = 0; i < t.size(); ++i) {
    if (i > 0 && is_word(t[i - 1]) && is_word(t[i])) out += ' ';
    if (const Group* g = t[i].group()) {
      const char* delims = g->delimiter() == Delimiter::Parenthesis ? "()"
                           : g->delimiter() == Delimiter::Bracket   ? "[]"
                           : g->delimiter() == Delimiter::Brace     ? "{}"
                                                                    : "";
      if (*delims) out += delims[0];
      print(g->stream(), out, depth + 1);
      if (*delims) out += delims[1];
    } else if (const Punct* p = t[i].punct()) {
      out += p->as_char();
      if (p->as_char() == ',' && i + 1 < t.size()) out += ' ';
    } else if (const Ident* id = t[i].ident()) {
      out += id->text();
    } else {
      out += t[i].literal()->text();
    }
  }
}

}  // namespace

Found find(const TokenStream& file) {
  Finder finder;
  finder.walk(file, Scope{}, 0);
  return std::move(finder).take();
}

std::string normalised(const TokenStream& stream) {
  std::string out;
  print(stream, out, 0);
  return out;
}

Reading read(const Use& use) {
  Reading r;
  if (use.form == Form::Cfg) {
    r.text = normalised(use.args);
    IterImpl iter = iter::new_(use.args);
    Result<Expr> selector = expr::parse(iter);
    if (!selector.ok()) {
      r.error = diagnostic(selector.take_error());
    } else if (Result<void> end = parse_end(iter); !end.ok()) {
      r.error = diagnostic(end.take_error());
    } else {
      r.selector = selector.take();
    }
    return r;
  }
  if (use.macro == "attr") {
    r.text = normalised(first_argument(use.args));
    Result<Args> args = attr::parse(use.args);
    if (!args.ok()) {
      r.error = diagnostic(args.take_error());
      return r;
    }
    Args parsed = args.take();
    if (parsed.then.kind() == Then::Kind::Const) r.const_span = parsed.then.const_span();
    r.selector = std::move(parsed.condition);
    return r;
  }
  r.text = use.macro;
  if (!use.args.is_empty()) r.text += "(" + normalised(use.args) + ")";
  Result<Expr> selector = expand::try_selector(use.macro, use.args);
  if (selector.ok()) {
    r.selector = selector.take();
  } else {
    r.error = diagnostic(selector.take_error());
  }
  return r;
}

std::optional<Diagnostic> const_error(const Use& use, Span const_span) {
  Result<TokenStream> made = insert_const(use.item, const_span);
  if (made.ok()) return std::nullopt;
  return diagnostic(made.take_error());
}

}  // namespace cairnmark::uses
