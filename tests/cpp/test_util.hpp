// Helpers shared by the unit tests: Rust text lexed through the text host,
// streams taken apart into their trees, compile errors read back as their
// message and the spans (and source text) they point at, cursor inputs, and
// the gtest printers of the selector values.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bound.hpp"
#include "date.hpp"
#include "error.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "os/platform.hpp"
#include "proc_macro.hpp"
#include "release.hpp"
#include "text_host.hpp"

namespace cairnmark {

// How gtest prints the core's texts and the selector values in failure messages.
inline std::ostream& operator<<(std::ostream& os, Str s) { return os << std_view(s); }
inline std::ostream& operator<<(std::ostream& os, const String& s) { return os << std_view(s); }
inline std::ostream& operator<<(std::ostream& os, Date d) { return os << to_string(d); }
inline std::ostream& operator<<(std::ostream& os, const Release& r) {
  os << "1." << r.minor;
  if (r.patch) os << "." << *r.patch;
  return os;
}
inline std::ostream& operator<<(std::ostream& os, const Bound& b) {
  if (b.kind() == Bound::Kind::Nightly) return os << "Nightly(" << b.date() << ")";
  return os << "Stable(" << b.release() << ")";
}
inline std::ostream& operator<<(std::ostream& os, Ordering o) {
  return os << (o == Ordering::Less ? "Less" : o == Ordering::Equal ? "Equal" : "Greater");
}

}  // namespace cairnmark

namespace cairnmark::test_util {

// The message of a missing or unknown selector keyword, as users read it.
inline constexpr const char* EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

// ---- Lexing and trees -------------------------------------------------------

// Lexes the whole of `source`, « » read as invisible delimiters when asked; an
// empty stream, and a test failure, when the text cannot be lexed.
inline TokenStream lex(text_host::Source& source, bool invisible_groups = false) {
  auto parsed = source.parse(text_host::LexOptions{invisible_groups});
  EXPECT_TRUE(parsed.ok()) << "cannot lex: " << source.text();
  return parsed.ok() ? parsed.take() : TokenStream();
}

// The top-level trees of `stream`, read with the plain iterator.
inline Vec<TokenTree> top_level(const TokenStream& stream) {
  Vec<TokenTree> out;
  TokenStream::Iter it = stream.into_iter();
  while (Option<TokenTree> tree = it.next()) out.push_back(std::move(*tree));
  return out;
}

// The first top-level tree of `source` lexed, and the trees after it as one
// stream; nothing, and a test failure, when the text has no tree.
inline std::optional<std::pair<TokenTree, TokenStream>> lex_head(text_host::Source& source,
                                                                 bool invisible_groups = false) {
  Vec<TokenTree> all = top_level(lex(source, invisible_groups));
  if (all.empty()) {
    ADD_FAILURE() << "no tokens in " << source.text();
    return std::nullopt;
  }
  TokenStream rest;
  for (size_t i = 1; i < all.size(); ++i) rest.extend(all[i]);
  return std::make_pair(std::move(all[0]), std::move(rest));
}

// Drains `cursor`, each token it delivers printed.
inline std::vector<std::string> drain(IterImpl& cursor) {
  std::vector<std::string> out;
  while (Option<TokenTree> token = cursor.next()) {
    out.push_back(text_host::to_string(*token));
  }
  return out;
}

// Whether the text that `tree`'s span covers in `source` lexes and prints as
// `tree` does: the tree carries its own span from that source.
inline bool spans_itself(const text_host::Source& source, const TokenTree& tree) {
  text_host::Source covered(source.text_of(tree.span()));
  auto parsed = covered.parse();
  return parsed.ok() && text_host::to_string(parsed.value()) == text_host::to_string(tree);
}

// ---- Compile errors ---------------------------------------------------------

// The four tokens of `compile_error ! { "message" }`, unchecked.
struct CompileErrorTokens {
  TokenTree name;
  TokenTree bang;
  TokenTree body;
  Literal message;
};

// Splits `stream` into those four tokens; nothing when it is not three trees,
// the third a group holding exactly one literal. Their kinds, texts and spans
// are left to the caller.
inline std::optional<CompileErrorTokens> compile_error_tokens(const TokenStream& stream) {
  Vec<TokenTree> top = top_level(stream);
  if (top.size() != 3 || top[2].group() == nullptr) return std::nullopt;
  Vec<TokenTree> inside = top_level(top[2].group()->stream());
  if (inside.size() != 1 || inside[0].literal() == nullptr) return std::nullopt;
  return CompileErrorTokens{top[0], top[1], top[2], *inside[0].literal()};
}

// A compile_error invocation taken apart.
struct CompileError {
  std::string message;  // the string literal's value, escapes undone
  Span begin;           // span of `compile_error` and of `!`
  Span end;             // span of the brace group and of the message literal
};

// Reads `stream` as `compile_error ! { "message" }`; nothing when the stream
// has any other shape, or when the two tokens of either end disagree on
// their span.
inline std::optional<CompileError> read_compile_error(const TokenStream& stream) {
  std::optional<CompileErrorTokens> tokens = compile_error_tokens(stream);
  if (!tokens) return std::nullopt;
  const Ident* name = tokens->name.ident();
  const Punct* bang = tokens->bang.punct();
  const Group* body = tokens->body.group();
  const Literal& literal = tokens->message;
  if (name == nullptr || name->text() != "compile_error") return std::nullopt;
  if (bang == nullptr || bang->as_char() != '!' || bang->spacing() != Spacing::Alone) {
    return std::nullopt;
  }
  if (body->delimiter() != Delimiter::Brace || !literal.string_value()) return std::nullopt;
  if (name->span() != bang->span() || body->span() != literal.span()) return std::nullopt;
  return CompileError{std_string(*literal.string_value()), name->span(), body->span()};
}

// An error as the user sees it: the message and the text under its begin and
// end spans ("<call site>" for the call site).
struct Rendered {
  std::string message;
  std::string begin_text;
  std::string end_text;
  std::optional<size_t> begin_offset;  // first byte under the begin span; none at the call site
};

inline std::ostream& operator<<(std::ostream& os, const Rendered& r) {
  return os << "{\"" << r.message << "\" at [" << r.begin_text << "] .. [" << r.end_text << "]}";
}

// Renders `error` with into_compile_error and reads it back against `source`,
// which made its spans; an empty Rendered, and a test failure, when the output
// is not a compile_error invocation.
inline Rendered render(const text_host::Source& source, Error error) {
  TokenStream out = into_compile_error(std::move(error));
  std::optional<CompileError> read = read_compile_error(out);
  if (!read) {
    ADD_FAILURE() << "not a compile_error invocation: " << text_host::to_string(out);
    return {};
  }
  std::optional<text_host::Range> begin = source.range(read->begin);
  return Rendered{read->message, source.text_of(read->begin), source.text_of(read->end),
                  begin ? std::optional<size_t>(begin->begin) : std::nullopt};
}

// ---- Cursor inputs ----------------------------------------------------------

// Selector text lexed (« » as invisible delimiters when asked) and opened as
// a cursor; `source` resolves the spans. A text that does not lex fails the
// test and gives an empty cursor.
struct Input {
  explicit Input(std::string text, bool invisible_groups = false)
      : source(std::move(text)), cursor(iter::new_(lex(source, invisible_groups))) {}
  Rendered render(Error error) const { return test_util::render(source, std::move(error)); }
  // The tokens the cursor has left, printed and separated by one space.
  std::string rest() {
    std::string out;
    for (const std::string& token : drain(cursor)) out += (out.empty() ? "" : " ") + token;
    return out;
  }

