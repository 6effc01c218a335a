// The scope rewrite: inner selector attributes become cfg attributes at
// every depth, everything else comes back as it came (tokens and spans), and
// a malformed inner attribute is output alone as a compile error at that
// attribute. Selectors here hold or fail on every compiler.
#include "scope.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib.hpp"
#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

using test_util::CompileError;
using test_util::EXPECTED_SELECTOR;
using test_util::lex;
using test_util::read_compile_error;
using test_util::top_level;

// `text` lexed (« » as invisible delimiters) and printed: the form the
// expectations are compared in.
std::string printed(const std::string& text) {
  // Printing from lexed tokens removes differences in spacing, so an expectation can be laid out
  // freely.
  text_host::Source source(text);
  return text_host::to_string(lex(source, true));
}

// Every span in `stream`, depth first, groups before their contents.
void collect_spans(const TokenStream& stream, std::vector<uint32_t>& out) {
  // The recursion appends to one shared vector in a fixed order, so two streams of the same shape
  // can be compared position by position. Invisible groups add their span like the visible ones.
  for (const TokenTree& tree : top_level(stream)) {
    out.push_back(tree.span().handle());
    if (const Group* group = tree.group()) collect_spans(group->stream(), out);
  }
}

std::vector<uint32_t> all_spans(const TokenStream& stream) {
  std::vector<uint32_t> out;
  collect_spans(stream, out);
  return out;
}

