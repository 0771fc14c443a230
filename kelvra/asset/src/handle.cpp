/*
 * Reports the end of strong asset handles through a queue shared by senders and receivers. A
 * provider makes one DropChannel for its notifier and its own receiving end, and get_handle passes
 * that notifier into the StrongHandle it builds. The handle's destructor sends a DropEvent, which
 * a receiving end takes with try_recv. DropQueue's constructors, assignment and destructor keep
 * the channel's receiver count, which send reads before it pushes.
 */
#include "kelvra_asset/handle.hpp"

#include "kelvra_asset/path.hpp"

#include <atomic>

#include "unbounded_queue.hpp"

namespace kelvra_asset {

namespace handle_detail {

// The queue of one asset type's drop events and the number of receiving ends
// still alive: with none left, sends are dropped instead of piling up.
struct DropChannel {
  asset_queue::UnboundedQueue<DropEvent> queue;
  std::atomic<std::size_t> receivers{0};
};

// For a pathless handle of type Image with index 3 in generation 0 this gives
// "StrongHandle<Image>{ id: Index(AssetIndex { generation: 0, index: 3 }), path: None }".
std::string strong_debug_text(std::string_view short_type_name, const StrongHandle& handle) {
  std::string out = "StrongHandle<";
  out += short_type_name;
  out += ">{ id: ";
  out += handle.id().internal().debug_string();
  out += ", path: ";
  if (const AssetPath* path = handle.path().get()) {
    out += "Some(";
    out += path->to_string();
    out += ")";
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

std::string uuid_debug_text(std::string_view short_type_name, const Uuid& uuid) {
  std::string out = "UuidHandle<";
  out += short_type_name;
  out += ">(";
  out += uuid.hyphenated();
  out += ")";
  return out;
}

}  // namespace handle_detail

bool DropNotifier::send(const DropEvent& event) const {
  if (channel_->receivers.load(std::memory_order_acquire) == 0) return false;
  channel_->queue.push(event);
  return true;
}

DropQueue::DropQueue(std::shared_ptr<handle_detail::DropChannel> channel) : channel_(std::move(channel)) {
  channel_->receivers.fetch_add(1, std::memory_order_relaxed);
}

// Delegates so that the copy is counted: its destructor takes one off the count, whichever way it
// was made.
DropQueue::DropQueue(const DropQueue& other) : DropQueue(other.channel_) {}

DropQueue& DropQueue::operator=(const DropQueue& other) {
  // Two ends of the same channel leave the count as it is. Otherwise `copy` counts itself on the
  // new channel, and after the swap its destructor takes one off the old.
  if (channel_ != other.channel_) {
    DropQueue copy(other);
    std::swap(channel_, copy.channel_);
  }
  return *this;
}

DropQueue::~DropQueue() {
  // An end without a channel has no count to give back.
  if (channel_) channel_->receivers.fetch_sub(1, std::memory_order_release);
}

std::optional<DropEvent> DropQueue::try_recv() const { return channel_->queue.try_pop(); }

StrongHandle::~StrongHandle() {
  // With the storage and every provider of the type gone nobody reads the
  // event: the failed send is ignored.
  (void)drop_notifier_.send(DropEvent{id_.internal(), server_managed_});
}

AssetHandleProvider::AssetHandleProvider(TypeId type_id, std::shared_ptr<AssetIndexAllocator> allocator)
    : AssetHandleProvider(std::make_shared<handle_detail::DropChannel>(), type_id, std::move(allocator)) {}

// The provider's own drop_queue_ counts as a receiver, so events are queued while it lives, even
// with no other receiving end.
AssetHandleProvider::AssetHandleProvider(std::shared_ptr<handle_detail::DropChannel> channel, TypeId type_id,
                                         std::shared_ptr<AssetIndexAllocator> allocator)
    : drop_notifier_(channel), drop_queue_(channel), allocator_(std::move(allocator)), type_id_(type_id) {}

// Makes a new StrongHandle on each call, even for an id that has one already; each sends its own
// event when destroyed.
std::shared_ptr<StrongHandle> AssetHandleProvider::get_handle(InternalAssetId id, bool server_managed,
                                                              std::shared_ptr<const AssetPath> path,
                                                              MetaTransformFn meta_transform) const {
  return std::make_shared<StrongHandle>(UntypedAssetId(type_id_, id), server_managed, std::move(path),
                                        std::move(meta_transform), drop_notifier_);
}

std::shared_ptr<StrongHandle> AssetHandleProvider::reserve_handle_internal(
    bool server_managed, std::shared_ptr<const AssetPath> path, MetaTransformFn meta_transform) const {
  return get_handle(InternalAssetId(allocator_->reserve()), server_managed, std::move(path),
                    std::move(meta_transform));
}

}  // namespace kelvra_asset
