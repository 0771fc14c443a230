#pragma once

// Shader storage buffers as assets: `ShaderStorageBuffer` describes one GPU storage buffer (its
// optional initial bytes, the buffer description, the worlds it lives in); the render world turns
// each changed one into a `GpuShaderStorageBuffer` holding the created GPU buffer, kept in
// `RenderAssets<GpuShaderStorageBuffer>` under the source's asset id. `StoragePlugin` installs both.

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_asset/render_asset.hpp>
#include <kelvra_ecs/system/system_param.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "platform/base/expected.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_render::storage {

// The description of one storage buffer. A plain value: copies copy the bytes.
struct ShaderStorageBuffer {
  // The buffer's initial contents; absent: the buffer is made from the description alone.
  std::optional<std::vector<std::uint8_t>> data{};
  // Label, size, usage and mapped-at-creation of the GPU buffer. With `data` present only the label
  // and the usage count: the buffer is as long as the bytes (rounded up to 4) and filled with them.
  platform::gpu::BufferDescriptor buffer_description{std::nullopt, 0, platform::gpu::BufferUsages::STORAGE,
                                                     false};
  kelvra_asset::RenderAssetUsages asset_usage{};

  // The default: no data, no label, size 0, usage STORAGE alone, both worlds.
  ShaderStorageBuffer() = default;
  // A buffer holding `bytes`, with this usage (STORAGE, plus COPY_SRC to read it back).
  [[nodiscard]] static ShaderStorageBuffer from_bytes(
      std::vector<std::uint8_t> bytes,
      platform::gpu::BufferUsages usage = platform::gpu::BufferUsages::STORAGE,
      kelvra_asset::RenderAssetUsages asset_usage = {});
  // A buffer of `size` bytes made from the description alone (zeroed by the GPU).
  [[nodiscard]] static ShaderStorageBuffer with_size(
      std::uint64_t size, platform::gpu::BufferUsages usage = platform::gpu::BufferUsages::STORAGE,
      kelvra_asset::RenderAssetUsages asset_usage = {});

  // `ShaderStorageBuffer { data: Some([1, 2]), buffer_description: BufferDescriptor { label: None,
  // size: 0, usage: BufferUsages(STORAGE), mapped_at_creation: false }, asset_usage:
  // RenderAssetUsages(MAIN_WORLD | RENDER_WORLD) }`.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const ShaderStorageBuffer& a, const ShaderStorageBuffer& b);
};

// The debug form of a buffer description: "BufferDescriptor { label: Some(\"name\"), size: 64, usage:
// BufferUsages(COPY_SRC | STORAGE), mapped_at_creation: true }".
[[nodiscard]] std::string buffer_descriptor_debug_string(const platform::gpu::BufferDescriptor& descriptor);
// The usage bits by name, lowest first, joined by " | ", in "BufferUsages(...)"; unnamed bits as hex.
[[nodiscard]] std::string buffer_usages_debug_string(platform::gpu::BufferUsages usage);

struct GpuShaderStorageBuffer;

// Creates the GPU buffer of `source`: from the description unchanged when it has no data, else
// through the device's create-with-contents call with the description's label and usage (the size
// and mapped-at-creation flag then play no part; empty bytes give a zero-size buffer); or why the
// device refuses it.
[[nodiscard]] renderer::Made<GpuShaderStorageBuffer> create_gpu_storage_buffer(const ShaderStorageBuffer& source,
                                                                               const renderer::RenderDevice& device);

// The render world's form of a storage buffer: the GPU buffer, released with the value. A render
// asset that is never budgeted; every change makes a new buffer. A buffer the device refuses (one
// larger than its `max_buffer_size`, a usage it does not take, memory it cannot give) is refused
// with one warning naming it, its size and the device's reason, and no GPU object is kept.
struct GpuShaderStorageBuffer {
  render_resource::Buffer buffer;

  using SourceAsset = ShaderStorageBuffer;
  using Param = render_asset::StaticParams<kelvra_ecs::Res<renderer::RenderDevice>>;

  [[nodiscard]] static kelvra_asset::RenderAssetUsages asset_usage(const ShaderStorageBuffer& source) {
    return source.asset_usage;
  }
  [[nodiscard]] static platform::base::Expected<GpuShaderStorageBuffer,
                                                render_asset::PrepareAssetError<ShaderStorageBuffer>>
  prepare_asset(ShaderStorageBuffer source, kelvra_asset::AssetId<ShaderStorageBuffer> id, Param& params,
                const GpuShaderStorageBuffer* previous);
};

// Installs storage buffers: the render asset `GpuShaderStorageBuffer` (unordered against other
// render assets), the asset type `ShaderStorageBuffer` and its reflection with `ReflectAsset` and
// the handle's `ReflectHandle`.
struct StoragePlugin : kelvra_app::PluginBase<StoragePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::storage
