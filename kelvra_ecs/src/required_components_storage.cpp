// Writing required components into storage. Kept apart from the rest of the
// required-components code so that only this file depends on the table and
// sparse-set headers.
#include "kelvra_ecs/required_components.hpp"
#include "kelvra_ecs/sparse_set.hpp"
#include "kelvra_ecs/table.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <cstddef>
#include <new>

namespace kelvra_ecs {

namespace {

// Uninitialised storage for one value of a given layout: inline when small,
// else on the heap. It never destroys what it holds.
class RawValue {
 public:
  explicit RawValue(Layout layout) : layout_(layout) {
    if (layout.size > sizeof(inline_) || layout.align > alignof(std::max_align_t)) {
      heap_ = ::operator new (layout.size, std::align_val_t{layout.align});
    }
  }
  RawValue(const RawValue&) = delete;
  RawValue& operator=(const RawValue&) = delete;
  ~RawValue() {
    if (heap_ != nullptr) ::operator delete (heap_, std::align_val_t{layout_.align});
  }

  [[nodiscard]] void* get() noexcept { return heap_ != nullptr ? heap_ : static_cast<void*>(inline_); }

 private:
  Layout layout_;
  void* heap_ = nullptr;
  alignas(std::max_align_t) std::byte inline_[64];
};

}  // namespace

void RequiredComponentConstructor::initialize(Table& table, SparseSets& sparse_sets, Tick tick, TableRow row,
                                              Entity entity) const {
  const Model& model = *model_;
  // The value is built in raw storage and relocated out by the storage call,
  // which leaves the source uninitialised: nothing here destroys it.
  RawValue value(model.layout);
  switch (model.storage_type) {
    case StorageType::Table: {
      auto column = table.get_column(model.id);
      if (!column) platform::base::panic(fmt::format("the entity's table has no column for {}", model.id));
      model.construct(value.get());
      column->initialize(row, value.get(), tick);
      return;
    }
    case StorageType::SparseSet: {
      auto set = sparse_sets.get_mut(model.id);
      if (!set) platform::base::panic(fmt::format("no sparse set exists for {}", model.id));
      model.construct(value.get());
      try {
        set->insert(entity, value.get(), tick);
      } catch (...) {
        // The set could not take the value: it was not moved out, so it is ours to destroy.
        model.destroy(value.get());
        throw;
      }
      return;
    }
  }
}

}  // namespace kelvra_ecs
