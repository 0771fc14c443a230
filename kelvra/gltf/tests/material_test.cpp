/*
 * Small glTF documents, written inline as JSON, are turned into StandardMaterial assets and
 * compared field by field with expected values. Most tests parse a body, build a MaterialLoad,
 * convert one material by index and check the asset stored in the load context under its label.
 * Others call the extension readers directly on a single parsed material, to tell a missing value
 * from a malformed one. Captured log records cover the cases that fall back or ignore input with a
 * warning. Results accumulate in one MaterialLoad, so materials converted in the same test share
 * its labels and its log.
 */
#include "kelvra_gltf/loader/material.hpp"

#include "gltf_app_support.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <platform/gltf/parser.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace kelvra_gltf::loader::material_test {

using gltf_app_support::GltfApp;
using kelvra_asset::AssetPath;
using kelvra_asset::LoadContext;
using kelvra_color::LinearRgba;

// The body is spliced in after the asset member and a comma, so it must be at least one JSON
// member with no trailing comma. A parse error is recorded as a non-fatal failure and yields an
// empty document, so the calling test runs on.
platform::gltf::Document parse_document(std::string_view body) {
  const std::string text = std::string(R"({"asset": {"version": "2.0"}, )") + std::string(body) + "}";
  auto parsed = platform::gltf::parse_json(text);
  if (!parsed) ADD_FAILURE() << parsed.error().to_string();
  return parsed ? std::move(*parsed) : platform::gltf::Document{};
}

// A material of its own: the extensions object, or any other members, as JSON text.
platform::gltf::Material material_with(std::string_view members) {
  // Empty members give the material {}, which is valid and has no extensions. The document is
  // local, so the material is returned by value; the empty check keeps a failed parse from
  // indexing an empty list.
  auto document = parse_document(R"("materials": [{)" + std::string(members) + "}]");
  return document.materials.empty() ? platform::gltf::Material{} : document.materials[0];
}

// Owns an app and a load context for a glTF file at models/a.gltf; relative image URIs resolve
// against that folder. Keep t declared before context, because members are initialised in
// declaration order and context is built from t.server(). The constructor registers the image and
// material asset types before any conversion can run.
struct MaterialLoad {
  GltfApp t;
  LoadContext context{t.server(), AssetPath::parse("models/a.gltf").into_owned(), false, false};
  MaterialLoad() {
    kelvra_asset::init_asset<kelvra_image::Image>(t.app);
    kelvra_asset::init_asset<StandardMaterial>(t.app);
  }

  // Searches the labelled parts by exact text and answers null when nothing was stored under that
  // label.
  const kelvra_asset::LabeledAsset* labeled(std::string_view label) const {
    for (const auto& [text, entry] : context.parts_by_label()) {
      if (text.view() == label) return &entry;
    }
    return nullptr;
  }
  // Converts material `index` of `document` and answers the stored material.
  const StandardMaterial& convert(const platform::gltf::Document& document, std::optional<std::size_t> index,
                                  bool inverted = false) {
    const auto handle = load_material(document, index, inverted, context);
    // Rebuilds the expected label independently of load_material, so a change of naming there
    // fails here. Index 3 inverted gives "Material3 (inverted)"; no index gives "DefaultMaterial".
    const std::string label =
        (!index ? std::string("DefaultMaterial") : "Material" + std::to_string(*index)) + (inverted ? " (inverted)" : "");
    const kelvra_asset::LabeledAsset* entry = labeled(label);
    EXPECT_NE(entry, nullptr) << label;
    // The returned handle must be the one the context gives out for the label, otherwise
    // references made by label would point at a different asset.
    EXPECT_EQ(handle, context.get_label_handle<StandardMaterial>(label));
    // Static because the function returns a reference: a missing entry then yields a default
    // material that outlives the call, and the failure above is reported without dereferencing
    // null.
    static const StandardMaterial NONE;
    return entry ? *entry->loaded().get<StandardMaterial>() : NONE;
  }
};

// Keeps the order of logging, so tests can compare the whole list and an unexpected extra warning
// fails as well as a missing one.
std::vector<std::string> warnings_of(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) out.push_back(record.message);
  }
  return out;
}

