// The text host: a lexer of Rust source text into the token model, and a
// printer of token streams back to text.
//
// The lexer follows rustc's own (edition 2021, or an earlier one where the
// two differ: reserved prefixes and C strings) token by token, including the
// errors rustc reports while lexing (malformed numbers, bad escapes, unknown
// literal prefixes), and reads the text as rustc reads a source: a byte order
// mark and a shebang line are dropped, CRLF is read as LF. It keeps an
// explicit stack of open groups and the printer an explicit stack of
// iterators, so neither recurses per nesting level.
#include "text_host.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

namespace cairnmark::text_host {

namespace {

constexpr uint32_t kOpenMark = 0xAB;   // «
constexpr uint32_t kCloseMark = 0xBB;  // »
constexpr size_t kMaxRawHashes = 255;

struct Utf8 {
  uint32_t cp;  // the code point
  size_t len;   // its length in bytes; 0 when the bytes are not valid UTF-8
};

// Decodes the code point at `pos`; len 0 at the end of `s` or on invalid UTF-8.
Utf8 decode(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {0, 0};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (len > s.size() - pos) return {0, 0};
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

// Rust's Pattern_White_Space.
bool is_whitespace(uint32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
         c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}

// Rust's identifiers use Unicode XID_Start / XID_Continue. Without Unicode
// tables this approximates them for non-ASCII code points: every code point
// counts as a letter except whitespace, « and », and the blocks that hold
// symbols, punctuation, private use and emoji rather than letters. So every
// identifier rustc accepts is accepted, but a few code points rustc rejects
// (unassigned ones, symbols outside those blocks) are accepted as well.
bool is_symbol_block(uint32_t c) {
  if (c >= 0x80 && c <= 0xBF) return c != 0xAA && c != 0xB5 && c != 0xB7 && c != 0xBA;
  return c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x20A0 && c <= 0x20CF) ||
         (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x3004) ||
         (c >= 0x3008 && c <= 0x3020) || (c >= 0xE000 && c <= 0xF8FF) || c == 0xFEFF ||
         (c >= 0xFFF0 && c <= 0xFFFF) || (c >= 0x1F000 && c <= 0x1FAFF);
}

bool is_ascii_alpha(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(uint32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_unicode_ident(uint32_t c) { return c >= 0x80 && !is_whitespace(c) && !is_symbol_block(c); }
bool is_combining_mark(uint32_t c) { return c >= 0x300 && c <= 0x36F; }

bool is_id_start(uint32_t c) {
  return is_ascii_alpha(c) || c == '_' || (is_unicode_ident(c) && !is_combining_mark(c));
}
bool is_id_continue(uint32_t c) {
  return is_ascii_alpha(c) || is_digit(c) || c == '_' || is_unicode_ident(c);
}

// The characters rustc lexes as punctuation (proc_macro's Punct characters,
// less the `'` of lifetimes, which the lifetime rule makes).
bool is_punct_char(char c) {
  return std::string_view("=<>!~+-*/%^&|@.,;:#$?").find(c) != std::string_view::npos;
}

// The code point written for a message: itself, or an escape for a control.
std::string show(std::string_view s, size_t pos) {
  const Utf8 u = decode(s, pos);
  if (u.len == 0) return "?";
  if (u.cp < 0x20 || u.cp == 0x7F) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(u.cp));
    return buf;
  }
  return std::string(s.substr(pos, u.len));
}

// The kinds of quoted literal; they differ in the escapes and characters allowed.
enum class Quoted { Char, Byte, Str, ByteStr, CStr };

bool is_byte_kind(Quoted k) { return k == Quoted::Byte || k == Quoted::ByteStr; }
bool is_single(Quoted k) { return k == Quoted::Char || k == Quoted::Byte; }

class Lexer {
 public:
  Lexer(Source& source, LexOptions options)
      : source_(source), s_(source.text()), options_(options) {}

  // The whole text as a stream, or the first fault.
  Result<TokenStream, LexError> run();

 private:
  struct Open {
    Delimiter delimiter;
    size_t begin;  // offset of the opening delimiter
    Vec<TokenTree> trees;
  };

  char at(size_t p) const { return p < s_.size() ? s_[p] : '\0'; }
  uint32_t cp_at(size_t p) const { return decode(s_, p).cp; }
  size_t len_at(size_t p) const {
    const size_t len = decode(s_, p).len;
    return len == 0 ? 1 : len;
  }
  bool id_start_at(size_t p) const { return p < s_.size() && is_id_start(cp_at(p)); }
  size_t eat_id_continue(size_t p) const;
  Span span(size_t begin, size_t end) { return source_.add_span({begin, end}); }
  void push(TokenTree tree) { stack_.back().trees.push_back(std::move(tree)); }
  LexError error(size_t offset, std::string message) const {
    return LexError{offset, std::move(message)};
  }

