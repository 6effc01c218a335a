// Fuzz target for the macro entry points: any bytes, lexed by the text host,
// must give every macro an output and never a crash, an assert or UB.
//
// The input is split at its first 0xFF byte into a selector part and an item
// part (without a 0xFF both are the whole input; 0xFF never lexes, so the
// split does not hide any text). Both are lexed with invisible groups on, and
// each macro that takes them runs; every output goes through the printer.
//
// Const insertion is also checked for what it must give: every item, as
// lexed and with invisible groups wrapped around runs of its trees (as the
// compiler wraps fragments), comes out with exactly one `const` added in
// front of `fn` or a qualifier and every other tree and group as it was, or
// fails with "only allowed on a fn item" at the `const` keyword.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "constfn.hpp"
#include "iter.hpp"
#include "lib.hpp"
#include "proc_macro.hpp"
#include "text_host.hpp"
#include "tree_diff.hpp"

namespace {

using namespace cairnmark;

using AttrMacro = TokenStream (*)(TokenStream, TokenStream);

struct Named {
  std::string_view name;
  AttrMacro run;
};

constexpr Named kSelectorAttributes[] = {
    {"stable", &lib::stable}, {"beta", &lib::beta},     {"nightly", &lib::nightly},
    {"since", &lib::since},   {"before", &lib::before}, {"not", &lib::not_},
    {"any", &lib::any},       {"all", &lib::all},
};

// The two lexed parts of one input. Their spans are handles of two sources
// and may coincide, so a span is resolved in both.
struct Sources {
  text_host::Source selector;
  text_host::Source item;
};

// Prints `stream` and resolves the span of each of its top-level trees.
void consume(const Sources& sources, const TokenStream& stream) {
  std::string printed = text_host::to_string(stream);
  TokenStream::Iter it = stream.into_iter();
  while (Option<TokenTree> tree = it.next()) {
    printed += sources.selector.text_of(tree->span());
    printed += sources.item.text_of(tree->span());
    printed += text_host::to_string(*tree);
  }
  // Keep the work observable so it is not optimised away.
  if (printed.size() == static_cast<size_t>(-1)) __builtin_trap();
}

// The contents of `stream` when it is `name (contents)` with nothing after,
// and the name; nothing otherwise. Lets the seeds written as `since(1.34)`
// also reach each attribute with its real arguments.
std::optional<std::pair<std::string, TokenStream>> split_call(const TokenStream& stream) {
  TokenStream::Iter it = stream.into_iter();
  Option<TokenTree> first = it.next();
  Option<TokenTree> second = it.next();
  if (!first || !second || it.next()) return std::nullopt;
  const Ident* name = first->ident();
  const Group* group = second->group();
  if (name == nullptr || group == nullptr || group->delimiter() != Delimiter::Parenthesis)
    return std::nullopt;
  return std::make_pair(std_string(name->text()), group->stream());
}

// Runs every macro over one selector stream and one item stream.
void run_macros(const Sources& sources, const TokenStream& selector, const TokenStream& item) {
  consume(sources, lib::cfg(selector));
  consume(sources, lib::attr(selector, item));
  consume(sources, lib::scope(TokenStream(), item));
  for (const Named& macro : kSelectorAttributes) consume(sources, macro.run(selector, item));
  if (std::optional<std::pair<std::string, TokenStream>> call = split_call(selector)) {
    for (const Named& macro : kSelectorAttributes)
      if (macro.name == call->first) consume(sources, macro.run(call->second, item));
    if (call->first == "attr") consume(sources, lib::attr(call->second, item));
  }
}

// The span of the `const` keyword in the property check: one no source made.
constexpr Span kConstSpan(0xffffffffu);

// Whether `out` is the compile error "only allowed on a fn item" at kConstSpan.
bool is_not_a_fn_error(const TokenStream& out) {
  TokenStream::Iter it = out.into_iter();
  Option<TokenTree> name = it.next();
  it.next();
  Option<TokenTree> body = it.next();
  if (!name || !body || it.next() || !name->ident() || name->ident()->text() != "compile_error" ||
      name->span() != kConstSpan || !body->group())
    return false;
  Option<TokenTree> message = body->group()->stream().into_iter().next();
  return message && message->literal() && message->literal()->string_value() &&
         *message->literal()->string_value() == "only allowed on a fn item" &&
         message->span() == kConstSpan;
}

// Whether the token the cursor reads after the added `const` is `fn` or a
// qualifier: the keyword lands in front of the function's own `fn`.
bool const_precedes_fn_or_qualifier(const TokenStream& out) {
  IterImpl cursor = iter::new_(out);
  while (Option<TokenTree> token = cursor.next()) {
    if (token->span() != kConstSpan || !token->ident()) continue;
    Option<TokenTree> after = cursor.next();
    if (!after || !after->ident()) return false;
    const String& text = after->ident()->text();
    return text == "fn" || qualifiers_from_ident(*after->ident()) != Qualifiers::None;
  }
  return false;
}

// Traps unless const insertion on `item` keeps the item, or fails as it must.
void check_const_insertion(const Sources& sources, const TokenStream& item) {
  Result<TokenStream> made_const = insert_const(item, kConstSpan);
  if (!made_const.ok()) {
    if (!is_not_a_fn_error(into_compile_error(made_const.take_error()))) __builtin_trap();
    return;
  }
  consume(sources, made_const.value());
  if (!tree_diff::const_added(item, made_const.value(), kConstSpan).empty()) __builtin_trap();
  if (!const_precedes_fn_or_qualifier(made_const.value())) __builtin_trap();
}

// A small deterministic generator seeded from the input, so that each input
// always gets the same groups.
class Rng {
 public:
  explicit Rng(const std::string& text) {
    for (unsigned char ch : text) state_ = (state_ ^ ch) * 0x100000001b3ull;
    if (state_ == 0) state_ = 1;  // xorshift stays at 0
  }
  // A number in [0, bound).
  uint32_t below(uint32_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ % bound);
  }

