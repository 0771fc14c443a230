#pragma once

// What tests that reach the GPU layer share: the software Vulkan driver, a device on it, and the
// bytes of a buffer or the texels of a texture read back through a mapping. The test program links the GPU layer itself.

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace platform::testing {

// Points the Vulkan loader at Mesa's software rasteriser, unless the environment already names a
// driver, so the tests draw the same pixels on every machine.
inline void choose_software_vulkan_driver() {
  if (std::getenv("VK_ICD_FILENAMES") != nullptr || std::getenv("VK_DRIVER_FILES") != nullptr) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/vulkan/icd.d", error)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("lvp_icd.", 0) == 0) {
      setenv("VK_ICD_FILENAMES", entry.path().c_str(), 1);
      return;
    }
  }
}

// A device of the first Vulkan adapter with these features and limits; none on a machine without
// a Vulkan 1.3 driver (the tests then skip).
//
// The software rasteriser keeps a few allocations past its device. Its library is held loaded to
// the end of the process, so that the leak checker can name it and apply the suppressions of
// gpu_leak_suppressions.hpp instead of seeing code of an unloaded module.
inline std::optional<std::pair<gpu::Device, gpu::Queue>> vulkan_device(gpu::Features features = {},
                                                                       gpu::Limits limits = {}) {
  choose_software_vulkan_driver();
  static void* const driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
  (void)driver;
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::VULKAN;
  const auto adapters = gpu::Instance(instance).enumerate_adapters(gpu::Backends::VULKAN);
  if (adapters.empty()) return std::nullopt;
  gpu::DeviceDescriptor descriptor;
  descriptor.required_features = features;
  descriptor.required_limits = limits;
  auto made = adapters.front().request_device(descriptor);
  if (!made) return std::nullopt;
  return std::move(*made);
}

// Maps a MAP_READ buffer, waits for the mapping and answers its bytes; none when it does not map.
inline std::optional<std::vector<std::uint8_t>> read_mapped(const gpu::Device& device,
                                                            const gpu::Buffer& buffer) {
  bool mapped = false;
  buffer.map_async(gpu::MapMode::Read, 0, std::nullopt,
                   [&](const gpu::MapResult& result) { mapped = result.has_value(); });
  (void)device.poll(gpu::PollType::Wait);
  if (!mapped) return std::nullopt;
  const auto view = buffer.get_mapped_range();
  std::vector<std::uint8_t> bytes(view.begin(), view.end());
  buffer.unmap();
  return bytes;
}

// The bytes of `source` (a COPY_SRC buffer), copied into a buffer that maps; empty when that
// buffer does not map.
inline std::vector<std::uint8_t> read_buffer(const gpu::Device& device, const gpu::Queue& queue,
                                             const gpu::Buffer& source) {
  const auto readback = device.create_buffer(
      {"readback", source.size(), gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST, false});
  const auto encoder = device.create_command_encoder();
  encoder.copy_buffer_to_buffer(source, 0, readback, 0, source.size());
  (void)queue.submit(encoder.finish());
  return read_mapped(device, readback).value_or(std::vector<std::uint8_t>{});
}

// The texels of mip level `mip_level` of `texture`, every layer (or depth slice) of it, rows packed
// tightly: copied through a buffer whose rows are 256-byte multiples. None when that buffer does
// not map.
inline std::optional<std::vector<std::uint8_t>> read_texels(const gpu::Device& device, const gpu::Queue& queue,
                                                            const gpu::Texture& texture,
                                                            std::uint32_t bytes_per_texel,
                                                            std::uint32_t mip_level = 0) {
  gpu::Extent3d size = texture.descriptor().size;
  size.width = std::max(1U, size.width >> mip_level);
  size.height = std::max(1U, size.height >> mip_level);
  if (texture.descriptor().dimension == gpu::TextureDimension::D3) {
    size.depth_or_array_layers = std::max(1U, size.depth_or_array_layers >> mip_level);
  }
  const std::uint32_t row = size.width * bytes_per_texel;
  const std::uint32_t padded_row = (row + 255U) / 256U * 256U;
  const std::size_t rows = std::size_t{size.height} * size.depth_or_array_layers;
  gpu::BufferDescriptor descriptor;
  descriptor.label = "read back";
  descriptor.size = std::uint64_t{padded_row} * rows;
  descriptor.usage = gpu::BufferUsages::COPY_DST | gpu::BufferUsages::MAP_READ;
  const gpu::Buffer buffer = device.create_buffer(descriptor);
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  gpu::TexelCopyTextureInfo source;
  source.texture = texture;
  source.mip_level = mip_level;
  gpu::TexelCopyBufferInfo destination;
  destination.buffer = buffer;
  destination.layout.bytes_per_row = padded_row;
  destination.layout.rows_per_image = size.height;
  encoder.copy_texture_to_buffer(source, destination, size);
  queue.submit(encoder.finish());
  const auto mapped = read_mapped(device, buffer);
  if (!mapped) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{row} * rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const auto start = mapped->begin() + static_cast<std::ptrdiff_t>(r * padded_row);
    out.insert(out.end(), start, start + row);
  }
  return out;
}

// Runs one workgroup of `pipeline` with `group` bound at index 0, then copies the first `size` bytes
// of `out` (a STORAGE | COPY_SRC buffer the shader writes) into a buffer that maps, and answers
// them; none when that buffer does not map.
inline std::optional<std::vector<std::uint8_t>> run_compute_probe(const gpu::Device& device, const gpu::Queue& queue,
                                                                  const gpu::ComputePipeline& pipeline,
                                                                  const gpu::BindGroup& group, const gpu::Buffer& out,
                                                                  std::uint64_t size) {
  const auto readback =
      device.create_buffer({"readback", size, gpu::BufferUsages::COPY_DST | gpu::BufferUsages::MAP_READ, false});
  const auto encoder = device.create_command_encoder({"probe"});
  {
    auto pass = encoder.begin_compute_pass({"probe", std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group, {});
    pass.dispatch_workgroups(1);
    pass.end();
  }
  encoder.copy_buffer_to_buffer(out, 0, readback, 0, size);
  queue.submit(encoder.finish());
  return read_mapped(device, readback);
}

}  // namespace platform::testing
