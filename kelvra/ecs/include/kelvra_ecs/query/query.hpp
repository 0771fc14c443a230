#pragma once

#include "kelvra_ecs/storage/archetype.hpp"
#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/query/query_data.hpp"
#include "kelvra_ecs/query/query_filter.hpp"
#include "kelvra_ecs/query/query_state.hpp"
#include "kelvra_ecs/storage/table.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <fmt/format.h>
#include <platform/base/expected.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// A query bound to a world for one run: iteration, per-entity lookups and
// single-entity access over the storages its state matched.
namespace kelvra_ecs {

// Why a per-entity lookup through a query failed.
class QueryEntityError {
 public:
  enum class Kind : std::uint8_t {
    QueryDoesNotMatch,   // the entity's archetype is not matched, or a row filter rejects it
    EntityDoesNotExist,  // no live entity with this id
    AliasedMutability,   // the entity was asked for mutably more than once
  };

  [[nodiscard]] static QueryEntityError query_does_not_match(Entity entity, ArchetypeId archetype) noexcept {
    return QueryEntityError(Kind::QueryDoesNotMatch, entity, archetype);
  }
  [[nodiscard]] static QueryEntityError entity_does_not_exist(EntityDoesNotExistError error) noexcept {
    return QueryEntityError(Kind::EntityDoesNotExist, error.entity, ArchetypeId{});
  }
  [[nodiscard]] static QueryEntityError aliased_mutability(Entity entity) noexcept {
    return QueryEntityError(Kind::AliasedMutability, entity, ArchetypeId{});
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] Entity entity() const noexcept { return entity_; }
  // The archetype of a QueryDoesNotMatch.
  [[nodiscard]] ArchetypeId archetype_id() const noexcept { return archetype_; }
  // The details of an EntityDoesNotExist.
  [[nodiscard]] EntityDoesNotExistError does_not_exist_error() const noexcept { return {entity_, {}}; }

  // "QueryDoesNotMatch(3v0, ArchetypeId(2))",
  // "EntityDoesNotExist(EntityDoesNotExistError { entity: 3v0, details: EntityDoesNotExistDetails })",
  // "AliasedMutability(3v0)".
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const QueryEntityError&, const QueryEntityError&) = default;

 private:
  QueryEntityError(Kind kind, Entity entity, ArchetypeId archetype) noexcept
      : kind_(kind), entity_(entity), archetype_(archetype) {}

  Kind kind_;
  Entity entity_;
  ArchetypeId archetype_;
};

// Why a query that should match exactly one entity did not.
class QuerySingleError {
 public:
  enum class Kind : std::uint8_t { NoEntities, MultipleEntities };

  [[nodiscard]] static QuerySingleError no_entities(DebugName query) noexcept {
    return QuerySingleError(Kind::NoEntities, query);
  }
  [[nodiscard]] static QuerySingleError multiple_entities(DebugName query) noexcept {
    return QuerySingleError(Kind::MultipleEntities, query);
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The name of the query type.
  [[nodiscard]] DebugName query_name() const noexcept { return query_; }
  // "NoEntities(DebugName)" or "MultipleEntities(DebugName)".
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const QuerySingleError&, const QuerySingleError&) = default;

 private:
  QuerySingleError(Kind kind, DebugName query) noexcept : kind_(kind), query_(query) {}

  Kind kind_;
  DebugName query_;
};

namespace query_detail {

template <class D>
struct IsTupleData : std::false_type {};
template <class... Ds>
struct IsTupleData<std::tuple<Ds...>> : std::true_type {};

// Calls `fn` with the row's item, or with a tuple item's elements when `fn`
// takes them one by one.
template <class D, class Fn>
inline void call_with_item(Fn& fn, const typename QueryDataTraits<D>::Fetch& fetch, Entity entity,
                           std::size_t row) {
  using Item = typename QueryDataTraits<D>::Item;
  if constexpr (std::is_invocable_v<Fn&, Item>) {
    // A direct call: the item is built straight into the parameter.
    fn(QueryDataTraits<D>::fetch(fetch, entity, row));
  } else {
    static_assert(IsTupleData<D>::value, "the function does not take the query's items");
    QueryDataTraits<D>::fetch_into(fn, fetch, entity, row);
  }
}

// Rows per block when a row filter is tested ahead: a block in which no row
// passes is skipped after one pass over its filter cells, which vectorises.
inline constexpr std::size_t FILTER_BLOCK = 64;

}  // namespace query_detail

