// Writing required components into storage. Kept apart from the rest of the
// required-components code so that only this file depends on the table and
// sparse-set headers.
#include "kelvra_ecs/component/required_components.hpp"
#include "kelvra_ecs/storage/sparse_set.hpp"
#include "kelvra_ecs/storage/table.hpp"
#include "world/allocator_error.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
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

namespace {

// The offset of each value of `constructors` in a block laid out in list order, each at its own
// alignment; `end` is the block's size.
template <class Visit>
std::size_t lay_out(std::span<const RequiredComponentConstructor> constructors, Visit&& visit) {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < constructors.size(); ++i) {
    const Layout layout = constructors[i].layout();
    offset = (offset + layout.align - 1) / layout.align * layout.align;
    visit(i, offset);
    offset += layout.size;
  }
  return offset;
}

}  // namespace

void PreparedRequiredValues::prepare() {
  std::size_t align = alignof(std::max_align_t);
  for (const RequiredComponentConstructor& constructor : constructors_)
    align = std::max(align, constructor.layout().align);
  const std::size_t size = lay_out(constructors_, [](std::size_t, std::size_t) {});
  if (size <= INLINE_BYTES && align <= alignof(std::max_align_t)) {
    block_ = inline_;
  } else {
    block_ = static_cast<std::byte*>(::operator new (size == 0 ? 1 : size, std::align_val_t{align}));
    heap_align_ = align;
  }
  try {
    (void)lay_out(constructors_, [&](std::size_t i, std::size_t offset) {
      constructors_[i].construct(block_ + offset);
      built_ = i + 1;
    });
  } catch (...) {
    release();
    heap_align_ = 0;
    built_ = 0;
    throw;
  }
}

void PreparedRequiredValues::release() noexcept {
  (void)lay_out(constructors_, [&](std::size_t i, std::size_t offset) {
    if (i >= stored_ && i < built_) constructors_[i].destroy_prepared(block_ + offset);
  });
  if (heap_align_ != 0) ::operator delete (block_, std::align_val_t{heap_align_});
}

void PreparedRequiredValues::store_values(Table& table, SparseSets& sparse_sets, Tick tick, TableRow row,
                                          Entity entity) {
  // `store` consumes the value, also when it fails: it counts as stored before the call.
  // The entity is in place by now: a sparse set that cannot grow for a value
  // would leave it without one, so the program ends instead.
  detail::or_end_program_on_bad_alloc([&] {
    (void)lay_out(constructors_, [&](std::size_t i, std::size_t offset) {
      stored_ = i + 1;
      constructors_[i].store(table, sparse_sets, tick, row, entity, block_ + offset);
    });
  });
}

}  // namespace kelvra_ecs
