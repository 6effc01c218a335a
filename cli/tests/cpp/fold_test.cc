// Folding the constants fix writes for cfg!: `true && x`, `!false`, `if true`
// and their kin left as a maintainer would write them.
#include "fix/fold.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>

#include "fix_util.hpp"

namespace cairnmark {
namespace {

// The constants cfg! leaves folded as a maintainer would: no `if true`,
// `true && x` or `!false` left for clippy, and nothing evaluated otherwise.
TEST(Fold, FoldsConstants) {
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

}  // namespace
}  // namespace cairnmark
