// The uses of cairnmark's macros in one source file, found in its tokens, and
// each one's selector read as the macro itself reads it.
//
// A use is a selector attribute or `attr` written `#[cairnmark::name(...)]`
// or `#[::cairnmark::name(...)]`, or `cairnmark::cfg!(...)`, anywhere in the
// file (inside `scope` items, function bodies, macro_rules! bodies and
// `cfg_attr` too), or the same macro reached by another name:
// - in the file, through a `use` in scope: `use cairnmark::{since as from,
//   cfg};`, `use cairnmark::*;`, `use cairnmark as cm;` (a `use` counts in the
//   block or module it stands in and the blocks inside it, not in nested
//   modules);
// - anywhere in the package, through the package's Names: the crate's
//   renamed names (`cm = { package = "cairnmark" }` in Cargo.toml,
//   `extern crate cairnmark as cm;`), names it is re-exported or imported
//   under in any module (`pub use ::cairnmark as cm;`, `use
//   cairnmark::since as from;`), reached also by `crate::`, `self::` and
//   `super::` paths, and every macro after `#[macro_use] extern crate
//   cairnmark;`. Glob imports and an imported `cfg` count only in their scope
//   (elsewhere `cfg!` is the standard one).
// Only the tokens are read; nothing is expanded.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "expr.hpp"
#include "proc_macro.hpp"
#include "scan/shapes.hpp"

namespace cairnmark::uses {

enum class Form { Attribute, Cfg };

struct Use {
  std::string macro;  // the macro's own name: "since", "attr", "cfg", ...
  Form form;
  Span begin;         // the attribute's `#`, or the first token of the macro's path
  Span end;           // the attribute's bracket group, or the macro's argument group
  TokenStream args;   // what the macro is given: the attribute's arguments, or cfg!'s input
  TokenStream item;   // after an attribute: the item, up to its first top-level `;` or `{...}`
  // For a use inside `#[cfg_attr(PRED, ..)]`: PRED as written, normalised
  // (nested ones joined as `all(A, B)`); empty otherwise. The use applies
  // only where PRED holds.
  std::string cfg_attr;
  // The use stands in the body of a `macro_rules!` definition.
  bool in_macro_rules = false;
  // The use stands in the arguments of a call of another macro, `name!(..)`:
  // its name ("stringify"); empty otherwise. The standard macros that take
  // expressions and use them as written (`println!`, `assert!`, `vec!`, ...)
  // do not count: what stands in their arguments is compiled where it is.
  std::string in_call;
};

// The names that reach cairnmark anywhere in one package.
struct Names {
  std::vector<std::string> crates;            // each stands for the crate
  std::map<std::string, std::string> macros;  // name -> the macro it stands for
};

// A declaration that may bring cairnmark in under a name: `use PATH as NAME`
// (or `use PATH`, NAME its last segment), `extern crate NAME as ALIAS`.
struct Declaration {
  bool global = false;                // the path starts with `::`
  std::vector<std::string> path;      // `crate`, `self` and `super` included
  std::string name;                   // the name it is brought in as
  bool macro_use = false;             // `#[macro_use] extern crate ..`
};

// The declarations in `file`, at any depth.
std::vector<Declaration> declarations(const TokenStream& file);

// The package's Names: `crate_names` (cairnmark and its renames from the
// manifest) and what `declarations`, from all the package's files, add to
// them, followed until nothing more is added.
Names names(const std::vector<std::string>& crate_names, const std::vector<Declaration>& declarations);

// The words a file must contain to hold a use under `names`: the crate's
// names and the macros' other names.
std::vector<std::string> words(const Names& names);

// Groups nested deeper than this are not searched (the tool's one limit).
using shapes::MAX_NESTING;

// A path written `a::b::c`, with or without a leading `::`.
struct Path {
  bool global = false;
  std::vector<std::string> segments;
};

// One name a use tree binds: `name` for the path `full` (`as` read, a final
// `self` dropped); for a glob, `name` is empty and `full` the path before
// `::*`. Its element is `(*trees)[first..last]`, from where it starts at
// the top or in its braced `list` (null at the top) to its name, alias or
// `*`.
struct UseBinding {
  std::string name;
  Path full;
  const shapes::Trees* trees;
  size_t first, last;
  const Group* list;
};
using OnBinding = std::function<void(const UseBinding& binding)>;

// The one reader of `use` trees: reads the tree at `t[i]` (after `use`),
// reporting each binding, valid during the call; `i` stands after what it
// understood. Gives up (reporting nothing more) at a shape it does not know,
// or past MAX_NESTING groups.
void read_use_tree(const shapes::Trees& t, size_t& i, const OnBinding& on_binding);

struct Found {
  std::vector<Use> uses;  // in source order
  bool too_deep = false;  // some group was nested past MAX_NESTING and not searched
};

// What the names a module binds at its top level stand for: name -> the
// macro ("" for the crate itself). A module in a file of its own sees its
// parent's through `use super::*`.
using Bindings = std::map<std::string, std::string>;

// Every use in `file`, with the package's `names`; `parent`, when not null,
// holds the bindings of the module whose `mod name;` loads this file.
Found find(const TokenStream& file, const Names& names, const Bindings* parent = nullptr);
// The bindings at the top of `file` that stand for cairnmark or its macros,
// with `parent` as for find.
Bindings bindings(const TokenStream& file, const Names& names, const Bindings* parent);
// With the crate's own name only.
Found find(const TokenStream& file);

// A macro's error as the user sees it: its message and where it stands. A
// span at the call site stands for the whole use.
struct Diagnostic {
  std::string message;
  Span begin;
  Span end;
};

// A use's selector as its macro reads it, or the macro's error.
struct Reading {
  std::optional<Expr> selector;
  std::optional<Diagnostic> error;
  // The selector is built from macro_rules! metavariables (`since($v)`), so
  // it has no value until the macro is expanded: neither selector nor error.
  bool not_evaluated = false;
  // For `attr(selector, const)`: the span of `const`, for the error that
  // const insertion gives on an item that is no function.
  std::optional<Span> const_span;
  // The selector as written, whitespace normalised: `since(1.70)`,
  // `any(stable, beta)`; for `attr` its first argument.
  std::string text;
};

Reading read(const Use& use);

// The error `attr(selector, const)` gives where its selector holds, if any:
// "only allowed on a fn item" when the item has no function.
std::optional<Diagnostic> const_error(const Use& use, Span const_span);

// `stream` printed with one space after a comma and between two words, and
// nothing elsewhere: `any(stable, since(2019-01-01))`.
std::string normalised(const TokenStream& stream);

}  // namespace cairnmark::uses
