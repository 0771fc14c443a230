#pragma once

#include "kelvra_render/main_entity.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/hash.hpp>

#include <cstdint>

namespace kelvra_render::view {

// A view's identity across frames: the main-world entity it belongs to (for a camera view, the
// camera), an entity of its own within that (the placeholder when it has none, as for every camera
// view) and the index of a sub-view (0 for camera views).
struct RetainedViewEntity {
  sync_world::MainEntity main_entity{kelvra_ecs::PLACEHOLDER};
  kelvra_ecs::Entity auxiliary_entity = kelvra_ecs::PLACEHOLDER;
  std::uint32_t subview_index = 0;

  friend constexpr bool operator==(const RetainedViewEntity&, const RetainedViewEntity&) noexcept = default;
  // All three parts.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_combine(
        platform::base::hash_combine(platform::base::hash_u64(main_entity.entity.to_u64()), auxiliary_entity.to_u64()),
        subview_index);
  }
};

}  // namespace kelvra_render::view

namespace kelvra_render {
using view::RetainedViewEntity;
}  // namespace kelvra_render