  Result<void, LexError> check_utf8() const;
  size_t start() const;
  size_t block_comment_end(size_t p) const;
  Result<void, LexError> skip_trivia();
  Result<void, LexError> line_comment();
  Result<void, LexError> block_comment();
  Result<void, LexError> doc_comment(bool inner, size_t content_begin, size_t content_end,
                                     size_t end);
  Result<void, LexError> token();
  Result<void, LexError> word();
  Result<void, LexError> ident();
  Result<void, LexError> raw_ident();
  Result<void, LexError> number();
  Result<void, LexError> number_digits(size_t begin, size_t end, unsigned base) const;
  Result<void, LexError> quote();
  Result<void, LexError> lifetime(size_t end, bool starts_with_digit);
  Result<void, LexError> raw_lifetime();
  Result<void, LexError> quoted(size_t prefix_len, Quoted kind);
  Result<size_t, LexError> double_quoted_end(size_t open, Quoted kind) const;
  Result<size_t, LexError> single_quoted_end(size_t open, Quoted kind) const;
  Result<void, LexError> contents(size_t begin, size_t end, Quoted kind) const;
  Result<size_t, LexError> escape(size_t p, size_t end, Quoted kind) const;
  Result<size_t, LexError> unicode_escape(size_t p, size_t end, Quoted kind) const;
  Result<void, LexError> plain_char(size_t p, Quoted kind) const;
  Result<void, LexError> raw_string(size_t prefix_len, Quoted kind);
  void literal(size_t end);
  void punct();
  void open(Delimiter delimiter, size_t width);
  Result<void, LexError> close(Delimiter delimiter, size_t width);

