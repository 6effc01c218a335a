// The edits of `fix` on one file, from rust-version 1.63: what goes for a
// use that always or never holds (whole lines, items with their attributes
// and docs, parts with their commas), what attr and cfg! become, simplified
// selectors, imports left unused; the bytes around kept as they were; a
// second run changing nothing; a file with an error left alone; the diff.
#include "fix/fix.hpp"
#include "output/diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <set>
#include <vector>

#include "text_host.hpp"
#include "scan/uses.hpp"

namespace cairnmark {
namespace {

constexpr ReleaseNumber FLOOR{63, 0};

// `text` as fix leaves it is `fixed`, and a second run finds nothing to do.
void expect_fixed(const std::string& text, const std::string& fixed) {
  Result<std::vector<fix::Edit>, fix::Refusal> edits = fix::plan(text, FLOOR);
  ASSERT_TRUE(edits.ok()) << edits.error().message;
  const std::string once = fix::apply(text, edits.value());
  EXPECT_EQ(once, fixed);
  Result<std::vector<fix::Edit>, fix::Refusal> again = fix::plan(once, FLOOR);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().empty()) << fix::apply(once, again.value());
}

TEST(Fix, Edits) {
  struct Case {
    const char* text;
    const char* fixed;
  };
  const Case cases[] = {
      // Always: the attribute goes, with its line when alone on it.
      {"#[cairnmark::since(1.50)]\nfn a() {}\n", "fn a() {}\n"},
      {"  #[cairnmark::since(1.50)]   fn a() {} // note\n", "  fn a() {} // note\n"},
      {"#[cairnmark::since(1.50)]\r\nfn a() {}\r\n/* c */\r\n", "fn a() {}\r\n/* c */\r\n"},
      // Never: the item, its other attributes and docs, its lines.
      {"// kept comment\n/// Docs.\n#[inline]\n#[cairnmark::before(1.60)]\nfn old() {\n    body();\n}\nfn kept() {}\n",
       "// kept comment\nfn kept() {}\n"},
      {"#[cairnmark::before(1.60)]\nstruct T(u8);\nconst X: S = S { a: 1 };\n", "const X: S = S { a: 1 };\n"},
      {"#[cairnmark::before(1.60)]\nimpl<T> Tr for S<T> where T: Copy {}\nfn b() {}\n", "fn b() {}\n"},
      // A comment after the removed item on its line goes with it; one before stays.
      {"fn f() {\n    // why\n    #[cairnmark::before(1.60)]\n    x(); // old\r\n    y();\n}\n", "fn f() {\n    // why\n    y();\n}\n"},
      // No two blank lines left together, none left opening a block.
      {"fn a() {}\n\n#[cairnmark::before(1.60)]\nfn b() {}\n\nfn c() {}\n", "fn a() {}\n\nfn c() {}\n"},
      {"mod m {\n    #[cairnmark::before(1.60)]\n    fn b() {}\n\n    fn c() {}\n}\n", "mod m {\n    fn c() {}\n}\n"},
      {"fn a() {}\n#[cairnmark::before(1.60)]\nfn b() {}\n\nfn c() {}\n", "fn a() {}\n\nfn c() {}\n"},
      {"fn a() {}\n\n#[cairnmark::before(1.60)]\nfn b() {}\n", "fn a() {}\n"},
      // attr: always the attributes as written, never nothing.
      {"    #[cairnmark::attr(since(1.50), inline, must_use = \"why\")]\n    fn a() -> u8 { 1 }\n",
       "    #[inline]\n    #[must_use = \"why\"]\n    fn a() -> u8 { 1 }\n"},
      {"#[cairnmark::attr(since(1.50), inline)] fn a() {}\n", "#[inline] fn a() {}\n"},
      {"#[cairnmark::attr(before(1.60), inline)]\nfn a() {}\n", "fn a() {}\n"},
      {"#[cairnmark::attr(since(1.50), const)]\npub(crate) unsafe fn a() {}\n", "pub(crate) const unsafe fn a() {}\n"},
      {"#[cairnmark::attr(since(1.50), const)]\nfn a() {}\n", "const fn a() {}\n"},
      // cfg!: true or false, or the simplified selector.
      {"fn f() -> bool { cairnmark::cfg!(since(1.50)) && ::cairnmark::cfg!(before(1.60)) }",
       "fn f() -> bool { false }"},
      {"fn f() -> bool { cairnmark::cfg!(any(before(1.60), since(1.70))) }",
       "fn f() -> bool { cairnmark::cfg!(since(1.70)) }"},
      // Depends, partly decided: the selector simplified, as written.
      {"#[cairnmark::all(since(1.50), nightly)]\nfn a() {}\n", "#[cairnmark::nightly]\nfn a() {}\n"},
      {"#[cairnmark::attr(all(since( 1.50 ), beta), inline)]\nfn a() {}\n", "#[cairnmark::attr(beta, inline)]\nfn a() {}\n"},
      {"#[cairnmark::since(1.70)]\nfn a() {}\n", "#[cairnmark::since(1.70)]\nfn a() {}\n"},
      // Inside scope: statements, arms, fields, parameters, elements.
      // ... and `scope` goes with the last selector attribute inside it.
      {"#[cairnmark::scope]\nfn f() {\n    #[cairnmark::before(1.60)]\n    let a = if c { 1 } else { 2 };\n    let b = 2;\n}\n",
       "fn f() {\n    let b = 2;\n}\n"},
      {"#[inline] #[cairnmark::scope]\nfn f() {\n    #[cairnmark::before(1.60)]\n    if c { x(); } else { y(); }\n    z();\n}\n",
       "#[inline]\nfn f() {\n    z();\n}\n"},
      {"#[cairnmark::scope]\nfn f() {\n    #[cairnmark::before(1.60)]\n    a();\n    #[cairnmark::since(1.70)]\n    b();\n}\n",
       "#[cairnmark::scope]\nfn f() {\n    #[cairnmark::since(1.70)]\n    b();\n}\n"},
      {"#[cairnmark::scope]\nfn f() {\n    #[cairnmark::attr(since(1.50), allow(unused))]\n    let a = 1;\n}\n",
       "fn f() {\n    #[allow(unused)]\n    let a = 1;\n}\n"},
      {"use cairnmark::{scope, before};\n\n#[scope]\nfn f() {\n    #[before(1.60)]\n    a();\n    b();\n}\n",
       "fn f() {\n    b();\n}\n"},
      {"fn f(x: u8) -> &'static str { match x { #[cairnmark::before(1.60)] 1 => \"a\", 2 => \"c\", _ => \"b\" } }",
       "fn f(x: u8) -> &'static str { match x { 2 => \"c\", _ => \"b\" } }"},
      {"fn f(x: u8) { match x {\n    #[cairnmark::before(1.60)]\n    1 => { a() }\n    2 => {}\n    _ => {}\n} }",
       "fn f(x: u8) { match x {\n    2 => {}\n    _ => {}\n} }"},
      {"struct S {\n    #[cairnmark::before(1.60)]\n    a: HashMap<K, V>,\n    b: u8,\n}\n", "struct S {\n    b: u8,\n}\n"},
      {"enum E { A, #[cairnmark::before(1.60)] B { x: u8 }, C }", "enum E { A, C }"},
      {"fn f(a: u8, #[cairnmark::before(1.60)] b: u8) {}", "fn f(a: u8) {}"},
      {"fn f() { let v = [1, #[cairnmark::before(1.60)] 2, 3]; }", "fn f() { let v = [1, 3]; }"},
      {"fn f() { let s = S {\n    a: 1,\n    #[cairnmark::before(1.60)]\n    b: 2\n}; }", "fn f() { let s = S {\n    a: 1\n}; }"},
      // An inner attribute is no use the search finds: left as written.
      {"#[cairnmark::scope]\nfn f() {\n    #![cairnmark::before(1.50)]\n    g();\n}\n",
       "#[cairnmark::scope]\nfn f() {\n    #![cairnmark::before(1.50)]\n    g();\n}\n"},
      // Nested uses go with their item.
      {"#[cairnmark::before(1.60)]\nfn f() -> bool { cairnmark::cfg!(since(1.50)) }\n", ""},
      // Imports that no use needs any more; a keyword in an argument is no use.
      {"use cairnmark::{all, before};\n#[all(since(1.50), nightly)]\nfn f() {}\n#[before(1.60)]\nfn g() {}\n",
       "#[cairnmark::nightly]\nfn f() {}\n"},
      {"use cairnmark::{cfg, before};\nfn f() -> bool { cfg!(not(before(1.70))) }\n#[before(1.60)] fn g() {}\n",
       "use cairnmark::cfg;\nfn f() -> bool { cfg!(not(before(1.70))) }\n"},
      {"use cairnmark::{cfg, since, before};\nfn f() -> bool { cfg!(not(before(1.70))) }\n#[before(1.60)] fn g() {}\n"
       "#[since(1.50)] fn h() {}\n",
       "use cairnmark::cfg;\nfn f() -> bool { cfg!(not(before(1.70))) }\nfn h() {}\n"},
      {"use cairnmark::{\n    all,\n    cfg,\n    since,\n    before,\n};\n#[all(since(1.70), nightly)] fn f() {}\n"
       "fn g() -> bool { cfg!(not(before(1.70))) }\n#[before(1.60)] fn g() {}\n#[since(1.50)] fn h() {}\n",
       "use cairnmark::{\n    all,\n    cfg,\n};\n#[all(since(1.70), nightly)] fn f() {}\n"
       "fn g() -> bool { cfg!(not(before(1.70))) }\nfn h() {}\n"},
      {"use cairnmark::{self, since};\n#[since(1.50)] fn h() {}\n#[cairnmark::since(1.70)] fn i() {}\n",
       "use cairnmark::{self};\nfn h() {}\n#[cairnmark::since(1.70)] fn i() {}\n"},
      // An attribute on nothing (rustc rejects it) is left as written.
      {"fn f() { let v = [1, #[cairnmark::before(1.60)]]; }", "fn f() { let v = [1, #[cairnmark::before(1.60)]]; }"},
      // A macro named through its path is no use of the name imported.
      {"use cairnmark::cfg;\nfn f() -> bool { cfg!(since(1.50)) || cairnmark::cfg!(since(1.70)) }\n",
       "fn f() -> bool { true }\n"},
      {"use cairnmark::cfg;\nfn f() -> bool { cfg!(since(1.50)) && cairnmark::cfg!(since(1.70)) }\n",
       "fn f() -> bool { cairnmark::cfg!(since(1.70)) }\n"},
      // A byte order mark is no text of the first line.
      {"\xEF\xBB\xBF#[cairnmark::before(1.60)]\nfn a() {}\nfn b() {}\n", "\xEF\xBB\xBF" "fn b() {}\n"},
      {"\xEF\xBB\xBFuse cairnmark::since;\n\n#[since(1.50)]\nfn a() {}\n", "\xEF\xBB\xBF" "fn a() {}\n"},
      {"use cairnmark::since;\n\n#[since(1.50)]\nfn a() {}\n", "fn a() {}\n"},
      {"use cairnmark::{before, cfg as c, since};\n#[before(1.60)]\nfn g() {}\n#[since(1.70)]\nfn h() {}\n",
       "use cairnmark::{cfg as c, since};\n#[since(1.70)]\nfn h() {}\n"},
      // A nested module does not see the imports: its cfg! is the standard one.
      {"use cairnmark::cfg;\nfn f() -> bool { cfg!(since(1.50)) }\nmod m { fn g() -> bool { cfg!(test) } }\n",
       "fn f() -> bool { true }\nmod m { fn g() -> bool { cfg!(test) } }\n"},
      {"use cairnmark::since;\nuse cairnmark as cm;\n#[since(1.50)]\nfn g() {}\n#[cm::since(1.70)]\nfn h() {}\n",
       "use cairnmark as cm;\nfn g() {}\n#[cm::since(1.70)]\nfn h() {}\n"},
      // What stands in another macro's arguments is left as written; in the
      // standard macros that compile their arguments where they stand it is not.
      {"fn f() -> &'static str { stringify!(#[cairnmark::before(1.70)] fn x() {}) }\n",
       "fn f() -> &'static str { stringify!(#[cairnmark::before(1.70)] fn x() {}) }\n"},
      {"m! { #[cairnmark::since(1.50)] fn x() {} }\nfn f() -> bool { other::m!(cairnmark::cfg!(since(1.50))) }\n",
       "m! { #[cairnmark::since(1.50)] fn x() {} }\nfn f() -> bool { other::m!(cairnmark::cfg!(since(1.50))) }\n"},
      {"fn f() { println!(\"{}\", cairnmark::cfg!(since(1.50))); assert!(!(cairnmark::cfg!(before(1.60)))); }\n",
       "fn f() { println!(\"true\"); }\n"},
      {"fn f() -> bool { if !(cairnmark::cfg!(before(1.60))) { true } else { false } }\n",
       "fn f() -> bool { if !(false) { true } else { false } }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expect_fixed(c.text, c.fixed);
  }
}

// An imported name stays while another module still reaches it through
// this one's names: by a glob of `super` or `crate`, by its name, by a path
// led by `super`; the uses found with the names the file's imports give, as
// for a package.
TEST(Fix, NamesOtherModulesReach) {
  struct Case {
    const char* text;
    const char* fixed;
  };
  const Case cases[] = {
      {"use cairnmark::{since, before};\n#[before(1.60)]\nfn a() {}\n#[since(1.50)]\nfn b() {}\n"
       "#[cfg(test)]\nmod tests {\n    use super::*;\n    #[since(1.90)]\n    #[before(1.90)]\n    #[test]\n    fn t() {}\n}\n",
       "use cairnmark::{since, before};\nfn b() {}\n"
       "#[cfg(test)]\nmod tests {\n    use super::*;\n    #[since(1.90)]\n    #[before(1.90)]\n    #[test]\n    fn t() {}\n}\n"},
      {"use cairnmark::since;\n#[since(1.50)]\nfn a() {}\nmod m { use crate::*; #[since(1.90)] fn b() {} }\n",
       "use cairnmark::since;\nfn a() {}\nmod m { use crate::*; #[since(1.90)] fn b() {} }\n"},
      {"use cairnmark::since;\n#[since(1.50)]\nfn a() {}\nmod m { use super::since as s; #[s(1.90)] fn b() {} }\n",
       "use cairnmark::since;\nfn a() {}\nmod m { use super::since as s; #[s(1.90)] fn b() {} }\n"},
      {"use cairnmark::since;\n#[since(1.50)]\nfn a() {}\nmod m { #[super::since(1.90)] fn b() {} }\n",
       "use cairnmark::since;\nfn a() {}\nmod m { #[super::since(1.90)] fn b() {} }\n"},
      // ... but not when the other module's use goes too.
      {"use cairnmark::{since, before};\n#[before(1.60)]\nfn a() {}\nmod m { use super::*; #[since(1.50)] fn b() {} }\n",
       "mod m { use super::*; fn b() {} }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    text_host::Source source(c.text);
    Result<TokenStream, text_host::LexError> tokens = source.parse();
    ASSERT_TRUE(tokens.ok());
    const uses::Names names = uses::names({"cairnmark"}, uses::declarations(tokens.value()));
    const uses::Found found = uses::find(tokens.value(), names);
    std::vector<uses::Reading> readings;
    for (const uses::Use& u : found.uses) readings.push_back(uses::read(u));
    std::vector<fix::UseRef> refs;
    for (size_t i = 0; i < found.uses.size(); ++i) refs.push_back(fix::UseRef{&found.uses[i], &readings[i]});
    Result<std::vector<fix::Edit>, fix::Refusal> edits = fix::plan(source, &tokens.value(), 2021, refs, FLOOR);
    ASSERT_TRUE(edits.ok()) << edits.error().message;
    EXPECT_EQ(fix::apply(c.text, edits.value()), c.fixed);
  }
  // Names that another file's modules reach (shared_names of that file)
  // stay too: here `tests.rs`, `mod tests;` of this file, holds `use
  // super::*;` and a use of `since` that stays.
  const std::string child = "use super::*;\n#[since(1.90)]\n#[test]\nfn t() {}\n";
  text_host::Source child_source(child);
  Result<TokenStream, text_host::LexError> child_tokens = child_source.parse();
  ASSERT_TRUE(child_tokens.ok());
  const fix::SharedNames child_names = fix::shared_names(child_source, &child_tokens.value(), 2021, {}, FLOOR);
  EXPECT_EQ(child_names.before, (std::set<std::string>{"since", "test"}));
  EXPECT_EQ(child_names.after, child_names.before);
  const std::string root = "use cairnmark::{since, before};\n#[before(1.60)]\nfn a() {}\n#[since(1.50)]\nfn b() {}\n";
  text_host::Source root_source(root);
  Result<TokenStream, text_host::LexError> root_tokens = root_source.parse();
  ASSERT_TRUE(root_tokens.ok());
  const uses::Found found = uses::find(root_tokens.value());
  std::vector<uses::Reading> readings;
  for (const uses::Use& u : found.uses) readings.push_back(uses::read(u));
  std::vector<fix::UseRef> refs;
  for (size_t i = 0; i < found.uses.size(); ++i) refs.push_back(fix::UseRef{&found.uses[i], &readings[i]});
  // Used there and kept; used there and gone with that file's edits; not used there.
  struct Shared {
    fix::SharedNames names;
    const char* fixed;
  };
  const Shared shared[] = {
      {{{"since"}, {"since"}}, "use cairnmark::since;\nfn b() {}\n"},
      {{{"since"}, {}}, "fn b() {}\n"},
      {{{}, {}}, "fn b() {}\n"},
  };
  for (const Shared& c : shared) {
    Result<std::vector<fix::Edit>, fix::Refusal> edits =
        fix::plan(root_source, &root_tokens.value(), 2021, refs, FLOOR, "cairnmark", c.names);
    ASSERT_TRUE(edits.ok());
    EXPECT_EQ(fix::apply(root, edits.value()), c.fixed);
  }
}

// The uses fix leaves as written though they always or never hold, each
// with why; those it edits, and those that depend, are not among them.
TEST(Fix, WhatIsLeftAndWhy) {
  const std::string text =
      "macro_rules! m { () => { #[cairnmark::since(1.50)] fn a() {} }; }\n"
      "#[cfg_attr(unix, cairnmark::before(1.60))]\nfn b() {}\n"
      "const S: &str = stringify!(#[cairnmark::since(1.50)] fn c() {});\n"
      "t! { #[cairnmark::since(1.70)] fn d() {} }\n"
      "macro_rules! n { () => { stringify!(cairnmark::cfg!(before(1.60))) }; }\n"
      "#[cairnmark::since(1.50)]\nfn e() {}\n";
  text_host::Source source(text);
  Result<TokenStream, text_host::LexError> tokens = source.parse();
  ASSERT_TRUE(tokens.ok());
  const uses::Found found = uses::find(tokens.value());
  std::vector<uses::Reading> readings;
  for (const uses::Use& u : found.uses) readings.push_back(uses::read(u));
  std::vector<fix::UseRef> refs;
  for (size_t i = 0; i < found.uses.size(); ++i) refs.push_back(fix::UseRef{&found.uses[i], &readings[i]});
  std::vector<std::string> left;
  for (const fix::Left& l : fix::left_as_written(refs, FLOOR)) {
    left.push_back(std::to_string(source.range(l.use->begin)->begin) + " " + l.reading->text +
                   (l.always ? " always: " : " never: ") + l.why);
  }
  const std::vector<std::string> expected = {
      "25 since(1.50) always: inside a macro body",
      "66 before(1.60) never: under `cfg_attr`",
      "146 since(1.50) always: inside a call of `stringify!`",
      "263 before(1.60) never: inside a macro body",
  };
  EXPECT_EQ(left, expected);
}

// The constants cfg! leaves folded as a maintainer would: no `if true`,
// `true && x` or `!false` left for clippy, and nothing evaluated otherwise.
TEST(Fix, FoldsConstants) {
  struct Case {
    const char* text;
    const char* fixed;
  };
  // `Y` holds from 1.63 on, `N` never: cfg!s whose answer fix writes.
  const Case cases[] = {
      // `&&`, `||` and `!`.
      {"fn f(x: u8) -> bool { Y && x > 0 }", "fn f(x: u8) -> bool { x > 0 }"},
      {"fn f(x: u8) -> bool { x > 0 && Y }", "fn f(x: u8) -> bool { x > 0 }"},
      {"fn f(x: u8) -> bool { N || x > 0 || Y && x < 9 }", "fn f(x: u8) -> bool { x > 0 || x < 9 }"},
      {"fn f(x: u8) -> bool { !N && x > 0 }", "fn f(x: u8) -> bool { x > 0 }"},
      {"fn f() -> bool { !N }", "fn f() -> bool { true }"},
      {"fn f() -> bool { !!Y }", "fn f() -> bool { true }"},
      {"fn f(x: u8) -> bool { N && g(x) }", "fn f(x: u8) -> bool { false }"},
      {"fn f(x: u8) -> bool { Y || g(x) }", "fn f(x: u8) -> bool { true }"},
      {"fn f(x: u8) -> bool { x == 1 && N }", "fn f(x: u8) -> bool { false }"},
      {"fn f(x: u8) -> bool { (Y && x > 0) || (N) }", "fn f(x: u8) -> bool { (x > 0) }"},
      // An operand that does more than give a value is kept where it is evaluated.
      // (`g(x) && false` is clippy's: the use is left as written.)
      {"fn f(x: u8) -> bool { g(x) && N }", "fn f(x: u8) -> bool { g(x) && cairnmark::cfg!(before(1.60)) }"},
      {"fn f(v: &[u8]) -> bool { v[0] > 1 || Y }", "fn f(v: &[u8]) -> bool { v[0] > 1 || cairnmark::cfg!(since(1.50)) }"},
      // Not an operand of `&&` or `||`: the answer alone.
      {"fn f(x: bool) -> bool { x == Y }", "fn f(x: bool) -> bool { x == true }"},
      {"fn f() -> Option<u8> { Y.then(|| 1) }", "fn f() -> Option<u8> { true.then(|| 1) }"},
      {"fn f() -> bool { g(Y && h()) }", "fn f() -> bool { g(h()) }"},
      {"fn f() -> impl Fn() -> bool { || Y }", "fn f() -> impl Fn() -> bool { || true }"},
      // `if` whose condition has one answer, as a statement: the statements
      // kept in place, indented as the `if` was.
      {"fn f() {\n    a();\n    if Y {\n        b();\n        c();\n    } else {\n        d();\n    }\n    e();\n}\n",
       "fn f() {\n    a();\n    b();\n    c();\n    e();\n}\n"},
      {"fn f() {\n    if N {\n        b();\n    } else {\n        // why\n        d()\n    }\n    e();\n}\n",
       "fn f() {\n    // why\n    d();\n    e();\n}\n"},
      {"fn f() {\n    a();\n    if N && x() {\n        b();\n    }\n    e();\n}\n", "fn f() {\n    a();\n    e();\n}\n"},
      {"fn f() -> u8 {\n    if Y && Y { 1 } else { 2 }\n}\n", "fn f() -> u8 {\n    1\n}\n"},
      // ... whose bindings would reach further, or whose literal would move: the block.
      {"fn f() {\n    if Y {\n        let x = 1;\n        g(x);\n    }\n    h();\n}\n",
       "fn f() {\n    {\n        let x = 1;\n        g(x);\n    }\n    h();\n}\n"},
      {"fn f() {\n    if Y {\n        g(\"a\n  b\");\n    }\n}\n", "fn f() {\n    {\n        g(\"a\n  b\");\n    }\n}\n"},
      // ... as an expression: the block, or where it is a whole value, what it holds.
      {"fn f() -> u8 { let v = if Y { 1 } else { 2 }; v }", "fn f() -> u8 { let v = 1; v }"},
      {"fn f() -> u8 { g(if N { 1 } else { 2 }) }", "fn f() -> u8 { g(2) }"},
      {"fn f() -> u8 { 1 + if N { 1 } else { 2 } }", "fn f() -> u8 { 1 + { 2 } }"},
      {"fn f() -> u8 { let v = if N { 1 } else { g(); 2 }; v }", "fn f() -> u8 { let v = { g(); 2 }; v }"},
      // `else if` links.
      {"fn f(x: u8) {\n    if x > 5 {\n        a();\n    } else if Y {\n        b();\n    } else {\n        c();\n    }\n}\n",
       "fn f(x: u8) {\n    if x > 5 {\n        a();\n    } else {\n        b();\n    }\n}\n"},
      {"fn f(x: u8) {\n    if x > 5 {\n        a();\n    } else if N && x > 1 {\n        b();\n    } else if x > 2 {\n        c();\n    }\n}\n",
       "fn f(x: u8) {\n    if x > 5 {\n        a();\n    } else if x > 2 {\n        c();\n    }\n}\n"},
      {"fn f(x: u8) {\n    if N {\n        a();\n    } else if x > 2 {\n        c();\n    }\n}\n",
       "fn f(x: u8) {\n    if x > 2 {\n        c();\n    }\n}\n"},
      {"fn f(x: u8) {\n    if x > 0 {\n        a();\n    } else if Y && x > 0 {\n        b();\n    }\n}\n",
       "fn f(x: u8) {\n    if x > 0 {\n        a();\n    } else if x > 0 {\n        b();\n    }\n}\n"},
      // Edits inside a kept block stay.
      {"fn f() {\n    if Y {\n        if N {\n            a();\n        }\n        b(Y);\n    }\n}\n", "fn f() {\n    b(true);\n}\n"},
      // Match guards.
      {"fn f(x: u8) -> u8 {\n    match x {\n        1 if !N => 2,\n        2 if N => 3,\n        _ => 4,\n    }\n}\n",
       "fn f(x: u8) -> u8 {\n    match x {\n        1 => 2,\n        _ => 4,\n    }\n}\n"},
      {"fn f(x: u8) -> u8 { match x { 1 if x > 0 && Y => 2, _ => 4 } }", "fn f(x: u8) -> u8 { match x { 1 if x > 0 => 2, _ => 4 } }"},
      // An answer given to print! and its kin is written into the format string.
      {"fn f(x: u8) { println!(\"{} {:?} {{}} {}\", x, Y, N); }", "fn f(x: u8) { println!(\"{} true {{}} false\", x); }"},
      {"fn f(w: &mut W) { writeln!(w, \"a: {}\", !N).unwrap(); }", "fn f(w: &mut W) { writeln!(w, \"a: true\").unwrap(); }"},
      {"fn f(x: u8) { println!(\"{x} {}\", Y); }", "fn f(x: u8) { println!(\"{x} {}\", true); }"},
      {"fn f(x: u8) { println!(\"{1} {0}\", x, Y); }", "fn f(x: u8) { println!(\"{1} {0}\", x, true); }"},
      {"fn f() { let s = format!(\"{}\", Y); }", "fn f() { let s = format!(\"{}\", true); }"},
      // An assertion that holds goes; one that fails stays.
      {"fn f(x: u8) {\n    std::assert!(Y, \"why\");\n    debug_assert!(!N && Y);\n    assert!(N);\n    g(x);\n}\n",
       "fn f(x: u8) {\n    assert!(false);\n    g(x);\n}\n"},
      {"fn f(x: u8) -> u8 { let y = { assert!(Y) }; y }", "fn f(x: u8) -> u8 { let y = { assert!(true) }; y }"},
      // Where the constant does not decide: the answer alone.
      {"fn f() { while N { g(); } }", "fn f() { while false { g(); } }"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    for (const auto& [name, selector] : {std::pair<std::string, std::string>{"Y", "cairnmark::cfg!(since(1.50))"},
                                         {"N", "cairnmark::cfg!(before(1.60))"}}) {
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + selector.size())) {
        const bool word = (at == 0 || !isalnum(static_cast<unsigned char>(text[at - 1]))) &&
                          (at + 1 >= text.size() || !isalnum(static_cast<unsigned char>(text[at + 1])));
        if (word) text.replace(at, 1, selector);
      }
    }
    SCOPED_TRACE(text);
    expect_fixed(text, c.fixed);
  }
}

// Left alone, with the bytes at fault: those the macro's error covers (as
// audit and the compiler underline them), or the whole use.
TEST(Fix, FileWithAnErrorIsLeftAlone) {
  struct Case {
    const char* text;
    const char* at_fault;
  };
  const Case cases[] = {
      {"#[cairnmark::since(1.50)]\nfn a() {}\n#[cairnmark::since(x)]\nfn b() {}\n", "x"},
      {"fn f() -> bool { cairnmark::cfg!(any(since(1.50), sometimes)) }\n", "sometimes"},
      {"#[cairnmark::attr(since(1.50), const)]\nstruct S;\n", "const"},
      {"#[cairnmark::before]\nfn b() {}\n", "#[cairnmark::before]"},
      {"fn f() { \"unterminated }\n", "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    Result<std::vector<fix::Edit>, fix::Refusal> planned = fix::plan(text, FLOOR);
    ASSERT_FALSE(planned.ok());
    const fix::Refusal& r = planned.error();
    EXPECT_EQ(text.substr(r.offset, std::max(r.end, r.offset + 1) - r.offset), c.at_fault);
  }
}

TEST(Fix, UnifiedDiff) {
  const std::string text = "a\nb\nc\nd\n#[cairnmark::since(1.50)]\nfn e() {}\nf\ng\nh\ni\nj\nk\nl\nm\n"
                           "fn n() -> bool { cairnmark::cfg!(before(1.0)) }\n";
  Result<std::vector<fix::Edit>, fix::Refusal> edits = fix::plan(text, FLOOR);
  ASSERT_TRUE(edits.ok());
  EXPECT_EQ(fix::diff("src/lib.rs", text, edits.value()),
            "--- a/src/lib.rs\n+++ b/src/lib.rs\n"
            "@@ -2,7 +2,6 @@\n b\n c\n d\n-#[cairnmark::since(1.50)]\n fn e() {}\n f\n g\n"
            "@@ -12,4 +11,4 @@\n k\n l\n m\n-fn n() -> bool { cairnmark::cfg!(before(1.0)) }\n+fn n() -> bool { false }\n");
  EXPECT_EQ(fix::diff("x.rs", "fn a() {}", {}), "");
  // An edit over ten lines of which two change: the hunk holds those two.
  const std::string attr =
      "#[cairnmark::attr(\n    any(\n        before(1.60),\n        since(1.70),\n        nightly,\n    ),\n"
      "    inline,\n    must_use,\n    allow(dead_code),\n    doc = \"x\",\n)]\nfn f() {}\n";
  const size_t from = attr.find("any("), to = attr.find("    doc");
  std::string rewritten = attr.substr(from, to - from);
  rewritten.replace(rewritten.find("        before(1.60),\n"), 22, "");
  rewritten.replace(rewritten.find("must_use"), 8, "must_use = \"why\"");
  EXPECT_EQ(fix::diff("x.rs", attr, {fix::Edit{from, to, rewritten}}),
            "--- a/x.rs\n+++ b/x.rs\n@@ -1,11 +1,10 @@\n #[cairnmark::attr(\n     any(\n-        before(1.60),\n"
            "         since(1.70),\n         nightly,\n     ),\n     inline,\n-    must_use,\n+    must_use = \"why\",\n"
            "     allow(dead_code),\n     doc = \"x\",\n )]\n");
  // Through fix: only the line of the part that goes.
  Result<std::vector<fix::Edit>, fix::Refusal> planned = fix::plan(attr, FLOOR);
  ASSERT_TRUE(planned.ok());
  EXPECT_EQ(fix::diff("x.rs", attr, planned.value()),
            "--- a/x.rs\n+++ b/x.rs\n@@ -1,6 +1,5 @@\n #[cairnmark::attr(\n     any(\n-        before(1.60),\n"
            "         since(1.70),\n         nightly,\n     ),\n");
  EXPECT_EQ(fix::diff("x.rs", "x", {fix::Edit{0, 1, "y"}}),
            "--- a/x.rs\n+++ b/x.rs\n@@ -1,1 +1,1 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n");
}

}  // namespace
}  // namespace cairnmark
