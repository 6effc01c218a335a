#include "scan/uses.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "attr.hpp"
#include "constfn.hpp"
#include "expand.hpp"
#include "iter.hpp"
#include "macros.hpp"
#include "scan/shapes.hpp"
#include "std_text.hpp"
#include "token.hpp"

namespace cairnmark::uses {

namespace {

constexpr const char* CRATE = "cairnmark";
// The macros whose uses are searched: every one but `scope`, which holds
// uses rather than being one.
bool is_attribute_macro(const std::string& name) {
  const macros::Macro* m = macros::find(name);
  return m != nullptr && m->form == macros::Form::Attribute && m->id != CM_MACRO_SCOPE;
}

bool is_bang_macro(const std::string& name) {
  const macros::Macro* m = macros::find(name);
  return m != nullptr && m->form == macros::Form::Bang;
}

// ---- Names in scope ---------------------------------------------------------

// What a name stands for: the crate itself (an empty macro name), one of its
// items, or (FOREIGN) something else that hides the package's names.
struct Target {
  std::string item;  // "" for the crate
};
constexpr const char* FOREIGN = "\x01";

// The `use` bindings of the enclosing blocks, innermost last.
using Scope = std::vector<std::map<std::string, Target>>;

std::optional<Target> lookup(const Scope& scope, const std::string& name) {
  for (auto level = scope.rbegin(); level != scope.rend(); ++level) {
    auto found = level->find(name);
    if (found != level->end()) return found->second;
  }
  return std::nullopt;
}

bool is_crate_name(const Names& names, const std::string& name) {
  return name == CRATE || std::find(names.crates.begin(), names.crates.end(), name) != names.crates.end();
}

bool is_relative_segment(const std::string& s) { return s == "crate" || s == "self" || s == "super"; }

// What the name `head` stands for: from the file's `scope` when `scoped`,
// then from the package's `names`.
std::optional<Target> name_target(const Scope& scope, const Names& names, const std::string& head,
                                  bool scoped) {
  if (scoped) {
    if (std::optional<Target> t = lookup(scope, head)) {
      if (t->item == FOREIGN) return std::nullopt;
      return t;
    }
  }
  if (is_crate_name(names, head)) return Target{""};
  auto macro = names.macros.find(head);
  if (macro != names.macros.end()) return Target{macro->second};
  return std::nullopt;
}

// What `path` names: the crate, one of its items, or nothing of it. A path
// led by `crate`, `self` or `super`, through modules too
// (`crate::util::cm::since`), is read with the package's names: each name
// there stands for one thing in the whole package.
std::optional<Target> resolve(const Scope& scope, const Names& names, const Path& path) {
  const std::vector<std::string>& segs = path.segments;
  if (segs.empty()) return std::nullopt;
  if (path.global) {
    // `::name` names an extern crate.
    if (!is_crate_name(names, segs[0]) || segs.size() > 2) return std::nullopt;
    return Target{segs.size() == 1 ? "" : segs[1]};
  }
  size_t first = 0;
  while (first < segs.size() && is_relative_segment(segs[first])) ++first;
  const bool relative = first > 0;
  const size_t count = segs.size() - first;
  if (count == 0) return std::nullopt;
  if (count == 1) return name_target(scope, names, segs[first], !relative);
  if (count > 2 && !relative) return std::nullopt;  // a path into another crate's modules
  // `crate::util::cm`, `super::util::from`: the last name is the package's.
  if (relative) {
    if (std::optional<Target> last = name_target(scope, names, segs.back(), false)) return last;
  }
  const std::optional<Target> head = name_target(scope, names, segs[segs.size() - 2], !relative && count == 2);
  if (!head || !head->item.empty()) return std::nullopt;
  return Target{segs.back()};
}

// ---- Token shapes -----------------------------------------------------------

using shapes::Trees;
using shapes::trees_of;
using shapes::is_punct;
using shapes::is_ident;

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
  path.segments.push_back(std_string(t[at++].ident()->text()));
  while (is_path_sep(t, at) && is_ident(t, at + 2)) {
    path.segments.push_back(std_string(t[at + 2].ident()->text()));
    at += 3;
  }
  i = at;
  return path;
}

// ---- `use` declarations -----------------------------------------------------

// Reads one use tree at `i` under `prefix`, `depth` brace groups deep, its
// element starting at `first` in `t` and standing in the braced `list`
// (null at the top), reporting its bindings; `i` stands after it. Gives up
// (reporting nothing more) at a shape it does not know, or past MAX_NESTING
// groups.
void read_tree(const Trees& t, size_t& i, Path prefix, const OnBinding& on_binding, size_t depth, size_t first,
               const Group* list) {
  if (depth > MAX_NESTING) return;
  if (is_path_sep(t, i)) {
    if (prefix.segments.empty()) prefix.global = true;
    i += 2;
  }
  if (is_punct(t, i, '*')) {
    ++i;
    on_binding(UseBinding{"", prefix, &t, first, i - 1, list});
    return;
  }
  if (const Group* g = group_at(t, i); g && g->delimiter() == Delimiter::Brace) {
    ++i;
    Trees inner = trees_of(g->stream());
    size_t j = 0;
    while (j < inner.size()) {
      read_tree(inner, j, prefix, on_binding, depth + 1, j, g);
      while (j < inner.size() && !is_punct(inner, j, ',')) ++j;  // skip what was not understood
      ++j;
    }
    return;
  }
  if (!is_ident(t, i)) return;
  // Segments up to a `::{`, `::*`, `as` or the end.
  Path full = prefix;
  while (is_ident(t, i)) {
    full.segments.push_back(std_string(t[i].ident()->text()));
    ++i;
    if (!is_path_sep(t, i)) break;
    if (is_ident(t, i + 2)) i += 2;
    else return read_tree(t, i, full, on_binding, depth, first, list);
  }
  std::string name = full.segments.back();
  if (name == "self" && full.segments.size() > 1) {
    full.segments.pop_back();
    name = full.segments.back();
  }
  if (is_ident(t, i, "as") && is_ident(t, i + 1)) {
    name = std_string(t[i + 1].ident()->text());
    i += 2;
  }
  if (name != "_") on_binding(UseBinding{name, full, &t, first, i - 1, list});
}

// Whether the attributes right before `i` (`#[..]` pairs) hold `#[macro_use]`.
bool after_macro_use(const Trees& t, size_t i) {
  while (i >= 2 && is_punct(t, i - 2, '#') && group_at(t, i - 1) &&
         group_at(t, i - 1)->delimiter() == Delimiter::Bracket) {
    const Trees inside = trees_of(group_at(t, i - 1)->stream());
    if (inside.size() == 1 && is_ident(inside, 0, "macro_use")) return true;
    i -= 2;
  }
  return false;
}

// Calls `on_use(i)` at each `use` and `on_extern(i, name, alias)` at each
// `extern crate name [as alias]` directly in `t`.
template <class OnUse, class OnExtern>
void each_import(const Trees& t, OnUse&& on_use, OnExtern&& on_extern) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (is_ident(t, i, "use")) {
      on_use(i + 1);
    } else if (is_ident(t, i, "extern") && is_ident(t, i + 1, "crate") && is_ident(t, i + 2)) {
      const std::string name = std_string(t[i + 2].ident()->text());
      const bool alias = is_ident(t, i + 3, "as") && is_ident(t, i + 4);
      on_extern(i, name, alias ? std_string(t[i + 4].ident()->text()) : name);
    }
  }
}

