/*
 * Checks how mesh bind group layouts are described, how a bind group is picked for a mesh, and how
 * the groups are built from the render world. The first tests need no world: they compare layout
 * descriptors against tables and query a hand-filled set of groups. The fixture tests share a
 * device and a world that already holds the pipeline, skin, morph, lightmap and mesh resources;
 * each test adds the instance buffer or assets it needs, then calls the per-phase builder directly
 * or runs the whole system. System results are read back from the world after deferred work is
 * applied. The uniform-buffer checks run in a child process and report through its exit code.
 */
#include "kelvra_pbr/render/mesh_bind_groups.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/morph.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include "render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/testing/death_test.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::render::mesh {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using device_support::TestRenderDevice;
using kelvra_ecs::World;
using kelvra_mesh::Mesh;
using kelvra_render::mesh::RenderMesh;
using kelvra_render::render_asset::RenderAssets;
using lightmap::LightmapSlabIndex;
using MeshId = kelvra_asset::AssetId<Mesh>;

// The first index field is fixed at 0, so equal numbers give equal ids. Tests rely on this to find
// a mesh's groups again without keeping the id from insertion.
MeshId mesh_id(std::uint32_t index) { return MeshId(kelvra_asset::AssetIndex{0, index}); }

// Keeps the descriptor's own entry order, so comparing the result with a list checks the order of
// the bindings as well as their presence.
std::vector<std::uint32_t> bindings_of(const gpu::BindGroupLayoutDescriptor& descriptor) {
  std::vector<std::uint32_t> out;
  for (const auto& entry : descriptor.entries) out.push_back(entry.binding);
  return out;
}

// Searches by binding number rather than position, because the numbers have gaps: {0, 4, 5} puts
// binding 4 at position 1. The pointer refers into the descriptor's entries, so the descriptor
// must outlive it. Returns null when the binding is absent.
const gpu::BindGroupLayoutEntry* entry(const gpu::BindGroupLayoutDescriptor& descriptor, std::uint32_t binding) {
  for (const auto& e : descriptor.entries) {
    if (e.binding == binding) return &e;
  }
  return nullptr;
}

// Both flags are requested together: arrays of textures in one binding, and indexing them with
// values that differ between invocations.
gpu::Features binding_array_features() {
  return gpu::Features(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY |
                       gpu::FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING);
}

TestRenderDevice lavapipe_device() {
  return device_support::null_render_device(gpu::null::Preset::Lavapipe,
                                            gpu::null::preset_features(gpu::null::Preset::Lavapipe),
                                            gpu::null::preset_limits(gpu::null::Preset::Lavapipe));
}

// Starts from the Full preset's limits with one of them replaced, but requests only the two
// binding-array features instead of the preset's own feature set.
TestRenderDevice binding_array_device() {
  gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  limits.max_storage_textures_per_shader_stage = 24;
  return device_support::null_render_device(gpu::null::Preset::Full, binding_array_features(), limits);
}

