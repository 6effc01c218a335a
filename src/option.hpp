// Option: a value or none, the core's optional value.
//
// It reads like std::optional (test it, then `*` or `->`; `value_or`), and
// `none` stands for the empty one. Each Option<T> is one flat class, where
// std::optional instantiates half a dozen layered base templates per type;
// across the core's score of optional types that was some 7% of its compile
// time. Reading an empty Option is a bug and asserts.
#pragma once

#include <cassert>
#include <new>
#include <utility>

namespace cairnmark {

namespace option_detail {
// Reached only by a bug: reading an empty Option. The assert stands here, once,
// rather than in each Option<T> (see vec_detail::out_of_range).
inline void empty() { assert(false && "Option: read while empty"); }
}  // namespace option_detail

struct None {
  explicit constexpr None(int /*unused*/) {}
};
inline constexpr None none{0};

template <class T>
class Option {
 public:
  // Not defaulted: that would construct the union's value. The bytes are
  // zeroed instead, so that moving or copying an empty Option, which tests
  // some_ before it reads the value, reads nothing uninitialised either in
  // the eyes of g++'s -Wmaybe-uninitialized (g++ 11 at -Og).
  Option() : bytes_{} {}
  Option(None /*unused*/) : bytes_{} {}  // NOLINT: implicit like none
  Option(T value) : some_(true) { new (&value_) T(std::move(value)); }  // NOLINT: implicit by design
  Option(const Option& other) : some_(other.some_) {
    if (some_) new (&value_) T(other.value_);
  }
  Option(Option&& other) noexcept : some_(other.some_) {
    if (some_) new (&value_) T(std::move(other.value_));
  }
  Option& operator=(Option other) noexcept {
    reset();
    if (other.some_) {
      new (&value_) T(std::move(other.value_));
      some_ = true;
    }
    return *this;
  }
  ~Option() { reset(); }

  explicit operator bool() const { return some_; }
  bool has_value() const { return some_; }

  T& operator*() {
    if (!some_) option_detail::empty();
    return value_;
  }
  const T& operator*() const {
    if (!some_) option_detail::empty();
    return value_;
  }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }

  T value_or(T fallback) const { return some_ ? value_ : fallback; }

  void reset() {
    if (some_) {
      value_.~T();
      some_ = false;
    }
  }

 private:
  bool some_ = false;
  union {
    unsigned char bytes_[sizeof(T)];
    T value_;
  };
};

template <class T>
bool operator==(const Option<T>& a, const Option<T>& b) {
  return a ? b && *a == *b : !b;
}
template <class T>
bool operator!=(const Option<T>& a, const Option<T>& b) {
  return !(a == b);
}
template <class T>
bool operator==(const Option<T>& a, const T& b) {
  return a && *a == b;
}
template <class T>
bool operator!=(const Option<T>& a, const T& b) {
  return !(a == b);
}
template <class T>
bool operator==(const Option<T>& a, None /*unused*/) {
  return !a;
}
template <class T>
bool operator!=(const Option<T>& a, None /*unused*/) {
  return static_cast<bool>(a);
}

}  // namespace cairnmark
