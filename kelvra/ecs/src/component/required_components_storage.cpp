// Writing required components into storage. Kept apart from the rest of the
// required-components code so that only this file depends on the table and
// sparse-set headers.
#include "kelvra_ecs/component/required_components.hpp"
#include "kelvra_ecs/storage/sparse_set.hpp"
#include "kelvra_ecs/storage/table.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <cstddef>
#include <new>
#include <utility>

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
  // Built in raw storage and relocated out by `store`, which leaves the source
  // uninitialised: nothing here destroys it.
  RawValue value(model_->layout);
  model_->construct(value.get());
  store(table, sparse_sets, tick, row, entity, value.get());
}

void RequiredComponentConstructor::store(Table& table, SparseSets& sparse_sets, Tick tick, TableRow row,
                                         Entity entity, void* value) const {
  const Model& model = *model_;
  switch (model.storage_type) {
    case StorageType::Table: {
      auto column = table.get_column(model.id);
      if (!column) {
        model.destroy(value);
        platform::base::panic(fmt::format("the entity's table has no column for {}", model.id));
      }
      column->initialize(row, value, tick);
      return;
    }
    case StorageType::SparseSet: {
      auto set = sparse_sets.get_mut(model.id);
      if (!set) {
        model.destroy(value);
        platform::base::panic(fmt::format("no sparse set exists for {}", model.id));
      }
      try {
        set->insert(entity, value, tick);
      } catch (...) {
        // The set could not take the value: it was not moved out, so it is ours to destroy.
        model.destroy(value);
        throw;
      }
      return;
    }
  }
}

void RequiredComponentConstructor::destroy_prepared(void* value) const noexcept { model_->destroy(value); }
void* RequiredComponentConstructor::allocate_prepared() const {
  return ::operator new(model_->layout.size == 0 ? 1 : model_->layout.size, std::align_val_t{model_->layout.align});
}
void RequiredComponentConstructor::free_prepared(void* slot) const noexcept {
  ::operator delete(slot, std::align_val_t{model_->layout.align});
}

void PreparedRequiredValues::prepare() {
  values_.reserve(constructors_.size());
  try {
    for (const RequiredComponentConstructor& constructor : constructors_) {
      void* slot = constructor.allocate_prepared();
      try {
        constructor.construct(slot);
      } catch (...) {
        constructor.free_prepared(slot);
        throw;
      }
      values_.push_back(slot);
    }
  } catch (...) {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      constructors_[i].destroy_prepared(values_[i]);
      constructors_[i].free_prepared(values_[i]);
    }
    throw;
  }
}

void PreparedRequiredValues::release() noexcept {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (values_[i] == nullptr) continue;
    constructors_[i].destroy_prepared(values_[i]);
    constructors_[i].free_prepared(values_[i]);
  }
}

void PreparedRequiredValues::store_values(Table& table, SparseSets& sparse_sets, Tick tick, TableRow row,
                                          Entity entity) {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    void* slot = std::exchange(values_[i], nullptr);
    // `store` consumes the value, also when it fails; the slot is ours to free.
    struct Free {
      const RequiredComponentConstructor& constructor;
      void* slot;
      ~Free() { constructor.free_prepared(slot); }
    } free_slot{constructors_[i], slot};
    constructors_[i].store(table, sparse_sets, tick, row, entity, slot);
  }
}

}  // namespace kelvra_ecs
