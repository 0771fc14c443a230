// The start-up clusterable-object resource and the per-view preparation of cluster buffers.

#include "kelvra_pbr/cluster/systems.hpp"

#include "cluster_support.hpp"
#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "render/render_device_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/probe.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace cluster_prepare_test {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_pbr::cluster::ClusterObjectCounts;
using kelvra_pbr::cluster::ExtractedClusterableObjects;
using kelvra_pbr::cluster::GlobalClusterableObjectMeta;
using kelvra_pbr::cluster::ViewClusterBindings;
using kelvra_pbr::cluster_support::bound_size;
using kelvra_pbr::render::device_support::null_render_device_with_storage_buffers;
using kelvra_pbr::render::device_support::TestRenderDevice;
using Element = kelvra_pbr::cluster::ExtractedClusterableObjectElement;

// A render world with what the preparation reads, on a device with `storage_buffers` per stage,
// after the start-up system has run.
struct ClusterPreparation {
  // Puts in the device, adapter, queue and mesh pipeline before any system runs. The start-up
  // system then runs once and its commands are applied, so a test can fetch
  // GlobalClusterableObjectMeta as soon as this returns. The preparation system is only
  // initialised here; it first runs in frame().
  explicit ClusterPreparation(std::uint32_t storage_buffers)
      : gpu(null_render_device_with_storage_buffers(storage_buffers)) {
    world.insert_resource(gpu.device);
    world.insert_resource(gpu.adapter);
    world.insert_resource(gpu.queue);
    namespace mesh = kelvra_pbr::render::mesh;
    // The pipeline carries the device's answer for three read-only buffers, the same request the
    // other cluster tests make, so two storage buffers lead to the uniform form and three to the
    // storage form.
    world.insert_resource(mesh::MeshPipeline(
        kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts(gpu.device, gpu.adapter), nullptr,
        gpu.device.get_supported_read_only_binding_type(3), mesh::MeshLayouts::create(gpu.device, gpu.adapter), {},
        std::nullopt, false, false, false));
    (void)init.initialize(world);
    // An ASSERT returns from the enclosing function with a value, which a constructor cannot do,
    // so this has to be an EXPECT.
    EXPECT_TRUE(init.run(world));
    init.apply_deferred(world);
    (void)prepare.initialize(world);
  }

  // One run of the preparation. Commands it queued take effect in the second step, so the bindings
  // on a view should be read after this returns.
  void frame() {
    ASSERT_TRUE(prepare.run(world));
    prepare.apply_deferred(world);
  }

  // Declared before the world, so the device outlives the world and the resources in it.
  TestRenderDevice gpu;
  World world;
  decltype(kelvra_ecs::into_system<&kelvra_pbr::cluster::init_global_clusterable_object_meta>()) init =
      kelvra_ecs::into_system<&kelvra_pbr::cluster::init_global_clusterable_object_meta>();
  decltype(kelvra_ecs::into_system<&kelvra_pbr::cluster::prepare_clusters>()) prepare =
      kelvra_ecs::into_system<&kelvra_pbr::cluster::prepare_clusters>();
};

}  // namespace cluster_prepare_test

using namespace cluster_prepare_test;

TEST(ClusterStartup, TheObjectBufferTakesTheDevicesForm) {
  for (const std::uint32_t storage_buffers : {2U, 3U}) {
    ClusterPreparation f(storage_buffers);
    const auto& meta = f.world.resource<GlobalClusterableObjectMeta>();
    // Two storage buffers per stage are one short of the three asked for, which gives the uniform
    // form.
    EXPECT_EQ(meta.gpu_objects.is_storage(), storage_buffers == 3) << storage_buffers;
    // The map from entity to index starts empty, so the tests below add the indices they need by
    // hand.
    EXPECT_TRUE(meta.index_by_entity.empty());
  }
}

