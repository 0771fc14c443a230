/*
 * Checks how meshes added to the main world become render meshes, and how the mesh allocator
 * places and frees their data. The fixture puts the resources the plugins need into the render
 * world, then finishes the app; a test adds assets to the main world, calls `app.update()` and
 * reads the outcome back from the render world through `prepared` and `mesh_allocator`. Handles
 * held by a test keep its meshes in use, so dropping one is how removal is triggered. Two plain
 * tests need no fixture: one counts bytes, the other covers plugin names and start-up without an
 * adapter.
 */
#include "kelvra_render/mesh/render_mesh.hpp"

#include <gtest/gtest.h>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <platform/base/panic.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "../render_app_support.hpp"
#include "kelvra_render/mesh/allocator.hpp"
#include "kelvra_render/mesh/morph.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/settings/render_resources.hpp"

namespace kelvra_render::mesh::render_mesh_test {

namespace gpu = platform::gpu;
using allocator::MeshAllocator;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_image::Image;
using kelvra_mesh::Indices;
using kelvra_mesh::Mesh;
using render_asset::RenderAssets;
using texture::GpuImage;

// 24 vertices with positions and normals (24 bytes a vertex) and 36 indices of `kind`.
Mesh box_like(Indices::Kind kind, gpu::PrimitiveTopology topology = gpu::PrimitiveTopology::TriangleList) {
  Mesh mesh(topology, kelvra_asset::RenderAssetUsages());
  // All vertices share one value, as the tests look at counts, formats and placement, not at
  // geometry.
  const std::vector<std::array<float, 3>> values(24, {0.5F, -0.5F, 1.0F});
  mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::span<const std::array<float, 3>>(values));
  mesh.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::span<const std::array<float, 3>>(values));
  std::vector<std::uint32_t> indices(36);
  // Runs 0 to 23 and then 0 to 11, so each index names an existing vertex and also fits in 16
  // bits.
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i % 24);
  if (kind == Indices::Kind::U16) {
    mesh.insert_indices(Indices::U16(std::vector<std::uint16_t>(indices.begin(), indices.end())));
  } else {
    mesh.insert_indices(Indices::U32(indices));
  }
  return mesh;
}

Image tiny_image() {
  Image image;
  // 2 x 2 texels of 4 bytes make 16, the exact size of the Rgba8Unorm texture described below.
  image.data = std::vector<std::uint8_t>(16, 7);
  image.texture_descriptor.size = gpu::Extent3d{2, 2, 1};
  image.texture_descriptor.format = gpu::TextureFormat::Rgba8Unorm;
  image.texture_descriptor.usage = gpu::TextureUsages::COPY_DST | gpu::TextureUsages::TEXTURE_BINDING;
  return image;
}

// The render test app with images, meshes, their render assets, the byte budget and the mesh
// allocator (made from a null adapter when the app finishes).
class RenderMeshApp : public ::testing::Test {
 protected:
  RenderMeshApp() {
    app.add_plugins(kelvra_image::ImagePlugin{}, kelvra_mesh::MeshPlugin{});
    render_asset::install_render_asset_budget(app);
    kelvra_ecs::World& world = render();
    // The sampler is created on the device already in the render world, so `render_test_app` must
    // have supplied that device.
    world.insert_resource(texture::DefaultImageSampler{
        or_panic(world.resource<renderer::RenderDevice>().create_sampler(gpu::SamplerDescriptor{}))});
    // Must be in place before `app.finish()`, where the mesh allocator is made; without an adapter
    // that call panics, as the last test shows.
    world.insert_resource(renderer::RenderAdapter(testing::null_gpu().adapter));
    app.add_plugins(render_asset::RenderAssetPlugin<GpuImage>{}, MeshRenderAssetPlugin{});
    app.finish();
    app.cleanup();
  }

  // Looked up afresh at each call, so no reference into the sub-app is kept across updates.
  kelvra_ecs::World& render() { return app.get_sub_app_mut(RenderApp{})->world(); }
  Assets<Mesh>& meshes() { return app.world().resource_mut<Assets<Mesh>>(); }
  Assets<Image>& images() { return app.world().resource_mut<Assets<Image>>(); }
  // Null as long as the mesh has not been prepared, which the tests use to tell a waiting mesh
  // from a finished one.
  const RenderMesh* prepared(const Handle<Mesh>& mesh) {
    return render().resource<RenderAssets<RenderMesh>>().get(mesh.id());
  }
  const MeshAllocator& mesh_allocator() { return render().resource<MeshAllocator>(); }

  kelvra_app::App app = testing::render_test_app();
};

