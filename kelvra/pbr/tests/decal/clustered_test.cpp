// Clustered decals on the CPU side: the records and image table extraction builds, the render-world
// copies of the decal components, the publication of decal indices, the upload, the light lookup,
// the absent layout and view entries, and the plugin's wiring.

#include "kelvra_pbr/decal/clustered.hpp"
#include "kelvra_pbr/cluster.hpp"

#include "decal/decal_app_support.hpp"
#include "render/render_device_support.hpp"
#include "schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kelvra_pbr::decal::clustered {
namespace {

using kelvra_camera::primitives::CubemapLayout;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_image::image::Image;
using kelvra_light::ClusteredDecal;
using kelvra_render::sync_world::RenderEntity;
using kelvra_transform::GlobalTransform;

// The same `n` gives an equal handle each time, so a test can name an image without storing one in
// an asset collection. For example, `n` = 1 gives the id 0xDEC1.
kelvra_asset::Handle<Image> image_handle(unsigned n) {
  return kelvra_asset::Handle<Image>(platform::base::Uuid::from_u128(0xDEC0 + n));
}
kelvra_asset::AssetId<Image> image_id(unsigned n) { return image_handle(n).id(); }

// A render world lending a main world, with the decal table and the two extraction systems.
class DecalExtraction : public ::testing::Test {
 protected:
  // Declared before `render` because the render world holds a `MainWorld` made from it. Members
  // are destroyed in reverse order, so the lender outlives the borrower.
  World main;
  World render;
  // Both systems are members, so one initialized instance serves all the frames of a test, as it
  // would in a running schedule.
  decltype(kelvra_ecs::into_system<&extract_decals>()) extract = kelvra_ecs::into_system<&extract_decals>();
  decltype(kelvra_ecs::into_system<&extract_clustered_decal>()) copy =
      kelvra_ecs::into_system<&extract_clustered_decal>();

  // The table and the lent main world have to be in place before a system runs. Entities spawned
  // into `main` later are still seen, since the resource refers to that world and does not hold a
  // snapshot of it.
  DecalExtraction() {
    render.init_resource<RenderClusteredDecals>();
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract.initialize(render);
    (void)copy.initialize(render);
  }

  // Rebuilds the table. `extract_decals` writes the resource directly, so no deferred commands
  // need applying before a test reads it.
  void frame() { ASSERT_TRUE(extract.run(render)); }
  // Unlike `frame`, this needs `apply_deferred`: the copies are queued as commands and appear on
  // the twins once those are applied.
  void copy_components() {
    ASSERT_TRUE(copy.run(render));
    copy.apply_deferred(render);
  }
  const RenderClusteredDecals& table() { return render.resource<RenderClusteredDecals>(); }