  Source& source_;
  const std::string& s_;
  LexOptions options_;
  size_t pos_ = 0;           // start of the token being lexed
  std::vector<Open> stack_;  // stack_[0] collects the top level
};

size_t Lexer::eat_id_continue(size_t p) const {
  while (p < s_.size()) {
    const Utf8 u = decode(s_, p);
    if (u.len == 0 || !is_id_continue(u.cp)) break;
    p += u.len;
  }
  return p;
}

Result<TokenStream, LexError> Lexer::run() {
  CM_TRY(check_utf8());
  pos_ = start();
  stack_.push_back(Open{Delimiter::None, 0, {}});
  for (;;) {
    CM_TRY(skip_trivia());
    if (pos_ >= s_.size()) break;
    CM_TRY(token());
  }
  if (stack_.size() > 1) {
    const Open& open = stack_.back();
    return error(open.begin, "unclosed delimiter `" + show(s_, open.begin) + "`");
  }
  return TokenStream(std::move(stack_.front().trees));
}

// Fails with "invalid utf-8" at the first byte that does not decode.
Result<void, LexError> Lexer::check_utf8() const {
  for (size_t p = 0; p < s_.size();) {
    const Utf8 u = decode(s_, p);
    if (u.len == 0) return error(p, "invalid utf-8");
    p += u.len;
  }
  return {};
}

// Whether the comment at `p` (`//` or `/*`) is a doc comment: `///` (but
// not `////`) and `//!`, `/**` (but not `/***` or `/**/`) and `/*!`.
bool is_doc_comment(std::string_view s, size_t p) {
  const auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
  if (at(p + 2) == '!') return true;
  if (at(p + 1) == '/') return at(p + 2) == '/' && at(p + 3) != '/';
  return at(p + 2) == '*' && at(p + 3) != '*' && at(p + 3) != '/';
}

// Where lexing starts, as rustc reads a source: after a byte order mark, and
// after a first line starting with `#!` (a shebang) unless the next token
// after it, past whitespace and plain comments, is `[` (an inner attribute).
size_t Lexer::start() const {
  const size_t bom = s_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (s_.compare(bom, 2, "#!") != 0) return bom;
  size_t p = bom + 2;
  while (p < s_.size()) {
    const Utf8 u = decode(s_, p);
    if (is_whitespace(u.cp)) {
      p += u.len;
    } else if (at(p) == '/' && (at(p + 1) == '/' || at(p + 1) == '*') && !is_doc_comment(s_, p)) {
      p = at(p + 1) == '/' ? std::min(s_.find('\n', p), s_.size()) : block_comment_end(p);
    } else {
      break;
    }
  }
  if (at(p) == '[') return bom;
  return std::min(s_.find('\n', bom), s_.size());
}

// The offset after the (nested) block comment at `p`, or one past the end of
// the text when it is unterminated.
size_t Lexer::block_comment_end(size_t p) const {
  size_t depth = 1;
  p += 2;
  while (p < s_.size() && depth > 0) {
    if (s_[p] == '/' && at(p + 1) == '*') {
      ++depth, p += 2;
    } else if (s_[p] == '*' && at(p + 1) == '/') {
      --depth, p += 2;
    } else {
      ++p;
    }
  }
  return depth > 0 ? s_.size() + 1 : p;
}

// Skips whitespace and comments, pushing the tokens of doc comments; fails on
// an unterminated block comment or a doc comment holding a bare CR.
Result<void, LexError> Lexer::skip_trivia() {
  while (pos_ < s_.size()) {
    const Utf8 u = decode(s_, pos_);
    if (is_whitespace(u.cp)) {
      pos_ += u.len;
    } else if (at(pos_) == '/' && at(pos_ + 1) == '/') {
      CM_TRY(line_comment());
    } else if (at(pos_) == '/' && at(pos_ + 1) == '*') {
      CM_TRY(block_comment());
    } else {
      break;
    }
  }
  return {};
}

// `//` comments; `///` (but not `////`) is an outer doc comment, `//!` inner.
// Fails on a doc comment holding a bare CR.
Result<void, LexError> Lexer::line_comment() {
  size_t end = s_.find('\n', pos_);
  if (end == std::string::npos) end = s_.size();
  if (is_doc_comment(s_, pos_)) {
    size_t content_end = end;
    if (end < s_.size() && s_[end - 1] == '\r') --content_end;  // a CRLF line end
    CM_TRY(doc_comment(at(pos_ + 2) == '!', pos_ + 3, std::max(content_end, pos_ + 3), end));
  }
  pos_ = end;
  return {};
}

// `/* */` comments, nested; `/**` (but not `/***` or `/**/`) is an outer doc
// comment, `/*!` inner. Fails with "unterminated block comment", or on a doc
// comment holding a bare CR.
Result<void, LexError> Lexer::block_comment() {
  const size_t p = block_comment_end(pos_);
  if (p > s_.size()) return error(pos_, "unterminated block comment");
  if (is_doc_comment(s_, pos_)) CM_TRY(doc_comment(at(pos_ + 2) == '!', pos_ + 3, p - 2, p));
  pos_ = p;
  return {};
}

// Whether rustc writes `cp` (not ASCII) as `\u{..}` in a doc comment's
// literal: it escapes each character as char::escape_debug does, that is the
// grapheme extenders and the characters that are not printable (controls,
// format characters, separators other than the space, private use, unassigned).
// Without Unicode tables these ranges approximate that: they hold the C1
// controls, every separator and format character, private use, the
// noncharacters, and the combining-mark blocks shared by all scripts; the
// combining marks of particular scripts (Hebrew, Devanagari, ...) and
// unassigned code points elsewhere are written as they are, unlike rustc.
bool escaped_in_doc(uint32_t cp) {
  struct Span32 {
    uint32_t first, last;
  };
  static constexpr Span32 kEscaped[] = {
      {0x80, 0xA0},       {0xAD, 0xAD},        {0x300, 0x36F},   {0x483, 0x489},
      {0x600, 0x605},     {0x61C, 0x61C},      {0x6DD, 0x6DD},   {0x70F, 0x70F},
      {0x1680, 0x1680},   {0x180E, 0x180E},    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
      {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x206F}, {0x20D0, 0x20FF},
      {0x3000, 0x3000},   {0xD800, 0xF8FF},    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
      {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},    {0xFFFE, 0xFFFF}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  for (const Span32& r : kEscaped) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

// An ASCII character as Rust's string escaping writes it (as Literal::string
// escapes), without building a literal per character.
std::string ascii_escaped(char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\0': return "\\0";
    default: break;
  }
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    return buf;
  }
  return std::string(1, c);
}

// The string literal rustc makes of a doc comment's text: each character as
// char::escape_debug writes it, so both quotes are escaped.
std::string doc_literal(std::string_view content) {
  std::string out = "\"";
  for (size_t p = 0; p < content.size();) {
    const Utf8 u = decode(content, p);
    const size_t len = u.len == 0 ? 1 : u.len;  // the text was checked to be UTF-8
    if (u.cp == '\'') {
      out += "\\'";
    } else if (u.cp < 0x80) {
      out += ascii_escaped(static_cast<char>(u.cp));
    } else if (escaped_in_doc(u.cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(u.cp));
      out += buf;
    } else {
      out.append(content.substr(p, len));
    }
    p += len;
  }
  out += '"';
  return out;
}

// The text with each CRLF read as LF, as rustc reads a source.
std::string without_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t p = 0; p < text.size(); ++p) {
    if (text[p] != '\r' || p + 1 >= text.size() || text[p + 1] != '\n') out += text[p];
  }
  return out;
}

