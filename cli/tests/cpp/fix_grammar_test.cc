// fix's edits by the grammar, from rust-version 1.63: each removal takes its
// own trees and its own separator, never a neighbour's, however many go side
// by side; block-like arm bodies end without a comma; what fix writes stays a
// token of its own; one item's attributes are decided together; and a fold
// that would leave code rustc or clippy objects to is not made, its uses
// left as written and listed. The cases of tools/fixgen/cases are here, cut
// to the lines that show each fault.
#include "fix/fix.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/uses.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

constexpr ReleaseNumber FLOOR{63, 0};

struct Case {
  const char* name;
  const char* text;
  const char* fixed;
};

// `text` as fix leaves it is `fixed`, it lexes again, and a second run finds
// nothing to do.
void expect_fixed(const Case& c) {
  SCOPED_TRACE(std::string(c.name) + ": " + c.text);
  const std::string text = c.text;
  Result<std::vector<fix::Edit>, fix::Refusal> edits = fix::plan(text, FLOOR);
  ASSERT_TRUE(edits.ok()) << edits.error().message;
  const std::string once = fix::apply(text, edits.value());
  EXPECT_EQ(once, c.fixed);
  text_host::Source source(once);
  ASSERT_TRUE(source.parse().ok());
  Result<std::vector<fix::Edit>, fix::Refusal> again = fix::plan(once, FLOOR);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().empty()) << fix::apply(once, again.value());
}

