// Const insertion: where the new `const` lands in a function item, that every
// other tree comes through as it was, undelimited groups included, and the
// error for items that are not functions.
#include "constfn.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"
#include "text_host.hpp"
#include "tree_diff.hpp"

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

// With origins, as the compiler's tokens have them: each tree of `stream`,
// at any depth, gets its span's handle as its origin, so a test can tell the
// item's own trees from rebuilt ones.
TokenStream with_origins(const TokenStream& stream) {
  Vec<TokenTree> out;
  for (const TokenTree& tree : top_level(stream)) {
    const uint32_t origin = tree.span().handle();
    if (const Group* g = tree.group()) {
      out.push_back(
          Group::from_host(g->delimiter(), with_origins(g->stream()), g->span(), origin));
    } else if (const Ident* i = tree.ident()) {
      out.push_back(Ident::from_host(i->text(), i->span(), origin));
    } else if (const Punct* p = tree.punct()) {
      out.push_back(Punct::from_host(p->as_char(), p->spacing(), p->span(), origin));
    } else {
      out.push_back(Literal::from_host(tree.literal()->text(), tree.span(), origin));
    }
  }
  return TokenStream(std::move(out));
}

// Inserts const into `item` and checks what every insertion must give: the
// item's trees as they came, undelimited groups included, and one new
// identifier `const` at the const keyword of the arguments. Returns the
// output printed, « » around undelimited groups.
std::string inserted(const char* item, bool invisible_groups) {
  Input in(item, invisible_groups);
  TokenStream original = with_origins(in.item);
  Result<TokenStream> result = insert_const(original, in.const_span);
  if (!result.ok()) {
    ADD_FAILURE() << text_host::to_string(into_compile_error(result.take_error()));
    return {};
  }
  EXPECT_EQ(tree_diff::const_added(original, result.value(), in.const_span), "");
  return text_host::to_string(result.value());
}

