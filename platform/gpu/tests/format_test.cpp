/*
 * Pins down the facts the library states about texture formats and limits. The format tests go
 * from fixed properties such as block size, aspects, sRGB partners and required features to what
 * may be done with a format, first as guaranteed for a given feature set and then as reported by
 * the two null presets. The limits tests check one preset value by value, the rule for comparing a
 * request with an offer, and the printed text. Apart from the preset test, which needs an instance
 * and its adapters, these are calls on plain values with no shared state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace platform::gpu::format_test {

using A = TextureAspect;
using F = TextureFormatFeatureFlags;
using U = TextureUsages;
using N = FeaturesNative;
using W = FeaturesWebGpu;

TEST(GpuFormat, BlockFacts) {
  // Expected block size in texels, bytes per block, and whether the format is compressed; bytes is
  // empty where no single copy size exists.
  struct Case {
    TextureFormat format;
    std::pair<std::uint32_t, std::uint32_t> block;
    std::optional<std::uint32_t> bytes;
    bool compressed;
  };
  // Sizes are per block, not per texel. Bc1RgbaUnorm packs 16 texels into 8 bytes, while ASTC
  // spends 16 bytes on any block: 30 texels at 6x5 and 144 at 12x12. Depth24Plus has no copy size
  // even though its block is 1x1.
  const Case cases[] = {
      {TextureFormat::Rgba8Unorm, {1, 1}, 4, false},
      {TextureFormat::Rgba32Float, {1, 1}, 16, false},
      {TextureFormat::Bc1RgbaUnorm, {4, 4}, 8, true},
      {TextureFormat::Bc7RgbaUnormSrgb, {4, 4}, 16, true},
      {TextureFormat::EacRg11Snorm, {4, 4}, 16, true},
      {astc_format(AstcBlock::B6x5, AstcChannel::Unorm), {6, 5}, 16, true},
      {astc_format(AstcBlock::B12x12, AstcChannel::Hdr), {12, 12}, 16, true},
      {TextureFormat::Depth24Plus, {1, 1}, std::nullopt, false},
      {TextureFormat::Depth32Float, {1, 1}, 4, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(block_dimensions(c.format), c.block) << format_name(c.format);
    EXPECT_EQ(block_copy_size(c.format), c.bytes) << format_name(c.format);
    EXPECT_EQ(is_compressed(c.format), c.compressed) << format_name(c.format);
  }
}

TEST(GpuFormat, DepthStencilAspects) {
  const auto d24s8 = TextureFormat::Depth24PlusStencil8;
  EXPECT_TRUE(is_depth_stencil_format(d24s8));
  EXPECT_TRUE(has_aspect(d24s8, A::DepthOnly));
  EXPECT_TRUE(has_aspect(d24s8, A::StencilOnly));
  EXPECT_FALSE(has_aspect(d24s8, A::Plane0));
  // A combined format has no single copy size for both aspects together, so callers must name one
  // aspect before computing a buffer layout.
  EXPECT_EQ(block_copy_size(d24s8, A::All), std::nullopt);
  EXPECT_EQ(block_copy_size(d24s8, A::DepthOnly), std::nullopt);  // 24-bit depth cannot be copied
  EXPECT_EQ(block_copy_size(d24s8, A::StencilOnly), 1U);
  EXPECT_EQ(sample_type(d24s8, A::DepthOnly), TextureSampleType::Depth);
  EXPECT_EQ(sample_type(d24s8, A::StencilOnly), TextureSampleType::Uint);
  // Depth samples as Depth and stencil as Uint, so no one sample type can describe both and the
  // result is empty.
  EXPECT_EQ(sample_type(d24s8, A::All), std::nullopt);

  const auto d32s8 = TextureFormat::Depth32FloatStencil8;
  // Unlike the 24-bit format above, 32-bit float depth can be copied, at 4 bytes a texel, next to
  // 1 byte for stencil.
  EXPECT_EQ(block_copy_size(d32s8, A::DepthOnly), 4U);
  EXPECT_EQ(block_copy_size(d32s8, A::StencilOnly), 1U);
  EXPECT_EQ(block_copy_size(d32s8, A::All), std::nullopt);

  // Stencil8 is the case with stencil and no depth, and Depth32Float the reverse, so neither
  // aspect may be inferred from the other.
  EXPECT_FALSE(has_depth_aspect(TextureFormat::Stencil8));
  EXPECT_TRUE(has_stencil_aspect(TextureFormat::Stencil8));
  EXPECT_FALSE(has_stencil_aspect(TextureFormat::Depth32Float));
  EXPECT_FALSE(is_depth_stencil_format(TextureFormat::R32Float));
  // Asking for an aspect the format lacks gives an empty result and does not fall back to the size
  // of the whole format.
  EXPECT_EQ(block_copy_size(TextureFormat::Rgba8Unorm, A::DepthOnly), std::nullopt);
}

TEST(GpuFormat, SrgbPartnersAndNames) {
  EXPECT_EQ(add_srgb_suffix(TextureFormat::Bgra8Unorm), TextureFormat::Bgra8UnormSrgb);
  EXPECT_EQ(remove_srgb_suffix(TextureFormat::Bgra8UnormSrgb), TextureFormat::Bgra8Unorm);
  EXPECT_TRUE(is_srgb(TextureFormat::Bgra8UnormSrgb));
  EXPECT_FALSE(is_srgb(TextureFormat::Bgra8Unorm));
  // A format without an sRGB partner comes back unchanged from both calls, so callers can apply
  // them to any of these formats without testing first.
  EXPECT_EQ(add_srgb_suffix(TextureFormat::Rgba16Float), TextureFormat::Rgba16Float);
  EXPECT_EQ(remove_srgb_suffix(TextureFormat::Rgba16Float), TextureFormat::Rgba16Float);
  EXPECT_FALSE(is_srgb(TextureFormat::Rgba16Float));
  // ASTC formats are built from a block and a channel; adding the suffix changes the channel and
  // must keep the block. The Hdr channel has no partner and stays as it is.
  const auto astc = astc_format(AstcBlock::B4x4, AstcChannel::Unorm);
  EXPECT_EQ(add_srgb_suffix(astc), astc_format(AstcBlock::B4x4, AstcChannel::UnormSrgb));
  EXPECT_EQ(add_srgb_suffix(astc_format(AstcBlock::B4x4, AstcChannel::Hdr)),
            astc_format(AstcBlock::B4x4, AstcChannel::Hdr));

  EXPECT_EQ(format_name(astc_format(AstcBlock::B4x4, AstcChannel::UnormSrgb)),
            "Astc { block: B4x4, channel: UnormSrgb }");
  // AstcLast must be the largest block with the last channel. Code that walks every format up to
  // AstcLast depends on this, so a new block or channel has to keep it at the end.
  EXPECT_EQ(format_name(TextureFormat::AstcLast), "Astc { block: B12x12, channel: Hdr }");
  EXPECT_EQ(format_name(TextureFormat::Rgba8UnormSrgb), "Rgba8UnormSrgb");
  EXPECT_EQ(format_name(TextureFormat::EacRg11Snorm), "EacRg11Snorm");
}

TEST(GpuFormat, RequiredFeatures) {
  EXPECT_EQ(required_features(TextureFormat::Etc2Rgb8Unorm), Features(W::TEXTURE_COMPRESSION_ETC2));
  EXPECT_EQ(required_features(TextureFormat::EacR11Snorm), Features(W::TEXTURE_COMPRESSION_ETC2));
  EXPECT_EQ(required_features(astc_format(AstcBlock::B8x8, AstcChannel::UnormSrgb)),
            Features(W::TEXTURE_COMPRESSION_ASTC));
  // The comparison is exact: an Hdr format asks for the HDR feature alone and does not also list
  // the plain ASTC one.
  EXPECT_EQ(required_features(astc_format(AstcBlock::B8x8, AstcChannel::Hdr)),
            Features(N::TEXTURE_COMPRESSION_ASTC_HDR));
  EXPECT_EQ(required_features(TextureFormat::R16Unorm), Features(N::TEXTURE_FORMAT_16BIT_NORM));
  EXPECT_EQ(required_features(TextureFormat::Bc6hRgbFloat), Features(W::TEXTURE_COMPRESSION_BC));
  EXPECT_EQ(required_features(TextureFormat::Depth32FloatStencil8), Features(W::DEPTH32FLOAT_STENCIL8));
  EXPECT_TRUE(required_features(TextureFormat::Rgba8Unorm).is_empty());
  // Without its feature a format may do nothing at all.
  EXPECT_EQ(guaranteed_format_features(TextureFormat::Etc2Rgb8Unorm, {}), TextureFormatFeatures{});
}

TEST(GpuFormat, GuaranteedFeatures) {
  // The second argument is the set of enabled features; with none, the answer is what can be
  // relied on without asking for anything extra.
  const auto srgb = guaranteed_format_features(TextureFormat::Rgba8UnormSrgb, {});
  // The sRGB variant can be rendered to and sampled but not bound as storage, while its plain
  // partner just below can.
  EXPECT_FALSE(contains(srgb.allowed_usages, U::STORAGE_BINDING));
  EXPECT_TRUE(contains(srgb.allowed_usages, U::RENDER_ATTACHMENT | U::TEXTURE_BINDING));
  EXPECT_TRUE(
      contains(guaranteed_format_features(TextureFormat::Rgba8Unorm, {}).allowed_usages, U::STORAGE_BINDING));

  const auto rg11 = TextureFormat::Rg11b10Ufloat;
  EXPECT_FALSE(contains(guaranteed_format_features(rg11, {}).allowed_usages, U::RENDER_ATTACHMENT));
  // Enabling the feature does more than add the render usage: the format must also gain 4x
  // multisampling and resolve.
  const auto renderable = guaranteed_format_features(rg11, W::RG11B10UFLOAT_RENDERABLE);
  EXPECT_TRUE(contains(renderable.allowed_usages, U::RENDER_ATTACHMENT));
  EXPECT_TRUE(contains(renderable.flags, F::MULTISAMPLE_X4 | F::MULTISAMPLE_RESOLVE));

  // R32Float is not filterable until FLOAT32_FILTERABLE is passed, as the matching check further
  // down shows.
  EXPECT_FALSE(contains(guaranteed_format_features(TextureFormat::R32Float, {}).flags, F::FILTERABLE));
  // The 32-bit single-channel formats are the ones every device binds as read-write storage.
  for (const auto format : {TextureFormat::R32Float, TextureFormat::R32Uint, TextureFormat::R32Sint}) {
    EXPECT_TRUE(contains(guaranteed_format_features(format, {}).flags, F::STORAGE_READ_WRITE)) << format_name(format);
  }
  // Being usable as storage does not imply read-write access: Rgba8Unorm allows the
  // STORAGE_BINDING usage but lacks this flag.
  EXPECT_FALSE(contains(guaranteed_format_features(TextureFormat::Rgba8Unorm, {}).flags, F::STORAGE_READ_WRITE));
  EXPECT_FALSE(contains(guaranteed_format_features(TextureFormat::Rg32Float, {}).flags, F::STORAGE_READ_WRITE));
  EXPECT_TRUE(contains(guaranteed_format_features(TextureFormat::R32Float, W::FLOAT32_FILTERABLE).flags,
                       F::FILTERABLE));
  EXPECT_FALSE(
      contains(guaranteed_format_features(TextureFormat::Bgra8Unorm, {}).allowed_usages, U::STORAGE_BINDING));
  EXPECT_TRUE(
      contains(guaranteed_format_features(TextureFormat::Bgra8Unorm, W::BGRA8UNORM_STORAGE).allowed_usages,
               U::STORAGE_BINDING));

  // Unknown bits are dropped and known ones kept: 0x1001F with 0x20 added is 0x1003F, and the
  // result goes back to 0x1001F.
  EXPECT_EQ(texture_usages_from_bits_truncate(0x1001FU | 0x20U), static_cast<TextureUsages>(0x1001FU));
  // With every bit set, exactly the known usages must remain, so a newly added usage has to be
  // part of ALL as well.
  EXPECT_EQ(texture_usages_from_bits_truncate(0xFFFFFFFFU), U::ALL);
}

TEST(GpuFormat, PresetsSampleCountsAndFeatures) {
  InstanceDescriptor descriptor;
  // The null adapters used below need an instance that has the null back end enabled.
  descriptor.backends = Backends::NOOP;
  const Instance instance(descriptor);
  const auto lavapipe = null::adapter(instance, null::Preset::Lavapipe);
  const auto full = null::adapter(instance, null::Preset::Full);

  const auto slow = lavapipe.get_texture_format_features(TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(contains(slow.flags, F::MULTISAMPLE_X4));
  // Uses intersects so that each of the three flags must be missing; a negated contains would
  // already pass if just one of them were.
  EXPECT_FALSE(intersects(slow.flags, F::MULTISAMPLE_X2 | F::MULTISAMPLE_X8 | F::MULTISAMPLE_X16));
  // A count of 1 is accepted although no multisample flag stands for it among those checked here.
  EXPECT_TRUE(slow.sample_count_supported(1));
  EXPECT_TRUE(slow.sample_count_supported(4));
  EXPECT_FALSE(slow.sample_count_supported(2));
  EXPECT_FALSE(slow.sample_count_supported(8));
  const auto fast = full.get_texture_format_features(TextureFormat::Rgba8Unorm);
  for (const std::uint32_t count : {1U, 2U, 4U, 8U, 16U})
    EXPECT_TRUE(fast.sample_count_supported(count)) << count;
  // 3 is not a power of two and 32 is above the largest count the full preset has, so both must be
  // refused and not rounded to a neighbour.
  EXPECT_FALSE(fast.sample_count_supported(3));
  EXPECT_FALSE(fast.sample_count_supported(32));

  const auto features = lavapipe.features();
  EXPECT_FALSE(features.contains(N::TEXTURE_BINDING_ARRAY));
  EXPECT_FALSE(features.contains(N::BUFFER_BINDING_ARRAY));
  EXPECT_FALSE(features.contains(W::TEXTURE_COMPRESSION_ETC2));
  EXPECT_FALSE(features.contains(W::TEXTURE_COMPRESSION_ASTC));
  EXPECT_TRUE(features.contains(W::TEXTURE_COMPRESSION_BC));
  // The limit has to agree with the features: with texture and buffer binding arrays both absent,
  // the number of array elements allowed is 0.
  EXPECT_EQ(lavapipe.limits().max_binding_array_elements_per_shader_stage, 0U);
  // An ETC2 format is of no use on the adapter that lacks its feature.
  EXPECT_EQ(lavapipe.get_texture_format_features(TextureFormat::Etc2Rgb8Unorm), TextureFormatFeatures{});
  // Contains with two features requires both, one native and one from WebGPU, so this covers both
  // halves of the feature set.
  EXPECT_TRUE(full.features().contains(Features(N::TEXTURE_BINDING_ARRAY, W::TEXTURE_COMPRESSION_ASTC)));
}

TEST(GpuLimits, WebGl2PresetFieldByField) {
  const auto l = Limits::downlevel_webgl2_defaults();
  // The values are widened to 64 bits so limits of different widths fit in one list. The order
  // here is what ties each entry to its expected number.
  const std::vector<std::uint64_t> got = {
      l.max_texture_dimension_1d,
      l.max_texture_dimension_2d,
      l.max_texture_dimension_3d,
      l.max_texture_array_layers,
      l.max_bind_groups,
      l.max_bindings_per_bind_group,
      l.max_dynamic_uniform_buffers_per_pipeline_layout,
      l.max_dynamic_storage_buffers_per_pipeline_layout,
      l.max_sampled_textures_per_shader_stage,
      l.max_samplers_per_shader_stage,
      l.max_storage_buffers_per_shader_stage,
      l.max_storage_textures_per_shader_stage,
      l.max_uniform_buffers_per_shader_stage,
      l.max_binding_array_elements_per_shader_stage,
      l.max_binding_array_sampler_elements_per_shader_stage,
      l.max_uniform_buffer_binding_size,
      l.max_storage_buffer_binding_size,
      l.max_vertex_buffers,
      l.max_buffer_size,
      l.max_vertex_attributes,
      l.max_vertex_buffer_array_stride,
      l.min_uniform_buffer_offset_alignment,
      l.min_storage_buffer_offset_alignment,
      l.max_inter_stage_shader_components,
      l.max_color_attachments,
      l.max_color_attachment_bytes_per_sample,
      l.max_compute_workgroup_storage_size,
      l.max_compute_invocations_per_workgroup,
      l.max_compute_workgroup_size_x,
      l.max_compute_workgroup_size_y,
      l.max_compute_workgroup_size_z,
      l.max_compute_workgroups_per_dimension,
      l.min_subgroup_size,
      l.max_subgroup_size,
      l.max_push_constant_size,
      l.max_non_sampler_bindings,
      l.max_blas_primitive_count,
      l.max_blas_geometry_count,
      l.max_tlas_instance_count,
      l.max_acceleration_structures_per_shader_stage,
  };
  // Matched with the list above by position, 20 values to a row. For example, index 15 is
  // max_uniform_buffer_binding_size at 16384 and index 35 is max_non_sampler_bindings at 1000000.
  const std::vector<std::uint64_t> expected = {
      2048, 2048, 256, 256, 4, 1000, 8, 0, 16, 16, 0, 0, 11, 0, 0, 16384,   0, 8, 268435456, 16,
      255,  256,  256, 31,  4, 32,   0, 0, 0,  0,  0, 0, 0,  0, 0, 1000000, 0, 0, 0,         0,
  };
  // A new limit needs an entry at the same position in both lists, and this count changed together
  // with the line count in the debug text test.
  ASSERT_EQ(got.size(), 40U);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "limit " << i;
}

TEST(GpuLimits, FirstUnsatisfiedAndDebugForms) {
  // A default-constructed Limits plays the adapter's side in every comparison below; a request
  // equal to the offer is satisfied.
  const Limits offer;
  EXPECT_EQ(offer.first_unsatisfied(Limits{}), std::nullopt);
  EXPECT_EQ(offer.first_unsatisfied(Limits::downlevel_webgl2_defaults()), std::nullopt);
  Limits requested;
  requested.max_vertex_buffers = 9;
  requested.max_bind_groups = 5;
  // Both 9 vertex buffers and 5 bind groups exceed the offer. The bind groups are reported
  // although they were set second, since the order of the fields decides and not the order of
  // assignment.
  EXPECT_EQ(offer.first_unsatisfied(requested), "max_bind_groups");  // the first in field order
  requested = {};
  // Alignments compare the other way round from max_ limits: a smaller number asks for finer
  // placement than the offer, so 128 is refused.
  requested.min_storage_buffer_offset_alignment = 128;
  EXPECT_EQ(offer.first_unsatisfied(requested), "min_storage_buffer_offset_alignment");
  requested.min_storage_buffer_offset_alignment = 512;  // coarser than offered: fine
  // One more than the offered 268435456 is enough to be refused, so the bound itself is inclusive.
  requested.max_buffer_size = offer.max_buffer_size + 1;
  EXPECT_EQ(offer.first_unsatisfied(requested), "max_buffer_size");
  // Resets the request so that the oversized buffer limit cannot be the one reported in the next
  // check.
  requested = {};
  requested.max_subgroup_size = 64;  // describes the device; never refused
  EXPECT_EQ(offer.first_unsatisfied(requested), std::nullopt);

  const auto text = debug_string(Limits{});
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("Limits {\n", 0), 0U);
  EXPECT_EQ(text.back(), '}');
  std::size_t lines = 0;
  // Each field ends in a comma and a newline, so counting those pairs counts the fields. The
  // increment moves past the match just found; without it the search would return the same
  // position forever.
  for (std::size_t at = 0; (at = text.find(",\n", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 40U);
  for (const char* line : {"    max_texture_dimension_1d: 8192,\n", "    max_buffer_size: 268435456,\n",
                           "    min_uniform_buffer_offset_alignment: 256,\n",
                           "    max_acceleration_structures_per_shader_stage: 0,\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // The WebGPU feature is printed before the native one although the constructor was given them
  // the other way round, so the text does not depend on how the set was built.
  EXPECT_EQ(debug_string(Features(N::PUSH_CONSTANTS, W::TIMESTAMP_QUERY)),
            "Features {\n    TIMESTAMP_QUERY,\n    PUSH_CONSTANTS,\n}");
  // An empty set keeps the newline between the braces and has no feature lines.
  EXPECT_EQ(debug_string(Features{}), "Features {\n}");
}

}  // namespace platform::gpu::format_test