TEST(FixGrammar, ArmsEndWhereTheirBodyEnds) {
  const Case cases[] = {
      // arm-block-body-comma: the comma of `0 => 1,` stays.
      {"arm-block-body-comma",
       "fn f(n: u32) -> u32 { match n {\n    0 => 1,\n    #[cairnmark::before(1.60)]\n    1 => {\n        9\n    }\n"
       "    2 => 2,\n    _ => 3,\n} }",
       "fn f(n: u32) -> u32 { match n {\n    0 => 1,\n    2 => 2,\n    _ => 3,\n} }"},
      // arm-block-body: a block-like body ends the arm; the arms after it stay.
      {"unsafe", "fn f(n: u32) -> u32 { match n { #[cairnmark::before(1.60)] 0 => unsafe { r(9) } 1 => 2, _ => 3 } }",
       "fn f(n: u32) -> u32 { match n { 1 => 2, _ => 3 } }"},
      {"if else", "fn f(n: u32) -> u32 { match n { #[cairnmark::before(1.60)] 0 => if n > 2 { 9 } else if n > 1 { 7 } else { 8 } 1 => 2, _ => 3 } }",
       "fn f(n: u32) -> u32 { match n { 1 => 2, _ => 3 } }"},
      {"match", "fn f(n: u32) -> u32 { match n { #[cairnmark::before(1.60)] 0 => match n { 0 => 9, _ => 8 } 1 => 2, _ => 3 } }",
       "fn f(n: u32) -> u32 { match n { 1 => 2, _ => 3 } }"},
      {"loop", "fn f(n: u32) -> u32 { match n { #[cairnmark::before(1.60)] 0 => loop { break 9; } 1 => 2, _ => 3 } }",
       "fn f(n: u32) -> u32 { match n { 1 => 2, _ => 3 } }"},
      {"labelled while", "fn f(n: u32) { match n { #[cairnmark::before(1.60)] 0 => 'a: while n > 0 { break 'a; } 1 => (), _ => () } }",
       "fn f(n: u32) { match n { 1 => (), _ => () } }"},
      {"for", "fn f(n: u32) { match n { #[cairnmark::before(1.60)] 0 => for _ in 0..n {} 1 => (), _ => () } }",
       "fn f(n: u32) { match n { 1 => (), _ => () } }"},
      {"async", "fn f(n: u32) { match n { #[cairnmark::before(1.60)] 0 => async move {}, 1 => (), _ => () } }",
       "fn f(n: u32) { match n { 1 => (), _ => () } }"},
      // ... unless a method call goes on from it: then up to the comma.
      {"method after block", "fn f(n: u32) -> u32 { match n { #[cairnmark::before(1.60)] 0 => { 9 }.max(1), 1 => 2, _ => 3 } }",
       "fn f(n: u32) -> u32 { match n { 1 => 2, _ => 3 } }"},
      // arm-after-block-body: the live arm with a block body before the dead one stays.
      {"arm-after-block-body",
       "fn f(n: u32) -> u32 { match n {\n    0 => unsafe { r(1) }\n    1 if cairnmark::cfg!(before(1.55)) => 2,\n    _ => 3,\n} }",
       "fn f(n: u32) -> u32 { match n {\n    0 => unsafe { r(1) }\n    _ => 3,\n} }"},
      {"arm-after-block-body, first",
       "fn g(n: u32) -> u32 { match n {\n    0 => loop {\n        break 1;\n    }\n    #[cairnmark::not(nightly)]\n"
       "    1 if cairnmark::cfg!(before(1.55)) => 2,\n    _ => 3,\n} }",
       "fn g(n: u32) -> u32 { match n {\n    0 => loop {\n        break 1;\n    }\n    _ => 3,\n} }"},
      // arm-to-end: a guard that compares is no generic argument list.
      {"arm-to-end", "fn f(n: u32) -> u32 { match n {\n    0 => 1,\n    #[cairnmark::before(1.60)]\n    1 if n < 100 => 2,\n    2 => 3,\n    _ => n + 4,\n} }",
       "fn f(n: u32) -> u32 { match n {\n    0 => 1,\n    2 => 3,\n    _ => n + 4,\n} }"},
      {"arm-to-end, no last comma", "fn f(n: u32) -> u32 { match n { 0 => 1, #[cairnmark::before(1.60)] 1 if n < 100 => 2, _ => n > 4 } }",
       "fn f(n: u32) -> u32 { match n { 0 => 1, _ => n > 4 } }"},
      // A closure's parameters and a turbofish hold commas of their own.
      {"closure and turbofish",
       "fn f(n: u32) { let v = [#[cairnmark::before(1.60)] |a, b| a + b, g::<A, B>, #[cairnmark::before(1.60)] h::<C, D>, k]; }",
       "fn f(n: u32) { let v = [g::<A, B>, k]; }"},
      {"comparison in a value", "fn f(x: u8) -> S { S { a: x < 2, #[cairnmark::before(1.60)] b: x > 1, c: 3 } }",
       "fn f(x: u8) -> S { S { a: x < 2, c: 3 } }"},
      {"generic field type", "struct S { #[cairnmark::before(1.60)] a: HashMap<K, V>, b: Vec<Option<u8>> }",
       "struct S { b: Vec<Option<u8>> }"},
  };
  for (const Case& c : cases) expect_fixed(c);
}

