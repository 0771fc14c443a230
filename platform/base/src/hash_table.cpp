#include "platform/base/hash_table.hpp"

namespace platform::base::hash_table::detail {

namespace {

// Control bytes: one per slot, at least one group, then a group of sentinels that the
// iterator's group-wide look-ahead may read.
std::size_t control_bytes(std::size_t capacity) noexcept {
  return (capacity > GROUP_WIDTH ? capacity : GROUP_WIDTH) + GROUP_WIDTH;
}

std::size_t block_align(const SlotOps& ops) noexcept {
  return ops.align > GROUP_WIDTH ? ops.align : GROUP_WIDTH;
}

std::size_t slots_offset(std::size_t capacity, const SlotOps& ops) noexcept {
  const std::size_t bytes = control_bytes(capacity);
  return (bytes + ops.align - 1) / ops.align * ops.align;
}

[[noreturn]] void too_large() { throw std::length_error("hash table: too many elements"); }

// Odd multipliers, one per number of groups (as a power of two).
struct ProbeMultipliers {
  std::uint64_t values[64];
};
constexpr ProbeMultipliers PROBE_MULTIPLIERS = [] {
  ProbeMultipliers table{};
  std::uint64_t state = 0x452821E638D01377ull;
  for (std::uint64_t& value : table.values) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    value = (z ^ (z >> 31)) | 1;
  }
  return table;
}();

}  // namespace

std::size_t capacity_for(std::size_t count) {
  if (count == 0) return 0;
  if (count <= GROUP_WIDTH / 2) return std::bit_ceil(count);
  if (count > std::numeric_limits<std::size_t>::max() / 4) too_large();
  std::size_t capacity = std::bit_ceil(count + count / 7 + 1);
  while (growth_of(capacity) < count) capacity *= 2;
  return capacity;
}

std::size_t find_first_free_further(const Core& core, std::size_t offset) noexcept {
  // The first slots of the groups, as in find_slot_further.
  const std::size_t last = group_mask(core.capacity) * GROUP_WIDTH;
  for (std::size_t stride = GROUP_WIDTH; stride <= last; stride += GROUP_WIDTH) {
    offset = (offset + stride) & last;
    const Mask free = Group(core.ctrl + offset).empty_or_deleted();
    if (free != 0) return offset + static_cast<std::size_t>(std::countr_zero(free));
  }
  return NOT_FOUND;
}

void allocate(Core& core, std::size_t capacity, const SlotOps& ops) {
  const std::size_t offset = slots_offset(capacity, ops);
  if (capacity > (std::numeric_limits<std::size_t>::max() / 2 - offset) / ops.size) too_large();
  auto* block = static_cast<std::byte*>(
      ::operator new(offset + capacity * ops.size, std::align_val_t{block_align(ops)}));
  core.ctrl = reinterpret_cast<Ctrl*>(block);
  core.slots = block + offset;
  core.capacity = capacity;
  const auto group_bits = static_cast<unsigned>(std::bit_width(capacity / (2 * GROUP_WIDTH)));
  core.probe_multiplier = group_bits == 0 ? 0 : PROBE_MULTIPLIERS.values[group_bits];
  core.probe_shift = group_bits == 0 ? 63 : 64 - group_bits;
  std::memset(core.ctrl, EMPTY, capacity);
  std::memset(core.ctrl + capacity, SENTINEL, control_bytes(capacity) - capacity);
  core.size = 0;
  core.growth_left = growth_of(capacity);
}

void deallocate(Core& core, const SlotOps& ops) noexcept {
  if (core.capacity == 0) return;
  ::operator delete(static_cast<void*>(core.ctrl), std::align_val_t{block_align(ops)});
}

