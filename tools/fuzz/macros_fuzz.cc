// Fuzz target for the macro entry points: any bytes, lexed by the text host,
// must give every macro an output and never a crash, an assert or UB.
//
// The input is split at its first 0xFF byte into a selector part and an item
// part (without a 0xFF both are the whole input; 0xFF never lexes, so the
// split does not hide any text). Both are lexed with invisible groups on, and
// each macro that takes them runs; every output goes through the printer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "constfn.hpp"
#include "lib.hpp"
#include "proc_macro.hpp"
#include "text_host.hpp"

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
  while (std::optional<TokenTree> tree = it.next()) {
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
  std::optional<TokenTree> first = it.next();
  std::optional<TokenTree> second = it.next();
  if (!first || !second || it.next()) return std::nullopt;
  const Ident* name = first->ident();
  const Group* group = second->group();
  if (name == nullptr || group == nullptr || group->delimiter() != Delimiter::Parenthesis)
    return std::nullopt;
  return std::make_pair(name->text(), group->stream());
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
  Result<TokenStream> made_const = insert_const(item, Span::call_site());
  if (made_const.ok()) consume(sources, made_const.value());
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
  return 0;
}