 private:
  uint64_t state_ = 0xcbf29ce484222325ull;
};

constexpr int kWrapDepth = 6;  // groups deeper than this come back unchanged

// `stream` with invisible groups wrapped around some runs of its trees (none
// to three trees, an empty group too) and around some of those groups again,
// at every level down to kWrapDepth. A new group takes the span of the first
// tree it wraps.
TokenStream with_invisible_groups(const TokenStream& stream, Rng& rng, int depth) {
  Vec<TokenTree> trees;
  TokenStream::Iter it = stream.into_iter();
  while (Option<TokenTree> tree = it.next()) {
    const Group* group = tree->group();
    if (group != nullptr && depth < kWrapDepth) {
      trees.push_back(Group::from_host(group->delimiter(),
                                          with_invisible_groups(group->stream(), rng, depth + 1),
                                          group->span(), 0));
    } else {
      trees.push_back(std::move(*tree));
    }
  }
  Vec<TokenTree> out;
  for (size_t i = 0; i <= trees.size();) {
    if (rng.below(4) != 0) {
      if (i == trees.size()) break;
      out.push_back(trees[i++]);
      continue;
    }
    const size_t len = std::min<size_t>(rng.below(4), trees.size() - i);
    const Span span = len > 0 ? trees[i].span() : Span::call_site();
    Vec<TokenTree> run;
    for (size_t k = i; k < i + len; ++k) run.push_back(trees[k]);
    TokenTree wrapped(Group::from_host(Delimiter::None, TokenStream(std::move(run)), span, 0));
    while (rng.below(4) == 0) {
      wrapped = TokenTree(Group::from_host(Delimiter::None, TokenStream(wrapped), span, 0));
    }
    out.push_back(std::move(wrapped));
    i += len;
  }
  return TokenStream(std::move(out));
}

// Lexes `text` both ways. What lexes must print as text that lexes again to
// the same print: the printer and the lexer agree on every token.
void lex_both_ways(const std::string& text) {
  for (bool invisible : {false, true}) {
    text_host::LexOptions options{invisible};
    Sources sources{text_host::Source(text), text_host::Source(std::string())};
    auto parsed = sources.selector.parse(options);
    if (!parsed.ok()) continue;
    consume(sources, parsed.value());
    const std::string printed = text_host::to_string(parsed.value());
    // The space keeps a print that starts with `#!` from reading as a
    // shebang line, which only the first bytes of a file can be.
    text_host::Source again(" " + printed);
    auto reparsed = again.parse(options);
    if (!reparsed.ok() || text_host::to_string(reparsed.value()) != printed) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  lex_both_ways(input);

  const size_t split = input.find('\xff');
  std::string selector_text = split == std::string::npos ? input : input.substr(0, split);
  std::string item_text = split == std::string::npos ? input : input.substr(split + 1);

  Sources sources{text_host::Source(std::move(selector_text)),
                  text_host::Source(std::move(item_text))};
  auto selector = sources.selector.parse(text_host::LexOptions{true});
  if (!selector.ok()) return 0;
  auto item = sources.item.parse(text_host::LexOptions{true});
  if (!item.ok()) return 0;
  // Each part in both roles: an item can be a selector and the other way round.
  run_macros(sources, selector.value(), item.value());
  run_macros(sources, item.value(), selector.value());

  check_const_insertion(sources, item.value());
  Rng rng(sources.item.text());
  TokenStream wrapped = with_invisible_groups(item.value(), rng, 0);
  check_const_insertion(sources, wrapped);
  consume(sources, lib::attr(selector.value(), wrapped));
  return 0;
}
