// Inside fix/: the imports of cairnmark's macros a file's `use` items make,
// the names it uses in macro position by module, and the pruning of the
// imports the edits leave unused (and of the scope attributes that no
// longer scope anything).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fix/sites.hpp"
#include "workspace/modules.hpp"

namespace cairnmark::fix {

// One name a `use cairnmark::...` brings in.
struct Imported {
  std::string name;   // the name it is bound to
  size_t begin, end;  // its element's bytes in the use tree
  bool braced;        // inside `{...}`
  bool moved = false;  // to the modules that use it (moved_imports)
};

struct Import {
  size_t begin, end;  // the whole `use ...;`
  size_t module;      // where it stands, as module_at gives it
  std::string path;   // the crate as written before `::NAME` (`cairnmark`, `::cm`); empty for `use cairnmark as X;`
  std::vector<Imported> names;
  std::vector<std::pair<size_t, size_t>> element_commas;  // each comma of the braced list
  std::pair<size_t, size_t> braces{0, 0};                  // the braced list's `{...}`
  bool glob = false;  // `use PATH::*;`: every macro's name, all going together
};

// The modules of a file: the byte ranges of their brace groups, in order of
// their first byte; the file itself is module 0.
using Modules = std::vector<std::pair<size_t, size_t>>;

// The module that byte `offset` stands in: one plus the first byte of the
// innermost module group around it, or 0 for the file.
size_t module_at(const Modules& modules, size_t offset);

// A glob import of the names of the module around an inline module: `use
// super::*;` (or `use crate::*;` in a module of the file's top level).
struct GlobOfParent {
  size_t module;  // the inline module, as module_at gives it
  size_t parent;  // the module around it
  size_t at;      // the first byte of its `use`
};

// Every name in macro position: an attribute path's first segment, a name
// before `!` or before `::` that starts a path; keyed by its module, with
// the name's offset; and under shared_key, the last segment of a path led
// by `crate`, `super` or `self`. Adds the modules met to `modules`, and to
// `importers` those (as module_at gives them) that import by such a path;
// with `globs`, the glob imports of a parent's names (`parent` is the
// module around `module`).
void macro_names(const Trees& t, const text_host::Source& source, std::multimap<std::string, size_t>& out,
                 Modules& modules, std::set<size_t>& importers, size_t depth, size_t module = 0,
                 std::vector<GlobOfParent>* globs = nullptr, size_t parent = 0);

// The `use cairnmark...;` declarations of `t` and its groups, as far as they
// are plain: `use cairnmark::NAME [as X];`, `use cairnmark as X;`, a flat
// `use cairnmark::{NAME [as X], ...};` and the glob `use cairnmark::*;`
// (read as importing each macro's name), with the crate also under the name
// the package gives it (`crate_name`). `pub use` is left alone.
void imports(const Trees& t, const text_host::Source& source, const std::string& crate_name,
             std::vector<Import>& out, size_t depth);

// The names used as macros once `edits` are made: those outside the edited
// bytes and those in the new text.
std::set<std::string> names_after(const std::multimap<std::string, size_t>& before, const Modules& modules,
                                  const std::vector<Edit>& edits);

// The names that modules importing other modules' names, and paths led by
// `crate`, `super` or `self`, use once the edits are made (`after`, as
// names_after gives it).
std::set<std::string> shared_after(const std::set<std::string>& after, const std::set<size_t>& importers);

// The top level of a file that a `mod NAME;` of another loads, when it
// reaches the names of the module around that declaration by a glob (`use
// super::*;`, or `use crate::*;` where that module is the crate's root):
// where an import the other file no longer uses may move.
struct FileTop {
  size_t glob = 0;        // the first byte of the glob's `use`
  bool of_crate = false;  // the glob is `use crate::*;`
  std::string lead;       // what stands between the start of its line and the glob
  // The names the file uses, once its edits are made, at its top level and
  // in no other way that reaches other modules' names (another module of
  // it importing them, a path led by `crate`, `super` or `self`).
  std::set<std::string> through_glob;
  std::set<std::string> imported;  // the names its top level imports from the crate itself
  bool globbed = false;            // its top level holds a glob of the crate's names
  std::set<std::string> idents;    // every identifier it holds
};

// The FileTop of the file in `t` (its imports `imps`, placed by module_at),
// when its top level holds such a glob: `after` and `importers` as
// names_after and macro_names give them.
std::optional<FileTop> file_top(const Trees& t, const text_host::Source& source, const std::vector<Import>& imps,
                                const std::set<std::string>& after, const std::set<size_t>& importers);

// A `mod NAME;` of a file (not an `include!`) and the module it stands in,
// as module_at gives it, with the names that module binds at its top level
// but those it imports from the crate (the items it declares, the names
// its other imports bind; `*` for a glob of another crate's or module's
// names): a child file's glob of it stays in use, once the crate's names
// move out of it, only where the child names one of them.
struct ModuleFile {
  size_t module;
  modules::Declared declared;
  std::set<std::string> names;
};

// The `mod NAME;` declarations of the file in `t` (`declared` as
// modules::declared reads them), each with its module; one whose inline
// modules cannot be found is left out. `crate_name` as for imports().
std::vector<ModuleFile> module_files(const Trees& t, const text_host::Source& source,
                                     const std::vector<modules::Declared>& declared, const std::string& crate_name);

// Whether a child file (`top`) names something that the module its glob
// reaches (`module`) binds besides the crate's names, or may (a glob
// there): then its glob stays in use once those move into it.
bool uses_glob_otherwise(const FileTop& top, const ModuleFile& module);

// What a file tells of the imports that may move between it and the files
// of its `mod NAME;` declarations (see shared_names).
struct FileLinks {
  std::optional<FileTop> top;
  std::vector<ModuleFile> module_files;
};

// The files of the package that `mod NAME;` declarations of this file load
// and whose top level reaches the module around the declaration by a glob.
struct ChildFile {
  size_t id;      // the file, as the caller knows it
  size_t module;  // the module of this file around its `mod NAME;`
  FileTop top;
};
struct Children {
  std::vector<ChildFile> files;
  // The names the package's other files use through other modules' names
  // (SharedNames::after) that only `files` use, each by its glob.
  std::set<std::string> only_theirs;
};

// An edit of another file: `id` as ChildFile has it.
struct ChildEdit {
  size_t id;
  Edit edit;
};

// The imports that move into the modules that use them, as edits that add
// them there; marks their names in `imps` as moved. A name moves when, once
// `edits` are made (`after`, as names_after gives it), its own module no
// longer uses it, no other file needs it (`elsewhere`, but those of
// `children` that reach it by their glob) and no path led by `crate`,
// `super` or `self` names it, and the only modules that still use it reach
// it through a glob of their parent's names (`globs`, and `children` whose
// glob reaches the import's module): left where it is, it would be unused in
// every build without those modules, as for `#[cfg(test)] mod tests { use
// super::*; .. }` or `#[cfg(test)] mod tests;`. Each such module gets `use
// PATH::NAME;` (or a braced list) before its glob, unless it imports the
// name itself; those of other files are added to `into_children`.
std::vector<Edit> moved_imports(const std::string& text, std::vector<Import>& imps, const std::set<std::string>& after,
                                const SharedNames& elsewhere, const std::set<size_t>& importers,
                                const std::vector<GlobOfParent>& globs, const Children& children,
                                std::vector<ChildEdit>& into_children);

// Edits that drop the imported names used before and no longer after, in
// their module or by other modules that reach them (`shared`), and those
// moved. A glob goes as a whole, once no name it brings in is used.
void prune(const std::string& text, const std::vector<Import>& imps, const std::multimap<std::string, size_t>& before,
           const std::set<std::string>& after, const SharedNames& shared, std::vector<Edit>& edits);

// The edits that remove each `#[cairnmark::scope]` whose item held selector
// attributes and holds none once `edits` (settled) are made.
std::vector<Edit> unneeded_scopes(const text_host::Source& source, const Index& index, const std::vector<UseRef>& found,
                                  const std::vector<Edit>& edits, const std::vector<Import>& imps,
                                  const std::string& crate_name);

}  // namespace cairnmark::fix
