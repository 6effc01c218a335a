#include "fix/imports.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "macros.hpp"

namespace cairnmark::fix {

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

namespace {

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

// The brace group right before `t[end]`, the list of a `use PATH::{..}`.
const Group* group_at_end(const Trees& t, size_t end) {
  return end > 0 && is_group(t, end - 1, Delimiter::Brace) ? t[end - 1].group() : nullptr;
}

// How many elements the comma-separated `list` holds (a trailing comma
// ends the last one).
size_t list_elements(const Group& list) {
  const SharedTrees inner = shared_trees(list.stream());
  size_t count = 0;
  bool open = false;
  for (size_t k = 0; k < (*inner).size(); ++k) {
    if (is_punct(*inner, k, ',')) {
      count += open ? 1 : 0;
      open = false;
    } else {
      open = true;
    }
  }
  return count + (open ? 1 : 0);
}

// The names the use tree at `t[i]` (after `use`) names in other modules,
// under shared_key: each segment of each path it imports but `crate`,
// `super` and `self` (an alias is this module's own), at its element.
void use_tree_names(const Trees& t, size_t i, const text_host::Source& source,
                    std::multimap<std::string, size_t>& out) {
  uses::read_use_tree(t, i, [&](const uses::UseBinding& b) {
    const size_t at = source.range((*b.trees)[b.first].span())->begin;
    for (const std::string& segment : b.full.segments) {
      if (segment != "crate" && segment != "super" && segment != "self") out.emplace(shared_key(segment), at);
    }
  });
}

}  // namespace

// Every name in macro position: an attribute path's first segment, a name
// before `!` or before `::` that starts a path; keyed by its module, with
// the name's offset; and under shared_key, the last segment of a path led
// by `crate`, `super` or `self`. Adds the modules met to `modules`, and to
// `importers` those (as module_at gives them) that import by such a path.
void macro_names(const Trees& t, const text_host::Source& source, std::multimap<std::string, size_t>& out,
                 Modules& modules, std::set<size_t>& importers, size_t depth, size_t module,
                 std::vector<GlobOfParent>* globs, size_t parent) {
  if (depth > uses::MAX_NESTING) return;
  for (size_t i = 0; i < t.size(); ++i) {
    if (is_ident(t, i, "use")) {  // the imports themselves are no use of them
      // ... but one that imports from another module (`use super::since`)
      // needs the names it imports there.
      const bool relative = is_any_ident(t, i + 1, {"crate", "super"});
      if (relative) importers.insert(module);
      if (relative) use_tree_names(t, i + 1, source, out);
      const bool glob = is_punct(t, i + 2, ':') && is_punct(t, i + 3, ':') && is_punct(t, i + 4, '*') &&
                        is_punct(t, i + 5, ';') && (is_ident(t, i + 1, "super") || (is_ident(t, i + 1, "crate") && parent == 0));
      if (globs != nullptr && glob && module != 0) {
        globs->push_back(GlobOfParent{module, parent, source.range(t[i].span())->begin});
      }
      while (i < t.size() && !is_punct(t, i, ';')) ++i;
      continue;
    }
    if (const Group* g = t[i].group()) {
      const SharedTrees shared = shared_trees(g->stream());
      const Trees& inner = *shared;
      const bool attribute = g->delimiter() == Delimiter::Bracket && i > 0 &&
                             (is_punct(t, i - 1, '#') || (is_punct(t, i - 1, '!') && i > 1 && is_punct(t, i - 2, '#')));
      if (attribute) {
        const size_t k = is_punct(inner, 0, ':') ? 2 : 0;
        // `#[cfg(..)]` and `#[cfg_attr(..)]` are the compiler's own, taken
        // before any name is resolved: no use of an imported `cfg`.
        const bool builtin = k == 0 && is_any_ident(inner, 0, {"cfg", "cfg_attr"}) && !is_punct(inner, 1, ':');
        if (is_ident(inner, k) && !builtin)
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
      macro_names(inner, source, out, modules, importers, depth + 1, inner_module, globs,
                  inner_module != module ? module : parent);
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

namespace {

// One binding of a use tree, with the bytes fix edits by: its element, the
// name in it (before any `as`) and the comma after it.
struct Element {
  std::string name;
  size_t segments;  // in its path, the crate's name first
  bool of_crate;    // the path starts with the crate's name
  bool aliased;
  bool plain;       // NAME or NAME as X
  const Group* list;
  size_t begin, end, name_begin;
  std::optional<std::pair<size_t, size_t>> comma;
};

// The bindings of the use tree after `use` at `t[i]`; `end` stands after it.
std::vector<Element> elements_at(const Trees& t, size_t i, size_t& end, const text_host::Source& source,
                                 const std::string& crate_name) {
  std::vector<Element> out;
  end = i + 1;
  uses::read_use_tree(t, end, [&](const uses::UseBinding& b) {
    const Trees& in = *b.trees;
    const auto range = [&](size_t k) { return *source.range(in[k].span()); };
    // `use *;` and `use ::{*}` are globs of no path at all.
    const std::string head = b.full.segments.empty() ? std::string() : b.full.segments.front();
    const bool aliased = b.last >= 2 && is_ident(in, b.last - 1, "as");
    Element e{b.name, b.full.segments.size(), head == "cairnmark" || head == crate_name, aliased,
              b.last - b.first == (aliased ? 2u : 0u), b.list, range(b.first).begin, range(b.last).end,
              range(aliased ? b.last - 2 : b.last).begin, std::nullopt};
    if (is_punct(in, b.last + 1, ',')) e.comma = {range(b.last + 1).begin, range(b.last + 1).end};
    out.push_back(std::move(e));
  });
  return out;
}

// The glob `use [::]CRATE::*;` at `t[i]`, as an import of every macro's
// name (each standing for the whole item), if it is one.
std::optional<Import> glob_at(const Trees& t, size_t i, const text_host::Source& source,
                              const std::string& crate_name) {
  const size_t k = is_punct(t, i + 1, ':') && is_punct(t, i + 2, ':') ? i + 3 : i + 1;  // the crate's name
  const bool crate = is_ident(t, k, "cairnmark") || is_ident(t, k, crate_name.c_str());
  if (!crate || !is_punct(t, k + 1, ':') || !is_punct(t, k + 2, ':') || !is_punct(t, k + 3, '*') ||
      !is_punct(t, k + 4, ';')) {
    return std::nullopt;
  }
  const size_t begin = source.range(t[i].span())->begin, end = source.range(t[k + 4].span())->end;
  const size_t path_begin = source.range(t[i + 1].span())->begin;
  Import imp{begin, end, 0, source.text().substr(path_begin, source.range(t[k].span())->end - path_begin), {}, {}};
  imp.glob = true;
  for (const macros::Macro& m : macros::ALL) imp.names.push_back(Imported{m.name, begin, end, false});
  return imp;
}

// The import `use` at `t[i]` makes, if it is of a form imports() takes.
std::optional<Import> import_at(const Trees& t, size_t i, const text_host::Source& source,
                                const std::string& crate_name) {
  if (std::optional<Import> glob = glob_at(t, i, source, crate_name)) return glob;
  auto begin_of = [&](size_t k) { return source.range(t[k].span())->begin; };
  auto end_of = [&](size_t k) { return source.range(t[k].span())->end; };
  size_t end = 0;
  const std::vector<Element> elements = elements_at(t, i, end, source, crate_name);
  if (elements.empty() || !is_punct(t, end, ';')) return std::nullopt;
  Import imp{begin_of(i), end_of(end), 0, "", {}, {}};
  const size_t k = is_punct(t, i + 1, ':') ? i + 3 : i + 1;  // the crate's name
  const std::string path = source.text().substr(begin_of(i + 1), end_of(k) - begin_of(i + 1));
  const Element& one = elements.front();
  if (elements.size() == 1 && one.list == nullptr) {
    if (one.name.empty() || !one.of_crate) return std::nullopt;
    if (one.segments == 1) {  // `use cairnmark as X;`
      if (!one.aliased) return std::nullopt;
      imp.names.push_back(Imported{one.name, begin_of(k), one.end, false});
      return imp;
    }
    if (one.segments != 2) return std::nullopt;  // `use cairnmark::NAME [as X];`
    imp.path = path;
    imp.names.push_back(Imported{one.name, one.name_begin, one.end, false});
    return imp;
  }
  // `use cairnmark::{NAME [as X], ...};`: a flat list of names, `self` among them.
  const Group* list = group_at_end(t, end);
  if (list == nullptr) return std::nullopt;
  for (const Element& e : elements) {
    if (e.list != list || e.name.empty() || !e.of_crate || e.segments > 2 || !e.plain) return std::nullopt;
    const bool self = e.segments == 1;  // kept: names the crate
    imp.names.push_back(Imported{self ? "" : e.name, e.begin, e.end, true});
    if (e.comma) imp.element_commas.push_back(*e.comma);
  }
  if (elements.size() != list_elements(*list)) return std::nullopt;  // something in it was not a name
  imp.path = path;
  imp.braces = {begin_of(end - 1), end_of(end - 1)};
  return imp;
}

}  // namespace

// The `use cairnmark...;` declarations of `t` and its groups, as far as they
// are plain: `use cairnmark::NAME [as X];`, `use cairnmark as X;` and a flat
// `use cairnmark::{NAME [as X], ...};`, with the crate also under the name
// the package gives it (`crate_name`). `pub use` is left alone.
void imports(const Trees& t, const text_host::Source& source, const std::string& crate_name,
             std::vector<Import>& out, size_t depth) {
  if (depth > uses::MAX_NESTING) return;
  for (size_t i = 0; i < t.size(); ++i) {
    if (const Group* g = t[i].group()) imports(*shared_trees(g->stream()), source, crate_name, out, depth + 1);
    if (!is_ident(t, i, "use") || (i > 0 && (is_ident(t, i - 1, "pub") || is_group(t, i - 1, Delimiter::Parenthesis)))) {
      continue;
    }
    if (std::optional<Import> imp = import_at(t, i, source, crate_name)) out.push_back(std::move(*imp));
  }
}

namespace {

bool inside_removed(const std::vector<Edit>& edits, size_t offset) {
  auto after = std::upper_bound(edits.begin(), edits.end(), offset, [](size_t o, const Edit& e) { return o < e.begin; });
  if (after == edits.begin()) return false;
  const Edit& e = *(after - 1);
  return offset >= e.begin && offset < e.end;
}

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

// The modules that use `name` once the edits are made, among `importers`.
std::vector<size_t> users_among(const std::set<size_t>& importers, const std::set<std::string>& after,
                                const std::string& name) {
  std::vector<size_t> out;
  for (size_t m : importers) {
    if (after.count(keyed(m, name)) > 0) out.push_back(m);
  }
  return out;
}

// The glob of `parent`'s names in `module`, or nullptr.
const GlobOfParent* glob_in(const std::vector<GlobOfParent>& globs, size_t module, size_t parent) {
  for (const GlobOfParent& g : globs) {
    if (g.module == module && g.parent == parent) return &g;
  }
  return nullptr;
}

// Whether `module` imports `name` from the crate itself already.
bool imports_itself(const std::vector<Import>& imps, size_t module, const std::string& name) {
  return std::any_of(imps.begin(), imps.end(), [&](const Import& imp) {
    return imp.module == module &&
           std::any_of(imp.names.begin(), imp.names.end(), [&](const Imported& n) { return n.name == name; });
  });
}

// What stands between the start of the line and `at`.
std::string line_lead(const std::string& text, size_t at) {
  const size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line == std::string::npos || at == 0 ? 0 : line + 1;
  return text.substr(from, at - from);
}

// `use PATH::ELEMENT;`, or `use PATH::{A, B};` for several, then `lead`
// (what stands before the glob it goes in front of on its line: its
// indentation), or a space where the glob does not start its line.
std::string import_text(const std::string& path, const std::vector<std::string>& elements, const std::string& lead) {
  std::string list = elements.front();
  for (size_t k = 1; k < elements.size(); ++k) list += ", " + elements[k];
  const std::string written = elements.size() == 1 ? list : "{" + list + "}";
  const bool own_line = lead.find_first_not_of(" \t") == std::string::npos;
  return "use " + path + "::" + written + ";" + (own_line ? "\n" + lead : " ");
}

// Whether `module` holds a glob of the crate's names already.
bool globs_itself(const std::vector<Import>& imps, size_t module) {
  return std::any_of(imps.begin(), imps.end(), [&](const Import& imp) { return imp.glob && imp.module == module; });
}

// Whether the name `n` of the import `imp` may leave its module: it no
// longer uses it, no path led by `crate`, `super` or `self` names it, and
// no other file needs it but children that reach it by their glob.
bool may_leave(const Import& imp, const Imported& n, const std::set<std::string>& after, const SharedNames& elsewhere,
               const Children& children) {
  return !n.name.empty() && after.count(keyed(imp.module, n.name)) == 0 && after.count(shared_key(n.name)) == 0 &&
         (elsewhere.after.count(n.name) == 0 || children.only_theirs.count(n.name) > 0);
}

// The modules of this file and the child files that use `name`, once the
// edits are made, when each of them reaches `module` (where it is
// imported) by a glob of its names; else none.
struct Users {
  std::vector<size_t> modules;
  std::vector<const ChildFile*> files;
  bool all_globs = true;
};
Users users_of(const std::string& name, size_t module, const std::set<std::string>& after,
               const std::set<size_t>& importers, const std::vector<GlobOfParent>& globs, const Children& children) {
  Users out;
  out.modules = users_among(importers, after, name);
  for (size_t m : out.modules) out.all_globs = out.all_globs && glob_in(globs, m, module) != nullptr;
  for (const ChildFile& c : children.files) {
    if (c.top.through_glob.count(name) == 0) continue;
    out.files.push_back(&c);
    out.all_globs = out.all_globs && c.module == module;
  }
  if (!out.all_globs) return Users{{}, {}, false};
  return out;
}

// The modules a glob import `imp` moves into, marking its names moved when
// it does: none when one of its names may not leave its module (may_leave),
// or a module that uses one reaches it by no glob of its parent's names.
// A module is one of this file or a child file; one that imports every
// name it uses itself needs none.
struct GlobUsers {
  std::set<size_t> modules;
  std::set<const ChildFile*> files;
};
GlobUsers glob_users(Import& imp, const std::vector<Import>& imps, const std::set<std::string>& after,
                     const SharedNames& elsewhere, const std::set<size_t>& importers,
                     const std::vector<GlobOfParent>& globs, const Children& children) {
  GlobUsers out;
  bool used = false;
  for (const Imported& n : imp.names) {
    if (!may_leave(imp, n, after, elsewhere, children)) return {};
    const Users users = users_of(n.name, imp.module, after, importers, globs, children);
    if (!users.all_globs) return {};
    used = used || !users.modules.empty() || !users.files.empty();
    for (size_t m : users.modules) {
      if (!imports_itself(imps, m, n.name)) out.modules.insert(m);
    }
    for (const ChildFile* c : users.files) {
      if (c->top.imported.count(n.name) == 0) out.files.insert(c);
    }
  }
  for (Imported& n : imp.names) n.moved = used;
  return out;
}

// Every identifier of `t` and its groups, into `out`.
void idents_of(const Trees& t, std::set<std::string>& out, size_t depth) {
  if (depth > uses::MAX_NESTING) return;
  for (const TokenTree& tree : t) {
    if (tree.ident() != nullptr) out.insert(std_string(tree.ident()->text()));
    if (const Group* g = tree.group()) idents_of(*shared_trees(g->stream()), out, depth + 1);
  }
}

}  // namespace

std::optional<FileTop> file_top(const Trees& t, const text_host::Source& source, const std::vector<Import>& imps,
                                const std::set<std::string>& after, const std::set<size_t>& importers) {
  std::optional<FileTop> out;
  for (size_t i = 0; i < t.size() && !out; ++i) {
    const bool glob = is_ident(t, i, "use") && !(i > 0 && is_ident(t, i - 1, "pub")) &&
                      is_any_ident(t, i + 1, {"super", "crate"}) && is_punct(t, i + 2, ':') &&
                      is_punct(t, i + 3, ':') && is_punct(t, i + 4, '*') && is_punct(t, i + 5, ';');
    if (!glob) continue;
    out = FileTop{};
    out->glob = source.range(t[i].span())->begin;
    out->of_crate = is_ident(t, i + 1, "crate");
    out->lead = line_lead(source.text(), out->glob);
  }
  if (!out) return out;
  for (const std::string& key : after) {
    if (key.compare(0, 2, "0:") != 0) continue;
    const std::string name = key.substr(2);
    const bool elsewhere = after.count(shared_key(name)) > 0 ||
                           std::any_of(importers.begin(), importers.end(),
                                       [&](size_t m) { return m != 0 && after.count(keyed(m, name)) > 0; });
    if (!elsewhere) out->through_glob.insert(name);
  }
  idents_of(t, out->idents, 0);
  for (const Import& imp : imps) {
    if (imp.module != 0) continue;
    out->globbed = out->globbed || imp.glob;
    for (const Imported& n : imp.names) {
      if (!imp.glob && !n.name.empty()) out->imported.insert(n.name);
    }
  }
  return out;
}

namespace {

// The name the item whose keyword is at `t[i]` declares, or empty: `fn`,
// `struct`, `enum`, `union`, `trait`, `type`, `mod`, `const` and `static`
// (not `const fn`, whose `fn` names it; `static mut` named after `mut`),
// `extern crate NAME [as ALIAS]`.
std::string item_name(const Trees& t, size_t i) {
  // The keyword starts an item: after another item, an attribute, the
  // visibility or a qualifier (not `&'static`, `*const T`).
  const bool starts = i == 0 || is_punct(t, i - 1, ';') || is_group(t, i - 1, Delimiter::Brace) ||
                      is_group(t, i - 1, Delimiter::Bracket) || is_group(t, i - 1, Delimiter::Parenthesis) ||
                      t[i - 1].literal() != nullptr ||
                      is_any_ident(t, i - 1, {"pub", "unsafe", "async", "extern", "const", "default"});
  if (!starts) return "";
  size_t k = i + 1;
  if (is_any_ident(t, i, {"const", "static"})) {
    if (is_ident(t, k, "mut")) ++k;
    if (is_any_ident(t, k, {"fn", "unsafe", "async", "extern", "_"})) return "";
  } else if (is_ident(t, i, "crate") && i > 0 && is_ident(t, i - 1, "extern")) {
    if (is_ident(t, k + 1, "as")) k += 2;
  } else if (!is_any_ident(t, i, {"fn", "struct", "enum", "union", "trait", "type", "mod"})) {
    return "";
  }
  return is_ident(t, k) ? std_string(t[k].ident()->text()) : "";
}

// The names module `t` binds at its top level but those it imports from
// the crate (`crate_name`, or as `cairnmark`); `*` for a glob of others.
std::set<std::string> module_names(const Trees& t, const std::string& crate_name) {
  std::set<std::string> out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!is_ident(t, i, "use")) {
      const std::string name = item_name(t, i);
      if (!name.empty()) out.insert(name);
      continue;
    }
    size_t at = i + 1;
    uses::read_use_tree(t, at, [&](const uses::UseBinding& b) {
      const std::string head = b.full.segments.empty() ? std::string() : b.full.segments.front();
      if (head == "cairnmark" || head == crate_name) return;
      out.insert(b.name.empty() ? "*" : b.name);
    });
  }
  return out;
}

// The module `mod path[k] { .. }` (and so on down `path`) opens inside `t`,
// itself the module `module`, with the names it binds: looked for among
// `t`'s items, then inside its other groups (function bodies, blocks), as
// the module tree reads them.
std::optional<std::pair<size_t, std::set<std::string>>> inline_module(const Trees& t, const text_host::Source& source,
                                                                      const std::vector<std::string>& path, size_t k,
                                                                      size_t module, const std::string& crate_name,
                                                                      size_t depth) {
  if (k == path.size()) return std::make_pair(module, module_names(t, crate_name));
  if (depth > uses::MAX_NESTING) return std::nullopt;
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (!is_ident(t, i, "mod") || !is_ident(t, i + 1, path[k].c_str()) || !is_group(t, i + 2, Delimiter::Brace)) {
      continue;
    }
    const Group& g = *t[i + 2].group();
    return inline_module(*shared_trees(g.stream()), source, path, k + 1, source.range(g.span())->begin + 1,
                         crate_name, depth + 1);
  }
  for (size_t i = 0; i < t.size(); ++i) {
    const Group* g = t[i].group();
    if (g == nullptr || (i >= 2 && is_ident(t, i - 2, "mod"))) continue;
    if (auto m = inline_module(*shared_trees(g->stream()), source, path, k, module, crate_name, depth + 1)) return m;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ModuleFile> module_files(const Trees& t, const text_host::Source& source,
                                     const std::vector<modules::Declared>& declared, const std::string& crate_name) {
  std::vector<ModuleFile> out;
  for (const modules::Declared& d : declared) {
    if (d.include) continue;
    if (auto m = inline_module(t, source, d.inline_path, 0, 0, crate_name, 0)) {
      out.push_back(ModuleFile{m->first, d, std::move(m->second)});
    }
  }
  return out;
}

bool uses_glob_otherwise(const FileTop& top, const ModuleFile& module) {
  if (module.names.count("*") > 0) return true;
  return std::any_of(module.names.begin(), module.names.end(),
                     [&](const std::string& name) { return top.idents.count(name) > 0; });
}

std::vector<Edit> moved_imports(const std::string& text, std::vector<Import>& imps, const std::set<std::string>& after,
                                const SharedNames& elsewhere, const std::set<size_t>& importers,
                                const std::vector<GlobOfParent>& globs, const Children& children,
                                std::vector<ChildEdit>& into_children) {
  // Per glob and path: the elements that go there, in the order of the
  // imports; those of this file's modules by the glob's first byte, those
  // of child files by the file.
  std::map<std::pair<size_t, std::string>, std::vector<std::string>> added;
  std::map<std::pair<const ChildFile*, std::string>, std::vector<std::string>> added_to_files;
  for (Import& imp : imps) {
    if (imp.path.empty()) continue;
    if (imp.glob) {
      const GlobUsers users = glob_users(imp, imps, after, elsewhere, importers, globs, children);
      for (size_t m : users.modules) {
        if (!globs_itself(imps, m)) added[{glob_in(globs, m, imp.module)->at, imp.path}].push_back("*");
      }
      for (const ChildFile* c : users.files) {
        if (!c->top.globbed) added_to_files[{c, imp.path}].push_back("*");
      }
      continue;
    }
    for (Imported& n : imp.names) {
      if (!may_leave(imp, n, after, elsewhere, children)) continue;
      const Users users = users_of(n.name, imp.module, after, importers, globs, children);
      if (!users.all_globs || (users.modules.empty() && users.files.empty())) continue;
      n.moved = true;
      const std::string element = text.substr(n.begin, n.end - n.begin);
      for (size_t m : users.modules) {
        if (!imports_itself(imps, m, n.name)) added[{glob_in(globs, m, imp.module)->at, imp.path}].push_back(element);
      }
      for (const ChildFile* c : users.files) {
        if (c->top.imported.count(n.name) == 0) added_to_files[{c, imp.path}].push_back(element);
      }
    }
  }
  std::vector<Edit> out;
  for (const auto& [where, elements] : added) {
    out.push_back(Edit{where.first, where.first, import_text(where.second, elements, line_lead(text, where.first))});
  }
  for (const auto& [where, elements] : added_to_files) {
    const FileTop& top = where.first->top;
    into_children.push_back(
        ChildEdit{where.first->id, Edit{top.glob, top.glob, import_text(where.second, elements, top.lead)}});
  }
  std::stable_sort(into_children.begin(), into_children.end(),
            [](const ChildEdit& a, const ChildEdit& b) { return a.id < b.id; });
  return out;
}

namespace {

// The edit that drops the glob import `imp` when one of its names was used
// before and none is after (or they moved), as prune() does for a name.
void prune_glob(const std::string& text, const Import& imp, const std::multimap<std::string, size_t>& before,
                const std::set<std::string>& after, const SharedNames& shared, std::vector<Edit>& edits) {
  bool used = false, kept = false;
  for (const Imported& n : imp.names) {
    const std::string key = keyed(imp.module, n.name);
    used = used || before.count(key) > 0 || shared.before.count(n.name) > 0;
    kept = kept || (!n.moved && (after.count(key) > 0 || shared.after.count(n.name) > 0));
  }
  if (!used || kept) return;
  const auto [b, e] = widen_item(text, imp.begin, imp.end);
  edits.push_back(Edit{b, e, ""});
}

}  // namespace

// Edits that drop the imported names used before and no longer after, in
// their module or by other modules that reach them (`shared`).
void prune(const std::string& text, const std::vector<Import>& imps, const std::multimap<std::string, size_t>& before,
           const std::set<std::string>& after, const SharedNames& shared, std::vector<Edit>& edits) {
  for (const Import& imp : imps) {
    if (imp.glob) {
      prune_glob(text, imp, before, after, shared, edits);
      continue;
    }
    std::vector<bool> gone;
    size_t left = 0;
    for (const Imported& n : imp.names) {
      const std::string key = keyed(imp.module, n.name);
      const bool used = before.count(key) > 0 || shared.before.count(n.name) > 0;
      const bool drop =
          !n.name.empty() && used && (n.moved || (after.count(key) == 0 && shared.after.count(n.name) == 0));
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

namespace {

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

}  // namespace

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

}  // namespace cairnmark::fix
