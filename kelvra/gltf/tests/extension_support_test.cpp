/*
 * Checks which glTF extensions the import accepts and how it reports the others. Small JSON
 * documents go through the real parser, and the result is given to the check for required
 * extensions, which fails with one error naming the unsupported ones, or to the listing of used
 * extensions, which leads only to warnings.
 */
#include "kelvra_gltf/loader/extension_support.hpp"

#include <platform/gltf/parser.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_gltf::loader::extension_support_test {

// members is pasted in after the asset member, so it must be empty or begin with a comma. A parse
// failure is recorded and an empty document returned, so the caller's own checks still run.
platform::gltf::Document parsed(const std::string& members) {
  auto document = platform::gltf::parse_json(R"({"asset":{"version":"2.0"})" + members + "}");
  EXPECT_TRUE(document) << document.error().message;
  return document ? std::move(*document) : platform::gltf::Document{};
}

TEST(GltfExtensions, TheImportSupportsTheExtensionsItReads) {
  for (const std::string_view name : SUPPORTED_EXTENSIONS) EXPECT_TRUE(is_supported_extension(name)) << name;
  // Names must match exactly: the lower-case spelling, the one with a trailing space and the empty
  // string are all refused.
  for (const std::string_view name : {"KHR_texture_basisu", "KHR_draco_mesh_compression", "KHR_mesh_quantization",
                                      "KHR_materials_sheen", "KHR_materials_pbrSpecularGlossiness",
                                      "KHR_materials_iridescence", "EXT_meshopt_compression", "khr_lights_punctual",
                                      "KHR_lights_punctual ", ""}) {
    EXPECT_FALSE(is_supported_extension(name)) << name;
  }
}

// Every required extension the import does not implement is named once, in the file's order; those
// it implements pass.
TEST(GltfExtensions, RequiredExtensionsTheImportDoesNotImplementAreRefusedByName) {
  const struct Case {
    std::string required;
    std::string message;  // empty: the file passes
  } cases[] = {
      {R"(["EXT_made_up_required"])", "EXT_made_up_required"},
      {R"(["KHR_draco_mesh_compression","KHR_materials_unlit","KHR_mesh_quantization","KHR_draco_mesh_compression"])",
       "KHR_draco_mesh_compression, KHR_mesh_quantization"},
      {R"(["KHR_texture_basisu"])", "KHR_texture_basisu"},
      {R"(["KHR_materials_pbrSpecularGlossiness","KHR_materials_iridescence"])",
       "KHR_materials_pbrSpecularGlossiness, KHR_materials_iridescence"},
      {R"(["KHR_lights_punctual","KHR_materials_anisotropy","KHR_materials_clearcoat",)"
       R"("KHR_materials_emissive_strength","KHR_materials_ior","KHR_materials_specular",)"
       R"("KHR_materials_transmission","KHR_materials_unlit","KHR_materials_volume","KHR_texture_transform"])",
       ""},
      {"[]", ""},
  };
  for (const Case& c : cases) {
    // Adds the JSON list to each failure message, as the cases share the same checks.
    SCOPED_TRACE(c.required);
    const auto checked = check_required_extensions(parsed(R"(,"extensionsRequired":)" + c.required));
    // A passing case has no error to look at, so it must leave the loop body before the checks on
    // kind and text.
    if (c.message.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().to_string();
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind(), GltfError::Kind::UnsupportedRequiredExtensions);
    EXPECT_EQ(checked.error().to_string(), "the file requires glTF extensions that are not supported: " + c.message);
  }
}

// The extensions a file uses without requiring them, wherever it names them, each once in the order
// first met; the supported ones are not listed.
TEST(GltfExtensions, UnsupportedUsedExtensionsAreEachNamedOnce) {
  // The order expected below follows the document: sheen and webp come from extensionsUsed,
  // iridescence from the first material, the made-up one from a nested texture reference, basisu
  // from the texture and draco from the mesh primitive. Sheen turns up three more times without
  // being listed again, while unlit and the texture transform are left out as supported.
  const platform::gltf::Document document = parsed(
      R"(,"extensionsUsed":["KHR_materials_sheen","KHR_materials_unlit","EXT_texture_webp"],)"
      R"("materials":[{"extensions":{"KHR_materials_sheen":{},"KHR_materials_iridescence":{},"KHR_materials_unlit":{}}},)"
      R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0,"extensions":{"KHR_texture_transform":{},"EXT_texture_made_up":{}}}},)"
      R"("normalTexture":{"index":0,"extensions":{"KHR_materials_sheen":{}}},"extensions":{"KHR_materials_sheen":{}}}],)"
      R"("textures":[{"source":0,"extensions":{"EXT_texture_webp":{"source":0},"KHR_texture_basisu":{"source":0}}}],)"
      R"("images":[{"uri":"a.png"}],)"
      R"("accessors":[{"componentType":5126,"count":0,"type":"VEC3"}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"extensions":{"KHR_draco_mesh_compression":{}}}]}])");
  EXPECT_EQ(unsupported_used_extensions(document),
            (std::vector<std::string>{"KHR_materials_sheen", "EXT_texture_webp", "KHR_materials_iridescence",
                                      "EXT_texture_made_up", "KHR_texture_basisu", "KHR_draco_mesh_compression"}));

  const platform::log::CaptureLogs logs;
  warn_unsupported_extensions(document);
  std::vector<std::string> warned;
  for (const auto& record : logs.records()) {
    // Other levels are skipped, so an unrelated info or debug message cannot upset the count.
    if (record.level == platform::log::Level::Warn) warned.push_back(record.message);
  }
  // Asserted, since the next line indexes into the list. Six names give six warnings.
  ASSERT_EQ(warned.size(), 6U);
  EXPECT_EQ(warned[0], "The glTF extension KHR_materials_sheen is not supported; the file loads without it");
  // A document that names no extensions gives an empty list.
  EXPECT_TRUE(unsupported_used_extensions(parsed("")).empty());
}

}  // namespace kelvra_gltf::loader::extension_support_test
