#include "constfn.hpp"

#include <cstddef>
#include <utility>

#include "text.hpp"

namespace cairnmark {

namespace {

bool is_group(const TokenTree& tree, Delimiter delimiter) {
  const Group* group = tree.group();
  return group != nullptr && group->delimiter() == delimiter;
}

bool is_ident(const TokenTree& tree, const char* text) {
  const Ident* ident = tree.ident();
  return ident != nullptr && ident->text() == text;
}

// A string literal, plain or raw, as an ABI is written: `"C"`, `r"C"`, `r#"C"#`.
bool is_string_literal(const TokenTree& tree) {
  const Literal* literal = tree.literal();
  if (literal == nullptr) return false;
  const String& text = literal->text();
  if (text.empty()) return false;
  if (text[0] == '"') return true;
  return text.size() > 1 && text[0] == 'r' && (text[1] == '"' || text[1] == '#');
}

// Where a token sits in the item: the index of each undelimited group entered
// on the way down from the item's top level, then the token's own index in
// the innermost stream.
using Path = Vec<size_t>;

// The top-level trees of one stream on the way down the item, groups whole,
// and the index of a tree among them: the next to read, or where `const` goes.
struct Level {
  TreesRef trees;  // null for an empty stream
  size_t index = 0;

  size_t size() const { return trees ? trees->size() : 0; }
  const TokenTree& operator[](size_t i) const { return (*trees)[i]; }
};

// Reads the item's tokens in order as the cursor would, looking through
// undelimited groups, and knows the path of the token it delivered last. It
// only reads: the item's trees are left as they are.
class Reader {
 public:
  explicit Reader(const TokenStream& item) { enter(item); }

  // The next token that is not an undelimited group; nullptr at the end. Valid
  // until the next call.
  const TokenTree* next() {
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.index == level.size()) {
        levels_.pop_back();
        path_.pop_back();
        continue;
      }
      path_.back() = level.index;
      const TokenTree& tree = level[level.index++];
      if (!is_group(tree, Delimiter::None)) return &tree;
      enter(tree.group()->stream());
    }
    return nullptr;
  }

  // The path of the token next() delivered last.
  const Path& path() const { return path_; }

  // The item's top-level trees; only while the reader has not reached the end.
  const TreesRef& top_level() const { return levels_.front().trees; }

 private:
  void enter(const TokenStream& stream) {
    levels_.push_back(Level{stream.trees(), 0});
    path_.push_back(0);
  }

  // From the item's top level down to the stream being read.
  Vec<Level> levels_;
  Path path_;
};

// Whether the tokens before `fn` are only what may stand in front of a
// function's own `fn`: outer attributes (`#` and a bracketed group), a
// visibility (`pub`, with an optional parenthesised group such as `(crate)`
// or `(in path)`), and the qualifiers `default`, `const`, `async`, `unsafe`
// and `extern` with an optional ABI string. Their order is left to the
// compiler to judge.
class Prefix {
 public:
  // Takes the next token before `fn`; false when it cannot stand there.
  bool accept(const TokenTree& token) {
    Expect expect = expect_;
    expect_ = Expect::Any;
    if (expect == Expect::AttributeBody) return is_group(token, Delimiter::Bracket);
    if (expect == Expect::Restriction && is_group(token, Delimiter::Parenthesis)) return true;
    if (expect == Expect::Abi && is_string_literal(token)) return true;
    if (const Punct* punct = token.punct()) {
      expect_ = Expect::AttributeBody;
      return punct->as_char() == '#';
    }
    if (is_ident(token, "pub")) {
      expect_ = Expect::Restriction;
      return true;
    }
    if (is_ident(token, "extern")) {
      expect_ = Expect::Abi;
      return true;
    }
    return is_ident(token, "default") || is_ident(token, "const") || is_ident(token, "async") ||
           is_ident(token, "unsafe");
  }

  // Whether a `fn` can come now: not between `#` and its brackets.
  bool complete() const { return expect_ != Expect::AttributeBody; }

 private:
  enum class Expect { Any, AttributeBody, Restriction, Abi };
  Expect expect_ = Expect::Any;
};

