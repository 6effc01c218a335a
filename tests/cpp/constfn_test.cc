// Const insertion: where the new `const` lands in a function item, that every
// other token comes through with its span and spacing, and the error for
// items without a top-level `fn`.
#include "constfn.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iter.hpp"
#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

using test_util::CompileError;
using test_util::lex;
using test_util::read_compile_error;
using test_util::top_level;

// One source holding the `const` keyword of the attr arguments followed by
// the item, so that every span resolves in the same source.
struct Input {
  explicit Input(const std::string& text, bool invisible_groups = false) : source("const " + text) {
    auto head = test_util::lex_head(source, invisible_groups);
    if (!head || head->first.ident() == nullptr || head->first.ident()->text() != "const") {
      ADD_FAILURE() << "no leading const in " << source.text();
      return;
    }
    const_span = head->first.span();
    item = std::move(head->second);
  }

  text_host::Source source;
  Span const_span;
  TokenStream item;
};

// The spans of the tokens the cursor delivers from `stream`, that is with
// undelimited groups flattened.
std::vector<uint32_t> flat_spans(const TokenStream& stream) {
  std::vector<uint32_t> spans;
  IterImpl cursor = iter::new_(stream);
  while (std::optional<TokenTree> token = cursor.next()) spans.push_back(token->span().handle());
  return spans;
}

