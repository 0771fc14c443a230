/*
 * Applies the transform that the glTF import puts on an image's load settings to three kinds of
 * meta: image settings, another loader's settings, and a meta with no settings. Each test builds a
 * meta, runs the transform on it, then compares the whole meta and the error log. Only the first
 * kind may change, and only the second may log.
 */
#include "kelvra_gltf/loader/image_settings_transform.hpp"

#include "kelvra_gltf/loader/gltf_loader_settings.hpp"

#include <kelvra_asset/meta.hpp>
#include <kelvra_image/image_loader.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <string_view>

namespace kelvra_gltf::loader::image_settings_transform_test {

using kelvra_asset::AssetMetaObject;
using kelvra_asset::RenderAssetUsages;
using kelvra_image::ImageLoaderSettings;
using kelvra_image::image::ImageAddressMode;
using kelvra_image::image::ImageFormat;
using kelvra_image::image::ImageSampler;
using kelvra_image::image_loader::ImageFormatSetting;
using ImageMeta = kelvra_asset::AssetMeta<ImageLoaderSettings>;

constexpr std::string_view MISMATCH =
    "Configured settings type kelvra_image::image_loader::ImageLoaderSettings does not match AssetLoader "
    "settings type";

// Needs the exact text at error level; a longer message that merely contains it does not count.
bool logged(const platform::log::CaptureLogs& logs, std::string_view text) {
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Error && record.message == text) return true;
  }
  return false;
}

// The label and address modes are set so that a sampler lost on the way would not pass for a
// default one.
ImageSamplerDescriptor texture_sampler() {
  ImageSamplerDescriptor sampler;
  sampler.label = "bark";
  sampler.address_mode_u = ImageAddressMode::Repeat;
  sampler.address_mode_v = ImageAddressMode::MirrorRepeat;
  return sampler;
}

TEST(ImageSettingsTransform, SetsOnlyTheColourSpaceAndTheSamplerOfImageSettings) {
  ImageLoaderSettings own;
  own.format = ImageFormatSetting::Format{ImageFormat::Png};
  // The opposite of the value passed to the transform, so the change is visible.
  own.is_srgb = true;
  own.asset_usage = RenderAssetUsages::RENDER_WORLD;
  AssetMetaObject<ImageLoaderSettings> meta(
      ImageMeta::default_load("kelvra_image::image_loader::ImageLoader", own));

  platform::log::CaptureLogs logs;
  image_settings_transform(false, texture_sampler())(meta);

  // Starts as a copy of the original settings, so a change to the format or the usage fails the
  // comparison too.
  ImageLoaderSettings expected = own;
  expected.is_srgb = false;
  expected.sampler = ImageSampler::descriptor(texture_sampler());
  EXPECT_EQ(meta.meta.asset.load()->settings, expected);
  EXPECT_TRUE(logs.records().empty());
}

TEST(ImageSettingsTransform, SettingsOfAnotherLoaderStayAndTheMismatchIsLogged) {
  AssetMetaObject<GltfLoaderSettings> meta(default_gltf_meta());
  platform::log::CaptureLogs logs;
  image_settings_transform(false, texture_sampler())(meta);
  EXPECT_EQ(meta.meta, default_gltf_meta());
  EXPECT_TRUE(logged(logs, MISMATCH));
}

TEST(ImageSettingsTransform, AMetaWithoutLoaderSettingsIsLeftAlone) {
  // An ignored asset carries no loader settings, which is an ordinary case: nothing changes and
  // nothing is logged.
  const ImageMeta ignore{"1.0", std::nullopt, ImageMeta::Action(ImageMeta::Action::Ignore{})};
  AssetMetaObject<ImageLoaderSettings> meta(ignore);
  platform::log::CaptureLogs logs;
  image_settings_transform(true, texture_sampler())(meta);
  EXPECT_EQ(meta.meta, ignore);
  EXPECT_TRUE(logs.records().empty());
}

}  // namespace kelvra_gltf::loader::image_settings_transform_test