// Uses the Lavapipe preset, on which the lightmap bindings are expected to be single resources.
// The binding-array variant has its own test below.
TEST(MeshLayouts, EightLayoutsWithTheirLabelsAndBindings) {
  const TestRenderDevice gpu = lavapipe_device();
  const auto descriptors = MeshLayouts::descriptors(gpu.device, gpu.adapter);
  struct Expected {
    const char* label;
    std::vector<std::uint32_t> bindings;
  };
  // Rows are matched to descriptors by index, so their order is part of the expectation. Rows 4
  // and 5 carry the same label and differ only in binding 7, which is why the binding list has to
  // be compared too.
  const std::vector<Expected> expected = {
      {"mesh_layout", {0}},
      {"lightmapped_mesh_layout", {0, 4, 5}},
      {"skinned_mesh_layout", {0, 1}},
      {"skinned_motion_mesh_layout", {0, 1, 6}},
      {"morphed_mesh_layout", {0, 2, 3}},
      {"morphed_mesh_layout", {0, 2, 3, 7}},
      {"morphed_skinned_mesh_layout", {0, 1, 2, 3}},
      {"morphed_skinned_motion_mesh_layout", {0, 1, 2, 3, 6, 7}},
  };
  // The index or label streamed into each check names the failing row, since these expectations
  // don't stop the loop.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(descriptors[i].label, std::optional<std::string>(expected[i].label)) << i;
    EXPECT_EQ(bindings_of(descriptors[i]), expected[i].bindings) << expected[i].label;
    // With storage buffers, the records are one read-only storage array.
    const auto* model = entry(descriptors[i], 0);
    // The per-mesh records are expected in both stages, unlike the joints and weights checked
    // below, which are for the vertex stage alone.
    EXPECT_EQ(model->visibility, gpu::ShaderStages::VERTEX_FRAGMENT);
    EXPECT_EQ(model->ty, gpu::BindingType::storage_buffer(true, false, std::nullopt)) << i;
  }
  // The last layout holds joints, weights and displacement texture along with the previous-frame
  // bindings 6 and 7, so one descriptor covers all of those entry types.
  const auto& all = descriptors[7];
  // Bindings 1 and 6 must have identical types. The same holds for weights at 2 and 7, which is
  // what lets one buffer fill both the current and the previous slot.
  for (const std::uint32_t joints : {1U, 6U}) {
    EXPECT_EQ(entry(all, joints)->ty, gpu::BindingType::storage_buffer(true, false, 16384));
    EXPECT_EQ(entry(all, joints)->visibility, gpu::ShaderStages::VERTEX);
  }
  for (const std::uint32_t weights : {2U, 7U}) {
    EXPECT_EQ(entry(all, weights)->ty, gpu::BindingType::uniform_buffer(true, 256));
    EXPECT_EQ(entry(all, weights)->visibility, gpu::ShaderStages::VERTEX);
  }
  // The morph texture is three-dimensional and read without filtering; the fixture's texture
  // helper picks a format to match.
  EXPECT_EQ(entry(all, 3)->ty,
            gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D3));
  const auto& lightmapped = descriptors[1];
  EXPECT_EQ(entry(lightmapped, 4)->ty, gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2));
  EXPECT_EQ(entry(lightmapped, 4)->visibility, gpu::ShaderStages::FRAGMENT);
  EXPECT_EQ(entry(lightmapped, 5)->ty, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering));
  // An empty count means a plain binding, not an array of one.
  EXPECT_EQ(entry(lightmapped, 4)->count, std::nullopt);
  EXPECT_EQ(entry(lightmapped, 5)->count, std::nullopt);

  // Descriptors only describe. Creating the layouts on the device shows that it accepts all eight
  // of them.
  const MeshLayouts layouts = MeshLayouts::create(gpu.device, gpu.adapter);
  for (const rr::BindGroupLayout* layout :
       {&layouts.model_only, &layouts.lightmapped, &layouts.skinned, &layouts.skinned_motion, &layouts.morphed,
        &layouts.morphed_motion, &layouts.morphed_skinned, &layouts.morphed_skinned_motion}) {
    EXPECT_TRUE(layout->value.is_valid()) << layout->value.label();
  }
  EXPECT_EQ(layouts.skinned_motion.value.label(), "skinned_motion_mesh_layout");
  // These two share a label, so their ids are what shows that they are separate layouts.
  EXPECT_NE(layouts.morphed.id, layouts.morphed_motion.id);
}

TEST(MeshLayouts, LightmapsAreArraysOfFourWhereBindingArraysAreUsable) {
  const TestRenderDevice gpu = binding_array_device();
  // Plain auto copies the descriptor out of the returned collection, so the pointers from entry()
  // stay valid in the lines that follow.
  const auto lightmapped = MeshLayouts::descriptors(gpu.device, gpu.adapter)[1];
  // Texture and sampler must have the same count, as the two arrays are expected to run in
  // parallel.
  EXPECT_EQ(entry(lightmapped, 4)->count, std::optional<std::uint32_t>(4));
  EXPECT_EQ(entry(lightmapped, 5)->count, std::optional<std::uint32_t>(4));
  EXPECT_TRUE(MeshLayouts::create(gpu.device, gpu.adapter).lightmapped.value.is_valid());
}

