#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "platform/shader/ir/arena.hpp"
#include "platform/shader/ir/types.hpp"

namespace {

using namespace platform::shader::ir;

Type array_of(Handle<Type> base, std::uint32_t stride) {
  return Type{std::nullopt, type::Array{base, std::uint32_t{4}, stride}};
}

// Inserting n distinct types, then every one again: both passes should grow linearly in n.
void unique_arena_insert(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    UniqueArena<Type> types;
    const Handle<Type> f32 = types.insert(Type{std::nullopt, type::Scalar{{ScalarKind::Float, 4}}}, Span{});
    for (std::uint32_t i = 0; i < n; ++i) types.insert(array_of(f32, i), Span{i, i + 1});
    for (std::uint32_t i = 0; i < n; ++i) benchmark::DoNotOptimize(types.insert(array_of(f32, i), Span{}));
    benchmark::DoNotOptimize(types.size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(unique_arena_insert)->RangeMultiplier(8)->Range(64, 32768)->Complexity();

// The deduplicating append scans in order, so its cost grows with the arena.
void arena_fetch_or_append(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    Arena<Type> items;
    for (std::uint32_t i = 0; i < n; ++i) items.fetch_or_append(array_of(Handle<Type>{}, i % 64), Span{});
    benchmark::DoNotOptimize(items.size());
  }
}
BENCHMARK(arena_fetch_or_append)->RangeMultiplier(8)->Range(64, 4096);

}  // namespace
