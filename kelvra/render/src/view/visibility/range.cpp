#include "kelvra_render/view/visibility/range.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <platform/base/hash.hpp>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/gpu/types.hpp"

namespace kelvra_render::view::visibility::range {

namespace range_detail {

// The storage buffers per shader stage a device needs for the ranges to be bound as storage.
constexpr std::uint32_t MIN_STORAGE_BUFFERS = 4;

// The index 65535 is kept free for "no range"; an entry that would get it takes 0.
constexpr std::uint16_t NO_INDEX = std::numeric_limits<std::uint16_t>::max();

// A bound's bits with every NaN as one NaN and -0 as +0, so bounds that compare equal hash alike.
std::uint32_t canonical_bits(float bound) noexcept {
  if (std::isnan(bound)) return 0x7FC0'0000U;
  if (bound == 0.0F) return 0;
  return std::bit_cast<std::uint32_t>(bound);
}

bool has_nan(const VisibilityRange& range) noexcept {
  return std::isnan(range.start_margin.start) || std::isnan(range.start_margin.end) ||
         std::isnan(range.end_margin.start) || std::isnan(range.end_margin.end);
}

}  // namespace range_detail

bool visibility_ranges_use_uniform(const platform::gpu::Limits& limits) noexcept {
  return limits.max_storage_buffers_per_shader_stage < range_detail::MIN_STORAGE_BUFFERS;
}

std::size_t VisibilityRangeHash::operator()(const VisibilityRange& range) const noexcept {
  const std::uint64_t start = (std::uint64_t{range_detail::canonical_bits(range.start_margin.start)} << 32) |
                              range_detail::canonical_bits(range.start_margin.end);
  const std::uint64_t end = (std::uint64_t{range_detail::canonical_bits(range.end_margin.start)} << 32) |
                            range_detail::canonical_bits(range.end_margin.end);
  return static_cast<std::size_t>(platform::base::hash_combine(platform::base::hash_u64(start), end));
}

RenderVisibilityRanges::RenderVisibilityRanges()
    : buffer(platform::gpu::BufferUsages::VERTEX | platform::gpu::BufferUsages::UNIFORM |
             platform::gpu::BufferUsages::STORAGE) {}

void RenderVisibilityRanges::clear() {
  kelvra_ecs::clear_keeping_room(entities);
  kelvra_ecs::clear_keeping_room(range_to_index);
  buffer.clear();
  buffer_dirty = true;
}

RenderVisibilityEntityInfo RenderVisibilityRanges::insert(sync_world::MainEntity entity,
                                                          const VisibilityRange& range,
                                                          std::optional<std::size_t> entry_limit) {
  std::size_t entry = 0;
  std::uint16_t index = 0;
  if (const auto found = range_to_index.find(range); found != range_to_index.end()) {
    index = found->second;
    // The entry itself, unless 65535 or more distinct bands made the indices wrap.
    entry = index;
  } else {
    entry = buffer.len();
    buffer.push(vecmath::Vec4{range.start_margin.start, range.start_margin.end, range.end_margin.start,
                              range.end_margin.end});
    const auto wrapped = static_cast<std::uint16_t>(entry & 0xFFFFU);
    index = wrapped == range_detail::NO_INDEX ? 0 : wrapped;
    // A band with a NaN bound matches no key, not even itself, so it is never looked up again: it
    // stays out of the table, whose lookups require every key to find itself.
    if (!range_detail::has_nan(range)) range_to_index.emplace(range, index);
  }
  RenderVisibilityEntityInfo info{.buffer_index = index, .is_abrupt = is_abrupt(range)};
  if (entry_limit && entry >= *entry_limit) info.is_abrupt = true;
  entities.insert_or_assign(entity, info);
  return info;
}

void RenderVisibilityRangePlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  render_app->init_resource<RenderVisibilityRanges>();
  render_app->add_systems(ExtractSchedule{}, into_system<&extract_visibility_ranges>());
  render_app->add_systems(Render{}, into_configs(into_system<&write_render_visibility_ranges>())
                                        .in_set(RenderSystems(RenderSystems::PrepareResourcesFlush)));
}

void extract_visibility_ranges(kelvra_ecs::ResMut<RenderVisibilityRanges> ranges,
                               std::optional<kelvra_ecs::Res<renderer::RenderDevice>> render_device,
                               Extract<RangedEntityQuery> ranged, Extract<ChangedRangeQuery> changed,
                               Extract<kelvra_ecs::RemovedComponents<VisibilityRange>> removed) {
  if (changed->is_empty() && removed->is_empty()) return;
  removed->clear();
  std::optional<std::size_t> entry_limit;
  if (render_device && visibility_ranges_use_uniform((*render_device)->limits())) {
    entry_limit = VISIBILITY_RANGE_UNIFORM_BUFFER_SIZE;
  }
  RenderVisibilityRanges& table = ranges.get_mut();
  table.clear();
  ranged->for_each([&](kelvra_ecs::Entity entity, const VisibilityRange& range) {
    table.insert(sync_world::MainEntity{entity}, range, entry_limit);
  });
}

void write_render_visibility_ranges(kelvra_ecs::Res<renderer::RenderDevice> render_device,
                                    kelvra_ecs::Res<renderer::RenderQueue> render_queue,
                                    kelvra_ecs::ResMut<RenderVisibilityRanges> ranges) {
  if (!ranges->buffer_dirty) return;
  write_visibility_ranges(*render_device, *render_queue, ranges.get_mut());
}

void write_visibility_ranges(const renderer::RenderDevice& render_device,
                             const renderer::RenderQueue& render_queue, RenderVisibilityRanges& ranges) {
  if (!ranges.buffer_dirty) return;
  render_resource::BufferVec<vecmath::Vec4>& buffer = ranges.buffer;
  if (visibility_ranges_use_uniform(render_device.limits())) {
    constexpr std::size_t SIZE = VISIBILITY_RANGE_UNIFORM_BUFFER_SIZE;
    if (buffer.len() > SIZE) {
      // The shaders' array holds the first entries only: the entities of the others are drawn
      // without fading rather than read past its end.
      for (auto& [entity, info] : ranges.entities) {
        if (info.buffer_index >= SIZE) info.is_abrupt = true;
      }
      buffer.truncate(SIZE);
    }
    while (buffer.len() < SIZE) buffer.push(vecmath::Vec4{0.0F, 0.0F, 0.0F, 0.0F});
  } else if (buffer.is_empty()) {
    buffer.push(vecmath::Vec4{0.0F, 0.0F, 0.0F, 0.0F});
  }
  buffer.write_buffer(render_device, render_queue);
  ranges.buffer_dirty = false;
}

}  // namespace kelvra_render::view::visibility::range