TEST(GltfMaterial, AMaterialWithoutTexturesTakesTheGltfDefaultsAndLinearColour) {
  MaterialLoad load;
  const auto document = parse_document(R"("materials": [{"pbrMetallicRoughness":
      {"baseColorFactor": [0.5, 0.5, 0.5, 1], "metallicFactor": 0.25}}])");
  const StandardMaterial& m = load.convert(document, 0);
  // The factor is taken as linear RGBA with no sRGB conversion, so 0.5 stays 0.5.
  EXPECT_EQ(m.base_color, kelvra_color::Color(LinearRgba{0.5F, 0.5F, 0.5F, 1.0F}));
  EXPECT_FALSE(m.base_color_texture || m.normal_map_texture || m.metallic_roughness_texture ||
               m.occlusion_texture || m.emissive_texture);
  for (UvChannel channel : {m.base_color_channel, m.normal_map_channel, m.metallic_roughness_channel,
                            m.occlusion_channel, m.emissive_channel})
    EXPECT_EQ(channel, UvChannel::Uv0);
  EXPECT_EQ(m.uv_transform, vecmath::Affine2::IDENTITY);
  EXPECT_EQ(m.metallic, 0.25F);
  // roughnessFactor is left out of the JSON, so this is the glTF default of 1.
  EXPECT_EQ(m.perceptual_roughness, 1.0F);
  // Black emission still has alpha 1, because the emissive strength, 1 when its extension is
  // absent, scales alpha too.
  EXPECT_EQ(m.emissive, (LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}));
  EXPECT_EQ(m.reflectance, 0.5F);
  EXPECT_EQ(m.clearcoat_perceptual_roughness, 0.0F);  // not the StandardMaterial default
  // Without a volume extension the distance is infinite, which means light is not absorbed inside
  // the material.
  EXPECT_EQ(m.attenuation_distance, std::numeric_limits<float>::infinity());
  EXPECT_EQ(m.ior, 1.5F);
  EXPECT_EQ(m.alpha_mode, kelvra_render::AlphaMode::Opaque{});
  EXPECT_FALSE(m.unlit);
  EXPECT_EQ(m.cull_mode, platform::gpu::Face::Back);
}

TEST(GltfMaterial, AlphaModesAndCulling) {
  MaterialLoad load;
  const auto document = parse_document(R"("materials": [
      {"alphaMode": "MASK"}, {"alphaMode": "MASK", "alphaCutoff": 0.2}, {"alphaMode": "BLEND"},
      {"doubleSided": true}])");
  // MASK without an alphaCutoff takes the glTF default of 0.5.
  EXPECT_EQ(load.convert(document, 0).alpha_mode, kelvra_render::AlphaMode::mask(0.5F));
  EXPECT_EQ(load.convert(document, 1).alpha_mode, kelvra_render::AlphaMode::mask(0.2F));
  EXPECT_EQ(load.convert(document, 2).alpha_mode, kelvra_render::AlphaMode::Blend{});

  struct Case {
    std::size_t material;
    bool inverted;
    // An empty value means no face is culled.
    std::optional<platform::gpu::Face> cull;
  };
  // Inverting swaps the culled face from back to front. A double-sided material culls neither
  // face, so inversion makes no difference to it.
  for (const Case& c : {Case{0, false, platform::gpu::Face::Back}, Case{0, true, platform::gpu::Face::Front},
                        Case{3, false, std::nullopt}, Case{3, true, std::nullopt}}) {
    const StandardMaterial& m = load.convert(document, c.material, c.inverted);
    EXPECT_EQ(m.cull_mode, c.cull) << c.material << " " << c.inverted;
    EXPECT_EQ(m.double_sided, c.material == 3);
  }
  // The default material has an inverted copy of its own, so the plain one keeps culling back faces.
  EXPECT_EQ(load.convert(document, std::nullopt, true).cull_mode, platform::gpu::Face::Front);
  // Asked for after the inverted copy, so if both shared one label this could pick up the wrong
  // material and report Front.
  EXPECT_EQ(load.convert(document, std::nullopt, false).cull_mode, platform::gpu::Face::Back);
}

