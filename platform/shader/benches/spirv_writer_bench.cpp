/*
 * Measures how the time to write a module as SPIR-V grows with the size of one function body, once
 * with default writer options and once with bounds checks and loop bounding off. Both benchmarks
 * build the same module through long_body before timing starts, so its construction is not
 * measured. The body size comes from the benchmark range and is handed back as N, which lets the
 * library fit a growth curve over 64, 512 and 4096.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "platform/shader/ir/module.hpp"
#include "platform/shader/spirv/writer.hpp"

namespace {

using namespace platform::shader::ir;

// A compute entry point whose body reads a storage array at computed indices, adds and multiplies,
// and writes back, n times, inside a loop: every access is clamped and the loop bounded in checked
// code, so the bench covers the work both modes add per expression.
Module long_body(std::uint32_t n) {
  Module m;
  const Scalar f32_scalar{ScalarKind::Float, 4};
  const Scalar u32_scalar{ScalarKind::Uint, 4};
  const auto f32 = m.types.insert(Type{std::nullopt, type::Scalar{f32_scalar}}, Span{});
  const auto u32 = m.types.insert(Type{std::nullopt, type::Scalar{u32_scalar}}, Span{});
  const auto values = m.types.insert(Type{std::nullopt, type::Array{f32, ArraySizeDynamic{}, 4}}, Span{});
  const auto data = m.global_variables.append(
      GlobalVariable{"data",
                     {AddressSpaceKind::Storage, {StorageAccess::LOAD | StorageAccess::STORE}},
                     ResourceBinding{0, 0},
                     values,
                     std::nullopt},
      Span{});
  EntryPoint cs;
  cs.name = "main";
  cs.stage = ShaderStage::Compute;
  cs.workgroup_size = {64, 1, 1};
  Function& f = cs.function;
  f.arguments.push_back(FunctionArgument{"index", u32, BuiltIn{BuiltInKind::LocalInvocationIndex, false}});
  const auto arg = f.expressions.append(expr::FunctionArgument{0}, Span{});
  const auto global = f.expressions.append(expr::GlobalVariable{data}, Span{});
  const auto two = f.expressions.append(expr::Literal{{Literal::F32{2.0F}}}, Span{});
  const auto step = f.expressions.append(expr::Literal{{Literal::U32{1}}}, Span{});
  stmt::Loop loop;
  // The index is a chain: each pass adds one to the sum of the pass before. With n = 2 the body
  // reads data[index] and data[index + 1], and writes data[index + 1] and data[index + 2].
  Handle<Expression> index = arg;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto first = static_cast<std::uint32_t>(f.expressions.size());
    const auto pointer = f.expressions.append(expr::Access{global, index}, Span{});
    const auto load = f.expressions.append(expr::Load{pointer}, Span{});
    const auto product = f.expressions.append(expr::Binary{BinaryOperator::Multiply, load, two}, Span{});
    const auto next = f.expressions.append(expr::Binary{BinaryOperator::Add, index, step}, Span{});
    const auto target = f.expressions.append(expr::Access{global, next}, Span{});
    // The end of the range is exclusive, hence the + 1. Four expressions exist before the loop, so
    // the first pass covers indices 4 to 8 with the range 4 to 9. The emit precedes the store
    // because the store uses target and product.
    loop.body.push(stmt::Emit{Range<Expression>::from_indices(first, target.index() + 1)}, Span{});
    loop.body.push(stmt::Store{target, product}, Span{});
    index = next;
  }
  // The break is unconditional, so the body would run once, but the writer still has a loop to
  // bound.
  loop.body.push(stmt::Break{}, Span{});
  f.body.push(std::move(loop), Span{});
  m.entry_points.push_back(std::move(cs));
  return m;
}

void write_checked(benchmark::State& state) {
  const Module m = long_body(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto words = platform::shader::spirv::write_module(m, {});
    benchmark::DoNotOptimize(words);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(write_checked)->RangeMultiplier(8)->Range(64, 4096)->Complexity();

void write_trusted(benchmark::State& state) {
  const Module m = long_body(static_cast<std::uint32_t>(state.range(0)));
  platform::shader::spirv::WriterOptions options;
  options.bounds_checks = false;
  options.loop_bounding = false;
  for (auto _ : state) {
    auto words = platform::shader::spirv::write_module(m, options);
    benchmark::DoNotOptimize(words);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(write_trusted)->RangeMultiplier(8)->Range(64, 4096)->Complexity();

}  // namespace