// Whether a glob's path names the enclosing module: `super::*`, `self::super::*`.
bool is_parent_path(const Path& path) {
  const std::vector<std::string>& segs = path.segments;
  if (path.global || segs.empty() || segs.back() != "super") return false;
  return std::all_of(segs.begin(), segs.end() - 1, [](const std::string& s) { return s == "self"; });
}

// The bindings of the `use` and `extern crate` declarations directly in `t`.
// A name bound to anything but cairnmark hides the package's names.
// `parent` holds the bindings of the enclosing module when `t` is the body
// of a module written inline in it (`mod tests { use super::*; }` sees what
// the file's `use cairnmark::*;` brought), else null.
std::map<std::string, Target> read_imports(const Trees& t, const Scope& scope, const Names& names,
                                           const std::map<std::string, Target>* parent) {
  std::map<std::string, Target> level;
  const OnBinding bind = [&](const UseBinding& binding) {
    const std::string& name = binding.name;
    const Path& full = binding.full;
    if (name.empty() && parent != nullptr && is_parent_path(full)) {
      // The glob brings what the enclosing module binds to cairnmark.
      for (const auto& [bound, target] : *parent) {
        if (target.item != FOREIGN) level.emplace(bound, target);
      }
      return;
    }
    const std::optional<Target> target = resolve(scope, names, full);
    if (name.empty()) {
      // A glob of the crate brings every macro.
      if (target && target->item.empty()) {
        for (const macros::Macro& m : macros::ALL) level.emplace(m.name, Target{m.name});
      }
      return;
    }
    level[name] = target ? *target : Target{FOREIGN};
  };
  each_import(
      t,
      [&](size_t at) { read_use_tree(t, at, bind); },
      [&](size_t, const std::string& name, const std::string& alias) {
        level[alias] = is_crate_name(names, name) ? Target{""} : Target{FOREIGN};
      });
  return level;
}