TEST(ClusterPrepare, EveryViewWithExtractedClustersGetsFreshUploadedBindings) {
  for (const std::uint32_t storage_buffers : {2U, 3U}) {
    const bool storage = storage_buffers == 3;
    ClusterPreparation f(storage_buffers);
    const Entity light = f.world.spawn_empty().id();
    // The number 7 is arbitrary but not zero, so finding it in the list shows that the index came
    // from this map.
    f.world.resource_mut<GlobalClusterableObjectMeta>().index_by_entity.emplace(light, 7);
    ExtractedClusterableObjects extracted;
    // A header announcing one point, then the light itself: the shortest stream that writes an
    // index.
    extracted.elements = {Element{Element::ClusterCounts{ClusterObjectCounts{1, 0, 0, 0, 0}}},
                          Element{Element::ObjectEntity{light}}};
    const Entity view = f.world.spawn(std::move(extracted)).id();
    // Has no extracted lists, so the preparation must pass it over.
    const Entity plain = f.world.spawn_empty().id();
    f.frame();

    const auto* bindings = f.world.entity(view).get<ViewClusterBindings>();
    ASSERT_NE(bindings, nullptr);
    EXPECT_EQ(f.world.entity(plain).get<ViewClusterBindings>(), nullptr);
    EXPECT_EQ(bindings->is_storage(), storage);
    EXPECT_EQ(bindings->index_count(), 1U);
    // One index takes 4 bytes and one cluster entry 32. The uniform tables are bound whole, 16384
    // bytes, however little they hold.
    EXPECT_EQ(bound_size(bindings->index_lists_binding()), storage ? 4U : 16384U);
    EXPECT_EQ(bound_size(bindings->offsets_and_counts_binding()), storage ? 32U : 16384U);
    // Only the storage form keeps an index as a plain number; the uniform form packs it into a
    // byte of a vector.
    if (storage) {
      const auto& lists = std::get<ViewClusterBindings::Storage>(bindings->buffers()).index_lists.get();
      EXPECT_EQ(lists, std::vector<std::uint32_t>{7});
    }

    // The next frame builds them anew, with new buffers.
    const auto first = std::get<platform::gpu::BufferBinding>(*bindings->index_lists_binding()).buffer;
    f.frame();
    // Fetched again, because the preparation may have replaced the component that `bindings`
    // points to.
    const auto* next = f.world.entity(view).get<ViewClusterBindings>();
    // Still 1 and not 2: the index of the previous frame is not carried over.
    EXPECT_EQ(next->index_count(), 1U);
    EXPECT_NE(std::get<platform::gpu::BufferBinding>(*next->index_lists_binding()).buffer, first);
  }
}

// Lists of cluster headers alone give zeroed entries whatever the objects' indices: while they
// are unchanged the view keeps its bindings and buffers. New lists, or lists naming an object
// (whose index may come or go), are built anew.
TEST(ClusterPrepare, UnchangedListsWithoutObjectsKeepTheirBindings) {
  // Tells whether a buffer is the same one, not whether it holds the same data. The optional is
  // not checked, so the view must have been through a frame first.
  const auto buffer_of = [](const ViewClusterBindings& bindings) {
    return std::get<platform::gpu::BufferBinding>(*bindings.offsets_and_counts_binding()).buffer;
  };
  // Clusters that announce nothing, so there is no object whose index could matter.
  const auto headers = [](std::size_t clusters) {
    ExtractedClusterableObjects extracted;
    extracted.elements.assign(clusters, Element{Element::ClusterCounts{ClusterObjectCounts{}}});
    return extracted;
  };
  for (const std::uint32_t storage_buffers : {2U, 3U}) {
    ClusterPreparation f(storage_buffers);
    const Entity empty = f.world.spawn(headers(3)).id();
    // Left out of the index map for now, so the view naming it starts with no index at all.
    const Entity unindexed_light = f.world.spawn_empty().id();
    ExtractedClusterableObjects with_object = headers(2);
    with_object.elements[0] = Element{Element::ClusterCounts{ClusterObjectCounts{1, 0, 0, 0, 0}}};
    // The object must stand right after the header that announces it. The list becomes header,
    // object, empty header; at the end, the object would follow a cluster announcing none.
    with_object.elements.insert(with_object.elements.begin() + 1,
                                Element{Element::ObjectEntity{unindexed_light}});
    const Entity named = f.world.spawn(std::move(with_object)).id();
    f.frame();
    // Both handles are copied out, since the next frame may replace the bindings they came from.
    const auto kept = buffer_of(*f.world.entity(empty).get<ViewClusterBindings>());
    const auto rebuilt = buffer_of(*f.world.entity(named).get<ViewClusterBindings>());

    f.frame();
    const auto& empty_bindings = *f.world.entity(empty).get<ViewClusterBindings>();
    // Same buffer in the second frame: the view was skipped, and the checks below show that its
    // bindings are still filled.
    EXPECT_EQ(buffer_of(empty_bindings), kept) << storage_buffers;
    EXPECT_EQ(empty_bindings.cluster_count(), 3U);
    EXPECT_EQ(empty_bindings.index_count(), 0U);
    // Three clusters of 32 bytes each in the storage form.
    EXPECT_EQ(bound_size(empty_bindings.offsets_and_counts_binding()), storage_buffers == 3 ? 96U : 16384U);
    // Neither the lists nor the light's missing index has changed, yet the view is built anew:
    // naming an object is enough.
    EXPECT_NE(buffer_of(*f.world.entity(named).get<ViewClusterBindings>()), rebuilt) << storage_buffers;

    // The light gets its index: the view listing it sees it at once.
    f.world.resource_mut<GlobalClusterableObjectMeta>().index_by_entity.emplace(unindexed_light, 4);
    f.frame();
    // The count goes from 0 to 1 although the lists were not touched. Had this view been kept like
    // the other, the light would stay missing from it.
    EXPECT_EQ(f.world.entity(named).get<ViewClusterBindings>()->index_count(), 1U);

    // The new lists equal the old ones. Inserting the component counts as a change whatever its
    // value, so the view gets new buffers.
    f.world.entity_mut(empty).insert(headers(3));
    f.frame();
    EXPECT_NE(buffer_of(*f.world.entity(empty).get<ViewClusterBindings>()), kept) << storage_buffers;
  }
}

