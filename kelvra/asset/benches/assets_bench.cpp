// Typed asset storage against a plain vector of optional values: insert, get
// and remove over 100,000 slots. The storage also checks generations, keeps
// its slot array in step with the shared allocator and records an event per
// change; the vector does none of that.

#include "kelvra_asset/assets.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvra_asset::assets_bench {

// Every loop, reservation and item count uses this one number, so a pass always covers the whole
// table.
constexpr std::uint32_t SLOTS = 100'000;

// An asset record of a few words.
struct Small {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};

// A larger record, of one cache line.
struct Large {
  std::uint64_t words[8] = {};
};

// Builds a record that carries i in its first word; the member initializers leave the other words
// zero. The type is told apart by size: 16 bytes means Small, and a record of another size is
// taken to have a `words` array.
template <class V>
V value_of(std::uint32_t i) {
  V v;
  if constexpr (sizeof(V) == sizeof(Small)) {
    v.a = i;
  } else {
    v.words[0] = i;
  }
  return v;
}

// Reads back the word `value_of` wrote, choosing the branch by the same size test, so the two must
// change together.
template <class V>
std::uint64_t first_word(const V& v) {
  if constexpr (sizeof(V) == sizeof(Small)) {
    return v.a;
  } else {
    return v.words[0];
  }
}

// The id of slot i in its first use; made on the fly, as the vector's index is.
template <class V>
AssetId<V> id_of(std::uint32_t i) {
  return AssetId<V>(AssetIndex{0, i});
}

// Storage with SLOTS reserved indices, filled or not.
template <class V>
struct Filled {
  explicit Filled(bool fill) {
    // `id_of` makes ids without asking the allocator, so indices 0 to SLOTS - 1 must be reserved
    // before anything is inserted under them.
    for (std::uint32_t i = 0; i < SLOTS; ++i) (void)assets.handle_provider().allocator()->reserve();
    if (fill) {
      for (std::uint32_t i = 0; i < SLOTS; ++i) (void)assets.insert(id_of<V>(i), value_of<V>(i));
    }
    // Setup events are dropped here, so the timed loop starts with none pending.
    assets.drain_pending_events([](const AssetEvent<V>&) {});
  }
  Assets<V> assets;
};

template <class V>
void assets_insert(benchmark::State& state) {
  Filled<V> f(false);
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < SLOTS; ++i) (void)f.assets.insert(id_of<V>(i), value_of<V>(i));
    state.PauseTiming();
    // Empties the slots off the clock, so the next pass inserts into vacant slots again, under the
    // same ids.
    for (std::uint32_t i = 0; i < SLOTS; ++i) (void)f.assets.remove(id_of<V>(i));
    // Each pass records events for its inserts and removals; undrained, they would pile up from
    // pass to pass.
    f.assets.drain_pending_events([](const AssetEvent<V>&) {});
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * SLOTS);
}

template <class V>
void vector_insert(benchmark::State& state) {
  std::vector<std::optional<V>> slots(SLOTS);
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < SLOTS; ++i) slots[i].emplace(value_of<V>(i));
    // Exposes the buffer to the optimizer barrier, so the compiler can't discard the stores as
    // unused.
    benchmark::DoNotOptimize(slots.data());
    state.PauseTiming();
    for (std::uint32_t i = 0; i < SLOTS; ++i) slots[i].reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * SLOTS);
}

template <class V>
void assets_get(benchmark::State& state) {
  Filled<V> f(true);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < SLOTS; ++i) {
      // With every slot found, the sum is 0 + 1 + ... + 99,999 = 4,999,950,000, which needs the
      // 64-bit type.
      if (const V* v = f.assets.get(id_of<V>(i))) sum += first_word(*v);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * SLOTS);
}

template <class V>
void vector_get(benchmark::State& state) {
  std::vector<std::optional<V>> slots(SLOTS);
  for (std::uint32_t i = 0; i < SLOTS; ++i) slots[i].emplace(value_of<V>(i));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < SLOTS; ++i) {
      // The range test always holds here; with the engaged test it gives the vector the checks a
      // lookup by index needs.
      if (i < slots.size() && slots[i]) sum += first_word(*slots[i]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * SLOTS);
}

template <class V>
void assets_remove(benchmark::State& state) {
  Filled<V> f(true);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < SLOTS; ++i) {
      // The removed value is moved out and read, so handing it back is part of the timed cost.
      if (std::optional<V> v = f.assets.remove(id_of<V>(i))) sum += first_word(*v);
    }
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    // Refills after the timed part, since `Filled` supplied the values for the first pass.
    for (std::uint32_t i = 0; i < SLOTS; ++i) (void)f.assets.insert(id_of<V>(i), value_of<V>(i));
    f.assets.drain_pending_events([](const AssetEvent<V>&) {});
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * SLOTS);
}

template <class V>
void vector_remove(benchmark::State& state) {
  std::vector<std::optional<V>> slots(SLOTS);
  for (auto _ : state) {
    state.PauseTiming();
    for (std::uint32_t i = 0; i < SLOTS; ++i) slots[i].emplace(value_of<V>(i));
    state.ResumeTiming();
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < SLOTS; ++i) {
      // Moving from an optional leaves it engaged, so the reset below is what empties the slot.
      std::optional<V> v = std::move(slots[i]);
      slots[i].reset();
      if (v) sum += first_word(*v);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * SLOTS);
}

// Each storage row is followed by its vector counterpart, for Small first and then for Large.
BENCHMARK_TEMPLATE(assets_insert, Small);
BENCHMARK_TEMPLATE(vector_insert, Small);
BENCHMARK_TEMPLATE(assets_get, Small);
BENCHMARK_TEMPLATE(vector_get, Small);
BENCHMARK_TEMPLATE(assets_remove, Small);
BENCHMARK_TEMPLATE(vector_remove, Small);
BENCHMARK_TEMPLATE(assets_insert, Large);
BENCHMARK_TEMPLATE(vector_insert, Large);
BENCHMARK_TEMPLATE(assets_get, Large);
BENCHMARK_TEMPLATE(vector_get, Large);
BENCHMARK_TEMPLATE(assets_remove, Large);
BENCHMARK_TEMPLATE(vector_remove, Large);

}  // namespace kelvra_asset::assets_bench