// Pushes `#` `!`? `[doc = "content"]`, every token with the comment's span;
// fails on a CR that does not end a line.
Result<void, LexError> Lexer::doc_comment(bool inner, size_t content_begin, size_t content_end,
                                          size_t end) {
  for (size_t p = content_begin; p < content_end; ++p) {
    if (s_[p] == '\r' && at(p + 1) != '\n') {
      return error(p, at(pos_ + 1) == '*' ? "bare CR not allowed in block doc-comment"
                                          : "bare CR not allowed in doc-comment");
    }
  }
  const Span sp = span(pos_, end);
  push(Punct::from_host('#', Spacing::Alone, sp, 0));
  if (inner) push(Punct::from_host('!', Spacing::Alone, sp, 0));
  Vec<TokenTree> attr;
  attr.push_back(Ident::from_host("doc", sp, 0));
  attr.push_back(Punct::from_host('=', Spacing::Alone, sp, 0));
  const std::string_view content =
      std::string_view(s_).substr(content_begin, content_end - content_begin);
  attr.push_back(Literal::from_host(doc_literal(without_crlf(content)), sp, 0));
  push(Group::from_host(Delimiter::Bracket, TokenStream(std::move(attr)), sp, 0));
  return {};
}

// One token at pos_; fails on text rustc rejects.
Result<void, LexError> Lexer::token() {
  const Utf8 u = decode(s_, pos_);
  const char c = s_[pos_];
  if (is_id_start(u.cp)) return word();
  if (is_digit(u.cp)) return number();
  if (c == '\'') return quote();
  if (c == '"') return quoted(0, Quoted::Str);
  if (c == ')') return close(Delimiter::Parenthesis, 1);
  if (c == ']') return close(Delimiter::Bracket, 1);
  if (c == '}') return close(Delimiter::Brace, 1);
  if (options_.invisible_groups && u.cp == kCloseMark) return close(Delimiter::None, u.len);
  if (c == '(') {
    open(Delimiter::Parenthesis, 1);
  } else if (c == '[') {
    open(Delimiter::Bracket, 1);
  } else if (c == '{') {
    open(Delimiter::Brace, 1);
  } else if (options_.invisible_groups && u.cp == kOpenMark) {
    open(Delimiter::None, u.len);
  } else if (is_punct_char(c)) {
    punct();
  } else {
    return error(pos_, "unknown character `" + show(s_, pos_) + "`");
  }
  return {};
}

// A word: an identifier, a raw identifier, or a literal with a prefix
// (`b'x'`, `b".."`, `c".."`, `r".."`, `br#".."#`, `cr".."`).
Result<void, LexError> Lexer::word() {
  const char c = s_[pos_];
  const char c1 = at(pos_ + 1);
  const char c2 = at(pos_ + 2);
  if (c == 'r' && c1 == '#' && id_start_at(pos_ + 2)) return raw_ident();
  if (c == 'r' && (c1 == '#' || c1 == '"')) return raw_string(0, Quoted::Str);
  if (c == 'b' && c1 == '\'') return quoted(1, Quoted::Byte);
  const bool c_strings = options_.edition >= 2021;
  if ((c == 'b' || (c == 'c' && c_strings)) && c1 == '"')
    return quoted(1, c == 'b' ? Quoted::ByteStr : Quoted::CStr);
  if ((c == 'b' || (c == 'c' && c_strings)) && c1 == 'r' && (c2 == '"' || c2 == '#')) {
    return raw_string(1, c == 'b' ? Quoted::ByteStr : Quoted::CStr);
  }
  return ident();
}

// A plain identifier; from edition 2021 on, fails when a quote or `#`
// follows at once, which that edition reserves as an unknown literal prefix.
Result<void, LexError> Lexer::ident() {
  const size_t end = eat_id_continue(pos_);
  const std::string text = s_.substr(pos_, end - pos_);
  const char next = at(end);
  if (options_.edition >= 2021 && (next == '#' || next == '"' || next == '\'')) {
    return error(pos_, "prefix `" + text + "` is unknown");
  }
  push(Ident::from_host(text, span(pos_, end), 0));
  pos_ = end;
  return {};
}

// Whether `name` may not be written as a raw identifier or lifetime.
bool cannot_be_raw(const std::string& name) {
  return name == "_" || name == "self" || name == "super" || name == "Self" || name == "crate";
}

// `r#name`, kept with its prefix; fails for the names that cannot be raw.
Result<void, LexError> Lexer::raw_ident() {
  const size_t end = eat_id_continue(pos_ + 2);
  const std::string name = s_.substr(pos_ + 2, end - pos_ - 2);
  if (cannot_be_raw(name)) return error(pos_, "`" + name + "` cannot be a raw identifier");
  push(Ident::from_host("r#" + name, span(pos_, end), 0));
  pos_ = end;
  return {};
}

