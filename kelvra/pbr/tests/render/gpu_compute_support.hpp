#pragma once

// What the module's software-Vulkan compute tests share: a device of the software driver, and one
// workgroup of a composed compute shader run with the test's bindings, its output buffers read
// back. Validation errors and driver faults fail the test instead of leaving zeros to read back.

#include <platform/gpu/gpu.hpp>
#include <platform/shader/ir/module.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::gpu_compute {

namespace gpu = platform::gpu;

// The bytes of `values`, for a buffer's contents.
template <class T>
std::span<const std::uint8_t> bytes_of(const std::vector<T>& values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

// Read-back bytes as values of T (a trailing part of one value is dropped).
template <class T>
std::vector<T> as(const std::vector<std::uint8_t>& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// Bind group entries by group index.
using Entries = std::map<std::uint32_t, std::vector<gpu::BindGroupEntry>>;

struct ComputeGpu {
  gpu::Device device;
  gpu::Queue queue;

  [[nodiscard]] gpu::Buffer buffer(std::span<const std::uint8_t> bytes, gpu::BufferUsages usage) const {
    return device.create_buffer_init({"test data", bytes, usage});
  }

  // Runs one workgroup of `module` with `entries` bound, plus one output storage buffer per size
  // at `output_group`, bindings 0, 1, ...; every group from 0 to the highest one used is bound
  // (groups without entries empty). Answers the bytes of each output.
  [[nodiscard]] std::vector<std::vector<std::uint8_t>> run_outputs(const platform::shader::ir::Module& module,
                                                                   Entries entries, std::uint32_t output_group,
                                                                   const std::vector<std::uint64_t>& sizes,
                                                                   const std::string& name) const {
    device.push_error_scope(gpu::ErrorFilter::Validation);
    device.push_error_scope(gpu::ErrorFilter::Internal);
    std::vector<gpu::Buffer> outputs;
    for (std::uint32_t i = 0; i < sizes.size(); ++i) {
      outputs.push_back(
          device.create_buffer({"out", sizes[i], gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false}));
      entries[output_group].push_back({i, gpu::BufferBinding{outputs.back(), 0, std::nullopt}});
    }
    const gpu::ShaderModule shader = device.create_shader_module(
        {name, gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(module))});
    const auto pipeline = device.create_compute_pipeline({name, std::nullopt, shader, std::nullopt, {}});
    std::vector<gpu::BindGroup> bound;
    for (std::uint32_t g = 0; g <= entries.rbegin()->first; ++g) {
      const auto found = entries.find(g);
      bound.push_back(device.create_bind_group({"test group", pipeline.get_bind_group_layout(g),
                                                found == entries.end() ? std::vector<gpu::BindGroupEntry>{}
                                                                       : found->second}));
    }
    const auto encoder = device.create_command_encoder({name});
    {
      auto pass = encoder.begin_compute_pass({name, std::nullopt});
      pass.set_pipeline(pipeline);
      for (std::uint32_t g = 0; g < bound.size(); ++g) pass.set_bind_group(g, bound[g], {});
      pass.dispatch_workgroups(1);
      pass.end();
    }
    std::vector<gpu::Buffer> readbacks;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      readbacks.push_back(device.create_buffer(
          {"readback", sizes[i], gpu::BufferUsages::COPY_DST | gpu::BufferUsages::MAP_READ, false}));
      encoder.copy_buffer_to_buffer(outputs[i], 0, readbacks[i], 0, sizes[i]);
    }
    queue.submit(encoder.finish());
    for (int scope = 0; scope < 2; ++scope) {
      if (const auto error = device.pop_error_scope()) ADD_FAILURE() << name << ": " << error->message;
    }
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      auto bytes = platform::testing::read_mapped(device, readbacks[i]);
      EXPECT_TRUE(bytes.has_value());
      out.push_back(bytes.value_or(std::vector<std::uint8_t>(sizes[i])));
    }
    return out;
  }

  // One output of `size` bytes at group 3, binding 0.
  [[nodiscard]] std::vector<std::uint8_t> run(const platform::shader::ir::Module& module, Entries entries,
                                              std::uint64_t size, const std::string& name) const {
    return std::move(run_outputs(module, std::move(entries), 3, {size}, name).front());
  }
};

// The software driver's device and queue, as `G`: a `ComputeGpu` or a test's own aggregate derived
// from it, with `features` and `limits` requested (the WebGPU defaults unless a test needs more);
// none on a machine without the driver.
template <class G = ComputeGpu>
std::optional<G> software_gpu(gpu::Features features = {}, gpu::Limits limits = {}) {
  auto made = platform::testing::vulkan_device(features, limits);
  if (!made) return std::nullopt;
  return G{ComputeGpu{std::move(made->first), std::move(made->second)}};
}

}  // namespace kelvra_pbr::render::gpu_compute
