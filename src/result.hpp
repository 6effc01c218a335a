// A value or an error, the return type of every fallible step.
//
// C++17 has no std::expected, so this is the small subset the library needs:
// build from either alternative (or move one in), test with ok(), then take
// the one present.
// Taking the wrong alternative is a bug and asserts; nothing here throws.
// The two alternatives share one union, written out by hand (as TokenTree's
// are): std::optional or std::variant would cost every module a class
// template per alternative and result type for the same two cases.
#pragma once

#include <cassert>
#include <new>
#include <utility>

namespace cairnmark {

class Error;

namespace result_detail {
// Reached only by a bug: taking the alternative a Result does not hold. The
// assert stands here, once, rather than in each Result<T, E> (see
// vec_detail::out_of_range in vec.hpp).
inline void wrong_alternative() { assert(false && "Result: took the absent alternative"); }
}  // namespace result_detail

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) { new (&value_) T(std::move(value)); }  // NOLINT: implicit by design
  Result(E error) : ok_(false) { new (&error_) E(std::move(error)); }  // NOLINT: implicit by design
  Result(Result&& other) noexcept : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) E(std::move(other.error_));
    }
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      this->~Result();
      new (this) Result(std::move(other));
    }
    return *this;
  }
  ~Result() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }

  bool ok() const { return ok_; }

  T& value() {
    if (!ok_) result_detail::wrong_alternative();
    return value_;
  }
  const T& value() const {
    if (!ok_) result_detail::wrong_alternative();
    return value_;
  }
  const E& error() const {
    if (ok_) result_detail::wrong_alternative();
    return error_;
  }
  T take() { return std::move(value()); }
  E take_error() {
    if (ok_) result_detail::wrong_alternative();
    return std::move(error_);
  }

 private:
  bool ok_;
  union {
    T value_;
    E error_;
  };
};

// Success carries nothing; failure carries one error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() : ok_(true) {}
  Result(E error) : ok_(false) { new (&error_) E(std::move(error)); }  // NOLINT: implicit by design
  Result(Result&& other) noexcept : ok_(other.ok_) {
    if (!ok_) new (&error_) E(std::move(other.error_));
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      this->~Result();
      new (this) Result(std::move(other));
    }
    return *this;
  }
  ~Result() {
    if (!ok_) error_.~E();
  }

  bool ok() const { return ok_; }
  const E& error() const {
    if (ok_) result_detail::wrong_alternative();
    return error_;
  }
  E take_error() {
    if (ok_) result_detail::wrong_alternative();
    return std::move(error_);
  }

 private:
  bool ok_;
  union {
    E error_;
  };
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
