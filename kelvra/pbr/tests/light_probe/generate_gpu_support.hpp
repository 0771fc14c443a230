/*
 * Runs the chain that turns a source cube into specular and diffuse light maps and reads the
 * results back for comparison. A caller gets a device from generation_gpu(), builds a Generator
 * for a variant and checks ready(), then makes the maps and groups and records the passes inside
 * run(). The passes depend on each other through the intermediate cube: copy fills its level 0,
 * downsampling its further levels, and both filters read it. The Generator refers to the
 * GenerationGpu without owning it, so the device must outlive it. Errors are appended to the
 * caller's string.
 */
#pragma once

// Environment-map generation on the software Vulkan driver with pipelines, layouts and bind groups
// of its own, laid out as the generation passes lay them out: the copy, the two downsampling passes
// (one combined group or two split ones, with or without subgroup reduction) and the radiance and
// irradiance filters, over half-float cube textures of six layers. Failures are collected as text
// for the caller. No test framework: benches include it too.

#include "generate_reference.hpp"
#include "generate_shader_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::light_probe::generate_gpu {

namespace gpu = platform::gpu;
namespace reference = generate_reference;

// The software driver's device with what generation needs: 12 storage textures per stage, the
// adapter's own format features (read-write half-float storage) and subgroups when it has them.
struct GenerationGpu {
  // The device and queue the passes run on, together with what the adapter can do. The two flags
  // tell a caller which variants it may build.
  gpu::Device device;
  gpu::Queue queue;
  // Whether the adapter offers read-write half-float storage, so downsampling may use one group.
  bool read_write_storage = false;
  // Also means the feature was requested when the device was made, so shaders may use it.
  bool subgroups = false;
};

// Gives nullopt when no Vulkan adapter is found or the device cannot be made with the features and
// limit below. The driver has to be chosen before the instance is created, since the instance is
// what looks for adapters.
inline std::optional<GenerationGpu> generation_gpu() {
  platform::testing::choose_software_vulkan_driver();
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::VULKAN;
  const auto adapters = gpu::Instance(instance).enumerate_adapters(gpu::Backends::VULKAN);
  if (adapters.empty()) return std::nullopt;
  const gpu::Adapter& adapter = adapters.front();
  const bool read_write =
      gpu::contains(adapter.get_texture_format_features(gpu::TextureFormat::Rgba16Float).flags,
                    gpu::TextureFormatFeatureFlags::STORAGE_READ_WRITE);
  const bool subgroups = adapter.features().contains(gpu::FeaturesNative::SUBGROUP);
  // Without this feature the device keeps to the formats' guaranteed capabilities, and read-write
  // access to Rgba16Float would be refused even where the adapter supports it.
  gpu::FeaturesNative features = gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES;
  if (subgroups) features = features | gpu::FeaturesNative::SUBGROUP;
  gpu::Limits limits;
  // The combined layout binds twelve destination levels at once, at bindings 3 to 14.
  limits.max_storage_textures_per_shader_stage = 12;
  auto made = platform::testing::vulkan_device(features, limits);
  if (!made) return std::nullopt;
  return GenerationGpu{std::move(made->first), std::move(made->second), read_write, subgroups};
}

// Which form of downsampling to build. `combine` needs the device's read_write_storage and
// `subgroups` its subgroups flag; the caller matches them, since Generator takes the variant as
// given.
struct Variant {
  bool combine = false;
  bool subgroups = false;
  [[nodiscard]] std::string name() const {
    return std::string(combine ? "combined" : "split") + (subgroups ? ", subgroups" : ", workgroup memory");
  }
};

