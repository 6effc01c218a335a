// Tests of the text host: the tokens it lexes from Rust text, its errors,
// its spans and its printer.
//
// The rows of kShapes were checked against rustc 1.95 (edition 2021): each
// source was passed to a proc macro that printed its input in the format of
// `describe` below, and the expected strings are what rustc delivered.
#include "text_host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace cairnmark::text_host {
namespace {

using test_util::top_level;

// Gives the short names the expected strings use, so Parenthesis is written as Paren. The switch
// has no default case, which lets a compiler warn when an enumerator is not handled. The final
// return serves a value outside the four cases.
const char* delimiter_name(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "Paren";
    case Delimiter::Brace:
      return "Brace";
    case Delimiter::Bracket:
      return "Bracket";
    case Delimiter::None:
      return "None";
  }
  return "?";
}

// Each tree as Ident(x), Punct(+,Joint), Literal(1.31) or Group(Paren)[...],
// separated by one space.
std::string describe(const TokenStream& stream) {
  // Builds the text depth first: a group's contents are described by a recursive call before its
  // closing bracket is written. "f(x[0])" gives Ident(f) Group(Paren)[Ident(x)
  // Group(Bracket)[Literal(0)]]. The recursion uses one stack frame for each nesting level, so the
  // tests of very deep nesting compare printed text instead.
  std::string out;
  auto iter = stream.into_iter();
  while (Option<TokenTree> tree = iter.next()) {
    // The space goes in front of every tree but the first, so there is none at the end. An empty
    // stream gives an empty string, and an empty group gives Group(Paren)[] with nothing between
    // the brackets.
    if (!out.empty()) out += ' ';
    // Each accessor gives a null pointer when the tree is of another kind, so the first one that
    // is not null decides the form.
    if (const Ident* i = tree->ident()) {
      out += "Ident(" + std_string(i->text()) + ")";
    } else if (const Punct* p = tree->punct()) {
      // The explicit std::string is needed because adding a char to a plain string literal would
      // be pointer arithmetic, not concatenation. Spacing is part of the description, so a test
      // sees whether `+=` arrived as a joined pair or as two separate signs.
      out += std::string("Punct(") + p->as_char() + "," +
             (p->spacing() == Spacing::Joint ? "Joint" : "Alone") + ")";
    } else if (const Literal* l = tree->literal()) {
      // The literal is shown as its token text, not its value: quotes, escapes, hashes and
      // suffixes stay, so "a"suffix is described with its quotes and its suffix.
      out += "Literal(" + std_string(l->text()) + ")";
    } else if (const Group* g = tree->group()) {
      out += std::string("Group(") + delimiter_name(g->delimiter()) + ")[" + describe(g->stream()) +
             "]";
    }
  }
  return out;
}

// The description of `text` lexed, or "error at N: message".
std::string lex(const std::string& text, bool invisible = false) {
  // Unlike test_util::lex, this does not fail the test when the text cannot be lexed; it returns
  // the error as text. A description is either empty or starts with a token kind, so it cannot be
  // mistaken for an error, and one string comparison covers both outcomes.
  Source source(text);
  auto result = source.parse(LexOptions{invisible});
  if (!result.ok()) {
    return "error at " + std::to_string(result.error().offset) + ": " + result.error().message;
  }
  return describe(result.value());
}

// A source text and what is expected of it. The lexer tables hold the form written by describe,
// while PrintsRustSource uses the same struct with printed Rust text. Both fields are C strings,
// so a row cannot contain a NUL byte: the text would end there.
struct ShapeCase {
  const char* source;
  const char* expected;
};