// The groups here wrap empty GPU handles, so no device is needed: only the choice made by get() is
// under test, and identity is compared through ids.
TEST(MeshPhaseBindGroups, GetPrefersMorphsThenSkinsThenLightmaps) {
  const auto group = [] { return rr::BindGroup(gpu::BindGroup{}); };
  MeshPhaseBindGroups groups;
  groups.model_only_group = group();
  groups.skinned_pair = MeshBindGroupPair{group(), group()};
  // Only mesh 1 has a morphed pair and only slab 2 has a lightmapped group. Mesh 9 and slab 3 in
  // the cases below are therefore deliberate misses.
  groups.morphed_pairs.emplace(mesh_id(1), MeshBindGroupPair{group(), group()});
  groups.lightmapped_groups.emplace(LightmapSlabIndex{2}, group());
  const auto& morph = groups.morphed_pairs.at(mesh_id(1));
  // Turns a null result into an empty optional, so hits and misses can share one expected column
  // without dereferencing null.
  const auto id_of = [](const rr::BindGroup* g) { return g == nullptr ? std::optional<rr::BindGroupId>() : g->id(); };
  struct Case {
    const char* name;
    MeshId mesh;
    std::optional<LightmapSlabIndex> slab;
    bool skinned, morphed, motion;
    std::optional<rr::BindGroupId> expected;
  };
  // Each row sets flags that compete. For example, row two is morphed, skinned and lightmapped at
  // once, and the morphed pair must win. A miss must not fall through to a lower choice: an
  // unknown morphed mesh yields nothing although a skinned pair exists, and slab 3 yields nothing
  // although a model-only group exists. The motion flag picks a half of a pair and makes no
  // difference to the lightmapped and plain groups, which have one form.
  const std::vector<Case> cases = {
      {"morphed, motion", mesh_id(1), std::nullopt, false, true, true, morph.with_motion.id()},
      {"morphed skinned lightmapped", mesh_id(1), LightmapSlabIndex{2}, true, true, true, morph.with_motion.id()},
      {"morphed, no motion", mesh_id(1), std::nullopt, true, true, false, morph.without_motion.id()},
      {"morphed, unknown mesh", mesh_id(9), std::nullopt, true, true, true, std::nullopt},
      {"skinned lightmapped", mesh_id(9), LightmapSlabIndex{2}, true, false, true, groups.skinned_pair->with_motion.id()},
      {"skinned, no motion", mesh_id(9), std::nullopt, true, false, false, groups.skinned_pair->without_motion.id()},
      {"lightmapped", mesh_id(9), LightmapSlabIndex{2}, false, false, true, groups.lightmapped_groups.at({2}).id()},
      {"unknown slab", mesh_id(9), LightmapSlabIndex{3}, false, false, false, std::nullopt},
      {"plain", mesh_id(9), std::nullopt, false, false, true, groups.model_only_group->id()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(id_of(groups.get(c.mesh, c.slab, c.skinned, c.morphed, c.motion)), c.expected) << c.name;
  }
  // With nothing built yet, both the skinned and the plain lookups must return null rather than
  // touch an empty optional.
  MeshPhaseBindGroups empty;
  EXPECT_EQ(empty.get(mesh_id(1), std::nullopt, true, false, false), nullptr);
  EXPECT_EQ(empty.get(mesh_id(1), std::nullopt, false, false, false), nullptr);
}

// A render world on a device with storage buffers holding everything `prepare_mesh_bind_groups`
// reads: the mesh pipeline, skins, morphs, lightmaps and render meshes.
class MeshBindGroupsFrame : public ::testing::Test {
 protected:
  // Declared before the world, so it is destroyed after it, once the resources made from this
  // device are gone.
  TestRenderDevice gpu_ = device_support::null_render_device_with_storage_buffers(8);
  World world;
  decltype(kelvra_ecs::into_system<&prepare_mesh_bind_groups>()) system =
      kelvra_ecs::into_system<&prepare_mesh_bind_groups>();

  // Neither the CPU nor the GPU instance buffer is inserted here. Each test adds the one whose
  // path it wants, and the system has to initialize and run while both are absent.
  MeshBindGroupsFrame() {
    world.insert_resource(MeshPipeline(mesh_view_bindings::MeshPipelineViewLayouts(gpu_.device, gpu_.adapter), nullptr,
                                       gpu_.device.get_supported_read_only_binding_type(3),
                                       MeshLayouts::create(gpu_.device, gpu_.adapter), {}, std::nullopt, false, false,
                                       false));
    world.insert_resource(skin::SkinUniforms(gpu_.device));
    world.init_resource<morph::MorphUniforms>();
    world.init_resource<lightmap::RenderLightmaps>();
    world.init_resource<RenderAssets<RenderMesh>>();
    world.insert_resource(gpu_.device);
    (void)system.initialize(world);
  }

  // Builds a synthetic layout with one 16-byte slot per attribute, whatever its format. Three
  // attributes get locations 0, 1 and 2 at offsets 0, 16 and 32, with a stride of 48. The
  // attribute ids are kept beside the layout, in the same order.
  static kelvra_mesh::MeshVertexBufferLayoutRef layout_of(std::initializer_list<kelvra_mesh::MeshVertexAttribute> list) {
    kelvra_mesh::MeshVertexBufferLayout layout;
    std::uint32_t location = 0;
    for (const auto& attribute : list) {
      layout.attribute_ids.push_back(attribute.id);
      layout.layout.attributes.push_back(gpu::VertexAttribute{attribute.format, 16U * location, location});
      ++location;
    }
    // After the loop, location equals the number of attributes, so the stride covers all slots; an
    // empty list gives a stride of 0.
    layout.layout.array_stride = 16U * location;
    return kelvra_mesh::MeshVertexBufferLayoutRef(
        std::make_shared<const kelvra_mesh::MeshVertexBufferLayout>(std::move(layout)));
  }
  rr::TextureView texture_view(gpu::TextureDimension dimension, gpu::TextureViewDimension view_dimension) const {
    gpu::TextureDescriptor descriptor;
    descriptor.size = {4, 4, 1};
    descriptor.dimension = dimension;
    // The 3D case uses R32Float because the morph binding expects an unfilterable float texture.
    // The usage must include TEXTURE_BINDING for the view to go into a bind group.
    descriptor.format = dimension == gpu::TextureDimension::D3 ? gpu::TextureFormat::R32Float
                                                                : gpu::TextureFormat::Rgba8UnormSrgb;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    gpu::TextureViewDescriptor view;
    view.dimension = view_dimension;
    return or_panic(or_panic(gpu_.device.create_texture(descriptor)).create_view(view));
  }
  void add_mesh(std::uint32_t index, kelvra_mesh::MeshVertexBufferLayoutRef layout, bool morphed) {
    RenderMesh mesh{3, std::nullopt, {}, 0, std::move(layout)};
    // The texture and the key bit are set together so the mesh describes itself consistently as
    // morphed. Without the flag it has neither.
    if (morphed) {
      mesh.morph_targets = texture_view(gpu::TextureDimension::D3, gpu::TextureViewDimension::D3);
      mesh.key_bits |= RenderMesh::MORPH_TARGETS;
    }
    world.resource_mut<RenderAssets<RenderMesh>>().insert(mesh_id(index), std::move(mesh));
  }
  // Uploads only the current weights and leaves the previous ones without a buffer, the state the
  // fallback test needs. The 64 floats of 4 bytes come to 256 bytes, the same figure the layout
  // test expects for the weight bindings.
  void write_current_weights() {
    auto& weights = world.resource_mut<morph::MorphUniforms>().current_weights;
    for (int i = 0; i < 64; ++i) weights.push(0.5F);
    // Pushing only fills the CPU side; the GPU buffer that bindings refer to comes from this
    // write.
    weights.write_buffer(gpu_.device, gpu_.queue);
  }
  // Appends slabs, so on a fresh fixture the slab made in round i sits at index i, the number its
  // group is later looked up by. All slabs share one sampler but have their own texture.
  void add_slabs(std::size_t count) {
    auto& lightmaps = world.resource_mut<lightmap::RenderLightmaps>();
    const rr::Sampler sampler = or_panic(gpu_.device.create_sampler(gpu::SamplerDescriptor{}));
    for (std::size_t i = 0; i < count; ++i) {
      gpu::TextureDescriptor descriptor;
      descriptor.size = {4, 4, 1};
      descriptor.format = gpu::TextureFormat::Rgba8UnormSrgb;
      descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
      const rr::Texture texture = or_panic(gpu_.device.create_texture(descriptor));
      const kelvra_render::texture::GpuImage image{texture, or_panic(texture.create_view(gpu::TextureViewDescriptor{})),
                                                   descriptor.format, sampler, descriptor.size, 1};
      lightmaps.slabs.push_back(lightmap::LightmapSlab::with_free_slots(1, image));
    }
  }
  // Calls the per-phase builder without going through the system, so a test can supply any model
  // binding and inspect the returned set directly. The lightmaps are passed as mutable; the other
  // resources are read from the world as they stand at the call.
  MeshPhaseBindGroups prepare(const gpu::BindingResource& model) {
    return prepare_mesh_bind_groups_for_phase(
        model, world.resource<RenderAssets<RenderMesh>>(), world.resource<MeshPipeline>(), gpu_.device,
        world.resource<skin::SkinUniforms>(), world.resource<morph::MorphUniforms>(),
        world.resource_mut<lightmap::RenderLightmaps>());
  }
  // Makes a buffer of 4 records of 176 bytes, 704 in total. The binding has offset 0 and no size,
  // so it covers the whole buffer.
  gpu::BindingResource storage_model() const {
    gpu::BufferDescriptor descriptor;
    descriptor.size = 176 * 4;
    descriptor.usage = gpu::BufferUsages::STORAGE;
    return gpu::BufferBinding{or_panic(gpu_.device.create_buffer(descriptor)).value(), 0, std::nullopt};
  }
  // Runs the system once and then applies its queued world changes. Checks on inserted resources
  // must come after both steps. A fatal assertion here leaves only this helper, not the calling
  // test.
  void frame() {
    ASSERT_TRUE(system.run(world));
    system.apply_deferred(world);
  }
};

// Mesh 1 has both joint attributes, mesh 2 has joint weights but no indices, and mesh 3 has joints
// but no morph targets. The expected labels show that skinning needs both attributes and that only
// morphed meshes get a pair.
TEST_F(MeshBindGroupsFrame, MorphedPairsFollowTheJointsAndFallBackToTheCurrentWeights) {
  const auto joints = layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_JOINT_WEIGHT, Mesh::ATTRIBUTE_JOINT_INDEX});
  add_mesh(1, joints, true);
  add_mesh(2, layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_JOINT_WEIGHT}), true);
  add_mesh(3, joints, false);
  const auto model = storage_model();

  // No weight buffer yet: no morphed groups, the rest as always.
  const MeshPhaseBindGroups before = prepare(model);
  EXPECT_TRUE(before.morphed_pairs.empty());
  ASSERT_TRUE(before.model_only_group.has_value());
  EXPECT_EQ(before.model_only_group->value().label(), "model_only_mesh_bind_group");
  EXPECT_TRUE(before.model_only_group->value().is_valid());
  // Made although nothing is skinned.
  ASSERT_TRUE(before.skinned_pair.has_value());
  EXPECT_EQ(before.skinned_pair->with_motion.value().label(), "skinned_motion_mesh_bind_group");
  EXPECT_EQ(before.skinned_pair->without_motion.value().label(), "skinned_mesh_bind_group");
  EXPECT_TRUE(before.skinned_pair->with_motion.value().is_valid());
  EXPECT_TRUE(before.skinned_pair->without_motion.value().is_valid());

  write_current_weights();
  // Guards the premise of the test: if a previous-weights buffer existed, the fallback to the
  // current weights would not be exercised.
  ASSERT_FALSE(world.resource<morph::MorphUniforms>().previous_weights.buffer().has_value());
  const MeshPhaseBindGroups groups = prepare(model);
  // Meshes 1 and 2 only; mesh 3 must not have produced an entry.
  ASSERT_EQ(groups.morphed_pairs.size(), 2U);
  const MeshBindGroupPair& skinned = groups.morphed_pairs.at(mesh_id(1));
  EXPECT_EQ(skinned.with_motion.value().label(), "morphed_skinned_motion_mesh_bind_group");
  EXPECT_EQ(skinned.without_motion.value().label(), "morphed_skinned_mesh_bind_group");
  const MeshBindGroupPair& weight_only = groups.morphed_pairs.at(mesh_id(2));
  // Mesh 2 gets the label without "skinned", so half of the joint attributes is not enough to bind
  // joints.
  EXPECT_EQ(weight_only.with_motion.value().label(), "morphed_motion_mesh_bind_group");
  EXPECT_EQ(weight_only.without_motion.value().label(), "morphed_mesh_bind_group");
  // The previous-weights binding is filled (by the current weights), so every group is whole.
  for (const MeshBindGroupPair* pair : {&skinned, &weight_only}) {
    EXPECT_TRUE(pair->with_motion.value().is_valid()) << pair->with_motion.value().label();
    EXPECT_TRUE(pair->without_motion.value().is_valid()) << pair->without_motion.value().label();
  }
  // Passes a slab index although no slab exists. The morphed pair is chosen first, so the missing
  // lightmap group must not matter.
  const auto* chosen = groups.get(mesh_id(1), LightmapSlabIndex{0}, true, true, true);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->id(), skinned.with_motion.id());
}