// Moves `p` over decimal digits and underscores; answers whether a digit was seen.
bool eat_decimal(std::string_view s, size_t& p) {
  bool digits = false;
  for (; p < s.size() && (is_digit(static_cast<unsigned char>(s[p])) || s[p] == '_'); ++p) {
    digits = digits || s[p] != '_';
  }
  return digits;
}

bool eat_hex(std::string_view s, size_t& p) {
  bool digits = false;
  for (; p < s.size() && (is_hex_digit(static_cast<unsigned char>(s[p])) || s[p] == '_'); ++p) {
    digits = digits || s[p] != '_';
  }
  return digits;
}

// An integer or float literal with its suffix, split exactly where rustc
// splits (`1.foo`, `1..2`, `1.0.0`); fails where rustc's lexer reports an
// error: no digits, an empty exponent, a non-decimal float, a bad digit.
Result<void, LexError> Lexer::number() {
  size_t p = pos_;
  unsigned base = 10;
  bool empty_int = false;
  const char c1 = at(pos_ + 1);
  if (s_[pos_] == '0' && (c1 == 'b' || c1 == 'o' || c1 == 'x')) {
    base = c1 == 'b' ? 2 : c1 == 'o' ? 8 : 16;
    p += 2;
    empty_int = !(base == 16 ? eat_hex(s_, p) : eat_decimal(s_, p));
  } else {
    eat_decimal(s_, p);
  }
  const size_t digits_end = p;
  bool is_float = false;
  bool empty_exponent = false;
  auto exponent = [&] {
    ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    empty_exponent = !eat_decimal(s_, p);
  };
  if (!empty_int && at(p) == '.' && at(p + 1) != '.' && !id_start_at(p + 1)) {
    is_float = true;
    ++p;
    if (is_digit(static_cast<unsigned char>(at(p)))) {
      eat_decimal(s_, p);
      if (at(p) == 'e' || at(p) == 'E') exponent();
    }
  } else if (!empty_int && (at(p) == 'e' || at(p) == 'E')) {
    is_float = true;
    exponent();
  }
  if (empty_int) return error(pos_, "no valid digits found for number");
  if (empty_exponent) return error(pos_, "expected at least one digit in exponent");
  if (is_float && base != 10) {
    const char* name = base == 2 ? "binary" : base == 8 ? "octal" : "hexadecimal";
    return error(pos_, std::string(name) + " float literal is not supported");
  }
  CM_TRY(number_digits(pos_ + 2, digits_end, base));
  if (id_start_at(p)) p = eat_id_continue(p);
  literal(p);
  return {};
}

// Fails with "invalid digit for a base N literal" at a binary or octal
// digit out of range; hex and decimal digits were checked while lexing.
Result<void, LexError> Lexer::number_digits(size_t begin, size_t end, unsigned base) const {
  if (base != 2 && base != 8) return {};
  for (size_t p = begin; p < end; ++p) {
    if (s_[p] != '_' && static_cast<unsigned>(s_[p] - '0') >= base) {
      return error(p, "invalid digit for a base " + std::to_string(base) + " literal");
    }
  }
  return {};
}

// At `'`: a raw lifetime, a lifetime, or a character literal, told apart as
// rustc does (a quote two characters on means a character literal).
Result<void, LexError> Lexer::quote() {
  const Utf8 first = decode(s_, pos_ + 1);
  const size_t after_first = pos_ + 1 + (first.len == 0 ? 1 : first.len);
  if (options_.edition >= 2021 && at(pos_ + 1) == 'r' && at(pos_ + 2) == '#' && id_start_at(pos_ + 3)) {
    return raw_lifetime();
  }
  const bool can_be_lifetime =
      at(after_first) != '\'' && first.len != 0 && (is_id_start(first.cp) || is_digit(first.cp));
  if (!can_be_lifetime) return quoted(0, Quoted::Char);
  const size_t end = eat_id_continue(after_first);
  if (at(end) == '\'') return quoted(0, Quoted::Char);  // 'ab': rejected as a character
  return lifetime(end, is_digit(first.cp));
}

// `'name` as proc_macro delivers it: a Joint `'` and the identifier; fails
// for a name starting with a digit.
Result<void, LexError> Lexer::lifetime(size_t end, bool starts_with_digit) {
  if (starts_with_digit) return error(pos_, "lifetimes cannot start with a number");
  push(Punct::from_host('\'', Spacing::Joint, span(pos_, pos_ + 1), 0));
  push(Ident::from_host(s_.substr(pos_ + 1, end - pos_ - 1), span(pos_ + 1, end), 0));
  pos_ = end;
  return {};
}