// Since 1.0 is the lowest release, `since(1.0)` holds everywhere and becomes `cfg(all())`, which
// is true because it has no condition to fail; `before(1.0)` becomes `cfg(any())`, which is false.
// The expectations therefore hold for any configured compiler, and no MSRV attribute can appear,
// as 1.0 is above no rust-version.
TEST(Scope, RewritesInnerSelectorsAtEveryDepth) {
  struct Case {
    const char* item;
    const char* expected;
  };
  // A null `expected` marks the row whose answer depends on the configured compiler.
  const Case cases[] = {
      // The eight selectors, and the delimiters the compiler accepts.
      {"fn f() { #[cairnmark::since(1.0)] let x = 1; }", "fn f() { #[cfg(all())] let x = 1; }"},
      {"fn f() { #[cairnmark::before(1.0)] let x = 1; }", "fn f() { #[cfg(any())] let x = 1; }"},
      {"struct S { #[cairnmark::all(since(1.0))] a: u8, #[cairnmark::any(before(1.0))] b: u8 }",
       "struct S { #[cfg(all())] a: u8, #[cfg(any())] b: u8 }"},
      {"enum E { #[cairnmark::not(any())] A, #[cairnmark::not(all())] B }",
       "enum E { #[cfg(all())] A, #[cfg(any())] B }"},
      {"enum E { #[cairnmark::stable] A, #[cairnmark::beta] B, #[cairnmark::nightly] C }",
       nullptr},  // answered for the compiler at hand: checked below by shape only
      {"fn f() { #[cairnmark::since[1.0]] a(); #[cairnmark::before{1.0}] b(); }",
       "fn f() { #[cfg(all())] a(); #[cfg(any())] b(); }"},
      {"fn f() { #[::cairnmark::since(1.0)] a(); }", "fn f() { #[cfg(all())] a(); }"},
      // Inner attributes, deep nesting, macro invocations.
      {"mod m { #![cairnmark::before(1.0)] }", "mod m { #![cfg(any())] }"},
      {"fn f(#[cairnmark::since(1.0)] a: u8) { match a { #[cairnmark::before(1.0)] 0 => {} _ => "
       "{ let c = |#[cairnmark::since(1.0)] x: u8| [#[cairnmark::before(1.0)] x]; } } }",
       "fn f(#[cfg(all())] a: u8) { match a { #[cfg(any())] 0 => {} _ => "
       "{ let c = |#[cfg(all())] x: u8| [#[cfg(any())] x]; } } }"},
      {"fn f() { vec![#[cairnmark::since(1.0)] 1]; }", "fn f() { vec![#[cfg(all())] 1]; }"},
      {"fn f() { #[cairnmark::since(1.0)] #[cairnmark::before(1.0)] #[inline] let x; }",
       "fn f() { #[cfg(all())] #[cfg(any())] #[inline] let x; }"},
      // attr: a cfg_attr where it holds, nothing where not, const untouched.
      {"mod m { #[cairnmark::attr(since(1.0), derive(Debug), repr(C),)] struct S; }",
       "mod m { #[cfg_attr(all(), derive(Debug), repr(C),)] struct S; }"},
      {"mod m { #[cairnmark::attr(before(1.0), inline)] fn g() {} }", "mod m { fn g() {} }"},
      {"mod m { #![cairnmark::attr(before(1.0), inline)] }", "mod m { }"},
      {"mod m { #[cairnmark::attr(since(1.0), const)] fn g() {} }",
       "mod m { #[cairnmark::attr(since(1.0), const)] fn g() {} }"},
      // A nested scope stays, for the compiler to run on what is left.
      {"mod m { #[cairnmark::scope] fn g() { #[cairnmark::since(1.0)] let x; } }",
       "mod m { #[cairnmark::scope] fn g() { #[cfg(all())] let x; } }"},
      // Invisible groups: read through, and kept around what they held.
      {"fn f() { «#[cairnmark::since(1.0)] let x = 1;» }", "fn f() { «#[cfg(all())] let x = 1;» }"},
      {"fn f() { #[«cairnmark::before(1.0)»] let x; }", "fn f() { #[cfg(any())] let x; }"},
      {"fn f() { #[cairnmark::since(«1.0»)] let x; }", "fn f() { #[cfg(all())] let x; }"},
      {"«fn f() { #[cairnmark::before(1.0)] let x; }»", "«fn f() { #[cfg(any())] let x; }»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    text_host::Source source(c.item);
    // The first argument is what stands in the parentheses of `#[scope]`, which has to be empty;
    // the second is the item.
    TokenStream out = lib::scope(TokenStream(), lex(source, true));
    if (c.expected != nullptr) {
      EXPECT_EQ(text_host::to_string(out), printed(c.expected));
    } else {
      // A compiler is on one of the three channels, with dev builds counted as nightly, so at
      // least one attribute must have become `cfg(all())`. That no `cairnmark` is left shows that
      // all three were rewritten. The search string uses the host's spacing, `cfg (all ())`.
      std::string text = text_host::to_string(out);
      EXPECT_EQ(text.find("cairnmark"), std::string::npos) << text;
      EXPECT_NE(text.find("cfg (all ())"), std::string::npos) << text;
    }
  }
}

// With the package's rust-version at 1.63 (the CMake build answers for 1.70
// stable), a kept statement or nested item whose selector holds only from a
// later release gets clippy's MSRV attribute after its cfg; positions where
// the compiler takes no such attribute (block expressions, array elements,
// arms, fields) and stacked attributes do not.
TEST(Scope, KeptStatementsAndItemsTellClippyTheirMsrv) {
  // The bounds in the raised rows lie between rust-version 1.63 and compiler 1.70: `since(1.65)`
  // then holds, so the statement is kept, and its bound is high enough to be worth telling clippy.
  struct Case {
    const char* item;
    const char* expected;
  };
  // `before(1.65)` fails on 1.70, so it gives `cfg(any())` and no MSRV; `since(1.60)` holds but
  // lies below 1.63, so `cfg(all())` stands alone.
  const Case cases[] = {
      {"fn f() { #[cairnmark::since(1.65)] let x = 1; }",
       "fn f() { #[cfg(all())] #[clippy::msrv = \"1.65.0\"] let x = 1; }"},
      {"mod m { #[cairnmark::since(1.66.1)] pub fn g() {} }",
       "mod m { #[cfg(all())] #[clippy::msrv = \"1.66.1\"] pub fn g() {} }"},
      {"fn f() { #[cairnmark::since(1.65)] unsafe fn g() {} }",
       "fn f() { #[cfg(all())] #[clippy::msrv = \"1.65.0\"] unsafe fn g() {} }"},
      // At or below the rust-version, or a selector that does not hold.
      {"fn f() { #[cairnmark::since(1.60)] let x = 1; }", "fn f() { #[cfg(all())] let x = 1; }"},
      {"fn f() { #[cairnmark::before(1.65)] let x = 1; }", "fn f() { #[cfg(any())] let x = 1; }"},
      // Positions that take no attribute but cfg, or where it may clash.
      {"fn f() { #[cairnmark::since(1.65)] unsafe { g() } }",
       "fn f() { #[cfg(all())] unsafe { g() } }"},
      {"fn f() { [#[cairnmark::since(1.65)] 1]; }", "fn f() { [#[cfg(all())] 1]; }"},
      {"fn f(x: u8) { match x { #[cairnmark::since(1.65)] 0 => {} _ => {} } }",
       "fn f(x: u8) { match x { #[cfg(all())] 0 => {} _ => {} } }"},
      {"fn f() { #[cairnmark::since(1.65)] #[inline] fn g() {} }",
       "fn f() { #[cfg(all())] #[inline] fn g() {} }"},
      {"mod m { #![cairnmark::since(1.65)] }", "mod m { #![cfg(all())] }"},
  };
  // Must stand before the loop, since `scope` takes no rust-version parameter. It stays in force
  // for all rows.
  test_util::RustVersion rust_version("1.63");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    text_host::Source source(c.item);
    EXPECT_EQ(text_host::to_string(lib::scope(TokenStream(), lex(source, true))), printed(c.expected));
  }
  // nullptr leaves the rust-version undeclared. Without that floor there is nothing to raise, so
  // the statement that got `1.65.0` in the table now gets its cfg alone.
  test_util::RustVersion undeclared(nullptr);
  text_host::Source source("fn f() { #[cairnmark::since(1.65)] let x = 1; }");
  EXPECT_EQ(text_host::to_string(lib::scope(TokenStream(), lex(source, true))),
            printed("fn f() { #[cfg(all())] let x = 1; }"));
}

