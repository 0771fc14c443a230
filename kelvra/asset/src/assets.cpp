/*
 * Keeps asset values in one growable array with a slot per asset index, without knowing their
 * type: destroying and relocating a value goes through `ops_`. The allocator announces new
 * indices, which flush_slow turns into Empty slots of the announced generation; release turns a
 * slot to Removed and gives its index back. A slot holds a live value only while it is Present,
 * and `present_count_` must change with each value destroyed here.
 */
#include "kelvra_asset/assets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <platform/base/panic.hpp>

namespace kelvra_asset {

// The standard text of a failure result that the caller required to be a success.
constexpr std::string_view ASSETS_UNWRAP_FAILED = "called `Result::unwrap()` on an `Err` value";

std::string InvalidGenerationError::debug_string() const {
  if (kind == Kind::Occupied) {
    return fmt::format("Occupied {{ index: {}, current_generation: {} }}", index.debug_string(),
                       current_generation);
  }
  return fmt::format("Removed {{ index: {} }}", index.debug_string());
}

namespace assets_detail {

void panic_add_failed(const InvalidGenerationError& error) {
  platform::base::panic(fmt::format("{}: {}", ASSETS_UNWRAP_FAILED, error.debug_string()));
}

// Hashes the upper 64 bits and mixes in the lower 64, so both halves count.
std::size_t UuidHash::operator()(const Uuid& uuid) const noexcept {
  const platform::base::UuidBits bits = uuid.as_u128();
  return static_cast<std::size_t>(platform::base::hash_combine(
      platform::base::hash_u64(static_cast<std::uint64_t>(bits >> 64)), static_cast<std::uint64_t>(bits)));
}

// The source is left with no block and zero counts, so its destructor frees nothing.
DenseStorageCore::DenseStorageCore(DenseStorageCore&& other) noexcept
    : ops_(other.ops_),
      data_(std::exchange(other.data_, nullptr)),
      len_(std::exchange(other.len_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      present_count_(std::exchange(other.present_count_, 0)),
      taken_(other.taken_),
      allocator_(other.allocator_) {}

DenseStorageCore& DenseStorageCore::operator=(DenseStorageCore&& other) noexcept {
  if (this != &other) {
    // This must come before `ops_` is replaced: the old values and their block need the old
    // operations and alignment.
    destroy_all();
    ops_ = other.ops_;
    data_ = std::exchange(other.data_, nullptr);
    len_ = std::exchange(other.len_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    present_count_ = std::exchange(other.present_count_, 0);
    taken_ = other.taken_;
    allocator_ = other.allocator_;
  }
  return *this;
}

DenseStorageCore::~DenseStorageCore() { destroy_all(); }

void DenseStorageCore::destroy_all() noexcept {
  if (data_ == nullptr) return;
  for (std::uint32_t slot = 0; slot < len_; ++slot) {
    EntryHeader* entry = at(slot);
    if (entry->state == EntryState::Present) ops_->destroy(entry);
  }
  ::operator delete(data_, std::align_val_t(ops_->align));
  data_ = nullptr;
  len_ = capacity_ = present_count_ = 0;
}

void DenseStorageCore::flush_slow() {
  const std::uint32_t next = allocator_->next_index();
  // Slots must exist before announcements are written to them. With 3 slots and a next index of 5,
  // slots 3 and 4 are added.
  if (next > len_) grow(next);
  while (std::optional<AssetIndex> announced = allocator_->take_announcement()) {
    ++taken_;
    check_write(announced->index);
    EntryHeader* entry = at(announced->index);
    // A value still in the slot belongs to an earlier generation and ends here.
    if (entry->state == EntryState::Present) {
      ops_->destroy(entry);
      --present_count_;
    }
    entry->generation = announced->generation;
    entry->state = EntryState::Empty;
  }
}

void DenseStorageCore::grow(std::uint32_t len) {
  if (len > capacity_) {
    const std::size_t doubled = static_cast<std::size_t>(capacity_) * 2;
    // Doubles, with a minimum of 8 and a cap at UINT32_MAX: from 8, a need of 9 gives 16 and a
    // need of 40 gives 40. The doubling is done in size_t before the cap.
    const auto capacity = static_cast<std::uint32_t>(
        std::min<std::size_t>(std::max<std::size_t>({doubled, len, 8}), UINT32_MAX));
    auto* data = static_cast<std::byte*>(
        ::operator new(static_cast<std::size_t>(capacity) * ops_->stride, std::align_val_t(ops_->align)));
    for (std::uint32_t slot = 0; slot < len_; ++slot) {
      EntryHeader* from = at(slot);
      auto* to =
          ::new (static_cast<void*>(data + static_cast<std::size_t>(slot) * ops_->stride)) EntryHeader(*from);
      // The old block is freed without destroying its values, so relocate must leave nothing alive
      // in `from`.
      if (from->state == EntryState::Present) ops_->relocate(to, from);
    }
    if (data_ != nullptr) ::operator delete(data_, std::align_val_t(ops_->align));
    data_ = data;
    capacity_ = capacity;
  }
  // Slots past `len_` are raw memory even when the capacity sufficed, so each needs a header.
  for (std::uint32_t slot = len_; slot < len; ++slot) {
    ::new (static_cast<void*>(data_ + static_cast<std::size_t>(slot) * ops_->stride)) EntryHeader{};
  }
  len_ = len;
}

bool DenseStorageCore::release(AssetIndex index) {
  check_write(index.index);
  EntryHeader* entry = at(index.index);
  // A second release or a stale generation stops here, so the index is not recycled twice.
  if (entry->state == EntryState::Removed || entry->generation != index.generation) return false;
  const bool had_value = entry->state == EntryState::Present;
  if (had_value) {
    ops_->destroy(entry);
    --present_count_;
  }
  entry->state = EntryState::Removed;
  allocator_->recycle(index);
  // False also for an Empty slot, although its index was recycled.
  return had_value;
}

void DenseStorageCore::panic_out_of_range(std::uint32_t slot) const {
  platform::base::panic(fmt::format("index out of bounds: the len is {} but the index is {}", len_, slot));
}

}  // namespace assets_detail
}  // namespace kelvra_asset
