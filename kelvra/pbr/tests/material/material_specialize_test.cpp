/*
 * Drives a material's own specialize through the function pointer that material_properties stores
 * beside the erased key, and runs the startup system that makes the MaterialPipeline resource. A
 * key travels from bind_group_data into the properties, is packed with a mesh key and the
 * material's type id, and is turned back into its typed form before specialize sees it. The test
 * material writes both keys into the descriptor's label, which makes that path visible from
 * outside. The fixture supplies the device, mesh pipeline and vertex layout that the calls need.
 */
#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include "render/render_device_support.hpp"
#include "render/mesh_pipeline_support.hpp"

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace material_specialize_test {

using namespace kelvra_pbr::material;
namespace rr = kelvra_render::render_resource;
using kelvra_pbr::render::mesh::MeshPipeline;
using kelvra_pbr::render::mesh::MeshPipelineKey;

struct SpecializeKey {
  std::uint64_t word = 0;
  friend bool operator==(SpecializeKey, SpecializeKey) = default;
  // Hashes the word alone, with nothing of the type in it, so a SpecializeKey and an OtherKey with
  // equal words hash alike.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};

// Writes what it was given into the label; refuses the word 13 as a mesh without tangents.
struct LabellingMaterial {
  std::uint64_t word = 0;
  [[nodiscard]] SpecializeKey bind_group_data() const { return {word}; }
  static platform::base::Expected<void, rr::SpecializedMeshPipelineError> specialize(
      const MaterialPipeline&, rr::RenderPipelineDescriptor& descriptor, const kelvra_mesh::MeshVertexBufferLayoutRef&,
      TypedMaterialPipelineKey<SpecializeKey> key) {
    // Returns before the label is written, so a refused descriptor keeps the state it came in
    // with.
    if (key.material_key.word == 13) {
      return platform::base::Unexpected(rr::SpecializedMeshPipelineError{kelvra_mesh::MissingVertexAttributeError{
          std::nullopt, kelvra_mesh::Mesh::ATTRIBUTE_TANGENT.id, kelvra_mesh::Mesh::ATTRIBUTE_TANGENT.name}});
    }
    descriptor.label = std::to_string(key.mesh_key.bits) + "/" + std::to_string(key.material_key.word);
    return {};
  }
};

// Has the same size, fields and hash as SpecializeKey, so when it is rejected the cause can only
// be its type.
struct OtherKey {
  std::uint64_t word = 0;
  friend bool operator==(OtherKey, OtherKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};

class MaterialSpecialize : public ::testing::Test {
 protected:
  // Must stay declared ahead of mesh_pipeline: members are initialised in declaration order, and
  // that initialiser uses the device.
  kelvra_pbr::render::device_support::TestRenderDevice gpu_ =
      kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
  MeshPipeline mesh_pipeline = kelvra_pbr::render::mesh_pipeline_support::bare_mesh_pipeline(gpu_);
  // An empty layout is enough, because LabellingMaterial ignores its layout argument.
  kelvra_mesh::MeshVertexBufferLayoutRef layout{
      std::make_shared<const kelvra_mesh::MeshVertexBufferLayout>(kelvra_mesh::MeshVertexBufferLayout{})};
};

}  // namespace material_specialize_test

using namespace material_specialize_test;

TEST_F(MaterialSpecialize, TheErasedFunctionHandsTheTypedKeyToTheMaterial) {
  const MaterialPipeline pipeline{mesh_pipeline};
  const auto properties = material_properties(LabellingMaterial{7}, {});
  // Asserted rather than expected, since the pointer is called below.
  ASSERT_NE(properties->specialize, nullptr);

  rr::RenderPipelineDescriptor descriptor;
  const ErasedMaterialPipelineKey key{MeshPipelineKey(0x1000), properties->material_key,
                                      kelvra_reflect::type_id_of<LabellingMaterial>()};
  ASSERT_TRUE(properties->specialize(pipeline, descriptor, layout, key));
  // The label prints both words in decimal: 0x1000 is 4096, and the material's word is 7.
  EXPECT_EQ(descriptor.label, std::optional<std::string>("4096/7"));
  // The properties' own key is untouched by the call, which consumed a copy.
  EXPECT_EQ(properties->material_key.to_key<SpecializeKey>(), SpecializeKey{7});

  // The material's error comes back unchanged.
  const auto refused = material_properties(LabellingMaterial{13}, {});
  // A fresh descriptor is needed here, as the first one already carries the label of the
  // successful call.
  rr::RenderPipelineDescriptor untouched;
  const auto result = refused->specialize(
      pipeline, untouched, layout,
      ErasedMaterialPipelineKey{MeshPipelineKey(0), refused->material_key, kelvra_reflect::type_id_of<LabellingMaterial>()});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().error.id, kelvra_mesh::Mesh::ATTRIBUTE_TANGENT.id);
  EXPECT_EQ(untouched.label, std::nullopt);

  // A key of another type is a broken invariant.
  EXPECT_FALSE(platform::testing::panic_text([&] {
                 (void)properties->specialize(pipeline, descriptor, layout,
                                              ErasedMaterialPipelineKey{MeshPipelineKey(0), ErasedMaterialKey(OtherKey{7}),
                                                                        kelvra_reflect::type_id_of<LabellingMaterial>()});
               }).empty());
}

struct MaterialSpecializeStartup : kelvra_ecs::ScheduleLabelBase<MaterialSpecializeStartup> {
  static constexpr std::string_view NAME = "MaterialSpecializeStartup";
};

TEST_F(MaterialSpecialize, StartUpCopiesTheMeshPipeline) {
  kelvra_ecs::World world;
  // The mesh pipeline has to be in the world before the schedule runs, as the system takes it from
  // there. The fixture keeps its own copy for the comparisons below.
  world.insert_resource(mesh_pipeline);
  kelvra_ecs::Schedule startup{MaterialSpecializeStartup{}};
  startup.add_systems(kelvra_ecs::into_system<&init_material_pipeline>());
  startup.run(world);
  // Stops the test here if the system made no resource, because the lines below read it.
  ASSERT_TRUE(world.contains_resource<MaterialPipeline>());
  EXPECT_EQ(world.resource<MaterialPipeline>().mesh_pipeline.skins_use_uniform_buffers,
            mesh_pipeline.skins_use_uniform_buffers);
  EXPECT_EQ(world.resource<MaterialPipeline>().mesh_pipeline.mesh_layouts.model_only.id,
            mesh_pipeline.mesh_layouts.model_only.id);
}
