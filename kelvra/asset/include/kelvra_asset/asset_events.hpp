#pragma once

#include <kelvra_asset/asset_changed.hpp>
#include <kelvra_asset/assets.hpp>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>
#include <kelvra_ecs/system/system_param.hpp>

#include <optional>
#include <string_view>
#include <vector>

// The per-frame systems of every asset type A, and the sets they run in:
//
//   PreUpdate,  AssetTrackingSystems  track_assets<A> releases the assets
//                                      whose last strong handle was dropped
//   PostUpdate, AssetEventSystems      asset_events<A> publishes what the
//                                      storage recorded during the frame
//
// Systems that must see a frame's AssetEvent messages of A order themselves
// after AssetEventSystems.
namespace kelvra_asset {

// The set holding the drop-tracking system of every asset type.
struct AssetTrackingSystems : kelvra_ecs::SystemSetBase<AssetTrackingSystems> {
  static constexpr std::string_view NAME = "AssetTrackingSystems";
};

// The set holding the event system of every asset type.
struct AssetEventSystems : kelvra_ecs::SystemSetBase<AssetEventSystems> {
  static constexpr std::string_view NAME = "AssetEventSystems";
};

namespace asset_events_detail {

// Brings the change record up to date with `events`, oldest first, at `tick`.
template <class A>
void record_changes(AssetChanges<A>& changes, const std::vector<AssetEvent<A>>& events,
                    kelvra_ecs::Tick tick) {
  for (const AssetEvent<A>& event : events) {
    switch (event.kind) {
      case AssetEventKind::Added:
      case AssetEventKind::Modified:
        changes.insert(event.id, tick);
        break;
      case AssetEventKind::Removed:
      case AssetEventKind::Unused:
        changes.remove(event.id);
        break;
      case AssetEventKind::LoadedWithDependencies:
        break;
    }
  }
}

}  // namespace asset_events_detail

// Publishes every event the storage of A recorded since the last run, in
// recording order, as one batch of AssetEvent messages of A, and leaves the
// storage's list empty. When the change record of A exists, it first records
// each Added or Modified asset at this run's tick and forgets each Removed or
// Unused one. Runs under asset_events_condition<A>.
template <class A>
void asset_events(kelvra_ecs::ResMut<Assets<A>> assets, kelvra_ecs::MessageWriter<AssetEvent<A>> messages,
                  std::optional<kelvra_ecs::ResMut<AssetChanges<A>>> changes,
                  kelvra_ecs::SystemChangeTick ticks) {
  const std::vector<AssetEvent<A>>& pending = assets.get().pending_events();
  if (changes && !pending.empty())
    asset_events_detail::record_changes(changes->get_mut(), pending, ticks.this_run());
  Assets<A>& storage = assets.get_mut();
  messages.write_batch(storage.pending_events());
  // Empties the list and keeps its room for the next frame's events.
  storage.drain_pending_events([](const AssetEvent<A>&) noexcept {});
}

// The run condition of asset_events<A>: whether the storage of A recorded
// anything since the event system last ran.
template <class A>
[[nodiscard]] bool asset_events_condition(kelvra_ecs::Res<Assets<A>> assets) {
  return assets->has_pending_events();
}

}  // namespace kelvra_asset