// An attribute is rewritten only if it reads exactly `cairnmark::` plus a selector keyword, with
// at most one group after it. A raw identifier, a space between the colons, `= 1` or a trailing
// token all leave it as it was, and so does `cairnmark::scope`, which is no selector.
TEST(Scope, LeavesEverythingElseAsWritten) {
  const char* const cases[] = {
      "",
      "fn f() { let x = [1, 2]; }",
      "#[doc = \"text\"] #[cfg(test)] #[derive(Debug)] struct S;",
      "fn f() { #[cairnmark] a(); #[cairnmark::cfg(stable)] b(); #[cairnmark::unknown] c(); }",
      "fn f() { #[other::since(1.0)] fn a() {} #[since(1.0)] b(); #[cairnmark::since = 1] c(); }",
      "fn f() { #[cairnmark::since(1.0) x] a(); #[cairnmark::since(1.0)(2)] b(); }",
      "fn f() { #[cairnmark: :since(1.0)] a(); #[r#cairnmark::since(1.0)] fn b() {} }",
      "fn f() { #[cairnmark::r#since(1.0)] a(); #[cairnmark::scope] b(); }",
      "macro_rules! m { ($(#[$m:meta])*) => { # x #! y # }; }",
      "fn f() { «#[inline] let x;» }",
  };
  for (const char* item : cases) {
    SCOPED_TRACE(item);
    text_host::Source source(item);
    // Kept in a variable and not moved into the call, because the output is compared with it
    // afterwards.
    TokenStream input = lex(source, true);
    TokenStream out = lib::scope(TokenStream(), input);
    EXPECT_EQ(text_host::to_string(out), text_host::to_string(input));
    // Equal text is not enough: tokens rebuilt with the same spelling but new spans would print
    // alike, yet compiler messages would point elsewhere.
    EXPECT_EQ(all_spans(out), all_spans(input));
  }
}