template <QueryData D, QueryFilter F>
class QueryIter;
template <QueryData D, QueryFilter F>
class QueryParIter;

// Consecutive rows [begin, end) of one table, as column-wise iteration hands
// them out (Query::for_each_chunk, QueryParIter::for_each_chunk_init). The
// columns of `table` may be read and written only as the query's terms allow,
// and only in these rows: other rows may belong to another task.
struct QueryChunk {
  Table* table = nullptr;
  TableId table_id{};
  std::size_t begin = 0;
  std::size_t end = 0;

  [[nodiscard]] std::size_t size() const noexcept { return end - begin; }
  // The entities of the rows, first to last.
  [[nodiscard]] std::span<const Entity> entities() const noexcept {
    return table->entities().subspan(begin, end - begin);
  }
};

// A query bound to one world, one state and one pair of run ticks. Items are
// handed out per matched entity; Changed and Added judge ticks by `last_run`
// and `this_run`, and Mut stamps writes with `this_run`.
//
// A query borrows the world: while it or its iteration is in use, nothing may
// change the world's structure (spawn, insert, remove, despawn).
template <QueryData D, QueryFilter F = std::tuple<>>
class Query {
 public:
  using State = QueryState<D, F>;
  using DataTraits = QueryDataTraits<D>;
  using FilterTraits = QueryFilterTraits<F>;
  using Item = typename DataTraits::Item;
  // What lookups hand back: the item, with a reference item (a plain
  // `const T&` term) held as a std::reference_wrapper.
  using LookupItem = std::conditional_t<std::is_reference_v<Item>,
                                        std::reference_wrapper<std::remove_reference_t<Item>>, Item>;

  // The state must come from `world` and be up to date with its archetypes.
  Query(UnsafeWorldCell world, State& state, Tick last_run, Tick this_run) noexcept
      : world_(world), state_(&state), last_run_(last_run), this_run_(this_run) {}

  // Calls `fn(item)` for every item (or `fn(elements...)` for a tuple item),
  // in iteration order. The fastest way through a query.
  template <class Fn>
  void for_each(Fn&& fn) {
    for_each_storages(fn, state_->matched_storage_ids());
  }

  // Calls `fn(chunk)` with QueryChunks that cover every item once, in
  // iteration order: each matched table's rows as one chunk when the query
  // walks tables, one row per chunk when it walks archetypes (as a default
  // filter on a sparse-set component makes it do). For a loop over columns in
  // place of one call per item. Only for queries whose components all live in
  // tables and whose filters need no per-row test.
  template <class Fn>
  void for_each_chunk(Fn&& fn) {
    chunk_storages(fn, state_->matched_storage_ids());
  }

  // The items in parallel batches on the compute task pool
  // (kelvra_ecs/query/query_par_iter.hpp).
  [[nodiscard]] QueryParIter<D, F> par_iter() noexcept { return QueryParIter<D, F>(*this); }

  // A range over the items: matched storages in the order they first
  // matched; a table's rows first to last, an archetype's entities in its
  // list order.
  [[nodiscard]] QueryIter<D, F> iter() { return QueryIter<D, F>(*this); }

  // The entity's item. Fails with EntityDoesNotExist for an id that is not
  // live, and with QueryDoesNotMatch when its archetype is not matched or a
  // row filter rejects it.
  [[nodiscard]] platform::base::Expected<LookupItem, QueryEntityError> get(Entity entity) {
    return get_unchecked(entity);
  }

  // `get`, callable from several threads at once on one query. Nothing checks
  // that two writable items of the same entity are never alive together:
  // callers that write must hand every entity to one caller only.
  [[nodiscard]] platform::base::Expected<LookupItem, QueryEntityError> get_unchecked(Entity entity) const {
    World& world = world_.world_mut();
    const EntityPlacement* placement = world.entities().get_placement(entity);
    if (placement == nullptr) {
      return platform::base::Unexpected(
          QueryEntityError::entity_does_not_exist(EntityDoesNotExistError{entity, {}}));
    }
    const ArchetypeId archetype_id = placement->archetype_id;
    if (!state_->matched_archetypes().contains(archetype_id.value)) {
      return platform::base::Unexpected(QueryEntityError::query_does_not_match(entity, archetype_id));
    }
    const Archetype& archetype = *world.archetypes().get(archetype_id);
    Table& table = *world.storages().tables.get(placement->table_id);
    const std::size_t row = placement->table_row.index();
    if constexpr (!FilterTraits::IS_ARCHETYPAL) {
      auto filter = FilterTraits::init_fetch(world_, state_->filter_state(), last_run_, this_run_);
      FilterTraits::set_archetype(filter, state_->filter_state(), archetype, table);
      if (!FilterTraits::filter_fetch(filter, entity, row)) {
        return platform::base::Unexpected(QueryEntityError::query_does_not_match(entity, archetype_id));
      }
    }
    auto fetch = DataTraits::init_fetch(world_, state_->fetch_state(), last_run_, this_run_);
    DataTraits::set_archetype(fetch, state_->fetch_state(), archetype, table);
    return LookupItem(DataTraits::fetch(fetch, entity, row));
  }