  // A main-world entity whose render twin is `twin`, with `components` besides.
  template <class... C>
  Entity spawn(Entity twin, GlobalTransform transform, bool visible, C... components) {
    // Returns the main-world entity, which a test needs to change or despawn it. The table is
    // keyed by `twin` instead, so the two ids must not be mixed up.
    return main
        .spawn(std::tuple{RenderEntity{twin}, transform, ViewVisibility{visible}, std::move(components)...})
        .id();
  }
  // Expects an entry for `twin`; tests for a missing entry ask `contains` instead.
  std::size_t index_of(Entity twin) { return table().entity_decal_indices.at(twin); }
};

// Six entities, one of them hidden, must give five records. The lights are spawned before the
// decals, so neither spawn order nor entity order can produce the expected result by accident.
TEST_F(DecalExtraction, RecordsAndImagesComeInFirstUseOrderDecalsThenSpotPointDirectional) {
  const Entity decal_a = render.spawn_empty().id();
  const Entity decal_b = render.spawn_empty().id();
  const Entity hidden = render.spawn_empty().id();
  const Entity spot = render.spawn_empty().id();
  const Entity point = render.spawn_empty().id();
  const Entity directional = render.spawn_empty().id();
  // Lights first in the world, so that only the extraction order can put the decals first.
  spawn(directional, GlobalTransform::from_xyz(0.0F, 5.0F, 0.0F), true,
        kelvra_light::DirectionalLightTexture{image_handle(4), true});
  // Shares image 1 with `decal_a`, which is why five records need four images.
  spawn(point, GlobalTransform{}, true,
        kelvra_light::PointLightTexture{image_handle(1), CubemapLayout::SequenceHorizontal});
  spawn(spot, GlobalTransform{}, true, kelvra_light::SpotLightTexture{image_handle(3)});
  // A hidden decal's image enters the table only through a visible user.
  spawn(hidden, GlobalTransform{}, false, ClusteredDecal{image_handle(9), 5});
  spawn(decal_a, GlobalTransform::from_xyz(1.0F, 2.0F, 3.0F), true, ClusteredDecal{image_handle(1), 7});
  // A pure scale by 2 tests the inverse of the scale apart from the translation that `decal_a`
  // tests.
  spawn(decal_b, GlobalTransform(vecmath::Affine3A::from_scale(vecmath::Vec3A::splat(2.0F))), true,
        ClusteredDecal{image_handle(2), 8});
  frame();

  // Decals first (in the query's order), then spot, point and directional light textures.
  ASSERT_EQ(table().decal_records.size(), 5U);
  // Images 1, 2, 3 and 4 each appear once; image 1 has two users and image 9 has a hidden one.
  ASSERT_EQ(table().image_ids.size(), 4U);
  // The query may yield the two decals in either order, so their image indices are collected here
  // and sorted further down before being compared with 0 and 1.
  std::vector<std::uint32_t> decal_images{table().decal_records[index_of(decal_a)].image_index,
                                          table().decal_records[index_of(decal_b)].image_index};
  // The two decals fill records 0 and 1, so the light textures start at 2 whichever decal came
  // first.
  EXPECT_EQ(index_of(spot), 2U);
  EXPECT_EQ(index_of(point), 3U);
  EXPECT_EQ(index_of(directional), 4U);
  EXPECT_FALSE(table().entity_decal_indices.contains(hidden));
  EXPECT_FALSE(table().image_binding_indices.contains(image_id(9)));
  // Image 1 was first used by a decal, so the point light shares its binding index; 3 and 4 follow.
  EXPECT_EQ(table().image_ids[table().image_binding_indices.at(image_id(1))], image_id(1));
  // Either of the first two places is right for images 1 and 2, for the same reason: it depends on
  // which decal the query yields first.
  EXPECT_LT(table().image_binding_indices.at(image_id(1)), 2U);
  EXPECT_LT(table().image_binding_indices.at(image_id(2)), 2U);
  EXPECT_EQ(table().image_binding_indices.at(image_id(3)), 2U);
  EXPECT_EQ(table().image_binding_indices.at(image_id(4)), 3U);
  EXPECT_EQ(table().decal_records[3].image_index, table().image_binding_indices.at(image_id(1)));
  // `image_ids` maps a binding index to an image and `image_binding_indices` maps it back. The two
  // must stay exact inverses, or a record would sample another entity's image.
  for (std::size_t i = 0; i < table().image_ids.size(); ++i) {
    EXPECT_EQ(table().image_binding_indices.at(table().image_ids[i]), i);
  }
  std::sort(decal_images.begin(), decal_images.end());
  EXPECT_EQ(decal_images, (std::vector<std::uint32_t>{0, 1}));

  // Tags: the decal's own, spot 0, point the layout's ordinal, directional 1 when tiled.
  EXPECT_EQ(table().decal_records[index_of(decal_a)].tag, 7U);
  EXPECT_EQ(table().decal_records[index_of(decal_b)].tag, 8U);
  EXPECT_EQ(table().decal_records[2].tag, 0U);
  EXPECT_EQ(table().decal_records[3].tag, 3U);
  EXPECT_EQ(table().decal_records[4].tag, 1U);

  // The matrix takes world positions into the box: a translated box moves its centre to the origin,
  // a box scaled by 2 at the origin reaches +-1 at its faces.
  const RenderClusteredDecal& moved = table().decal_records[index_of(decal_a)];
  // The box sits at (1, 2, 3), so its inverse subtracts that and takes the point (1, 2, 3) to
  // zero.
  EXPECT_TRUE(moved.local_from_world.transform_point3(vecmath::Vec3(1.0F, 2.0F, 3.0F))
                  .abs_diff_eq(vecmath::Vec3::ZERO, 1e-6F));
  const RenderClusteredDecal& scaled = table().decal_records[index_of(decal_b)];
  // Halving undoes the scale of 2: the corner (1, -1, 1) lands on (0.5, -0.5, 0.5), the corner of
  // a unit box centred on the origin.
  EXPECT_TRUE(scaled.local_from_world.transform_point3(vecmath::Vec3(1.0F, -1.0F, 1.0F))
                  .abs_diff_eq(vecmath::Vec3(0.5F, -0.5F, 0.5F), 1e-6F));
  // The last row of an affine matrix; the w of a transformed point stays 1.
  EXPECT_EQ(scaled.local_from_world.row(3), vecmath::Vec4(0.0F, 0.0F, 0.0F, 1.0F));
  // The padding words are part of what is uploaded and compared, so they hold zeros.
  EXPECT_EQ(moved.pad_a + moved.pad_b, 0U);
}

// Follows one table over three frames while its users disappear, and covers an entity that is both
// a decal and a spot light texture.
TEST_F(DecalExtraction, EachFrameStartsAfreshAndADecalThatIsAlsoALightKeepsItsLightRecord) {
  const Entity both = render.spawn_empty().id();
  const Entity other = render.spawn_empty().id();
  // The two components differ in image, and the decal's tag of 2 differs from the spot light's 0,
  // so the checks below can tell which record the entity's entry names.
  const Entity kept = spawn(both, GlobalTransform{}, true, ClusteredDecal{image_handle(1), 2},
                            kelvra_light::SpotLightTexture{image_handle(2)});
  const Entity gone = spawn(other, GlobalTransform{}, true, ClusteredDecal{image_handle(3), 4});
  frame();
  // `both` adds two records and `other` adds one, but the map holds one entry for each entity, so
  // it has two.
  ASSERT_EQ(table().decal_records.size(), 3U);
  EXPECT_EQ(table().entity_decal_indices.size(), 2U);
  // Both records exist; the entity's entry names the later, light-texture one.
  EXPECT_EQ(table().decal_records[index_of(both)].image_index, table().image_binding_indices.at(image_id(2)));
  EXPECT_EQ(table().decal_records[index_of(both)].tag, 0U);

  // Just the main-world entity goes; its twin stays alive in the render world. The entry must
  // vanish because the table is rebuilt, not because the twin was removed.
  main.despawn(gone);
  frame();
  // The remaining entity still accounts for two records and two images, and image 3 has lost its
  // last user.
  EXPECT_EQ(table().decal_records.size(), 2U);
  EXPECT_EQ(table().image_ids.size(), 2U);
  EXPECT_FALSE(table().entity_decal_indices.contains(other));
  EXPECT_FALSE(table().image_binding_indices.contains(image_id(3)));

  main.despawn(kept);
  frame();
  // With no users left, all four containers must be empty; a stale entry in a map would point past
  // the end of the records.
  EXPECT_TRUE(table().decal_records.empty());
  EXPECT_TRUE(table().image_ids.empty());
  EXPECT_TRUE(table().image_binding_indices.empty());
  EXPECT_TRUE(table().entity_decal_indices.empty());
}

// The component copy ignores visibility, in contrast to the table, which leaves hidden decals out.
TEST_F(DecalExtraction, EveryDecalVisibleOrNotReachesItsTwinAndAMissingTwinOnlyWarns) {
  const Entity seen = render.spawn_empty().id();
  const Entity hidden = render.spawn_empty().id();
  const Entity despawned = render.spawn_empty().id();
  const Entity moving = spawn(seen, GlobalTransform{}, true, ClusteredDecal{image_handle(1), 1});
  spawn(hidden, GlobalTransform{}, false, ClusteredDecal{image_handle(2), 2});
  spawn(despawned, GlobalTransform{}, true, ClusteredDecal{image_handle(3), 3});
  // Despawned before the copy runs, so the command for this twin finds no entity. The other two
  // copies in the same batch must still arrive.
  render.despawn(despawned);
  copy_components();
  ASSERT_NE(render.get<ClusteredDecal>(seen), nullptr);
  EXPECT_EQ(*render.get<ClusteredDecal>(seen), (ClusteredDecal{image_handle(1), 1}));
  ASSERT_NE(render.get<ClusteredDecal>(hidden), nullptr);
  // The hidden decal arrives with its own tag.
  EXPECT_EQ(render.get<ClusteredDecal>(hidden)->tag, 2U);

  // The next frame's copy replaces the previous one.
  main.get_mut<ClusteredDecal>(moving)->tag = 9;
  copy_components();
  EXPECT_EQ(render.get<ClusteredDecal>(seen)->tag, 9U);
}

// ---- Publication ------------------------------------------------------------------------------

struct PublishedIndices {
  // Kept as a resource so that a test can put values into the map before a run and see which of
  // them the publication replaces.
  kelvra_ecs::EntityHashMap<std::size_t> index_by_entity;
  // The return value of `publish_decal_indices`, which is false when the table has no records.
  bool published = false;
};

// `publish_decal_indices` is a plain function that takes a query, so it is wrapped in a system
// that can supply one.
void publish_for_test(RenderDecalEntitiesQuery decals, kelvra_ecs::Res<RenderClusteredDecals> render_decals,
                      kelvra_ecs::ResMut<PublishedIndices> out) {
  out->published = publish_decal_indices(decals, *render_decals, out->index_by_entity);
}

// Runs the publication once over an empty table and once over two records, with one decal that has
// a record, one that has none and one entity that is not a decal.
TEST(ClusteredDecalPublication, OnlyRenderDecalsWithARecordAreMappedOverEarlierValues) {
  World world;
  world.init_resource<RenderClusteredDecals>();
  world.init_resource<PublishedIndices>();
  auto publish = kelvra_ecs::into_system<&publish_for_test>();
  (void)publish.initialize(world);
  const Entity decal = world.spawn(ClusteredDecal{image_handle(1), 0}).id();
  const Entity unseen = world.spawn(ClusteredDecal{image_handle(2), 0}).id();
  const Entity light = world.spawn_empty().id();

  // No records: nothing happens.
  ASSERT_TRUE(publish.run(world));
  EXPECT_FALSE(world.resource<PublishedIndices>().published);

  auto& records = world.resource_mut<RenderClusteredDecals>();
  // The light is added first and takes index 0, so the decal's index is 1 and cannot be confused
  // with a default zero. Both use the same image, so the value published is seen to be the
  // record's index, not the image's.
  records.add(light, image_id(1), GlobalTransform{}, 0);
  records.add(decal, image_id(1), GlobalTransform{}, 0);
  auto& out = world.resource_mut<PublishedIndices>();
  // The old value 77 must give way to 1, while the light's 5 must survive even though the light
  // has a record.
  out.index_by_entity.insert_or_assign(decal, 77);
  out.index_by_entity.insert_or_assign(light, 5);
  ASSERT_TRUE(publish.run(world));
  const auto& published = world.resource<PublishedIndices>();
  EXPECT_TRUE(published.published);
  EXPECT_EQ(published.index_by_entity.at(decal), 1U);
  // A light-texture record is the light preparation's to look up; a decal without a record is left out.
  EXPECT_EQ(published.index_by_entity.at(light), 5U);
  EXPECT_FALSE(published.index_by_entity.contains(unseen));
}

// A missing table, an entity without an entry and an index too large for the result all give
// `NO_DECAL_INDEX`.
TEST(ClusteredDecalPublication, TheLightPreparationFindsLightTextureIndicesOrTheNoTextureValue) {
  RenderClusteredDecals decals;
  const Entity textured = Entity::from_index(4);
  const Entity plain = Entity::from_index(5);
  EXPECT_EQ(light_decal_index(nullptr, textured), NO_DECAL_INDEX);
  EXPECT_EQ(light_decal_index(&decals, textured), NO_DECAL_INDEX);
  // `plain` takes index 0, so the lookup for `textured` has to return 1 and a zero by default
  // would fail.
  decals.add(plain, image_id(1), GlobalTransform{}, 0);
  decals.add(textured, image_id(1), GlobalTransform{}, 0);
  EXPECT_EQ(light_decal_index(&decals, textured), 1U);
  EXPECT_EQ(light_decal_index(&decals, Entity::from_index(6)), NO_DECAL_INDEX);
  // The map stores `std::size_t`. Cutting 2 to the power 32 down to 32 bits would give 0, which is
  // the valid index of `plain`'s record, so the lookup must refuse it instead of truncating.
  decals.entity_decal_indices[textured] = std::size_t{1} << 32U;
  EXPECT_EQ(light_decal_index(&decals, textured), NO_DECAL_INDEX);
}

// ---- Upload -----------------------------------------------------------------------------------

TEST(ClusteredDecalUpload, NoRecordsGiveOneIdentityRecordAndTheBufferOnlyGrows) {
  // Three uploads run in turn: an empty table, 100 records, then 3. The buffer's allocation must
  // go from 80 to 8000 bytes and then stay.
  auto gpu = render::device_support::null_render_device(platform::gpu::null::Preset::Full, {}, {});
  World world;
  world.insert_resource(gpu.device);
  world.insert_resource(gpu.queue);
  world.init_resource<RenderClusteredDecals>();
  world.init_resource<DecalsBuffer>();
  {
    const DecalsBuffer& fresh = world.resource<DecalsBuffer>();
    // Nothing is allocated on the GPU until the first upload.
    EXPECT_FALSE(fresh.buffer.buffer().has_value());
    // A 4 by 4 float matrix takes 64 bytes; the image index, the tag and the two padding words add
    // 16.
    EXPECT_EQ(fresh.buffer.item_size(), 80U);
    EXPECT_EQ(fresh.buffer.buffer_usage(), platform::gpu::BufferUsages::STORAGE);
    EXPECT_FALSE(fresh.buffer.label().has_value());
  }
  auto upload = kelvra_ecs::into_system<&upload_decals>();
  (void)upload.initialize(world);
  platform::gpu::null::start_trace(gpu.device.gpu_device());

  ASSERT_TRUE(upload.run(world));
  const DecalsBuffer& buffer = world.resource<DecalsBuffer>();
  // An empty table still uploads one default record, which gives the storage buffer a non-zero
  // size to bind.
  ASSERT_EQ(buffer.buffer.len(), 1U);
  EXPECT_EQ(buffer.buffer.values()[0], RenderClusteredDecal{});
  EXPECT_EQ(buffer.buffer.values()[0].local_from_world, vecmath::Mat4::IDENTITY);
  ASSERT_TRUE(buffer.buffer.buffer().has_value());
  EXPECT_EQ(buffer.buffer.buffer()->value().size(), 80U);

  auto& decals = world.resource_mut<RenderClusteredDecals>();
  // 100 records of 80 bytes make 8000. The tag equals the loop index, so record 42 can be
  // recognised after the upload.
  for (unsigned i = 0; i < 100; ++i) {
    decals.add(Entity::from_index(i + 1), image_id(i % 3), GlobalTransform::from_xyz(float(i), 0.0F, 0.0F),
               i);
  }
  ASSERT_TRUE(upload.run(world));
  EXPECT_EQ(world.resource<DecalsBuffer>().buffer.buffer()->value().size(), 8000U);
  EXPECT_EQ(world.resource<DecalsBuffer>().buffer.values()[42].tag, 42U);

  // Shrinks the records alone, which is enough for an upload. The trace is then taken and
  // discarded, so the next one holds just the calls of the third upload.
  world.resource_mut<RenderClusteredDecals>().decal_records.resize(3);
  (void)platform::gpu::null::take_trace(gpu.device.gpu_device());
  ASSERT_TRUE(upload.run(world));
  const DecalsBuffer& after = world.resource<DecalsBuffer>();
  EXPECT_EQ(after.buffer.len(), 3U);
  // The allocation keeps its 8000 bytes although three records fill 240 of them.
  EXPECT_EQ(after.buffer.buffer()->value().size(), 8000U);
  // One queue write of the three records and no new buffer.
  const std::vector<std::string> trace = platform::gpu::null::take_trace(gpu.device.gpu_device());
  ASSERT_EQ(trace.size(), 1U) << testing::PrintToString(trace);
  // Three records of 80 bytes, written from the start of the existing buffer.
  EXPECT_EQ(trace[0], "write_buffer (unlabelled) offset 0 size 240");
}

// ---- Never usable here ------------------------------------------------------------------------

TEST(ClusteredDecalBindings, NoDeviceGetsLayoutOrViewEntriesEvenWithBindingArrays) {
  using platform::gpu::null::Preset;
  for (const Preset preset : {Preset::Lavapipe, Preset::Full}) {
    // Each preset is given its own full features and limits, so a refusal is not due to something
    // the caller forgot to ask for.
    auto gpu = render::device_support::null_render_device(
        preset, platform::gpu::null::preset_features(preset), platform::gpu::null::preset_limits(preset));
    EXPECT_FALSE(clustered_decals_are_usable(gpu.device, gpu.adapter));
    EXPECT_FALSE(get_bind_group_layout_entries(gpu.device, gpu.adapter).has_value());
    RenderClusteredDecals decals;
    // With a record in the table, the empty result below comes from the device check and not from
    // having nothing to bind.
    decals.add(Entity::from_index(1), image_id(1), GlobalTransform{}, 0);
    DecalsBuffer buffer;
    const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage> images;
    World world;
    world.insert_resource(gpu.device);
    world.insert_resource(gpu.queue);
    // The fallback images are built from this world, so the device, the queue and the default
    // sampler must be inserted before `from_world`.
    world.insert_resource(
        kelvra_render::texture::gpu_image::DefaultImageSampler{or_panic(gpu.device.create_sampler({}))});
    const auto fallback = kelvra_render::texture::fallback_image::FallbackImage::from_world(world);
    EXPECT_FALSE(RenderViewClusteredDecalBindGroupEntries::get(decals, buffer, images, fallback, gpu.device,
                                                               gpu.adapter)
                     .has_value());
  }
}

// ---- Plugin -----------------------------------------------------------------------------------

kelvra_app::App decal_app(bool render) { return decal_test_support::decal_test_app(render); }

// Needs the plugin to have been added, since it reads the handle the plugin stores. It updates the
// app until the shader is there and gives null if it never comes.
const kelvra_shader::Shader* loaded_decal_library(kelvra_app::App& app) {
  return decal_test_support::loaded_shader(app, app.world().resource<ClusteredDecalShaderHandle>().handle);
}

// The library, its handle and the component sync must all be set up when there is no render
// sub-app.
TEST(ClusteredDecalPlugin, EmbedsAndKeepsTheLibraryAndMirrorsDecalsWithoutARenderApp) {
  kelvra_app::App app = decal_app(false);
  app.add_plugins(ClusteredDecalPlugin{});
  EXPECT_EQ(ClusteredDecalPlugin{}.name(), "kelvra_pbr::decal::clustered::ClusteredDecalPlugin");
  EXPECT_TRUE(app.is_plugin_added(
      "kelvra_render::sync_component::SyncComponentPlugin<kelvra_light::cluster::ClusteredDecal>"));
  const auto& registry = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto data = registry.root_dir.get_asset("kelvra_pbr/decal/clustered.wgsl");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->value.bytes().size(), clustered_decal_shader_source().size());

