// The primitive token parsers, each recognising one shape on a cursor.
//
// The parse_optional_* parsers decline with no or nothing and consume nothing
// on a mismatch. The others fail with an Error at the offending token, or at
// the call site when the input has ended.
#pragma once

#include "option.hpp"

#include "error.hpp"
#include "iter.hpp"
#include "proc_macro.hpp"
#include "result.hpp"

namespace cairnmark {

// Takes one token; fails with "expected `ch`" unless it is the punctuation `ch`
// (of either spacing).
Result<void> parse_punct(IterImpl& iter, char ch);

// Takes the next token only if it is the punctuation `ch`; answers whether it did.
bool parse_optional_punct(IterImpl& iter, char ch);

// Takes the next token only if it is an identifier printed exactly as
// `keyword` (so never a raw identifier); answers its span.
Option<Span> parse_optional_keyword(IterImpl& iter, Str keyword);

// Takes one token; fails with "expected literal" unless it is a literal.
Result<Literal> parse_literal(IterImpl& iter);

// Takes a parenthesised group. At the end of input fails with "expected `(`
// after `introducer`" at the introducer; on another token fails with
// "expected `(`" there and leaves that token unconsumed.
Result<Group> parse_paren(const Ident& introducer, IterImpl& iter);

// Takes the next token only if it is a parenthesised group.
Option<Group> parse_optional_paren(IterImpl& iter);

// Succeeds at the end of input; otherwise takes one token and fails with
// "unexpected token" there.
Result<void> parse_end(IterImpl& iter);

}  // namespace cairnmark