  // Calls `fn(item)` (or `fn(elements...)` for a tuple item) for each listed
  // entity that is live and matches, in list order; the others are skipped.
  // An entity listed twice is visited twice, so a writing query must be given
  // a list without repeats. Like get_unchecked, callable from several threads
  // at once when their lists share no entity.
  template <class Fn>
  void for_each_many(std::span<const Entity> entities, Fn&& fn) const {
    World& world = world_.world_mut();
    const Entities& all = world.entities();
    DataFetch fetch = DataTraits::init_fetch(world_, state_->fetch_state(), last_run_, this_run_);
    FilterFetch filter = FilterTraits::init_fetch(world_, state_->filter_state(), last_run_, this_run_);
    // Siblings mostly share an archetype: the fetches are set up again only
    // when it changes.
    ArchetypeId current{};
    bool has_current = false;
    for (const Entity entity : entities) {
      const EntityPlacement* placement = all.get_placement(entity);
      if (placement == nullptr) continue;
      if (!has_current || placement->archetype_id != current) {
        if (!state_->matched_archetypes().contains(placement->archetype_id.value)) continue;
        const Archetype& archetype = *world.archetypes().get(placement->archetype_id);
        Table& table = *world.storages().tables.get(placement->table_id);
        DataTraits::set_archetype(fetch, state_->fetch_state(), archetype, table);
        FilterTraits::set_archetype(filter, state_->filter_state(), archetype, table);
        current = placement->archetype_id;
        has_current = true;
      }
      const std::size_t row = placement->table_row.index();
      if constexpr (!FilterTraits::IS_ARCHETYPAL) {
        if (!FilterTraits::filter_fetch(filter, entity, row)) continue;
      }
      query_detail::call_with_item<D>(fn, fetch, entity, row);
    }
  }

  // Whether iteration would hand out this entity.
  [[nodiscard]] bool contains(Entity entity) {
    World& world = world_.world_mut();
    const EntityPlacement* placement = world.entities().get_placement(entity);
    if (placement == nullptr || !state_->matched_archetypes().contains(placement->archetype_id.value))
      return false;
    if constexpr (!FilterTraits::IS_ARCHETYPAL) {
      auto filter = FilterTraits::init_fetch(world_, state_->filter_state(), last_run_, this_run_);
      FilterTraits::set_archetype(filter, state_->filter_state(),
                                  *world.archetypes().get(placement->archetype_id),
                                  *world.storages().tables.get(placement->table_id));
      return FilterTraits::filter_fetch(filter, entity, placement->table_row.index());
    }
    return true;
  }

  // The one item of a query that must match exactly one entity: the first
  // item in iteration order, or NoEntities; MultipleEntities when a second
  // one follows.
  [[nodiscard]] platform::base::Expected<LookupItem, QuerySingleError> single_inner();
  [[nodiscard]] platform::base::Expected<LookupItem, QuerySingleError> single() { return single_inner(); }

  // Whether iteration would hand out nothing.
  [[nodiscard]] bool is_empty();

  [[nodiscard]] UnsafeWorldCell world() const noexcept { return world_; }
  [[nodiscard]] const State& state() const noexcept { return *state_; }
  [[nodiscard]] Tick last_run() const noexcept { return last_run_; }
  [[nodiscard]] Tick this_run() const noexcept { return this_run_; }

 private:
  friend class QueryIter<D, F>;
  friend class QueryParIter<D, F>;

  using DataFetch = typename DataTraits::Fetch;
  using FilterFetch = typename FilterTraits::Fetch;

  // Visits every item of the listed storages (matched storages of this
  // query), storage by storage in list order.
  template <class Fn>
  void for_each_storages(Fn& fn, std::span<const std::uint32_t> ids) {
    if constexpr (State::STATICALLY_DENSE) {
      if (state_->is_dense()) {
        for_each_dense(fn, ids);
        return;
      }
    }
    for_each_archetype(fn, ids);
  }

