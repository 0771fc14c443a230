#pragma once

// Provisional: replaced by the event systems of the asset-changed work.

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>

#include <string_view>

namespace kelvra_asset {

struct AssetEventSystems : kelvra_ecs::SystemSetBase<AssetEventSystems> {
  static constexpr std::string_view NAME = "AssetEventSystems";
};
struct AssetTrackingSystems : kelvra_ecs::SystemSetBase<AssetTrackingSystems> {
  static constexpr std::string_view NAME = "AssetTrackingSystems";
};

template <class A>
bool asset_events_condition(kelvra_ecs::Res<Assets<A>> assets) {
  return assets->has_pending_events();
}

template <class A>
void asset_events(kelvra_ecs::ResMut<Assets<A>> assets, kelvra_ecs::ResMut<kelvra_ecs::Messages<AssetEvent<A>>> messages) {
  messages->extend(assets->take_pending_events());
}

}  // namespace kelvra_asset
