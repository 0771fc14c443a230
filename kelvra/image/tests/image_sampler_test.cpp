/*
 * Checks how an image sampler description is converted into the GPU layer's sampler descriptor,
 * and how samplers and descriptions print in debug text. The conversion is tried first on the
 * linear() preset, then on a description with each field set by hand. That same description is
 * then changed one field at a time and converted again, to cover the other comparison functions
 * and border colours. The last test pins the debug texts character by character, so changing a
 * field name, its order or the number style breaks it.
 */
#include "kelvra_image/image_sampler.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvra_image::image::image_sampler_test {

namespace gpu = platform::gpu;

TEST(ImageSampler, LinearSettingsConvertToTheGpuDescriptor) {
  const gpu::SamplerDescriptor out = ImageSamplerDescriptor::linear().as_gpu_sampler_descriptor();
  // Unset optionals have to stay unset: the conversion must not invent a label, a comparison
  // function or a border colour.
  EXPECT_FALSE(out.label.has_value());
  EXPECT_EQ(out.address_mode_u, gpu::AddressMode::ClampToEdge);
  EXPECT_EQ(out.address_mode_v, gpu::AddressMode::ClampToEdge);
  EXPECT_EQ(out.address_mode_w, gpu::AddressMode::ClampToEdge);
  EXPECT_EQ(out.mag_filter, gpu::FilterMode::Linear);
  EXPECT_EQ(out.min_filter, gpu::FilterMode::Linear);
  EXPECT_EQ(out.mipmap_filter, gpu::FilterMode::Linear);
  EXPECT_EQ(out.lod_min_clamp, 0.0F);
  EXPECT_EQ(out.lod_max_clamp, 32.0F);
  EXPECT_FALSE(out.compare.has_value());
  EXPECT_EQ(out.anisotropy_clamp, 1);
  EXPECT_FALSE(out.border_color.has_value());
}

// Neighbouring fields get different values so that a mix-up shows: the three address modes are all
// distinct, mag is Nearest while min is Linear, and the two level clamps are 2.5 and 1.0. Swapping
// u and v, for example, would give MirrorRepeat where Repeat is expected.
TEST(ImageSampler, EveryFieldMapsToTheGpuValueOfTheSameName) {
  ImageSamplerDescriptor d;
  d.label = "shadow";
  d.address_mode_u = ImageAddressMode::Repeat;
  d.address_mode_v = ImageAddressMode::MirrorRepeat;
  d.address_mode_w = ImageAddressMode::ClampToBorder;
  d.mag_filter = ImageFilterMode::Nearest;
  d.min_filter = ImageFilterMode::Linear;
  d.mipmap_filter = ImageFilterMode::Nearest;
  d.lod_min_clamp = 2.5F;
  d.lod_max_clamp = 1.0F;  // not validated here
  d.compare = ImageCompareFunction::LessEqual;
  d.anisotropy_clamp = 16;
  d.border_color = ImageSamplerBorderColor::OpaqueWhite;
  const gpu::SamplerDescriptor out = d.as_gpu_sampler_descriptor();
  EXPECT_EQ(out.label, std::optional<std::string>("shadow"));
  EXPECT_EQ(out.address_mode_u, gpu::AddressMode::Repeat);
  EXPECT_EQ(out.address_mode_v, gpu::AddressMode::MirrorRepeat);
  EXPECT_EQ(out.address_mode_w, gpu::AddressMode::ClampToBorder);
  EXPECT_EQ(out.mag_filter, gpu::FilterMode::Nearest);
  EXPECT_EQ(out.min_filter, gpu::FilterMode::Linear);
  EXPECT_EQ(out.mipmap_filter, gpu::FilterMode::Nearest);
  EXPECT_EQ(out.lod_min_clamp, 2.5F);
  EXPECT_EQ(out.lod_max_clamp, 1.0F);
  EXPECT_EQ(out.compare, gpu::CompareFunction::LessEqual);
  EXPECT_EQ(out.anisotropy_clamp, 16);
  EXPECT_EQ(out.border_color, gpu::SamplerBorderColor::OpaqueWhite);

  // LessEqual was checked by the block above, so this table holds the other comparison functions.
  const std::pair<ImageCompareFunction, gpu::CompareFunction> compares[] = {
      {ImageCompareFunction::Never, gpu::CompareFunction::Never},
      {ImageCompareFunction::Less, gpu::CompareFunction::Less},
      {ImageCompareFunction::Equal, gpu::CompareFunction::Equal},
      {ImageCompareFunction::Greater, gpu::CompareFunction::Greater},
      {ImageCompareFunction::NotEqual, gpu::CompareFunction::NotEqual},
      {ImageCompareFunction::GreaterEqual, gpu::CompareFunction::GreaterEqual},
      {ImageCompareFunction::Always, gpu::CompareFunction::Always},
  };
  for (const auto& [ours, theirs] : compares) {
    // Only this field changes between passes, and the conversion reads the description afresh each
    // time.
    d.compare = ours;
    EXPECT_EQ(d.as_gpu_sampler_descriptor().compare, theirs) << debug_name(ours);
  }
  // OpaqueWhite was checked above, so it is not repeated here.
  const std::pair<ImageSamplerBorderColor, gpu::SamplerBorderColor> colors[] = {
      {ImageSamplerBorderColor::TransparentBlack, gpu::SamplerBorderColor::TransparentBlack},
      {ImageSamplerBorderColor::OpaqueBlack, gpu::SamplerBorderColor::OpaqueBlack},
      {ImageSamplerBorderColor::Zero, gpu::SamplerBorderColor::Zero},
  };
  for (const auto& [ours, theirs] : colors) {
    d.border_color = ours;
    EXPECT_EQ(d.as_gpu_sampler_descriptor().border_color, theirs) << debug_name(ours);
  }
}