TEST(GltfMaterial, ExtensionFactors) {
  MaterialLoad load;
  // The first material mixes valid values with malformed ones: numbers given as strings and a
  // colour with a fourth component. The second has partly filled extensions, a colour that is too
  // short, and an array where the clearcoat object belongs.
  const auto document = parse_document(R"("materials": [
      {"emissiveFactor": [1, 0.5, 0], "extensions": {
         "KHR_materials_emissive_strength": {"emissiveStrength": 4},
         "KHR_materials_specular": {"specularFactor": 0.6, "specularColorFactor": [0.1, 0.2, 0.3, 0.9]},
         "KHR_materials_clearcoat": {"clearcoatFactor": 1, "clearcoatRoughnessFactor": "0.3"},
         "KHR_materials_transmission": {"transmissionFactor": 0.7},
         "KHR_materials_volume": {"thicknessFactor": 2, "attenuationColor": [0.5, 0.25, 1]},
         "KHR_materials_ior": {"ior": 1.33},
         "KHR_materials_anisotropy": {"anisotropyStrength": "0.5", "anisotropyRotation": -1},
         "KHR_materials_unlit": {}}},
      {"extensions": {"KHR_materials_specular": {"specularColorFactor": [0.1, 0.2]},
                      "KHR_materials_volume": {"attenuationDistance": 3},
                      "KHR_materials_clearcoat": [1]}}])");
  const StandardMaterial& a = load.convert(document, 0);
  // Strength multiplies all four components, alpha included: (1, 0.5, 0, 1) times 4 is (4, 2, 0,
  // 4).
  EXPECT_EQ(a.emissive, (LinearRgba{4.0F, 2.0F, 0.0F, 4.0F}));
  // The specular factor scales the default reflectance: 0.6 times 0.5 is 0.3.
  EXPECT_FLOAT_EQ(a.reflectance, 0.3F);
  // The fourth component, 0.9, is dropped and alpha is set to 1.
  EXPECT_EQ(a.specular_tint, kelvra_color::Color(LinearRgba{0.1F, 0.2F, 0.3F, 1.0F}));
  EXPECT_EQ(a.clearcoat, 1.0F);
  EXPECT_EQ(a.clearcoat_perceptual_roughness, 0.0F);  // a string is no number
  EXPECT_FLOAT_EQ(a.specular_transmission, 0.7F);
  EXPECT_EQ(a.thickness, 2.0F);
  // The volume extension is present but gives no distance, so the default holds just as if the
  // extension were absent.
  EXPECT_EQ(a.attenuation_distance, std::numeric_limits<float>::infinity());
  EXPECT_EQ(a.attenuation_color, kelvra_color::Color(LinearRgba{0.5F, 0.25F, 1.0F, 1.0F}));
  EXPECT_FLOAT_EQ(a.ior, 1.33F);
  // The strength is the string "0.5", so it counts as absent and becomes 0, while the numeric
  // rotation beside it is still read.
  EXPECT_EQ(a.anisotropy_strength, 0.0F);
  EXPECT_EQ(a.anisotropy_rotation, -1.0F);
  EXPECT_TRUE(a.unlit);

  const StandardMaterial& b = load.convert(document, 1);
  EXPECT_EQ(b.reflectance, 0.5F);  // the extension without a factor
  // Two components do not make a colour, so the tint falls back to white instead of being filled
  // in partly.
  EXPECT_EQ(b.specular_tint, kelvra_color::Color(LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}));
  EXPECT_EQ(b.attenuation_distance, 3.0F);
  EXPECT_EQ(b.thickness, 0.0F);
  // The extension's value is an array, not an object, so the whole extension is treated as absent.
  EXPECT_EQ(b.clearcoat, 0.0F);
  EXPECT_EQ(b.emissive, (LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}));
}

// Two levels of absence are kept apart: a missing or non-object extension gives no result at all,
// while a malformed member inside an object empties just that member.
TEST(GltfMaterial, ExtensionReadersTreatMalformedValuesAsAbsent) {
  EXPECT_FALSE(ClearcoatExtension::parse(material_with("")));
  EXPECT_FALSE(ClearcoatExtension::parse(material_with(R"("extensions": {"KHR_materials_clearcoat": 1})")));
  const auto clearcoat = ClearcoatExtension::parse(
      material_with(R"("extensions": {"KHR_materials_clearcoat": {"clearcoatFactor": "1"}})"));
  ASSERT_TRUE(clearcoat);  // present, with both factors absent
  EXPECT_FALSE(clearcoat->clearcoat_factor || clearcoat->clearcoat_roughness_factor);

  struct Case {
    std::string_view color;
    std::optional<std::array<double, 3>> expected;
  };
  // The first three components are used and extras ignored. One that is not a number voids the
  // whole colour, so [1, "2", 3] gives nothing rather than a partial result.
  for (const Case& c : {Case{"[1, 2, 3]", std::array<double, 3>{1, 2, 3}},
                        Case{"[1, 2, 3, 4]", std::array<double, 3>{1, 2, 3}}, Case{"[1, 2]", std::nullopt},
                        Case{"[1, \"2\", 3]", std::nullopt}, Case{"{\"r\": 1}", std::nullopt}}) {
    const auto specular = SpecularExtension::parse(material_with(
        R"("extensions": {"KHR_materials_specular": {"specularColorFactor": )" + std::string(c.color) + "}}"));
    // A bad colour must not discard the extension around it.
    ASSERT_TRUE(specular) << c.color;
    EXPECT_EQ(specular->specular_color_factor, c.expected) << c.color;
  }
  const auto anisotropy = AnisotropyExtension::parse(
      material_with(R"("extensions": {"KHR_materials_anisotropy": {"anisotropyStrength": -2}})"));
  ASSERT_TRUE(anisotropy);
  // The reader passes the number through without clamping it to a range.
  EXPECT_EQ(anisotropy->anisotropy_strength, -2.0);
}

