// The cursor: flattening of undelimited groups, and one token of look-ahead.
#include "iter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

using test_util::drain;
using test_util::lex;

TEST(Iter, DeliversUndelimitedGroupsFlattened) {
  struct Case {
    const char* input;
    std::vector<std::string> tokens;
  };
  // In these texts « and » mark the edges of an undelimited group. The rows cover such groups
  // between tokens and directly inside one another, empty ones that must yield nothing, and a
  // delimited group within an undelimited one.
  const Case cases[] = {
      {"a «b c» d", {"a", "b", "c", "d"}},
      {"««x»» y", {"x", "y"}},
      {"a «» b", {"a", "b"}},
      {"«««»»»", {}},
      {"«(p q)» r", {"(p q)", "r"}},
      {"«a «b» c» «d»", {"a", "b", "c", "d"}},
      {"[«x»]", {"[«x»]"}},  // delimited groups are delivered whole, contents untouched
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    text_host::Source source(c.input);
    IterImpl cursor = iter::new_(lex(source, true));
    EXPECT_EQ(drain(cursor), c.tokens);
    // drain has already reached the end, so this checks that an ended cursor keeps answering with
    // nothing.
    EXPECT_FALSE(cursor.next().has_value());
    EXPECT_EQ(cursor.peek(), nullptr);
  }
}

TEST(Iter, PeekShowsTheNextTokenWithoutTakingIt) {
  text_host::Source source("a b");
  IterImpl cursor = iter::new_(lex(source, true));
  ASSERT_NE(cursor.peek(), nullptr);
  EXPECT_EQ(text_host::to_string(*cursor.peek()), "a");
  ASSERT_NE(cursor.peek(), nullptr);
  EXPECT_EQ(text_host::to_string(*cursor.peek()), "a");
  EXPECT_EQ(source.text_of(cursor.peek()->span()), "a");
  EXPECT_EQ(text_host::to_string(*cursor.next()), "a");
  EXPECT_EQ(text_host::to_string(*cursor.next()), "b");
  EXPECT_FALSE(cursor.next().has_value());
}

// The first peek comes before any next, so it must itself pass the empty group and enter the
// second to find x. Once x is taken, peek has to leave that group to reach y.
TEST(Iter, PeekThroughAnUndelimitedGroup) {
  text_host::Source source("«» «x» y");
  IterImpl cursor = iter::new_(lex(source, true));
  ASSERT_NE(cursor.peek(), nullptr);
  EXPECT_EQ(text_host::to_string(*cursor.peek()), "x");
  EXPECT_EQ(text_host::to_string(*cursor.next()), "x");
  ASSERT_NE(cursor.peek(), nullptr);
  EXPECT_EQ(text_host::to_string(*cursor.peek()), "y");
}

TEST(Iter, EmptyInputStaysEnded) {
  IterImpl cursor = iter::new_(TokenStream());
  EXPECT_EQ(cursor.peek(), nullptr);
  EXPECT_EQ(cursor.peek(), nullptr);
  EXPECT_FALSE(cursor.next().has_value());
  EXPECT_EQ(cursor.peek(), nullptr);
}

// Groups built in code, as the compiler bridge builds them, nested deeper than
// any recursion could survive.
TEST(Iter, DeeplyNestedUndelimitedGroupsNeedNoRecursion) {
  const int depth = 200000;
  TokenStream stream(TokenTree(Ident::new_("x", Span::call_site())));
  // Each round moves the whole stream into a new group, so x ends up under 200000 of them.
  for (int i = 0; i < depth; ++i) {
    stream = TokenStream(TokenTree(Group::new_(Delimiter::None, std::move(stream))));
  }
  // y joins the outermost stream, beside the nest, so the cursor must come back out of every level
  // to reach it.
  stream.extend(TokenTree(Ident::new_("y", Span::call_site())));
  IterImpl cursor = iter::new_(std::move(stream));
  EXPECT_EQ(drain(cursor), (std::vector<std::string>{"x", "y"}));
}

// Parentheses are not flattened, so the cursor stops at the outermost group and never walks the
// levels below. Those are freed by destruction alone, where one nested destructor call per level
// could exhaust the stack.
TEST(Iter, DeeplyNestedDelimitedGroupsAreReleasedWithoutRecursion) {
  TokenStream stream;
  for (int i = 0; i < 200000; ++i) {
    stream = TokenStream(TokenTree(Group::new_(Delimiter::Parenthesis, std::move(stream))));
  }
  IterImpl cursor = iter::new_(std::move(stream));
  ASSERT_NE(cursor.peek(), nullptr);
  EXPECT_NE(cursor.peek()->group(), nullptr);
  // The cursor and every nested stream are released here.
}

}  // namespace
}  // namespace cairnmark