  // Visits the items at positions [begin, end) of one matched storage: rows
  // of the table when the query is dense, else entries of the archetype's
  // entity list. The range must lie inside the storage.
  template <class Fn>
  void for_each_range(Fn& fn, std::uint32_t id, std::size_t begin, std::size_t end) {
    World& world = world_.world_mut();
    Tables& tables = world.storages().tables;
    const auto& fetch_state = state_->fetch_state();
    const auto& filter_state = state_->filter_state();
    DataFetch fetch = DataTraits::init_fetch(world_, fetch_state, last_run_, this_run_);
    FilterFetch filter = FilterTraits::init_fetch(world_, filter_state, last_run_, this_run_);
    if constexpr (State::STATICALLY_DENSE) {
      if (state_->is_dense()) {
        Table& table = *tables.get(TableId{id});
        DataTraits::set_table(fetch, fetch_state, table);
        FilterTraits::set_table(filter, filter_state, table);
        visit_table_rows(fn, fetch, filter, table.entities().data(), begin, end);
        return;
      }
    }
    const Archetype& archetype = *world.archetypes().get(ArchetypeId{id});
    Table& table = *tables.get(archetype.table_id());
    DataTraits::set_archetype(fetch, fetch_state, archetype, table);
    FilterTraits::set_archetype(filter, filter_state, archetype, table);
    visit_archetype_entries(fn, fetch, filter, archetype.entities().data(), begin, end);
  }

  static constexpr bool CHUNKABLE = State::STATICALLY_DENSE && FilterTraits::IS_ARCHETYPAL;

  // The chunks of the listed storages (matched storages of this query), in
  // list order.
  template <class Fn>
  void chunk_storages(Fn& fn, std::span<const std::uint32_t> ids) {
    static_assert(CHUNKABLE, "column-wise iteration needs table-stored components and no per-row filter");
    if (state_->is_dense()) {
      Tables& tables = world_.world_mut().storages().tables;
      for (const std::uint32_t id : ids) {
        Table& table = *tables.get(TableId{id});
        const std::size_t count = table.entity_count();
        if (count == 0) continue;
        const QueryChunk chunk{&table, TableId{id}, 0, count};
        fn(chunk);
      }
      return;
    }
    const Archetypes& archetypes = world_.world_mut().archetypes();
    for (const std::uint32_t id : ids) chunk_range(fn, id, 0, archetypes.get(ArchetypeId{id})->len());
  }

