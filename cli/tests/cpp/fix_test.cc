// The edits of `fix` on one file, from rust-version 1.63: what goes for a
// use that always or never holds (whole lines, items with their attributes
// and docs, parts with their commas), what attr and cfg! become, simplified
// selectors, imports left unused; the bytes around kept as they were; a
// second run changing nothing; a file with an error left alone. (The
// constants cfg! leaves are fold_test's, the imports other modules reach
// imports_test's, the diff diff_test's.)
#include "fix/fix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <set>
#include <vector>

#include "fix_util.hpp"
#include "scan/uses.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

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
  const fix::ReadUses read = fix::read_uses(found);
  const std::vector<fix::UseRef>& refs = read.refs;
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

// Uses given held (the compiler objected to their edits) are left as
// written and listed with the why given, while the file's other uses are
// edited; what a held use needs stays: its import, the `scope` over it.
// The plan's own check of what it writes reads the held uses as held.
TEST(Fix, UsesGivenHeldAreLeftAndListed) {
  struct Case {
    const char* name;
    const char* text;
    const char* hold;  // where the use held begins: the first place of this text
    const char* fixed;
    std::vector<std::string> left;  // the text of each use listed
  };
  const Case cases[] = {
      {"one of two folds",
       "fn f(x: bool) -> bool { x || cairnmark::cfg!(since(1.40)) }\nfn g() -> bool { cairnmark::cfg!(since(1.50)) }\n",
       "cairnmark::cfg!(since(1.40))",
       "fn f(x: bool) -> bool { x || cairnmark::cfg!(since(1.40)) }\nfn g() -> bool { true }\n", {"since(1.40)"}},
      {"the only use", "fn f() -> bool { cairnmark::cfg!(since(1.40)) }\n", "cairnmark::cfg!",
       "fn f() -> bool { cairnmark::cfg!(since(1.40)) }\n", {"since(1.40)"}},
      {"its import stays",
       "use cairnmark::cfg;\nfn f(x: bool) -> bool { x || cfg!(since(1.40)) }\nfn g() -> bool { cfg!(since(1.50)) }\n",
       "cfg!(since(1.40))",
       "use cairnmark::cfg;\nfn f(x: bool) -> bool { x || cfg!(since(1.40)) }\nfn g() -> bool { true }\n",
       {"since(1.40)"}},
      {"scope stays over it",
       "#[cairnmark::scope]\nfn f() {\n    #[cairnmark::since(1.40)]\n    g();\n    #[cairnmark::before(1.40)]\n    h();\n}\n",
       "#[cairnmark::since", "#[cairnmark::scope]\nfn f() {\n    #[cairnmark::since(1.40)]\n    g();\n}\n",
       {"since(1.40)"}},
      // A selector that depends, held back from its simplification.
      {"a simplification", "fn f() -> bool { cairnmark::cfg!(all(stable, since(1.40))) }\n", "cairnmark::cfg!",
       "fn f() -> bool { cairnmark::cfg!(all(stable, since(1.40))) }\n", {"all(stable, since(1.40))"}},
      // One inside an item another use removes goes with it, and is not listed.
      {"inside an item that goes",
       "#[cairnmark::before(1.40)]\nfn old() -> bool { cairnmark::cfg!(since(1.30)) }\nfn new() {}\n", "cairnmark::cfg!",
       "fn new() {}\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.text;
    const size_t at = text.find(c.hold);
    ASSERT_NE(at, std::string::npos);
    std::vector<fix::Held> held;
    Result<std::vector<fix::Edit>, fix::Refusal> edits = fix::plan(text, FLOOR, &held, {{at, "rustc would warn: w"}});
    ASSERT_TRUE(edits.ok()) << edits.error().message;
    EXPECT_EQ(fix::apply(text, edits.value()), c.fixed);
    text_host::Source source(text);
    Result<TokenStream, text_host::LexError> tokens = source.parse();
    ASSERT_TRUE(tokens.ok());
    const uses::Found found = uses::find(tokens.value());
    const fix::ReadUses read = fix::read_uses(found);
    std::vector<std::string> left;
    for (const fix::Left& l : fix::held_uses(source, read.refs, held, FLOOR)) {
      EXPECT_EQ(l.why, "rustc would warn: w");
      left.push_back(l.reading->text);
    }
    EXPECT_EQ(left, c.left);
    // Not held, a use listed is edited.
    if (c.left.empty()) continue;
    Result<std::vector<fix::Edit>, fix::Refusal> unheld = fix::plan(text, FLOOR);
    ASSERT_TRUE(unheld.ok());
    EXPECT_NE(fix::apply(text, unheld.value()), c.fixed);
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

}  // namespace
}  // namespace cairnmark
