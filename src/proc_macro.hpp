// The token model: the Rust compiler's proc_macro types mirrored in C++.
//
// Every part of the library reads and builds tokens through these types only.
// Two hosts produce them: the compiler, through the bridge (abi.h), and the
// text host (texthost/text_host.hpp), which tokenizes Rust source for tests and tools.
//
// Values are cheap to copy and move: a stream shares its trees, so iterating a
// stream or taking a group's stream never deep-copies a token tree. The count
// of a stream's sharers is a plain integer (a macro call runs on one thread,
// and no token outlives it), so streams are not shared between threads. A span is
// an opaque handle that only the host that made it can resolve. A token taken
// from a host remembers the host's own token (`origin`, 0 for tokens the
// library makes) so the bridge can hand the compiler back its own token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "option.hpp"
#include "text.hpp"
#include "vec.hpp"

namespace cairnmark {

class Span {
 public:
  constexpr Span() = default;
  constexpr explicit Span(uint32_t handle) : handle_(handle) {}

  // The span of the macro invocation being expanded (handle 0 in every host).
  static constexpr Span call_site() { return Span(); }

  constexpr uint32_t handle() const { return handle_; }
  friend constexpr bool operator==(Span a, Span b) { return a.handle_ == b.handle_; }
  friend constexpr bool operator!=(Span a, Span b) { return a.handle_ != b.handle_; }

 private:
  uint32_t handle_ = 0;
};

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };

class TokenTree;
class TokenStream;
class TreesRef;

class TokenStream {
 public:
  class Iter;

  TokenStream() = default;
  TokenStream(const TokenStream& other);
  TokenStream(TokenStream&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  TokenStream& operator=(TokenStream other) noexcept;
  ~TokenStream();
  static TokenStream new_() { return TokenStream(); }
  explicit TokenStream(TokenTree tree);
  explicit TokenStream(Vec<TokenTree> trees);

  // A stream that is still held by the host (the bridge's annotated item).
  // It is read from the host only when something iterates it; until then it
  // can be returned or appended to another stream without being converted.
  // `handle` must not be 0.
  static TokenStream from_host(uint32_t handle);

  bool is_empty() const;
  void extend(TokenTree tree);
  void extend(TokenStream stream);

  // Top-level trees in order; a group comes back whole, not entered.
  Iter into_iter() const;

  // The stream as the host prints it, when it is one host stream not read
  // yet and the host can print it; nothing otherwise. Costs the host one
  // call, and reads none of its tokens.
  Option<String> host_text() const;

  // The top-level trees by index, for a reader that looks ahead more than one
  // tree or rebuilds the stream: host streams are read in their place. A
  // stream that holds no host stream, or is exactly one, shares its storage,
  // so no tree is copied. Null for an empty stream.
  TreesRef trees() const;

  // For encoders: visits the top-level trees in order, and each host stream
  // that was never read as its handle, without reading it.
  template <class OnTree, class OnHost>
  void visit(OnTree&& on_tree, OnHost&& on_host) const;

 private:
  struct Rep;
  friend class Iter;
  friend class TreesRef;
  explicit TokenStream(Rep* rep) : rep_(rep) {}
  Rep& make_unique();
  Rep* rep_ = nullptr;  // null for an empty stream
};

class Group {
 public:
  // A new group; its span is the call site.
  static Group new_(Delimiter delimiter, TokenStream stream);
  // A group as a host delivers it.
  static Group from_host(Delimiter delimiter, TokenStream stream, Span span, uint32_t origin);

  Delimiter delimiter() const { return delimiter_; }
  TokenStream stream() const { return stream_; }
  // Moves the inner stream out, leaving the group empty.
  TokenStream take_stream() && { return std::move(stream_); }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }
  uint32_t origin() const { return origin_; }

 private:
  Group(Delimiter delimiter, TokenStream stream, Span span, uint32_t origin)
      : delimiter_(delimiter), stream_(std::move(stream)), span_(span), origin_(origin) {}
  Delimiter delimiter_;
  TokenStream stream_;
  Span span_;
  uint32_t origin_;
};

class Ident {
 public:
  // `text` must be a valid, non-raw identifier; the library passes fixed texts.
  static Ident new_(Str text, Span span);
  // `text` as the host renders it: a raw identifier keeps its "r#" prefix.
  static Ident from_host(String text, Span span, uint32_t origin);

  // The identifier as the host prints it ("r#const" for a raw identifier).
  const String& text() const { return text_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }
  uint32_t origin() const { return origin_; }

 private:
  Ident(String text, Span span, uint32_t origin)
      : text_(std::move(text)), span_(span), origin_(origin) {}
  String text_;
  Span span_;
  uint32_t origin_;
};

class Punct {
 public:
  // A new punctuation character; its span is the call site.
  static Punct new_(char ch, Spacing spacing);
  static Punct from_host(char ch, Spacing spacing, Span span, uint32_t origin);

  char as_char() const { return ch_; }
  Spacing spacing() const { return spacing_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }
  uint32_t origin() const { return origin_; }

 private:
  Punct(char ch, Spacing spacing, Span span, uint32_t origin)
      : ch_(ch), spacing_(spacing), span_(span), origin_(origin) {}
  char ch_;
  Spacing spacing_;
  Span span_;
  uint32_t origin_;
};

class Literal {
 public:
  // A string literal whose value is `value`, escaped as Rust escapes strings;
  // its span is the call site.
  static Literal string(Str value);
  // `text` is the literal exactly as written in the source.
  static Literal from_host(String text, Span span, uint32_t origin);

  // The literal's source text as written, for example `1.31`, `"a\"b"`, `b'x'`.
  const String& text() const { return text_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }
  uint32_t origin() const { return origin_; }
  // For a literal made by Literal::string: the unescaped value, so the
  // compiler host can build it with its own constructor.
  const Option<String>& string_value() const { return value_; }