// Checked against rustc, see the top of the file.
const ShapeCase
    kShapes
        [] =
            {
                {"a _ _x x1 é ñx",
                 "Ident(a) Ident(_) Ident(_x) Ident(x1) Ident(é) Ident(ñx)"},  // identifiers
                {"r#const r#fn r#a r#Self0",
                 "Ident(r#const) Ident(r#fn) Ident(r#a) Ident(r#Self0)"},  // identifiers
                {"r#a#b", "Ident(r#a) Punct(#,Alone) Ident(b)"},           // identifiers
                {"'a 'static '_ 'r#a",
                 "Punct(',Joint) Ident(a) Punct(',Joint) Ident(static) Punct(',Joint) Ident(_) "
                 "Punct(',Joint) Ident(r#a)"},  // lifetimes
                {"&'a T<'b>",
                 "Punct(&,Alone) Punct(',Joint) Ident(a) Ident(T) Punct(<,Alone) Punct(',Joint) "
                 "Ident(b) Punct(>,Alone)"},  // lifetimes
                {"a+ b += &&x",
                 "Ident(a) Punct(+,Alone) Ident(b) Punct(+,Joint) Punct(=,Alone) Punct(&,Joint) "
                 "Punct(&,Alone) Ident(x)"},  // punct
                {"=> -> :: ..= ... <<= >>= != |=",
                 "Punct(=,Joint) Punct(>,Alone) Punct(-,Joint) Punct(>,Alone) Punct(:,Joint) "
                 "Punct(:,Alone) Punct(.,Joint) Punct(.,Joint) Punct(=,Alone) Punct(.,Joint) "
                 "Punct(.,Joint) Punct(.,Alone) Punct(<,Joint) Punct(<,Joint) Punct(=,Alone) "
                 "Punct(>,Joint) Punct(>,Joint) Punct(=,Alone) Punct(!,Joint) Punct(=,Alone) "
                 "Punct(|,Joint) Punct(=,Alone)"},  // punct
                {"#[x] #!a $x ?; ~@ , ;",
                 "Punct(#,Alone) Group(Bracket)[Ident(x)] Punct(#,Joint) Punct(!,Alone) Ident(a) "
                 "Punct($,Alone) Ident(x) Punct(?,Joint) Punct(;,Alone) Punct(~,Joint) "
                 "Punct(@,Alone) Punct(,,Alone) Punct(;,Alone)"},  // punct
                {"-'a +'a' .'a' $'a",
                 "Punct(-,Alone) Punct(',Joint) Ident(a) Punct(+,Alone) Literal('a') "
                 "Punct(.,Alone) Literal('a') Punct($,Alone) Punct(',Joint) Ident(a)"},  // punct
                {"+// c\n= +/* c */= -/**/-",
                 "Punct(+,Alone) Punct(=,Alone) Punct(+,Alone) Punct(=,Alone) Punct(-,Alone) "
                 "Punct(-,Alone)"},  // punct
                {"a.b x.0.1",
                 "Ident(a) Punct(.,Alone) Ident(b) Ident(x) Punct(.,Alone) Literal(0.1)"},  // punct
                {"1.31 1.31.0 1. 1..2 1.foo 2019-01-01",
                 "Literal(1.31) Literal(1.31) Punct(.,Alone) Literal(0) Literal(1.) Literal(1) "
                 "Punct(.,Joint) Punct(.,Alone) Literal(2) Literal(1) Punct(.,Alone) Ident(foo) "
                 "Literal(2019) Punct(-,Alone) Literal(01) Punct(-,Alone) Literal(01)"},  // numbers
                {"0 00 0_1 1_000i64 1u8 0x_ff_u32 0xFFe5 0o17 0b1010_1010u8 1u7",
                 "Literal(0) Literal(00) Literal(0_1) Literal(1_000i64) Literal(1u8) "
                 "Literal(0x_ff_u32) Literal(0xFFe5) Literal(0o17) Literal(0b1010_1010u8) "
                 "Literal(1u7)"},  // numbers
                {"1e10 1.5E-3 2.0f64 1e+5 1e_5 1E5f32 1.0e5.x 1f32",
                 "Literal(1e10) Literal(1.5E-3) Literal(2.0f64) Literal(1e+5) Literal(1e_5) "
                 "Literal(1E5f32) Literal(1.0e5) Punct(.,Alone) Ident(x) Literal(1f32)"},  // numbers
                {"1.e3 1._x 1.5.foo 1.0.. 1.0e10.5 0x1.foo 1i32.max 1.é",
                 "Literal(1) Punct(.,Alone) Ident(e3) Literal(1) Punct(.,Alone) Ident(_x) "
                 "Literal(1.5) Punct(.,Alone) Ident(foo) Literal(1.0) Punct(.,Joint) "
                 "Punct(.,Alone) Literal(1.0e10) Punct(.,Alone) Literal(5) Literal(0x1) "
                 "Punct(.,Alone) Ident(foo) Literal(1i32) Punct(.,Alone) Ident(max) Literal(1) "
                 "Punct(.,Alone) Ident(é)"},  // numbers
                {"1.", "Literal(1.)"},        // numbers
                {"\"\" \"abc\" \"a\\\"b\\\\\" \"\\n\\r\\t\\0\\x7f\\u{1F600}\\u{1_0}\" \"a\"suffix",
                 "Literal(\"\") Literal(\"abc\") Literal(\"a\\\"b\\\\\") "
                 "Literal(\"\\n\\r\\t\\0\\x7f\\u{1F600}\\u{1_0}\") Literal(\"a\"suffix)"},  // strings
                {"\"multi\nline\" \"cont\\\n    inued\"",
                 "Literal(\"multi\nline\") Literal(\"cont\\\n    inued\")"},  // strings
                {"r\"raw\\n\" r#\"a\"b\"# r##\"x\"#y\"## r#\"a\"#x",
                 "Literal(r\"raw\\n\") Literal(r#\"a\"b\"#) Literal(r##\"x\"#y\"##) "
                 "Literal(r#\"a\"#x)"},  // strings
                {"b\"bytes\\xff\" br\"raw\" br#\"x\"# b\"a\"#x",
                 "Literal(b\"bytes\\xff\") Literal(br\"raw\") Literal(br#\"x\"#) Literal(b\"a\") "
                 "Punct(#,Alone) Ident(x)"},  // strings
                {
                    "c\"c\" c\"\\xff\\u{e9}\" cr#\"x\"# cr\"y\"",
                    "Literal(c\"c\") Literal(c\"\\xff\\u{e9}\") Literal(cr#\"x\"#) "
                    "Literal(cr\"y\")"},  // strings
                {
                    "'a' '\\n' '\\u{1F600}' '\\'' '\\\\' '\\x7f' 'é' '\\\"' '\\\"' '\\0'",
                    "Literal('a') Literal('\\n') Literal('\\u{1F600}') Literal('\\'') "
                    "Literal('\\\\') Literal('\\x7f') Literal('é') Literal('\\\"') Literal('\\\"') "
                    "Literal('\\0')"},  // chars
                {"'a'x b'a' b'\\xff' b'\\'' ';' '/' ' '",
                 "Literal('a'x) Literal(b'a') Literal(b'\\xff') Literal(b'\\'') Literal(';') "
                 "Literal('/') Literal(' ')"},  // chars
                {"a // line\nb /* block */ c /* /* nested */ still */ d",
                 "Ident(a) Ident(b) Ident(c) Ident(d)"},  // comments
                {"a //// four\nb /*** three */ c /**/ d /***/ e",
                 "Ident(a) Ident(b) Ident(c) Ident(d) Ident(e)"},  // comments
                {"/// hi \"x\"\na",
                 "Punct(#,Alone) Group(Bracket)[Ident(doc) Punct(=,Alone) Literal(\" hi "
                 "\\\"x\\\"\")] Ident(a)"},  // docs
                {"/** block\n doc */ b",
                 "Punct(#,Alone) Group(Bracket)[Ident(doc) Punct(=,Alone) Literal(\" block\\n doc "
                 "\")] Ident(b)"},  // docs
                {
                    "//! inner\nc /*! inner block */ d",
                    "Punct(#,Alone) Punct(!,Alone) Group(Bracket)[Ident(doc) Punct(=,Alone) "
                    "Literal(\" inner\")] Ident(c) Punct(#,Alone) Punct(!,Alone) "
                    "Group(Bracket)[Ident(doc) Punct(=,Alone) Literal(\" inner block \")] "
                    "Ident(d)"},  // docs
                {"///\ni /*!*/ j /***/",
                 "Punct(#,Alone) Group(Bracket)[Ident(doc) Punct(=,Alone) Literal(\"\")] Ident(i) "
                 "Punct(#,Alone) Punct(!,Alone) Group(Bracket)[Ident(doc) Punct(=,Alone) "
                 "Literal(\"\")] Ident(j)"},  // docs
                {"/// tab\t\\ back é\nj",
                 "Punct(#,Alone) Group(Bracket)[Ident(doc) Punct(=,Alone) Literal(\" tab\\t\\\\ "
                 "back é\")] Ident(j)"},  // docs
                {"/// it's 'q' \u00E9\u00A0\u00AD\u0301\u200B\uFEFF\uE000 \U0001F600\nk",
                 "Punct(#,Alone) Group(Bracket)[Ident(doc) Punct(=,Alone) Literal(\" it\\'s "
                 "\\'q\\' \u00E9\\u{a0}\\u{ad}\\u{301}\\u{200b}\\u{feff}\\u{e000} "
                 "\U0001F600\")] Ident(k)"},  // docs: quotes and invisible characters escaped
                {"+/// d\nx",
                 "Punct(+,Alone) Punct(#,Alone) Group(Bracket)[Ident(doc) Punct(=,Alone) "
                 "Literal(\" d\")] Ident(x)"},  // docs
                {"() [] {} (a) [b, c] {d; e}",
                 "Group(Paren)[] Group(Bracket)[] Group(Brace)[] Group(Paren)[Ident(a)] "
                 "Group(Bracket)[Ident(b) Punct(,,Alone) Ident(c)] Group(Brace)[Ident(d) "
                 "Punct(;,Alone) Ident(e)]"},  // groups
                {"f(x[0], {y})",
                 "Ident(f) Group(Paren)[Ident(x) Group(Bracket)[Literal(0)] Punct(,,Alone) "
                 "Group(Brace)[Ident(y)]]"},                               // groups
                {"((()))", "Group(Paren)[Group(Paren)[Group(Paren)[]]]"},  // groups
};

