#include "constfn.hpp"

#include <utility>
#include <vector>

#include "iter.hpp"

namespace cairnmark {

namespace {

// The walk over one item: tokens go to `out`, except a possible qualifier run
// in front of `fn`, which is held in `pending` until the next token decides.
class Walk {
 public:
  explicit Walk(Span const_span) : const_span_(const_span) {}

  // Handles one token; answers true once the first `fn` has been written.
  bool step(TokenTree token) {
    if (const Ident* ident = token.ident()) {
      if (ident->text() == "fn") {
        write_fn(std::move(token));
        return true;
      }
      Qualifiers rank = qualifiers_from_ident(*ident);
      if (rank > qualifiers_) return hold(rank, std::move(token));
    } else if (token.literal() != nullptr && qualifiers_ == Qualifiers::Extern) {
      return hold(Qualifiers::Abi, std::move(token));
    }
    release(std::move(token));
    return false;
  }

  // Appends a token after the `fn`, unchanged.
  void pass(TokenTree token) { out_.extend(std::move(token)); }

  TokenStream take() && { return std::move(out_); }

 private:
  // Keeps `token` in the qualifier run, now ranked `rank`.
  bool hold(Qualifiers rank, TokenTree token) {
    qualifiers_ = rank;
    pending_.push_back(std::move(token));
    return false;
  }

  // Ends the run: the held tokens, then `token`, go to the output.
  void release(TokenTree token) {
    qualifiers_ = Qualifiers::None;
    flush_pending();
    out_.extend(std::move(token));
  }

  // `const`, the held qualifiers and the `fn` itself.
  void write_fn(TokenTree fn) {
    out_.extend(TokenTree(Ident::new_("const", const_span_)));
    flush_pending();
    out_.extend(std::move(fn));
  }

  void flush_pending() {
    for (TokenTree& held : pending_) out_.extend(std::move(held));
    pending_.clear();
  }

  Span const_span_;
  TokenStream out_;
  Qualifiers qualifiers_ = Qualifiers::None;
  std::vector<TokenTree> pending_;
};

}  // namespace

Qualifiers qualifiers_from_ident(const Ident& ident) {
  const std::string& text = ident.text();
  if (text == "async") return Qualifiers::Async;
  if (text == "unsafe") return Qualifiers::Unsafe;
  if (text == "extern") return Qualifiers::Extern;
  return Qualifiers::None;
}

Result<TokenStream> insert_const(TokenStream input, Span const_span) {
  IterImpl cursor = iter::new_(std::move(input));
  Walk walk(const_span);
  for (;;) {
    std::optional<TokenTree> token = cursor.next();
    if (!token) return Error::new_(const_span, "only allowed on a fn item");
    if (walk.step(std::move(*token))) break;
  }
  while (std::optional<TokenTree> rest = cursor.next()) walk.pass(std::move(*rest));
  return std::move(walk).take();
}

}  // namespace cairnmark