TEST(FixGrammar, SideBySideRemovalsAreOne) {
  const Case cases[] = {
      // adjacent-dead-elements: both go in one run.
      {"elements", "fn v() -> Vec<u32> { let v = [1, #[cairnmark::before(1.60)] 2, #[cairnmark::before(1.55)] 3]; v.to_vec() }",
       "fn v() -> Vec<u32> { let v = [1]; v.to_vec() }"},
      {"fields", "struct F { a: u32, #[cairnmark::before(1.60)] b: u64, #[cairnmark::before(1.55)] c: u8 }", "struct F { a: u32 }"},
      {"all of them", "fn f() { g(#[cairnmark::before(1.60)] 1, #[cairnmark::before(1.60)] 2); }", "fn f() { g(); }"},
      {"in the middle", "fn f() { g(1, #[cairnmark::before(1.60)] 2, #[cairnmark::before(1.60)] 3, 4); }", "fn f() { g(1, 4); }"},
      // A tuple left with one element keeps its comma: `(1,)`, as the compiler sees it.
      {"one-tuple", "fn f() -> (u8,) { (1, #[cairnmark::before(1.60)] 2) }", "fn f() -> (u8,) { (1,) }"},
      {"lines", "fn f() {\n    g(\n        1,\n        #[cairnmark::before(1.60)]\n        2,\n        #[cairnmark::before(1.60)]\n        3\n    );\n}\n",
       "fn f() {\n    g(\n        1\n    );\n}\n"},
      // Two dead items at the end of a file, and side by side elsewhere.
      {"end of file", "fn k() {}\n\n#[cairnmark::before(1.60)] pub fn a(){}\n\n#[cairnmark::before(1.55)] pub fn b(){}\n",
       "fn k() {}\n"},
      {"only items", "#[cairnmark::before(1.60)] pub fn a(){}\n\n#[cairnmark::before(1.55)] pub fn b(){}\n", ""},
      {"statements", "fn f() {\n    a();\n    #[cairnmark::before(1.60)]\n    b();\n    #[cairnmark::before(1.60)]\n    c();\n    d();\n}\n",
       "fn f() {\n    a();\n    d();\n}\n"},
      // One item's attributes decided together: no `const const fn`.
      {"attributes on one line", "#[cairnmark::since(1.50)] #[cairnmark::attr(since(1.50), const)]\npub fn f() {}\n",
       "pub const fn f() {}\n"},
      {"attributes on their lines", "#[cairnmark::since(1.50)]\n#[cairnmark::attr(since(1.50), const)]\n#[inline]\npub fn f() {}\n",
       "#[inline]\npub const fn f() {}\n"},
  };
  for (const Case& c : cases) expect_fixed(c);
}

// What goes leaves no blank line that rustfmt would remove: none before a
// closing `}`, none first in a block, no two together; the user's other
// blank lines stay.
TEST(FixGrammar, RemovalsLeaveNoBlankLineRustfmtRemoves) {
  const Case cases[] = {
      {"last item of a module", "mod m {\n    pub fn k() {}\n\n    #[cairnmark::before(1.60)]\n    pub fn old() {}\n}\n",
       "mod m {\n    pub fn k() {}\n}\n"},
      {"last statement", "#[cairnmark::scope]\nfn b() {\n    g();\n\n    #[cairnmark::before(1.60)]\n    h();\n}\n",
       "fn b() {\n    g();\n}\n"},
      {"last field", "#[cairnmark::scope]\nstruct S {\n    a: u8,\n\n    #[cairnmark::before(1.60)]\n    b: u8,\n}\n",
       "struct S {\n    a: u8,\n}\n"},
      {"first field", "#[cairnmark::scope]\nstruct S {\n    #[cairnmark::before(1.60)]\n    a: u8,\n\n    b: u8,\n}\n",
       "struct S {\n    b: u8,\n}\n"},
      {"arm between blank lines",
       "#[cairnmark::scope]\nfn c(n: u32) -> u32 {\n    match n {\n        0 => 1,\n\n        #[cairnmark::before(1.60)]\n"
       "        1 => 2,\n\n        _ => 3,\n    }\n}\n",
       "fn c(n: u32) -> u32 {\n    match n {\n        0 => 1,\n\n        _ => 3,\n    }\n}\n"},
      // Two that go with a blank line between them, the last before `}`.
      {"two at the end", "mod m {\n    fn k() {}\n\n    #[cairnmark::before(1.60)]\n    fn a() {}\n\n"
       "    #[cairnmark::before(1.60)]\n    fn b() {}\n}\n",
       "mod m {\n    fn k() {}\n}\n"},
      // A blank line that stays: the item after the one that goes is no closer.
      {"in the middle", "fn k() {}\n\n#[cairnmark::before(1.60)]\nfn a() {}\n\nfn z() {}\n", "fn k() {}\n\nfn z() {}\n"},
  };
  for (const Case& c : cases) expect_fixed(c);
}