// The rows are lexed with « » switched off. PrintedTextLexesToTheSameTokens runs the same table
// with them switched on and through the printer, so a new row has to hold in both tests.
TEST(TextHostLex, ShapesAsRustcDeliversThem) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.source);
    // In "a+ b += &&x" the first `+` is Alone because a blank follows it, while the `+` of `+=` is
    // Joint because the next character is punctuation too. The `=` that ends the pair is Alone
    // again. In "1.31.0" the number takes the first point, which leaves a separate `.` and 0.
    EXPECT_EQ(lex(c.source), c.expected);
  }
}

// As rustc reads a source: a byte order mark and a first line starting with
// `#!` (a shebang, unless `[` comes next) are dropped, each CRLF is read as LF.
// Checked against rustc like kShapes; kept apart from it because printing `#!x`
// gives `#! x`, which reads back as a shebang (in rustc as well).
const ShapeCase kSourceReading[] = {
    {"\uFEFFa b", "Ident(a) Ident(b)"},
    {"#!/usr/bin/env run\nfn", "Ident(fn)"},
    {"#!///d\n[x]", "Group(Bracket)[Ident(x)]"},
    {"#! [x] b", "Punct(#,Joint) Punct(!,Alone) Group(Bracket)[Ident(x)] Ident(b)"},
    {" #!x", "Punct(#,Joint) Punct(!,Alone) Ident(x)"},  // not at the start
    {"\"a\r\nb\" r\"c\r\n\" \"d\\\r\n  e\" /** f\r\ng */ /// h\r\nx",
     "Literal(\"a\nb\") Literal(r\"c\n\") Literal(\"d\\\n  e\") Punct(#,Alone) "
     "Group(Bracket)[Ident(doc) Punct(=,Alone) Literal(\" f\\ng \")] Punct(#,Alone) "
     "Group(Bracket)[Ident(doc) Punct(=,Alone) Literal(\" h\")] Ident(x)"},
};

