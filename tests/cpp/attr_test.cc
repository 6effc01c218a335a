// The attr arguments: the selector, the comma, and then the `const` form or
// the attribute tokens, with every failure and where it points.
#include "attr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

using test_util::CompileError;
using test_util::lex;
using test_util::read_compile_error;
using test_util::spans_itself;
using test_util::top_level;

using test_util::EXPECTED_SELECTOR;

// Each row is parsed once and both halves of the result are checked: the kind of the condition,
// then either the span of `const` or the attribute tokens. Only the first top-level comma splits,
// so "stable, repr(packed), inline" leaves "repr(packed), inline" as attributes, and a trailing
// comma stays with them.
TEST(AttrParse, SplitsTheSelectorFromWhatItGuards) {
  struct Case {
    const char* args;
    Expr::Kind condition;
    const char* attrs;  // nullptr: the const form
    // Passed on to lex, so that « » in the row are read as undelimited groups.
    bool invisible_groups;
  };
  const Case cases[] = {
      {"stable, inline", Expr::Kind::Stable, "inline", false},
      {"stable, repr(packed), inline", Expr::Kind::Stable, "repr(packed), inline", false},
      {"stable, repr(packed),", Expr::Kind::Stable, "repr(packed),", false},
      {"since(1.40), inline", Expr::Kind::Since, "inline", false},
      {"not(nightly), derive(Debug, Clone)", Expr::Kind::Not, "derive(Debug, Clone)", false},
      {"any(), doc = \"x\"", Expr::Kind::Any, "doc = \"x\"", false},
      {"stable, const", Expr::Kind::Stable, nullptr, false},
      {"stable, const,", Expr::Kind::Stable, nullptr, false},
      {"all(stable, since(1.31)), const", Expr::Kind::All, nullptr, false},
      // `const` counts only directly after the comma, and only as written.
      {"stable, inline, const", Expr::Kind::Stable, "inline, const", false},
      {"stable, r#const", Expr::Kind::Stable, "r#const", false},
      {"stable, Const", Expr::Kind::Stable, "Const", false},
      {"stable, const_fn", Expr::Kind::Stable, "const_fn", false},
      // Undelimited groups are read through: the attribute tokens come flattened.
      {"«stable», «inline»", Expr::Kind::Stable, "inline", true},
      {"stable, «repr(C)» «, inline»", Expr::Kind::Stable, "repr(C), inline", true},
      {"stable «,» «const»", Expr::Kind::Stable, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    text_host::Source source(c.args);
    Result<Args> parsed = attr::parse(lex(source, c.invisible_groups));
    // A failure here ends the whole test and not just the row, because the lines below need the
    // value of a successful parse.
    ASSERT_TRUE(parsed.ok()) << text_host::to_string(into_compile_error(parsed.take_error()));
    Args args = parsed.take();
    EXPECT_EQ(args.condition.kind(), c.condition);
    if (c.attrs == nullptr) {
      // The kind is settled before const_span() is read, since the span belongs to the const form
      // alone.
      ASSERT_EQ(args.then.kind(), Then::Kind::Const);
      EXPECT_EQ(source.text_of(args.then.const_span()), "const");
      continue;
    }
    ASSERT_EQ(args.then.kind(), Then::Kind::Attribute);
    // This moves the tokens out of args.then, so it has to come after the kind check, and
    // args.then is not read again.
    TokenStream attrs = std::move(args.then).take_attrs();
    text_host::Source expected(c.attrs);
    // Both sides are printed from tokens, so spacing in the row does not count. The expected text
    // is lexed without undelimited groups, so one left in the output would show up as a
    // difference.
    EXPECT_EQ(text_host::to_string(attrs), text_host::to_string(lex(expected)));
    // Equal text says nothing about spans, so the top-level trees are also checked against the
    // source they were lexed from.
    for (const TokenTree& tree : top_level(attrs)) {
      EXPECT_TRUE(spans_itself(source, tree)) << source.text_of(tree.span());
    }
  }
}

// The rows fail at successive stages: in the selector, at the comma, or in what follows it.
// "beta(1.34), inline" fails at the comma stage, because the selector is complete at `beta` and
// the group stands where the comma must be.
TEST(AttrParse, ReportsMalformedArgumentLists) {
  struct Case {
    const char* args;
    std::string message;
    // When the tokens run out there is none to point at, so rows such as "stable," expect the call
    // site instead.
    const char* at;  // the text the error's span covers
  };
  const Case cases[] = {
      {"", EXPECTED_SELECTOR, "<call site>"},
      {"Stable, inline", EXPECTED_SELECTOR, "Stable"},
      {", inline", EXPECTED_SELECTOR, ","},
      {"stable", "expected `,`", "<call site>"},
      {"stable repr(packed)", "expected `,`", "repr"},
      {"beta(1.34), inline", "expected `,`", "(1.34)"},
      {"stable,", "expected one or more attrs", "<call site>"},
      {"stable, const, inline", "unexpected token", "inline"},
      {"stable, const inline", "unexpected token", "inline"},
      {"stable, const,,", "unexpected token", ","},
      {"since, inline", "expected `(`", ","},
      {"since(1.34 2), inline", "unexpected token", "2"},
      {"any(stable beta), inline", "expected `,`", "beta"},
      // Validation does not depend on the selector's value.
      {"nightly, const, inline", "unexpected token", "inline"},
      {"nightly", "expected `,`", "<call site>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    text_host::Source source(c.args);
    Result<Args> parsed = attr::parse(lex(source));
    ASSERT_FALSE(parsed.ok());
    // The error is turned into tokens and read back from them, so the test sees the message and
    // spans in the form they are emitted in.
    std::optional<CompileError> error = read_compile_error(into_compile_error(parsed.take_error()));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, c.message);
    // Both ends are compared with the same text, because each of these errors covers a single
    // token or group.
    EXPECT_EQ(source.text_of(error->begin), c.at);
    EXPECT_EQ(source.text_of(error->end), c.at);
  }
}

}  // namespace
}  // namespace cairnmark