TEST(InsertConst, PlacesConstBeforeTheQualifiersOfTheItemsOwnFn) {
  struct Case {
    const char* item;
    const char* expected;
  };
  const Case cases[] = {
      {"fn f() {}", "const fn f() {}"},
      {"pub fn f() {}", "pub const fn f() {}"},
      {"pub(super) unsafe fn f() {}", "pub(super) const unsafe fn f() {}"},
      {"pub(in crate::a) fn f() {}", "pub(in crate::a) const fn f() {}"},
      {"#[inline] pub async unsafe extern \"C\" fn f() {}",
       "#[inline] pub const async unsafe extern \"C\" fn f() {}"},
      {"/// Doc.\n#[inline] #[must_use] fn f() {}",
       "#[doc = \" Doc.\"] #[inline] #[must_use] const fn f() {}"},
      {"pub unsafe extern \"C\" fn f() {}", "pub const unsafe extern \"C\" fn f() {}"},
      {"async extern \"system\" fn f() {}", "const async extern \"system\" fn f() {}"},
      {"extern fn f() {}", "const extern fn f() {}"},
      {"extern r\"C\" fn f() {}", "const extern r\"C\" fn f() {}"},
      {"extern r#\"C\"# fn f() {}", "const extern r#\"C\"# fn f() {}"},
      {"default fn f() {}", "default const fn f() {}"},
      {"default unsafe fn f() {}", "default const unsafe fn f() {}"},
      // Out of rank order or repeated: the held run goes out, the walk restarts.
      {"unsafe async fn f() {}", "unsafe async const fn f() {}"},
      {"unsafe unsafe fn f() {}", "unsafe unsafe const fn f() {}"},
      {"extern unsafe fn f() {}", "extern unsafe const fn f() {}"},
      {"unsafe pub fn f() {}", "unsafe pub const fn f() {}"},
      // An existing `const` ends the run like any other word; the compiler
      // then rejects the item.
      {"const fn f() {}", "const const fn f() {}"},
      {"const unsafe fn f() {}", "const const unsafe fn f() {}"},
      // What follows `fn` passes unchanged, spacing included, `fn` types too.
      {"pub(crate) fn f<'a, T: ::std::fmt::Debug>(x: &'a T) -> &'a T where T: Copy { x }",
       "pub(crate) const fn f<'a, T: ::std::fmt::Debug>(x: &'a T) -> &'a T where T: Copy { x }"},
      {"fn f(g: fn() -> u8) -> fn() -> u8 { g }", "const fn f(g: fn() -> u8) -> fn() -> u8 { g }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    text_host::Source expected(c.expected);
    EXPECT_EQ(inserted(c.item, false), text_host::to_string(lex(expected)));
  }
}

// Undelimited groups, as macro_rules fragments arrive: the search looks
// through them, the output keeps each of them, and the new `const` goes
// inside the group that holds the token it precedes.
TEST(InsertConst, KeepsUndelimitedGroupsAsTheyCame) {
  struct Case {
    const char* item;
    const char* expected;
  };
  const Case cases[] = {
      // `$t:ty` in the return type: `dyn Tr + Sync` must stay one type.
      {"fn f() -> &'static «dyn Tr + Sync» { &() }",
       "const fn f() -> &'static «dyn Tr + Sync» { &() }"},
      {"fn f(x: «u8», «(a, b)»: «(u8, u8)») -> «u8» «{ x }»",
       "const fn f(x: «u8», «(a, b)»: «(u8, u8)») -> «u8» «{ x }»"},
      {"fn f() -> u8 { «1 + 2» * 2 }", "const fn f() -> u8 { «1 + 2» * 2 }"},
      // `$v:vis`, empty or not.
      {"«pub(crate)» fn f() {}", "«pub(crate)» const fn f() {}"},
      {"«» fn f() {}", "«» const fn f() {}"},
      {"«pub» «unsafe» fn f() {}", "«pub» «const unsafe» fn f() {}"},
      {"«pub» unsafe extern «\"C\"» fn f() {}", "«pub» const unsafe extern «\"C\"» fn f() {}"},
      // `$i:item`: the whole item in one group, fragments nested inside.
      {"«pub fn f() -> «u8» { 1 }»", "«pub const fn f() -> «u8» { 1 }»"},
      {"«#[inline] «pub(crate)» unsafe fn f() {}»",
       "«#[inline] «pub(crate)» const unsafe fn f() {}»"},
      {"«««fn»»» f() {}", "«««const fn»»» f() {}"},
      {"«pub unsafe» extern \"C\" fn f() {}", "«pub const unsafe» extern \"C\" fn f() {}"},
      {"«#[inline]» «» fn f() -> «u8» «{ 0 }»", "«#[inline]» «» const fn f() -> «u8» «{ 0 }»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    text_host::Source expected(c.expected);
    EXPECT_EQ(inserted(c.item, true), text_host::to_string(lex(expected, true)));
  }
}

TEST(InsertConst, FailsAtTheConstKeywordOnItemsThatAreNotFunctions) {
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
      // A `fn` that is not the item's own: in a type, an impl's self type, a
      // field, after a second item.
      {"type F = fn() -> u8;", false},
      {"type F = unsafe fn();", false},
      {"pub static S: fn() = g;", false},
      {"const K: unsafe extern \"C\" fn() = f;", false},
      {"impl T for fn() {}", false},
      {"unsafe impl T for unsafe fn() {}", false},
      {"struct S(fn());", false},
      {"struct S { f: fn() }", false},
      {"mod m { fn g() {} } fn f() {}", false},
      {"use a::b; fn f() {}", false},
      {"macro_rules! m { () => {} } fn f() {}", false},
      // What cannot stand before a function's `fn`.
      {"# fn f() {}", false},
      {"#! [a] fn f() {}", false},
      {"pub [crate] fn f() {}", false},
      {"unsafe , fn f() {}", false},
      {"r#unsafe fn f() {}", false},
      {"\"C\" fn f() {}", false},
      {"extern \"C\" \"C\" fn f() {}", false},
      {"extern 1 fn f() {}", false},
      {"extern b\"C\" fn f() {}", false},
      {"«»", true},
      {"«pub struct» S;", true},
      {"type F = «fn() -> u8»;", true},
      {"static S: «unsafe fn()» = g;", true},
      {"«type F = fn();»", true},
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

// The checker the fuzzer relies on tells a faithful insertion from the
// faults it must catch. Trees are built by hand, spans numbered, so that the
// two sides share their spans; origin 0 is a tree the library made.
TEST(TreeDiff, TellsOneAddedConstFromOtherChanges) {
  const Span mark(100);
  auto ident = [](const char* text, uint32_t span) {
    return TokenTree(Ident::from_host(text, Span(span), span));
  };
  auto group = [](Delimiter d, Vec<TokenTree> trees, uint32_t span, uint32_t origin) {
    return TokenTree(Group::from_host(d, TokenStream(std::move(trees)), Span(span), origin));
  };
  const TokenTree konst(Ident::new_("const", mark));
  const TokenTree fn = ident("fn", 1), f = ident("f", 2), u8 = ident("u8", 3);
  const TokenTree ty = group(Delimiter::None, {u8}, 4, 4);
  const TokenTree args = group(Delimiter::Parenthesis, {u8}, 5, 5);
  const TokenTree item = group(Delimiter::None, {fn, f}, 6, 6);
  struct Case {
    const char* name;
    Vec<TokenTree> before;
    Vec<TokenTree> after;
    const char* fault;  // empty: accepted
  };
  const Case cases[] = {
      {"added", {fn, f, args, ty}, {konst, fn, f, args, ty}, ""},
      {"added in a new group", {item}, {group(Delimiter::None, {konst, fn, f}, 6, 0)}, ""},
      {"group flattened", {fn, f, ty}, {konst, fn, f, u8}, "group invisible became ident u8"},
      {"nothing added", {fn, f}, {fn, f}, "no const added"},
      {"two added", {fn, f}, {konst, konst, fn, f}, "a second const added"},
      {"token lost", {fn, f, u8}, {konst, fn, f}, "missing ident u8"},
      {"token made", {fn, f}, {konst, fn, f, u8}, "extra ident u8"},
      {"in a delimited group",
       {fn, f, args},
       {fn, f, group(Delimiter::Parenthesis, {konst, u8}, 5, 0)},
       "added inside a delimited group"},
      {"old group around it",
       {item},
       {group(Delimiter::None, {konst, fn, f}, 6, 6)},
       "the group around the added token keeps its origin"},
      {"group not the original",
       {fn, f, ty},
       {konst, fn, f, group(Delimiter::None, {u8}, 4, 0)},
       "group invisible: origin changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tree_diff::const_added(TokenStream(c.before), TokenStream(c.after), mark), c.fault);
  }
}

// A long item that holds and releases a qualifier run many times (each
// `unsafe` held, then let go by an attribute) comes out whole and in order.
// (Its cost as the item grows is measured by the BM_InsertConst benchmark,
// not asserted here.)
TEST(InsertConst, LongItemsComeOutWholeAndInOrder) {
  const uint32_t runs = 20000;
  Vec<TokenTree> item;
  uint32_t span = 1;
  for (uint32_t i = 0; i < runs; ++i) {
    item.push_back(Ident::from_host("unsafe", Span(span++), 0));
    item.push_back(Punct::from_host('#', Spacing::Alone, Span(span++), 0));
    item.push_back(Group::from_host(Delimiter::Bracket, TokenStream(), Span(span++), 0));
  }
  item.push_back(Ident::from_host("unsafe", Span(span++), 0));
  item.push_back(Ident::from_host("fn", Span(span++), 0));
  for (uint32_t i = 0; i < runs; ++i) item.push_back(Ident::from_host("x", Span(span++), 0));

  const Span const_span(span);
  Result<TokenStream> result = insert_const(TokenStream(std::move(item)), const_span);
  ASSERT_TRUE(result.ok());

  Vec<TokenTree> out = top_level(result.value());
  ASSERT_EQ(out.size(), 4 * size_t{runs} + 3);
  const TokenTree& made = out[3 * size_t{runs}];
  EXPECT_EQ(made.span(), const_span);
  EXPECT_EQ(out[3 * size_t{runs} + 1].ident()->text(), "unsafe");
  EXPECT_EQ(out.back().span(), Span(span - 1));
}

}  // namespace
}  // namespace cairnmark