  text_host::Source source;
  IterImpl cursor;
};

// The first tree of `stream` as a group; a parenthesised empty group, and a
// test failure, when it is not a group.
inline Group first_group(const TokenStream& stream) {
  Vec<TokenTree> trees = top_level(stream);
  if (trees.empty() || trees[0].group() == nullptr) {
    ADD_FAILURE() << "input does not start with a group";
    return Group::new_(Delimiter::Parenthesis, TokenStream());
  }
  return *trees[0].group();
}

// An argument group such as "(1.31.0)" lexed, with a cursor over its contents,
// as the argument readers are handed it.
struct ParenInput {
  explicit ParenInput(std::string text)
      : source(std::move(text)),
        group(first_group(lex(source))),
        cursor(iter::new_(group.stream())) {}
  Rendered render(Error error) const { return test_util::render(source, std::move(error)); }

  text_host::Source source;
  Group group;
  IterImpl cursor;
};

// ---- Environment ------------------------------------------------------------

// Sets an environment variable for one scope and restores the previous value.
class ScopedEnv {
 public:
  // `value` nothing unsets the variable.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) { platform::set_env(name_, value); }
  const char* name_;
  std::optional<std::string> old_;
};

// The selector text parsed; a test failure and `any()` when it does not parse.
inline Expr parse_selector(const std::string& text) {
  Input in(text);
  Result<Expr> e = expr::parse(in.cursor);
  if (!e.ok()) {
    ADD_FAILURE() << "does not parse: " << text << " " << in.render(e.take_error());
    return Expr::Any({});
  }
  return e.take();
}

// Sets CARGO_PKG_RUST_VERSION (unsets it for nullptr) for one test and puts
// back what was there.
class RustVersion {
 public:
  explicit RustVersion(const char* value) {
    if (const char* old = std::getenv("CARGO_PKG_RUST_VERSION")) previous_ = old;
    set(value);
  }
  ~RustVersion() { set(previous_ ? previous_->c_str() : nullptr); }
  RustVersion(const RustVersion&) = delete;
  RustVersion& operator=(const RustVersion&) = delete;

 private:
  static void set(const char* value) {
    platform::set_env("CARGO_PKG_RUST_VERSION",
                      value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  std::optional<std::string> previous_;
};

// Counts its live instances, so that a container which destroys a value
// twice, or never, shows it in `live`.
struct Counted {
  static inline int live = 0;
  Counted() { ++live; }
  Counted(const Counted& /*unused*/) { ++live; }
  Counted(Counted&& /*unused*/) noexcept { ++live; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --live; }
};

}  // namespace cairnmark::test_util
