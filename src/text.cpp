#include "text.hpp"

#include <cstdlib>
#include <cstring>

namespace cairnmark {

Str Str::substr(size_t pos, size_t count) const {
  if (pos >= size_) return Str();
  size_t rest = size_ - pos;
  return Str(data_ + pos, count < rest ? count : rest);
}

size_t Str::find(char needle, size_t from) const {
  if (from >= size_) return npos;
  const void* hit = std::memchr(data_ + from, needle, size_ - from);
  return hit == nullptr ? npos : static_cast<size_t>(static_cast<const char*>(hit) - data_);
}

size_t Str::find(Str needle, size_t from) const {
  if (needle.size_ == 0) return from <= size_ ? from : npos;
  // Each place the first character stands, found with memchr, is a
  // candidate: printed items of 100 KB are searched for one word.
  for (; from + needle.size_ <= size_; ++from) {
    from = find(needle.data_[0], from);
    if (from == npos || from + needle.size_ > size_) return npos;
    if (std::memcmp(data_ + from + 1, needle.data_ + 1, needle.size_ - 1) == 0) return from;
  }
  return npos;
}

bool Str::starts_with(Str prefix) const {
  return prefix.size_ <= size_ && std::memcmp(data_, prefix.data_, prefix.size_) == 0;
}

bool Str::ends_with(Str suffix) const {
  return suffix.size_ <= size_ &&
         std::memcmp(data_ + size_ - suffix.size_, suffix.data_, suffix.size_) == 0;
}

String::String(const char* data, size_t size) : data_(small_) {
  if (size <= SMALL) {
    // Most texts are identifiers, short enough to stay inline.
    if (size != 0) std::memcpy(small_, data, size);  // `data` may be null then
    small_[size] = '\0';
    size_ = size;
    return;
  }
  small_[0] = '\0';
  append(data, size);
}

String::String(String&& other) noexcept : data_(small_) { take(std::move(other)); }

String& String::operator=(const String& other) {
  if (this != &other) {
    clear();
    append(other.data_, other.size_);
  }
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    if (!is_small()) std::free(data_);
    data_ = small_;
    take(std::move(other));
  }
  return *this;
}

String::~String() {
  if (!is_small()) std::free(data_);
}

void String::take(String&& other) noexcept {
  size_ = other.size_;
  if (other.is_small()) {
    std::memcpy(small_, other.small_, sizeof small_);
  } else {
    data_ = other.data_;
    capacity_ = other.capacity_;
  }
  other.data_ = other.small_;
  other.size_ = 0;
  other.small_[0] = '\0';
}

String& String::append(const char* data, size_t size) {
  if (size == 0) return *this;  // `data` may be null then
  if (size_ + size > capacity()) {
    // The text appended may lie inside this String's own storage: it is
    // copied into the new block before the old one is released.
    grow(capacity() * 2 > size_ + size ? capacity() * 2 : size_ + size, data, size);
  } else {
    std::memmove(data_ + size_, data, size);
  }
  size_ += size;
  data_[size_] = '\0';
  return *this;
}

void String::reserve(size_t wanted) {
  if (wanted > capacity()) grow(wanted, nullptr, 0);
}

void String::grow(size_t new_capacity, const char* tail, size_t tail_size) {
  char* fresh = static_cast<char*>(std::malloc(new_capacity + 1));
  if (fresh == nullptr) std::abort();  // out of memory ends the process, as it ends the compiler
  std::memcpy(fresh, data_, size_ + 1);
  if (tail_size != 0) std::memcpy(fresh + size_, tail, tail_size);
  if (!is_small()) std::free(data_);
  data_ = fresh;
  capacity_ = new_capacity;
}

void String::clear() {
  size_ = 0;
  data_[0] = '\0';
}

String operator+(Str a, Str b) {
  String out(a.data(), a.size());
  out += b;
  return out;
}

Option<uint64_t> parse_decimal(Str text) {
  if (text.empty()) return none;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return none;
    auto digit = static_cast<uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return none;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace cairnmark
