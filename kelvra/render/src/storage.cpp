/*
 * Describes a storage buffer on the CPU side, either as bytes to upload or as a bare size, and
 * turns it into a GPU buffer. Whether data is set decides the path: with bytes the buffer is
 * created from its contents, without them from the description alone. prepare_asset runs that
 * creation for the render asset plugin and turns a refusal into a message naming the asset. The
 * debug strings and the equality operator work on the CPU-side description and never touch the
 * GPU.
 */
#include "kelvra_render/storage.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>

#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/storage_reflect.hpp"
#include "platform/gpu/bits.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_render::storage {

namespace storage_detail {

// The position is the bit number: entry 0 names 0x1 and entry 7, "STORAGE", names 0x80. The order
// must follow the flag values of BufferUsages, or usages print under the wrong names.
constexpr std::array<std::string_view, 10> BUFFER_USAGE_NAMES = {
    "MAP_READ", "MAP_WRITE", "COPY_SRC", "COPY_DST", "INDEX",
    "VERTEX",   "UNIFORM",   "STORAGE",  "INDIRECT", "QUERY_RESOLVE"};

}  // namespace storage_detail

ShaderStorageBuffer ShaderStorageBuffer::from_bytes(std::vector<std::uint8_t> bytes,
                                                    platform::gpu::BufferUsages usage,
                                                    kelvra_asset::RenderAssetUsages asset_usage) {
  ShaderStorageBuffer buffer;
  // Read before the move below, which leaves bytes without its contents; the other way round the
  // recorded size would be wrong.
  buffer.buffer_description.size = bytes.size();
  buffer.buffer_description.usage = usage;
  buffer.data = std::move(bytes);
  buffer.asset_usage = asset_usage;
  return buffer;
}

// Leaves data unset, which sends creation down the path without an upload. That differs from
// from_bytes with an empty vector, where data is set but holds zero bytes.
ShaderStorageBuffer ShaderStorageBuffer::with_size(std::uint64_t size, platform::gpu::BufferUsages usage,
                                                   kelvra_asset::RenderAssetUsages asset_usage) {
  ShaderStorageBuffer buffer;
  buffer.buffer_description.size = size;
  buffer.buffer_description.usage = usage;
  buffer.asset_usage = asset_usage;
  return buffer;
}

// Names the known bits from lowest to highest and prints the rest in hexadecimal: 0x488 gives
// "BufferUsages(COPY_DST | STORAGE | 0x400)", and no bits at all give "BufferUsages(0x0)".
std::string buffer_usages_debug_string(platform::gpu::BufferUsages usage) {
  auto bits = static_cast<std::uint32_t>(usage);
  std::string names;
  for (std::size_t bit = 0; bit < storage_detail::BUFFER_USAGE_NAMES.size(); ++bit) {
    const std::uint32_t mask = 1U << bit;
    if ((bits & mask) == 0) continue;
    if (!names.empty()) names += " | ";
    names += storage_detail::BUFFER_USAGE_NAMES[bit];
    // Clearing each named bit leaves exactly the unnamed ones for the check after the loop.
    bits &= ~mask;
  }
  if (bits != 0) {
    if (!names.empty()) names += " | ";
    names += fmt::format("{:#x}", bits);
  }
  if (names.empty()) names = "0x0";
  return fmt::format("BufferUsages({})", names);
}

std::string buffer_descriptor_debug_string(const platform::gpu::BufferDescriptor& descriptor) {
  // The {:?} format quotes and escapes the label, so a label spelled None still prints differently
  // from a missing one.
  const std::string label =
      descriptor.label ? fmt::format("Some({:?})", *descriptor.label) : std::string("None");
  return fmt::format("BufferDescriptor {{ label: {}, size: {}, usage: {}, mapped_at_creation: {} }}", label,
                     descriptor.size, buffer_usages_debug_string(descriptor.usage),
                     descriptor.mapped_at_creation);
}

