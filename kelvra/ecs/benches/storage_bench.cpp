// Per-row cost of the untyped table and component sparse set against plain
// typed std::vector code doing the same moves, for a trivially copyable
// component and for one owning a std::string.
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/storage/sparse_set.hpp"
#include "kelvra_ecs/storage/table.hpp"
#include "kelvra_ecs/type_id.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace {

// Also the item count of one iteration, so the reported rate is per row and not per round.
constexpr std::uint32_t ROWS = 4096;

struct Position {
  float x = 0, y = 0, z = 0;
};

// Short enough to live inside the string, so a move copies bytes and the
// benchmark measures the storage rather than the heap.
struct Named {
  std::string name;
};

// T is Position or Named: anything but Position takes the second branch. Only the x of a Position
// depends on i.
template <class T>
T make_value(std::uint32_t i) {
  if constexpr (std::is_same_v<T, Position>) {
    return Position{static_cast<float>(i), 1, 2};
  } else {
    // Eleven characters, which fit the inline buffer of the common standard libraries.
    return Named{"entity-name"};
  }
}

// A registry holding T as its only component, under id 0. The storages are asked for that same id,
// so it must match the one registered here.
template <class T>
struct Registered {
  Components components;
  ComponentId id{0};
  Registered(StorageType storage) {
    ComponentDescriptor descriptor;
    descriptor.storage_type = storage;
    descriptor.type_id = type_id<T>();
    // The storage does not know T at compile time; the operations for handling its values come
    // from this descriptor.
    descriptor.ops = ValueOps::of<T>();
    components.register_component_inner(id, descriptor);
  }
};

// The entity index equals the loop counter, so the typed sets can be given the bare number and
// still do the same work.
Entity entity(std::uint32_t i) { return Entity::from_index(i); }

// ---------------------------------------------------------------- tables

