// The arguments of the `attr` macro: a selector, a comma, and then either the
// keyword `const` (with at most one trailing comma) or any attribute tokens.
// The whole list is parsed and validated here, before anything evaluates the
// selector; the attribute tokens themselves are never examined.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

#include "expr.hpp"
#include "proc_macro.hpp"
#include "result.hpp"

namespace cairnmark {

// What `attr` adds when its selector holds: a tagged union made by the two
// static constructors and read with kind() and the accessor of its variant.
class Then {
 public:
  enum class Kind : uint8_t { Const, Attribute };

  // `const`: make the function const; `span` is that of the keyword.
  static Then Const(Span span) { return Then(span); }
  // Any other tokens: the attributes to put on the item, spans kept.
  static Then Attribute(TokenStream attrs) { return Then(std::move(attrs)); }

  Kind kind() const { return v_.index() == 0 ? Kind::Const : Kind::Attribute; }
  Span const_span() const;      // Const
  TokenStream take_attrs() &&;  // Attribute

 private:
  explicit Then(Span span) : v_(span) {}
  explicit Then(TokenStream attrs) : v_(std::move(attrs)) {}
  std::variant<Span, TokenStream> v_;
};

// The parsed arguments: the selector written first, and what it guards.
struct Args {
  Expr condition;
  Then then;
};

namespace attr {

// Reads the whole argument list. Fails with the selector's error, "expected
// `,`" after the selector, "expected one or more attrs" at the call site when
// nothing follows the comma, or "unexpected token" after `const` and its
// optional comma.
Result<Args> parse(TokenStream args);

}  // namespace attr
}  // namespace cairnmark