TEST(Qualifiers, RankedFromIdentifiers) {
  struct Case {
    const char* ident;
    Qualifiers expected;
  };
  const Case cases[] = {
      {"async", Qualifiers::Async},   {"unsafe", Qualifiers::Unsafe},
      {"extern", Qualifiers::Extern}, {"const", Qualifiers::None},
      {"fn", Qualifiers::None},       {"Unsafe", Qualifiers::None},
      {"r#unsafe", Qualifiers::None}, {"pub", Qualifiers::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    EXPECT_EQ(qualifiers_from_ident(Ident::from_host(c.ident, Span(1), 0)), c.expected);
  }
  EXPECT_LT(Qualifiers::None, Qualifiers::Async);
  EXPECT_LT(Qualifiers::Async, Qualifiers::Unsafe);
  EXPECT_LT(Qualifiers::Unsafe, Qualifiers::Extern);
  EXPECT_LT(Qualifiers::Extern, Qualifiers::Abi);
}

TEST(InsertConst, PlacesConstBeforeTheQualifiersOfTheFirstTopLevelFn) {
  struct Case {
    const char* item;
    const char* expected;
    bool invisible_groups;  // « » delimit undelimited groups in item and expected
  };
  const Case cases[] = {
      {"fn f() {}", "const fn f() {}", false},
      {"pub fn f() {}", "pub const fn f() {}", false},
      {"pub(super) unsafe fn f() {}", "pub(super) const unsafe fn f() {}", false},
      {"#[inline] pub async unsafe extern \"C\" fn f() {}",
       "#[inline] pub const async unsafe extern \"C\" fn f() {}", false},
      {"pub unsafe extern \"C\" fn f() {}", "pub const unsafe extern \"C\" fn f() {}", false},
      {"async extern \"system\" fn f() {}", "const async extern \"system\" fn f() {}", false},
      {"extern fn f() {}", "const extern fn f() {}", false},
      {"extern r\"C\" fn f() {}", "const extern r\"C\" fn f() {}", false},
      // A literal after `extern` is held whatever its kind; a second one is not.
      {"extern 1 fn f() {}", "const extern 1 fn f() {}", false},
      {"extern \"C\" \"C\" fn f() {}", "extern \"C\" \"C\" const fn f() {}", false},
      {"\"C\" fn f() {}", "\"C\" const fn f() {}", false},
      // Out of rank order or repeated: the held run goes out, the walk restarts.
      {"unsafe async fn f() {}", "unsafe async const fn f() {}", false},
      {"unsafe unsafe fn f() {}", "unsafe unsafe const fn f() {}", false},
      {"extern unsafe fn f() {}", "extern unsafe const fn f() {}", false},
      {"unsafe pub fn f() {}", "unsafe pub const fn f() {}", false},
      {"unsafe , fn f() {}", "unsafe , const fn f() {}", false},
      {"r#unsafe fn f() {}", "r#unsafe const fn f() {}", false},
      // An existing `const` is an ordinary identifier to the walk.
      {"const fn f() {}", "const const fn f() {}", false},
      {"const unsafe fn f() {}", "const const unsafe fn f() {}", false},
      // The first top-level `fn` wins, whatever the item.
      {"type F = unsafe fn();", "type F = const unsafe fn();", false},
      {"fn f() {} unsafe fn g() {}", "const fn f() {} unsafe fn g() {}", false},
      {"mod m { fn g() {} } fn f() {}", "mod m { fn g() {} } const fn f() {}", false},
      // What follows `fn` passes unchanged, spacing included.
      {"pub(crate) fn f<'a, T: ::std::fmt::Debug>(x: &'a T) -> &'a T where T: Copy { x }",
       "pub(crate) const fn f<'a, T: ::std::fmt::Debug>(x: &'a T) -> &'a T where T: Copy { x }",
       false},
      // Undelimited groups are walked into and written out flattened.
      {"«pub» «unsafe» fn f() {}", "pub const unsafe fn f() {}", true},
      {"«pub unsafe extern \"C\"» fn f() {}", "pub const unsafe extern \"C\" fn f() {}", true},
      {"«#[inline]» «««unsafe»»» «» fn f() {}", "#[inline] const unsafe fn f() {}", true},
      {"pub «fn» f() {}", "pub const fn f() {}", true},
      {"«unsafe fn f() -> u8» { 0 }", "const unsafe fn f() -> u8 { 0 }", true},
      {"fn f() -> «u8» «{ 0 }»", "const fn f() -> u8 { 0 }", true},
      // Inside a delimited group nothing is touched, undelimited groups included.
      {"fn f(x: «u8») {}", "const fn f(x: «u8») {}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Input in(c.item, c.invisible_groups);
    std::vector<uint32_t> input_spans = flat_spans(in.item);
    Result<TokenStream> result = insert_const(in.item, in.const_span);
    ASSERT_TRUE(result.ok()) << text_host::to_string(into_compile_error(result.take_error()));
    TokenStream out = result.take();

    text_host::Source expected(c.expected);
    EXPECT_EQ(text_host::to_string(out), text_host::to_string(lex(expected, c.invisible_groups)));

    // Exactly one token is new: an identifier `const` at const_span. The
    // others are the item's tokens in their order, with their spans.
    std::vector<uint32_t> kept;
    int made = 0;
    for (const TokenTree& tree : top_level(out)) {
      ASSERT_FALSE(tree.group() && tree.group()->delimiter() == Delimiter::None);
      if (tree.span() == in.const_span) {
        ++made;
        ASSERT_NE(tree.ident(), nullptr);
        EXPECT_EQ(tree.ident()->text(), "const");
        EXPECT_EQ(in.source.text_of(tree.span()), "const");
      } else {
        kept.push_back(tree.span().handle());
      }
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(kept, input_spans);
  }
}

TEST(InsertConst, FailsAtTheConstKeywordWithoutATopLevelFn) {
  const struct {
    const char* item;
    bool invisible_groups;
  } cases[] = {
      {"", false},
      {"struct S;", false},
      {"pub unsafe extern \"C\"", false},
      {"extern \"C\" { fn f(); }", false},
      {"impl T { fn f() {} }", false},
      {"r#fn f() {}", false},
      {"Fn f() {}", false},
      {"«»", true},
      {"«pub struct» S;", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    Input in(c.item, c.invisible_groups);
    Result<TokenStream> result = insert_const(in.item, in.const_span);
    ASSERT_FALSE(result.ok()) << text_host::to_string(result.value());
    std::optional<CompileError> error = read_compile_error(into_compile_error(result.take_error()));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "only allowed on a fn item");
    EXPECT_EQ(in.source.text_of(error->begin), "const");
    EXPECT_EQ(in.source.text_of(error->end), "const");
  }
}

// A long item that holds and releases a qualifier run many times comes out
// whole and in order. (Its cost as the item grows is measured by the
// BM_InsertConst benchmark, not asserted here.)
TEST(InsertConst, LongItemsComeOutWholeAndInOrder) {
  const uint32_t pairs = 20000;
  std::vector<TokenTree> item;
  uint32_t span = 1;
  for (uint32_t i = 0; i < pairs; ++i) {
    item.emplace_back(Ident::from_host("unsafe", Span(span++), 0));
    item.emplace_back(Punct::from_host(',', Spacing::Alone, Span(span++), 0));
  }
  item.emplace_back(Ident::from_host("unsafe", Span(span++), 0));
  item.emplace_back(Ident::from_host("fn", Span(span++), 0));
  for (uint32_t i = 0; i < pairs; ++i) item.emplace_back(Ident::from_host("x", Span(span++), 0));

  const Span const_span(span);
  Result<TokenStream> result = insert_const(TokenStream(std::move(item)), const_span);
  ASSERT_TRUE(result.ok());

  std::vector<TokenTree> out = top_level(result.value());
  ASSERT_EQ(out.size(), 3 * size_t{pairs} + 3);
  const TokenTree& inserted = out[2 * size_t{pairs}];
  EXPECT_EQ(inserted.span(), const_span);
  EXPECT_EQ(out[2 * size_t{pairs} + 1].ident()->text(), "unsafe");
  EXPECT_EQ(out.back().span(), Span(span - 1));
}

}  // namespace
}  // namespace cairnmark
