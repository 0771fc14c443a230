#pragma once

// The load-failure messages (module kelvra_asset::event): one per asset type, written by that
// type's failure notifier, and one for every type, written by the internal-event handler.

#include <kelvra_asset/errors.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_asset/path.hpp>

namespace kelvra_asset {

// A load of an asset of type A failed.
template <class A>
struct AssetLoadFailedEvent {
  AssetId<A> id;
  AssetPath path;
  AssetLoadError error;
};

// A load of an asset of any type failed.
struct UntypedAssetLoadFailedEvent {
  UntypedAssetId id;
  AssetPath path;
  AssetLoadError error;
};

}  // namespace kelvra_asset
