// Diagnostics: one error record and its rendering as a compile_error call.
//
// An Error is a message and the stretch of macro input it concerns, from a
// begin span to an end span. It is built by one of three constructors (and
// may have its call-site spans moved, once, by relocate_call_site), moved
// up to a macro entry point unchanged, and rendered there once; it has no
// accessors or setters. Building and rendering never fail.
#pragma once

#include "proc_macro.hpp"
#include "text.hpp"

namespace cairnmark {

class Error {
 public:
  // An error about one token: begin and end are both `span`.
  static Error new_(Span span, String msg);
  // An error from `begin` to `end`.
  static Error new2(Span begin, Span end, String msg);
  // An error spanning the contents of `group` (the group's own span when it
  // is empty); nested groups count as one token each.
  static Error group(Group group, String msg);

  // `error` with each span that is the call site replaced by `site`: for a
  // selector read from inside a macro's input rather than from the macro's
  // own arguments, whose "call site" is where it is written.
  static Error relocate_call_site(Error error, Span site);

  // `compile_error ! { "msg" }`: the identifier and `!` carry `begin`, the
  // brace group and the string literal carry `end`.
  friend TokenStream into_compile_error(Error error);

  // Moving and dropping an error are compiled once, in error.cpp, rather than
  // inline at every step that passes one up.
  Error(Error&& other) noexcept;
  ~Error();
  Error(const Error& other) = default;
  Error& operator=(const Error& other) = default;
  Error& operator=(Error&& other) noexcept = default;

 private:
  Error(Span begin, Span end, String msg) : begin_(begin), end_(end), msg_(std::move(msg)) {}
  Span begin_;
  Span end_;
  String msg_;
};

TokenStream into_compile_error(Error error);

}  // namespace cairnmark