// These rows depend on what happens to the text before tokens are made, so where `#!` stands
// matters: at the very start it can drop a whole line, and after one blank it is two ordinary
// punctuation tokens.
TEST(TextHostLex, SourceReadAsRustcReadsIt) {
  for (const ShapeCase& c : kSourceReading) {
    SCOPED_TRACE(c.source);
    // Line ends are converted inside tokens as well. The string written as a, CR, LF, b is
    // expected to hold only a LF between the letters, and the block doc comment holding a CRLF
    // becomes a doc literal with a single \n escape.
    EXPECT_EQ(lex(c.source), c.expected);
  }
}

// Not checkable through rustc, which rejects « and »; the shapes are those of
// the undelimited groups the compiler hands macros for macro_rules fragments.
const ShapeCase kInvisible[] = {
    {"a \u00ABb c\u00BB d", "Ident(a) Group(None)[Ident(b) Ident(c)] Ident(d)"},
    {"\u00AB\u00ABx\u00BB\u00BB y", "Group(None)[Group(None)[Ident(x)]] Ident(y)"},
    {"a \u00AB\u00BB b", "Ident(a) Group(None)[] Ident(b)"},
    {"\u00AB(x) 1.31\u00BB", "Group(None)[Group(Paren)[Ident(x)] Literal(1.31)]"},
    // A punctuation before a mark is Alone: the mark is no punctuation.
    {"-\u00AB1\u00BB", "Punct(-,Alone) Group(None)[Literal(1)]"},
};

// The second argument of lex switches the marks on; without it « is reported as an unknown
// character, which kErrors checks. An empty pair still delivers a group, so "a «» b" has three
// trees and not two.
TEST(TextHostLex, InvisibleGroupsWhenEnabled) {
  for (const ShapeCase& c : kInvisible) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(lex(c.source, true), c.expected);
  }
}

// One text that must be refused. The offset counts bytes, not characters: in "«(»)" the opening
// mark takes two bytes and the parenthesis one, so the wrong closing mark is at 3. The last field
// has a default so that only the rows about the marks as delimiters need to give it.
struct ErrorCase {
  const char* source;
  size_t offset;
  const char* message;
  bool invisible = false;
};