// Adds the declarations in `stream`, `depth` groups deep, to `out`.
void collect_declarations(const TokenStream& stream, size_t depth, std::vector<Declaration>& out) {
  if (depth > MAX_NESTING) return;
  const Trees t = trees_of(stream);
  const OnBinding record = [&](const UseBinding& b) {
    if (!b.name.empty()) out.push_back(Declaration{b.full.global, b.full.segments, b.name, false});
  };
  each_import(
      t,
      [&](size_t at) { read_use_tree(t, at, record); },
      [&](size_t at, const std::string& name, const std::string& alias) {
        out.push_back(Declaration{false, {name}, alias, after_macro_use(t, at)});
      });
  for (const TokenTree& tree : t) {
    if (const Group* g = tree.group()) collect_declarations(g->stream(), depth + 1, out);
  }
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

// The standard macros whose arguments are expressions (and a format
// string) compiled as written: a use in them is a use where it stands.
const char* const EXPRESSION_MACROS[] = {
    "assert",  "assert_eq", "assert_ne", "debug_assert", "debug_assert_eq", "debug_assert_ne",
    "dbg",     "eprint",    "eprintln",  "format",       "format_args",     "matches",
    "panic",   "print",     "println",   "todo",         "unimplemented",   "unreachable",
    "vec",     "write",     "writeln"};

// Words that can stand before a `!` that negates a group: `if !(a && b)`.
const char* const BEFORE_NEGATION[] = {"if", "while", "match", "return", "in", "else", "break", "yield"};

// The macro whose call's arguments the group at `i` is (`name!(..)`,
// `path::name! {..}`), unless it is one of EXPRESSION_MACROS; else empty.
std::string called_macro(const Trees& t, size_t i) {
  if (i < 2 || !is_punct(t, i - 1, '!') || !is_ident(t, i - 2)) return "";
  const std::string name = std_string(t[i - 2].ident()->text());
  const auto is = [&](const char* n) { return name == n; };
  if (std::any_of(std::begin(BEFORE_NEGATION), std::end(BEFORE_NEGATION), is)) return "";
  if (std::any_of(std::begin(EXPRESSION_MACROS), std::end(EXPRESSION_MACROS), is)) return "";
  return name;
}

class Finder {
 public:
  explicit Finder(const Names& names) : names_(names) {}

  Found take() && { return Found{std::move(uses_), too_deep_}; }

  // Walks `stream`, `depth` groups deep, with the bindings of `scope` and
  // its own declarations; `in_macro` inside a macro_rules! body; `in_call`
  // names the macro whose call's arguments hold it (see called_macro).
  //
  // `module` is the index in `scope` (after this level is added) of the
  // bindings of the module the stream stands in; `parent`, for a module's
  // body, the bindings of the module around it (see read_imports).
  void walk(const TokenStream& stream, Scope scope, size_t depth, bool in_macro, const std::string& in_call,
            size_t module = 0, const std::map<std::string, Target>* parent = nullptr) {
    if (depth > MAX_NESTING) {
      too_deep_ = true;
      return;
    }
    const Trees t = trees_of(stream);
    scope.push_back(read_imports(t, scope, names_, parent));
    for (size_t i = 0; i < t.size();) {
      if (const Group* g = t[i].group()) {
        // A nested module does not see the `use`s around it, but its
        // `use super::*` brings those of the module it stands in.
        const bool is_module = g->delimiter() == Delimiter::Brace && i >= 2 &&
                               is_ident(t, i - 1) && is_ident(t, i - 2, "mod");
        const bool macro_body = i >= 3 && is_ident(t, i - 1) && is_punct(t, i - 2, '!') &&
                                is_ident(t, i - 3, "macro_rules");
        const std::string called = called_macro(t, i);
        const std::string& call = in_call.empty() ? called : in_call;
        if (is_module) {
          walk(g->stream(), Scope{}, depth + 1, in_macro || macro_body, call, 0, &scope[module]);
        } else {
          walk(g->stream(), scope, depth + 1, in_macro || macro_body, call, module);
        }
        ++i;
      } else if (is_punct(t, i, '#') && group_at(t, i + 1) &&
                 group_at(t, i + 1)->delimiter() == Delimiter::Bracket) {
        const Group& bracket = *t[i + 1].group();
        const Trees inside = trees_of(bracket.stream());
        Site site{t[i].span(), bracket.span(), &t, i + 2, in_macro, in_call};
        attribute(inside, 0, inside.size(), scope, "", site, depth);
        i += 2;
      } else if (std::optional<Path> path = read_path(t, i /* advanced past the path */)) {
        macro_call(t, i, *path, scope, in_macro, in_call);
      } else {
        ++i;
      }
    }
  }

 private:
  // Where an attribute stands: its `#`, its bracket group, the trees around
  // it and where its item starts.
  struct Site {
    Span hash;
    Span bracket;
    const Trees* trees;
    size_t item_at;
    bool in_macro;
    const std::string& in_call;
  };

  // The attribute `inside[from, to)` (a path and its arguments), which
  // applies where `condition` holds (empty: everywhere).
  void attribute(const Trees& inside, size_t from, size_t to, const Scope& scope,
                 const std::string& condition, const Site& site, size_t depth) {
    size_t j = from;
    std::optional<Path> path = read_path(inside, j);
    if (!path || j > to) return;
    if (!path->global && path->segments.size() == 1 && path->segments[0] == "cfg_attr") {
      cfg_attr(inside, j, to, scope, condition, site, depth);
      return;
    }
    std::optional<Target> target = resolve(scope, names_, *path);
    if (!target || !is_attribute_macro(target->item)) return;
    TokenStream args;
    if (j < to) {
      const Group* g = group_at(inside, j);
      if (!is_delimited(g) || j + 1 != to) return;  // `= value` or stray tokens
      args = g->stream();
    }
    uses_.push_back(Use{target->item, Form::Attribute, site.hash, site.bracket, args,
                        item_after(*site.trees, site.item_at), condition, site.in_macro, site.in_call});
  }

  // `cfg_attr(PRED, attr, ..)` whose group stands at `j`: each attribute
  // after PRED, under PRED.
  void cfg_attr(const Trees& inside, size_t j, size_t to, const Scope& scope,
                const std::string& condition, const Site& site, size_t depth) {
    const Group* g = group_at(inside, j);
    if (depth > MAX_NESTING || g == nullptr || g->delimiter() != Delimiter::Parenthesis || j + 1 != to) return;
    const Trees args = trees_of(g->stream());
    std::vector<size_t> commas;
    for (size_t k = 0; k < args.size(); ++k) {
      if (is_punct(args, k, ',')) commas.push_back(k);
    }
    if (commas.empty()) return;
    TokenStream predicate;
    for (size_t k = 0; k < commas[0]; ++k) predicate.extend(args[k]);
    const std::string pred = normalised(predicate);
    const std::string joined = condition.empty() ? pred : "all(" + condition + ", " + pred + ")";
    commas.push_back(args.size());
    for (size_t c = 0; c + 1 < commas.size(); ++c) {
      if (commas[c] + 1 < commas[c + 1]) attribute(args, commas[c] + 1, commas[c + 1], scope, joined, site, depth + 1);
    }
  }

  // A path that ended just before `i`: `path!(...)` when it names cfg.
  void macro_call(const Trees& t, size_t& i, const Path& path, const Scope& scope, bool in_macro,
                  const std::string& in_call) {
    if (!is_punct(t, i, '!') || !is_delimited(group_at(t, i + 1))) return;
    std::optional<Target> target = resolve(scope, names_, path);
    if (!target || !is_bang_macro(target->item)) return;
    const size_t first = i - path_length(path);
    const Group& args = *t[i + 1].group();
    uses_.push_back(Use{target->item, Form::Cfg, t[first].span(), args.span(), args.stream(), {}, "", in_macro, in_call});
    i += 2;
  }

  // How many trees `path` took.
  static size_t path_length(const Path& path) {
    return (path.global ? 2 : 0) + 3 * path.segments.size() - 2;
  }

  const Names& names_;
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
    d.message = std_string(*body[0].literal()->string_value());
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
      out += std_view(id->text());
    } else {
      out += std_view(t[i].literal()->text());
    }
  }
}

}  // namespace

