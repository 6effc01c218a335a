// clippy's MSRV attribute on kept items: which release a selector raises the
// package's rust-version to (and when it must not), how a rust-version text
// is read, and the macros' output with CARGO_PKG_RUST_VERSION set, unset or
// empty, an item that has its own `clippy::msrv`, and `attr`, which adds none.
#include "msrv.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "expr.hpp"
#include "lib.hpp"
#include "test_util.hpp"
#include "text_host.hpp"
#include "version.hpp"

namespace cairnmark {
namespace {

using test_util::Input;
using test_util::parse_selector;
using test_util::RustVersion;

// "1.73.0", or "none".
std::string text(const Option<ReleaseNumber>& release) {
  if (!release) return "none";
  // ReleaseNumber carries only a minor and a patch, so the leading `1.` is written here. A minor
  // of 73 with patch 0 prints as 1.73.0, which is why expectations spell out the patch even where
  // the selector says 1.73.
  return "1." + std::to_string(release->minor) + "." + std::to_string(release->patch);
}

// Keeps unset and empty apart: nullptr becomes none, while "" becomes a present but empty Str. The
// last two rows of the table below need both forms.
Option<Str> optional_text(const char* value) {
  if (value == nullptr) return none;
  return Str(value);
}

TEST(Msrv, RaisedOnlyAboveTheRustVersion) {
  struct Case {
    const char* selector;
    const char* rust_version;  // nullptr: not declared
    const char* msrv;          // nullptr: nothing added
  };
  const Case cases[] = {
      {"since(1.73)", "1.63", "1.73.0"},
      {"since(1.73)", "1.63.0", "1.73.0"},
      {"since(1.73)", "1.0", "1.73.0"},
      {"since(1.73.2)", "1.73", "1.73.2"},
      {"stable(1.70.2)", "1.63", "1.70.2"},
      {"all(beta, since(1.80.1))", "1.63", "1.80.1"},
      {"not(before(1.73))", "1.63", "1.73.0"},
      {"since(1.65535)", "1.63", "1.65535.0"},
      // Only the compilers from rust-version on count.
      {"any(before(1.50), since(1.73))", "1.63", "1.73.0"},
      {"any(before(1.50), since(1.73))", "1.40", nullptr},
      // A nightly's date names its release; a dev build is after every date,
      // so a dev build of rust-version itself holds `since(<date>)`.
      {"nightly(2024-01-01)", "1.63", "1.77.0"},
      // nightly-2023-03-07 is already 1.70 (its version was bumped before
      // 1.68.0 came out on 2023-03-09).
      {"nightly(2023-03-07)", "1.63", "1.70.0"},
      {"since(2024-01-01)", "1.63", nullptr},
      {"all(nightly, since(2024-01-01))", "1.63", nullptr},
      {"all(not(nightly), since(1.70))", "1.63", "1.70.0"},
      // Never lowered: at or below rust-version, nothing.
      {"since(1.73)", "1.73", nullptr},
      {"since(1.73)", "1.73.0", nullptr},
      {"since(1.73)", "1.73.1", nullptr},
      {"since(1.73)", "1.80", nullptr},
      {"before(1.73)", "1.63", nullptr},
      // No bound, or no compiler at all.
      {"stable", "1.63", nullptr},
      {"not(nightly)", "1.63", nullptr},
      {"any()", "1.63", nullptr},
      {"nightly(2019-01-01)", "1.63", nullptr},
      {"all(since(1.73), before(1.70))", "1.63", nullptr},
      // No rust-version declared: Cargo passes an empty value.
      {"since(1.73)", nullptr, nullptr},
      {"since(1.73)", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.selector) + " rust-version " +
                 (c.rust_version ? c.rust_version : "unset"));
    Option<ReleaseNumber> msrv =
        msrv::raised_msrv(parse_selector(c.selector), optional_text(c.rust_version));
    EXPECT_EQ(text(msrv), c.msrv ? c.msrv : "none");
  }
}

// The accepted form is exact: major 1, then one or two decimal numbers without leading zeros, each
// at most 65535. It is stricter than the token reader in release.hpp, which takes `1.031` as minor
// 31; here `1.063` is malformed.
TEST(Msrv, RustVersionText) {
  struct Case {
    const char* text;
    const char* release;  // "none" when malformed
  };
  const Case cases[] = {
      {"1.63", "1.63.0"},
      {"1.63.0", "1.63.0"},
      {"1.63.2", "1.63.2"},
      {"1.0", "1.0.0"},
      {"1.65535", "1.65535.0"},
      {"", "none"},
      {"1", "none"},
      {"1.", "none"},
      {"1.63.", "none"},
      {".63", "none"},
      {"2.0", "none"},
      {"0.63", "none"},
      {"11.63", "none"},
      {"01.63", "none"},
      {"1.063", "none"},
      {"1.63.01", "none"},
      {"1.65536", "none"},
      {"1.63.65536", "none"},
      {"1.63.0.0", "none"},
      {"1.63-beta", "none"},
      {"1.63.0-beta.1", "none"},
      {"1.6a", "none"},
      {" 1.63", "none"},
      {"1.63 ", "none"},
      {"1.+63", "none"},
      {"1.99999999999", "none"},
  };
  for (const Case& c : cases) {
    // The quotes make the empty text and the leading or trailing space visible in a failure
    // message.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    Option<ReleaseNumber> release = msrv::parse_rust_version(c.text);
    EXPECT_EQ(text(release), c.release);
  }
}


// The macros' output, printed, for a call written as `(args) item`.
std::string expand(TokenStream (*macro)(TokenStream, TokenStream), const std::string& call) {
  // Splits the call as the compiler does for an attribute macro: the contents of the first group,
  // without its parentheses, are the arguments, and what follows is the item.
  text_host::Source source(call);
  auto head = test_util::lex_head(source, true);
  // The failure must be recorded here, since the empty string returned below is also what a
  // removed item is expected to give. Without it a mistyped call could pass such a row.
  if (!head || head->first.group() == nullptr) {
    ADD_FAILURE() << "no argument group in " << call;
    return "";
  }
  // The order in which the two arguments are evaluated is unspecified, but they use different
  // members of the pair, so moving the second does not disturb the first.
  return text_host::to_string(macro(head->first.group()->stream(), std::move(head->second)));
}

// `text` lexed and printed as the host prints streams.
std::string printed(const std::string& text) {
  // Lexing and printing the expectation gives it the host's own spacing, so the tables can be
  // written as ordinary source.
  text_host::Source source(text);
  return text_host::to_string(test_util::lex(source, true));
}

// The macros answer for the built-in COMPILER_VERSION: under 1.70.0 `since(1.65)` keeps its item
// and `since(1.80)` removes it. Any other build would change these outcomes, so SetUp skips the
// test body there.
class MsrvExpand : public ::testing::Test {
 protected:
  void SetUp() override {
    const Version v = COMPILER_VERSION;
    if (v.minor != 70 || v.patch != 0 || v.channel != Channel::Stable()) {
      GTEST_SKIP() << "expectations are for a stable 1.70.0 compiler";
    }
  }
};

TEST_F(MsrvExpand, KeptItemsGetTheAttribute) {
  using AttributeMacro = TokenStream (*)(TokenStream, TokenStream);
  struct Case {
    AttributeMacro macro;
    const char* call;
    const char* rust_version;  // nullptr: unset
    const char* attribute;     // before the item; "" for none
  };
  // The item already has an attribute, so the comparison also fixes the order: the MSRV attribute
  // goes in front of `#[inline]`.
  const char* item = " #[inline] fn f(a: u32) -> u32 { a }";
  // An empty `attribute` means the item is kept unchanged, nullptr that it is gone. The
  // rust-version "1.63 " with its trailing space is malformed and acts like an undeclared one.
  const Case cases[] = {
      {lib::since, "(1.65)", "1.63", "#[clippy::msrv = \"1.65.0\"]"},
      {lib::since, "(1.65)", "1.63.0", "#[clippy::msrv = \"1.65.0\"]"},
      {lib::since, "(1.63.1)", "1.63", "#[clippy::msrv = \"1.63.1\"]"},
      {lib::all, "(stable, since(1.68))", "1.63", "#[clippy::msrv = \"1.68.0\"]"},
      {lib::not_, "(before(1.64))", "1.63", "#[clippy::msrv = \"1.64.0\"]"},
      {lib::stable, "(1.70)", "1.63", "#[clippy::msrv = \"1.70.0\"]"},
      {lib::since, "(1.65)", "1.65", ""},
      {lib::since, "(1.65)", "1.66", ""},
      {lib::since, "(1.65)", "", ""},
      {lib::since, "(1.65)", nullptr, ""},
      {lib::since, "(1.65)", "1.63 ", ""},
      {lib::stable, "()", "1.63", ""},
      {lib::before, "(1.80)", "1.63", ""},
      // Removed items stay removed.
      {lib::since, "(1.80)", "1.63", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " rust-version " +
                 (c.rust_version ? c.rust_version : "unset"));
    // The macros take no rust-version parameter, so the value has to be in place before `expand`
    // runs.
    RustVersion rust_version(c.rust_version);
    const std::string out = expand(c.macro, std::string(c.call) + item);
    if (c.attribute == nullptr) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(out, printed(std::string(c.attribute) + item));
    }
  }
}