// `'r#name`: a Joint `'` and the raw identifier; fails for the names that cannot be raw.
Result<void, LexError> Lexer::raw_lifetime() {
  const size_t end = eat_id_continue(pos_ + 3);
  const std::string name = s_.substr(pos_ + 3, end - pos_ - 3);
  if (cannot_be_raw(name)) return error(pos_, "`" + name + "` cannot be a raw lifetime");
  push(Punct::from_host('\'', Spacing::Joint, span(pos_, pos_ + 1), 0));
  push(Ident::from_host("r#" + name, span(pos_ + 1, end), 0));
  pos_ = end;
  return {};
}

// A quoted literal whose opening quote is `prefix_len` bytes into the token,
// with its suffix; fails when unterminated or when its contents are invalid.
Result<void, LexError> Lexer::quoted(size_t prefix_len, Quoted kind) {
  const size_t open = pos_ + prefix_len;
  CM_TRY_ASSIGN(const size_t close,
                is_single(kind) ? single_quoted_end(open, kind) : double_quoted_end(open, kind));
  CM_TRY(contents(open + 1, close, kind));
  size_t end = close + 1;
  if (id_start_at(end)) end = eat_id_continue(end);
  literal(end);
  return {};
}

// The offset of the closing `"`; fails when there is none.
Result<size_t, LexError> Lexer::double_quoted_end(size_t open, Quoted kind) const {
  for (size_t p = open + 1; p < s_.size(); ++p) {
    if (s_[p] == '"') return p;
    if (s_[p] == '\\' && (at(p + 1) == '\\' || at(p + 1) == '"')) ++p;
  }
  const char* what = kind == Quoted::Str ? "" : kind == Quoted::ByteStr ? "byte " : "C ";
  return error(pos_, std::string("unterminated ") + what + "string literal");
}

// The offset of the closing `'`, found as rustc finds it (it gives up at a
// `/` or a line end); fails when there is none.
Result<size_t, LexError> Lexer::single_quoted_end(size_t open, Quoted kind) const {
  const size_t first = open + 1;
  if (first < s_.size() && s_[first] != '\\' && at(first + len_at(first)) == '\'') {
    return first + len_at(first);
  }
  for (size_t p = first; p < s_.size();) {
    const char c = s_[p];
    if (c == '\'') return p;
    if (c == '/' || (c == '\n' && at(p + 1) != '\'')) break;
    p += c == '\\' ? 2 : 1;
  }
  return error(
      pos_, kind == Quoted::Char ? "unterminated character literal" : "unterminated byte literal");
}

// Checks the text between the quotes: escapes, the characters allowed, and a
// character or byte literal holding exactly one; fails at the first fault.
Result<void, LexError> Lexer::contents(size_t begin, size_t end, Quoted kind) const {
  size_t units = 0;
  for (size_t p = begin; p < end;) {
    if (s_[p] == '\\') {
      const bool continuation =
          (at(p + 1) == '\n' || (at(p + 1) == '\r' && at(p + 2) == '\n')) && !is_single(kind);
      CM_TRY_ASSIGN(p, escape(p, end, kind));
      if (!continuation) ++units;
    } else {
      CM_TRY(plain_char(p, kind));
      p += len_at(p);
      ++units;
    }
  }
  if (!is_single(kind) || units == 1) return {};
  // rustc words these the same for byte literals.
  if (units == 0) return error(pos_, "empty character literal");
  return error(pos_, "character literal may only contain one codepoint");
}