namespace {

std::map<std::string, Target> levels_of(const Bindings& b) {
  std::map<std::string, Target> out;
  for (const auto& [name, item] : b) out.emplace(name, Target{item});
  return out;
}

}  // namespace

Found find(const TokenStream& file, const Names& names, const Bindings* parent) {
  Finder finder(names);
  if (parent == nullptr) {
    finder.walk(file, Scope{}, 0, false, "");
  } else {
    const std::map<std::string, Target> above = levels_of(*parent);
    finder.walk(file, Scope{}, 0, false, "", 0, &above);
  }
  return std::move(finder).take();
}

Bindings bindings(const TokenStream& file, const Names& names, const Bindings* parent) {
  std::map<std::string, Target> above;
  if (parent != nullptr) above = levels_of(*parent);
  Bindings out;
  for (const auto& [name, target] : read_imports(trees_of(file), Scope{}, names, parent ? &above : nullptr)) {
    if (target.item != FOREIGN) out.emplace(name, target.item);
  }
  return out;
}


Found find(const TokenStream& file) { return find(file, Names{{CRATE}, {}}); }

std::vector<Declaration> declarations(const TokenStream& file) {
  std::vector<Declaration> out;
  collect_declarations(file, 0, out);
  return out;
}

Names names(const std::vector<std::string>& crate_names, const std::vector<Declaration>& declarations) {
  Names out{crate_names, {}};
  for (bool changed = true; changed;) {
    changed = false;
    for (const Declaration& d : declarations) {
      const std::optional<Target> target = resolve(Scope{}, out, Path{d.global, d.path});
      if (!target) continue;
      if (target->item.empty()) {
        if (!is_crate_name(out, d.name)) {
          out.crates.push_back(d.name);
          changed = true;
        }
        if (d.macro_use) {
          for (const macros::Macro& m : macros::ALL) changed = out.macros.emplace(m.name, m.name).second || changed;
        }
      } else if (!is_bang_macro(d.name)) {
        // An imported `cfg` stays in its scope: elsewhere `cfg!` is the standard one.
        changed = out.macros.emplace(d.name, target->item).second || changed;
      }
    }
  }
  return out;
}

