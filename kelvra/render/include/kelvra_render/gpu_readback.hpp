#pragma once

// GPU readback: a main-world entity with a `Readback` gets the contents of an image's GPU texture or
// of a storage buffer's GPU buffer copied back every rendered frame, each copy ending, a few frames
// later, in a `ReadbackComplete` event on that entity.
//
// Per frame: `prepare_buffers` (render world, `PrepareResources`) turns each render entity's
// `Readback` into a `GpuReadback` with a pooled, mappable buffer; the render system records the
// copies after the render graph (`submit_readback_commands`); `map_buffers` (after the render
// system) asks for the mappings; a later extraction's `sync_readbacks` takes the mapped bytes,
// triggers the events in the main world and ages the pool.

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_tasks/channel.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "kelvra_render/render_resource/buffer.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/format.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_ecs {
class World;
}

namespace kelvra_image::image {
struct Image;
}

namespace kelvra_render::renderer {
class RenderDevice;
}

namespace kelvra_render::storage {
struct ShaderStorageBuffer;
}

namespace kelvra_render::gpu_readback {

inline constexpr std::string_view LOG_TARGET = "kelvra_render::gpu_readback";
inline constexpr std::string_view READBACK_BUFFER_LABEL = "Readback Buffer";
// Rows of a texture copied into a buffer start at multiples of this many bytes.
inline constexpr std::uint32_t COPY_BYTES_PER_ROW_ALIGNMENT = 256;

// A byte range of a buffer: `size` bytes from `start`.
struct ReadbackRange {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  friend bool operator==(const ReadbackRange&, const ReadbackRange&) = default;
};

// Main-world component: what to read back every frame while the entity carries it. Mirrored in the
// render world (the entity gets a render twin). Copies share the handle.
struct Readback {
  // Mip level 0 of the image's GPU texture, all layers.
  struct ImageAsset {
    kelvra_asset::Handle<kelvra_image::image::Image> image;
  };
  // The storage buffer's whole GPU buffer, or `range` of it. Its usage needs COPY_SRC.
  struct BufferAsset {
    kelvra_asset::Handle<storage::ShaderStorageBuffer> buffer;
    std::optional<ReadbackRange> range{};
  };

  std::variant<ImageAsset, BufferAsset> source;

  [[nodiscard]] static Readback texture(kelvra_asset::Handle<kelvra_image::image::Image> image);
  [[nodiscard]] static Readback buffer(kelvra_asset::Handle<storage::ShaderStorageBuffer> buffer);
  [[nodiscard]] static Readback buffer_range(kelvra_asset::Handle<storage::ShaderStorageBuffer> buffer,
                                             std::uint64_t start, std::uint64_t size);
};

// Entity event in the main world, targeted at the entity whose `Readback` started the readback.
// `data` is the whole readback buffer: for a texture, rows padded to multiples of 256 bytes.
struct ReadbackComplete {
  kelvra_ecs::Entity entity;
  std::vector<std::uint8_t> data;

  [[nodiscard]] kelvra_ecs::Entity event_target() const noexcept { return entity; }
  friend bool operator==(const ReadbackComplete&, const ReadbackComplete&) = default;
};

// One pooled readback buffer.
struct GpuReadbackBuffer {
  render_resource::Buffer buffer;
  // Pool updates passed while not in use.
  std::size_t idle_frames = 0;
  // Handed out by `get` and not yet returned.
  bool in_use = false;
};

// Render-world resource: mappable buffers (label "Readback Buffer", MAP_READ | COPY_DST) pooled by
// exact byte size.
class GpuReadbackBufferPool {
 public:
  // A buffer of exactly `size` bytes, marked in use: the first idle one of that size (its idle count
  // reset), else a new one.
  [[nodiscard]] render_resource::Buffer get(const renderer::RenderDevice& device, std::uint64_t size);
  // Marks the buffer no longer in use. A size the pool has no list for stops the program with
  // "Returned buffer of untracked size"; a buffer its size's list does not hold is warned about
  // ("Returned buffer that was not allocated") and changes nothing.
  void return_buffer(const render_resource::Buffer& buffer);
  // Ages every idle buffer by one, drops those idle for `max_unused_frames` updates or more, then
  // the sizes left without buffers. Buffers in use are never dropped, whatever the limit (0 too).
  void update(std::size_t max_unused_frames);

  [[nodiscard]] const platform::base::HashMap<std::uint64_t, std::vector<GpuReadbackBuffer>>&
  buffers_by_size() const noexcept {
    return buffers_by_size_;
  }

