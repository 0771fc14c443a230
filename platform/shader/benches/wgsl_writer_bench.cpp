#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "platform/shader/ir/module.hpp"
#include "platform/shader/wgsl/writer.hpp"

namespace {

using namespace platform::shader::ir;

// One function whose body reads, adds to and stores a local n times: every read is bound to a name,
// so the writer's per-value work has to stay constant for the whole to grow linearly.
Module long_body(std::uint32_t n) {
  Module m;
  const auto f32 = m.types.insert(Type{std::nullopt, type::Scalar{{ScalarKind::Float, 4}}}, Span{});
  const auto h = m.functions.append(Function{}, Span{});
  Function& f = m.functions[h];
  f.name = "accumulate";
  const auto local = f.local_variables.append(LocalVariable{"total", f32, std::nullopt}, Span{});
  const auto var = f.expressions.append(expr::LocalVariable{local}, Span{});
  const auto one = f.expressions.append(expr::Literal{{Literal::F32{1.0F}}}, Span{});
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto load = f.expressions.append(expr::Load{var}, Span{});
    const auto sum = f.expressions.append(expr::Binary{BinaryOperator::Add, load, one}, Span{});
    f.body.push(stmt::Emit{Range<Expression>::from_indices(load.index(), sum.index() + 1)}, Span{});
    f.body.push(stmt::Store{var, sum}, Span{});
  }
  return m;
}

void write_long_body(benchmark::State& state) {
  const Module m = long_body(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto text = platform::shader::wgsl::write_module(m, {});
    benchmark::DoNotOptimize(text);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(write_long_body)->RangeMultiplier(8)->Range(64, 32768)->Complexity();

}  // namespace
