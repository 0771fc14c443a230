/*
 * Hands out asset indices, reusing freed ones under a new generation, and writes ids as text. An
 * index given to recycle waits in a queue until reserve takes it, raises its generation and
 * announces the reuse; take_announcement then yields that entry. The text functions ask an id for
 * its index first and fall back to its uuid.
 */
#include "kelvra_asset/id.hpp"

#include <fmt/format.h>

#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>

#include "unbounded_queue.hpp"

namespace kelvra_asset {

std::string AssetIndex::debug_string() const {
  return fmt::format("AssetIndex {{ generation: {}, index: {} }}", generation, index);
}

std::string InternalAssetId::debug_string() const {
  if (const AssetIndex* index = as_index()) return "Index(" + index->debug_string() + ")";
  // An id without an index holds a uuid, so the pointer is used unchecked.
  return "Uuid(" + as_uuid()->hyphenated() + ")";
}

namespace id_detail {

std::string typed_id_text(std::string_view type_path, const InternalAssetId& id) {
  if (const AssetIndex* index = id.as_index()) {
    return fmt::format("AssetId<{}>{{ index: {}, generation: {}}}", type_path, index->index,
                       index->generation);
  }
  return fmt::format("AssetId<{}>{{uuid: {}}}", type_path, id.as_uuid()->hyphenated());
}

void panic_type_mismatch(std::string_view target_type_path) {
  platform::base::panic(fmt::format(
      "The target AssetId<{}>'s TypeId does not match the TypeId of this UntypedAssetId", target_type_path));
}

}  // namespace id_detail

std::string UntypedAssetId::to_string() const {
  // Both halves are padded to 16 hex digits, so high 1 and low 2 can't read the same as another
  // split of the digits.
  const std::string type_text = fmt::format("TypeId(0x{:016x}{:016x})", type_id_.high, type_id_.low);
  if (const AssetIndex* index = id_.as_index()) {
    return fmt::format("UntypedAssetId {{ type_id: {}, index: {}, generation: {} }}", type_text, index->index,
                       index->generation);
  }
  return fmt::format("UntypedAssetId {{ type_id: {}, uuid: {} }}", type_text, id_.as_uuid()->hyphenated());
}

// The recycled queue holds freed indices waiting for reuse; the announcement
// queue tells the storage of each reuse, with its new generation.
struct AssetIndexAllocator::Queues {
  asset_queue::UnboundedQueue<AssetIndex> recycled;
  asset_queue::UnboundedQueue<AssetIndex> announcements;
};

AssetIndexAllocator::AssetIndexAllocator() : queues_(std::make_unique<Queues>()) {}

// Defaulted here, where Queues is a complete type, as its deletion needs.
AssetIndexAllocator::~AssetIndexAllocator() = default;

AssetIndex AssetIndexAllocator::reserve() {
  if (std::optional<AssetIndex> recycled = queues_->recycled.try_pop()) {
    // A recycled index 5 of generation 2 comes back as index 5 of generation 3, so ids kept from
    // before the reuse compare unequal.
    const AssetIndex reused{recycled->generation + 1, recycled->index};
    queues_->announcements.push(reused);
    // Raised after the push, with release order: a thread that acquires the new count finds the
    // entry already queued.
    announced_.fetch_add(1, std::memory_order_release);
    return reused;
  }
  // Fresh indices start at generation 0 and are not announced. Relaxed order is enough, since the
  // atomic addition alone keeps two callers from getting the same number.
  return AssetIndex{0, next_index_.fetch_add(1, std::memory_order_relaxed)};
}

void AssetIndexAllocator::recycle(AssetIndex index) { queues_->recycled.push(index); }

std::optional<AssetIndex> AssetIndexAllocator::take_announcement() {
  return queues_->announcements.try_pop();
}

}  // namespace kelvra_asset
