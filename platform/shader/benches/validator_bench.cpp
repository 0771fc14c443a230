/*
 * Measures how validation time grows with the length of a loop body in a fragment shader. The
 * module is built once per size, before timing, and then validated again on every iteration. Sizes
 * run from 64 to 32768 in steps of eight, and N is reported so that the library can fit the
 * growth.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/shader/ir/module.hpp"
#include "platform/shader/valid/validator.hpp"

namespace {

using namespace platform::shader::ir;

// A fragment entry point whose loop reads a local, takes its derivative, adds and stores n times
// before a break-if: typing, emission, the uniformity passes and the derivative checks all have to
// stay linear in n for the whole to.
Module long_loop(std::uint32_t n) {
  Module m;
  const Scalar f32{ScalarKind::Float, 4};
  const auto f = m.types.insert(Type{std::nullopt, type::Scalar{f32}}, Span{});
  const auto vec4 = m.types.insert(Type{std::nullopt, type::Vector{VectorSize::Quad, f32}}, Span{});
  EntryPoint ep;
  ep.name = "main";
  ep.stage = ShaderStage::Fragment;
  ep.function.result = FunctionResult{vec4, Location{0, {}, {}, {}}};
  m.entry_points.push_back(std::move(ep));
  // Taken after the push, because ep has been moved from and the function now lives in the vector.
  // Adding another entry point later could reallocate the vector and leave this reference
  // dangling.
  Function& fn = m.entry_points.back().function;
  const auto local = fn.local_variables.append(LocalVariable{"total", f, std::nullopt}, Span{});
  const auto var = fn.expressions.append(expr::LocalVariable{local}, Span{});
  const auto one = fn.expressions.append(expr::Literal{{Literal::F32{1.0F}}}, Span{});
  stmt::Loop loop;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto load = fn.expressions.append(expr::Load{var}, Span{});
    const auto slope =
        fn.expressions.append(expr::Derivative{DerivativeAxis::X, DerivativeControl::None, load}, Span{});
    const auto sum = fn.expressions.append(expr::Binary{BinaryOperator::Add, slope, one}, Span{});
    // Two expressions come before the loop, so the first pass emits indices 2, 3 and 4 as the
    // half-open range 2 to 5, ahead of the store that uses the sum.
    loop.body.push(stmt::Emit{Range<Expression>::from_indices(load.index(), sum.index() + 1)}, Span{});
    loop.body.push(stmt::Store{var, sum}, Span{});
  }
  const auto done = fn.expressions.append(expr::Literal{{Literal::Bool{true}}}, Span{});
  // The condition is a constant true, so the loop would end after one pass. The cost under test
  // comes from the length of the body, not from repetition.
  loop.break_if = done;
  fn.body.push(std::move(loop), Span{});
  const auto zero = fn.expressions.append(expr::ZeroValue{vec4}, Span{});
  fn.body.push(stmt::Return{zero}, Span{});
  return m;
}

void validate_long_loop(benchmark::State& state) {
  const Module m = long_loop(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto info = platform::shader::valid::validate(m);
    if (!info.has_value()) state.SkipWithError(info.error().describe().c_str());
    benchmark::DoNotOptimize(info);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(validate_long_loop)->RangeMultiplier(8)->Range(64, 32768)->Complexity();

}  // namespace