// The half-float bits of `value`.
inline std::uint16_t half_bits(float value) {
  // Rounding comes first, so the shifts below drop only zero bits and the conversion needs no
  // rounding of its own.
  const float rounded = reference::round_to_half(value);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &rounded, 4);
  const std::uint32_t sign = (bits >> 16U) & 0x8000U;
  const std::uint32_t magnitude = bits & 0x7FFFFFFFU;
  if (magnitude == 0) return static_cast<std::uint16_t>(sign);
  // Moves the exponent from the float bias of 127 to the half bias of 15. For 1.0 that is 127 -
  // 127 + 15 = 15, giving the bits 0x3C00; 1.5 adds the mantissa bit 0x200 and gives 0x3E00.
  const int exponent = static_cast<int>(magnitude >> 23U) - 127 + 15;
  // Too small for a normal half. Such values are whole multiples of 2^-24, so multiplying by 2^24
  // gives the mantissa directly: 2^-15 becomes 512.
  if (exponent <= 0) {
    float m = 0;
    std::memcpy(&m, &magnitude, 4);
    return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(m * 16777216.0F));
  }
  return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10U) |
                                    ((magnitude >> 13U) & 0x3FFU));
}

// The reverse of half_bits(). It works on the sign, exponent and mantissa fields and widens the
// mantissa by 13 bits.
inline float half_value(std::uint16_t half) {
  const std::uint32_t sign = (half & 0x8000U) << 16U;
  const std::uint32_t exponent = (half >> 10U) & 0x1FU;
  const std::uint32_t mantissa = half & 0x3FFU;
  // Covers zero and the subnormal halves, whose value is the mantissa times 2^-24. Negating at the
  // end keeps the sign of a negative zero.
  if (exponent == 0) {
    const float m = std::ldexp(static_cast<float>(mantissa), -24);
    return sign != 0 ? -m : m;
  }
  // The subtraction is unsigned and may wrap for exponents below 15, but adding 127 wraps it back:
  // exponent 14 ends as 126, which is 0.5.
  const std::uint32_t bits = sign | ((exponent - 15 + 127) << 23U) | (mantissa << 13U);
  float out = 0;
  std::memcpy(&out, &bits, 4);
  return out;
}

// The texels of one level of a reference cube (RGBA floats) as half-float bytes, and back.
inline std::vector<std::uint8_t> half_bytes(const std::vector<float>& texels) {
  std::vector<std::uint8_t> out(texels.size() * 2);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    const std::uint16_t h = half_bits(texels[i]);
    std::memcpy(out.data() + 2 * i, &h, 2);
  }
  return out;
}

// Takes two bytes per value and works through memcpy, so the bytes need no particular alignment.
inline std::vector<float> floats_of_halves(std::span<const std::uint8_t> bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint16_t h = 0;
    std::memcpy(&h, bytes.data() + 2 * i, 2);
    out[i] = half_value(h);
  }
  return out;
}

// The output and intermediate textures of one generated light.
struct Maps {
  // Side of the source, the intermediate and the specular cube at level 0. The diffuse cube has
  // its own fixed side of 32.
  std::uint32_t width = 0;
  std::uint32_t levels = 0;
  gpu::Texture source;
  // Holds the source at level 0 and its downsampled versions below. The filters sample this
  // texture and not `source`.
  gpu::Texture intermediate;
  gpu::Texture specular;
  gpu::Texture diffuse;
};