TEST(GltfMaterial, ExtensionTextureIndexReadsOnlyTextureReferences) {
  struct Case {
    std::string_view value;
    std::optional<platform::gltf::Index> expected;
  };
  // An index must be a whole, non-negative number that fits 32 bits; 4294967296 is 2 to the power
  // 32, one past the largest. The other members count too: a texCoord or extensions value of the
  // wrong type rejects the reference even when its index is good.
  for (const Case& c : {Case{R"({"index": 3})", 3}, Case{R"({"index": 3, "texCoord": 1, "extensions": {}})", 3},
                        Case{R"({"index": -1})", std::nullopt}, Case{R"({"index": 1.5})", std::nullopt},
                        Case{R"({"index": 4294967296})", std::nullopt}, Case{R"({"texCoord": 0})", std::nullopt},
                        Case{R"({"index": 2, "texCoord": "0"})", std::nullopt}, Case{"3", std::nullopt},
                        Case{R"({"index": 2, "extensions": 5})", std::nullopt}}) {
    const auto material = material_with(R"("extensions": {"KHR_materials_anisotropy": {"anisotropyTexture": )" +
                                        std::string(c.value) + "}}");
    EXPECT_EQ(extension_texture_index(material, "KHR_materials_anisotropy", "anisotropyTexture"), c.expected)
        << c.value;
  }
  EXPECT_FALSE(extension_texture_index(material_with(""), "KHR_materials_anisotropy", "anisotropyTexture"));
}

TEST(GltfMaterial, UvChannelsAboveOneFallBackWithAWarning) {
  // Declared before the load so that capture is already running when the materials are converted.
  const platform::log::CaptureLogs logs;
  MaterialLoad load;
  const auto document = parse_document(R"("textures": [{"source": 0}], "images": [{"uri": "a.png"}],
      "materials": [{"name": "Bark", "occlusionTexture": {"index": 0, "texCoord": 2},
                     "normalTexture": {"index": 0, "texCoord": 1}}])");
  const StandardMaterial& m = load.convert(document, 0);
  EXPECT_EQ(m.occlusion_channel, UvChannel::Uv0);
  EXPECT_EQ(m.normal_map_channel, UvChannel::Uv1);
  // Called directly with no index and no name, to reach the wording for an unnamed default
  // material.
  EXPECT_EQ(uv_channel({platform::gltf::Material{}, std::nullopt}, "emissive", 7), UvChannel::Uv0);
  // Channel 1 on the normal texture is supported, so it adds no entry to this list.
  EXPECT_EQ(warnings_of(logs),
            (std::vector<std::string>{
                "Only 2 UV Channels are supported, but the material \"Bark\" (index 0) has the TEXCOORD attribute 2 "
                "on texture kind occlusion, which will fallback to 0.",
                "Only 2 UV Channels are supported, but an unnamed material (default) has the TEXCOORD attribute 7 "
                "on texture kind emissive, which will fallback to 0."}));
}