// A selector keyword under another path than `cairnmark::` is an error where
// no attribute macro can stand, pointing at the attribute's contents.
TEST(Scope, SelectorsUnderAnotherPathAreErrorsWhereNoMacroCanStand) {
  // The suggestion repeats the keyword the user wrote, with `(..)` for one that was given
  // arguments; the `nightly` row, written without any, gets the bare word.
  const std::string since = "write `#[cairnmark::since(..)]`: `scope` rewrites only the "
                            "attributes that name `cairnmark`";
  struct Case {
    const char* item;
    std::string message;
    const char* begin;
    const char* end;
  };
  // The error runs from the first token in the brackets to the last. For `::cm::since(1.70)` that
  // begins at a single `:`, as each colon is a token of its own, and ends at the argument group. A
  // bare `since` is reported only on a `let`; on other positions it needs a path to be an error.
  const Case cases[] = {
      {"fn f() { #[since(1.70)] let x = 1; }", since, "since", "(1.70)"},
      {"fn f() { #[since(1.70)] #[allow(unused)] let x = 1; }", since, "since", "(1.70)"},
      {"fn f() { #[cm::since(1.70)] a(); }", since, "cm", "(1.70)"},
      {"fn f() { #[::cm::since(1.70)] { a() } }", since, ":", "(1.70)"},
      {"fn f() { #[r#cairnmark::since(1.70)] a(); }", since, "r#cairnmark", "(1.70)"},
      {"fn f() { #[crate::selectors::since(1.70)] return; }", since, "crate", "(1.70)"},
      {"fn f() { #[cm::nightly] let x = 1; }",
       "write `#[cairnmark::nightly]`: `scope` rewrites only the attributes that name "
       "`cairnmark`",
       "cm", "nightly"},
      {"fn f() { #[cm::attr(since(1.0), allow(unused))] let x = 1; }",
       "write `#[cairnmark::attr(..)]`: `scope` rewrites only the attributes that name "
       "`cairnmark`",
       "cm", "(since(1.0), allow(unused))"},
      // Fields, variants, arms, parameters, elements.
      {"struct S { #[cm::since(1.70)] x: u8 }", since, "cm", "(1.70)"},
      {"struct S { #[cm::since(1.70)] pub x: u8 }", since, "cm", "(1.70)"},
      {"struct S(#[cm::since(1.70)] pub(crate) u8);", since, "cm", "(1.70)"},
      {"enum E { #[cm::since(1.70)] A }", since, "cm", "(1.70)"},
      {"fn f(x: u8) { match x { #[cm::since(1.70)] 0 => {} _ => {} } }", since, "cm", "(1.70)"},
      {"fn f(#[cm::since(1.70)] x: u8, #[cm::since(1.70)] _: u8) {}", since, "cm", "(1.70)"},
      {"fn f<#[cm::since(1.70)] 'a>() {}", since, "cm", "(1.70)"},
      {"fn f() { [#[cm::since(1.70)] 1]; }", since, "cm", "(1.70)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    text_host::Source source(c.item);
    // `scope` returns just the error here, and nothing of the item comes along with it.
    std::optional<CompileError> error =
        read_compile_error(lib::scope(TokenStream(), lex(source, true)));
    // Fatal on purpose, since the lines below dereference the optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(source.text_of(error->begin), c.begin);
    EXPECT_EQ(source.text_of(error->end), c.end);
  }
}

// Where another crate's attribute may be meant, or cannot be told apart from
// one, the attribute stays as written.
TEST(Scope, SelectorsUnderAnotherPathStayWhereOneMayBeMeant) {
  // These rows are the other side of the table above: the same `cm::since(1.70)` that is an error
  // on a `let` or a field stays when an item, a macro call, a `$v` fragment or an invisible group
  // follows. Inner attributes stay as well. Widening the check to one of these would break code
  // that uses another crate's macros.
  const char* const cases[] = {
      // Items: another crate's attribute macro.
      "fn f() { #[cm::since(1.70)] fn g() {} #[cm::since(1.70)] pub(crate) struct S; }",
      "fn f() { #[cm::since(1.70)] #[inline] fn g() {} #[cm::since(1.70)] unsafe fn h() {} }",
      "mod m { #[cm::since(1.70)] const C: u8 = 0; #[cm::since(1.70)] impl T for S {} }",
      "fn f() { #[cm::since(1.70)] m! {} #[cm::since(1.70)] ::m::n! {} #[cm::since(1.70)] m::n! {} }",
      "macro_rules! m { ($v:vis) => { #[cm::since(1.70)] $v fn g() {} }; }",
      "fn f() { #[cm::since(1.70)] «fn g() {}» }",
      // One word but not on a `let`: a derive's helper attribute on a field.
      "struct S { #[since(1.70)] x: u8 } enum E { #[nightly] A }",
      "fn f() { #[since(1.70)] a(); }",
      // Tools, other names, other shapes, inner attributes.
      "fn f() { #[rustfmt::skip] let x = 1; #[clippy::since] let y = 1; }",
      "fn f() { #[cm::sincere(1.70)] let x = 1; #[cm::since = \"1.70\"] let y = 1; }",
      "fn f() { #[cm::since(1.70) x] let x = 1; #[cm::since::(1.70)] let y = 1; }",
      "fn f() { #![cm::since(1.70)] #![since(1.70)] }",
  };
  for (const char* item : cases) {
    SCOPED_TRACE(item);
    text_host::Source source(item);
    TokenStream input = lex(source, true);
    // The comparison is with the printed input and not with the literal, whose spacing may differ
    // from the host's.
    EXPECT_EQ(text_host::to_string(lib::scope(TokenStream(), input)),
              text_host::to_string(input));
  }
}

// `tree` is a group with `delimiter` whose span is `span`; its contents.
Vec<TokenTree> contents(const TokenTree& tree, Delimiter delimiter, Span span) {
  // gtest's fatal assertions need a function returning void, so a wrong tree is reported with
  // EXPECT and an empty vector is returned before the null group is used. Callers that index the
  // result check its size first.
  const Group* group = tree.group();
  EXPECT_NE(group, nullptr);
  if (group == nullptr) return {};
  EXPECT_EQ(group->delimiter(), delimiter);
  EXPECT_EQ(group->span(), span);
  return top_level(group->stream());
}

// Uses the `#![..]` form so that both marks in front of the brackets are covered, along with the
// tokens before and after the attribute.
TEST(Scope, TheRewrittenAttributeStandsWhereTheUsersDid) {
  text_host::Source source("fn f() { #![cairnmark::since(1.0)] let x = 1; }");
  TokenStream input = lex(source);
  // The top-level trees are `fn`, `f`, the parentheses and the braces, so index 3 is the body.
  Vec<TokenTree> in_body = top_level(top_level(input)[3].group()->stream());
  // In the body, `#` is tree 0, `!` is tree 1 and the bracket group is tree 2.
  const Span bracket = in_body[2].span();
  // Confirms that the index found the attribute before its span serves as the reference for the
  // rest of the test.
  ASSERT_EQ(source.text_of(bracket), "[cairnmark::since(1.0)]");

  Vec<TokenTree> top = top_level(lib::scope(TokenStream(), input));
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[0].span(), top_level(input)[0].span());
  Vec<TokenTree> body = contents(top[3], Delimiter::Brace, top_level(input)[3].span());
  // One bracket group replaces another, so the count stays the same and the positions in both
  // vectors match.
  ASSERT_EQ(body.size(), in_body.size());
  EXPECT_EQ(body[0].span(), in_body[0].span());  // the user's `#`
  EXPECT_EQ(body[1].span(), in_body[1].span());  // and `!`
  // Starts at 3 because tree 2 is the replaced group, whose contents are examined below.
  for (size_t i = 3; i < body.size(); ++i) EXPECT_EQ(body[i].span(), in_body[i].span());

  // [cfg(all())], every new token at the user's brackets.
  Vec<TokenTree> cfg = contents(body[2], Delimiter::Bracket, bracket);
  // The two trees are the word `cfg` and its parenthesised predicate.
  ASSERT_EQ(cfg.size(), 2u);
  EXPECT_EQ(text_host::to_string(cfg[0]), "cfg");
  EXPECT_EQ(cfg[0].span(), bracket);
  Vec<TokenTree> predicate = contents(cfg[1], Delimiter::Parenthesis, bracket);
  ASSERT_EQ(predicate.size(), 2u);
  EXPECT_EQ(text_host::to_string(predicate[0]), "all");
  EXPECT_EQ(predicate[0].span(), bracket);
  // `contents` also returns an empty vector for a tree that is no group, but it has then already
  // recorded a failure, so this cannot pass by accident.
  EXPECT_TRUE(contents(predicate[1], Delimiter::Parenthesis, bracket).empty());
}

