// A value or an error, the return type of every fallible step.
//
// C++17 has no std::expected, so this is the small subset the library needs:
// build from either alternative, test with ok(), then take the one present.
// Taking the wrong alternative is a bug and asserts; nothing here throws.
// Two optionals rather than a std::variant: a little more space, far less
// for the compiler to instantiate in every module.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

namespace cairnmark {

class Error;

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return value_.has_value(); }

  T& value() {
    assert(ok());
    return *value_;
  }
  const T& value() const {
    assert(ok());
    return *value_;
  }
  const E& error() const {
    assert(!ok());
    return *error_;
  }
  T take() { return std::move(value()); }
  E take_error() {
    assert(!ok());
    return std::move(*error_);
  }

 private:
  std::optional<T> value_;
  std::optional<E> error_;
};

// Success carries nothing; failure carries one error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : e_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !e_.has_value(); }
  const E& error() const {
    assert(!ok());
    return *e_;
  }
  E take_error() {
    assert(!ok());
    return std::move(*e_);
  }

 private:
  std::optional<E> e_;
};

}  // namespace cairnmark

// Propagation helpers: return the error of `expr` from the enclosing function,
// which must itself return a Result (or an Error-convertible type).
#define CM_CONCAT_INNER(a, b) a##b
#define CM_CONCAT(a, b) CM_CONCAT_INNER(a, b)

#define CM_TRY(expr)                                    \
  do {                                                  \
    auto cm_try_result_ = (expr);                       \
    if (!cm_try_result_.ok()) return cm_try_result_.take_error(); \
  } while (0)

// Declares `decl` (for example `auto x` or `Expr e`) from the value of `expr`.
#define CM_TRY_ASSIGN(decl, expr) CM_TRY_ASSIGN_IMPL(CM_CONCAT(cm_try_, __LINE__), decl, expr)
#define CM_TRY_ASSIGN_IMPL(tmp, decl, expr)       \
  auto tmp = (expr);                              \
  if (!tmp.ok()) return tmp.take_error();         \
  decl = tmp.take()
