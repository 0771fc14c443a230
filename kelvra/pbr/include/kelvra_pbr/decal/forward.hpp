#pragma once

// Forward decals, module kelvra_pbr::decal::forward.
//
// Built so far: `ForwardDecal`, the marker of an entity drawn as a decal over the surfaces behind
// it. The decal material extension and its plugin come with the extended materials.

namespace kelvra_pbr::decal::forward {

struct ForwardDecal {
  friend constexpr bool operator==(const ForwardDecal&, const ForwardDecal&) = default;
};

}  // namespace kelvra_pbr::decal::forward