// The generation pipelines and layouts of one variant, and the per-light bind groups built from
// them.
class Generator {
 public:
  // Builds layouts, sampler and pipelines for one variant. A pipeline that fails adds its message
  // to `error` and clears ready_, and the rest are still built, so one run reports all failing
  // shaders.
  Generator(const GenerationGpu& gpu, Variant variant, std::string& error) : gpu_(gpu), variant_(variant) {
    const gpu::Device& device = gpu.device;
    const auto entry = [](std::uint32_t binding, gpu::BindingType type) {
      return gpu::BindGroupLayoutEntry{binding, gpu::ShaderStages::COMPUTE, type, std::nullopt};
    };
    const auto sampler = gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering);
    // 24 bytes is the size of both constants structs in groups(), six 4-byte words each. A struct
    // that shrinks below that no longer satisfies the binding.
    const auto uniform = gpu::BindingType::uniform_buffer(false, 24);
    const auto sampled = gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2Array);
    const auto storage = [](gpu::StorageTextureAccess access) {
      return gpu::BindingType::storage_texture(access, gpu::TextureFormat::Rgba16Float,
                                               gpu::TextureViewDimension::D2Array);
    };
    std::vector<gpu::BindGroupLayoutEntry> downsampling{entry(0, sampler), entry(1, uniform), entry(2, sampled)};
    // Destinations start at binding 3. Combined, one group holds levels 1 to 12 at bindings 3 to
    // 14; split, each group holds six at bindings 3 to 8.
    const std::uint32_t last = variant.combine ? 14 : 8;
    for (std::uint32_t b = 3; b <= last; ++b) {
      // Binding 8 holds level 6, the last one the first pass makes and the input of the second. In
      // one combined group it has to be both written and read; the split variant reads it through
      // binding 2 instead.
      downsampling.push_back(entry(b, storage(variant.combine && b == 8 ? gpu::StorageTextureAccess::ReadWrite
                                                                         : gpu::StorageTextureAccess::WriteOnly)));
    }
    downsampling_layout_ = device.create_bind_group_layout({"downsampling", downsampling});
    filter_layout_ = device.create_bind_group_layout(
        {"filter", {entry(0, sampled), entry(1, sampler), entry(2, storage(gpu::StorageTextureAccess::WriteOnly)),
                    entry(3, uniform), entry(4, sampled)}});
    copy_layout_ = device.create_bind_group_layout(
        {"copy", {entry(0, sampled), entry(1, storage(gpu::StorageTextureAccess::WriteOnly))}});

    gpu::SamplerDescriptor linear;
    linear.label = "generator_linear_sampler";
    linear.mag_filter = linear.min_filter = linear.mipmap_filter = gpu::FilterMode::Linear;
    sampler_ = device.create_sampler(linear);

    std::vector<std::string> base;
    if (variant.subgroups) base.emplace_back("SUBGROUP_SUPPORT");
    // The definitions choose the code for each pass. Split passes differ by FIRST_PASS and
    // SECOND_PASS, while combined ones share their definitions and differ by entry point alone.
    std::vector<std::string> first = base, second = base;
    if (variant.combine) {
      first.emplace_back("COMBINE_BIND_GROUP");
      second.emplace_back("COMBINE_BIND_GROUP");
    } else {
      first.emplace_back("FIRST_PASS");
      second.emplace_back("SECOND_PASS");
    }
    downsample_first_ = pipeline(generate_testing::downsample_source(), first, "downsample_first", downsampling_layout_, error);
    downsample_second_ =
        pipeline(generate_testing::downsample_source(), second, "downsample_second", downsampling_layout_, error);
    radiance_ = pipeline(generate_testing::filter_source(), base, "generate_radiance_map", filter_layout_, error);
    irradiance_ = pipeline(generate_testing::filter_source(), base, "generate_irradiance_map", filter_layout_, error);
    copy_ = pipeline(generate_testing::copy_source(), {}, "copy", copy_layout_, error);

    // A single texel that fills binding 4 of the filter layout. Nothing writes to it, and its
    // usage does not permit an upload.
    gpu::TextureDescriptor noise;
    noise.label = "blue noise";
    noise.size = {1, 1, 1};
    noise.format = gpu::TextureFormat::Rgba8Unorm;
    noise.usage = gpu::TextureUsages::TEXTURE_BINDING;
    blue_noise_ = device.create_texture(noise);
  }

  // False after any pipeline failed to compose or validate. Check it before recording passes,
  // because a failed pipeline may be an empty object.
  [[nodiscard]] bool ready() const { return ready_; }

  // The source (six faces of `texels`, RGBA floats stored as half floats) and the textures made from it.
  [[nodiscard]] Maps maps(std::uint32_t width, const std::vector<float>& texels) const {
    Maps out;
    out.width = width;
    // The intermediate and the specular cube both get this many levels, so each specular level has
    // a matching intermediate one.
    out.levels = reference::level_count(width);
    // The cubes are created as plain 2D textures with six layers, since the passes bind them as
    // arrays. COPY_SRC in the usages below is what lets read() fetch the results.
    const auto cube = [&](const char* label, std::uint32_t size, std::uint32_t mips, gpu::TextureUsages usage) {
      gpu::TextureDescriptor descriptor;
      descriptor.label = label;
      descriptor.size = {size, size, 6};
      descriptor.mip_level_count = mips;
      descriptor.format = gpu::TextureFormat::Rgba16Float;
      descriptor.usage = usage;
      return descriptor;
    };
    using U = gpu::TextureUsages;
    out.source = gpu_.device.create_texture_with_data(gpu_.queue, cube("source", width, 1, U::TEXTURE_BINDING | U::COPY_DST | U::COPY_SRC),
                                                      gpu::TextureDataOrder::LayerMajor, half_bytes(texels));
    out.intermediate = gpu_.device.create_texture(
        cube("intermediate_environment_map", width, out.levels, U::COPY_DST | U::TEXTURE_BINDING | U::STORAGE_BINDING | U::COPY_SRC));
    out.specular = gpu_.device.create_texture(cube("specular", width, out.levels, U::TEXTURE_BINDING | U::STORAGE_BINDING | U::COPY_SRC));
    out.diffuse = gpu_.device.create_texture(cube("diffuse", 32, 1, U::TEXTURE_BINDING | U::STORAGE_BINDING | U::COPY_SRC));
    return out;
  }

  // Bind groups of one light, built as the generation passes build them every frame.
  struct Groups {
    // In the combined variant the two downsampling groups are the same object.
    gpu::BindGroup copy, downsampling_first, downsampling_second, irradiance;
    // Indexed by specular level, one group for each.
    std::vector<gpu::BindGroup> radiance;
  };

  // Needs at least one level and a width above zero. The groups keep to one set of maps and must
  // be rebuilt for another.
  [[nodiscard]] Groups groups(const Maps& maps) const {
    const gpu::Device& device = gpu_.device;
    const std::uint32_t last_level = maps.levels - 1;
    // Number of levels downsampling produces, level 0 excluded and 12 at most. A map of nine
    // levels gives 8.
    const std::uint32_t mips = std::min(last_level, 12U);
    struct DownsamplingConstants {
      std::uint32_t mips;
      std::uint32_t pad;
      float inverse_input_size[2];
      std::uint32_t trailing;
      std::uint32_t pad2;
    };
    const float inverse = 1.0F / static_cast<float>(maps.width);
    const DownsamplingConstants constants{mips, 0, {inverse, inverse}, 0, 0};
    const gpu::Buffer constants_buffer = uniform(&constants, sizeof(constants));
    const auto array_view = [](const gpu::Texture& texture) {
      gpu::TextureViewDescriptor view;
      view.dimension = gpu::TextureViewDimension::D2Array;
      return texture.create_view(view);
    };
    const gpu::TextureView source = array_view(maps.source);
    std::vector<gpu::TextureView> destinations;
    for (std::uint32_t k = 1; k <= 12; ++k) {
      // Entry k - 1 holds level k. Levels past the end get a placeholder, because a bind group
      // must supply a resource for each binding of its layout.
      destinations.push_back(k <= mips ? storage_view(maps.intermediate, k) : placeholder());
    }
    const auto bound = [&](std::uint32_t binding, gpu::BindingResource resource) {
      return gpu::BindGroupEntry{binding, std::move(resource)};
    };
    Groups out;
    std::vector<gpu::BindGroupEntry> first{bound(0, sampler_), bound(1, gpu::BufferBinding{constants_buffer, 0, std::nullopt}),
                                           bound(2, source)};
    // Binding 3 takes level 1 and binding 8 takes level 6. Binding 2 reads the source itself, so
    // downsampling does not depend on the copy pass having run.
    for (std::uint32_t b = 3; b <= 8; ++b) first.push_back(bound(b, destinations[b - 3]));
    if (variant_.combine) {
      for (std::uint32_t b = 9; b <= 14; ++b) first.push_back(bound(b, destinations[b - 3]));
      out.downsampling_first = device.create_bind_group({"downsampling_bind_group_combined_first", downsampling_layout_, first});
      out.downsampling_second = out.downsampling_first;
    } else {
      gpu::TextureViewDescriptor second_input;
      second_input.dimension = gpu::TextureViewDimension::D2Array;
      // The second pass starts from level 6. A smaller map has no such level, so the index is
      // clamped to keep the view valid, and all six destinations of that pass are then
      // placeholders.
      second_input.base_mip_level = std::min(last_level, 6U);
      // Limits the view to the level being read. A view over the whole chain would overlap the
      // levels written as storage in the same dispatch, which WebGPU rules do not allow.
      second_input.mip_level_count = 1;
      std::vector<gpu::BindGroupEntry> second{bound(0, sampler_),
                                              bound(1, gpu::BufferBinding{constants_buffer, 0, std::nullopt}),
                                              bound(2, maps.intermediate.create_view(second_input))};
      // Continues where the first group stopped: binding 3 takes level 7 and binding 8 level 12.
      for (std::uint32_t b = 3; b <= 8; ++b) second.push_back(bound(b, destinations[b + 3]));
      out.downsampling_first = device.create_bind_group({"downsampling_first_bind_group", downsampling_layout_, first});
      out.downsampling_second = device.create_bind_group({"downsampling_second_bind_group", downsampling_layout_, second});
    }
    const gpu::TextureView intermediate = array_view(maps.intermediate);
    const gpu::TextureView noise = array_view(blue_noise_);
    struct FilteringConstants {
      float mip_level;
      std::uint32_t sample_count;
      float roughness;
      std::uint32_t pad;
      std::uint32_t noise_size_bits[2];
    };
    // Sample count and roughness differ by level, so each level gets a uniform buffer and a group
    // of its own. They share the intermediate cube as input and write to their own level of the
    // specular map.
    for (std::uint32_t m = 0; m < maps.levels; ++m) {
      const auto filter = reference::level_filter(m, maps.levels);
      const FilteringConstants level{static_cast<float>(m), filter.sample_count, filter.roughness, 0, {0, 0}};
      const gpu::Buffer buffer = uniform(&level, sizeof(level));
      out.radiance.push_back(device.create_bind_group(
          {"radiance_bind_group_mip_" + std::to_string(m), filter_layout_,
           {bound(0, intermediate), bound(1, sampler_), bound(2, storage_view(maps.specular, m)),
            bound(3, gpu::BufferBinding{buffer, 0, std::nullopt}), bound(4, noise)}}));
    }
    // The irradiance filter uses the same layout and constants, with fixed values: 1024 samples,
    // roughness 1 and level 0.
    const FilteringConstants diffuse{0.0F, 1024, 1.0F, 0, {0, 0}};
    const gpu::Buffer diffuse_buffer = uniform(&diffuse, sizeof(diffuse));
    out.irradiance = device.create_bind_group(
        {"irradiance_bind_group", filter_layout_,
         {bound(0, intermediate), bound(1, sampler_), bound(2, array_view(maps.diffuse)),
          bound(3, gpu::BufferBinding{diffuse_buffer, 0, std::nullopt}), bound(4, noise)}});
    // Writes level 0 of the intermediate cube, which downsampling leaves alone. The filters read
    // that cube, so this pass has to come before them.
    out.copy = device.create_bind_group(
        {"copy_bind_group", copy_layout_, {bound(0, array_view(maps.source)), bound(1, storage_view(maps.intermediate, 0))}});
    return out;
  }

  // The passes of one light, each recorded on `encoder`.
  void copy(const gpu::CommandEncoder& encoder, const Maps& maps, const Groups& groups) const {
    // One workgroup per 8 x 8 texels, rounded up so an edge that is not a multiple of 8 is
    // covered: a width of 100 gives 13.
    const std::uint32_t n = (maps.width + 7) / 8;
    dispatch(encoder, copy_, groups.copy, n, n, "lightprobe_copy");
  }
  void downsample(const gpu::CommandEncoder& encoder, const Maps& maps, const Groups& groups) const {
    // The first pass covers 64 texels per workgroup and the second 4096, because it starts from
    // level 6, which is 64 times smaller. A width of 256 gives 4 and 1.
    const std::uint32_t first = (maps.width + 63) / 64, second = (maps.width + 4095) / 4096;
    dispatch(encoder, downsample_first_, groups.downsampling_first, first, first, "lightprobe_downsampling_first_pass");
    // Must follow the first pass, which produces the level 6 it reads.
    dispatch(encoder, downsample_second_, groups.downsampling_second, second, second,
             "lightprobe_downsampling_second_pass");
  }
  void radiance(const gpu::CommandEncoder& encoder, const Maps& maps, const Groups& groups) const {
    auto pass = encoder.begin_compute_pass({"lightprobe_radiance_map", std::nullopt});
    pass.set_pipeline(radiance_);
    for (std::uint32_t m = 0; m < groups.radiance.size(); ++m) {
      // The side halves with the level and stays at least 1, so the last levels still get one
      // workgroup. At width 256, level 3 is 32 texels wide and takes 4.
      const std::uint32_t size = std::max(1U, maps.width >> m), n = (size + 7) / 8;
      pass.set_bind_group(0, groups.radiance[m], {});
      pass.dispatch_workgroups(n, n, 6);
    }
    pass.end();
  }
  void irradiance(const gpu::CommandEncoder& encoder, const Groups& groups) const {
    // 4 workgroups of 8 texels span the diffuse map's fixed side of 32. Changing that size in
    // maps() means changing this count.
    dispatch(encoder, irradiance_, groups.irradiance, 4, 4, "lightprobe_irradiance_map");
  }

  // Runs `record` on a fresh encoder and waits for the GPU; validation errors and driver faults
  // are added to `error`.
  template <class Record>
  void run(Record&& record, std::string& error) const {
    // Two scopes, because one scope catches a single kind of error. They cover recording as well
    // as submission.
    gpu_.device.push_error_scope(gpu::ErrorFilter::Validation);
    gpu_.device.push_error_scope(gpu::ErrorFilter::Internal);
    const gpu::CommandEncoder encoder = gpu_.device.create_command_encoder({"generation"});
    record(encoder);
    gpu_.queue.submit(encoder.finish());
    (void)gpu_.device.poll(gpu::PollType::Wait);
    // Both scopes are popped even if the first reports a failure, or a leftover scope would catch
    // the errors of later work. Popping comes after the wait, so errors raised while the GPU runs
    // are included.
    for (int scope = 0; scope < 2; ++scope) {
      if (const auto failure = gpu_.device.pop_error_scope()) error += failure->message + "\n";
    }
  }

  // Level `level` of `texture` (six faces) as RGBA floats; empty when it does not read back.
  [[nodiscard]] std::vector<float> read(const gpu::Texture& texture, std::uint32_t level) const {
    // 8 is the size of a texel in bytes: four channels of two bytes.
    const auto bytes = platform::testing::read_texels(gpu_.device, gpu_.queue, texture, 8, level);
    if (!bytes) return {};
    return floats_of_halves(*bytes);
  }

  // These three let a caller build bind groups of its own against the second downsampling pass.
  [[nodiscard]] const gpu::ComputePipeline& downsample_second_pipeline() const { return downsample_second_; }
  [[nodiscard]] const gpu::BindGroupLayout& downsampling_layout() const { return downsampling_layout_; }
  [[nodiscard]] const gpu::Sampler& sampler() const { return sampler_; }

  // Copies the bytes of a constants struct as they lie in memory, so the struct's C++ layout has
  // to match the shader's.
  [[nodiscard]] gpu::Buffer uniform(const void* data, std::size_t size) const {
    std::vector<std::uint8_t> bytes(size);
    std::memcpy(bytes.data(), data, size);
    return gpu_.device.create_buffer_init(
        {std::nullopt, bytes, gpu::BufferUsages::UNIFORM | gpu::BufferUsages::COPY_DST});
  }

  // A view of one level of `texture`, all six layers, for storage.
  [[nodiscard]] static gpu::TextureView storage_view(const gpu::Texture& texture, std::uint32_t level) {
    gpu::TextureViewDescriptor view;
    view.label = "storage_view_mip_" + std::to_string(level);
    view.dimension = gpu::TextureViewDimension::D2Array;
    view.usage = gpu::TextureUsages::STORAGE_BINDING;
    view.base_mip_level = level;
    // A storage binding accepts a single mip level, so this count is required even for the
    // smallest textures.
    view.mip_level_count = 1;
    return texture.create_view(view);
  }

  // A 1 x 1 texture of six layers bound where a destination level does not exist.
  [[nodiscard]] gpu::TextureView placeholder() const {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "lightprobe_placeholder";
    // Six layers make the default view a 2D array, the dimension the layout asks for.
    descriptor.size = {1, 1, 6};
    descriptor.format = gpu::TextureFormat::Rgba16Float;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING;
    return gpu_.device.create_texture(descriptor).create_view({});
  }

  void dispatch(const gpu::CommandEncoder& encoder, const gpu::ComputePipeline& pipeline, const gpu::BindGroup& group,
                std::uint32_t x, std::uint32_t y, const char* label) const {
    auto pass = encoder.begin_compute_pass({label, std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group, {});
    // The third count is the number of faces, one layer of workgroups per cube face.
    pass.dispatch_workgroups(x, y, 6);
    pass.end();
  }

 private:
  // Composes one shader and makes its pipeline. `entry` serves as the entry point's name and as
  // the label of the objects made here.
  gpu::ComputePipeline pipeline(std::string_view source, const std::vector<std::string>& names, const char* entry,
                                const gpu::BindGroupLayout& layout, std::string& error) {
    std::string failure;
    auto module = generate_testing::compose_generation_shader(source, names, failure);
    // A shader that does not compose leaves nothing to hand to the device, so this returns an
    // empty pipeline before the error scope is opened.
    if (!module) {
      error += std::string(entry) + ": " + failure + "\n";
      ready_ = false;
      return {};
    }
    const gpu::Device& device = gpu_.device;
    // One scope spans the shader module, the layout and the pipeline, so an invalid one among them
    // is reported under this entry's name.
    device.push_error_scope(gpu::ErrorFilter::Validation);
    const gpu::ShaderModule shader = device.create_shader_module(
        {entry, gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(std::move(*module)))});
    const gpu::PipelineLayout pipeline_layout = device.create_pipeline_layout({entry, {layout}, {}});
    // As the generation pipelines are made: workgroup memory is written before it is read.
    gpu::PipelineCompilationOptions options;
    options.zero_initialize_workgroup_memory = false;
    auto made = device.create_compute_pipeline({entry, pipeline_layout, shader, std::string(entry), options});
    if (const auto failed = device.pop_error_scope()) {
      error += std::string(entry) + ": " + failed->message + "\n";
      ready_ = false;
    }
    return made;
  }

  // A reference, so the GenerationGpu passed to the constructor must outlive this object.
  const GenerationGpu& gpu_;
  Variant variant_;
  // Initialized before the constructor body runs, which matters because pipeline() is called from
  // there and may clear it.
  bool ready_ = true;
  gpu::BindGroupLayout downsampling_layout_, filter_layout_, copy_layout_;
  gpu::Sampler sampler_;
  gpu::ComputePipeline downsample_first_, downsample_second_, radiance_, irradiance_, copy_;
  gpu::Texture blue_noise_;
};

}  // namespace kelvra_pbr::light_probe::generate_gpu