// Messages are in rustc's wording, checked with rustc 1.95, except the rows
// for unterminated literals, delimiters, unknown characters, utf-8 and « »,
// whose wording is our own (rustc words those around its own spans).
// Offsets are the start of the token, or of the escape or digit at fault.
const ErrorCase kErrors[] = {
    // Unterminated literals and comments.
    {"x \"abc", 2, "unterminated string literal"},
    {"b\"abc\\\"", 0, "unterminated byte string literal"},
    {"c\"x", 0, "unterminated C string literal"},
    {"r#\"abc\"", 0, "unterminated raw string"},
    {"br##\"abc\"#", 0, "unterminated raw string"},
    {"r##x", 3, "found invalid character; only `#` is allowed in raw string delimitation"},
    {"'\\n", 0, "unterminated character literal"},
    {"'\\'", 0, "unterminated character literal"},
    {"'", 0, "unterminated character literal"},
    {"b'\\'", 0, "unterminated byte literal"},
    {"a /* x", 2, "unterminated block comment"},
    {"/* /* */", 0, "unterminated block comment"},
    // Delimiters.
    {"a)", 1, "unexpected closing delimiter `)`"},
    {"(a", 0, "unclosed delimiter `(`"},
    {"(a [b", 3, "unclosed delimiter `[`"},
    {"(a]", 2, "mismatched closing delimiter `]`"},
    {"{(})", 2, "mismatched closing delimiter `}`"},
    {"a \u00BB", 2, "unexpected closing delimiter `\u00BB`", true},
    {"\u00AB(\u00BB)", 3, "mismatched closing delimiter `\u00BB`", true},
    {"\u00ABa", 0, "unclosed delimiter `\u00AB`", true},
    // Characters Rust does not allow.
    {"a \u20AC", 2, "unknown character `\u20AC`"},
    {"a \\ b", 2, "unknown character `\\`"},
    {"\u00ABa\u00BB", 0, "unknown character `\u00AB`"},
    {"x \U0001F600", 2, "unknown character `\U0001F600`"},
    {"a\x01", 1, "unknown character `\\u{1}`"},
    {"ab \xff", 3, "invalid utf-8"},
    {"\xc3", 0, "invalid utf-8"},
    {"\xed\xa0\x80", 0, "invalid utf-8"},  // an encoded surrogate
    // Numbers.
    {"0x", 0, "no valid digits found for number"},
    {"0xg", 0, "no valid digits found for number"},
    {"0b_", 0, "no valid digits found for number"},
    {"0o", 0, "no valid digits found for number"},
    {"1e", 0, "expected at least one digit in exponent"},
    {"1e+", 0, "expected at least one digit in exponent"},
    {"0.5e", 0, "expected at least one digit in exponent"},
    {"a 1.0E_", 2, "expected at least one digit in exponent"},
    {"0x1.5", 0, "hexadecimal float literal is not supported"},
    {"0b1e3", 0, "binary float literal is not supported"},
    {"0o7.5", 0, "octal float literal is not supported"},
    {"0b102", 4, "invalid digit for a base 2 literal"},
    {"a 0o8", 4, "invalid digit for a base 8 literal"},
    // Raw identifiers and lifetimes.
    {"r#self", 0, "`self` cannot be a raw identifier"},
    {"r#super", 0, "`super` cannot be a raw identifier"},
    {"r#Self", 0, "`Self` cannot be a raw identifier"},
    {"a r#crate", 2, "`crate` cannot be a raw identifier"},
    {"r#_", 0, "`_` cannot be a raw identifier"},
    {"'r#_", 0, "`_` cannot be a raw lifetime"},
    {"'r#self", 0, "`self` cannot be a raw lifetime"},
    {"'0a", 0, "lifetimes cannot start with a number"},
    // Literal prefixes edition 2021 reserves.
    {"a#b", 0, "prefix `a` is unknown"},
    {"f\"x\"", 0, "prefix `f` is unknown"},
    {"x a'b'", 2, "prefix `a` is unknown"},
    {"r'a'", 0, "prefix `r` is unknown"},
    {"br'x'", 0, "prefix `br` is unknown"},
    // Escapes and literal contents.
    {"\"\\q\"", 1, "unknown character escape: `q`"},
    {"'\\z'", 1, "unknown character escape: `z`"},
    {"\"\\x80\"", 1, "out of range hex escape"},
    {"'\\xff'", 1, "out of range hex escape"},
    {"\"\\x8\"", 1, "numeric character escape is too short"},
    {"\"\\u{110000}\"", 1, "invalid unicode character escape"},
    {"\"\\u{D800}\"", 1, "invalid unicode character escape"},
    {"\"\\u{}\"", 1, "empty unicode escape"},
    {"\"\\u{1234567}\"", 1, "overlong unicode escape"},
    {"\"\\u1234\"", 1, "incorrect unicode escape sequence"},
    {"\"\\u{12\"", 1, "unterminated unicode escape"},
    {"\"\\u{_1}\"", 4, "invalid start of unicode escape: `_`"},
    {"\"\\u{g}\"", 4, "invalid character in unicode escape: `g`"},
    {"b\"\\u{41}\"", 2, "unicode escape in byte string"},
    {"b'\\u{41}'", 2, "unicode escape in byte string"},
    {"b'\u00E9'", 2, "non-ASCII character in byte literal"},
    {"b\"a\u00E9\"", 3, "non-ASCII character in byte string literal"},
    {"br\"\u00E9\"", 3, "non-ASCII character in raw byte string literal"},
    {"c\"\\0\"", 2, "null characters in C string literals are not supported"},
    {"c\"\\x00\"", 2, "null characters in C string literals are not supported"},
    {"c\"\\u{0}\"", 2, "null characters in C string literals are not supported"},
    {"''", 0, "empty character literal"},
    {"'ab'", 0, "character literal may only contain one codepoint"},
    {"b'ab'", 0, "character literal may only contain one codepoint"},
    {"'\t'", 1, "character constant must be escaped: `\\t`"},
    {"'''", 1, "character constant must be escaped: `'`"},
    {"\"a\rb\"", 2, "bare CR not allowed in string, use \\r instead"},
    {"r\"a\rb\"", 3, "bare CR not allowed in raw string"},
    {"/// a\rb", 5, "bare CR not allowed in doc-comment"},
    {"//! a\r", 5, "bare CR not allowed in doc-comment"},
    {"/** a\rb */", 5, "bare CR not allowed in block doc-comment"},
    {"a \uFEFF", 2, "unknown character `\uFEFF`"},  // a byte order mark inside the text
};

// Checks position and wording separately, so a failure shows which of the two changed.
TEST(TextHostLex, ErrorsCarryOffsetAndMessage) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    auto result = source.parse(LexOptions{c.invisible});
    // This has to be an ASSERT because the lines after it read the error, which exists only when
    // parsing failed. The description is computed only when the assertion fails, and in that case
    // there is a value to describe. A failure here ends the test, so later rows are not tried.
    ASSERT_FALSE(result.ok()) << describe(result.value());
    EXPECT_EQ(result.error().offset, c.offset);
    EXPECT_EQ(result.error().message, c.message);
  }
}

// Tests both sides of the limit: 255 hashes are accepted and 256 are not. Each text has the same
// number of hashes before and after the quotes, so the count is the only thing that can be wrong
// with it.
TEST(TextHostLex, RawStringHashLimit) {
  const std::string ok = "r" + std::string(255, '#') + "\"x\"" + std::string(255, '#');
  // The whole text must come back as a single literal with all its hashes, none of them left over
  // as punctuation.
  EXPECT_EQ(lex(ok), "Literal(" + ok + ")");
  const std::string too_many = "r" + std::string(256, '#') + "\"x\"" + std::string(256, '#');
  // Uses the error form of lex to check offset and message together. The offset is 0, the start of
  // the literal, and not the place of the hash that is one too many.
  EXPECT_EQ(lex(too_many),
            "error at 0: too many `#` symbols: raw strings may be delimited by up to 255 `#` "
            "symbols");
}