// Where `const` goes: in front of the run of qualifiers, ranked in order,
// that directly precedes `fn`, or in front of `fn` itself. A qualifier out of
// rank order, or any other token, ends the run.
class Placement {
 public:
  // Takes the next token before `fn`, found at `path`.
  void step(const TokenTree& token, const Path& path) {
    if (const Ident* ident = token.ident()) {
      Qualifiers rank = qualifiers_from_ident(*ident);
      if (rank > rank_) return hold(rank, path);
    } else if (token.literal() != nullptr && rank_ == Qualifiers::Extern) {
      return hold(Qualifiers::Abi, path);
    }
    rank_ = Qualifiers::None;
    run_start_.clear();
  }

  // The path at which `const` is inserted, given the path of `fn`.
  Path at(const Path& fn_path) && { return run_start_.empty() ? fn_path : std::move(run_start_); }

 private:
  void hold(Qualifiers rank, const Path& path) {
    if (run_start_.empty()) run_start_ = path;
    rank_ = rank;
  }

  Qualifiers rank_ = Qualifiers::None;
  // The path of the run's first qualifier; empty while no run is held (a
  // token's path is never empty).
  Path run_start_;
};

// Where stream_with puts its tree: in front of the tree at the index, or in
// its place.
enum class Put { Before, Instead };

// The stream of `level`'s trees with `tree` put at its index.
TokenStream stream_with(const Level& level, TokenTree tree, Put put) {
  TokenStream out;
  for (size_t i = 0; i < level.size(); ++i) {
    if (i == level.index) {
      out.extend(std::move(tree));
      if (put == Put::Instead) continue;
    }
    out.extend(level[i]);
  }
  return out;
}

// The item of top-level trees `top` with `token` inserted at `path`. Only the
// undelimited groups on the path are rebuilt, each with its own delimiter and
// span; every other tree is the item's own, groups whole, so the host gets
// its tokens back.
TokenStream insert_at(const TreesRef& top, const Path& path, TokenTree token) {
  Vec<Level> levels;
  levels.push_back(Level{top, path[0]});
  for (size_t depth = 1; depth < path.size(); ++depth) {
    const Level& outer = levels[depth - 1];
    levels.push_back(Level{outer[outer.index].group()->stream().trees(), path[depth]});
  }
  TokenStream stream = stream_with(levels.back(), std::move(token), Put::Before);
  for (size_t depth = levels.size() - 1; depth > 0; --depth) {
    const Level& outer = levels[depth - 1];
    Group rebuilt = Group::new_(Delimiter::None, std::move(stream));
    rebuilt.set_span(outer[outer.index].span());
    stream = stream_with(outer, TokenTree(std::move(rebuilt)), Put::Instead);
  }
  return stream;
}

// `token` before the whole of `item`. The item stays the stream it came as,
// so a host gets back its own stream: the compiler then still reads each
// fragment in it as one piece, which it does not for a fragment's invisible
// group that a macro hands back as a tree.
TokenStream prepend(TokenTree token, TokenStream item) {
  TokenStream out(std::move(token));
  out.extend(std::move(item));
  return out;
}

}  // namespace

Qualifiers qualifiers_from_ident(const Ident& ident) {
  const String& text = ident.text();
  if (text == "async") return Qualifiers::Async;
  if (text == "unsafe") return Qualifiers::Unsafe;
  if (text == "extern") return Qualifiers::Extern;
  return Qualifiers::None;
}

Result<TokenStream> insert_const(TokenStream input, Span const_span) {
  Reader reader(input);
  Prefix prefix;
  Placement placement;
  while (const TokenTree* token = reader.next()) {
    if (is_ident(*token, "fn")) {
      if (!prefix.complete()) break;
      Path at = std::move(placement).at(reader.path());
      TokenTree made(Ident::new_("const", const_span));
      if (at.size() == 1 && at[0] == 0) return prepend(std::move(made), std::move(input));
      return insert_at(reader.top_level(), at, std::move(made));
    }
    if (!prefix.accept(*token)) break;
    placement.step(*token, reader.path());
  }
  return Error::new_(const_span, "only allowed on a fn item");
}

}  // namespace cairnmark
