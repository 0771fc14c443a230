#pragma once

#include <kelvra_reflect/type/type_id.hpp>

#include <platform/base/hash.hpp>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace kelvra_reflect {

class TypeInfo;

// A cell filled once, on first use, and never freed. The first caller runs
// the builder while concurrent callers wait; afterwards a read is one acquire
// load. A builder that throws publishes nothing, and the next caller builds
// again. Constant-initialised, so a cell at namespace scope needs no start-up
// code.
template <class Item>
class OnceCell {
 public:
  constexpr OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  [[nodiscard]] const Item* get() const { return item_.load(std::memory_order_acquire); }

  template <class Build>
  const Item& get_or_init(Build&& build) {
    if (const Item* item = item_.load(std::memory_order_acquire)) return *item;
    std::lock_guard lock(mutex_);
    if (const Item* item = item_.load(std::memory_order_relaxed)) return *item;
    // Left allocated for the rest of the run on purpose: references to it
    // are handed out without limit.
    const Item* item = new Item(std::forward<Build>(build)());
    item_.store(item, std::memory_order_release);
    return *item;
  }

 private:
  std::atomic<const Item*> item_{nullptr};
  std::mutex mutex_;
};

// The untyped core of GenericTypeCell: item addresses filed by type id behind
// a reader-writer lock, compiled once in the library so that the typed cells
// instantiate no hash table of their own in every unit that names one.
class TypeIdItemIndex {
 public:
  TypeIdItemIndex();
  ~TypeIdItemIndex();
  TypeIdItemIndex(const TypeIdItemIndex&) = delete;
  TypeIdItemIndex& operator=(const TypeIdItemIndex&) = delete;

  // The item filed under `id`, or null.
  [[nodiscard]] const void* get(TypeId id) const;
  // Files `item` under `id`. An earlier item of the same id is replaced in
  // the index and kept in the retired list, so it stays reachable.
  void insert(TypeId id, const void* item);

 private:
  mutable std::shared_mutex mutex_;
  platform::base::HashMap<TypeId, const void*, TypeIdHash> items_;
  // Items replaced by a racing insert, kept so they stay reachable.
  std::vector<const void*> retired_;
};

// One cell per generic definition and property: items filed by the type id
// of the instantiation they describe, behind a reader-writer lock. Items are
// moved to their own allocation when inserted and never freed; builders run
// without the lock held, so they may ask this or any other cell for items.
template <class Item>
class GenericTypeCell {
 public:
  GenericTypeCell() = default;
  GenericTypeCell(const GenericTypeCell&) = delete;
  GenericTypeCell& operator=(const GenericTypeCell&) = delete;

  [[nodiscard]] const Item* get_by_type_id(TypeId id) const {
    return static_cast<const Item*>(index_.get(id));
  }

  // Stores `item` under `id` and answers it. An earlier item of the same id
  // is replaced in the map but stays allocated, so its references stay valid.
  const Item& insert_by_type_id(TypeId id, Item item) {
    const Item* stored = new Item(std::move(item));
    index_.insert(id, stored);
    return *stored;
  }

  template <class Build>
  const Item& get_or_insert_by_type_id(TypeId id, Build&& build) {
    if (const Item* item = get_by_type_id(id)) return *item;
    return insert_by_type_id(id, std::forward<Build>(build)());
  }

 private:
  TypeIdItemIndex index_;
};

// A cell that lives for the whole run, one per `Tag`: made on first use and
// never destroyed, so that code running during exit can still read it.
template <class Tag, class Cell>
Cell& leaked_cell() {
  static Cell* const cell = new Cell();
  return *cell;
}

// Static type information, per type: specialised for every reflected type
// (declarations of reflected types and the generic definitions do so).
template <class T>
struct Typed;

// The type's static TypeInfo, valid for the rest of the run.
template <class T>
const TypeInfo& type_info() {
  return Typed<std::remove_cvref_t<T>>::type_info();
}

// The form stored in field records: never none for a reflected type.
template <class T>
const TypeInfo* maybe_type_info() {
  return &type_info<T>();
}

// The TypeInfo of instantiation `Self` of a generic definition, kept in the
// definition's one type-info cell (`Definition` is a tag naming it) under
// Self's type id and built by `build` on first use:
//   template <class T>
//   struct kelvra_reflect::Typed<List<T>> {
//     static const TypeInfo& type_info() {
//       return generic_type_info<ListDefinition, List<T>>([] { return TypeInfo(ListInfo::of<List<T>, T>());
//       });
//     }
//   };
template <class Definition, class Self, class Build>
const TypeInfo& generic_type_info(Build&& build) {
  return leaked_cell<Definition, GenericTypeCell<TypeInfo>>().get_or_insert_by_type_id(
      type_id_of<Self>(), std::forward<Build>(build));
}

template <class T>
concept IsTyped = requires {
  Typed<std::remove_cvref_t<T>>::type_info();
};

}  // namespace kelvra_reflect