// The offset after the escape at `p`; fails on an escape rustc rejects
// (unknown escapes included).
Result<size_t, LexError> Lexer::escape(size_t p, size_t end, Quoted kind) const {
  if (p + 1 >= end) return error(p, "unknown character escape");
  const char e = s_[p + 1];
  switch (e) {
    case '0':
      if (kind == Quoted::CStr)
        return error(p, "null characters in C string literals are not supported");
      return p + 2;
    case 'n':
    case 'r':
    case 't':
    case '\\':
    case '\'':
    case '"':
      return p + 2;
    case 'u':
      return unicode_escape(p, end, kind);
    case '\r':
      if (is_single(kind) || at(p + 2) != '\n') break;
      ++p;  // a CRLF line end continues the string as LF does
      [[fallthrough]];
    case '\n':
      if (is_single(kind)) break;
      p += 2;
      while (p < end && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\n' || s_[p] == '\r')) ++p;
      return p;
    case 'x': {
      const auto hex = [](char h) {
        return static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
      };
      if (p + 3 >= end || !is_hex_digit(static_cast<unsigned char>(s_[p + 2])) ||
          !is_hex_digit(static_cast<unsigned char>(s_[p + 3]))) {
        return error(p, "numeric character escape is too short");
      }
      const unsigned value = hex(s_[p + 2]) * 16 + hex(s_[p + 3]);
      if (value > 0x7F && (kind == Quoted::Char || kind == Quoted::Str)) {
        return error(p, "out of range hex escape");
      }
      if (value == 0 && kind == Quoted::CStr) {
        return error(p, "null characters in C string literals are not supported");
      }
      return p + 4;
    }
    default:
      break;
  }
  return error(p, "unknown character escape: `" + show(s_, p + 1) + "`");
}

// The offset after `\u{...}` at `p`; fails on a malformed escape, a value
// that is no Unicode scalar, or any unicode escape in a byte literal.
Result<size_t, LexError> Lexer::unicode_escape(size_t p, size_t end, Quoted kind) const {
  if (is_byte_kind(kind)) return error(p, "unicode escape in byte string");
  if (p + 2 >= end || s_[p + 2] != '{') return error(p, "incorrect unicode escape sequence");
  size_t q = p + 3;
  if (q < end && s_[q] == '_') return error(q, "invalid start of unicode escape: `_`");
  uint32_t value = 0;
  size_t digits = 0;
  for (; q < end && s_[q] != '}'; ++q) {
    const auto c = static_cast<unsigned char>(s_[q]);
    if (c == '_') continue;
    if (!is_hex_digit(c)) {
      return error(q, "invalid character in unicode escape: `" + show(s_, q) + "`");
    }
    if (++digits > 6) return error(p, "overlong unicode escape");
    value = value * 16 + static_cast<uint32_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  if (q >= end) return error(p, "unterminated unicode escape");
  if (digits == 0) return error(p, "empty unicode escape");
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return error(p, "invalid unicode character escape");
  }
  if (value == 0 && kind == Quoted::CStr) {
    return error(p, "null characters in C string literals are not supported");
  }
  return q + 1;
}

// Fails on an unescaped character the literal kind does not allow.
Result<void, LexError> Lexer::plain_char(size_t p, Quoted kind) const {
  const uint32_t c = cp_at(p);
  if (is_single(kind) && (c == '\'' || c == '\n' || c == '\r' || c == '\t')) {
    const char* shown = c == '\'' ? "'" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    return error(p, std::string("character constant must be escaped: `") + shown + "`");
  }
  if (!is_single(kind) && c == '\r' && at(p + 1) != '\n') {
    return error(p, "bare CR not allowed in string, use \\r instead");
  }
  if (is_byte_kind(kind) && c >= 0x80) {
    return error(p, kind == Quoted::Byte ? "non-ASCII character in byte literal"
                                         : "non-ASCII character in byte string literal");
  }
  if (kind == Quoted::CStr && c == 0) {
    return error(p, "null characters in C string literals are not supported");
  }
  return {};
}

// `r#".."#` with `prefix_len` bytes (`b`, `c`) before the `r`, and its
// suffix; fails on a bad delimiter, no terminator, or contents the kind forbids.
Result<void, LexError> Lexer::raw_string(size_t prefix_len, Quoted kind) {
  size_t p = pos_ + prefix_len + 1;
  const size_t hashes_begin = p;
  while (at(p) == '#') ++p;
  const size_t hashes = p - hashes_begin;
  if (hashes > kMaxRawHashes) {
    return error(pos_,
                 "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
  }
  if (at(p) != '"') {
    return error(p, "found invalid character; only `#` is allowed in raw string delimitation");
  }
  const std::string terminator = "\"" + std::string(hashes, '#');
  const size_t close = s_.find(terminator, p + 1);
  if (close == std::string::npos) return error(pos_, "unterminated raw string");
  for (size_t q = p + 1; q < close; ++q) {
    const auto c = static_cast<unsigned char>(s_[q]);
    if (c == '\r' && at(q + 1) != '\n') return error(q, "bare CR not allowed in raw string");
    if (kind == Quoted::ByteStr && c >= 0x80) {
      return error(q, "non-ASCII character in raw byte string literal");
    }
    if (kind == Quoted::CStr && c == 0) {
      return error(q, "null characters in C string literals are not supported");
    }
  }
  size_t end = close + terminator.size();
  if (id_start_at(end)) end = eat_id_continue(end);
  literal(end);
  return {};
}

// Pushes the literal pos_..end and moves past it.
void Lexer::literal(size_t end) {
  const std::string_view text = std::string_view(s_).substr(pos_, end - pos_);
  push(Literal::from_host(without_crlf(text), span(pos_, end), 0));
  pos_ = end;
}

// Pushes one punctuation character. As in proc_macro, it is Joint exactly
// when the next character, with nothing between, is itself a punctuation
// token; the rule is the same for every character (`#`, `$`, `?`, `~`, `@`
// included). A comment (`//`, `/*`), a lifetime's or a character literal's
// `'`, whitespace, a delimiter, an identifier or a literal leave it Alone.
void Lexer::punct() {
  const char next = at(pos_ + 1);
  const bool comment = next == '/' && (at(pos_ + 2) == '/' || at(pos_ + 2) == '*');
  const Spacing spacing = is_punct_char(next) && !comment ? Spacing::Joint : Spacing::Alone;
  push(Punct::from_host(s_[pos_], spacing, span(pos_, pos_ + 1), 0));
  ++pos_;
}

void Lexer::open(Delimiter delimiter, size_t width) {
  stack_.push_back(Open{delimiter, pos_, {}});
  pos_ += width;
}

// Closes the innermost group into its parent; fails when no group is open or
// the innermost one was opened by another delimiter.
Result<void, LexError> Lexer::close(Delimiter delimiter, size_t width) {
  const std::string shown = show(s_, pos_);
  if (stack_.size() == 1) return error(pos_, "unexpected closing delimiter `" + shown + "`");
  if (stack_.back().delimiter != delimiter) {
    return error(pos_, "mismatched closing delimiter `" + shown + "`");
  }
  Open group = std::move(stack_.back());
  stack_.pop_back();
  const Span sp = span(group.begin, pos_ + width);
  push(Group::from_host(delimiter, TokenStream(std::move(group.trees)), sp, 0));
  pos_ += width;
  return {};
}

const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "(";
    case Delimiter::Brace:
      return "{";
    case Delimiter::Bracket:
      return "[";
    case Delimiter::None:
      return "\u00AB";
  }
  return "";
}