// Every truncation of valid text either lexes or fails with an offset inside
// the text; run under the sanitizers this also shows no read past the end.
TEST(TextHostLex, TruncatedTextNeverReadsPastTheEnd) {
  // One text with many kinds of token: a doc comment, a lifetime, a raw identifier, numbers with
  // prefix, suffix and exponent, a block comment, and string, byte, raw and C literals with
  // escapes and a line continuation. Cutting it at each byte therefore stops the lexer in the
  // middle of each of them.
  const std::string text =
      "/// d\nfn f<'a>(x: &'a [u8]) -> r#u8 { b'\\x7f' + 0x_ffu8 * 1.5e-3 /* c */ "
      "\"\\u{1F600}\\\n s\" br##\"r\"## c\"\\xff\" '\\'' 1..2 \u00E9 }";
  // The full text has to lex first. If it held an error of its own, cuts after that point would
  // stop at the error and never exercise the end of the text.
  ASSERT_TRUE(Source(text).parse().ok());
  // The cut moves by bytes, so it starts with the empty text and at one point splits the two bytes
  // of é, which leaves an incomplete UTF-8 sequence at the end. The full length is left out
  // because it was parsed above.
  for (size_t n = 0; n < text.size(); ++n) {
    Source source(text.substr(0, n));
    auto result = source.parse();
    if (!result.ok()) {
      // An offset equal to n is accepted, since an error may be placed at the end of the text. The
      // cut length is printed because this loop sets no trace.
      EXPECT_LE(result.error().offset, n) << n;
    }
  }
}

// ---- Spans ------------------------------------------------------------------

// Each token with the text its span covers, depth first.
void collect_spans(const Source& source, const TokenStream& stream, std::vector<std::string>& out) {
  // A group adds its own text before the texts of its contents, so "since(1.34)" gives since,
  // (1.34) and then 1.34. The function appends to the vector and never clears it, so the caller
  // has to start with an empty one.
  for (const TokenTree& tree : top_level(stream)) {
    out.push_back(source.text_of(tree.span()));
    if (const Group* g = tree.group()) collect_spans(source, g->stream(), out);
  }
}