// The tokens `scope` adds take the span of the user's brackets, while the attributes being passed
// on keep their own. A compiler message about `derive(Debug)` thus still points at what the user
// wrote.
TEST(Scope, CfgAttrKeepsTheSpansOfTheUsersAttributes) {
  text_host::Source source("#[cairnmark::attr(since(1.0), derive(Debug))] struct S;");
  TokenStream input = lex(source);
  Vec<TokenTree> top = top_level(lib::scope(TokenStream(), input));
  // The five are `#`, the brackets, `struct`, `S` and `;`.
  ASSERT_EQ(top.size(), 5u);
  const Span bracket = top_level(input)[1].span();
  Vec<TokenTree> cfg_attr = contents(top[1], Delimiter::Bracket, bracket);
  ASSERT_EQ(cfg_attr.size(), 2u);
  Vec<TokenTree> list = contents(cfg_attr[1], Delimiter::Parenthesis, bracket);
  // The list is `all`, its empty parentheses, the added comma, `derive` and `(Debug)`, so indices
  // 0 to 2 are new and 3 and 4 come from the user.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[2].span(), bracket);  // the library's comma
  EXPECT_EQ(source.text_of(list[3].span()), "derive");
  EXPECT_EQ(source.text_of(list[4].span()), "(Debug)");
}

