// Finding the macros' uses in source text: the paths and imports that reach
// them, the scopes imports count in, what is not a use, how each selector is
// read and written back; names followed across a package (renames,
// re-exports, macro_use), uses under cfg_attr and inside macro_rules!; and
// the compiler names explain takes.
#include "scan/uses.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/package.hpp"
#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

// Each use found in `text`, as "macro selector @offset", where the offset is
// that of the use's first token.
std::vector<std::string> found(const std::string& text) {
  text_host::Source source(text);
  TokenStream tokens = test_util::lex(source);
  std::vector<std::string> out;
  for (const uses::Use& use : uses::find(tokens).uses) {
    uses::Reading r = uses::read(use);
    out.push_back(use.macro + " " + r.text + " @" + std::to_string(source.range(use.begin)->begin));
  }
  return out;
}

TEST(Uses, PathsAndImports) {
  struct Case {
    const char* text;
    std::vector<std::string> uses;
  };
  const Case cases[] = {
      {"#[cairnmark::since(1.70)] fn f() {}", {"since since(1.70) @0"}},
      {"#[::cairnmark::nightly] fn f() {}", {"nightly nightly @0"}},
      {"#[cairnmark::stable()] fn f() {}", {"stable stable @0"}},
      {"#[cairnmark::any[stable, beta]] fn f() {}", {"any any(stable, beta) @0"}},
      {"fn f() -> bool { cairnmark::cfg!(since(2019 - 01 - 01)) }",
       {"cfg since(2019-01-01) @17"}},
      {"fn f() -> bool { ::cairnmark::cfg![beta] }", {"cfg beta @17"}},
      {"#[cairnmark::attr(since(1.40), inline)] fn f() {}", {"attr since(1.40) @0"}},
      // Imports, renamed or not, and the crate renamed.
      {"use cairnmark::{since as from, cfg}; #[from(1.70)] fn f() -> bool { cfg!(beta) }",
       {"since since(1.70) @37", "cfg beta @68"}},
      {"use ::cairnmark::before; #[before(1.70)] fn f() {}", {"before before(1.70) @25"}},
      {"use cairnmark::*; #[stable] fn f() {}", {"stable stable @18"}},
      {"use cairnmark as cm; #[cm::beta] fn f() {}", {"beta beta @21"}},
      {"use cairnmark::{self as cm}; #[cm::beta] fn f() {}", {"beta beta @29"}},
      {"extern crate cairnmark as cm; #[cm::beta] fn f() {}", {"beta beta @30"}},
      {"use {std::fmt, cairnmark::nightly as n}; #[n] fn f() {}", {"nightly nightly @41"}},
      // Inside blocks and `scope` items, on statements and fields.
      {"#[cairnmark::scope] fn f() { #[cairnmark::since(1.65)] let x = 1; }",
       {"since since(1.65) @29"}},
      {"fn f() { use cairnmark::cfg; let _ = cfg!(stable); }", {"cfg stable @37"}},
      // A module written inline sees, through `use super::*`, what the
      // module around it imports, globs included, down a chain of modules.
      {"use cairnmark::*; mod tests { use super::*; #[since(1.80)] fn t() {} }",
       {"since since(1.80) @44"}},
      {"use cairnmark::cfg; mod a { use super::*; mod b { use super::*; fn f() -> bool { cfg!(beta) } } }",
       {"cfg beta @81"}},
      {"use cairnmark as cm; mod t { use self::super::*; #[cm::beta] fn f() {} }", {"beta beta @49"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(c.text), c.uses);
  }
}

TEST(Uses, WhatIsNoUse) {
  const char* const texts[] = {
      // The standard cfg! and cfg attribute.
      "fn f() -> bool { cfg!(unix) }",
      "#[cfg(not(unix))] fn f() {}",
      // Another crate's path, or one that only ends in cairnmark.
      "#[other::since(1.70)] fn f() {}",
      "fn f() { foo::cairnmark::cfg!(stable); }",
      "#[cairnmark::scope] fn f() {}",
      "#[cairnmark::since = \"1.70\"] fn f() {}",
      "fn f() { cairnmark::since!(1.70); }",
      // Names imported elsewhere: a nested module does not see them, and
      // one file's `use` of another crate's `since` is not ours.
      "use cairnmark::cfg; mod inner { fn f() -> bool { cfg!(unix) } }",
      "fn g() { use cairnmark::cfg; } fn f() -> bool { cfg!(unix) }",
      "use other::since; #[since(1.70)] fn f() {}",
      // `use super::*` brings only the module right around it; a name the
      // module imports itself hides the glob's.
      "use cairnmark::*; mod a { mod b { use super::*; #[since(1.70)] fn f() {} } }",
      "use cairnmark::cfg; mod a { use super::*; use other::cfg; fn f() -> bool { cfg!(unix) } }",
      "use cairnmark::cfg; mod a { use other::cfg; use super::*; fn f() -> bool { cfg!(unix) } }",
      "use cairnmark::*; mod a { use crate::other::*; #[since(1.70)] fn f() {} }",
      // In strings and comments.
      "// #[cairnmark::since(1.70)]\nconst S: &str = \"cairnmark::cfg!(beta)\";",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(found(text), std::vector<std::string>{});
  }
}

TEST(Uses, ErrorsAsTheMacroGivesThem) {
  struct Case {
    const char* text;
    const char* message;
    const char* at;  // text under the error's begin span
  };
  const Case cases[] = {
      {"#[cairnmark::since(1.31.x)] fn f() {}", "expected rustc release number, like 1.31", "1.31"},
      {"#[cairnmark::since] fn f() {}", "expected `(` after `since`", "<call site>"},
      {"#[cairnmark::not(stable, beta)] fn f() {}", "unexpected token", "beta"},
      {"fn f() { cairnmark::cfg!(stable beta); }", "unexpected token", "beta"},
      {"#[cairnmark::attr(stable)] fn f() {}", "expected `,`", "<call site>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    text_host::Source source(c.text);
    TokenStream tokens = test_util::lex(source);
    std::vector<uses::Use> all = uses::find(tokens).uses;
    ASSERT_EQ(all.size(), 1u);
    uses::Reading r = uses::read(all[0]);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(source.text_of(r.error->begin), c.at);
  }
  // const on an item that is no function, and on one that is.
  text_host::Source source(
      "#[cairnmark::attr(stable, const)] struct S; #[cairnmark::attr(stable, const)] pub unsafe fn "
      "f() {}");
  TokenStream tokens = test_util::lex(source);
  std::vector<uses::Use> all = uses::find(tokens).uses;
  ASSERT_EQ(all.size(), 2u);
  uses::Reading on_struct = uses::read(all[0]);
  ASSERT_TRUE(on_struct.const_span.has_value());
  std::optional<uses::Diagnostic> error = uses::const_error(all[0], *on_struct.const_span);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "only allowed on a fn item");
  uses::Reading on_fn = uses::read(all[1]);
  ASSERT_TRUE(on_fn.const_span.has_value());
  EXPECT_FALSE(uses::const_error(all[1], *on_fn.const_span).has_value());
}

TEST(Uses, DeepNestingIsNotSearched) {
  const size_t depth = uses::MAX_NESTING + 10;
  std::string text = "fn f() { " + std::string(depth, '(') + std::string(depth, ')') +
                     " } #[cairnmark::beta] fn g() {}";
  text_host::Source source(text);
  TokenStream tokens = test_util::lex(source);
  uses::Found f = uses::find(tokens);
  EXPECT_TRUE(f.too_deep);
  ASSERT_EQ(f.uses.size(), 1u);
  EXPECT_EQ(f.uses[0].macro, "beta");
}

TEST(CompilerNames, ReleasesOfManifests) {
  EXPECT_EQ(to_string(*package::parse_release("1.63")), "1.63");
  EXPECT_EQ(to_string(*package::parse_release("1.63.2")), "1.63.2");
  for (const char* bad : {"", "1", "1.", "1.63.", "1.63.0.1", "2.0", "1.x", "1.65536", " 1.63"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(package::parse_release(bad).has_value());
  }
}

// ---- Names followed across a package --------------------------------------

// The package's names from the declarations in `files`, with `crates` the
// names the manifest gives.
uses::Names names_of(const std::vector<std::string>& files, const std::vector<std::string>& crates) {
  std::vector<uses::Declaration> all;
  for (const std::string& text : files) {
    text_host::Source source(text);
    const TokenStream tokens = test_util::lex(source);
    for (uses::Declaration& d : uses::declarations(tokens)) all.push_back(std::move(d));
  }
  return uses::names(crates, all);
}

// Each use in `text` under `names`, as "macro selector [cfg_attr]".
std::vector<std::string> found(const std::string& text, const uses::Names& names) {
  text_host::Source source(text);
  const TokenStream tokens = test_util::lex(source);
  std::vector<std::string> out;
  for (const uses::Use& use : uses::find(tokens, names).uses) {
    const uses::Reading r = uses::read(use);
    std::string shown = use.macro + " " + r.text;
    if (!use.cfg_attr.empty()) shown += " [" + use.cfg_attr + "]";
    if (r.not_evaluated) shown += " (not evaluated)";
    out.push_back(shown);
  }
  return out;
}

TEST(Tool, NamesAcrossThePackage) {
  struct Case {
    std::vector<std::string> elsewhere;  // other files of the package
    std::vector<std::string> crates;     // from the manifest
    const char* text;
    std::vector<std::string> uses;
  };
  const Case cases[] = {
      // A renamed dependency, by path and `::path`.
      {{}, {"cairnmark", "cm"}, "#[cm::since(1.70)] fn f() {} #[::cm::nightly] fn g() {}",
       {"since since(1.70)", "nightly nightly"}},
      // Without the rename, `cm` is some other crate.
      {{}, {"cairnmark"}, "#[cm::since(1.70)] fn f() {}", {}},
      // #[macro_use] extern crate brings every macro, cfg! included.
      {{"#[macro_use] extern crate cairnmark;"}, {"cairnmark"}, "#[before(1.0)] fn f() { cfg!(stable); }",
       {"before before(1.0)", "cfg stable"}},
      // A plain extern crate brings none.
      {{"extern crate cairnmark;"}, {"cairnmark"}, "#[before(1.0)] fn f() {}", {}},
      // Re-exports, reached by crate::, self:: and super:: paths and by use.
      {{"pub use ::cairnmark as cm; pub use cairnmark::since as from;"}, {"cairnmark"},
       "use crate::util::cm; #[cm::beta] fn a() {} #[crate::util::cm::stable] fn b() {} "
       "#[super::from(1.5)] fn c() {} #[self::util::from(1.6)] fn d() {}",
       {"beta beta", "stable stable", "since since(1.5)", "since since(1.6)"}},
      // A re-export of a re-export.
      {{"pub use crate::a::cm as again;", "pub use cairnmark as cm;"}, {"cairnmark"},
       "#[again::since(1.1)] fn f() {}", {"since since(1.1)"}},
      // An imported cfg stays in its scope; elsewhere cfg! is the standard one.
      {{"use cairnmark::cfg;"}, {"cairnmark"}, "fn f() { cfg!(unix); }", {}},
      // A name bound to something else in the file hides the package's.
      {{"use cairnmark::since as from;"}, {"cairnmark"}, "use other::from; #[from(1.0)] fn f() {}", {}},
      // Paths into another crate's modules are not followed.
      {{}, {"cairnmark"}, "#[other::cairnmark::since(1.0)] fn f() {}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(c.text, names_of(c.elsewhere, c.crates)), c.uses);
  }
}

TEST(Tool, CfgAttrAndMacroRules) {
  const uses::Names names{{"cairnmark"}, {}};
  struct Case {
    const char* text;
    std::vector<std::string> uses;
  };
  const Case cases[] = {
      {"#[cfg_attr(unix, cairnmark::since(1.70))] fn f() {}", {"since since(1.70) [unix]"}},
      {"#[cfg_attr(unix, inline, cairnmark::before(1.2), cairnmark::beta)] fn f() {}",
       {"before before(1.2) [unix]", "beta beta [unix]"}},
      {"#[cfg_attr(a, cfg_attr(b, cairnmark::nightly))] fn f() {}", {"nightly nightly [all(a, b)]"}},
      {"#[cfg_attr(unix)] fn f() {}", {}},
      {"macro_rules! m { ($v:tt) => { #[cairnmark::since($v)] fn f() {} } }", {"since since($v) (not evaluated)"}},
      {"macro_rules! m { ($x:tt) => { cairnmark::cfg!(any($x, stable)) } }", {"cfg any($x, stable) (not evaluated)"}},
      {"macro_rules! m { ($a:meta) => { #[cairnmark::attr(since(1.5), $a)] fn f() {} } }",
       {"attr since(1.5)"}},
      {"macro_rules! m { () => { #[cairnmark::since(1.5)] fn f() {} } }", {"since since(1.5)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(c.text, names), c.uses);
  }
}

}  // namespace
}  // namespace cairnmark