TEST(ImageSampler, DebugTexts) {
  // A sampler without its own description prints just this word. One built from a description
  // wraps that description's text in "Descriptor(...)", as the last check shows.
  EXPECT_EQ(ImageSampler{}.debug_string(), "Default");
  EXPECT_EQ(
      ImageSamplerDescriptor::linear().debug_string(),
      "ImageSamplerDescriptor { label: None, address_mode_u: ClampToEdge, address_mode_v: ClampToEdge, "
      "address_mode_w: ClampToEdge, mag_filter: Linear, min_filter: Linear, mipmap_filter: Linear, "
      "lod_min_clamp: 0.0, lod_max_clamp: 32.0, compare: None, anisotropy_clamp: 1, border_color: None }");
  // The fields left alone show what a plainly constructed description holds: clamped addressing,
  // linear filters and a level range from 0.0 to 32.0.
  ImageSamplerDescriptor d;
  d.label = "lut";
  d.lod_min_clamp = 0.25F;
  d.compare = ImageCompareFunction::GreaterEqual;
  d.border_color = ImageSamplerBorderColor::Zero;
  // Optionals print as None or Some(...), and text inside them is quoted. Whole floats keep one
  // decimal, as in 32.0, while 0.25 prints with both of its digits.
  EXPECT_EQ(ImageSampler::descriptor(d).debug_string(),
            "Descriptor(ImageSamplerDescriptor { label: Some(\"lut\"), address_mode_u: ClampToEdge, "
            "address_mode_v: "
            "ClampToEdge, address_mode_w: ClampToEdge, mag_filter: Linear, min_filter: Linear, "
            "mipmap_filter: Linear, "
            "lod_min_clamp: 0.25, lod_max_clamp: 32.0, compare: Some(GreaterEqual), anisotropy_clamp: 1, "
            "border_color: Some(Zero) })");
}

}  // namespace kelvra_image::image::image_sampler_test
