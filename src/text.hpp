// Text: the core's strings. A `Str` borrows a run of characters (a pointer
// and a length, like Rust's &str); a `String` owns one, NUL-terminated, with
// short texts (identifiers, mostly) stored inline.
//
// They stand in for std::string and std::string_view: <string> alone costs
// each translation unit about a third as much to parse as the core's own
// code in it costs to compile. Neither class is a template, so the members
// are compiled once, in text.cpp. The tools and tests pass their std::string
// and std::string_view wherever a Str or a String is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "option.hpp"

namespace cairnmark {

class String;

namespace text_detail {
// Names a type for the types that hold contiguous text: data() gives their
// characters and size() how many.
template <class Text>
using IfText = decltype(static_cast<const char*>(std::declval<const Text&>().data()));
}  // namespace text_detail

class Str {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr Str() = default;
  // NUL-terminated text, as a literal is.
  constexpr Str(const char* text) : data_(text), size_(length(text)) {}  // NOLINT: implicit
  // `data` is not null, even when `size` is 0.
  constexpr Str(const char* data, size_t size) : data_(data), size_(size) {}
  Str(const String& text);  // NOLINT: implicit, as a view
  // Any other contiguous text that has data() and size(): the tools'
  // std::string and std::string_view. Their data() may be null when empty
  // (an empty std::string_view's is).
  template <class Text, class = text_detail::IfText<Text>>
  Str(const Text& text)  // NOLINT: implicit, as a view
      : Str(text.size() == 0 ? "" : text.data(), text.size()) {}

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Indexes past the end are a bug; the members below check their bounds.
  char operator[](size_t i) const { return data_[i]; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }

  // The characters from `pos`, at most `count` of them; empty past the end.
  Str substr(size_t pos, size_t count = npos) const;
  // Where `needle` first stands at or after `from`, or npos.
  size_t find(char needle, size_t from = 0) const;
  size_t find(Str needle, size_t from = 0) const;
  bool starts_with(Str prefix) const;
  bool ends_with(Str suffix) const;

 private:
  static constexpr size_t length(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
  }
  const char* data_ = "";
  size_t size_ = 0;
};

inline bool operator==(Str a, Str b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}
inline bool operator!=(Str a, Str b) { return !(a == b); }

class String {
 public:
  String() : data_(small_) { small_[0] = '\0'; }
  String(const char* text) : String(Str(text)) {}  // NOLINT: implicit, as std::string
  String(const char* data, size_t size);
  // Any contiguous text, as Str takes it.
  template <class Text, class = text_detail::IfText<Text>>
  String(const Text& text)
      : String(text.data(), text.size()) {}  // NOLINT: implicit, as std::string
  String(const String& other) : String(other.data_, other.size_) {}
  String(String&& other) noexcept;
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  ~String();

  const char* data() const { return data_; }
  const char* c_str() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }

  size_t find(char needle, size_t from = 0) const { return Str(*this).find(needle, from); }
  size_t find(Str needle, size_t from = 0) const { return Str(*this).find(needle, from); }
  Str substr(size_t pos, size_t count = Str::npos) const { return Str(*this).substr(pos, count); }

  String& append(const char* data, size_t size);
  // Room for `wanted` characters, so that appending up to there does not
  // move the text.
  void reserve(size_t wanted);
  String& operator+=(Str text) { return append(text.data(), text.size()); }
  String& operator+=(char c) {
    push_back(c);
    return *this;
  }
  void push_back(char c) {
    if (size_ == capacity()) {
      append(&c, 1);
      return;
    }
    data_[size_++] = c;
    data_[size_] = '\0';
  }
  void clear();

 private:
  static constexpr size_t SMALL = 15;  // characters stored inline
  bool is_small() const { return data_ == small_; }
  size_t capacity() const { return is_small() ? SMALL : capacity_; }
  void take(String&& other) noexcept;  // into a String holding nothing
  // Moves the text to a heap block for `new_capacity` characters, copying
  // `tail` after it (the terminating NUL is the caller's to write).
  void grow(size_t new_capacity, const char* tail, size_t tail_size);

  char* data_;  // small_, or a heap block of capacity_ + 1 characters
  size_t size_ = 0;
  union {
    size_t capacity_;
    char small_[SMALL + 1];
  };
};

inline Str::Str(const String& text) : data_(text.data()), size_(text.size()) {}

String operator+(Str a, Str b);

// The value of `text` when it is one or more ASCII digits (leading zeros
// allowed) of a value that fits in 64 bits; nothing otherwise. Release
// numbers, dates and the tool's names read their numbers with it.
Option<uint64_t> parse_decimal(Str text);

}  // namespace cairnmark
