// Costs of the macro entry points on inputs of the shapes users write, and of
// const insertion as the item grows (it must stay linear).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "constfn.hpp"
#include "expr.hpp"
#include "iter.hpp"
#include "lib.hpp"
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

// A function whose signature has `bounds` where-clause bounds: the walk goes
// over every top-level token, while a body is a single group to it.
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

void BM_Lex(benchmark::State& state) {
  std::string text = function_item(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(lex(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Lex)->Arg(1000);

}  // namespace
}  // namespace cairnmark
