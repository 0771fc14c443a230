#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::base {

// A growable set of small indices, one bit each. Indices at or beyond the
// length read as absent; inserting one grows the set to hold it.
class FixedBitSet {
 public:
  FixedBitSet() = default;
  explicit FixedBitSet(std::size_t length) { grow(length); }

  // Number of bits the set can hold without growing.
  [[nodiscard]] std::size_t len() const noexcept { return length_; }
  // No member; stops at the first block holding one.
  [[nodiscard]] bool is_empty() const noexcept {
    for (auto block : blocks_) {
      if (block != 0) return false;
    }
    return true;
  }

  void grow(std::size_t length) {
    if (length <= length_) return;
    // The blocks first: a set whose growth cannot allocate keeps its length.
    blocks_.resize((length + 63) / 64, 0);
    length_ = length;
  }
  // Grows so that `index` fits; kept out of line so that the common insert
  // into a set of the right size stays a few instructions.
  [[gnu::noinline]] void grow_to_hold(std::size_t index) { grow(index + 1); }

  [[nodiscard]] bool contains(std::size_t index) const noexcept {
    return index < length_ && ((blocks_[index / 64] >> (index % 64)) & 1u) != 0;
  }

  [[gnu::always_inline]] void insert(std::size_t index) {
    if (index >= length_) [[unlikely]]
      grow_to_hold(index);
    blocks_[index / 64] |= std::uint64_t{1} << (index % 64);
  }

  // Adds `bits` to the 64 positions from `block` * 64 on.
  void insert_bits(std::size_t block, std::uint64_t bits) {
    if (bits == 0) return;
    const std::size_t highest = block * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
    if (highest >= length_) [[unlikely]]
      grow_to_hold(highest);
    blocks_[block] |= bits;
  }

  void remove(std::size_t index) noexcept {
    if (index < length_) blocks_[index / 64] &= ~(std::uint64_t{1} << (index % 64));
  }

  void set(std::size_t index, bool value) {
    if (value) {
      insert(index);
    } else {
      remove(index);
    }
  }

  // Inserts every index in [0, count).
  void insert_range(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) insert(i);
  }

  void clear() noexcept {
    // Most sets fit a word or two; clearing them in place beats the call
    // that a loop over the blocks would become.
    std::uint64_t* blocks = blocks_.data();
    const std::size_t n = blocks_.size();
    if (n <= 2) {
      if (n > 0) blocks[0] = 0;
      if (n > 1) blocks[1] = 0;
      return;
    }
    for (std::size_t i = 0; i < n; ++i) blocks[i] = 0;
  }

  [[nodiscard]] std::size_t count_ones() const noexcept {
    std::size_t count = 0;
    for (auto block : blocks_) count += static_cast<std::size_t>(std::popcount(block));
    return count;
  }

  void union_with(const FixedBitSet& other) {
    grow(other.length_);
    for (std::size_t i = 0; i < other.blocks_.size(); ++i) blocks_[i] |= other.blocks_[i];
  }

  void intersect_with(const FixedBitSet& other) noexcept {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      blocks_[i] &= i < other.blocks_.size() ? other.blocks_[i] : 0;
    }
  }

  void difference_with(const FixedBitSet& other) noexcept {
    const std::size_t n = blocks_.size() < other.blocks_.size() ? blocks_.size() : other.blocks_.size();
    for (std::size_t i = 0; i < n; ++i) blocks_[i] &= ~other.blocks_[i];
  }

  [[nodiscard]] bool is_disjoint(const FixedBitSet& other) const noexcept {
    const std::size_t n = blocks_.size() < other.blocks_.size() ? blocks_.size() : other.blocks_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if ((blocks_[i] & other.blocks_[i]) != 0) return false;
    }
    return true;
  }

  // True when every member of this set is also in `other`.
  [[nodiscard]] bool is_subset(const FixedBitSet& other) const noexcept {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::uint64_t theirs = i < other.blocks_.size() ? other.blocks_[i] : 0;
      if ((blocks_[i] & ~theirs) != 0) return false;
    }
    return true;
  }

  // Equality of membership; the lengths may differ.
  friend bool operator==(const FixedBitSet& a, const FixedBitSet& b) noexcept {
    return a.is_subset(b) && b.is_subset(a);
  }

  // Calls `visit(index)` for every member in increasing order.
  template <class F>
  void for_each_one(F&& visit) const {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      std::uint64_t block = blocks_[i];
      while (block != 0) {
        const int bit = std::countr_zero(block);
        visit(i * 64 + static_cast<std::size_t>(bit));
        block &= block - 1;
      }
    }
  }

  // Calls `visit(index)` for every index below `len()` that is not a member, from the highest down
  // to 0, so that a visit may swap-remove the element at `index` from a container the set indexes.
  template <class F>
  void for_each_zero_descending(F&& visit) const {
    if (length_ == 0) return;
    std::size_t block = (length_ - 1) / 64;
    // Bits of the last block at or past the length are not part of the set.
    const std::size_t used = length_ - block * 64;
    std::uint64_t mask = used == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << used) - 1;
    for (;;) {
      std::uint64_t zeros = ~blocks_[block] & mask;
      while (zeros != 0) {
        const int highest = 63 - std::countl_zero(zeros);
        visit(block * 64 + static_cast<std::size_t>(highest));
        zeros &= ~(std::uint64_t{1} << highest);
      }
      if (block == 0) return;
      --block;
      mask = ~std::uint64_t{0};
    }
  }

  [[nodiscard]] std::vector<std::size_t> ones() const {
    std::vector<std::size_t> members;
    for_each_one([&](std::size_t index) { members.push_back(index); });
    return members;
  }

  [[nodiscard]] const std::vector<std::uint64_t>& blocks() const noexcept { return blocks_; }

 private:
  std::vector<std::uint64_t> blocks_;
  std::size_t length_ = 0;
};

}  // namespace platform::base