TEST(RenderMesh, ByteLengthCountsVerticesAndIndices) {
  // 24 vertices x 24 bytes = 576, plus 36 indices x 2 bytes = 72, gives 648. With 4-byte indices
  // it is 576 + 144 = 720.
  EXPECT_EQ(RenderMesh::byte_len(box_like(Indices::Kind::U16)), std::optional<std::size_t>(648));
  EXPECT_EQ(RenderMesh::byte_len(box_like(Indices::Kind::U32)), std::optional<std::size_t>(720));
  // A mesh without attributes or indices has a known length of zero, which differs from an empty
  // optional.
  EXPECT_EQ(
      RenderMesh::byte_len(Mesh(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages())),
      std::optional<std::size_t>(0));
}

TEST_F(RenderMeshApp, MeshesArePreparedWithTheirCountsIndexingAndTopologyBits) {
  const Handle<Mesh> narrow = meshes().add(box_like(Indices::Kind::U16));
  const Handle<Mesh> wide = meshes().add(box_like(Indices::Kind::U32));
  app.update();
  const RenderMesh* first = prepared(narrow);
  const RenderMesh* second = prepared(wide);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  EXPECT_EQ(first->vertex_count, 24u);
  // The outer parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(first->indexing, (RenderMeshIndexing{RenderMeshIndexing::Indexed{36, gpu::IndexFormat::Uint16}}));
  EXPECT_EQ(second->indexing,
            (RenderMeshIndexing{RenderMeshIndexing::Indexed{36, gpu::IndexFormat::Uint32}}));
  // The topology sits in bits 60 to 62: TriangleList is 3, so bits 60 and 61 are set. Bit 63 stays
  // clear because the mesh has no morph targets.
  EXPECT_EQ(first->key_bits, std::uint64_t{3} << 60);
  EXPECT_FALSE(first->morph_targets.has_value());
  EXPECT_EQ(first->primitive_topology(), gpu::PrimitiveTopology::TriangleList);
  // One interned layout for both.
  EXPECT_EQ(first->layout, second->layout);
  EXPECT_EQ(render().resource<kelvra_mesh::MeshVertexBufferLayouts>().len(), 1u);
  // The null adapter draws with a base vertex: vertex data is shared.
  EXPECT_TRUE(mesh_allocator().shared_vertex_slabs);
  // Both meshes have the same vertex layout and differ only in index format, so their vertices can
  // share one slab.
  EXPECT_EQ(mesh_allocator().mesh_slabs(narrow.id()).vertex_slab_id,
            mesh_allocator().mesh_slabs(wide.id()).vertex_slab_id);
}

TEST_F(RenderMeshApp, AMeshWaitsForItsMorphImageAndIsPreparedInTheFrameTheImageIs) {
  // A handle whose image is not stored yet.
  const Handle<Image> image = images().add(tiny_image());
  (void)images().remove(image.id());
  Mesh mesh = box_like(Indices::Kind::U16, gpu::PrimitiveTopology::TriangleStrip);
  mesh.set_morph_targets(image);
  const Handle<Mesh> handle = meshes().add(std::move(mesh));
  // Two frames, to show that a waiting mesh is kept and tried again and not dropped after its
  // first failed attempt.
  for (int frame = 0; frame < 2; ++frame) {
    app.update();
    EXPECT_EQ(prepared(handle), nullptr);
    EXPECT_EQ(render().resource<kelvra_mesh::MeshVertexBufferLayouts>().len(),
              0u);  // not interned while waiting
  }
  // Stored under the id the mesh already refers to, so the waiting mesh can find it.
  ASSERT_TRUE(images().insert(image.id(), tiny_image()).has_value());
  // One update has to do for both, so the image must be prepared ahead of the mesh within the
  // frame.
  app.update();
  const GpuImage* gpu_image = render().resource<RenderAssets<GpuImage>>().get(image.id());
  const RenderMesh* render_mesh = prepared(handle);
  ASSERT_TRUE(gpu_image != nullptr && render_mesh != nullptr);
  // TriangleStrip is 4, which sets bit 62, and the morph targets set bit 63, so the top two bits
  // are set and the rest are zero.
  EXPECT_EQ(render_mesh->key_bits, (std::uint64_t{4} << 60) | (std::uint64_t{1} << 63));
  EXPECT_TRUE(render_mesh->has_morph_targets());
  ASSERT_TRUE(render_mesh->morph_targets.has_value());
  EXPECT_EQ(render_mesh->morph_targets->id(), gpu_image->texture_view.id());
}