// One group per slab is expected even though no mesh refers to any of them.
TEST_F(MeshBindGroupsFrame, EverySlabGetsALightmappedGroupUnderItsIndex) {
  add_slabs(3);
  const MeshPhaseBindGroups groups = prepare(storage_model());
  ASSERT_EQ(groups.lightmapped_groups.size(), 3U);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto& group = groups.lightmapped_groups.at(LightmapSlabIndex{i});
    EXPECT_EQ(group.value().label(), "lightmapped_mesh_bind_group");
    EXPECT_TRUE(group.value().is_valid()) << i;
  }
  // Indices run from 0 to 2, so 3 is the first one past the end. The lookup gives null instead of
  // falling back to the model-only group.
  EXPECT_EQ(groups.get(mesh_id(1), LightmapSlabIndex{3}, false, false, false), nullptr);
}

// Covers both states of the CPU buffer: an instance buffer that was never written offers nothing
// to bind, so the first frame must not insert the resource at all.
TEST_F(MeshBindGroupsFrame, TheCpuPathBindsItsInstanceBufferOnceItExists) {
  world.insert_resource(CpuMeshInstanceBuffer(gpu_.device));
  frame();
  EXPECT_FALSE(world.contains_resource<MeshBindGroups>());

  auto& instances = world.resource_mut<CpuMeshInstanceBuffer>();
  (void)instances.push(MeshUniform{});
  // The pushed record reaches the GPU only through this write, which is what turns the second
  // frame's result from absent to present.
  instances.write_buffer(gpu_.device, gpu_.queue);
  frame();
  ASSERT_TRUE(world.contains_resource<MeshBindGroups>());
  const MeshBindGroups& groups = world.resource<MeshBindGroups>();
  ASSERT_NE(groups.cpu(), nullptr);
  // One set serves every phase.
  EXPECT_EQ(groups.get(kelvra_ecs::type_id<int>()), &groups.cpu()->groups);
  EXPECT_TRUE(groups.cpu()->groups.model_only_group->value().is_valid());
}