TEST(GltfMaterial, TheBaseColourTransformIsTheMaterialsAndOthersAreOnlyChecked) {
  const platform::log::CaptureLogs logs;
  MaterialLoad load;
  // A quarter turn, a scale of 2 along u and an offset of 0.5, shared by several textures below so
  // that equal and differing transforms can be compared.
  const std::string transform = R"("extensions": {"KHR_texture_transform": {"rotation": 1.5707963267948966,
                                                                            "scale": [2, 1], "offset": [0.5, 0]}})";
  const auto document = parse_document(R"("textures": [{"source": 0}, {"source": 0, "name": "Glow"}],
      "images": [{"uri": "a.png"}],
      "materials": [
        {"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, )" + transform + R"(},
                                  "metallicRoughnessTexture": {"index": 0, )" + transform + R"(}},
         "emissiveTexture": {"index": 1, )" + transform + R"(}},
        {"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, )" + transform + R"(},
                                  "metallicRoughnessTexture": {"index": 0}},
         "emissiveTexture": {"index": 1, "extensions": {"KHR_texture_transform": {"rotation": 1.5707964}}},
         "normalTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"rotation": 3}}}},
        {"emissiveTexture": {"index": 0, "extensions": {"KHR_texture_transform": {}}}}])");

  const StandardMaterial& same = load.convert(document, 0);
  const vecmath::Affine2& uv = same.uv_transform;
  // The scaled u axis is 2 times (cos, -sin), which is (0, -2), and the v axis is (sin, cos),
  // which is (1, 0). The tolerance is needed because the cosine of a rounded quarter turn is not
  // exactly zero.
  EXPECT_NEAR(uv.matrix2.x_axis.x, 0.0F, 1e-6F);
  EXPECT_NEAR(uv.matrix2.x_axis.y, -2.0F, 1e-6F);
  EXPECT_NEAR(uv.matrix2.y_axis.x, 1.0F, 1e-6F);
  EXPECT_NEAR(uv.matrix2.y_axis.y, 0.0F, 1e-6F);
  EXPECT_EQ(uv.translation.x, 0.5F);
  // Checked before the next conversion, as the log accumulates: textures whose transform equals
  // the base colour's raise no warning.
  EXPECT_TRUE(warnings_of(logs).empty());

  const StandardMaterial& differing = load.convert(document, 1);
  EXPECT_EQ(differing.uv_transform, uv);  // the emissive texture's own transform is ignored
  load.convert(document, 2);  // an identity transform against no base colour transform
  // One entry for all three conversions. In material 1 the emissive rotation nearly matches, but
  // its scale and offset do not, so it warns; the metallic-roughness texture without a transform
  // and the normal texture with its own rotation stay silent.
  EXPECT_EQ(warnings_of(logs),
            (std::vector<std::string>{"Only texture transforms on base color textures are supported, but an unnamed "
                                      "material (index 1) has a texture transform on its emissive texture \"Glow\" "
                                      "(index 1), which will be ignored."}));
}

TEST(GltfMaterial, TexturesAreReferencedByLabelOrByPathAsDependenciesOfTheMaterial) {
  MaterialLoad load;
  // One texture for each kind of source: a buffer view, a data URI whose semicolon is
  // percent-encoded, a relative file with an encoded space, and a URI ending in a bare #.
  const auto document = parse_document(R"("buffers": [{"byteLength": 4, "uri": "data:,abcd"}],
      "bufferViews": [{"buffer": 0, "byteLength": 4}],
      "textures": [{"source": 0}, {"source": 1}, {"source": 2}, {"source": 3}],
      "images": [{"bufferView": 0, "mimeType": "image/png"}, {"uri": "data:image/png%3Bbase64,AAAA"},
                 {"uri": "maps/rock%20normal.png"}, {"uri": "bad.png#"}],
      "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                              "metallicRoughnessTexture": {"index": 1}},
                     "normalTexture": {"index": 2}, "occlusionTexture": {"index": 3}}])");
  const StandardMaterial& m = load.convert(document, 0);
  // Fatal, because the lines below dereference these optionals.
  ASSERT_TRUE(m.base_color_texture && m.metallic_roughness_texture && m.normal_map_texture && m.occlusion_texture);
  EXPECT_EQ(*m.base_color_texture, load.context.get_label_handle<kelvra_image::Image>("Texture0"));
  EXPECT_EQ(*m.metallic_roughness_texture, load.context.get_label_handle<kelvra_image::Image>("Texture1"));
  // With nothing after its #, the URI bad.png# is referenced by texture label and not by path.
  EXPECT_EQ(*m.occlusion_texture, load.context.get_label_handle<kelvra_image::Image>("Texture3"));
  ASSERT_NE(m.normal_map_texture->path(), nullptr);
  // The URI is percent-decoded and then resolved against the folder of models/a.gltf, so
  // maps/rock%20normal.png becomes models/maps/rock normal.png.
  EXPECT_EQ(*m.normal_map_texture->path(), AssetPath::parse("models/maps/rock normal.png"));
  // Convert has already stored Material0, so the lookup finds it. One texture referenced by label
  // and one by path are checked, since both kinds must be recorded as dependencies of the
  // material.
  const auto& dependencies = load.labeled("Material0")->loaded().dependency_ids;
  for (const auto* texture : {&m.base_color_texture, &m.normal_map_texture})
    EXPECT_TRUE(dependencies.contains((*texture)->id().untyped()));
}

}  // namespace kelvra_gltf::loader::material_test