TEST(Scope, MalformedInnerAttributesAreTheWholeOutput) {
  struct Case {
    const char* item;
    std::string message;
    const char* begin;
    const char* end;
  };
  // Where a wrong token exists the error points at it, such as `beta` in `any(stable beta)`. Where
  // something is missing, as in `since` without arguments, there is no token to show and the whole
  // bracket group is marked. The row with `before(1.0)` and `const, inline` shows that the list is
  // checked even if the selector fails.
  const Case cases[] = {
      {"fn f() { #[cairnmark::since(1.31.x)] let x; }", "expected rustc release number, like 1.31",
       "1.31", "x"},
      {"fn f() { #[cairnmark::since] let x; }", "expected `(` after `since`",
       "[cairnmark::since]", "[cairnmark::since]"},
      {"fn f() { #[cairnmark::beta(1.34)] let x; }", "unexpected token", "[cairnmark::beta(1.34)]",
       "[cairnmark::beta(1.34)]"},
      {"fn f() { #[cairnmark::not()] let x; }", "expected `(` after `not`", "[cairnmark::not()]",
       "[cairnmark::not()]"},
      {"fn f() { #[cairnmark::not(not())] let x; }", EXPECTED_SELECTOR,
       "[cairnmark::not(not())]", "[cairnmark::not(not())]"},
      {"fn f() { #[cairnmark::any(stable beta)] let x; }", "expected `,`", "beta", "beta"},
      {"fn f() { #[cairnmark::since(«1.31.x»)] let x; }",
       "expected rustc release number, like 1.31", "«1.31.x»", "«1.31.x»"},
      {"mod m { #![cairnmark::attr(since(1.0))] }", "expected `,`",
       "[cairnmark::attr(since(1.0))]", "[cairnmark::attr(since(1.0))]"},
      {"mod m { #[cairnmark::attr(since(1.0),)] fn g() {} }", "expected one or more attrs",
       "[cairnmark::attr(since(1.0),)]", "[cairnmark::attr(since(1.0),)]"},
      {"mod m { #[cairnmark::attr(before(1.0), const, inline)] fn g() {} }", "unexpected token",
       "inline", "inline"},
      {"mod m { #[cairnmark::attr] fn g() {} }", EXPECTED_SELECTOR, "[cairnmark::attr]",
       "[cairnmark::attr]"},
      // Deep inside, and only the first of two.
      {"fn f() { match 0 { #[cairnmark::since(1.0)] _ => { [#[cairnmark::not(stable, beta)] 1, "
       "#[cairnmark::stable(y)] 2] } } }",
       "unexpected token", "beta", "beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    text_host::Source source(c.item);
    // The first error ends the rewrite: in the last row the valid `since(1.0)` before it is
    // dropped with the item, and the later `stable(y)` is not reported.
    std::optional<CompileError> error =
        read_compile_error(lib::scope(TokenStream(), lex(source, true)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, c.message);
    // Looking the spans up in the source checks the position by its text, so the table needs no
    // offsets.
    EXPECT_EQ(source.text_of(error->begin), c.begin);
    EXPECT_EQ(source.text_of(error->end), c.end);
  }
}

// `scope` accepts no arguments, and the error spans all that were given: for `«a», b` it begins at
// the invisible group and ends at `b`.
TEST(Scope, ArgumentsAreAnError) {
  struct Case {
    const char* args;
    const char* begin;
    const char* end;
  };
  const Case cases[] = {
      {"since(1.0)", "since", "(1.0)"},
      {"x", "x", "x"},
      {"«a», b", "«a»", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    text_host::Source source(c.args);
    // The item is well formed and has an attribute that would be rewritten, so the only possible
    // cause of an error is the arguments.
    text_host::Source item_source("fn f() { #[cairnmark::since(1.0)] let x; }");
    std::optional<CompileError> error =
        read_compile_error(lib::scope(lex(source, true), lex(item_source)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "unexpected token");
    // Looked up in the source of the arguments and not in that of the item, since the error has to
    // mark what was written in the parentheses.
    EXPECT_EQ(source.text_of(error->begin), c.begin);
    EXPECT_EQ(source.text_of(error->end), c.end);
  }
}

}  // namespace
}  // namespace cairnmark