TEST(ClusterPrepare, ProbesAreWrittenAsTheirPlaceInTheViewsOwnProbeLists) {
  namespace probe = kelvra_light::probe;
  using kelvra_pbr::light_probe::RenderViewLightProbes;
  using kelvra_render::MainEntity;
  // Three storage buffers, so the lists can be compared as plain numbers.
  ClusterPreparation f(3);
  const Entity near_map = f.world.spawn_empty().id();
  const Entity far_map = f.world.spawn_empty().id();
  const Entity unseen_map = f.world.spawn_empty().id();
  const Entity volume = f.world.spawn_empty().id();

  RenderViewLightProbes<probe::EnvironmentMapLight> maps;
  // The order here sets the indices: near_map is 0 and far_map is 1. unseen_map is left out, so it
  // has no place to be written as.
  maps.probe_entities = {MainEntity{near_map}, MainEntity{far_map}};
  RenderViewLightProbes<probe::IrradianceVolume> volumes;
  // Volumes are numbered in a list of their own, so this one is 0 as well.
  volumes.probe_entities = {MainEntity{volume}};
  // One cluster announcing three reflection probes (one the view left out) and a volume.
  ExtractedClusterableObjects extracted;
  // The walk takes the first three probes as reflection probes and the fourth as a volume, going
  // by the counts. The two maps in view come in the reverse of their order in the view's list, so
  // writing them in order of arrival would give 0, 1 instead of 1, 0.
  extracted.elements = {Element{Element::ClusterCounts{ClusterObjectCounts{0, 0, 3, 1, 0}}},
                        Element{Element::LightProbeEntity{far_map}}, Element{Element::LightProbeEntity{unseen_map}},
                        Element{Element::LightProbeEntity{near_map}}, Element{Element::LightProbeEntity{volume}}};
  const Entity view = f.world.spawn(std::tuple<ExtractedClusterableObjects, decltype(maps), decltype(volumes)>(std::move(extracted), std::move(maps), std::move(volumes))).id();
  f.frame();

  const auto* bindings = f.world.entity(view).get<ViewClusterBindings>();
  ASSERT_NE(bindings, nullptr);
  const auto& storage = std::get<ViewClusterBindings::Storage>(bindings->buffers());
  // far_map gives 1, unseen_map nothing, near_map 0 and the volume 0. The two zeros point into
  // different lists, and the counts in the entry tell them apart.
  EXPECT_EQ(storage.index_lists.get(), (std::vector<std::uint32_t>{1, 0, 0}));
  ASSERT_EQ(storage.offsets_and_counts.get().size(), 1U);
  // Offset 0, no lights, two reflection probes, one volume; no decals.
  EXPECT_EQ(storage.offsets_and_counts.get()[0][0], (vecmath::UVec4{0, 0, 0, 2}));
  EXPECT_EQ(storage.offsets_and_counts.get()[0][1], (vecmath::UVec4{1, 0, 0, 0}));
}