// Only the item's own outer attributes count, also when an invisible group wraps them. One on a
// statement in the body, or in a group after the item, does not stop the addition.
TEST_F(MsrvExpand, AnItemsOwnMsrvIsLeftAlone) {
  struct Case {
    const char* item;
    bool marked;
  };
  const Case cases[] = {
      {"#[clippy::msrv = \"1.64\"] fn f() {}", false},
      {"#[inline] #[clippy::msrv = \"1.64\"] fn f() {}", false},
      {"«#[clippy::msrv = \"1.64\"] fn f() {}»", false},
      {"#[clippy::msrv] fn f() {}", false},  // malformed, but one more would be two
      {"#[clippy::other = \"1.64\"] fn f() {}", true},
      {"#[msrv = \"1.64\"] fn f() {}", true},
      {"fn f() { #[clippy::msrv = \"1.64\"] let x = 1; }", true},
      {"«fn f() {}» «#[clippy::msrv = \"1.64\"]»", true},
  };
  RustVersion rust_version("1.63");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const std::string out = expand(lib::since, std::string("(1.65) ") + c.item);
    const std::string attribute = c.marked ? "#[clippy::msrv = \"1.65.0\"] " : "";
    EXPECT_EQ(out, printed(attribute + c.item));
  }
}

// With `attr` the selector governs the attributes and not the item, which older compilers still
// compile, so it gives no reason to raise the item's MSRV.
TEST_F(MsrvExpand, AttrAddsNoMsrvToAnItemEveryCompilerCompiles) {
  RustVersion rust_version("1.63");
  EXPECT_EQ(expand(lib::attr, "(since(1.65), inline) fn f() {}"),
            printed("#[cfg_attr(all(), inline)] fn f() {}"));
  // `const` is a keyword and cannot go through `cfg_attr`, so it is put straight in front of the
  // item.
  EXPECT_EQ(expand(lib::attr, "(since(1.65), const) fn f() {}"), printed("const fn f() {}"));
}

// No fixture is needed: the result depends on the selector and rust-version alone. 1.73 is
// answered although the default 1.70 compiler does not satisfy it.
TEST(Msrv, AttributeTokensAreAtTheCallSite) {
  RustVersion rust_version("1.63");
  TokenStream out = msrv::attribute(parse_selector("since(1.73)"));
  EXPECT_EQ(text_host::to_string(out), printed("#[clippy::msrv = \"1.73.0\"]"));
  Vec<TokenTree> trees = test_util::top_level(out);
  // One tree is the `#`, the other the bracket group. The assertion is fatal because the lines
  // below index both.
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(trees[0].span(), Span::call_site());
  EXPECT_EQ(trees[1].span(), Span::call_site());
  for (const TokenTree& tree : test_util::top_level(trees[1].group()->stream())) {
    EXPECT_EQ(tree.span(), Span::call_site());
  }
  // A bound equal to rust-version gives an empty stream, which callers can put before an item
  // without effect.
  EXPECT_TRUE(msrv::attribute(parse_selector("since(1.63)")).is_empty());
}

}  // namespace
}  // namespace cairnmark