std::vector<std::string> words(const Names& names) {
  std::vector<std::string> out = names.crates;
  if (std::find(out.begin(), out.end(), CRATE) == out.end()) out.push_back(CRATE);
  for (const auto& [name, macro] : names.macros) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::string normalised(const TokenStream& stream) {
  std::string out;
  print(stream, out, 0);
  return out;
}

namespace {

// Whether `stream` holds a `$` (a macro_rules! metavariable), `depth` groups deep.
bool has_metavariable(const TokenStream& stream, size_t depth) {
  if (depth > MAX_NESTING) return false;
  for (const TokenTree& tree : trees_of(stream)) {
    if (tree.punct() && tree.punct()->as_char() == '$') return true;
    if (tree.group() && has_metavariable(tree.group()->stream(), depth + 1)) return true;
  }
  return false;
}

// The selector of `tokens`, read as cfg! reads its input, or the error.
void read_selector(const TokenStream& tokens, Reading& r) {
  IterImpl iter = iter::new_(tokens);
  Result<Expr> selector = expr::parse(iter);
  if (!selector.ok()) {
    r.error = diagnostic(selector.take_error());
  } else if (Result<void> end = parse_end(iter); !end.ok()) {
    r.error = diagnostic(end.take_error());
  } else {
    r.selector = selector.take();
  }
}

}  // namespace

Reading read(const Use& use) {
  Reading r;
  if (use.macro == "attr" && has_metavariable(use.args, 0)) {
    // The selector can still be read when the metavariables are only in
    // the attributes it applies.
    const TokenStream selector = first_argument(use.args);
    r.text = normalised(selector);
    if (has_metavariable(selector, 0)) {
      r.not_evaluated = true;
    } else {
      read_selector(selector, r);
    }
    return r;
  }
  if (use.form != Form::Cfg && use.macro != "attr" && has_metavariable(use.args, 0)) {
    r.text = use.macro + "(" + normalised(use.args) + ")";
    r.not_evaluated = true;
    return r;
  }
  if (use.form == Form::Cfg) {
    r.text = normalised(use.args);
    if (has_metavariable(use.args, 0)) {
      r.not_evaluated = true;
      return r;
    }
    read_selector(use.args, r);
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

void read_use_tree(const Trees& t, size_t& i, const OnBinding& on_binding) {
  read_tree(t, i, Path{}, on_binding, 0, i, nullptr);
}

}  // namespace cairnmark::uses