  // A decal brings the marker that gives it a render twin.
  const Entity decal = app.world().spawn(ClusteredDecal{image_handle(1), 0}).id();
  // The decal was spawned without this marker, so its presence shows that the component brings it
  // along.
  EXPECT_TRUE(app.world().entity(decal).contains<kelvra_render::sync_world::SyncToRenderWorld>());

  const kelvra_shader::Shader* shader = loaded_decal_library(app);
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->path, "embedded://kelvra_pbr/decal/clustered.wgsl");
  EXPECT_EQ(shader->import_path, kelvra_shader::ShaderImport::Custom("kelvra_pbr::decal::clustered"));
}

// Checks what the plugin adds to the render world, and that a table inserted beforehand is not
// replaced.
TEST(ClusteredDecalPlugin, GivesTheRenderWorldItsResourcesAndFourSystems) {
  using schedule_support::contains;
  using schedule_support::system_of;
  using schedule_support::systems_in;
  kelvra_app::App app = decal_app(true);
  kelvra_ecs::World& render_world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  // A table already there is kept.
  RenderClusteredDecals kept;
  // A single record serves as the mark: if the plugin put in a fresh table, the count below would
  // be 0.
  kept.add(Entity::from_index(1), image_id(1), GlobalTransform{}, 0);
  render_world.insert_resource(std::move(kept));
  app.add_plugins(ClusteredDecalPlugin{});

  EXPECT_EQ(render_world.resource<RenderClusteredDecals>().decal_records.size(), 1U);
  ASSERT_TRUE(render_world.contains_resource<DecalsBuffer>());
  // The buffer resource exists, but no upload has run yet, so it has no allocation.
  EXPECT_FALSE(render_world.resource<DecalsBuffer>().buffer.buffer().has_value());
  // The two extraction systems read the main world and belong to the extract schedule; preparing
  // and uploading work on what they leave behind and run in `Render`.
  const auto extract = systems_in(render_world, kelvra_render::ExtractSchedule{});
  EXPECT_TRUE(contains(extract, system_of<&extract_decals>()));
  EXPECT_TRUE(contains(extract, system_of<&extract_clustered_decal>()));
  const auto render = systems_in(render_world, kelvra_render::Render{});
  EXPECT_TRUE(contains(render, system_of<&prepare_decals>()));
  EXPECT_TRUE(contains(render, system_of<&upload_decals>()));
  (void)loaded_decal_library(app);
}

}  // namespace
}  // namespace kelvra_pbr::decal::clustered