  // The chunks of positions [begin, end) of one matched storage, as in
  // for_each_range.
  template <class Fn>
  void chunk_range(Fn& fn, std::uint32_t id, std::size_t begin, std::size_t end) {
    static_assert(CHUNKABLE, "column-wise iteration needs table-stored components and no per-row filter");
    World& world = world_.world_mut();
    Tables& tables = world.storages().tables;
    if (state_->is_dense()) {
      const QueryChunk chunk{tables.get(TableId{id}), TableId{id}, begin, end};
      fn(chunk);
      return;
    }
    const Archetype& archetype = *world.archetypes().get(ArchetypeId{id});
    Table* table = tables.get(archetype.table_id());
    const ArchetypeEntity* entries = archetype.entities().data();
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t row = entries[i].table_row.index();
      const QueryChunk chunk{table, archetype.table_id(), row, row + 1};
      fn(chunk);
    }
  }

  template <class Fn>
  void for_each_dense(Fn& fn, std::span<const std::uint32_t> ids) {
    Tables& tables = world_.world_mut().storages().tables;
    const auto& fetch_state = state_->fetch_state();
    const auto& filter_state = state_->filter_state();
    DataFetch fetch = DataTraits::init_fetch(world_, fetch_state, last_run_, this_run_);
    FilterFetch filter = FilterTraits::init_fetch(world_, filter_state, last_run_, this_run_);
    for (const std::uint32_t id : ids) {
      // Matched ids are always valid; the lookups are inline.
      Table& table = *tables.get(TableId{id});
      const std::size_t count = table.entity_count();
      if (count == 0) continue;
      DataTraits::set_table(fetch, fetch_state, table);
      FilterTraits::set_table(filter, filter_state, table);
      visit_table_rows(fn, fetch, filter, table.entities().data(), 0, count);
    }
  }

  template <class Fn>
  void for_each_archetype(Fn& fn, std::span<const std::uint32_t> ids) {
    World& world = world_.world_mut();
    Tables& tables = world.storages().tables;
    const Archetypes& archetypes = world.archetypes();
    const auto& fetch_state = state_->fetch_state();
    const auto& filter_state = state_->filter_state();
    DataFetch fetch = DataTraits::init_fetch(world_, fetch_state, last_run_, this_run_);
    FilterFetch filter = FilterTraits::init_fetch(world_, filter_state, last_run_, this_run_);
    for (const std::uint32_t id : ids) {
      const Archetype& archetype = *archetypes.get(ArchetypeId{id});
      if (archetype.is_empty()) continue;
      Table& table = *tables.get(archetype.table_id());
      DataTraits::set_archetype(fetch, fetch_state, archetype, table);
      FilterTraits::set_archetype(filter, filter_state, archetype, table);
      visit_archetype_entries(fn, fetch, filter, archetype.entities().data(), 0, archetype.len());
    }
  }

  // Rows [begin, end) of the table the fetches were set to. Filter blocks
  // start at `begin` and stop at `end`: a range never reads the cells of rows
  // outside it, which another task may be writing.
  template <class Fn>
  static void visit_table_rows(Fn& fn, const DataFetch& fetch, const FilterFetch& filter,
                               const Entity* entities, std::size_t begin, std::size_t end) {
    if constexpr (FilterTraits::IS_ARCHETYPAL) {
      for (std::size_t row = begin; row < end; ++row) {
        query_detail::call_with_item<D>(fn, fetch, entities[row], row);
      }
    } else {
      for (std::size_t block = begin; block < end; block += query_detail::FILTER_BLOCK) {
        const std::size_t block_end = std::min(end, block + query_detail::FILTER_BLOCK);
        // An integer reduction: a bool one would not vectorise.
        unsigned passing = 0;
        for (std::size_t row = block; row < block_end; ++row) {
          passing |= static_cast<unsigned>(FilterTraits::filter_fetch(filter, entities[row], row));
        }
        if (passing == 0) continue;
        for (std::size_t row = block; row < block_end; ++row) {
          if (FilterTraits::filter_fetch(filter, entities[row], row)) {
            query_detail::call_with_item<D>(fn, fetch, entities[row], row);
          }
        }
      }
    }
  }

  // Entries [begin, end) of the entity list of the archetype the fetches
  // were set to; each entity's cells sit at the table row its entry records.
  template <class Fn>
  static void visit_archetype_entries(Fn& fn, const DataFetch& fetch, const FilterFetch& filter,
                                      const ArchetypeEntity* entries, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const ArchetypeEntity& entry = entries[i];
      const std::size_t row = entry.table_row.index();
      if constexpr (!FilterTraits::IS_ARCHETYPAL) {
        if (!FilterTraits::filter_fetch(filter, entry.entity, row)) continue;
      }
      query_detail::call_with_item<D>(fn, fetch, entry.entity, row);
    }
  }

  UnsafeWorldCell world_;
  State* state_;
  Tick last_run_;
  Tick this_run_;
};

// The items of one query in iteration order, for range-for:
//
//   for (auto [position, velocity] : query.iter()) { ... }
//
// The range holds the cursor; its iterators refer to it, so it must outlive
// them (range-for keeps it alive). Each dereference fetches the current item
// anew.
template <QueryData D, QueryFilter F>
class QueryIter {
  using DataTraits = QueryDataTraits<D>;
  using FilterTraits = QueryFilterTraits<F>;

 public:
  using Item = typename DataTraits::Item;

  struct Sentinel {};

  class Iterator {
   public:
    using value_type = std::remove_cvref_t<Item>;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    explicit Iterator(QueryIter* range) noexcept : range_(range) {}

    [[nodiscard]] Item operator*() const { return range_->current(); }
    Iterator& operator++() {
      range_->advance();
      return *this;
    }
    void operator++(int) { range_->advance(); }
    friend bool operator==(const Iterator& it, Sentinel) noexcept { return it.range_->done(); }

   private:
    QueryIter* range_ = nullptr;
  };

  explicit QueryIter(Query<D, F>& query)
      : world_(query.world_),
        state_(query.state_),
        fetch_(DataTraits::init_fetch(query.world_, query.state_->fetch_state(), query.last_run_,
                                      query.this_run_)),
        filter_(FilterTraits::init_fetch(query.world_, query.state_->filter_state(), query.last_run_,
                                         query.this_run_)),
        dense_(QueryState<D, F>::STATICALLY_DENSE && query.state_->is_dense()) {
    seek(0);
  }
  QueryIter(const QueryIter&) = delete;
  QueryIter& operator=(const QueryIter&) = delete;

