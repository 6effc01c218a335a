// Diagnostics: the spans an Error covers and its rendering as compile_error.
#include "error.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

using test_util::compile_error_tokens;
using test_util::CompileErrorTokens;
using test_util::first_group;
using test_util::lex;

// Two separate one-character spans let the test tell the ends apart. The first span goes on
// `compile_error` and `!`, the second on the brace group and the message inside it, so swapped or
// merged spans would show up as a mismatch.
TEST(Error, RendersExactlyThreeTreesWithTheGivenSpans) {
  text_host::Source source("a b");
  Span a = source.add_span({0, 1});
  Span b = source.add_span({2, 3});
  std::optional<CompileErrorTokens> r =
      compile_error_tokens(into_compile_error(Error::new2(a, b, "unexpected token")));
  ASSERT_TRUE(r.has_value());
  ASSERT_NE(r->name.ident(), nullptr);
  EXPECT_EQ(r->name.ident()->text(), "compile_error");
  ASSERT_NE(r->bang.punct(), nullptr);
  EXPECT_EQ(r->bang.punct()->as_char(), '!');
  EXPECT_EQ(r->bang.punct()->spacing(), Spacing::Alone);
  ASSERT_NE(r->body.group(), nullptr);
  EXPECT_EQ(r->body.group()->delimiter(), Delimiter::Brace);
  // The literal's text is its source form, so the surrounding quotes belong to the expected value.
  EXPECT_EQ(r->message.text(), "\"unexpected token\"");
  EXPECT_EQ(r->name.span(), a);
  EXPECT_EQ(r->bang.span(), a);
  EXPECT_EQ(r->body.span(), b);
  EXPECT_EQ(r->message.span(), b);
}

TEST(Error, NewPutsOneSpanOnEveryToken) {
  text_host::Source source("x");
  Span x = source.add_span({0, 1});
  std::optional<CompileErrorTokens> r =
      compile_error_tokens(into_compile_error(Error::new_(x, "unexpected token")));
  ASSERT_TRUE(r.has_value());
  for (Span span : {r->name.span(), r->bang.span(), r->body.span(), r->message.span()}) {
    EXPECT_EQ(span, x);
  }
  EXPECT_EQ(text_host::to_string(into_compile_error(Error::new_(x, "unexpected token"))),
            "compile_error ! {\"unexpected token\"}");
}

// The error runs from the first token inside the group to the last one. An empty group has no such
// tokens, so both ends fall back to the group itself. For `(x , y)` the name sits on `x` and the
// message on `y`.
TEST(Error, GroupSpansItsContents) {
  struct Case {
    const char* group;
    const char* begin;
    const char* end;
  };
  const Case cases[] = {
      {"()", "()", "()"},
      {"(x)", "x", "x"},
      {"(x , y)", "x", "y"},
      {"((a b))", "(a b)", "(a b)"},
      {"(1.34 . 0)", "1.34", "0"},
      {"[«a b» c]", "«a b»", "c"},  // an undelimited group counts as one token
      {"(«a b»)", "«a b»", "«a b»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    text_host::Source source(c.group);
    Group group = first_group(lex(source, true));
    std::optional<CompileErrorTokens> r =
        compile_error_tokens(into_compile_error(Error::group(group, "m")));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(source.text_of(r->name.span()), c.begin);
    EXPECT_EQ(source.text_of(r->message.span()), c.end);
  }
}

// Reads a Rust string literal's value back, for the escapes Rust defines.
Option<std::string> unescape(const std::string& literal) {
  // The length test comes first because a lone quote is both the front and the back of its string
  // and would otherwise pass as a literal.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return none;
  std::string out;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    char ch = literal[i];
    if (ch == '"') return none;  // an unescaped quote ends the literal early
    if (ch != '\\') {
      out += ch;
      continue;
    }
    // A backslash straight before the closing quote has nothing to escape. In `"\"`, of size 3, i
    // is 1 and 1 + 2 reaches the size. Passing this check also keeps `literal[i + 1]` in the `u`
    // case within the string.
    if (i + 2 >= literal.size()) return none;
    char esc = literal[++i];
    switch (esc) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case 'u': {
        size_t close = literal.find('}', i);
        if (literal[i + 1] != '{' || close == std::string::npos) return none;
        unsigned long code = std::stoul(literal.substr(i + 2, close - i - 2), nullptr, 16);
        if (code >= 0x80) return none;  // only ASCII control characters are escaped so
        out += static_cast<char>(code);
        i = close;
        break;
      }
      default: return none;
    }
  }
  return out;
}

TEST(Error, AnyMessageBecomesAValidStringLiteral) {
  // The message with a NUL inside is built with its length, 8, since construction from a bare
  // pointer would stop at the NUL after three characters.
  const std::string messages[] = {
      "", "say \"hi\"", "back\\slash", "two\nlines", "tab\there", std::string("nul\0byte", 8),
      "bell\x07", "crlf\r\n", "unicode ✓", "'single'", "\\\"",
  };
  for (const std::string& message : messages) {
    SCOPED_TRACE(message);
    std::optional<CompileErrorTokens> r =
        compile_error_tokens(into_compile_error(Error::new_(Span::call_site(), message)));
    ASSERT_TRUE(r.has_value());
    // The printed literal lexes back to exactly one string literal.
    text_host::Source source(std_string(r->message.text()));
    auto parsed = source.parse();
    ASSERT_TRUE(parsed.ok());
    TokenStream::Iter trees = parsed.value().into_iter();
    Option<TokenTree> only = trees.next();
    ASSERT_TRUE(only.has_value());
    ASSERT_NE(only->literal(), nullptr);
    EXPECT_EQ(only->literal()->text(), r->message.text());
    EXPECT_FALSE(trees.next().has_value());
    // Lexing back shows that the literal is well formed, while this comparison shows that it still
    // means the original message. Bytes outside escapes, such as those of the check mark, are
    // copied over one by one.
    EXPECT_EQ(unescape(std_string(r->message.text())), message);
  }
}

}  // namespace
}  // namespace cairnmark
