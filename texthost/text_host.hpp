// The text host: Rust source text turned into the token model, and back.
//
// It tokenizes as rustc does for everything the library can meet, so unit
// tests and tools can write macro input as text. Each token's span is a
// handle into the Source that lexed it, resolving to the byte range the token
// covers; Span::call_site() resolves to no range. Text the compiler would
// reject gives a LexError with the byte offset of the fault, never a crash.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proc_macro.hpp"
#include "result.hpp"
#include "std_text.hpp"

namespace cairnmark::text_host {

struct LexError {
  size_t offset;        // byte offset of the fault in the source text
  std::string message;  // lower-case, for example "unterminated string literal"
};

struct Range {
  size_t begin;  // first byte
  size_t end;    // one past the last byte
};

struct LexOptions {
  // Read U+00AB and U+00BB («, ») as the invisible delimiters of a
  // Delimiter::None group, the way the compiler wraps macro_rules fragments.
  // Off by default: then they are characters Rust does not allow.
  bool invisible_groups = false;
  // The edition whose tokens are read: before 2021 an identifier may be
  // followed at once by `#`, `"` or `'` (2021 reserves these prefixes), and
  // `c".."` is the identifier `c` and a string.
  int edition = 2021;
};

class Source {
 public:
  explicit Source(std::string text);

  const std::string& text() const { return text_; }

  // Tokenizes the whole text. Spans of the tokens are registered here.
  Result<TokenStream, LexError> parse(LexOptions options = {});

  // A new span covering `range` of this source.
  Span add_span(Range range);
  // The byte range of `span`, or nothing for the call site or a span that this
  // source did not make.
  std::optional<Range> range(Span span) const;
  // The text `span` covers; "<call site>" for the call site, "<unknown span>"
  // for a span this source did not make.
  std::string text_of(Span span) const;

 private:
  std::string text_;
  std::vector<Range> ranges_;  // handle h resolves to ranges_[h - 1]
};

// Prints a stream as Rust source: trees separated by one space, no space after
// a Joint punctuation, a Delimiter::None group as its contents between « and ».
std::string to_string(const TokenStream& stream);
std::string to_string(const TokenTree& tree);

}  // namespace cairnmark::text_host