// Walks through four frames: no instance buffers, a phase whose output buffer is unwritten, the
// same phase after writing, and that phase beside a second unwritten one.
TEST_F(MeshBindGroupsFrame, TheGpuPathBuildsASetPerPhaseWithAnOutputBuffer) {
  // Nothing to bind from: an earlier value stays.
  world.insert_resource(MeshBindGroups{MeshBindGroups::Cpu{}});
  frame();
  EXPECT_NE(world.resource<MeshBindGroups>().cpu(), nullptr);

  world.insert_resource(GpuMeshInstanceBuffers(sizeof(MeshUniform), sizeof(MeshInputUniform)));
  auto& buffers = world.resource_mut<GpuMeshInstanceBuffers>();
  // The int and float type ids serve as two distinct phase keys.
  buffers.per_phase.emplace(kelvra_ecs::type_id<int>(),
                            kelvra_render::batching::gpu_preprocessing::UntypedPhaseBatchedInstanceBuffers(176));
  frame();
  // The GPU value replaces the earlier CPU one even though no phase is ready. Its map is empty, so
  // looking up the phase gives null.
  ASSERT_NE(world.resource<MeshBindGroups>().gpu(), nullptr);
  EXPECT_TRUE(world.resource<MeshBindGroups>().gpu()->groups.empty());
  EXPECT_EQ(world.resource<MeshBindGroups>().get(kelvra_ecs::type_id<int>()), nullptr);

  auto& written = world.resource_mut<GpuMeshInstanceBuffers>().per_phase.at(kelvra_ecs::type_id<int>());
  (void)written.output_buffer.add_multiple(4);
  // Adding elements only reserves room. This write creates the buffer on the device and takes no
  // queue, as there is no CPU data to upload.
  written.output_buffer.write_buffer(gpu_.device);
  buffers.per_phase.emplace(kelvra_ecs::type_id<float>(),
                            kelvra_render::batching::gpu_preprocessing::UntypedPhaseBatchedInstanceBuffers(176));
  frame();
  const auto* gpu_groups = world.resource<MeshBindGroups>().gpu();
  ASSERT_NE(gpu_groups, nullptr);
  // Only the written phase counts. The float phase was registered but has no output buffer, so it
  // is left out without holding back the int phase.
  ASSERT_EQ(gpu_groups->groups.size(), 1U);
  const MeshPhaseBindGroups* phase = world.resource<MeshBindGroups>().get(kelvra_ecs::type_id<int>());
  ASSERT_NE(phase, nullptr);
  EXPECT_TRUE(phase->model_only_group->value().is_valid());
  EXPECT_EQ(world.resource<MeshBindGroups>().get(kelvra_ecs::type_id<float>()), nullptr);
}

