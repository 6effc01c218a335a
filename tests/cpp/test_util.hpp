// Helpers for the selector tests: selector text lexed through the text host,
// opened as a cursor, and errors read back as their message and the source
// text their two spans cover.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bound.hpp"
#include "date.hpp"
#include "error.hpp"
#include "iter.hpp"
#include "proc_macro.hpp"
#include "release.hpp"
#include "text_host.hpp"

namespace cairnmark {

// How gtest prints the selector values in failure messages.
inline std::ostream& operator<<(std::ostream& os, Date d) { return os << to_string(d); }
inline std::ostream& operator<<(std::ostream& os, const Release& r) {
  os << "1." << r.minor;
  if (r.patch) os << "." << *r.patch;
  return os;
}
inline std::ostream& operator<<(std::ostream& os, const Bound& b) {
  if (b.kind() == Bound::Kind::Nightly) return os << "Nightly(" << b.date() << ")";
  return os << "Stable(" << b.release() << ")";
}
inline std::ostream& operator<<(std::ostream& os, Ordering o) {
  return os << (o == Ordering::Less ? "Less" : o == Ordering::Equal ? "Equal" : "Greater");
}

}  // namespace cairnmark

namespace cairnmark::test_util {

// Lexes the whole of `source`; an empty stream, and a test failure, when the
// text cannot be lexed.
inline TokenStream lex_source(text_host::Source& source) {
  auto parsed = source.parse();
  EXPECT_TRUE(parsed.ok()) << "cannot lex: " << source.text();
  return parsed.ok() ? parsed.take() : TokenStream();
}

// The top-level trees of `stream`, read with the plain iterator.
inline std::vector<TokenTree> top_level(const TokenStream& stream) {
  std::vector<TokenTree> out;
  TokenStream::Iter it = stream.into_iter();
  while (std::optional<TokenTree> tree = it.next()) out.push_back(std::move(*tree));
  return out;
}

// An error as the user sees it: the message and the text under its begin and
// end spans ("<call site>" for the call site).
struct Rendered {
  std::string message;
  std::string begin_text;
  std::string end_text;
  std::optional<size_t> begin_offset;  // first byte under the begin span; none at the call site
};

inline std::ostream& operator<<(std::ostream& os, const Rendered& r) {
  return os << "{\"" << r.message << "\" at [" << r.begin_text << "] .. [" << r.end_text << "]}";
}

// Renders `error` with into_compile_error and reads it back; a test failure
// and an empty Rendered when the output is not compile_error ! { "..." }.
inline Rendered render(const text_host::Source& source, Error error) {
  std::vector<TokenTree> trees = top_level(into_compile_error(std::move(error)));
  if (trees.size() != 3 || trees[0].ident() == nullptr || trees[2].group() == nullptr) {
    ADD_FAILURE() << "not a compile_error invocation";
    return {};
  }
  std::vector<TokenTree> body = top_level(trees[2].group()->stream());
  if (body.size() != 1 || body[0].literal() == nullptr || !body[0].literal()->string_value()) {
    ADD_FAILURE() << "compile_error without a string literal";
    return {};
  }
  std::optional<text_host::Range> begin = source.range(trees[0].span());
  return Rendered{*body[0].literal()->string_value(), source.text_of(trees[0].span()),
                  source.text_of(trees[2].span()),
                  begin ? std::optional<size_t>(begin->begin) : std::nullopt};
}

// Selector text lexed and opened as a cursor; `source` resolves the spans.
struct Input {
  explicit Input(std::string text)
      : source(std::move(text)), cursor(iter::new_(lex_source(source))) {}
  Rendered render(Error error) const { return test_util::render(source, std::move(error)); }

  text_host::Source source;
  IterImpl cursor;
};

// The first tree of `stream` as a group; a parenthesised empty group, and a
// test failure, when it is not a group.
inline Group first_group(const TokenStream& stream) {
  std::vector<TokenTree> trees = top_level(stream);
  if (trees.empty() || trees[0].group() == nullptr) {
    ADD_FAILURE() << "input does not start with a group";
    return Group::new_(Delimiter::Parenthesis, TokenStream());
  }
  return *trees[0].group();
}

// An argument group such as "(1.31.0)" lexed, with a cursor over its contents,
// as the argument readers are handed it.
struct ParenInput {
  explicit ParenInput(std::string text)
      : source(std::move(text)),
        group(first_group(lex_source(source))),
        cursor(iter::new_(group.stream())) {}
  Rendered render(Error error) const { return test_util::render(source, std::move(error)); }

  text_host::Source source;
  Group group;
  IterImpl cursor;
};

// Sets an environment variable for one scope and restores the previous value.
class ScopedEnv {
 public:
  // `value` nothing unsets the variable.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace cairnmark::test_util