TEST(FixGrammar, StatementsEndWhereTheGrammarEnds) {
  const Case cases[] = {
      // Inner attributes and doc comments stand alone, before the items.
      {"inner docs", "//! The crate.\n#![allow(dead_code)]\n\n#[cairnmark::before(1.50)]\nfn a() {}\n\nfn b() {}\n",
       "//! The crate.\n#![allow(dead_code)]\n\nfn b() {}\n"},
      {"macro with braces", "fn f() {\n    #[cairnmark::before(1.60)]\n    m! { a; b }\n    c();\n}\n", "fn f() {\n    c();\n}\n"},
      {"unsafe block", "fn f() {\n    #[cairnmark::before(1.60)]\n    unsafe { a(); }\n    c();\n}\n", "fn f() {\n    c();\n}\n"},
      {"labelled loop", "fn f() {\n    #[cairnmark::before(1.60)]\n    'a: loop { break 'a; }\n    c();\n}\n", "fn f() {\n    c();\n}\n"},
      {"extern block", "#[cairnmark::before(1.60)]\nextern \"C\" { fn g(); }\nfn c() {}\n", "fn c() {}\n"},
      {"method after a block", "fn f() {\n    #[cairnmark::before(1.60)]\n    if a { 1 } else { 2 }.max(3);\n    c();\n}\n",
       "fn f() {\n    c();\n}\n"},
  };
  for (const Case& c : cases) expect_fixed(c);
}

// `if false {A} else if C {B} ..`: the link after the head that goes heads
// the chain, and is folded as a chain's first (no bare `{B}` after another
// `if`'s block, which clippy reads as a missing `else`).
TEST(FixGrammar, IfChainsWhoseHeadGoes) {
  const Case cases[] = {
      {"then always", "fn f(x: u32) -> u32 { let mut t = x; if x > 3 { t += 4; } if cairnmark::cfg!(before(1.60)) { t += 32; } "
       "else if cairnmark::cfg!(since(1.50)) { t += 64; } t }",
       "fn f(x: u32) -> u32 { let mut t = x; if x > 3 { t += 4; } t += 64; t }"},
      {"then never", "fn g(x: u32) -> u32 { let mut t = x; if cairnmark::cfg!(before(1.60)) { t += 32; } "
       "else if cairnmark::cfg!(before(1.50)) { t += 64; } else { t += 1; } t }",
       "fn g(x: u32) -> u32 { let mut t = x; t += 1; t }"},
      {"then depends", "fn h(x: u32) -> u32 { if cairnmark::cfg!(before(1.60)) { 1 } else if x > 2 { 2 } else { 3 } }",
       "fn h(x: u32) -> u32 { if x > 2 { 2 } else { 3 } }"},
  };
  for (const Case& c : cases) expect_fixed(c);
}

TEST(FixGrammar, WhatFixWritesStaysAToken) {
  const Case cases[] = {
      // cfg-glued-as
      {"as", "fn f() -> u32 { cairnmark::cfg!(before(1.60))as u32 + cairnmark::cfg!(since(1.60))as u32 }",
       "fn f() -> u32 { false as u32 + true as u32 }"},
      {"after a word", "fn f() -> bool { return!cairnmark::cfg!(before(1.60)) }", "fn f() -> bool { return true }"},
  };
  for (const Case& c : cases) expect_fixed(c);
}