// A device without storage buffers fixes the process's skin mode, so this runs in a child.
void uniform_device_checks() {
  using platform::testing::child_fail;
  // Zero storage buffers per stage forces the uniform path, and the 65536-byte binding limit
  // decides how many records fit in one window.
  gpu::Limits limits;
  limits.max_storage_buffers_per_shader_stage = 0;
  limits.max_uniform_buffer_binding_size = 65536;
  TestRenderDevice made = device_support::null_render_device(gpu::null::Preset::Full, {}, limits);

  const auto descriptors = MeshLayouts::descriptors(made.device, made.adapter);
  // Every layout, not just the plain one, must switch its model binding to a uniform buffer sized
  // for a single 176-byte record.
  for (const auto& descriptor : descriptors) {
    if (entry(descriptor, 0)->ty != gpu::BindingType::uniform_buffer(true, 176)) child_fail("uniform model binding");
  }
  // The current and previous joints must change together, since both are filled from skin buffers
  // of the same kind.
  if (entry(descriptors[7], 1)->ty != gpu::BindingType::uniform_buffer(true, 16384)) child_fail("uniform joints");
  if (entry(descriptors[7], 6)->ty != gpu::BindingType::uniform_buffer(true, 16384)) child_fail("uniform previous joints");

  // This app exists to supply an asset server with the render shaders registered. The world under
  // test is a separate one and receives only that server from it.
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  World world;
  world.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
  world.insert_resource(rr::texture::DefaultImageSampler{or_panic(made.device.create_sampler(gpu::SamplerDescriptor{}))});
  world.insert_resource(mesh_view_bindings::MeshPipelineViewLayouts(made.device, made.adapter));
  world.insert_resource(made.device);
  world.insert_resource(made.adapter);
  world.insert_resource(made.queue);
  // The pipeline is built from what the world already holds, so the asset server, sampler, view
  // layouts and device resources are inserted first.
  world.insert_resource(MeshPipeline::from_world(world));
  const MeshPipeline& pipeline = world.resource<MeshPipeline>();
  // 65536 / 176 is about 372.4, and only whole records fit, hence 372.
  if (pipeline.per_object_buffer_batch_size != std::optional<std::uint32_t>(372)) child_fail("batch size 372");
  if (!pipeline.skins_use_uniform_buffers) child_fail("uniform skins");

  world.insert_resource(skin::SkinUniforms(made.device));
  world.init_resource<morph::MorphUniforms>();
  world.init_resource<lightmap::RenderLightmaps>();
  world.init_resource<RenderAssets<RenderMesh>>();
  CpuMeshInstanceBuffer instances(made.device);
  (void)instances.push(MeshUniform{});
  instances.write_buffer(made.device, made.queue);
  const auto model = instances.binding();
  const auto* binding = model ? std::get_if<gpu::BufferBinding>(&*model) : nullptr;
  // One record was pushed, yet the binding spans a full window: 372 * 176 = 65472 bytes, 64 below
  // the limit. Its size follows the batch size and not the number of instances.
  if (binding == nullptr || binding->offset != 0 || binding->size != std::optional<std::uint64_t>(372 * 176)) {
    child_fail("65472 bytes from offset 0");
  }
  world.insert_resource(std::move(instances));
  auto system = kelvra_ecs::into_system<&prepare_mesh_bind_groups>();
  (void)system.initialize(world);
  // Same order as in the fixture: initialize, run, then apply deferred changes before reading the
  // resource.
  if (!system.run(world)) child_fail("system ran");
  system.apply_deferred(world);
  const MeshBindGroups* groups = world.get_resource<MeshBindGroups>();
  // The lines after this dereference the groups, so they rely on child_fail ending the process
  // rather than returning.
  if (groups == nullptr || groups->cpu() == nullptr) child_fail("cpu bind groups");
  const MeshPhaseBindGroups& set = groups->cpu()->groups;
  if (!set.model_only_group->value().is_valid()) child_fail("model-only group on a uniform window");
  if (!set.skinned_pair->with_motion.value().is_valid()) child_fail("skinned pair on joint windows");
  // Reached only when every check has passed. Leaves at once without running destructors or exit
  // handlers, so teardown cannot change the exit code.
  std::_Exit(0);
}

using MeshBindGroupsUniformDeathTest = platform::testing::IsolatedTest;

// The parent sees only the exit status: 0 comes from the last line of the checks. Running them in
// a child keeps the process-wide skin mode from leaking into the tests above, which need storage
// buffers.
TEST_F(MeshBindGroupsUniformDeathTest, DevicesWithoutStorageBuffersBindUniformWindows) {
  EXPECT_EXIT(uniform_device_checks(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh
