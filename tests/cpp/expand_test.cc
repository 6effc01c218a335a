// The macro entry points: the selector attributes keep their item token for
// token or output nothing, cfg answers with the standard cfg! of a constant
// predicate in a block, attr puts its attributes in a cfg_attr or makes the
// item const, and every failure is output alone as a compile error at the
// right tokens. The expectations are those of a stable 1.70.0 compiler, the
// default of the CMake build.
#include "expand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib.hpp"
#include "test_util.hpp"
#include "text_host.hpp"
#include "version.hpp"

namespace cairnmark {
namespace {

using test_util::CompileError;
using test_util::lex;
using test_util::read_compile_error;
using test_util::spans_itself;
using test_util::top_level;

using AttributeMacro = TokenStream (*)(TokenStream, TokenStream);

using test_util::EXPECTED_SELECTOR;

// One attribute call written as `(args) item`: the parenthesised group gives
// the arguments as the host passes them (its contents), the rest the item.
struct Call {
  // A constructor cannot use the fatal ASSERT macros, so a malformed call is recorded with
  // ADD_FAILURE and leaves `args` and `item` empty.
  explicit Call(const std::string& text, bool invisible_groups = false) : source(text) {
    auto head = test_util::lex_head(source, invisible_groups);
    if (!head || head->first.group() == nullptr) {
      ADD_FAILURE() << "no argument group in " << text;
      return;
    }
    args = head->first.group()->stream();
    item = std::move(head->second);
  }

  // Kept next to the streams so that tests can turn the span of an output token back into the text
  // it came from.
  text_host::Source source;
  TokenStream args;
  TokenStream item;
};

// The spans of the top-level trees of `stream`.
std::vector<uint32_t> spans(const TokenStream& stream) {
  // Spans are collected as raw handles, so two lists compare with a plain vector equality. Tokens
  // inside groups are not visited; a group contributes just its own span.
  std::vector<uint32_t> out;
  for (const TokenTree& tree : top_level(stream)) out.push_back(tree.span().handle());
  return out;
}

class Expand : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp also keeps the test body from running. The patch number has to match as
  // well as the minor, because cases such as `stable(1.70.1)` and `since(1.70.0)` depend on it.
  void SetUp() override {
    const Version v = COMPILER_VERSION;
    if (v.minor != 70 || v.patch != 0 || v.channel != Channel::Stable()) {
      GTEST_SKIP() << "expectations are for a stable 1.70.0 compiler";
    }
  }
};

TEST_F(Expand, SelectorAttributesKeepTheItemOrDropIt) {
  struct Case {
    AttributeMacro macro;
    const char* call;
    bool kept;
  };
  // The leading space separates the item from the argument group in front of it. The item mixes an
  // attribute, a restricted visibility, a lifetime and nested groups, so a macro that rebuilt it
  // instead of passing it on would have many ways to differ.
  const char* item = " #[inline] pub(crate) fn f<'a>(x: &'a u8) -> u8 { *x }";
  // On 1.70.0 a release without a patch matches the whole minor, so `stable(1.70)` keeps the item
  // and `stable(1.70.1)` drops it. `since` includes its own bound. A date bound does not hold on a
  // stable compiler, hence the dropped item for `since(2019-01-01)`.
  const Case cases[] = {
      {lib::stable, "()", true},
      {lib::stable, "(1.70)", true},
      {lib::stable, "(1.70.1)", false},
      {lib::stable, "(1.69)", false},
      {lib::beta, "()", false},
      {lib::nightly, "()", false},
      {lib::nightly, "(2019-01-01)", false},
      {lib::since, "(1.34)", true},
      {lib::since, "(1.70.0)", true},
      {lib::since, "(1.71)", false},
      {lib::since, "(2019-01-01)", false},
      {lib::before, "(1.34)", false},
      {lib::before, "(1.71)", true},
      {lib::not_, "(nightly)", true},
      {lib::not_, "(stable)", false},
      {lib::any, "(stable, beta)", true},
      {lib::any, "(beta, nightly,)", false},
      {lib::all, "(stable, since(1.34))", true},
      {lib::all, "(stable, beta)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Call call(std::string(c.call) + item);
    const std::string item_text = text_host::to_string(call.item);
    const std::vector<uint32_t> item_spans = spans(call.item);
    TokenStream out = c.macro(call.args, call.item);
    // A selector that does not hold is no error: the result is an empty stream. When it holds,
    // equal text alone would not be enough, since tokens recreated at the call site print the
    // same, so the spans are compared too.
    if (c.kept) {
      EXPECT_EQ(text_host::to_string(out), item_text);
      EXPECT_EQ(spans(out), item_spans);
    } else {
      EXPECT_TRUE(out.is_empty()) << text_host::to_string(out);
    }
  }
}

TEST_F(Expand, AKeptItemIsPassedOnUnread) {
  // Tokens no parser accepts, in undelimited groups the cursor would dissolve.
  Call call("() @ = > «not an» item «{ ; }» [[]]", true);
  const std::string item_text = text_host::to_string(call.item);
  TokenStream out = lib::stable(call.args, call.item);
  EXPECT_EQ(text_host::to_string(out), item_text);
  // Guards the test itself. If the lexer had not produced the undelimited groups, the input and
  // output texts would still agree and nothing would have been shown about keeping them.
  EXPECT_NE(item_text.find("«not an»"), std::string::npos);
  EXPECT_EQ(spans(out), spans(call.item));
}

// Failures of the selector attributes: only a compile error comes out.
TEST_F(Expand, SelectorAttributeErrorsReplaceTheItem) {
  // `at` is the text expected under both ends of the error. `<call site>` is what the text host
  // gives for a span that covers no text of the source.
  struct Case {
    AttributeMacro macro;
    const char* call;
    std::string message;
    const char* at;
  };
  // The keyword comes from the macro's name, not from a token the user wrote, so a complaint about
  // it, or about the whole argument list as in `beta(1.34)`, lands on the call site. A complaint
  // about one token inside the arguments lands on that token, as with the `2` of `(1.70 2)`.
  const Case cases[] = {
      {lib::since, "()", "expected `(` after `since`", "<call site>"},
      {lib::before, "()", "expected `(` after `before`", "<call site>"},
      {lib::not_, "()", "expected `(` after `not`", "<call site>"},
      {lib::any, "()", "expected `(` after `any`", "<call site>"},
      {lib::all, "()", "expected `(` after `all`", "<call site>"},
      {lib::beta, "(1.34)", "unexpected token", "<call site>"},
      {lib::stable, "(1.70 2)", "unexpected token", "2"},
      {lib::not_, "(stable, beta)", "unexpected token", "beta"},
      {lib::not_, "(1.34)", EXPECTED_SELECTOR, "1.34"},
      {lib::any, "(stable beta)", "expected `,`", "beta"},
      {lib::all, "(Stable)", EXPECTED_SELECTOR, "Stable"},
      {lib::since, "(1.34,,)", "unexpected token", ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call));
    Call call(std::string(c.call) + " struct S;");
    std::optional<CompileError> error = read_compile_error(c.macro(call.args, call.item));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(call.source.text_of(error->begin), c.at);
    EXPECT_EQ(call.source.text_of(error->end), c.at);
  }
}

TEST_F(Expand, TryCfgAddsNoEmptyGroupForEmptyArguments) {
  // `since` alone fails at the introducer; with an empty group it would fail
  // on the group's contents instead.
  Result<TokenStream> result = expand::try_cfg("since", TokenStream(), TokenStream());
  ASSERT_FALSE(result.ok());
  std::optional<CompileError> error = read_compile_error(into_compile_error(result.take_error()));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "expected `(` after `since`");
  EXPECT_EQ(error->begin, Span::call_site());
}

// Every token of `stream` and of its groups, with its span, is at the call site.
void expect_all_at_call_site(const TokenStream& stream) {
  // A group is checked twice over: its own span here, then its contents through the recursion.
  // Comparing printed text could not reveal a nested token that carried a user span.
  for (const TokenTree& tree : top_level(stream)) {
    EXPECT_EQ(tree.span(), Span::call_site()) << text_host::to_string(tree);
    if (tree.group() != nullptr) expect_all_at_call_site(tree.group()->stream());
  }
}