// What fix holds back, with why: the uses of a fold that would leave code
// rustc or clippy objects to.
TEST(FixGrammar, FoldsThatWouldWarnAreLeftAndListed) {
  struct Held {
    const char* name;
    const char* text;
    const char* fixed;
    std::vector<std::string> left;  // the text of each use left
  };
  const Held cases[] = {
      // guard-unreachable: `0 => 20` would be unreachable; that it is, is
      // certain, so it goes with the guard.
      {"guard-unreachable", "fn f(n: u32) -> u32 { match n { 0 if cairnmark::cfg!(since(1.60)) => 10, 0 => 20, _ => 30 } }",
       "fn f(n: u32) -> u32 { match n { 0 => 10, _ => 30 } }", {}},
      // ... not certain: part of a later pattern, or patterns not literals.
      {"partly unreachable", "fn f(n: u32) -> u32 { match n { 0 if cairnmark::cfg!(since(1.60)) => 10, 0 | 1 => 20, _ => 30 } }",
       "fn f(n: u32) -> u32 { match n { 0 if cairnmark::cfg!(since(1.60)) => 10, 0 | 1 => 20, _ => 30 } }",
       {"since(1.60)"}},
      {"bool", "fn f(b: bool) -> u32 { match b { true => 1, false if cairnmark::cfg!(since(1.60)) => 10, _ => 30 } }",
       "fn f(b: bool) -> u32 { match b { true => 1, false if cairnmark::cfg!(since(1.60)) => 10, _ => 30 } }",
       {"since(1.60)"}},
      {"last arm", "fn f(n: u32) -> u32 { match n { 0 => 1, m if cairnmark::cfg!(since(1.60)) => m } }",
       "fn f(n: u32) -> u32 { match n { 0 => 1, m => m } }", {}},
      // match-single-binding: by a guard, or by an attribute under scope.
      {"match-single-binding", "fn f(n: u32) -> u32 { match n { 0 if cairnmark::cfg!(before(1.40)) => 1, _ => n + 1 } }",
       "fn f(n: u32) -> u32 { match n { 0 if cairnmark::cfg!(before(1.40)) => 1, _ => n + 1 } }", {"before(1.40)"}},
      // ... not where clippy saw one such arm already: the dead arm was
      // gone for every compiler.
      {"single binding already", "fn f(n: u32) -> u32 { match n { #[cairnmark::before(1.40)] 0 => 1, m => m + 1 } }",
       "fn f(n: u32) -> u32 { match n { m => m + 1 } }", {}},
      // ... or by arms under selectors that depend: some compiler keeps one.
      {"single binding for some compilers",
       "#[cairnmark::scope]\nfn f(n: u32) -> u32 { match n { 0 if cairnmark::cfg!(before(1.40)) => 1, "
       "#[cairnmark::before(1.70)] _ => 2, #[cairnmark::since(1.70)] _ => 3 } }",
       "#[cairnmark::scope]\nfn f(n: u32) -> u32 { match n { 0 if cairnmark::cfg!(before(1.40)) => 1, "
       "#[cairnmark::before(1.70)] _ => 2, #[cairnmark::since(1.70)] _ => 3 } }",
       {"before(1.40)"}},
      // ... or where the arm that goes had a selector that holds: it was there before.
      {"arm under a selector that holds",
       "#[cairnmark::scope]\nfn f(n: u32) -> u32 { match n { #[cairnmark::nightly] 0 => 1, "
       "#[cairnmark::since(1.50)] 1 if cairnmark::cfg!(before(1.40)) => 2, _ => 3 } }",
       "#[cairnmark::scope]\nfn f(n: u32) -> u32 { match n { #[cairnmark::nightly] 0 => 1, "
       "#[cairnmark::since(1.50)] 1 if cairnmark::cfg!(before(1.40)) => 2, _ => 3 } }",
       {"since(1.50)", "before(1.40)"}},
      // and-false: `x && false`.
      {"and-false", "fn f() -> bool { cairnmark::cfg!(nightly) && cairnmark::cfg!(before(1.60)) }",
       "fn f() -> bool { cairnmark::cfg!(nightly) && cairnmark::cfg!(before(1.60)) }", {"before(1.60)"}},
      // equal-operands: `cfg!(nightly) || cfg!(nightly)`; the use depends, and
      // is listed as not simplified.
      {"equal-operands", "fn f() -> bool { cairnmark::cfg!(all(nightly, since(1.50))) || cairnmark::cfg!(nightly) }",
       "fn f() -> bool { cairnmark::cfg!(all(nightly, since(1.50))) || cairnmark::cfg!(nightly) }",
       {"all(nightly, since(1.50))"}},
      {"operands that differ", "fn f() -> bool { cairnmark::cfg!(all(nightly, since(1.50))) || cairnmark::cfg!(beta) }",
       "fn f() -> bool { cairnmark::cfg!(nightly) || cairnmark::cfg!(beta) }", {}},
      // unused-mut: the only change of a `let mut` under an `if` that never holds.
      {"unused-mut", "fn f(x: u32) -> u32 {\n    let mut t = x;\n    if !cairnmark::cfg!(since(1.50)) {\n        t += 7;\n    }\n    t\n}\n",
       "fn f(x: u32) -> u32 {\n    let mut t = x;\n    if !cairnmark::cfg!(since(1.50)) {\n        t += 7;\n    }\n    t\n}\n",
       {"since(1.50)"}},
      {"mut changed elsewhere", "fn f(x: u32) -> u32 {\n    let mut t = x;\n    if cairnmark::cfg!(before(1.50)) {\n        t += 7;\n    }\n    t *= 2;\n    t\n}\n",
       "fn f(x: u32) -> u32 {\n    let mut t = x;\n    t *= 2;\n    t\n}\n", {}},
      // Under scope the compiler never saw what the attribute removes: the
      // `mut` was needless before, and the statement goes.
      {"mut by attribute", "#[cairnmark::scope]\nfn f(v: Vec<u8>) {\n    let mut w = v;\n    #[cairnmark::before(1.60)]\n    w.push(1);\n    g(w);\n}\n",
       "fn f(v: Vec<u8>) {\n    let mut w = v;\n    g(w);\n}\n", {}},
      // let-and-return: clippy does not lint a `let` under the macros'
      // attributes, nor one with a statement after it; both stay.
      {"let-and-return", "#[cairnmark::scope]\nfn call() -> u32 {\n    #[cairnmark::since(1.60)]\n    let r = one(1);\n    #[cairnmark::before(1.60)]\n    let r = one(2);\n    r\n}\n",
       "#[cairnmark::scope]\nfn call() -> u32 {\n    #[cairnmark::since(1.60)]\n    let r = one(1);\n    #[cairnmark::before(1.60)]\n    let r = one(2);\n    r\n}\n",
       {"since(1.60)", "before(1.60)"}},
      {"twin before", "#[cairnmark::scope]\nfn f(v: u32) -> u32 { #[cairnmark::before(1.40)] let w = v + 1; #[cairnmark::since(1.40)] let w = v + 2; w }\n",
       "#[cairnmark::scope]\nfn f(v: u32) -> u32 { #[cairnmark::since(1.40)] let w = v + 2; w }\n", {"since(1.40)"}},
      {"no let before the tail", "#[cairnmark::scope]\nfn call() -> u32 {\n    let r = one(1);\n    #[cairnmark::before(1.60)]\n    g();\n    h(r)\n}\n",
       "fn call() -> u32 {\n    let r = one(1);\n    h(r)\n}\n", {}},
      // if-expression-braces: the value alone, no `{ 3 }`.
      {"if-expression-braces", "const LANES: usize = if cairnmark::cfg!(before(1.60)) { 2 } else { 3 };",
       "const LANES: usize = 3;", {}},
  };
  for (const Held& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    const std::string text = c.text;
    std::vector<fix::Held> held;
    Result<std::vector<fix::Edit>, fix::Refusal> edits = fix::plan(text, FLOOR, &held);
    ASSERT_TRUE(edits.ok()) << edits.error().message;
    const std::string once = fix::apply(text, edits.value());
    EXPECT_EQ(once, c.fixed);
    Result<std::vector<fix::Edit>, fix::Refusal> again = fix::plan(once, FLOOR);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value().empty()) << fix::apply(once, again.value());
    // The uses held, as the driver lists them.
    text_host::Source source(text);
    Result<TokenStream, text_host::LexError> tokens = source.parse();
    ASSERT_TRUE(tokens.ok());
    const uses::Found found = uses::find(tokens.value());
    const fix::ReadUses read = fix::read_uses(found);
    const std::vector<fix::UseRef>& refs = read.refs;
    std::vector<std::string> left;
    for (const fix::Left& l : fix::held_uses(source, refs, held, FLOOR)) {
      EXPECT_FALSE(l.why.empty());
      left.push_back(l.reading->text);
    }
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
}  // namespace cairnmark
