// The primitive token parsers: what each takes, what it leaves, and the
// message and span of each failure.
#include "token.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

using test_util::Input;
using test_util::Rendered;

// A parser run on an input: the failure it reports, or "" on success, and the
// tokens it leaves behind.
struct Case {
  const char* name;
  const char* input;
  std::function<std::optional<Error>(IterImpl&)> parse;
  const char* message;  // "" when the parser succeeds or declines
  // Source text under the start of the error's span, compared only when a message is expected.
  const char* at;
  // Checked after failures as well as successes, so each row also pins down how much input a
  // failing parser has used up.
  const char* rest;
};

// Drops the parser's value and keeps only its error, so parsers with different result types all
// fit the one signature that Case::parse holds.
std::optional<Error> failure(Result<void> r) {
  return r.ok() ? std::nullopt : std::optional<Error>(r.take_error());
}
template <class T>
std::optional<Error> failure(Result<T> r) {
  return r.ok() ? std::nullopt : std::optional<Error>(r.take_error());
}

TEST(TokenParsers, MatchMismatchAndEndOfInput) {
  // Builds a parser for one character. The inner lambda copies `ch`, because it runs long after
  // this call has returned.
  auto punct = [](char ch) {
    return [ch](IterImpl& it) { return failure(parse_punct(it, ch)); };
  };
  auto literal = [](IterImpl& it) { return failure(parse_literal(it)); };
  auto end = [](IterImpl& it) { return failure(parse_end(it)); };
  // A required parser uses up the token it rejects: `a b` parsed for `,` fails at `a` and leaves
  // `b`. A punct is one character even when joined to the next, so `-= x` leaves `= x`.
  // Undelimited groups, written «», are looked through, and an empty one counts as the end of
  // input. With no token left to point at, the error falls on the call site.
  const Case cases[] = {
      {"punct match", ", x", punct(','), "", "", "x"},
      {"punct joint", "-= x", punct('-'), "", "", "= x"},
      {"punct other punct", "; x", punct(','), "expected `,`", ";", "x"},
      {"punct consumes ident", "a b", punct(','), "expected `,`", "a", "b"},
      {"punct at end", "", punct(','), "expected `,`", "<call site>", ""},
      {"punct in undelimited", "«,» x", punct(','), "", "", "x"},
      {"literal number", "1.31 x", literal, "", "", "x"},
      {"literal string", "\"s\" x", literal, "", "", "x"},
      {"literal char", "'c' x", literal, "", "", "x"},
      {"literal group", "(1) x", literal, "expected literal", "(1)", "x"},
      {"literal ident", "a", literal, "expected literal", "a", ""},
      {"literal at end", "", literal, "expected literal", "<call site>", ""},
      {"end at end", "", end, "", "", ""},
      {"end on empty undelimited", "«»", end, "", "", ""},
      {"end surplus", "x y", end, "unexpected token", "x", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input input(c.input, true);
    std::optional<Error> error = c.parse(input.cursor);
    if (*c.message == '\0') {
      EXPECT_FALSE(error.has_value());
    } else {
      // Must be an ASSERT, since the next line dereferences the error. It also ends the whole test
      // at the first row that fails here.
      ASSERT_TRUE(error.has_value());
      Rendered r = input.render(std::move(*error));
      EXPECT_EQ(r.message, c.message);
      EXPECT_EQ(r.begin_text, c.at);
    }
    EXPECT_EQ(input.rest(), c.rest);
  }
}

TEST(TokenParsers, OptionalParsersConsumeOnlyAMatch) {
  {
    Input input(", x", true);
    EXPECT_TRUE(parse_optional_punct(input.cursor, ','));
    EXPECT_EQ(input.rest(), "x");
  }
  {
    Input input(", x", true);
    // A mismatch is an answer and not an error: the comma stays in place for whichever parser is
    // tried next.
    EXPECT_FALSE(parse_optional_punct(input.cursor, '.'));
    EXPECT_EQ(input.rest(), ", x");
  }
  {
    Input input("", true);
    EXPECT_FALSE(parse_optional_punct(input.cursor, '.'));
  }
  struct Keyword {
    const char* input;
    bool taken;
    const char* rest;
  };
  // Only the plain identifier matches. Case counts, a raw identifier is a different name, a longer
  // word is not split, and a string with the same letters is no keyword.
  const Keyword keywords[] = {
      {"const x", true, "x"},  {"Const x", false, "Const x"}, {"r#const x", false, "r#const x"},
      {"constx", false, "constx"}, {"\"const\"", false, "\"const\""}, {"", false, ""},
      {"«const»", true, ""},
  };
  for (const Keyword& k : keywords) {
    SCOPED_TRACE(k.input);
    Input input(k.input, true);
    Option<Span> span = parse_optional_keyword(input.cursor, "const");
    EXPECT_EQ(span.has_value(), k.taken);
    // The span must cover the keyword itself, also when it was found inside an undelimited group.
    if (span) {
      EXPECT_EQ(input.source.text_of(*span), "const");
    }
    EXPECT_EQ(input.rest(), k.rest);
  }
}

TEST(TokenParsers, ParenRequiresAParenthesisedGroup) {
  struct Paren {
    const char* input;
    const char* message;  // "" on success
    const char* at;
    const char* rest;
  };
  // Unlike parse_punct, a failed parse_paren leaves the wrong token where it was, so `[1.34] x` is
  // still whole afterwards. With nothing after the introducer, the error names `since` and points
  // at it instead of the call site.
  const Paren cases[] = {
      {"(1.34) x", "", "", "x"},
      {"«(1.34)»", "", "", ""},
      {"[1.34] x", "expected `(`", "[1.34]", "[1.34] x"},
      {"{} x", "expected `(`", "{}", "{} x"},
      {"x", "expected `(`", "x", "x"},
      {"", "expected `(` after `since`", "since", ""},
  };
  for (const Paren& c : cases) {
    SCOPED_TRACE(c.input);
    // The introducer is lexed in front of the input so that its span resolves.
    std::string text = std::string("since ") + c.input;
    Input input(text, true);
    // Takes `since` off the cursor, leaving it at the start of the row's input, where parse_paren
    // begins to read.
    Option<TokenTree> keyword = input.cursor.next();
    Result<Group> group = parse_paren(*keyword->ident(), input.cursor);
    if (*c.message == '\0') {
      ASSERT_TRUE(group.ok());
      // The «(1.34)» row must print the same text, which shows that the inner group is returned
      // without its undelimited wrapper.
      EXPECT_EQ(text_host::to_string(TokenTree(group.value())), "(1.34)");
    } else {
      ASSERT_FALSE(group.ok());
      Rendered r = input.render(group.take_error());
      EXPECT_EQ(r.message, c.message);
      EXPECT_EQ(r.begin_text, c.at);
    }
    EXPECT_EQ(input.rest(), c.rest);
  }
}

TEST(TokenParsers, OptionalParenLeavesOtherGroups) {
  struct OptionalParen {
    const char* input;
    bool taken;
    const char* rest;
  };
  // Even an empty `()` is taken, while braces, brackets and other tokens stay unread and give no
  // error.
  const OptionalParen cases[] = {
      {"() x", true, "x"}, {"{} x", false, "{} x"}, {"[] x", false, "[] x"},
      {"x", false, "x"},   {"", false, ""},        {"«(a)» x", true, "x"},
  };
  for (const OptionalParen& c : cases) {
    SCOPED_TRACE(c.input);
    Input input(c.input, true);
    Option<Group> group = parse_optional_paren(input.cursor);
    EXPECT_EQ(group.has_value(), c.taken);
    EXPECT_EQ(input.rest(), c.rest);
  }
}

TEST(TokenParsers, LiteralIsReturnedUnchanged) {
  // A byte character has a prefix before its quote, so losing the `b` from either the text or the
  // span would show.
  Input input("b'x'", true);
  Result<Literal> literal = parse_literal(input.cursor);
  ASSERT_TRUE(literal.ok());
  EXPECT_EQ(literal.value().text(), "b'x'");
  EXPECT_EQ(input.source.text_of(literal.value().span()), "b'x'");
}

}  // namespace
}  // namespace cairnmark
