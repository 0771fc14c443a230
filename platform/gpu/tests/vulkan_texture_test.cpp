/*
 * Exercises textures, views, samplers and query sets on a real Vulkan device, and checks the bytes
 * that uploads leave in a texture. Each test takes its device and queue from texture_device() and
 * skips when there is none. The calls under test run inside errors_of(), which turns whatever the
 * device reports into one string that must come out empty. The upload test also goes through
 * read_back(), which copies texels into a mappable buffer so that written and untouched texels can
 * be compared byte by byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "test_support.hpp"

namespace platform::gpu::vulkan_texture_test {

using U = TextureUsages;

// A device of the first Vulkan adapter with whichever of the texture and query features it offers.
std::optional<std::pair<Device, Queue>> texture_device() {
  test_support::choose_software_vulkan_driver();
  InstanceDescriptor instance;
  instance.backends = Backends::VULKAN;
  const auto adapters = Instance(instance).enumerate_adapters(Backends::VULKAN);
  if (adapters.empty()) return std::nullopt;
  const Features wanted{FeaturesNative::PIPELINE_STATISTICS_QUERY | FeaturesNative::ADDRESS_MODE_CLAMP_TO_BORDER,
                        FeaturesWebGpu::TEXTURE_COMPRESSION_BC | FeaturesWebGpu::TIMESTAMP_QUERY};
  DeviceDescriptor descriptor;
  // Asking for a feature the adapter lacks would make the request fail, so the wish list is cut
  // down to what is offered. The tests then ask device.features() before using an optional
  // feature.
  descriptor.required_features = wanted & adapters.front().features();
  auto made = adapters.front().request_device(descriptor);
  // A refused device looks the same to the caller as a missing adapter: both end in a skipped
  // test.
  if (!made) return std::nullopt;
  return std::move(*made);
}

// Every error of any kind the calls raise, joined; "" for none.
std::string errors_of(const Device& device, const std::function<void()>& calls) {
  // A scope catches a single kind of error, so three are nested around the calls. Scopes pop in
  // reverse order, which puts a validation error first in the joined text and an internal one
  // last.
  device.push_error_scope(ErrorFilter::Internal);
  device.push_error_scope(ErrorFilter::OutOfMemory);
  device.push_error_scope(ErrorFilter::Validation);
  calls();
  std::string errors;
  // The count must match the three pushes above: a scope left behind would swallow errors meant
  // for a later caller.
  for (int i = 0; i < 3; ++i) {
    if (const auto error = device.pop_error_scope()) errors += error->message + "\n";
  }
  return errors;
}

// Copies mip `mip`, layers (or slices) `origin.z ..` of `size` (rgba8) into a buffer with rows
// padded to 256 bytes and answers its bytes; none when the copy left the buffer untouched (the
// recorder does not copy textures yet).
std::optional<std::vector<std::uint8_t>> read_back(const Device& device, const Queue& queue, const Texture& texture,
                                                   std::uint32_t mip, Origin3d origin, Extent3d size) {
  // Texture-to-buffer copies need a row pitch that is a multiple of 256. A width of 100 gives 400
  // bytes and rounds up to 512; a width of 8 gives 32 and rounds up to 256.
  const std::uint32_t ROW = (size.width * 4 + 255) / 256 * 256;
  const std::uint64_t bytes = std::uint64_t{ROW} * size.height * size.depth_or_array_layers;
  const auto buffer = device.create_buffer({"readback", bytes, BufferUsages::MAP_READ | BufferUsages::COPY_DST, false});
  // A marker the copy must overwrite: all 0xAB.
  const auto marker = device.create_buffer({"marker", bytes, BufferUsages::COPY_SRC | BufferUsages::COPY_DST, false});
  // A queue write takes effect before the commands of a later submit, so the marker is filled by
  // the time the encoder's first copy reads it.
  queue.write_buffer(marker, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 0xAB));
  const auto encoder = device.create_command_encoder({"readback"});
  // Must be recorded before the texture copy, which then overwrites the marker with texels.
  encoder.copy_buffer_to_buffer(marker, 0, buffer, 0, bytes);
  // Using the copy's own height as rows per image packs the layers with no gap, so layer z starts
  // at z * height * ROW.
  encoder.copy_texture_to_buffer({texture, mip, origin, TextureAspect::All}, {buffer, {0, ROW, size.height}}, size);
  queue.submit(encoder.finish());
  auto read = platform::testing::read_mapped(device, buffer);
  if (!read) return std::nullopt;
  std::vector<std::uint8_t> out = std::move(*read);
  // The last byte can lie in row padding, so the first one has to tell a copy from no copy.
  // Callers must therefore not expect 0xAB as the first texel byte; here it is 1 for the full
  // upload and 0 for the partial ones.
  if (!out.empty() && out.front() == 0xAB && out.back() == 0xAB) return std::nullopt;
  return out;
}

TEST(GpuVulkanTexture, KindsViewsSamplersAndQuerySetsCreateCleanly) {
  auto made = texture_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto& device = made->first;
  auto& queue = made->second;
  const auto features = device.features();

  struct Case {
    const char* name;
    TextureDescriptor texture;
    std::vector<TextureViewDescriptor> views;
  };
  // Sizes and ranges are picked to sit on limits. 64 x 32 with 7 mips is the full chain down to 1
  // x 1, and the "mip 3" view covers levels 3 and 4. The cube texture's 12 layers hold two cubes:
  // its cube view takes layers 6 to 11, its "layer" view just the last. An sRGB view is allowed
  // because the texture lists that format among its view formats.
  std::vector<Case> cases = {
      {"mipmapped", {"mipmapped", {64, 32, 1}, 7, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                     U::TEXTURE_BINDING | U::COPY_DST | U::COPY_SRC, {TextureFormat::Rgba8UnormSrgb}},
       {{}, {"mip 3", std::nullopt, std::nullopt, std::nullopt, TextureAspect::All, 3, 2},
        {"srgb", TextureFormat::Rgba8UnormSrgb}}},
      {"cube", {"cube", {16, 16, 12}, 1, 1, TextureDimension::D2, TextureFormat::Rgba16Float,
                U::TEXTURE_BINDING | U::COPY_DST},
       {{"cube", std::nullopt, TextureViewDimension::Cube, std::nullopt, TextureAspect::All, 0, std::nullopt, 6, 6},
        {"array", std::nullopt, TextureViewDimension::D2Array},
        {"layer", std::nullopt, TextureViewDimension::D2, std::nullopt, TextureAspect::All, 0, std::nullopt, 11, 1}}},
      {"volume", {"volume", {8, 8, 8}, 4, 1, TextureDimension::D3, TextureFormat::R32Float,
                  U::TEXTURE_BINDING | U::STORAGE_BINDING | U::COPY_DST},
       {{}}},
      {"line", {"line", {128, 1, 1}, 1, 1, TextureDimension::D1, TextureFormat::R8Unorm, U::TEXTURE_BINDING}, {{}}},
      {"depth", {"depth", {33, 17, 1}, 1, 1, TextureDimension::D2, TextureFormat::Depth32Float,
                 U::RENDER_ATTACHMENT | U::TEXTURE_BINDING | U::COPY_SRC},
       {{}, {"depth only", std::nullopt, std::nullopt, std::nullopt, TextureAspect::DepthOnly}}},
      {"depth stencil", {"depth stencil", {20, 20, 2}, 1, 1, TextureDimension::D2, TextureFormat::Depth24PlusStencil8,
                         U::RENDER_ATTACHMENT},
       {{"attachment", std::nullopt, TextureViewDimension::D2, std::nullopt, TextureAspect::All, 0, std::nullopt, 1, 1}}},
      {"multisampled", {"multisampled", {40, 30, 1}, 1, 4, TextureDimension::D2, TextureFormat::Bgra8Unorm,
                        U::RENDER_ATTACHMENT},
       {{}}},
  };
  if (features.contains(FeaturesWebGpu::TEXTURE_COMPRESSION_BC)) {
    // Four mips of 64 x 64 end at 8 x 8, so every level is still a whole number of 4 x 4 blocks.
    cases.push_back({"bc1", {"bc1", {64, 64, 2}, 4, 1, TextureDimension::D2, TextureFormat::Bc1RgbaUnorm,
                             U::TEXTURE_BINDING | U::COPY_DST, {TextureFormat::Bc1RgbaUnormSrgb}},
                     {{}, {"srgb", TextureFormat::Bc1RgbaUnormSrgb}}});
  }
  for (const auto& c : cases) {
    // Each case gets its own scopes, so a failure is reported under the name of the texture that
    // caused it and the remaining cases still run.
    const auto errors = errors_of(device, [&] {
      const auto texture = device.create_texture(c.texture);
      for (const auto& view : c.views) (void)texture.create_view(view);
    });
    EXPECT_EQ(errors, "") << c.name;
  }

  // Anisotropy of 16 is valid only with all three filters linear, as "trilinear" has them;
  // "shadow" adds a comparison function.
  std::vector<SamplerDescriptor> samplers = {
      {},
      {"trilinear", AddressMode::Repeat, AddressMode::MirrorRepeat, AddressMode::ClampToEdge, FilterMode::Linear,
       FilterMode::Linear, FilterMode::Linear, 0.5F, 8.0F, std::nullopt, 16},
      {"shadow", AddressMode::ClampToEdge, AddressMode::ClampToEdge, AddressMode::ClampToEdge, FilterMode::Linear,
       FilterMode::Linear, FilterMode::Nearest, 0.0F, 32.0F, CompareFunction::LessEqual},
  };
  if (features.contains(FeaturesNative::ADDRESS_MODE_CLAMP_TO_BORDER)) {
    for (const auto color : {SamplerBorderColor::TransparentBlack, SamplerBorderColor::OpaqueBlack,
                             SamplerBorderColor::OpaqueWhite}) {
      SamplerDescriptor border{"border"};
      border.address_mode_u = border.address_mode_v = AddressMode::ClampToBorder;
      border.border_color = color;
      samplers.push_back(border);
    }
  }
  std::vector<QuerySetDescriptor> sets = {{"occlusion", QueryKind::Occlusion, PipelineStatisticsTypes::NONE, 64}};
  if (features.contains(FeaturesWebGpu::TIMESTAMP_QUERY)) {
    sets.push_back({"timestamps", QueryKind::Timestamp, PipelineStatisticsTypes::NONE, 8});
  }
  if (features.contains(FeaturesNative::PIPELINE_STATISTICS_QUERY)) {
    sets.push_back({"statistics", QueryKind::PipelineStatistics, PipelineStatisticsTypes::ALL, 4});
    sets.push_back({"fragments", QueryKind::PipelineStatistics, PipelineStatisticsTypes::FRAGMENT_SHADER_INVOCATIONS, 1});
  }
  // The submission and the wait stay inside the scopes, so errors raised by the deferred work
  // count as well as those of the creation calls.
  const auto errors = errors_of(device, [&] {
    for (const auto& sampler : samplers) (void)device.create_sampler(sampler);
    for (const auto& set : sets) (void)device.create_query_set(set);
    // The clears of the textures above run with this submission.
    queue.submit(std::span<const CommandBuffer>{});
    device.poll(PollType::Wait);
  });
  EXPECT_EQ(errors, "");
}

TEST(GpuVulkanTexture, UploadsReadBackAroundZeroedTexels) {
  auto made = texture_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto& device = made->first;
  auto& queue = made->second;
  // Values run from 1 to 251 and are never 0, so a written byte can't pass for a zeroed one. The
  // period of 251 doesn't divide the row pitches, so a shifted row shows up: byte 400, the start
  // of the second row, is 150 and not 1.
  const auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>(1 + i % 251); };

  // 100 x 3 rgba8: 400-byte rows land 256-aligned in 512-byte rows of the read-back.
  constexpr std::uint32_t WIDTH = 100;
  constexpr std::uint32_t HEIGHT = 3;
  std::vector<std::uint8_t> data(std::size_t{WIDTH} * HEIGHT * 4);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = pattern(i);
  std::optional<std::vector<std::uint8_t>> whole;
  const auto errors = errors_of(device, [&] {
    const auto texture = device.create_texture_with_data(
        queue, {"uploaded", {WIDTH, HEIGHT, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                U::COPY_DST | U::COPY_SRC},
        TextureDataOrder::LayerMajor, data);
    whole = read_back(device, queue, texture, 0, {}, {WIDTH, HEIGHT, 1});
  });
  // Checked before the skip below, so that a reported error fails the test instead of hiding
  // behind it.
  ASSERT_EQ(errors, "");
  if (!whole) GTEST_SKIP() << "the command recorder does not copy textures to buffers yet";
  ASSERT_EQ(whole->size(), 256U * HEIGHT * 2);
  for (std::uint32_t y = 0; y < HEIGHT; ++y) {
    for (std::uint32_t x = 0; x < WIDTH * 4; ++x) {
      ASSERT_EQ((*whole)[y * 512 + x], data[y * WIDTH * 4 + x]) << "row " << y << " byte " << x;
    }
  }

  // Queue writes into one layer of an array and slices of a volume; the rest stays zero. The
  // 21-byte pitch of the layer write is not whole texels (repacked); the volume's has padding.
  struct Case {
    const char* name;
    TextureDimension dimension;
    Extent3d texture_size;
    // Also sets the mip count: the texture is made with mip + 1 levels, so the write goes to the
    // smallest one.
    std::uint32_t mip;
    Origin3d origin;
    Extent3d size;
    std::uint32_t bytes_per_row;
  };
  // Five texels take 20 bytes, leaving one spare byte in the pitch of 21; eight take 32 of 40; the
  // mip case is tight at 16.
  const Case cases[] = {
      {"array layer", TextureDimension::D2, {8, 4, 3}, 0, {2, 1, 1}, {5, 2, 1}, 21},
      {"volume slices", TextureDimension::D3, {8, 8, 4}, 0, {0, 0, 1}, {8, 2, 2}, 40},
      {"second mip", TextureDimension::D2, {16, 16, 1}, 1, {4, 4, 0}, {4, 4, 1}, 16},
  };
  for (const auto& c : cases) {
    const std::uint32_t rows = c.size.height;
    std::vector<std::uint8_t> bytes(std::size_t{c.bytes_per_row} * rows * c.size.depth_or_array_layers);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(i);
    std::optional<std::vector<std::uint8_t>> out;
    // The depth of a volume is not shifted by the mip, which holds at level 0, where the volume
    // case writes.
    const Extent3d mip_size{c.texture_size.width >> c.mip, c.texture_size.height >> c.mip,
                            c.dimension == TextureDimension::D3 ? c.texture_size.depth_or_array_layers : 1};
    const auto errors = errors_of(device, [&] {
      const auto texture = device.create_texture({c.name, c.texture_size, c.mip + 1, 1, c.dimension,
                                                  TextureFormat::Rgba8Unorm, U::COPY_DST | U::COPY_SRC});
      queue.write_texture({texture, c.mip, c.origin, TextureAspect::All}, bytes, {0, c.bytes_per_row, rows}, c.size);
      // A volume is read from slice 0 to the end, so the slices around the write are checked too.
      // For an array just the written layer is read.
      const std::uint32_t first = c.dimension == TextureDimension::D3 ? 0 : c.origin.z;
      out = read_back(device, queue, texture, c.mip, {0, 0, first},
                      {mip_size.width, mip_size.height,
                       c.dimension == TextureDimension::D3 ? mip_size.depth_or_array_layers : 1});
    });
    ASSERT_EQ(errors, "") << c.name;
    // The full upload above has already been read back, so a missing result is a failure here, not
    // a reason to skip.
    ASSERT_TRUE(out) << c.name;
    const std::uint32_t depth = c.dimension == TextureDimension::D3 ? mip_size.depth_or_array_layers : 1;
    for (std::uint32_t z = 0; z < depth; ++z) {
      for (std::uint32_t y = 0; y < mip_size.height; ++y) {
        for (std::uint32_t x = 0; x < mip_size.width * 4; ++x) {
          const std::uint32_t texel_x = x / 4;
          // Turns the read-back's z into the texture's own layer: in the array case z is 0 while
          // the layer is 1.
          const std::uint32_t slice = c.dimension == TextureDimension::D3 ? z : c.origin.z;
          const bool written = texel_x >= c.origin.x && texel_x < c.origin.x + c.size.width && y >= c.origin.y &&
                               y < c.origin.y + c.size.height && slice >= c.origin.z &&
                               slice < c.origin.z + c.size.depth_or_array_layers;
          // The stride of 256 fits because the levels read here are 8 texels wide, 32 bytes padded
          // to 256. A case wider than 64 texels would need a larger one.
          const std::size_t at = (std::size_t{z} * mip_size.height + y) * 256 + x;
          // Source rows are bytes_per_row apart. For "array layer", the first byte of texel (3, 2)
          // is at (0 * 2 + 1) * 21 + 1 * 4 = 25, which the pattern fills with 26.
          const std::uint8_t expected =
              written ? bytes[((slice - c.origin.z) * rows + (y - c.origin.y)) * c.bytes_per_row +
                              (texel_x - c.origin.x) * 4 + x % 4]
                      : 0;
          ASSERT_EQ((*out)[at], expected) << c.name << " at (" << texel_x << ", " << y << ", " << z << ")";
        }
      }
    }
  }
}

TEST(GpuVulkanTexture, ManyTexturesComeAndGo) {
  auto made = texture_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto& device = made->first;
  auto& queue = made->second;
  const auto errors = errors_of(device, [&] {
    for (int i = 0; i < 1000; ++i) {
      const auto texture = device.create_texture({"transient", {64, 64, 1}, 1, 1, TextureDimension::D2,
                                                  TextureFormat::Rgba8Unorm, U::TEXTURE_BINDING | U::COPY_DST});
      (void)texture.create_view({});
      // Even rounds destroy the texture explicitly, odd ones just drop the handle, so both ways of
      // release are mixed.
      if (i % 2 == 0) texture.destroy();
      // True at 99, 199 and so on up to 999: an empty submission and a wait after every hundred
      // textures, the last one after the final texture.
      if (i % 100 == 99) {
        queue.submit(std::span<const CommandBuffer>{});
        device.poll(PollType::Wait);
      }
    }
  });
  EXPECT_EQ(errors, "");
}

}  // namespace platform::gpu::vulkan_texture_test