namespace {

// The elements land all over the new storage, so they are moved in batches through three stages:
// a batch's hashes are taken and the groups where they start fetched; a batch later its slots are
// claimed, in the order one by one would claim them (so the layout is the same), and the claimed
// slots fetched; a batch later still the elements are moved. The misses of several batches
// overlap instead of following one another.
void move_in_batches(Core& core, Core& fresh, const SlotOps& ops, const void* table) {
  constexpr std::size_t BATCH = 32;
  struct Batch {
    std::size_t count = 0;
    std::size_t from[BATCH];
    std::size_t to[BATCH];
    std::uint64_t hashes[BATCH];
  };
  Batch batches[3];
  std::size_t next = 0;
  const auto gather = [&](Batch& batch) {
    batch.count = 0;
    for (; next < core.capacity && batch.count < BATCH; ++next) {
      if (core.ctrl[next] < 0) continue;
      const std::uint64_t hash = ops.hash(table, core.slots + next * ops.size);
      __builtin_prefetch(fresh.ctrl + home_group(fresh, hash) * GROUP_WIDTH);
      batch.from[batch.count] = next;
      batch.hashes[batch.count++] = hash;
    }
  };
  const auto claim = [&](Batch& batch) {
    for (std::size_t i = 0; i < batch.count; ++i) {
      const std::size_t index = find_first_free(fresh, batch.hashes[i]);
      fresh.ctrl[index] = tag_of(batch.hashes[i]);
      __builtin_prefetch(fresh.slots + index * ops.size, 1);
      batch.to[i] = index;
    }
  };
  gather(batches[0]);
  gather(batches[1]);
  claim(batches[0]);
  for (std::size_t k = 0; batches[k % 3].count != 0; ++k) {
    gather(batches[(k + 2) % 3]);
    claim(batches[(k + 1) % 3]);
    const Batch& batch = batches[k % 3];
    for (std::size_t i = 0; i < batch.count; ++i) {
      ops.relocate(fresh.slots + batch.to[i] * ops.size, core.slots + batch.from[i] * ops.size);
    }
  }
}

}  // namespace

void resize(Core& core, std::size_t capacity, const SlotOps& ops, const void* table) {
  Core fresh;
  allocate(fresh, capacity, ops);
  move_in_batches(core, fresh, ops, table);
  fresh.size = core.size;
  fresh.growth_left -= core.size;
  deallocate(core, ops);
  core = fresh;
}

std::size_t prepare_insert_without_growth(Core& core, std::uint64_t hash, const SlotOps& ops,
                                          const void* table, Ctrl& was) {
  std::size_t index = core.capacity == 0 ? NOT_FOUND : find_first_free(core, hash);
  // A tombstone is taken as it is; an empty slot only once the table has grown or been rebuilt.
  if (index == NOT_FOUND || core.ctrl[index] == EMPTY) {
    std::size_t capacity = core.capacity * 2;
    if (core.capacity == 0) {
      capacity = 1;
    } else if (core.capacity > GROUP_WIDTH && core.size * 32 <= core.capacity * 25) {
      // Mostly tombstones: rebuilt at the same capacity.
      capacity = core.capacity;
    }
    resize(core, capacity, ops, table);
    index = find_first_free(core, hash);
  }
  was = core.ctrl[index];
  if (was == EMPTY) --core.growth_left;
  ++core.size;
  core.ctrl[index] = tag_of(hash);
  return index;
}

void unclaim(Core& core, std::size_t index, Ctrl was) noexcept {
  core.ctrl[index] = was;
  if (was == EMPTY) ++core.growth_left;
  --core.size;
}

void erase_at(Core& core, std::size_t index) noexcept {
  --core.size;
  // A group with an empty slot never sent a lookup on to the next group, so the slot may
  // become empty; otherwise a tombstone keeps the sequences through it whole.
  if (group_mask(core.capacity) == 0 || Group(core.ctrl + (index & ~(GROUP_WIDTH - 1))).empty() != 0) {
    core.ctrl[index] = EMPTY;
    ++core.growth_left;
  } else {
    core.ctrl[index] = DELETED;
  }
}

void reset(Core& core) noexcept {
  if (core.capacity == 0) return;
  std::memset(core.ctrl, EMPTY, core.capacity);
  core.size = 0;
  core.growth_left = growth_of(core.capacity);
}

}  // namespace platform::base::hash_table::detail
