#pragma once

// Visibility ranges in the render world, module `kelvra_render::view::visibility::range`: the main
// world's `VisibilityRange` bands are deduplicated into one GPU buffer of four floats an entry, and
// every main-world entity with a band gets the index of its entry and whether it fades at all, so
// that the mesh shaders can dither the fading margins.
//
// GPU layout (shared with the mesh shaders): a tightly packed `array<vec4<f32>>`, entry i at byte
// 16 i, components (start of `start_margin`, end of `start_margin`, start of `end_margin`, end of
// `end_margin`). Bound as a storage array, or, on devices with fewer than four storage buffers per
// shader stage, as a uniform array of `VISIBILITY_RANGE_UNIFORM_BUFFER_SIZE` entries.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <platform/base/hash.hpp>

#include <kelvra_app/plugin.hpp>
#include <kelvra_camera/visibility/range.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <platform/vecmath/vec.hpp>

#include "kelvra_render/extract_param.hpp"
#include "kelvra_render/render_resource/buffer_vec.hpp"
#include "kelvra_render/sync_world.hpp"
#include "platform/buffer_layout/vecmath_types.hpp"

namespace platform::gpu {
struct Limits;
}  // namespace platform::gpu

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_render::view::visibility::range {

using kelvra_camera::visibility::range::VisibilityRange;

// The number of entries of the uniform array the mesh shaders read in uniform mode.
inline constexpr std::size_t VISIBILITY_RANGE_UNIFORM_BUFFER_SIZE = 64;

// Whether the ranges travel in a uniform array: the device offers fewer than four storage buffers
// per shader stage.
[[nodiscard]] bool visibility_ranges_use_uniform(const platform::gpu::Limits& limits) noexcept;

// Keys of the range table: bounds compared as floats (a NaN bound never matches, not even itself;
// -0 matches +0) and `use_aabb` compared; the hash covers the four bounds with every NaN hashed as
// one NaN and both zeros alike, so equal keys hash alike.
struct VisibilityRangeHash {
  [[nodiscard]] std::size_t operator()(const VisibilityRange& range) const noexcept;
};

// Whether a band has no fading margin: each margin's start equals its end (a NaN bound in a
// margin makes it fade).
[[nodiscard]] constexpr bool is_abrupt(const VisibilityRange& range) noexcept {
  return range.start_margin.start == range.start_margin.end && range.end_margin.start == range.end_margin.end;
}

// The render-world record of one main-world entity with a `VisibilityRange`.
struct RenderVisibilityEntityInfo {
  // The entity's entry in the buffer; never 65535.
  std::uint16_t buffer_index = 0;
  // The band does not fade, so no shader reads its entry. Also set for an entry the buffer cannot
  // hold (uniform mode, index 64 or more): its entity is then drawn without fading.
  bool is_abrupt = false;

  friend constexpr bool operator==(RenderVisibilityEntityInfo, RenderVisibilityEntityInfo) noexcept = default;
};

// Render-world resource: the distinct bands in one GPU buffer and every ranged entity's record.
// Starts empty and dirty, so the first write always makes a GPU buffer.
struct RenderVisibilityRanges {
  // One record per main-world entity that has a `VisibilityRange`.
  sync_world::MainEntityHashMap<RenderVisibilityEntityInfo> entities;
  // The entry of each distinct band. Bands with a NaN bound, which match no key, are left out:
  // each of them has an entry of its own.
  platform::base::HashMap<VisibilityRange, std::uint16_t, VisibilityRangeHash> range_to_index;
  // The entries, uploaded to a buffer for vertex, uniform and storage use (no label).
  render_resource::BufferVec<vecmath::Vec4> buffer;
  // The CPU copy changed since the last upload.
  bool buffer_dirty = true;

  RenderVisibilityRanges();

  // Empties the records, the table and the CPU copy (keeping their room; the GPU buffer stays) and
  // marks the copy dirty.
  void clear();

  // Records `entity`'s band: its entry is found, or appended as entry i = the number of entries
  // before it and stored as i modulo 65536 (65535 as 0). With `entry_limit`, an entry at or past the
  // limit is recorded as abrupt. Answers the record.
  RenderVisibilityEntityInfo insert(sync_world::MainEntity entity, const VisibilityRange& range,
                                    std::optional<std::size_t> entry_limit = std::nullopt);

  // The entity's record; none when it has no band.
  [[nodiscard]] const RenderVisibilityEntityInfo* get(sync_world::MainEntity entity) const noexcept {
    const auto it = entities.find(entity);
    return it == entities.end() ? nullptr : &it->second;
  }
};

// Adds `RenderVisibilityRanges` to the render sub-app (kept when present), `extract_visibility_ranges`
// to `ExtractSchedule` and `write_render_visibility_ranges` to `Render` in
// `RenderSystems::PrepareResourcesFlush`. Without a render sub-app it does nothing.
struct RenderVisibilityRangePlugin : kelvra_app::PluginBase<RenderVisibilityRangePlugin> {
  void build(kelvra_app::App& app) override;
};

using RangedEntityQuery = kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const VisibilityRange&>>;
using ChangedRangeQuery = kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::Changed<VisibilityRange>>;

// When a band was added, changed or removed since its last run, rebuilds the whole resource from
// every ranged main-world entity in query order, numbering the distinct bands from 0; otherwise it
// leaves last frame's contents. With a render device in uniform mode, entries past the uniform
// array are recorded as abrupt.
void extract_visibility_ranges(kelvra_ecs::ResMut<RenderVisibilityRanges> ranges,
                               std::optional<kelvra_ecs::Res<renderer::RenderDevice>> render_device,
                               Extract<RangedEntityQuery> ranged, Extract<ChangedRangeQuery> changed,
                               Extract<kelvra_ecs::RemovedComponents<VisibilityRange>> removed);

// When the resource is dirty, uploads its entries: in uniform mode exactly 64 (cut or padded with
// zero entries, records past them made abrupt), otherwise all of them and at least one zero entry.
void write_render_visibility_ranges(kelvra_ecs::Res<renderer::RenderDevice> render_device,
                                    kelvra_ecs::Res<renderer::RenderQueue> render_queue,
                                    kelvra_ecs::ResMut<RenderVisibilityRanges> ranges);

// The body of `write_render_visibility_ranges`.
void write_visibility_ranges(const renderer::RenderDevice& render_device,
                             const renderer::RenderQueue& render_queue, RenderVisibilityRanges& ranges);

}  // namespace kelvra_render::view::visibility::range

namespace kelvra_render::view::visibility {
using range::RenderVisibilityEntityInfo;
using range::RenderVisibilityRangePlugin;
using range::RenderVisibilityRanges;
}  // namespace kelvra_render::view::visibility
