// The uses of cairnmark's macros in one source file, found in its tokens, and
// each one's selector read as the macro itself reads it.
//
// A use is a selector attribute or `attr` written `#[cairnmark::name(...)]`
// or `#[::cairnmark::name(...)]`, or `cairnmark::cfg!(...)`, anywhere in the
// file (inside `scope` items and function bodies too), or the same macro
// reached through a `use` of cairnmark in scope: `use cairnmark::{since as
// from, cfg};`, `use cairnmark::*;`, `use cairnmark as cm;`. A `use` counts in
// the block or module it stands in and the blocks inside it, not in nested
// modules. Only the tokens are read; nothing is resolved beyond this file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "expr.hpp"
#include "proc_macro.hpp"

namespace cairnmark::uses {

enum class Form { Attribute, Cfg };

struct Use {
  std::string macro;  // the macro's own name: "since", "attr", "cfg", ...
  Form form;
  Span begin;         // the attribute's `#`, or the first token of the macro's path
  Span end;           // the attribute's bracket group, or the macro's argument group
  TokenStream args;   // what the macro is given: the attribute's arguments, or cfg!'s input
  TokenStream item;   // after an attribute: the item, up to its first top-level `;` or `{...}`
};

// Groups nested deeper than this are not searched, so that the search stays
// within a small stack whatever the input.
inline constexpr size_t MAX_NESTING = 512;

struct Found {
  std::vector<Use> uses;  // in source order
  bool too_deep = false;  // some group was nested past MAX_NESTING and not searched
};

// Every use in `file`.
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