  [[nodiscard]] Iterator begin() noexcept { return Iterator(this); }
  [[nodiscard]] Sentinel end() const noexcept { return {}; }

  // Whether no item is left.
  [[nodiscard]] bool done() const noexcept { return done_; }
  // The current item; the range must not be done.
  [[nodiscard]] Item current() const { return DataTraits::fetch(fetch_, entity_, row_); }
  // The entity of the current item.
  [[nodiscard]] Entity current_entity() const noexcept { return entity_; }
  void advance() { seek(index_ + 1); }

 private:
  // Enters the storage; false when it holds no entity.
  bool enter(std::uint32_t id) {
    World& world = world_.world_mut();
    if constexpr (QueryState<D, F>::STATICALLY_DENSE) {
      if (dense_) {
        Table& table = *world.storages().tables.get(TableId{id});
        count_ = table.entity_count();
        if (count_ == 0) return false;
        DataTraits::set_table(fetch_, state_->fetch_state(), table);
        FilterTraits::set_table(filter_, state_->filter_state(), table);
        table_entities_ = table.entities().data();
        return true;
      }
    }
    const Archetype& archetype = *world.archetypes().get(ArchetypeId{id});
    count_ = archetype.len();
    if (count_ == 0) return false;
    Table& table = *world.storages().tables.get(archetype.table_id());
    DataTraits::set_archetype(fetch_, state_->fetch_state(), archetype, table);
    FilterTraits::set_archetype(filter_, state_->filter_state(), archetype, table);
    archetype_entities_ = archetype.entities().data();
    return true;
  }

  // Moves to the first item at or after position `index` of the current
  // storage, entering later storages as needed.
  void seek(std::size_t index) {
    const std::span<const std::uint32_t> ids = state_->matched_storage_ids();
    for (;;) {
      while (index >= count_) {
        if (next_storage_ == ids.size()) {
          done_ = true;
          return;
        }
        if (enter(ids[next_storage_++])) index = 0;
      }
      if (dense_) {
        entity_ = table_entities_[index];
        row_ = index;
      } else {
        entity_ = archetype_entities_[index].entity;
        row_ = archetype_entities_[index].table_row.index();
      }
      if (FilterTraits::IS_ARCHETYPAL || FilterTraits::filter_fetch(filter_, entity_, row_)) {
        index_ = index;
        return;
      }
      ++index;
    }
  }

  UnsafeWorldCell world_;
  const QueryState<D, F>* state_;
  typename DataTraits::Fetch fetch_;
  typename FilterTraits::Fetch filter_;
  bool dense_;
  bool done_ = false;
  std::size_t next_storage_ = 0;
  std::size_t count_ = 0;
  std::size_t index_ = 0;
  const Entity* table_entities_ = nullptr;
  const ArchetypeEntity* archetype_entities_ = nullptr;
  Entity entity_{};
  std::size_t row_ = 0;
};

template <QueryData D, QueryFilter F>
platform::base::Expected<typename Query<D, F>::LookupItem, QuerySingleError> Query<D, F>::single_inner() {
  QueryIter<D, F> items(*this);
  if (items.done()) return platform::base::Unexpected(QuerySingleError::no_entities(DebugName::type_name()));
  LookupItem item(items.current());
  items.advance();
  if (!items.done())
    return platform::base::Unexpected(QuerySingleError::multiple_entities(DebugName::type_name()));
  return item;
}

template <QueryData D, QueryFilter F>
bool Query<D, F>::is_empty() {
  return QueryIter<D, F>(*this).done();
}

template <QueryData D, QueryFilter F>
Query<D, F> QueryState<D, F>::query(World& world) {
  return query_with_ticks(world, world.last_change_tick(), world.change_tick());
}

template <QueryData D, QueryFilter F>
Query<D, F> QueryState<D, F>::query_with_ticks(World& world, Tick last_run, Tick this_run) {
  update_archetypes(world);
  return Query<D, F>(world.as_unsafe_world_cell(), *this, last_run, this_run);
}

}  // namespace kelvra_ecs

template <>
struct fmt::formatter<kelvra_ecs::QueryEntityError> : fmt::formatter<std::string_view> {
  auto format(const kelvra_ecs::QueryEntityError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.debug_string(), ctx);
  }
};

template <>
struct fmt::formatter<kelvra_ecs::QuerySingleError> : fmt::formatter<std::string_view> {
  auto format(const kelvra_ecs::QuerySingleError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.debug_string(), ctx);
  }
};
