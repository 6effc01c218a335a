/*
 * Flattens a token stream into an indexable vector and tests one position of it, checking bound,
 * then kind, then value, so no null is dereferenced.
 */
#include "scan/shapes.hpp"

#include <optional>
#include <utility>

namespace cairnmark::shapes {

Trees trees_of(const TokenStream& stream) {
  Trees out;
  TokenStream::Iter it = stream.into_iter();
  while (Option<TokenTree> tree = it.next()) out.push_back(std::move(*tree));
  return out;
}

// Matches one character: `::` is two trees, so a caller tests `i` and `i + 1`.
bool is_punct(const Trees& t, size_t i, char ch) {
  return i < t.size() && t[i].punct() != nullptr && t[i].punct()->as_char() == ch;
}

bool is_ident(const Trees& t, size_t i, const char* text) {
  return i < t.size() && t[i].ident() != nullptr && (text == nullptr || t[i].ident()->text() == text);
}

bool is_group(const Trees& t, size_t i, Delimiter d) {
  return i < t.size() && t[i].group() != nullptr && t[i].group()->delimiter() == d;
}

}  // namespace cairnmark::shapes