TEST(TextHostSpans, EachTokenCoversItsSourceText) {
  struct Case {
    const char* source;
    std::vector<std::string> texts;
  };
  // A line doc comment becomes five tokens: `#`, the bracket group, doc, `=` and the literal. The
  // inner form has a `!` after the `#`, which makes six. That is why the expected lists repeat the
  // comment's text five and six times.
  const std::string doc = "/// x";
  const std::string inner = "/*! x */";
  const Case cases[] = {
      {"since(1.34)", {"since", "(1.34)", "1.34"}},
      {"a+=r#b", {"a", "+", "=", "r#b"}},
      {"f(x [y])", {"f", "(x [y])", "x", "[y]", "y"}},
      {"'ab: \"s\"x", {"'", "ab", ":", "\"s\"x"}},
      {"1.31.0", {"1.31", ".", "0"}},
      {"\u00E9t\u00E9 b'a'", {"\u00E9t\u00E9", "b'a'"}},
      {"  {\n}  ", {"{\n}"}},
      // All tokens of a doc comment carry the comment's span.
      {"/// x\ny", {doc, doc, doc, doc, doc, "y"}},
      {"/*! x */", {inner, inner, inner, inner, inner, inner}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    auto result = source.parse();
    ASSERT_TRUE(result.ok()) << result.error().message;
    std::vector<std::string> texts;
    collect_spans(source, result.value(), texts);
    // Comparing whole vectors checks the number and the order of the tokens along with their
    // texts. The row with blanks around the braces also shows that a group's span starts and ends
    // at its delimiters.
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(TextHostSpans, InvisibleGroupSpanCoversItsMarks) {
  Source source("a \u00ABb\u00BB");
  auto result = source.parse(LexOptions{true});
  ASSERT_TRUE(result.ok());
  const Vec<TokenTree> trees = top_level(result.value());
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(source.text_of(trees[1].span()), "\u00ABb\u00BB");
  const std::optional<Range> range = source.range(trees[1].span());
  ASSERT_TRUE(range.has_value());
  // The letter and the blank take bytes 0 and 1, so the opening mark starts at 2. Two bytes for
  // each mark and one for b make five, and the end is exclusive: 2 + 5 = 7.
  EXPECT_EQ(range->begin, 2u);
  EXPECT_EQ(range->end, 7u);
}

// The steps depend on their order. Handles are given out from 1 upwards, so each check for an
// unknown span must run before the add_span call that would register that handle.
TEST(TextHostSpans, HandlesAndUnknownSpans) {
  Source source("abc def");
  EXPECT_EQ(source.text_of(Span::call_site()), "<call site>");
  EXPECT_FALSE(source.range(Span::call_site()).has_value());
  EXPECT_EQ(source.text_of(Span(1)), "<unknown span>");  // nothing registered yet
  const Span first = source.add_span({4, 7});
  EXPECT_EQ(first.handle(), 1u);
  EXPECT_EQ(source.text_of(first), "def");
  const Span second = source.add_span({0, 3});
  EXPECT_EQ(second.handle(), 2u);
  EXPECT_EQ(source.text_of(second), "abc");
  // Only handles 1 and 2 exist at this point. The check has to stay above the next add_span call,
  // which registers another span.
  EXPECT_EQ(source.text_of(Span(3)), "<unknown span>");
  // A range beyond the text is clamped, never read past the end.
  EXPECT_EQ(source.text_of(source.add_span({5, 100})), "ef");
  // Here both ends lie beyond the seven bytes of text, so the range shrinks to nothing. The result
  // is an empty string and not the unknown marker, because the span itself is registered.
  EXPECT_EQ(source.text_of(source.add_span({100, 200})), "");
}

TEST(TextHostSpans, TokensFromParseGetFreshHandles) {
  Source source("a b");
  // Registered before parsing, and over the same byte as the token a. The test can then tell
  // whether parse reuses a span with an equal range or discards the ones that were there.
  const Span before = source.add_span({0, 1});
  auto result = source.parse();
  ASSERT_TRUE(result.ok());
  const Vec<TokenTree> trees = top_level(result.value());
  ASSERT_EQ(trees.size(), 2u);
  // Both spans cover byte 0, yet they must differ: a span is told apart by its handle and not by
  // the range it stands for.
  EXPECT_NE(trees[0].span(), before);
  EXPECT_NE(trees[0].span(), trees[1].span());
  // Parsing adds to the spans of the source and keeps the old ones, so a handle given out earlier
  // still resolves to its text.
  EXPECT_EQ(source.text_of(before), "a");
  EXPECT_EQ(source.text_of(trees[1].span()), "b");
  EXPECT_EQ(trees[0].ident()->origin(), 0u);
}

// ---- Printing ---------------------------------------------------------------

TEST(TextHostPrint, PrintsRustSource) {
  // Here the second column is printed source, not a description. Tokens are separated by one space
  // except after a Joint punctuation and just inside delimiters: "a+ b" becomes "a + b", `+=`
  // stays together, and the quote of a lifetime stays next to its name.
  const ShapeCase cases[] = {
      {"a+ b", "a + b"},
      {"x += 1", "x += 1"},
      {"f ( x , y )", "f (x , y)"},
      {"() [ ] { }", "() [] {}"},
      {"&'a T", "& 'a T"},
      {"#[doc = \"x\"]", "# [doc = \"x\"]"},
      {"/// hi\nfn", "# [doc = \" hi\"] fn"},
      {"1.31.0 r#const 'x' b\"y\"z", "1.31 . 0 r#const 'x' b\"y\"z"},
      {"\u00ABa \u00AB\u00BB\u00BB", "\u00ABa \u00AB\u00BB\u00BB"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    // The marks are enabled for the sake of the last row; the other rows contain none, so the
    // option makes no difference to them.
    auto result = source.parse(LexOptions{true});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(to_string(result.value()), c.expected);
  }
}

// These trees are built by hand and belong to no source, which shows that printing uses only the
// tokens themselves and needs no span to be resolved.
TEST(TextHostPrint, PrintsOneTree) {
  EXPECT_EQ(to_string(TokenTree(Ident::new_("x", Span::call_site()))), "x");
  EXPECT_EQ(to_string(TokenTree(Group::new_(Delimiter::Bracket, TokenStream()))), "[]");
  TokenStream inner;
  inner.extend(TokenTree(Punct::new_('-', Spacing::Alone)));
  inner.extend(TokenTree(Literal::string("s")));
  // A group without delimiters is printed with the marks, so its borders stay visible and the text
  // can be lexed back when the option is on.
  EXPECT_EQ(to_string(TokenTree(Group::new_(Delimiter::None, inner))), "\u00AB- \"s\"\u00BB");
  EXPECT_EQ(to_string(TokenStream()), "");
}

// Prints each row and lexes the result again. The two texts may differ in blanks, comments and the
// form of doc comments, but the tokens may not.
TEST(TextHostPrint, PrintedTextLexesToTheSameTokens) {
  std::vector<std::string> sources;
  for (const ShapeCase& c : kShapes) sources.push_back(c.source);
  for (const ShapeCase& c : kInvisible) sources.push_back(c.source);
  for (const std::string& text : sources) {
    SCOPED_TRACE(text);
    Source source(text);
    // The marks must be on in both passes, because the printer writes them for groups without
    // delimiters and the second pass has to read them as such.
    auto first = source.parse(LexOptions{true});
    ASSERT_TRUE(first.ok()) << first.error().message;
    const std::string printed = to_string(first.value());
    Source again(printed);
    auto second = again.parse(LexOptions{true});
    ASSERT_TRUE(second.ok()) << printed << ": " << second.error().message;
    // Descriptions hold kinds, texts and spacing but no spans, so they can be equal although the
    // tokens stand at other offsets in the printed text.
    EXPECT_EQ(describe(second.value()), describe(first.value())) << printed;
  }
}

TEST(TextHostPrint, StringLiteralEscapesLexBackAsOneLiteral) {
  // The value with a NUL byte is given its length, 3 + 1 + 4 = 8, because a string built from the
  // bare literal would stop after "nul". The value that looks like escapes checks that its
  // backslashes are themselves escaped and not read as the start of one.
  const std::string values[] = {
      "",
      "plain",
      "a\"b",
      "back\\slash",
      "line\nbreak",
      "tab\there",
      "cr\rlf",
      std::string("nul\0byte", 8),
      "\x01\x1f\x7f",
      "quote ' apostrophe",
      "\u00E9\U0001F600",
      "\\u{41} \\x41",
      "ends with \\",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const Literal literal = Literal::string(value);
    Source source(std_string(literal.text()));
    auto result = source.parse();
    ASSERT_TRUE(result.ok()) << literal.text() << ": " << result.error().message;
    const Vec<TokenTree> trees = top_level(result.value());
    // Exactly one tree means the closing quote was found where it belongs. An unescaped quote in
    // a"b would end the literal after the a, and an unescaped backslash at the end of the last
    // value would swallow the closing quote.
    ASSERT_EQ(trees.size(), 1u) << literal.text();
    ASSERT_NE(trees[0].literal(), nullptr);
    // Compares the token text, which shows that the lexer accepts the escapes and keeps them
    // unchanged. The decoded value is not compared here.
    EXPECT_EQ(trees[0].literal()->text(), literal.text());
  }
}

// rustc skips bare CRs among the blanks after a `\` line continuation, and
// reads CRLF as LF, so a literal's text can hold a CR before a LF.
TEST(TextHostPrint, CarriageReturnsInALineContinuationPrintAsTheyLex) {
  // In the first row the bytes after the backslash are LF, CR, CR, LF. Reading CRLF as LF leaves
  // LF, CR, LF in the literal. Printed unchanged, the remaining CR and LF would look like a line
  // end on the next read and the CR would be lost, so the tokens would differ.
  const char* const texts[] = {
      "\"\\\n\r\r\n\"",        // the bytes the fuzzer found
      "\"\\\n\r\r\r\n x\"",    // more than one bare CR before the LF
      "b\"\\\r\n\r\r\n\"",     // a byte string, CRLF after the backslash
      "\"\\\n\r \r\n\" \"a\"",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Source source(text);
    auto first = source.parse();
    ASSERT_TRUE(first.ok()) << first.error().message;
    const std::string printed = to_string(first.value());
    Source again(printed);
    auto second = again.parse();
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(describe(second.value()), describe(first.value()));
    // Printing must settle after one round: the text printed from the second parse is the same,
    // byte for byte, as the text that was parsed.
    EXPECT_EQ(to_string(second.value()), printed);
  }
}

// ---- Depth ------------------------------------------------------------------

TEST(TextHostDepth, DeepNestingLexesAndPrintsWithoutRecursion) {
  // With this many levels, code that calls itself once for each group is likely to run out of
  // stack. That applies to lexing, printing and also to releasing the streams when the test ends.
  const size_t depth = 100000;
  const std::string text = std::string(depth, '(') + "x" + std::string(depth, ')');
  Source source(text);
  auto result = source.parse();
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Walk down iteratively: every level holds exactly one group, then `x`.
  TokenStream level = result.value();
  size_t groups = 0;
  // Goes down one level in each round and stops at the first tree that is not a group. The checks
  // on the way make sure that no level has gained or lost a tree, so the count at the end is the
  // real depth.
  for (;;) {
    const Vec<TokenTree> trees = top_level(level);
    ASSERT_EQ(trees.size(), 1u);
    const Group* g = trees[0].group();
    if (g == nullptr) {
      ASSERT_NE(trees[0].ident(), nullptr);
      break;
    }
    ASSERT_EQ(g->delimiter(), Delimiter::Parenthesis);
    ++groups;
    // The group is held by the vector of this round, which lives until the end of the loop body,
    // so its stream can be taken here. The parsed result still holds the outermost stream for the
    // printing check below.
    level = g->stream();
  }
  EXPECT_EQ(groups, depth);
  // No space is printed inside parentheses, so the output equals the input exactly. This also
  // checks the innermost name, which the loop tested only for being an identifier.
  EXPECT_EQ(to_string(result.value()), text);
}

TEST(TextHostDepth, DeepInvisibleNestingAndDeepError) {
  const size_t depth = 100000;
  std::string text;
  // Each step opens two groups, one without delimiters and one with brackets, so the nesting is
  // 200000 levels deep. The second loop closes them in reverse order, the bracket before the mark.
  for (size_t i = 0; i < depth; ++i) text += "\u00AB[";
  for (size_t i = 0; i < depth; ++i) text += "]\u00BB";
  Source source(text);
  auto result = source.parse(LexOptions{true});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(to_string(result.value()), text);
  // A fault deep inside releases the open groups without recursion too.
  Source unclosed(std::string(depth, '{') + "(]");
  auto bad = unclosed.parse();
  ASSERT_FALSE(bad.ok());
  // The braces take the bytes from 0 to depth - 1 and the parenthesis stands at depth, so the
  // bracket is at depth + 1, which is 100001. The error names this bracket, which does not match
  // the innermost open group, and not one of the braces left open around it.
  EXPECT_EQ(bad.error().offset, depth + 1);
  EXPECT_EQ(bad.error().message, "mismatched closing delimiter `]`");
}

}  // namespace
}  // namespace cairnmark::text_host
