/*
 * Copies textures and storage buffers from the GPU back to the CPU and delivers the bytes to the
 * main world as `ReadbackComplete` events. `prepare_buffers` turns the extracted `Readback`
 * components into `pending_copies`, each with a buffer from the pool. `submit_readback_commands`
 * records their copies, then `map_readback_buffers` maps the buffers and moves the entries to
 * `awaiting_data`. A finished mapping sends a message through its entry's channel, which
 * `deliver_readbacks` polls during extraction. The copies must be recorded between preparing and
 * mapping, since mapping empties `pending_copies`.
 */
#include "kelvra_render/gpu_readback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/extract_component.hpp"
#include "kelvra_render/main_world.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_system.hpp"
#include "kelvra_render/storage.hpp"
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "platform/gpu/bits.hpp"

// Every frame each render twin gets a fresh copy, visible or not.
template <>
struct kelvra_render::extract_component::ExtractComponent<kelvra_render::gpu_readback::Readback>
    : CopyExtractComponent<kelvra_render::gpu_readback::Readback> {};

namespace kelvra_render::gpu_readback {

namespace gpu_readback_detail {

namespace gpu = platform::gpu;

// Buffer copies and mappings go in steps of this many bytes.
constexpr std::uint64_t COPY_BUFFER_ALIGNMENT = 4;
// Readback buffers are sized in 32-bit texel arithmetic: 4 GiB and above is refused.
constexpr std::uint64_t MAX_TEXTURE_READBACK_BYTES = std::uint64_t{1} << 32;

// Depth24Plus, Depth24PlusStencil8, Depth32FloatStencil8 and NV12 have no bytes per pixel at all
// (the image module's rule stops at them).
bool has_byte_layout(gpu::TextureFormat format) {
  using F = gpu::TextureFormat;
  return format != F::Depth24Plus && format != F::Depth24PlusStencil8 && format != F::Depth32FloatStencil8 &&
         format != F::NV12;
}

// Bytes per pixel of a format with one; none for those without a byte layout and for
// block-compressed formats.
std::optional<std::uint32_t> readback_pixel_size(gpu::TextureFormat format) {
  // Has to come before the `pixel_size` call, which is not to be asked about these formats.
  if (!has_byte_layout(format)) return std::nullopt;
  const auto size = kelvra_image::image::pixel_size(format);
  if (!size) return std::nullopt;
  return *size;
}

// Rounds a row up to a multiple of the row alignment. With an alignment of 256, 100 pixels of 4
// bytes make 400 bytes, and (400 + 255) / 256 gives 2 steps, so 512 bytes; a row of exactly 512
// stays 512.
std::uint64_t padded_bytes_per_row(std::uint64_t width, std::uint64_t pixel_size) {
  const std::uint64_t unpadded = width * pixel_size;
  return (unpadded + COPY_BYTES_PER_ROW_ALIGNMENT - 1) / COPY_BYTES_PER_ROW_ALIGNMENT *
         COPY_BYTES_PER_ROW_ALIGNMENT;
}

std::string send_error_text(kelvra_tasks::SendErrorKind kind) {
  return kind == kelvra_tasks::SendErrorKind::Full ? "sending on a full channel"
                                                   : "sending on a closed channel";
}

GpuReadback new_readback(kelvra_ecs::Entity entity, GpuReadbackSource source,
                         render_resource::Buffer buffer) {
  // One slot is enough, as a mapping's callback sends a single message. The readback keeps the
  // receiver and a sender, and the callback later gets its own copy of the sender.
  auto [sender, receiver] = kelvra_tasks::bounded<ReadbackMessage>(1);
  return GpuReadback{entity, std::move(source), std::move(buffer), std::move(receiver), std::move(sender)};
}

}  // namespace gpu_readback_detail

namespace rd = gpu_readback_detail;

Readback Readback::texture(kelvra_asset::Handle<kelvra_image::image::Image> image) {
  return Readback{ImageAsset{std::move(image)}};
}

// No range stands for the whole buffer, whose size is looked up only when the readback is made.
Readback Readback::buffer(kelvra_asset::Handle<storage::ShaderStorageBuffer> buffer) {
  return Readback{BufferAsset{std::move(buffer), std::nullopt}};
}

// The range is stored unchecked, as only a handle is at hand here. `make_buffer_readback` tests it
// later and panics if it runs past the end.
Readback Readback::buffer_range(kelvra_asset::Handle<storage::ShaderStorageBuffer> buffer,
                                std::uint64_t start, std::uint64_t size) {
  return Readback{BufferAsset{std::move(buffer), ReadbackRange{start, size}}};
}

// ---- The pool ----------------------------------------------------------------------------------

render_resource::Buffer GpuReadbackBufferPool::get(const renderer::RenderDevice& device, std::uint64_t size) {
  // Buffers are pooled by exact size: a request for 512 bytes does not take a free buffer of 1024.
  // Indexing creates an empty list for a new size, which the `push_back` below then fills.
  std::vector<GpuReadbackBuffer>& list = buffers_by_size_[size];
  for (GpuReadbackBuffer& entry : list) {
    if (entry.in_use) continue;
    entry.in_use = true;
    entry.idle_frames = 0;
    return entry.buffer;
  }
  platform::gpu::BufferDescriptor descriptor;
  descriptor.label = std::string(READBACK_BUFFER_LABEL);
  descriptor.size = size;
  // WebGPU allows `MAP_READ` to be combined with `COPY_DST` only, so these buffers serve purely as
  // copy targets that the CPU reads.
  descriptor.usage = platform::gpu::BufferUsages::MAP_READ | platform::gpu::BufferUsages::COPY_DST;
  descriptor.mapped_at_creation = false;
  list.push_back(GpuReadbackBuffer{or_panic(device.create_buffer(descriptor)), 0, true});
  return list.back().buffer;
}

// Finds the entry by the buffer's size, then by its id, and marks it free. An unknown size panics,
// while an unknown id under a known size only logs a warning. A buffer in use keeps its list
// alive, because `update` spares its entry.
void GpuReadbackBufferPool::return_buffer(const render_resource::Buffer& buffer) {
  const auto found = buffers_by_size_.find(buffer.value().size());
  if (found == buffers_by_size_.end()) platform::base::panic("Returned buffer of untracked size");
  for (GpuReadbackBuffer& entry : found->second) {
    if (entry.buffer.id() != buffer.id()) continue;
    entry.in_use = false;
    return;
  }
  platform::log::warn(LOG_TARGET, "Returned buffer that was not allocated");
}

// Ages the free buffers by one frame and drops those that reach the limit. With a limit of 3, a
// buffer handed back in `deliver_readbacks` counts 1 in the update ending that same call, 2 in the
// next, and is dropped at 3. A limit of 1 drops it in the very call that returned it.
void GpuReadbackBufferPool::update(std::size_t max_unused_frames) {
  for (auto it = buffers_by_size_.begin(); it != buffers_by_size_.end();) {
    std::vector<GpuReadbackBuffer>& list = it->second;
    for (GpuReadbackBuffer& entry : list)
      if (!entry.in_use) ++entry.idle_frames;
    // A buffer in use is spared even when the limit is 0: its readback still returns it.
    std::erase_if(list, [&](const GpuReadbackBuffer& entry) {
      return !entry.in_use && entry.idle_frames >= max_unused_frames;
    });
    if (list.empty()) {
      // The iterator steps on before its element is erased, as erasing invalidates iterators to
      // that element.
      buffers_by_size_.erase(it++);
    } else {
      ++it;
    }
  }
}

// ---- Requests ----------------------------------------------------------------------------------

platform::gpu::TexelCopyBufferLayout layout_data(platform::gpu::Extent3d size,
                                                 platform::gpu::TextureFormat format) {
  platform::gpu::TexelCopyBufferLayout layout;
  layout.offset = 0;
  // A copy of a single row in a single layer needs no row stride, so it stays unset.
  // `make_texture_readback` calls this after its size check, so the padded row is known to fit
  // into 32 bits.
  if (size.height > 1 || size.depth_or_array_layers > 1) {
    if (const auto pixel = rd::readback_pixel_size(format))
      layout.bytes_per_row = static_cast<std::uint32_t>(rd::padded_bytes_per_row(size.width, *pixel));
  }
  // Counted in rows of blocks, not texels, and needed only to find where the next layer begins.
  if (size.depth_or_array_layers > 1)
    layout.rows_per_image = size.height / platform::gpu::block_dimensions(format).second;
  return layout;
}

// Computes the padded size of mip level 0 over all layers, or the reason for refusing it. At 4
// bytes per pixel, 16384x16384x1 has rows of 65536 bytes and comes to 1 GiB, which passes; four
// such layers reach exactly 4 GiB and are refused. A zero dimension gives 0 bytes and is refused
// as well.
platform::base::Expected<std::uint64_t, TextureReadbackRefusal> texture_readback_size(
    platform::gpu::Extent3d size, platform::gpu::TextureFormat format) {
  using platform::base::Unexpected;
  if (!rd::has_byte_layout(format)) return Unexpected(TextureReadbackRefusal::NoByteLayout);
  const auto pixel = rd::readback_pixel_size(format);
  // Formats without a byte layout were turned away above, which is how the two reasons are told
  // apart although `readback_pixel_size` returns none for both.
  if (!pixel) return Unexpected(TextureReadbackRefusal::BlockCompressed);
  // Each factor is below 2^32 and the padded row below 2^35, so the product is checked in steps.
  std::uint64_t bytes = rd::padded_bytes_per_row(size.width, *pixel);
  if (__builtin_mul_overflow(bytes, std::uint64_t{size.height}, &bytes) ||
      __builtin_mul_overflow(bytes, std::uint64_t{size.depth_or_array_layers}, &bytes) ||
      bytes >= rd::MAX_TEXTURE_READBACK_BYTES || bytes == 0)
    return Unexpected(TextureReadbackRefusal::BadSize);
  return bytes;
}

std::optional<GpuReadback> make_texture_readback(kelvra_ecs::Entity entity,
                                                 const platform::gpu::Texture& texture,
                                                 GpuReadbackBufferPool& pool,
                                                 const renderer::RenderDevice& device) {
  const platform::gpu::Extent3d size = texture.descriptor().size;
  const platform::gpu::TextureFormat format = texture.format();
  const auto bytes = texture_readback_size(size, format);
  if (!bytes) {
    switch (bytes.error()) {
      // This refusal is not logged; the caller just gets no readback.
      case TextureReadbackRefusal::BlockCompressed:
        break;
      case TextureReadbackRefusal::NoByteLayout:
        platform::log::warn(LOG_TARGET,
                            "Readback of {} refused: the texture format {} has no byte layout to read",
                            entity, platform::gpu::format_name(format));
        break;
      case TextureReadbackRefusal::BadSize:
        platform::log::warn(LOG_TARGET,
                            "Readback of {} refused: a {}x{}x{} texture gives no bytes or 4 GiB or more",
                            entity, size.width, size.height, size.depth_or_array_layers);
        break;
    }
    return std::nullopt;
  }
  // WebGPU demands this usage of a texture that is copied from.
  if (!platform::gpu::contains(texture.descriptor().usage, platform::gpu::TextureUsages::COPY_SRC)) {
    platform::log::warn(LOG_TARGET, "Readback of {} refused: the texture lacks the usage COPY_SRC", entity);
    return std::nullopt;
  }
  // Taken only after every check has passed: the pool marks the buffer as in use until
  // `return_buffer`, so a refusal beyond this point would keep it from being reused.
  render_resource::Buffer buffer = pool.get(device, *bytes);
  GpuReadbackSource source{GpuReadbackSource::GpuTexture{texture, layout_data(size, format), size}};
  return rd::new_readback(entity, std::move(source), std::move(buffer));
}

// Makes a readback of the whole buffer or of a range. A range past the end panics, while an empty
// or misaligned one, or a buffer that cannot be copied from, is logged and gives no readback.
std::optional<GpuReadback> make_buffer_readback(kelvra_ecs::Entity entity,
                                                const platform::gpu::Buffer& buffer,
                                                std::optional<ReadbackRange> range,
                                                GpuReadbackBufferPool& pool,
                                                const renderer::RenderDevice& device) {
  const std::uint64_t buffer_size = buffer.size();
  std::uint64_t start = 0;
  std::uint64_t size = buffer_size;
  if (range) {
    std::uint64_t end = 0;
    // The overflow test guards the comparison, since a wrapped sum could look small. For a buffer
    // of 64 bytes, start 48 with size 16 ends at 64 and passes; size 20 ends at 68 and panics.
    if (__builtin_add_overflow(range->start, range->size, &end) || end > buffer_size)
      platform::base::panic(
          fmt::format("Tried to read past the end of the buffer (start: {}, size: {}, buffer size: {}).",
                      range->start, range->size, buffer_size));
    start = range->start;
    size = range->size;
  }
  // Reached by an empty range and also by an empty buffer read whole.
  if (size == 0) {
    platform::log::warn(LOG_TARGET, "Readback of {} refused: it would read zero bytes", entity);
    return std::nullopt;
  }
  // A misaligned copy or a source the copy may not read would invalidate the frame's whole encoder.
  if (start % rd::COPY_BUFFER_ALIGNMENT != 0 || size % rd::COPY_BUFFER_ALIGNMENT != 0) {
    platform::log::warn(LOG_TARGET, "Readback of {} refused: start {} and size {} must be multiples of 4",
                        entity, start, size);
    return std::nullopt;
  }
  if (!platform::gpu::contains(buffer.usage(), platform::gpu::BufferUsages::COPY_SRC)) {
    platform::log::warn(LOG_TARGET, "Readback of {} refused: the buffer lacks the usage COPY_SRC", entity);
    return std::nullopt;
  }
  render_resource::Buffer readback_buffer = pool.get(device, size);
  // Keeps the original optional range; `submit_readback_commands` derives the same start and size
  // from it again, so both places must treat a missing range alike.
  GpuReadbackSource source{GpuReadbackSource::GpuBuffer{buffer, range}};
  return rd::new_readback(entity, std::move(source), std::move(readback_buffer));
}

// ---- Copies, mappings, delivery ----------------------------------------------------------------

void submit_readback_commands(const kelvra_ecs::World& world, const platform::gpu::CommandEncoder& encoder) {
  // The world is const here, so the entries stay in `pending_copies` until `map_readback_buffers`
  // takes them. Calling this twice in between would record the copies twice.
  const auto& readbacks = world.resource<GpuReadbacks>();
  for (const GpuReadback& readback : readbacks.pending_copies) {
    if (const auto* texture = std::get_if<GpuReadbackSource::GpuTexture>(&readback.source.value)) {
      platform::gpu::TexelCopyTextureInfo from;
      from.texture = texture->texture;
      // Only the base level is read, which matches the size worked out from the texture's full
      // extent.
      from.mip_level = 0;
      from.aspect = platform::gpu::TextureAspect::All;
      platform::gpu::TexelCopyBufferInfo to;
      to.buffer = readback.buffer.value();
      to.layout = texture->layout;
      encoder.copy_texture_to_buffer(from, to, texture->size);
    } else {
      const auto& buffer = std::get<GpuReadbackSource::GpuBuffer>(readback.source.value);
      const std::uint64_t start = buffer.range ? buffer.range->start : 0;
      const std::uint64_t size = buffer.range ? buffer.range->size : buffer.buffer.size();
      // The data lands at offset 0 of the readback buffer whatever the source offset, as that
      // buffer is exactly `size` bytes long.
      encoder.copy_buffer_to_buffer(buffer.buffer, start, readback.buffer.value(), 0, size);
    }
  }
}

void map_readback_buffers(GpuReadbacks& readbacks) {
  // Takes the whole list out, so that a copy is mapped once and the next frame starts with an
  // empty list.
  std::vector<GpuReadback> pending = std::move(readbacks.pending_copies);
  readbacks.pending_copies.clear();
  for (GpuReadback& readback : pending) {
    const platform::gpu::Buffer& gpu_buffer = readback.buffer.value();
    // The buffer's pending mapping holds the callback, so the callback holds the buffer weakly: a
    // strong reference would keep both alive for ever when the mapping never completes. The
    // readback and the pool hold the buffer while the mapping is pending.
    gpu_buffer.map_async(platform::gpu::MapMode::Read, 0, std::nullopt,
                         [weak = std::weak_ptr<platform::gpu::detail::BufferState>(gpu_buffer.shared_state()),
                          id = readback.buffer.id(), sender = readback.sender,
                          entity = readback.entity](const platform::gpu::MapResult& result) {
                           std::shared_ptr<platform::gpu::detail::BufferState> state = weak.lock();
                           // Nobody holds the buffer any more, so there is no one to deliver to
                           // and no message is sent.
                           if (!state) return;
                           // Rebuilt with the id captured earlier, because `return_buffer`
                           // recognises its entry by id.
                           const render_resource::Buffer buffer(id, platform::gpu::Buffer(std::move(state)));
                           // Starts without bytes; if it is sent like that, `deliver_readbacks`
                           // takes it as a failed mapping.
                           ReadbackMessage message{entity, buffer, std::nullopt};
                           if (result) {
                             const auto view = buffer.value().get_mapped_range();
                             // The bytes are copied out before `unmap`, which ends the life of the
                             // mapped view. Unmapping is also what lets the GPU write to the
                             // buffer again when the pool reuses it.
                             message.bytes.emplace(view.begin(), view.end());
                             buffer.value().unmap();
                           } else {
                             // The readback is dropped and its buffer returned when the failure reaches
                             // delivery; the program goes on.
                             platform::log::error(LOG_TARGET, "Failed to map buffer: {}",
                                                  result.error().message);
                           }
                           if (auto sent = sender.try_send(std::move(message)); !sent)
                             platform::log::warn(LOG_TARGET, "Failed to send readback result: {}",
                                                 rd::send_error_text(sent.error().kind));
                         });
    // Moved only after the `map_async` call, because `gpu_buffer` refers into `readback` and the
    // callback copies its sender and entity from there.
    readbacks.awaiting_data.push_back(std::move(readback));
  }
}

void deliver_readbacks(kelvra_ecs::World& main_world, GpuReadbacks& readbacks, GpuReadbackBufferPool& pool,
                       std::size_t max_unused_frames) {
  // The list is moved out so that unfinished entries can be pushed back without disturbing the
  // loop. They keep their relative order.
  std::vector<GpuReadback> awaiting = std::move(readbacks.awaiting_data);
  readbacks.awaiting_data.clear();
  for (GpuReadback& readback : awaiting) {
    // Polls without blocking; a mapping that is not done yet is simply tried again on the next
    // call.
    auto received = readback.receiver.try_recv();
    if (!received) {
      readbacks.awaiting_data.push_back(std::move(readback));
      continue;
    }
    ReadbackMessage message = std::move(*received);
    // A failed mapping triggers no event, but its buffer still goes back to the pool below.
    if (message.bytes) main_world.trigger(ReadbackComplete{message.entity, std::move(*message.bytes)});
    pool.return_buffer(message.buffer);
  }
  // Runs after the returns, so buffers freed in this call are already aged by it.
  pool.update(max_unused_frames);
}

// ---- Systems and plugin -------------------------------------------------------------------------

namespace gpu_readback_detail {

using ReadbackQuery = kelvra_ecs::Query<std::tuple<sync_world::MainEntity, const Readback&>>;

// Makes this frame's readbacks, in query order; an entity whose source is not prepared yet is
// tried again next frame, when its `Readback` is extracted again. Either map of prepared sources may
// be missing (an app without textures or storage buffers): its readbacks then wait the same way.
void prepare_buffers(
    kelvra_ecs::Res<renderer::RenderDevice> device, kelvra_ecs::ResMut<GpuReadbacks> readbacks,
    kelvra_ecs::ResMut<GpuReadbackBufferPool> pool,
    std::optional<kelvra_ecs::Res<render_asset::RenderAssets<texture::GpuImage>>> images,
    std::optional<kelvra_ecs::Res<render_asset::RenderAssets<storage::GpuShaderStorageBuffer>>>
        storage_buffers,
    ReadbackQuery query) {
  // A `return` inside this callback skips just the current entity, not the rest of the query.
  query.for_each([&](kelvra_ecs::Entity main_entity, const Readback& readback) {
    std::optional<GpuReadback> made;
    if (const auto* image = std::get_if<Readback::ImageAsset>(&readback.source)) {
      const texture::GpuImage* prepared = images ? (*images)->get(image->image.id()) : nullptr;
      if (prepared == nullptr) return;
      made = make_texture_readback(main_entity, prepared->texture.value(), pool.get_mut(), device.get());
    } else {
      const auto& buffer = std::get<Readback::BufferAsset>(readback.source);
      const storage::GpuShaderStorageBuffer* prepared =
          storage_buffers ? (*storage_buffers)->get(buffer.buffer.id()) : nullptr;
      if (prepared == nullptr) return;
      made = make_buffer_readback(main_entity, prepared->buffer.value(), buffer.range, pool.get_mut(),
                                  device.get());
    }
    // Empty when the request was refused; the reason was dealt with where the readback was made.
    if (made) readbacks.get_mut().pending_copies.push_back(std::move(*made));
  });
}

void map_buffers(kelvra_ecs::ResMut<GpuReadbacks> readbacks) { map_readback_buffers(readbacks.get_mut()); }

// Reaches into both worlds: the pool and the waiting readbacks belong to the render world, while
// the events are triggered in the main world.
void sync_readbacks(kelvra_ecs::ResMut<MainWorld> main_world, kelvra_ecs::ResMut<GpuReadbackBufferPool> pool,
                    kelvra_ecs::ResMut<GpuReadbacks> readbacks,
                    kelvra_ecs::Res<GpuReadbackMaxUnusedFrames> max_unused) {
  deliver_readbacks(main_world.get_mut().get(), readbacks.get_mut(), pool.get_mut(), max_unused->value);
}

}  // namespace gpu_readback_detail

void GpuReadbackPlugin::build(kelvra_app::App& app) {
  app.add_plugins(extract_component::ExtractComponentPlugin<Readback>(false));
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  // Without a render app, only the extraction plugin has been added.
  if (render_app == nullptr) return;
  kelvra_ecs::World& render = render_app->world();
  render.init_resource<GpuReadbackBufferPool>();
  render.init_resource<GpuReadbacks>();
  // `deliver_readbacks` hands this value to the pool's `update`; it is copied once here, so
  // changing the plugin's field afterwards has no effect.
  render.insert_resource(GpuReadbackMaxUnusedFrames{max_unused_frames});
  render_app->add_systems(
      ExtractSchedule{},
      kelvra_ecs::into_configs(kelvra_ecs::into_system<&rd::sync_readbacks>()).ambiguous_with_all());
  // Mapping is ordered after the render system because WebGPU refuses a submission that uses a
  // buffer with a mapping pending, so the frame's copies have to go first. Preparation sits in an
  // earlier stage, so that `pending_copies` is filled by the time the copies are recorded.
  render_app->add_systems(
      Render{}, kelvra_ecs::group(kelvra_ecs::into_configs(kelvra_ecs::into_system<&rd::prepare_buffers>())
                                      .in_set(RenderSystems(RenderSystems::PrepareResources)),
                                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&rd::map_buffers>())
                                      .in_set(RenderSystems(RenderSystems::Render))
                                      .after(kelvra_ecs::system_type_set<&renderer::render_system>())));
}

}  // namespace kelvra_render::gpu_readback