 private:
  platform::base::HashMap<std::uint64_t, std::vector<GpuReadbackBuffer>> buffers_by_size_;
};

// What a finished mapping sends: the main entity, the readback buffer, its bytes (none when the
// mapping failed).
struct ReadbackMessage {
  kelvra_ecs::Entity entity;
  render_resource::Buffer buffer;
  std::optional<std::vector<std::uint8_t>> bytes;
};

// Where a readback copies from.
struct GpuReadbackSource {
  // Mip level 0 of the whole texture into the readback buffer with `layout`.
  struct GpuTexture {
    platform::gpu::Texture texture;
    platform::gpu::TexelCopyBufferLayout layout;
    platform::gpu::Extent3d size;
  };
  // The whole buffer, or `range` of it, to offset 0 of the readback buffer.
  struct GpuBuffer {
    platform::gpu::Buffer buffer;
    std::optional<ReadbackRange> range;
  };
  std::variant<GpuTexture, GpuBuffer> value;
};

// One readback on its way: its copy, its buffer, and the one-message channel the mapping's
// completion fills.
struct GpuReadback {
  kelvra_ecs::Entity entity;
  GpuReadbackSource source;
  render_resource::Buffer buffer;
  kelvra_tasks::Receiver<ReadbackMessage> receiver;
  kelvra_tasks::Sender<ReadbackMessage> sender;
};

// Render-world resource: the readbacks whose copies this frame records, and those being mapped.
struct GpuReadbacks {
  std::vector<GpuReadback> pending_copies;
  std::vector<GpuReadback> awaiting_data;
};

// Render-world resource: how many pool updates an idle readback buffer survives.
struct GpuReadbackMaxUnusedFrames {
  std::size_t value = 10;
};

// The copy layout of a texture readback: offset 0; bytes per row (width × bytes per pixel rounded up
// to 256) when the texture has more than one row or layer, none otherwise or when the format has no
// bytes per pixel; rows per image (height ÷ the format's block height) with more than one layer.
[[nodiscard]] platform::gpu::TexelCopyBufferLayout layout_data(platform::gpu::Extent3d size,
                                                               platform::gpu::TextureFormat format);

// Why a texture readback cannot be made (the request is then skipped).
enum class TextureReadbackRefusal : std::uint8_t {
  // Block-compressed: no bytes per pixel. Skipped without a word.
  BlockCompressed,
  // Depth24Plus, Depth24PlusStencil8, Depth32FloatStencil8, NV12: no defined byte layout. Warned.
  NoByteLayout,
  // An empty texture, or one whose buffer would reach 4 GiB or more. Warned.
  BadSize,
};

// The readback buffer size of a texture: padded bytes per row × height × layers.
[[nodiscard]] platform::base::Expected<std::uint64_t, TextureReadbackRefusal> texture_readback_size(
    platform::gpu::Extent3d size, platform::gpu::TextureFormat format);

// The readback of a texture for `entity`, with a pooled buffer; none (a warning logged where the
// refusal says so, and for a texture without COPY_SRC) when it cannot be read back.
[[nodiscard]] std::optional<GpuReadback> make_texture_readback(kelvra_ecs::Entity entity,
                                                               const platform::gpu::Texture& texture,
                                                               GpuReadbackBufferPool& pool,
                                                               const renderer::RenderDevice& device);
// The readback of `buffer` (or `range` of it) for `entity`, with a pooled buffer. A range past the
// buffer's end stops the program ("Tried to read past the end of the buffer (start: 1000, size: 48,
// buffer size: 1024)."); a readback of zero bytes, one whose start or size is not a multiple of 4,
// and one of a buffer without COPY_SRC are refused with a warning (none): such a copy would
// invalidate the frame's whole encoder.
[[nodiscard]] std::optional<GpuReadback> make_buffer_readback(kelvra_ecs::Entity entity,
                                                              const platform::gpu::Buffer& buffer,
                                                              std::optional<ReadbackRange> range,
                                                              GpuReadbackBufferPool& pool,
                                                              const renderer::RenderDevice& device);

// Records the copy of every readback in `GpuReadbacks::pending_copies`, in order, into `encoder`.
// The render system calls it on the frame's last encoder, after the render graph; a world without
// `GpuReadbacks` is the missing-resource stop.
void submit_readback_commands(const kelvra_ecs::World& world, const platform::gpu::CommandEncoder& encoder);

// Moves every pending readback to `awaiting_data`, asking for its whole buffer to be mapped. The
// completion copies the bytes out, unmaps and sends them on the readback's channel; a failed mapping
// logs "Failed to map buffer: ..." at error level and sends a message without bytes, on which
// delivery drops the readback and returns its buffer.
void map_readback_buffers(GpuReadbacks& readbacks);

// The delivery step of `sync_readbacks`: triggers `ReadbackComplete` on `main_world` for every
// awaited readback whose bytes arrived, returning its buffer and dropping the readback; drops a
// readback whose mapping failed the same way, without an event. Keeps the others in order. Then
// ages the pool.
void deliver_readbacks(kelvra_ecs::World& main_world, GpuReadbacks& readbacks, GpuReadbackBufferPool& pool,
                       std::size_t max_unused_frames);

// Installs readback: the `Readback` component extraction, and with a render sub-app the pool,
// `GpuReadbacks`, `GpuReadbackMaxUnusedFrames` and the three systems.
struct GpuReadbackPlugin : kelvra_app::PluginBase<GpuReadbackPlugin> {
  std::size_t max_unused_frames = 10;

  GpuReadbackPlugin() = default;
  explicit GpuReadbackPlugin(std::size_t max_unused_frames_) : max_unused_frames(max_unused_frames_) {}

  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::gpu_readback
