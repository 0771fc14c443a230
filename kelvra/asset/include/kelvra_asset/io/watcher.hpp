#pragma once

// Change watching of asset sources: the watcher interface, the change
// notification and the channel that carries them from a watcher to its
// source. No watcher exists yet, so no source ever receives an event.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kelvra_asset::io {

// A change watcher object; its source keeps it for as long as the source lives.
class AssetWatcher {
 public:
  AssetWatcher() = default;
  AssetWatcher(const AssetWatcher&) = delete;
  AssetWatcher& operator=(const AssetWatcher&) = delete;
  virtual ~AssetWatcher() = default;
};

// A change below a source's root.
struct AssetSourceEvent {
  enum class Kind : std::uint8_t { Added, Modified, Removed, Renamed };
  enum class Entry : std::uint8_t { Asset, Meta, Folder, Unknown };
  Kind kind = Kind::Modified;
  Entry entry = Entry::Unknown;
  // Relative to the source's root.
  std::string path;
  // The new path of a rename.
  std::string new_path;
};

namespace watcher_detail {
struct EventChannel {
  std::mutex lock;
  std::deque<AssetSourceEvent> events;
  bool receiver_alive = true;
};
}  // namespace watcher_detail

// The sending end of a source's event channel; copies send on the same channel.
class AssetSourceEventSender {
 public:
  explicit AssetSourceEventSender(std::shared_ptr<watcher_detail::EventChannel> channel) noexcept
      : channel_(std::move(channel)) {}
  // False when the receiving end is gone (the event is dropped).
  bool send(AssetSourceEvent event) const {
    std::lock_guard guard(channel_->lock);
    if (!channel_->receiver_alive) return false;
    channel_->events.push_back(std::move(event));
    return true;
  }

 private:
  std::shared_ptr<watcher_detail::EventChannel> channel_;
};

// The receiving end: unbounded, never blocks.
class AssetSourceEventReceiver {
 public:
  explicit AssetSourceEventReceiver(std::shared_ptr<watcher_detail::EventChannel> channel) noexcept
      : channel_(std::move(channel)) {}
  AssetSourceEventReceiver(AssetSourceEventReceiver&&) noexcept = default;
  AssetSourceEventReceiver& operator=(AssetSourceEventReceiver&&) noexcept = default;
  AssetSourceEventReceiver(const AssetSourceEventReceiver&) = delete;
  AssetSourceEventReceiver& operator=(const AssetSourceEventReceiver&) = delete;
  ~AssetSourceEventReceiver() {
    if (!channel_) return;
    std::lock_guard guard(channel_->lock);
    channel_->receiver_alive = false;
    channel_->events.clear();
  }

  [[nodiscard]] std::optional<AssetSourceEvent> try_recv() const {
    std::lock_guard guard(channel_->lock);
    if (channel_->events.empty()) return std::nullopt;
    AssetSourceEvent event = std::move(channel_->events.front());
    channel_->events.pop_front();
    return event;
  }

 private:
  std::shared_ptr<watcher_detail::EventChannel> channel_;
};

// A new unbounded channel of source events.
[[nodiscard]] inline std::pair<AssetSourceEventSender, AssetSourceEventReceiver> asset_source_event_channel() {
  auto channel = std::make_shared<watcher_detail::EventChannel>();
  return {AssetSourceEventSender(channel), AssetSourceEventReceiver(channel)};
}

}  // namespace kelvra_asset::io