TEST_F(Expand, CfgAnswersWithTheStandardCfgOfAConstantPredicate) {
  // In a block that imports the standard macro by its absolute path, so that
  // no other `cfg` at the call site can be taken for it.
  const char* const HOLDS = "{ use ::core::prelude::v1::cfg; cfg!(all()) }";
  // `all` of nothing is true and `any` of nothing is false, which gives two constant predicates
  // that need no configuration flag to be set.
  const char* const FAILS = "{ use ::core::prelude::v1::cfg; cfg!(any()) }";
  struct Case {
    const char* input;
    const char* output;
  };
  // The bare `true` and `false` answers depend on the form of the input, not on its value: `all()`
  // gives `true`, while `all(all())`, which holds just as well, gives the block. An undelimited
  // group around `all()` makes no difference.
  const Case cases[] = {
      {"stable", HOLDS},
      {"beta", FAILS},
      {"nightly", FAILS},
      {"since(1.34)", HOLDS},
      {"before(1.34)", FAILS},
      {"not(nightly)", HOLDS},
      {"stable(1.70.0)", HOLDS},
      {"«stable»", HOLDS},
      {"any(beta, «nightly»)", FAILS},
      // Those predicates given to this macro are answered as bare
      // identifiers.
      {"any()", "false"},
      {"all()", "true"},
      {"«all()»", "true"},
      // Constant, but not the predicates themselves.
      {"not(any())", HOLDS},
      {"all(all())", HOLDS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    text_host::Source source(c.input);
    TokenStream out = lib::cfg(lex(source, true));
    text_host::Source expected(c.output);
    // The expected text is lexed and printed again, so both sides get the printer's spacing and
    // the constants above can be written in ordinary Rust layout.
    EXPECT_EQ(text_host::to_string(out), text_host::to_string(lex(expected)));
    expect_all_at_call_site(out);
  }
}

// Here the keyword is a token of the input, so a bare `since` is reported on `since` itself, where
// the attribute form of the same mistake reports the call site. Empty input offers no token to
// point at and falls back to the call site.
TEST_F(Expand, CfgErrorsPointAtTheUsersTokens) {
  struct Case {
    const char* input;
    std::string message;
    const char* at;
  };
  const Case cases[] = {
      {"", EXPECTED_SELECTOR, "<call site>"},
      {"stable beta", "unexpected token", "beta"},
      {"since", "expected `(` after `since`", "since"},
      {"since[1.34]", "expected `(`", "[1.34]"},
      {"1.34", EXPECTED_SELECTOR, "1.34"},
      {"beta(1.34)", "unexpected token", "(1.34)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    text_host::Source source(c.input);
    std::optional<CompileError> error = read_compile_error(lib::cfg(lex(source)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(source.text_of(error->begin), c.at);
    EXPECT_EQ(source.text_of(error->end), c.at);
  }
}

// Checks `out` is `#[cfg_attr(all(), <attrs>)] <item>` with every new token
// at the call site and the tokens of the attributes and the item their own.
void expect_cfg_attr(const TokenStream& out, const Call& call, const std::string& attrs) {
  Vec<TokenTree> top = top_level(out);
  const Vec<TokenTree> item = top_level(call.item);
  // The output is `#`, one bracket group and then the item's trees. This size check has to be
  // fatal, because the indexing below relies on it: the item's tree i sits at 2 + i.
  ASSERT_EQ(top.size(), 2 + item.size());
  ASSERT_NE(top[0].punct(), nullptr);
  EXPECT_EQ(top[0].punct()->as_char(), '#');
  EXPECT_EQ(top[0].punct()->spacing(), Spacing::Alone);
  EXPECT_EQ(top[0].span(), Span::call_site());
  ASSERT_NE(top[1].group(), nullptr);
  EXPECT_EQ(top[1].group()->delimiter(), Delimiter::Bracket);
  EXPECT_EQ(top[1].span(), Span::call_site());
  for (size_t i = 0; i < item.size(); ++i) EXPECT_EQ(top[2 + i].span(), item[i].span());

  Vec<TokenTree> bracket = top_level(top[1].group()->stream());
  ASSERT_EQ(bracket.size(), 2u);
  ASSERT_NE(bracket[0].ident(), nullptr);
  EXPECT_EQ(bracket[0].ident()->text(), "cfg_attr");
  EXPECT_EQ(bracket[0].span(), Span::call_site());
  ASSERT_NE(bracket[1].group(), nullptr);
  EXPECT_EQ(bracket[1].group()->delimiter(), Delimiter::Parenthesis);
  EXPECT_EQ(bracket[1].span(), Span::call_site());

  Vec<TokenTree> inner = top_level(bracket[1].group()->stream());
  // The first three trees are `all`, its empty parentheses and the comma, which the macro adds
  // itself. The user's attributes start at index 3.
  ASSERT_GE(inner.size(), 3u);
  ASSERT_NE(inner[0].ident(), nullptr);
  EXPECT_EQ(inner[0].ident()->text(), "all");
  ASSERT_NE(inner[1].group(), nullptr);
  EXPECT_EQ(inner[1].group()->delimiter(), Delimiter::Parenthesis);
  EXPECT_TRUE(inner[1].group()->stream().is_empty());
  ASSERT_NE(inner[2].punct(), nullptr);
  EXPECT_EQ(inner[2].punct()->as_char(), ',');
  EXPECT_EQ(inner[2].punct()->spacing(), Spacing::Alone);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(inner[i].span(), Span::call_site());
  // The attributes are gathered into a stream of their own so that they can be printed as a whole.
  // The span check runs tree by tree first, since the printed text says nothing about where a
  // token came from.
  TokenStream user_attrs;
  for (size_t i = 3; i < inner.size(); ++i) {
    EXPECT_TRUE(spans_itself(call.source, inner[i])) << text_host::to_string(inner[i]);
    user_attrs.extend(inner[i]);
  }
  text_host::Source expected(attrs);
  EXPECT_EQ(text_host::to_string(user_attrs), text_host::to_string(lex(expected)));
}

TEST_F(Expand, AttrWrapsItsAttributesInCfgAttr) {
  struct Case {
    const char* call;
    const char* attrs;
  };
  // A trailing comma written by the user is passed through, so `repr(packed),` keeps it. `const`
  // has its special meaning when it comes first; after `inline` it is wrapped like any other
  // attribute.
  const Case cases[] = {
      {"(stable, repr(packed), inline) struct S;", "repr(packed), inline"},
      {"(stable, repr(packed),) struct S;", "repr(packed),"},
      {"(since(1.40), inline) #[cold] pub fn f() {}", "inline"},
      {"(stable, inline, const) fn f() {}", "inline, const"},
      {"(not(nightly), derive(Debug)) #[derive(Clone)] struct S(u8);", "derive(Debug)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Call call(c.call);
    expect_cfg_attr(lib::attr(call.args, call.item), call, c.attrs);
  }
}

TEST_F(Expand, AttrOutputsTheItemUnchangedOrConstOrAnError) {
  // `error` and `expected` are both null when the item should come out unchanged. Rows that expect
  // an error leave `expected` null too, so the loop has to look at `error` first.
  struct Case {
    const char* call;
    const char* expected;  // the output as source; nullptr: the item unchanged
    const char* error;     // nullptr: no error
    const char* at;
  };
  // `const` goes behind the visibility and ahead of the other qualifiers: `pub fn` becomes `pub
  // const fn`, and `unsafe extern "C" fn` becomes `const unsafe extern "C" fn`. The demand for a
  // fn item applies when the selector holds, so `(nightly, const) struct S;` passes its struct
  // through, while a malformed argument list fails either way.
  const Case cases[] = {
      {"(nightly, repr(packed)) struct S;", nullptr, nullptr, nullptr},
      {"(before(1.34), inline) fn f() {}", nullptr, nullptr, nullptr},
      {"(nightly, const) struct S;", nullptr, nullptr, nullptr},
      {"(stable, const) pub fn f() {}", "pub const fn f() {}", nullptr, nullptr},
      {"(stable, const,) unsafe extern \"C\" fn f() {}", "const unsafe extern \"C\" fn f() {}",
       nullptr, nullptr},
      {"(since(1.34), const) struct S;", nullptr, "only allowed on a fn item", "const"},
      {"(stable) struct S;", nullptr, "expected `,`", "<call site>"},
      {"(stable repr(packed)) struct S;", nullptr, "expected `,`", "repr"},
      {"(stable,) struct S;", nullptr, "expected one or more attrs", "<call site>"},
      {"(stable, const, inline) fn f() {}", nullptr, "unexpected token", "inline"},
      {"() struct S;", nullptr, EXPECTED_SELECTOR, "<call site>"},
      // The whole list is validated before the selector is evaluated.
      {"(nightly, const, inline) fn f() {}", nullptr, "unexpected token", "inline"},
      {"(nightly) struct S;", nullptr, "expected `,`", "<call site>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Call call(c.call);
    const std::string item_text = text_host::to_string(call.item);
    const std::vector<uint32_t> item_spans = spans(call.item);
    TokenStream out = lib::attr(call.args, call.item);
    if (c.error != nullptr) {
      std::optional<CompileError> error = read_compile_error(out);
      ASSERT_TRUE(error.has_value()) << text_host::to_string(out);
      EXPECT_EQ(error->message, c.error);
      EXPECT_EQ(call.source.text_of(error->begin), c.at);
      EXPECT_EQ(call.source.text_of(error->end), c.at);
    } else if (c.expected == nullptr) {
      EXPECT_EQ(text_host::to_string(out), item_text);
      EXPECT_EQ(spans(out), item_spans);
    } else {
      text_host::Source expected(c.expected);
      EXPECT_EQ(text_host::to_string(out), text_host::to_string(lex(expected)));
      Vec<TokenTree> top = top_level(out);
      // Finds the inserted keyword among the top-level trees. Its span has to lead back to the
      // `const` in the arguments, so that a later diagnostic about it points at what the user
      // wrote.
      auto is_const = [](const TokenTree& t) { return t.ident() && t.ident()->text() == "const"; };
      auto it = std::find_if(top.begin(), top.end(), is_const);
      ASSERT_NE(it, top.end());
      EXPECT_EQ(call.source.text_of(it->span()), "const");
      // The last tree is the function body. Its span still covers `{}` in the source, which shows
      // that the insertion left the tokens behind it with their own spans.
      EXPECT_EQ(call.source.text_of(top.back().span()), "{}");
    }
  }
}

// A host stream as the item: counts how often the host is asked for it.
struct CountingHost {
  // The loader is a static function with an untyped context pointer, so the counter is reached by
  // casting the context back. The handle must be the 7 that the test passes to
  // `TokenStream::from_host`.
  static TokenStream load(void* context, uint32_t handle) {
    auto* self = static_cast<CountingHost*>(context);
    ++self->calls;
    EXPECT_EQ(handle, 7u);
    return self->tokens;
  }
  int calls = 0;
  TokenStream tokens;
};

// The trees of `out` printed, and each unread host stream as `<host N>`.
std::vector<std::string> visited(const TokenStream& out) {
  std::vector<std::string> seen;
  // `visit` takes one callback for trees and another for host streams that are still unread.
  // Through the second, a host item shows up in the result as its handle instead of as its tokens.
  out.visit([&seen](const TokenTree& tree) { seen.push_back(text_host::to_string(tree)); },
            [&seen](uint32_t handle) { seen.push_back("<host " + std::to_string(handle) + ">"); });
  return seen;
}

TEST_F(Expand, OnlyConstInsertionReadsAHostItem) {
  text_host::Source item_source("pub fn f() {}");
  CountingHost host;
  host.tokens = lex(item_source);
  // `host` is declared before the scope and so is destroyed after it, which keeps the context
  // pointer valid for as long as the scope exists.
  host::LoaderScope scope(&CountingHost::load, &host);

  struct Case {
    const char* args;
    AttributeMacro macro;
    std::vector<std::string> output;
    int loads;
  };
  const std::vector<std::string> host_only = {"<host 7>"};
  // The selector attributes and `cfg_attr` wrapping never look inside the item, so no load is
  // expected of them. `const` has to find the place in front of `fn`, which costs exactly one
  // load, and then just when the selector holds: `nightly, const` still expects none.
  const Case cases[] = {
      {"", lib::stable, host_only, 0},
      {"", lib::nightly, {}, 0},
      {"1.34", lib::since, host_only, 0},
      {"1.34", lib::before, {}, 0},
      {"stable, beta", lib::any, host_only, 0},
      {"nightly, inline", lib::attr, host_only, 0},
      {"nightly, const", lib::attr, host_only, 0},
      {"stable, inline", lib::attr, {"#", "[cfg_attr(all(), inline)]", "<host 7>"}, 0},
      {"stable, const", lib::attr, {"pub", "const", "fn", "f", "()", "{}"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // One host serves all the cases, so its count starts afresh for each.
    host.calls = 0;
    text_host::Source args(c.args);
    TokenStream out = c.macro(lex(args), TokenStream::from_host(7));
    // The count is compared before the output is examined, so it covers the macro call and nothing
    // the checks below might do.
    EXPECT_EQ(host.calls, c.loads);
    std::vector<std::string> expected;
    for (const std::string& tree : c.output) {
      text_host::Source printed(tree);
      // Host markers are compared as they stand. Anything else is lexed and printed again to get
      // the printer's spacing. The first character is enough to tell them apart, as no ordinary
      // tree in the table starts with `<`.
      expected.push_back(tree[0] == '<' ? tree : text_host::to_string(lex(printed)));
    }
    EXPECT_EQ(visited(out), expected);
  }
}

}  // namespace
}  // namespace cairnmark