// WARM: the storage is reused, so its capacity is already there (clearing is
// timed on both sides). Cold: every round starts from empty storage, so the
// growth is timed too.
template <class T, bool WARM>
void BM_TablePush(benchmark::State& state) {
  Registered<T> reg(StorageType::Table);
  const std::vector<ComponentId> ids{reg.id};
  Tables tables;
  for (auto _ : state) {
    // This discards the old table with its columns, so the table and column must be looked up
    // again below on each round; ones kept from before would dangle.
    if constexpr (!WARM) tables = Tables();
    Table& table = tables[tables.get_id_or_insert(ids, reg.components)];
    ThinColumn* column = table.get_column(reg.id);
    for (std::uint32_t i = 0; i < ROWS; ++i) {
      // Allocating makes the row for the entity but not its value. The column has to be
      // initialized at that row before it is read.
      const TableRow row = table.allocate(entity(i));
      column->initialize(row, make_value<T>(i), Tick{1});
    }
    benchmark::DoNotOptimize(table.get_component(reg.id, TableRow::from_index(ROWS - 1)));
    table.clear();
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

template <class T, bool WARM>
void BM_VectorPush(benchmark::State& state) {
  std::vector<Entity> entities;
  std::vector<T> values;
  std::vector<ComponentTicks> ticks;
  for (auto _ : state) {
    if constexpr (!WARM) {
      // Assigning a new vector gives up the old buffer, whereas clear() would keep its capacity
      // and hide the growth being measured.
      entities = std::vector<Entity>();
      values = std::vector<T>();
      ticks = std::vector<ComponentTicks>();
    }
    for (std::uint32_t i = 0; i < ROWS; ++i) {
      entities.push_back(entity(i));
      values.push_back(make_value<T>(i));
      // Two ticks per row, as the sparse set below also stores for a new value.
      ticks.push_back(ComponentTicks{Tick{1}, Tick{1}});
    }
    benchmark::DoNotOptimize(values.data());
    entities.clear();
    values.clear();
    ticks.clear();
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

template <class T>
void BM_TableSwapRemove(benchmark::State& state) {
  Registered<T> reg(StorageType::Table);
  const std::vector<ComponentId> ids{reg.id};
  Tables tables;
  // Looked up once, since the set of tables does not change inside the loop; only rows come and
  // go.
  Table& table = tables[tables.get_id_or_insert(ids, reg.components)];
  ThinColumn* column = table.get_column(reg.id);
  for (auto _ : state) {
    state.PauseTiming();
    // Refilling is kept out of the timing. The timed loop removes as many rows as are added here,
    // so each round begins with an empty table.
    for (std::uint32_t i = 0; i < ROWS; ++i)
      column->initialize(table.allocate(entity(i)), make_value<T>(i), Tick{1});
    state.ResumeTiming();
    // Row 0 every time: each removal moves the last row into the hole.
    for (std::uint32_t i = 0; i < ROWS; ++i)
      benchmark::DoNotOptimize(table.swap_remove_unchecked(TableRow::from_index(0)));
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

template <class T>
void BM_VectorSwapRemove(benchmark::State& state) {
  std::vector<Entity> entities;
  std::vector<T> values;
  std::vector<ComponentTicks> ticks;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::uint32_t i = 0; i < ROWS; ++i) {
      entities.push_back(entity(i));
      values.push_back(make_value<T>(i));
      ticks.push_back(ComponentTicks{Tick{1}, Tick{1}});
    }
    state.ResumeTiming();
    for (std::uint32_t i = 0; i < ROWS; ++i) {
      // With one value left there is nothing to move, and the guard avoids moving an element onto
      // itself. Values a, b, c become c, b, then b, then none.
      if (values.size() > 1) {
        values[0] = std::move(values.back());
        ticks[0] = ticks.back();
        entities[0] = entities.back();
      }
      values.pop_back();
      ticks.pop_back();
      entities.pop_back();
      benchmark::DoNotOptimize(entities.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

// ---------------------------------------------------------------- sparse sets

// The same layout as ComponentSparseSet, typed.
template <class T>
struct TypedSparseSet {
  // The three dense arrays stay the same length, and one position in them describes one entry.
  std::vector<T> values;
  std::vector<ComponentTicks> ticks;
  std::vector<std::uint32_t> entities;
  std::vector<std::uint32_t> sparse;  // position + 1, 0 = absent

  // Takes the value by rvalue and either replaces the entry of e or appends a new one.
  void insert(std::uint32_t e, T&& value, Tick tick) {
    if (e < sparse.size() && sparse[e] != 0) {
      values[sparse[e] - 1] = std::move(value);
      // Replacing a value updates only the changed tick; the other tick keeps the time of the
      // first insertion.
      ticks[sparse[e] - 1].changed = tick;
      return;
    }
    // New slots are filled with 0, which reads as absent. Inserting entity 5 into an empty set
    // makes six slots.
    if (sparse.size() <= e) sparse.resize(e + 1);
    // Must come before the push, while size() is still the position the value will take. With two
    // values stored, the slot becomes 3, meaning position 2.
    sparse[e] = static_cast<std::uint32_t>(values.size() + 1);
    values.push_back(std::move(value));
    ticks.push_back(ComponentTicks{tick, tick});
    entities.push_back(e);
  }
  // Fills the hole with the last entry, so the dense arrays stay packed but their order changes.
  // An unknown or already removed entity returns false and changes nothing.
  bool remove(std::uint32_t e) {
    if (e >= sparse.size() || sparse[e] == 0) return false;
    const std::uint32_t p = sparse[e] - 1;
    sparse[e] = 0;
    values[p] = std::move(values.back());
    values.pop_back();
    ticks[p] = ticks.back();
    ticks.pop_back();
    entities[p] = entities.back();
    entities.pop_back();
    // After the pops, size() is the old last position; if p equals it, no entry moved and
    // entities[p] would be out of range. Otherwise the moved entity needs its new slot: removing 4
    // from 4, 7, 9 leaves 9, 7 and sets the slot of 9 to 1.
    if (p != entities.size()) sparse[entities[p]] = p + 1;
    return true;
  }
};

template <class T, bool WARM>
void BM_SparseSetInsert(benchmark::State& state) {
  Registered<T> reg(StorageType::SparseSet);
  const ComponentInfo& info = *reg.components.get_info(reg.id);
  ComponentSparseSet set(info, SparseSets::INITIAL_CAPACITY);
  for (auto _ : state) {
    // A cold round gets a new set with the initial capacity, so only growth beyond it is timed.
    if constexpr (!WARM) set = ComponentSparseSet(info, SparseSets::INITIAL_CAPACITY);
    for (std::uint32_t i = 0; i < ROWS; ++i) set.insert(entity(i), make_value<T>(i), Tick{1});
    benchmark::DoNotOptimize(set.get(entity(ROWS - 1)));
    set.clear();
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

template <class T, bool WARM>
void BM_VectorSparseInsert(benchmark::State& state) {
  TypedSparseSet<T> set;
  for (auto _ : state) {
    if constexpr (!WARM) {
      set = TypedSparseSet<T>{};
      // Matches the starting capacity given to the untyped set; the sparse array still grows
      // during insertion.
      set.values.reserve(SparseSets::INITIAL_CAPACITY);
      set.ticks.reserve(SparseSets::INITIAL_CAPACITY);
      set.entities.reserve(SparseSets::INITIAL_CAPACITY);
    }
    for (std::uint32_t i = 0; i < ROWS; ++i) set.insert(i, make_value<T>(i), Tick{1});
    benchmark::DoNotOptimize(set.values.data());
    set.values.clear();
    set.ticks.clear();
    set.entities.clear();
    // The slots must go together with the dense arrays. A leftover slot would send the next insert
    // down the replace path, writing to a position that no longer exists.
    set.sparse.clear();
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

template <class T>
void BM_SparseSetRemove(benchmark::State& state) {
  Registered<T> reg(StorageType::SparseSet);
  ComponentSparseSet set(*reg.components.get_info(reg.id), SparseSets::INITIAL_CAPACITY);
  for (auto _ : state) {
    state.PauseTiming();
    // Each round removes all it inserts, so these inserts always append and never replace.
    for (std::uint32_t i = 0; i < ROWS; ++i) set.insert(entity(i), make_value<T>(i), Tick{1});
    state.ResumeTiming();
    // Front to back: every removal but the last moves the last entry.
    for (std::uint32_t i = 0; i < ROWS; ++i) benchmark::DoNotOptimize(set.remove(entity(i)));
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

template <class T>
void BM_VectorSparseRemove(benchmark::State& state) {
  TypedSparseSet<T> set;
  for (auto _ : state) {
    state.PauseTiming();
    // Removal zeroes the slots but keeps the sparse array at its full length, so later rounds do
    // not resize it.
    for (std::uint32_t i = 0; i < ROWS; ++i) set.insert(i, make_value<T>(i), Tick{1});
    state.ResumeTiming();
    for (std::uint32_t i = 0; i < ROWS; ++i) benchmark::DoNotOptimize(set.remove(i));
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

// Each storage benchmark is registered right before its typed counterpart, so the pairs to compare
// appear next to each other in the results.
BENCHMARK(BM_TablePush<Position, true>);
BENCHMARK(BM_VectorPush<Position, true>);
BENCHMARK(BM_TablePush<Named, true>);
BENCHMARK(BM_VectorPush<Named, true>);
BENCHMARK(BM_TablePush<Position, false>);
BENCHMARK(BM_VectorPush<Position, false>);
BENCHMARK(BM_TablePush<Named, false>);
BENCHMARK(BM_VectorPush<Named, false>);
BENCHMARK(BM_TableSwapRemove<Position>);
BENCHMARK(BM_VectorSwapRemove<Position>);
BENCHMARK(BM_TableSwapRemove<Named>);
BENCHMARK(BM_VectorSwapRemove<Named>);
BENCHMARK(BM_SparseSetInsert<Position, true>);
BENCHMARK(BM_VectorSparseInsert<Position, true>);
BENCHMARK(BM_SparseSetInsert<Named, true>);
BENCHMARK(BM_VectorSparseInsert<Named, true>);
BENCHMARK(BM_SparseSetInsert<Position, false>);
BENCHMARK(BM_VectorSparseInsert<Position, false>);
BENCHMARK(BM_SparseSetInsert<Named, false>);
BENCHMARK(BM_VectorSparseInsert<Named, false>);
BENCHMARK(BM_SparseSetRemove<Position>);
BENCHMARK(BM_VectorSparseRemove<Position>);
BENCHMARK(BM_SparseSetRemove<Named>);
BENCHMARK(BM_VectorSparseRemove<Named>);

}  // namespace
}  // namespace kelvra_ecs
