#include "kelvra_ecs/storage/blob_vec.hpp"

#include "storage/storage_memory.hpp"

#include <platform/base/panic.hpp>

#include <algorithm>

namespace kelvra_ecs {

namespace mem = storage_memory;

// ---------------------------------------------------------------- BlobVec

BlobVec::BlobVec(const ValueOps& ops, std::size_t capacity)
    : ops_(ops), stride_(mem::item_stride(ops.layout)), data_(mem::dangling(ops.layout.align)) {
  if (stride_ == 0) {
    capacity_ = std::numeric_limits<std::size_t>::max();
  } else if (capacity != 0) {
    grow_exact(capacity);
  }
}

BlobVec::~BlobVec() { release(); }

BlobVec::BlobVec(BlobVec&& other) noexcept
    : ops_(other.ops_),
      stride_(other.stride_),
      data_(other.data_),
      len_(other.len_),
      capacity_(other.capacity_) {
  other.data_ = mem::dangling(ops_.layout.align);
  other.len_ = 0;
  other.capacity_ = stride_ == 0 ? std::numeric_limits<std::size_t>::max() : 0;
}

BlobVec& BlobVec::operator=(BlobVec&& other) noexcept {
  if (this != &other) {
    release();
    ops_ = other.ops_;
    stride_ = other.stride_;
    data_ = std::exchange(other.data_, mem::dangling(other.ops_.layout.align));
    len_ = std::exchange(other.len_, 0);
    capacity_ = std::exchange(other.capacity_, stride_ == 0 ? std::numeric_limits<std::size_t>::max() : 0);
  }
  return *this;
}

void BlobVec::release() noexcept {
  clear();
  if (stride_ != 0 && capacity_ != 0) mem::deallocate(data_);
  data_ = mem::dangling(ops_.layout.align);
  capacity_ = stride_ == 0 ? std::numeric_limits<std::size_t>::max() : 0;
}

void BlobVec::reserve(std::size_t additional) {
  if (capacity_ - len_ >= additional) return;
  grow_exact(std::max(len_ + additional - capacity_, capacity_));
}

void BlobVec::grow_exact(std::size_t additional) {
  if (additional > std::numeric_limits<std::size_t>::max() - capacity_)
    platform::base::panic("capacity overflow");
  const std::size_t new_capacity = capacity_ + additional;
  const std::size_t bytes = mem::array_bytes(new_capacity, stride_, ops_.layout.align);
  if (bytes == 0) {
    capacity_ = new_capacity;
    return;
  }
  std::byte* old = capacity_ == 0 ? nullptr : data_;
  std::byte* block = mem::try_grow(old, len_, stride_, bytes, ops_);
  if (block == nullptr) mem::handle_alloc_error(bytes, ops_.layout.align);
  data_ = block;
  capacity_ = new_capacity;
}

void BlobVec::replace_unchecked(std::size_t index, void* src) noexcept {
  void* slot = get_unchecked(index);
  ops_.drop_value(slot);
  blob_detail::move_value(ops_, stride_, slot, src);
}

void BlobVec::swap_remove_and_forget_unchecked(std::size_t index, void* dst) noexcept {
  const std::size_t last = len_ - 1;
  blob_detail::move_value(ops_, stride_, dst, get_unchecked(index));
  if (index != last) blob_detail::move_value(ops_, stride_, get_unchecked(index), get_unchecked(last));
  len_ = last;
}

void BlobVec::swap_remove_and_drop_unchecked(std::size_t index) noexcept {
  const std::size_t last = len_ - 1;
  ops_.drop_value(get_unchecked(index));
  if (index != last) blob_detail::move_value(ops_, stride_, get_unchecked(index), get_unchecked(last));
  len_ = last;
}

void BlobVec::clear() noexcept {
  const std::size_t len = std::exchange(len_, 0);
  if (ops_.drop == nullptr) return;
  for (std::size_t i = 0; i < len; ++i) ops_.drop(get_unchecked(i));
}

// ---------------------------------------------------------------- BlobArray

BlobArray::BlobArray(const ValueOps& ops)
    : data_(mem::dangling(ops.layout.align)), stride_(mem::item_stride(ops.layout)), ops_(ops) {}

BlobArray::~BlobArray() {
  if (stride_ != 0 && data_ != mem::dangling(ops_.layout.align)) mem::deallocate(data_);
}

BlobArray::BlobArray(BlobArray&& other) noexcept
    : data_(std::exchange(other.data_, mem::dangling(other.ops_.layout.align))),
      stride_(other.stride_),
      ops_(other.ops_) {}

BlobArray& BlobArray::operator=(BlobArray&& other) noexcept {
  if (this != &other) {
    if (stride_ != 0 && data_ != mem::dangling(ops_.layout.align)) mem::deallocate(data_);
    ops_ = other.ops_;
    stride_ = other.stride_;
    data_ = std::exchange(other.data_, mem::dangling(other.ops_.layout.align));
  }
  return *this;
}

bool BlobArray::realloc(std::size_t len, std::size_t new_capacity) {
  if (stride_ == 0) return true;
  const std::size_t bytes = mem::array_bytes(new_capacity, stride_, ops_.layout.align);
  if (bytes == 0) return true;
  std::byte* old = data_ == mem::dangling(ops_.layout.align) ? nullptr : data_;
  std::byte* block = mem::try_grow(old, len, stride_, bytes, ops_);
  if (block == nullptr) return false;
  data_ = block;
  return true;
}

void BlobArray::drop_range(std::size_t len) noexcept {
  if (ops_.drop == nullptr) return;
  for (std::size_t i = 0; i < len; ++i) ops_.drop(get_unchecked(i));
}

}  // namespace kelvra_ecs