TEST_F(RenderMeshApp, TheAllocatorPlacesExtractedMeshesBeforeTheyArePreparedAndShowsThemAfterwards) {
  // Probes on either side of the allocator's system in the same set.
  std::vector<bool> placed_before, placed_after;
  // The probes hold references to this handle and to both vectors, so the app may only be updated
  // while these locals are alive. The handle is read when a probe runs, which lets the mesh be
  // added after the probes are registered.
  Handle<Mesh> handle;
  auto probe = [&](std::vector<bool>& into) {
    return kelvra_ecs::into_system([&into, &handle](kelvra_ecs::Res<MeshAllocator> allocator) {
      into.push_back(allocator->mesh_vertex_slice(handle.id()).has_value());
    });
  };
  kelvra_app::SubApp& render_app = *app.get_sub_app_mut(RenderApp{});
  // The set that stands for the allocator's system; ordering against it pins one probe before and
  // one after. Being in the same set alone would leave their order open.
  const auto allocate = kelvra_ecs::system_type_set<&allocator::allocate_and_free_meshes>();
  render_app.add_systems(Render{}, kelvra_ecs::into_configs(probe(placed_before))
                                       .in_set(RenderSystems(RenderSystems::PrepareAssets))
                                       .before(allocate));
  render_app.add_systems(Render{}, kelvra_ecs::into_configs(probe(placed_after))
                                       .in_set(RenderSystems(RenderSystems::PrepareAssets))
                                       .after(allocate));

  handle = meshes().add(box_like(Indices::Kind::U16));
  // Kept apart from the handle, since the lookups after the handle is dropped still need the id.
  const auto id = handle.id();
  app.update();
  // A single entry also shows that the probe ran once in the update.
  EXPECT_EQ(placed_before, std::vector<bool>{false});
  EXPECT_EQ(placed_after, std::vector<bool>{true});
  const auto vertices = mesh_allocator().mesh_vertex_slice(id);
  const auto indices = mesh_allocator().mesh_index_slice(id);
  ASSERT_TRUE(vertices && indices);
  // Ranges count elements, not bytes: 24 vertices and 36 indices, both from 0 as the first data in
  // their slabs.
  EXPECT_EQ(std::pair(vertices->start, vertices->end), std::pair(0u, 24u));
  EXPECT_EQ(std::pair(indices->start, indices->end), std::pair(0u, 36u));

  // Once the mesh is unused its slabs go, the same frame the framework drops the render mesh.
  handle = Handle<Mesh>();
  // The probes run here too and append further entries, which are no longer checked.
  for (int frame = 0; frame < 2; ++frame) app.update();
  EXPECT_EQ(mesh_allocator().mesh_slabs(id), allocator::MeshSlabs{});
  // The slabs themselves are released, not just the ranges this mesh held in them.
  EXPECT_TRUE(mesh_allocator().slabs.empty());
  EXPECT_EQ(render().resource<RenderAssets<RenderMesh>>().get(id), nullptr);
}

TEST(RenderMeshPlugins, NamesAndTheAllocatorMadeForTheAdapter) {
  EXPECT_EQ(MeshRenderAssetPlugin{}.name(), "kelvra_render::mesh::MeshRenderAssetPlugin");
  EXPECT_EQ(MorphPlugin{}.name(), "kelvra_render::mesh::MorphPlugin");
  EXPECT_EQ(allocator::MeshAllocatorPlugin{}.name(), "kelvra_render::mesh::allocator::MeshAllocatorPlugin");
  // The extra parentheses protect the comma between the template arguments from the macro.
  EXPECT_EQ((render_asset::RenderAssetPlugin<RenderMesh, GpuImage>{}.name()),
            "kelvra_render::render_asset::RenderAssetPlugin<kelvra_render::mesh::RenderMesh, "
            "kelvra_render::texture::gpu_image::GpuImage>");

  // Without a render adapter the allocator cannot be made.
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(kelvra_image::ImagePlugin{}, kelvra_mesh::MeshPlugin{}, MeshRenderAssetPlugin{});
  // The settings exist as soon as the plugin is added; only making the allocator waits for
  // `finish`.
  EXPECT_TRUE(app.get_sub_app(RenderApp{})->world().contains_resource<allocator::MeshAllocatorSettings>());
  try {
    app.finish();
    ADD_FAILURE() << "finished without a render adapter";
  } catch (const platform::base::Panic& panic) {
    // `rfind` with position 0 can match only at the start, so this tests for a prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(panic.message().rfind("Requested resource", 0), 0u) << panic.message();
  }
}

}  // namespace kelvra_render::mesh::render_mesh_test
