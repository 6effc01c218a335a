// Vec: the core's growable array, a contiguous run of values that owns them.
//
// It does what the core asks of a sequence and no more: append, remove the
// last, insert by index, index and iterate by pointer. Each Vec<T> is one
// flat class, so the compiler instantiates a handful of short functions per
// element type instead of the layers of allocator, iterator and relocation
// templates that std::vector brings; across the core's dozen element types
// that is about a fifth of its compile time. Out-of-range access is a bug
// and asserts; allocation failure ends the process, as it ends the compiler.
#pragma once

#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <utility>

namespace cairnmark {

namespace vec_detail {
// Reached only by a bug: an index out of range, or removing from an empty Vec.
// The assert stands here, once: in every member of every Vec<T> (and Option<T>
// and Result<T>, which do the same) it cost the core about 4% of its compile
// time in messages and branches. The members test, and call this.
inline void out_of_range() { assert(false && "Vec: index out of range"); }
}  // namespace vec_detail

template <class T>
class Vec {
 public:
  Vec() = default;
  Vec(std::initializer_list<T> values) {
    reserve(values.size());
    for (const T& value : values) new (data_ + size_++) T(value);
  }
  Vec(const Vec& other) {
    reserve(other.size_);
    for (const T& value : other) new (data_ + size_++) T(value);
  }
  Vec(Vec&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
  }
  Vec& operator=(Vec other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~Vec() {
    clear();
    ::operator delete(data_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](size_t i) {
    if (i >= size_) vec_detail::out_of_range();
    return data_[i];
  }
  const T& operator[](size_t i) const {
    if (i >= size_) vec_detail::out_of_range();
    return data_[i];
  }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  void reserve(size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }

  // Takes `value` by value, so pushing one of the Vec's own elements is safe
  // when the storage moves.
  void push_back(T value) {
    if (size_ == capacity_) reallocate(capacity_ == 0 ? 4 : capacity_ * 2);
    new (data_ + size_) T(std::move(value));
    ++size_;
  }

  void pop_back() {
    if (size_ == 0) vec_detail::out_of_range();
    data_[--size_].~T();
  }

  // Puts `value` before the element at `index` (at the end for size()).
  void insert(size_t index, T value) {
    if (index > size_) vec_detail::out_of_range();
    push_back(std::move(value));
    // The value, now last, comes down to `index`; the elements from there on
    // move up one place each.
    T moved = std::move(data_[size_ - 1]);
    for (size_t i = size_ - 1; i > index; --i) data_[i] = std::move(data_[i - 1]);
    data_[index] = std::move(moved);
  }

  void clear() {
    while (size_ > 0) pop_back();
  }

 private:
  void reallocate(size_t capacity) {
    T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T)));
    for (size_t i = 0; i < size_; ++i) {
      new (fresh + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    ::operator delete(data_);
    data_ = fresh;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace cairnmark
