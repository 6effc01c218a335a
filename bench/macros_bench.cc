// Costs of the macro entry points on inputs of the shapes users write, of
// const insertion as the item grows (it must stay linear), of the range
// analysis as a selector's bounds grow (N log N), and of `scope` on a large
// module, alone and through the C interface as the compiler calls it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "abi.h"
#include "constfn.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "lib.hpp"
#include "range.hpp"
#include "text_host.hpp"
#include "token.hpp"
#include "version.hpp"

// Every heap allocation of the process is counted, so that a benchmark can
// report how many one iteration makes.
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace cairnmark {
namespace {

// Reports the allocations per iteration made since `before`.
void report_allocations(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

TokenStream lex(const std::string& text) {
  text_host::Source source(text);
  auto parsed = source.parse();
  return parsed.ok() ? parsed.take() : TokenStream();
}

// A function item of roughly `statements` statements.
std::string function_item(int64_t statements) {
  std::string text = "#[inline] pub(crate) unsafe extern \"C\" fn f(a: u32, b: &mut [u8]) -> u32 {";
  for (int64_t i = 0; i < statements; ++i) text += " let x = a.wrapping_add(b[0] as u32 * 7);";
  return text + " 0 }";
}

// The selector of `#[since(1.34)]` read and answered, as the attribute does:
// the cursor over `since(1.34)`, the parse, the end check and the evaluation.
void BM_ParseEvalSince(benchmark::State& state) {
  TokenStream selector = lex("since(1.34)");
  long before = allocations.load();
  for (auto _ : state) {
    IterImpl iter = iter::new_(selector);
    auto parsed = expr::parse(iter);
    bool holds = parsed.ok() && parse_end(iter).ok() && parsed.value().eval(COMPILER_VERSION);
    benchmark::DoNotOptimize(holds);
  }
  report_allocations(state, before);
}
BENCHMARK(BM_ParseEvalSince);

void BM_SelectorAttribute(benchmark::State& state) {
  TokenStream args = lex("1.34");
  TokenStream item = lex(function_item(state.range(0)));
  long before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(lib::since(args, item));
  report_allocations(state, before);
}
BENCHMARK(BM_SelectorAttribute)->Arg(1)->Arg(1000);

// A kept item that gets `#[clippy::msrv = "1.65.0"]` under rust-version 1.63:
// the range analysis, the variable read and the scan of the item's attributes.
void BM_SelectorAttributeMsrv(benchmark::State& state) {
  setenv("CARGO_PKG_RUST_VERSION", "1.63", 1);
  TokenStream args = lex("1.65");
  TokenStream item = lex(function_item(state.range(0)));
  long before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(lib::since(args, item));
  report_allocations(state, before);
  unsetenv("CARGO_PKG_RUST_VERSION");
}
BENCHMARK(BM_SelectorAttributeMsrv)->Arg(1)->Arg(1000);

void BM_CfgNested(benchmark::State& state) {
  TokenStream input = lex(
      "any(all(since(1.31), before(1.34)), not(nightly(2019-01-01)), stable(1.70.0), "
      "all(beta, since(2020-02-25)))");
  long before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(lib::cfg(input));
  report_allocations(state, before);
}
BENCHMARK(BM_CfgNested);

void BM_CfgError(benchmark::State& state) {
  TokenStream input = lex("any(stable beta)");
  for (auto _ : state) benchmark::DoNotOptimize(lib::cfg(input));
}
BENCHMARK(BM_CfgError);

void BM_AttrAttribute(benchmark::State& state) {
  TokenStream args = lex("since(1.40), inline, must_use");
  TokenStream item = lex(function_item(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(lib::attr(args, item));
}
BENCHMARK(BM_AttrAttribute)->Arg(1)->Arg(1000);

// `any` of `bounds` bounds in a seeded order, each holding on a stretch of
// its own (stable(1.X.Y), nightly(date), all(since(1.X), before(1.X+2)), two
// bounds), then `stable`: every child is visited, none short-cuts the rest.
Expr many_bounds(int64_t bounds) {
  Vec<Expr> children;
  uint32_t seed = 31;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int64_t count = 0; count < bounds; ++count) {
    const uint16_t minor = static_cast<uint16_t>(64 + next(20000));
    switch (next(3)) {
      case 0:
        children.push_back(Expr::StableRelease(Release{minor, static_cast<uint16_t>(next(4))}));
        break;
      case 1:
        children.push_back(Expr::NightlyDate(Date{static_cast<uint16_t>(2023 + next(400)),
                                                  static_cast<uint8_t>(1 + next(12)),
                                                  static_cast<uint8_t>(1 + next(28))}));
        break;
      default: {
        Vec<Expr> pair;
        pair.push_back(Expr::Since(Bound::Stable(Release{minor, none})));
        pair.push_back(Expr::Before(Bound::Stable(Release{static_cast<uint16_t>(minor + 2), none})));
        children.push_back(Expr::All(std::move(pair)));
        ++count;
      }
    }
  }
  children.push_back(Expr::Stable());
  return Expr::Any(std::move(children));
}

// The analysis clippy's MSRV attribute asks for (every channel, from 1.63).
void BM_RangeAnalysis(benchmark::State& state) {
  const Expr selector = many_bounds(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(range::lowest_release(selector, range::Channels{}, ReleaseNumber{63, 0}));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RangeAnalysis)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// A function whose signature has `bounds` where-clause bounds: the output is
// made of every top-level tree, while a body is a single group to it.
std::string generic_function(int64_t bounds) {
  std::string text = "#[inline] pub(crate) unsafe extern \"C\" fn f<T>(x: T) -> T where";
  for (int64_t i = 0; i < bounds; ++i) text += " T: Clone,";
  return text + " { x }";
}

void BM_InsertConst(benchmark::State& state) {
  TokenStream item = lex(generic_function(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(insert_const(item, Span::call_site()));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InsertConst)->RangeMultiplier(8)->Range(1, 1 << 12)->Complexity(benchmark::oN);

// A module of `functions` functions of 20 `let` statements each, about 15
// tokens a statement (30,000 tokens at 100 functions); `selectors` of the
// statements, spread evenly, carry `#[cairnmark::since(1.34)]`.
std::string scoped_module(int64_t functions, int64_t selectors) {
  const int64_t statements = functions * 20;
  std::string text = "mod m {";
  int64_t placed = 0;
  for (int64_t f = 0; f < functions; ++f) {
    text += " pub fn f" + std::to_string(f) + "(a: u32, b: &[u8]) -> u32 { let x = a;";
    for (int64_t i = 0; i < 20; ++i) {
      int64_t k = f * 20 + i;
      if (placed < selectors && k * selectors >= placed * statements) {
        text += " #[cairnmark::since(1.34)]";
        ++placed;
      }
      text += " let x = x.wrapping_add(b[0] as u32 * 7);";
    }
    text += " x }";
  }
  return text + " }";
}

int64_t count_tokens(const TokenStream& stream) {
  int64_t n = 0;
  TokenStream::Iter it = stream.into_iter();
  while (Option<TokenTree> tree = it.next()) {
    ++n;
    if (const Group* group = tree->group()) n += count_tokens(group->stream());
  }
  return n;
}

void BM_Scope(benchmark::State& state) {
  TokenStream item = lex(scoped_module(100, state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(lib::scope(TokenStream(), item));
  state.counters["tokens"] = static_cast<double>(count_tokens(item));
}
BENCHMARK(BM_Scope)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The records of a stream as the compiler's side encodes them: every token
// has its own handle, a group's record is followed by its contents.
struct Records {
  std::vector<cm_record> records;
  std::string text;

  void add(const TokenStream& stream) {
    TokenStream::Iter it = stream.into_iter();
    while (Option<TokenTree> tree = it.next()) add(*tree);
  }
  void add(const TokenTree& tree) {
    cm_record r{};
    r.span = r.origin = static_cast<uint32_t>(records.size() + 1);
    if (const Group* group = tree.group()) {
      r.kind = CM_KIND_GROUP;
      r.delimiter = static_cast<uint8_t>(group->delimiter());
      size_t index = records.size();
      records.push_back(r);
      add(group->stream());
      records[index].end = static_cast<uint32_t>(records.size());
      return;
    }
    if (const Punct* punct = tree.punct()) {
      r.kind = CM_KIND_PUNCT;
      r.ch = static_cast<uint32_t>(punct->as_char());
      r.spacing = punct->spacing() == Spacing::Joint ? CM_SPACING_JOINT : CM_SPACING_ALONE;
    } else {
      const String& t = tree.ident() ? tree.ident()->text() : tree.literal()->text();
      r.kind = tree.ident() ? CM_KIND_IDENT : CM_KIND_LITERAL;
      r.text_offset = static_cast<uint32_t>(text.size());
      r.text_len = static_cast<uint32_t>(t.size());
      text.append(t.data(), t.size());
    }
    records.push_back(r);
  }
  cm_tokens tokens() const { return cm_tokens{records.data(), records.size(), text.data(), text.size()}; }
};

int32_t load_records(void* ctx, uint32_t, cm_tokens* out) {
  *out = static_cast<const Records*>(ctx)->tokens();
  return CM_OK;
}

// One whole call as the compiler makes it: the item's records decoded,
// rewritten, and the output encoded (a splice when nothing changed).
void BM_ScopeThroughTheInterface(benchmark::State& state) {
  Records item;
  item.add(lex(scoped_module(100, state.range(0))));
  const cm_tokens args{nullptr, 0, nullptr, 0};
  size_t out_records = 0;
  for (auto _ : state) {
    cm_output out{};
    int32_t status = cairnmark_expand(CM_MACRO_SCOPE, &args, 1, &load_records, &item, &out);
    if (status != CM_OK) state.SkipWithError("scope failed");
    out_records = out.tokens.len;
    cairnmark_output_free(&out);
  }
  state.counters["tokens"] = static_cast<double>(item.records.size());
  state.counters["out_records"] = static_cast<double>(out_records);
}
BENCHMARK(BM_ScopeThroughTheInterface)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Lex(benchmark::State& state) {
  std::string text = function_item(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(lex(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Lex)->Arg(1000);

}  // namespace
}  // namespace cairnmark
