// The arguments of the `attr` macro: a selector, a comma, and then either the
// keyword `const` (with at most one trailing comma) or any attribute tokens.
// The whole list is parsed and validated here, before anything evaluates the
// selector; the attribute tokens themselves are never examined.
#pragma once

#include <cstdint>
#include <utility>

#include "expr.hpp"
#include "proc_macro.hpp"
#include "result.hpp"

namespace cairnmark {

// What `attr` adds when its selector holds: made by the two static
// constructors and read with kind() and the accessor of that kind.
class Then {
 public:
  enum class Kind : uint8_t { Const, Attribute };

  // `const`: make the function const; `span` is that of the keyword.
  static Then Const(Span span) { return Then(Kind::Const, span, TokenStream()); }
  // Any other tokens: the attributes to put on the item, spans kept.
  static Then Attribute(TokenStream attrs) {
    return Then(Kind::Attribute, Span(), std::move(attrs));
  }

  Kind kind() const { return kind_; }
  Span const_span() const;      // Const
  TokenStream take_attrs() &&;  // Attribute

 private:
  Then(Kind kind, Span span, TokenStream attrs)
      : kind_(kind), const_span_(span), attrs_(std::move(attrs)) {}
  Kind kind_;
  Span const_span_;
  TokenStream attrs_;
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