const char* close_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ")";
    case Delimiter::Brace:
      return "}";
    case Delimiter::Bracket:
      return "]";
    case Delimiter::None:
      return "\u00BB";
  }
  return "";
}

}  // namespace

Source::Source(std::string text) : text_(std::move(text)) {}

Result<TokenStream, LexError> Source::parse(LexOptions options) {
  return Lexer(*this, options).run();
}

Span Source::add_span(Range range) {
  assert(ranges_.size() < std::numeric_limits<uint32_t>::max());
  ranges_.push_back(range);
  return Span(static_cast<uint32_t>(ranges_.size()));
}

std::optional<Range> Source::range(Span span) const {
  const uint32_t handle = span.handle();
  if (handle == 0 || handle > ranges_.size()) return std::nullopt;
  return ranges_[handle - 1];
}

std::string Source::text_of(Span span) const {
  if (span == Span::call_site()) return "<call site>";
  const std::optional<Range> r = range(span);
  if (!r) return "<unknown span>";
  const size_t begin = std::min(r->begin, text_.size());
  const size_t end = std::min(std::max(r->end, begin), text_.size());
  return text_.substr(begin, end - begin);
}

namespace {

// A literal's text, written so that the lexer reads it back as it is. The
// lexer reads CRLF as LF, so a CR before a LF in the text (one of the bare
// CRs rustc allows in the blanks a `\` line continuation skips) is written
// with a second CR, which that reading leaves as the one.
void put_literal(std::string& out, std::string_view text) {
  for (size_t p = 0; p < text.size(); ++p) {
    if (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') out += '\r';
    out += text[p];
  }
}

}  // namespace

std::string to_string(const TokenStream& stream) {
  struct Frame {
    TokenStream::Iter iter;
    const char* close;
  };
  std::string out;
  std::vector<Frame> stack;
  stack.push_back(Frame{stream.into_iter(), ""});
  bool at_start = true;  // nothing printed yet in the innermost stream
  bool joint = false;    // the last tree printed was a Joint punctuation
  while (!stack.empty()) {
    Option<TokenTree> tree = stack.back().iter.next();
    if (!tree) {
      out += stack.back().close;
      stack.pop_back();
      at_start = false, joint = false;
      continue;
    }
    if (!at_start && !joint) out += ' ';
    at_start = false, joint = false;
    if (const Group* g = tree->group()) {
      out += open_text(g->delimiter());
      stack.push_back(Frame{g->stream().into_iter(), close_text(g->delimiter())});
      at_start = true;
    } else if (const Ident* i = tree->ident()) {
      out += std_view(i->text());
    } else if (const Literal* l = tree->literal()) {
      put_literal(out, std_view(l->text()));
    } else if (const Punct* p = tree->punct()) {
      out += p->as_char();
      joint = p->spacing() == Spacing::Joint;
    }
  }
  return out;
}

std::string to_string(const TokenTree& tree) { return to_string(TokenStream(tree)); }

}  // namespace cairnmark::text_host