 private:
  Literal(String text, Option<String> value, Span span, uint32_t origin)
      : text_(std::move(text)), value_(std::move(value)), span_(span), origin_(origin) {}
  String text_;
  Option<String> value_;
  Span span_;
  uint32_t origin_;
};

// Exactly one of Group, Ident, Punct, Literal: a tagged union written out by
// hand, because std::variant costs every module that handles tokens a great
// deal of compile time for the same four alternatives.
class TokenTree {
 public:
  TokenTree(Group g) : kind_(Kind::Group) { new (&group_) Group(std::move(g)); }  // NOLINT: implicit like proc_macro's From
  TokenTree(Ident i) : kind_(Kind::Ident) { new (&ident_) Ident(std::move(i)); }  // NOLINT
  TokenTree(Punct p) : kind_(Kind::Punct) { new (&punct_) Punct(std::move(p)); }  // NOLINT
  TokenTree(Literal l) : kind_(Kind::Literal) { new (&literal_) Literal(std::move(l)); }  // NOLINT
  TokenTree(const TokenTree& other) { copy_from(other); }
  TokenTree(TokenTree&& other) noexcept { move_from(std::move(other)); }
  TokenTree& operator=(TokenTree other) noexcept {
    destroy();
    move_from(std::move(other));
    return *this;
  }
  ~TokenTree() { destroy(); }

  Span span() const;
  void set_span(Span span);

  // Each answers the alternative held, or nullptr.
  const Group* group() const { return kind_ == Kind::Group ? &group_ : nullptr; }
  const Ident* ident() const { return kind_ == Kind::Ident ? &ident_ : nullptr; }
  const Punct* punct() const { return kind_ == Kind::Punct ? &punct_ : nullptr; }
  const Literal* literal() const { return kind_ == Kind::Literal ? &literal_ : nullptr; }
  Group* group() { return kind_ == Kind::Group ? &group_ : nullptr; }

 private:
  enum class Kind : uint8_t { Group, Ident, Punct, Literal };
  // Copy or move the alternative `other` holds into this raw storage. These
  // and destroy are compiled once, in proc_macro.cpp, rather than inline in
  // every module that copies or drops a tree.
  void copy_from(const TokenTree& other);
  void move_from(TokenTree&& other) noexcept;
  void destroy() noexcept;

  Kind kind_;
  union {
    Group group_;
    Ident ident_;
    Punct punct_;
    Literal literal_;
  };
};

// Iterates a stream's top-level trees. A host stream inside it is read from
// the host when the iteration reaches it.
class TokenStream::Iter {
 public:
  Option<TokenTree> next();

 private:
  friend class TokenStream;
  explicit Iter(TokenStream stream) : stream_(std::move(stream)) {}
  TokenStream stream_;
  size_t tree_ = 0;
  size_t host_ = 0;
  TokenStream loaded_;  // the host stream being read, if any
  size_t loaded_tree_ = 0;
};

struct TokenStream::Rep {
  Rep() = default;
  Rep(const Rep& other) : trees(other.trees), hosts(other.hosts) {}
  Rep& operator=(const Rep&) = delete;
  ~Rep();  // releases nested groups without recursion

  size_t sharers = 1;  // the streams that hold this Rep
  Vec<TokenTree> trees;
  // A host stream spliced in, which stands before trees[before].
  struct Splice {
    size_t before;
    uint32_t handle;
  };
  Vec<Splice> hosts;

 private:
  // Moves the streams of this Rep's groups that only it holds onto the list
  // `released`, linked through next_released, for ~Rep to release in turn.
  void detach_nested(Rep*& released);
  Rep* next_released = nullptr;
};

// A stream's top-level trees by index, from TokenStream::trees(); holding it
// keeps them alive. Used like a pointer to the vector, null when empty.
class TreesRef {
 public:
  explicit operator bool() const { return stream_.rep_ != nullptr; }
  const Vec<TokenTree>& operator*() const { return stream_.rep_->trees; }
  const Vec<TokenTree>* operator->() const { return &stream_.rep_->trees; }

 private:
  friend class TokenStream;
  TreesRef() = default;
  explicit TreesRef(TokenStream stream) : stream_(std::move(stream)) {}
  TokenStream stream_;  // one with no host stream in it, or empty
};

template <class OnTree, class OnHost>
void TokenStream::visit(OnTree&& on_tree, OnHost&& on_host) const {
  if (!rep_) return;
  size_t h = 0;
  const auto& hosts = rep_->hosts;
  for (size_t i = 0; i <= rep_->trees.size(); ++i) {
    while (h < hosts.size() && hosts[h].before == i) on_host(hosts[h++].handle);
    if (i < rep_->trees.size()) on_tree(rep_->trees[i]);
  }
}

// How a host stream is read. The bridge installs a loader for the duration of
// one macro call; a loader that fails returns an empty stream and reports the
// failure through its own channel.
namespace host {
using Loader = TokenStream (*)(void* context, uint32_t handle);
// Sets `text` to host stream `handle` as the host prints it; false when the
// host cannot, which is no failure.
using TextLoader = bool (*)(void* context, uint32_t handle, String& text);

class LoaderScope {
 public:
  LoaderScope(Loader loader, void* context, TextLoader text_loader = nullptr);
  ~LoaderScope();
  LoaderScope(const LoaderScope&) = delete;
  LoaderScope& operator=(const LoaderScope&) = delete;

 private:
  Loader previous_loader_;
  void* previous_context_;
  TextLoader previous_text_loader_;
};
}  // namespace host

}  // namespace cairnmark