std::string ShaderStorageBuffer::debug_string() const {
  // Each byte prints as a decimal number, so the bytes 1 and 255 give "Some([1, 255])", and the
  // string grows with the buffer.
  const std::string bytes = data ? fmt::format("Some([{}])", fmt::join(*data, ", ")) : std::string("None");
  return fmt::format("ShaderStorageBuffer {{ data: {}, buffer_description: {}, asset_usage: {} }}", bytes,
                     buffer_descriptor_debug_string(buffer_description), asset_usage.debug_string());
}

// Compares the contents byte by byte when both sides have the same length, so the cost can grow
// with the buffer. Unset data and empty data are unequal.
bool operator==(const ShaderStorageBuffer& a, const ShaderStorageBuffer& b) {
  const auto& x = a.buffer_description;
  const auto& y = b.buffer_description;
  return a.data == b.data && x.label == y.label && x.size == y.size && x.usage == y.usage &&
         x.mapped_at_creation == y.mapped_at_creation && a.asset_usage == b.asset_usage;
}

namespace {

// The buffer of a storage buffer with contents: its bytes, label and usage.
platform::gpu::BufferInitDescriptor init_descriptor_of(const ShaderStorageBuffer& source) {
  // Needs data to be set, since it is dereferenced below; create_gpu_storage_buffer checks this
  // first. The description's size and mapped_at_creation are not carried over, so the contents
  // alone determine the length.
  platform::gpu::BufferInitDescriptor descriptor;
  descriptor.label = source.buffer_description.label;
  descriptor.contents = *source.data;
  descriptor.usage = source.buffer_description.usage;
  return descriptor;
}

}  // namespace

renderer::Made<GpuShaderStorageBuffer> create_gpu_storage_buffer(const ShaderStorageBuffer& source,
                                                                 const renderer::RenderDevice& device) {
  renderer::Made<render_resource::Buffer> buffer = source.data
                                                       ? device.create_buffer_with_data(init_descriptor_of(source))
                                                       : device.create_buffer(source.buffer_description);
  if (!buffer) return platform::base::Unexpected(std::move(buffer).error());
  return GpuShaderStorageBuffer{std::move(*buffer)};
}

// The last parameter is unnamed because an earlier GPU buffer is not reused: each successful call
// makes a new one.
platform::base::Expected<GpuShaderStorageBuffer, render_asset::PrepareAssetError<ShaderStorageBuffer>>
GpuShaderStorageBuffer::prepare_asset(ShaderStorageBuffer source,
                                      kelvra_asset::AssetId<ShaderStorageBuffer> id, Param& params,
                                      const GpuShaderStorageBuffer*) {
  const renderer::RenderDevice& device = params.get<0>().get();
  // The size the buffer gets: the bytes rounded up to whole words, or the description's.
  const std::uint64_t size =
      source.data ? (std::uint64_t{source.data->size()} + 3) / 4 * 4 : source.buffer_description.size;
  // A buffer the device refuses (past its limits, a usage it does not take, memory it cannot
  // give) is left out rather than made invalid, with every bind group over it.
  renderer::Made<GpuShaderStorageBuffer> buffer = create_gpu_storage_buffer(source, device);
  // The computed size serves only this message: 5 bytes of data are reported as (5 + 3) / 4 * 4 =
  // 8, and 8 bytes stay 8.
  if (!buffer) {
    return platform::base::Unexpected(render_asset::PrepareAssetError<ShaderStorageBuffer>::refused(
        fmt::format("Storage buffer {} of {} bytes cannot be made on this device: {}; it is left out",
                    id.to_string(), size, buffer.error())));
  }
  // The bytes go with `source` once the buffer holds them.
  return std::move(*buffer);
}

void StoragePlugin::build(kelvra_app::App& app) {
  app.add_plugins(render_asset::RenderAssetPlugin<GpuShaderStorageBuffer>{});
  kelvra_asset::init_asset<ShaderStorageBuffer>(app);
  kelvra_asset::register_asset_reflect<ShaderStorageBuffer>(app);
}

}  // namespace kelvra_render::storage
