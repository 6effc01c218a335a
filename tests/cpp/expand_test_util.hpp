// Helpers for the expansion tests: lexing Rust text through the text host and
// reading back a compile_error invocation as its message and spans.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "proc_macro.hpp"
#include "text_host.hpp"

namespace cairnmark::testutil {

// Lexes the whole of `source`, « » read as invisible delimiters when asked.
inline TokenStream lex(text_host::Source& source, bool invisible_groups = false) {
  auto parsed = source.parse(text_host::LexOptions{invisible_groups});
  EXPECT_TRUE(parsed.ok()) << "cannot lex: " << source.text();
  return parsed.ok() ? parsed.take() : TokenStream();
}

// The top-level trees of `stream`, read with the plain iterator.
inline std::vector<TokenTree> trees(const TokenStream& stream) {
  std::vector<TokenTree> out;
  TokenStream::Iter it = stream.into_iter();
  while (std::optional<TokenTree> tree = it.next()) out.push_back(std::move(*tree));
  return out;
}

// Whether the text that `tree`'s span covers in `source` lexes and prints as
// `tree` does: the tree carries its own span from that source.
inline bool spans_itself(const text_host::Source& source, const TokenTree& tree) {
  text_host::Source covered(source.text_of(tree.span()));
  auto parsed = covered.parse();
  return parsed.ok() && text_host::to_string(parsed.value()) == text_host::to_string(tree);
}

// A compile_error invocation taken apart.
struct CompileError {
  std::string message;
  Span begin;  // span of `compile_error` and of `!`
  Span end;    // span of the brace group and of the message literal
};

// Reads `stream` as `compile_error ! { "message" }`; nothing when the stream
// has any other shape, or when the two tokens of either end disagree on
// their span.
inline std::optional<CompileError> read_compile_error(const TokenStream& stream) {
  std::vector<TokenTree> top = trees(stream);
  if (top.size() != 3) return std::nullopt;
  const Ident* name = top[0].ident();
  const Punct* bang = top[1].punct();
  const Group* body = top[2].group();
  if (name == nullptr || name->text() != "compile_error") return std::nullopt;
  if (bang == nullptr || bang->as_char() != '!' || bang->spacing() != Spacing::Alone) {
    return std::nullopt;
  }
  if (body == nullptr || body->delimiter() != Delimiter::Brace) return std::nullopt;
  std::vector<TokenTree> inside = trees(body->stream());
  if (inside.size() != 1 || inside[0].literal() == nullptr) return std::nullopt;
  const Literal& literal = *inside[0].literal();
  if (!literal.string_value()) return std::nullopt;
  if (name->span() != bang->span() || body->span() != literal.span()) return std::nullopt;
  return CompileError{*literal.string_value(), name->span(), body->span()};
}

}  // namespace cairnmark::testutil
