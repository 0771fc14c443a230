// The OIT layer buffers and the per-view settings uniform: made at render start-up, grown for the
// frame's OIT cameras, the settings written once per view.

#include "kelvra_core_pipeline/oit/buffers.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_ecs/error.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/oit/systems.hpp"

namespace kelvra_core_pipeline::oit {

namespace buffers_detail {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::oit";
constexpr platform::gpu::BufferUsages STORAGE_USAGE =
    platform::gpu::BufferUsages::STORAGE | platform::gpu::BufferUsages::COPY_DST;
constexpr std::uint64_t MIB = 1024ULL * 1024ULL;

using kelvra_render::render_resource::UntypedUninitBufferVec;
using kelvra_render::renderer::RenderDevice;
using kelvra_render::renderer::RenderQueue;

// Grows `buffer` to `needed` elements when it holds fewer; the old contents are not kept.
void grow(UntypedUninitBufferVec& buffer, std::uint64_t needed, const RenderDevice& device, std::string_view what) {
  if (buffer.capacity() >= needed) return;
  const auto start = std::chrono::steady_clock::now();
  buffer.reserve(static_cast<std::size_t>(needed), device);
  buffer.write_buffer(device);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  platform::log::trace(LOG_TARGET, "OIT {} buffer updated in {}ms with total size {} MiB", what, elapsed.count(),
                       buffer.capacity() * buffer.item_size() / MIB);
}

// The cameras whose layer count is 0 or below, warned about once while they stay so.
struct RejectedCameras {
  kelvra_ecs::EntityHashSet entities;
};

void init_oit_buffers(kelvra_ecs::Commands commands, kelvra_ecs::Res<RenderDevice> device,
                      kelvra_ecs::Res<RenderQueue> /*queue*/) {
  OitBuffers buffers;
  buffers.layers.set_label("oit_layers");
  buffers.layer_ids.set_label("oit_layer_ids");
  buffers.settings.set_label("oit_settings");
  buffers.layers.reserve(1, *device);
  buffers.layer_ids.reserve(1, *device);
  commands.insert_resource(std::move(buffers));
}

void prepare_oit_buffers(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<RenderDevice> device, kelvra_ecs::Res<RenderQueue> queue,
    kelvra_ecs::Query<std::tuple<const kelvra_render::camera::ExtractedCamera&, const OrderIndependentTransparencySettings&>,
                      std::tuple<kelvra_ecs::Changed<kelvra_render::camera::ExtractedCamera>,
                                 kelvra_ecs::Changed<OrderIndependentTransparencySettings>>>
        changed_cameras,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const OrderIndependentTransparencySettings&>> views,
    kelvra_ecs::ResMut<OitBuffers> buffers, kelvra_ecs::Local<RejectedCameras> rejected) {
  std::uint64_t max_pixels = 0;
  std::uint64_t max_layer_elements = 0;
  changed_cameras.for_each([&](const kelvra_render::camera::ExtractedCamera& camera,
                               const OrderIndependentTransparencySettings& settings) {
    if (!camera.target_pixel_size || !has_oit_layers(settings)) return;
    // Widened before multiplying: a target past 65,535 x 65,535 pixels does not wrap.
    const std::uint64_t pixels = std::uint64_t{camera.target_pixel_size->x} * camera.target_pixel_size->y;
    max_pixels = std::max(max_pixels, pixels);
    max_layer_elements = std::max(max_layer_elements, pixels * static_cast<std::uint64_t>(settings.layer_count));
  });
  grow(buffers->layers, max_layer_elements, *device, "layers");
  grow(buffers->layer_ids, max_pixels, *device, "layer ids");

  // A layer count of 0 or below can neither size a buffer nor compile a resolve: such a view is one
  // without OIT (no settings record, no offset), with one warning while it stays so.
  kelvra_ecs::EntityHashSet still_rejected;
  std::vector<std::pair<kelvra_ecs::Entity, OrderIndependentTransparencySettings>> accepted;
  views.for_each([&](kelvra_ecs::Entity entity, const OrderIndependentTransparencySettings& settings) {
    if (has_oit_layers(settings)) {
      accepted.emplace_back(entity, settings);
      return;
    }
    still_rejected.insert(entity);
    // An offset from a frame when the view had layers points at a record no longer written.
    commands.entity(entity).remove<OrderIndependentTransparencySettingsOffset>();
    if (!rejected->entities.contains(entity)) {
      platform::log::warn(LOG_TARGET,
                          "OrderIndependentTransparencySettings layer_count {} of view {} is not positive: the view "
                          "is drawn without order-independent transparency.",
                          settings.layer_count, entity);
    }
  });
  rejected->entities = std::move(still_rejected);

  auto writer = buffers->settings.get_writer(accepted.size(), *device, *queue);
  if (!writer) return;
  std::vector<std::pair<kelvra_ecs::Entity, OrderIndependentTransparencySettingsOffset>> offsets;
  offsets.reserve(accepted.size());
  for (const auto& [entity, settings] : accepted)
    offsets.emplace_back(entity, OrderIndependentTransparencySettingsOffset{writer->write(settings)});
  commands.queue_handled(kelvra_ecs::command::insert_batch<OrderIndependentTransparencySettingsOffset>(
                             std::move(offsets), kelvra_ecs::InsertPolicy::ReplaceExisting),
                         &kelvra_ecs::error::handler::warn);
}

}  // namespace buffers_detail

OitBuffers::OitBuffers()
    : layers(OIT_LAYER_SIZE, buffers_detail::STORAGE_USAGE), layer_ids(OIT_LAYER_ID_SIZE, buffers_detail::STORAGE_USAGE) {}

kelvra_ecs::SystemConfigs init_oit_buffers_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&buffers_detail::init_oit_buffers>());
}

kelvra_ecs::SystemConfigs prepare_oit_buffers_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&buffers_detail::prepare_oit_buffers>());
}

}  // namespace kelvra_core_pipeline::oit
