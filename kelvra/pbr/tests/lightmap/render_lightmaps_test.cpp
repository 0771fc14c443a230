/*
 * Tests how lightmap slots are handed out, filled and released when the render world extracts from
 * the main world, and how the plugin sets this up. LightmapExtraction holds both worlds and a null
 * GPU device: a test changes the main world, calls frame() to run one extraction, then reads the
 * slabs, records and pending set in RenderLightmaps. State carries over from one frame() to the
 * next, so the order of changes and frames is part of what is tested. The chosen device decides
 * whether slabs have several slots or one. The plugin tests build an App and inspect its
 * schedules, embedded shader and start-up result instead.
 */
#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/lightmap/extract.hpp"
#include "kelvra_pbr/lightmap/shader_sources.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include "../pre_update_support.hpp"
#include "../render/render_device_support.hpp"
#include "../schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time_plugin.hpp>

#include <platform/base/panic.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kelvra_pbr::lightmap {
namespace {

namespace gpu = platform::gpu;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::MainEntity;
using kelvra_render::texture::GpuImage;
using kelvra_render::texture::fallback_image::FallbackImage;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;
using ImageId = kelvra_asset::AssetId<kelvra_image::Image>;
using Address = LightmapSlotAddress;

// The whole unit square, which is also what a Lightmap from mesh() carries, since that helper sets
// only the image.
const kelvra_math::Rect FULL_UV_RECT{{0.0F, 0.0F}, {1.0F, 1.0F}};

// The same n gives the same id each time, so mesh(n) and prepare_image(n) refer to one image
// without any asset being loaded.
ImageHandle lightmap_image(unsigned n) { return ImageHandle(platform::base::Uuid::from_u128(0x4000 + n)); }

render::device_support::TestRenderDevice preset_device(gpu::null::Preset preset) {
  return render::device_support::null_render_device(preset, gpu::null::preset_features(preset),
                                                    gpu::null::preset_limits(preset));
}

// The full preset's device with the two binding-array features and enough storage textures.
render::device_support::TestRenderDevice binding_array_device() {
  gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  // 24 is the lowest count these tests accept as enough: the start-up test at the end repeats this
  // device with 23 and expects binding arrays to be off.
  limits.max_storage_textures_per_shader_stage = 24;
  return render::device_support::null_render_device(
      gpu::null::Preset::Full,
      gpu::Features(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY |
                    gpu::FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING),
      limits);
}

// A render world lending a main world, with the fallback images, the prepared images and an empty
// `RenderLightmaps` made by the start-up system for the device.
class LightmapExtraction {
 public:
  explicit LightmapExtraction(bool binding_arrays)
      : gpu_(binding_arrays ? binding_array_device() : preset_device(gpu::null::Preset::Lavapipe)) {
    render.insert_resource(gpu_.device);
    render.insert_resource(gpu_.adapter);
    render.insert_resource(gpu_.queue);
    render.insert_resource(kelvra_render::texture::DefaultImageSampler{or_panic(gpu_.device.create_sampler({}))});
    // Built from the render world itself, so it comes after the device, queue and default sampler
    // have been inserted there.
    render.insert_resource(FallbackImage::from_world(render));
    render.init_resource<kelvra_render::render_asset::RenderAssets<GpuImage>>();
    auto init = kelvra_ecs::into_system<&init_render_lightmaps>();
    (void)init.initialize(render);
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(init.run(render));
    // Applies what the start-up system deferred, so that lightmaps() can read RenderLightmaps as
    // soon as the fixture is built.
    init.apply_deferred(render);
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract_.initialize(render);
  }

  // One extraction followed by the end of the main world's change-tracking period. Edits made
  // between two calls are therefore seen together by the next extraction, which is what makes a
  // removal and reinsertion count as happening within one frame.
  void frame() {
    // A failure here leaves only frame(): the trackers stay uncleared and the calling test carries
    // on.
    ASSERT_TRUE(extract_.run(render));
    main.clear_trackers();
  }

  // Sets ViewVisibility directly, as no visibility system runs in these tests; a test hides or
  // shows a mesh later by overwriting the component.
  Entity mesh(unsigned image, bool visible = true) {
    Lightmap lightmap;
    lightmap.image = lightmap_image(image);
    return main.spawn(std::tuple{ViewVisibility{visible}, std::move(lightmap)}).id();
  }
  RenderLightmaps& lightmaps() { return render.resource_mut<RenderLightmaps>(); }
  // Looks up by the main-world entity and gives null when it has no slot. The pointer refers into
  // the live map, so a test that compares records across frames copies the value first.
  const RenderLightmap* record(Entity e) {
    const auto found = lightmaps().lightmap_by_entity.find(MainEntity{e});
    return found == lightmaps().lightmap_by_entity.end() ? nullptr : &found->second;
  }
  // Reports a missing record as a test failure and returns a default address, so the test goes on
  // instead of dereferencing null.
  Address address(Entity e) {
    const RenderLightmap* found = record(e);
    EXPECT_NE(found, nullptr);
    return found == nullptr ? Address{} : Address{found->slab, found->slot};
  }
  const AllocatedLightmap& slot(Address at) { return lightmaps().slabs.at(at.first.value).slots.at(at.second.value); }
  const GpuImage& fallback() { return render.resource<FallbackImage>().d2; }
  // A prepared GPU image of lightmap `n`, as the image preparation would store it.
  GpuImage prepare_image(unsigned n) {
    gpu::TextureDescriptor descriptor;
    // Larger than the 1x1x1 fallback, so the two images differ in size as well as in view id.
    descriptor.size = {4, 4, 1};
    descriptor.format = gpu::TextureFormat::Rgba16Float;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    const kelvra_render::render_resource::Texture texture = or_panic(gpu_.device.create_texture(descriptor));
    GpuImage image{texture, or_panic(texture.create_view(gpu::TextureViewDescriptor{})), descriptor.format,
                   or_panic(gpu_.device.create_sampler({})), descriptor.size, 1};
    // Stored under the id that mesh(n) puts in its component, which is how a pending slot finds
    // it. A second call with the same n makes a new texture with new ids under that same key.
    render.resource_mut<kelvra_render::render_asset::RenderAssets<GpuImage>>().insert(lightmap_image(n).id(), image);
    return image;
  }

  // Declared before the render world so that it is destroyed after it; the render world holds a
  // MainWorld made from this one.
  World main;
  World render;

 private:
  render::device_support::TestRenderDevice gpu_;
  // One system instance serves every frame() of a fixture, so what it has already seen carries
  // over between runs.
  decltype(kelvra_ecs::into_system<&extract_lightmaps>()) extract_ = kelvra_ecs::into_system<&extract_lightmaps>();
};

TEST(LightmapSlabs, VisibleMeshesFillTheLowestFreeSlotsInQueryOrder) {
  struct Case {
    bool binding_arrays;
    std::vector<Address> addresses;
    std::vector<std::uint32_t> masks;
    std::vector<bool> with_free_slots;
  };
  // A set mask bit means a free slot. With binding arrays, five meshes fill slab 0 (mask 0b0000)
  // and the fifth takes slot 0 of slab 1, leaving bits 1 to 3 set (0b1110). Without them each slab
  // has a single slot, so five meshes need five slabs, each full at once and never listed as
  // having room.
  const Case cases[] = {
      {true, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}, {0b0000, 0b1110}, {false, true}},
      {false, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, {0, 0, 0, 0, 0}, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding_arrays);
    LightmapExtraction frame(c.binding_arrays);
    // Stops early if the device did not select the intended path, since the expected addresses
    // below depend on it.
    ASSERT_EQ(frame.lightmaps().binding_arrays_supported, c.binding_arrays);
    std::vector<Entity> meshes;
    for (unsigned i = 0; i < 5; ++i) meshes.push_back(frame.mesh(i));
    frame.frame();

    RenderLightmaps& lightmaps = frame.lightmaps();
    for (std::size_t i = 0; i < meshes.size(); ++i) EXPECT_EQ(frame.address(meshes[i]), c.addresses[i]) << i;
    ASSERT_EQ(lightmaps.slabs.size(), c.masks.size());
    for (std::size_t s = 0; s < c.masks.size(); ++s) {
      EXPECT_EQ(lightmaps.slabs[s].slots.size(), c.binding_arrays ? LIGHTMAP_SLOTS_PER_SLAB : 1U);
      EXPECT_EQ(lightmaps.slabs[s].free_slot_mask, c.masks[s]) << s;
      EXPECT_EQ(lightmaps.slabs_with_free_slots.contains(s), c.with_free_slots[s]) << s;
    }
    // No image has been prepared, so each of the five slots is still waiting for its own.
    EXPECT_EQ(lightmaps.pending_lightmaps.size(), 5U);
    // The record copies the component as it was at allocation.
    EXPECT_EQ(*frame.record(meshes[0]), (RenderLightmap{FULL_UV_RECT, c.addresses[0].first, c.addresses[0].second, false}));
  }
}

TEST(LightmapSlabs, AReleasedSlotIsTakenAgainBeforeANewSlab) {
  LightmapExtraction frame(true);
  std::vector<Entity> meshes;
  for (unsigned i = 0; i < 5; ++i) meshes.push_back(frame.mesh(i));
  frame.frame();
  // Frees slot 2 of slab 0, which sets bit 2 and gives mask 0b0100. Slab 1 still has slots 1 to 3
  // free, so the next allocation has a real choice between the two slabs.
  frame.main.entity_mut(meshes[2]).remove<Lightmap>();
  frame.frame();
  EXPECT_EQ(frame.record(meshes[2]), nullptr);
  EXPECT_EQ(frame.lightmaps().slabs[0].free_slot_mask, 0b0100U);
  EXPECT_TRUE(frame.lightmaps().slabs_with_free_slots.contains(0));
  // The pending pair must go with the slot; left behind, it would point at whichever lightmap
  // takes the slot next.
  EXPECT_FALSE(frame.lightmaps().pending_lightmaps.contains(Address{0, 2}));

  const Entity late = frame.mesh(9);
  frame.frame();
  // Slab 0 wins over slab 1 although both have room, and being full again it leaves the set of
  // slabs with free slots.
  EXPECT_EQ(frame.address(late), (Address{0, 2}));
  EXPECT_EQ(frame.slot({0, 2}).pending_image_id, lightmap_image(9).id());
  EXPECT_EQ(frame.lightmaps().slabs.size(), 2U);
  EXPECT_FALSE(frame.lightmaps().slabs_with_free_slots.contains(0));
}

TEST(LightmapSlabs, ASlotIsGivenOnTheFirstVisibleFrameAndKeptUntilTheLightmapGoes) {
  LightmapExtraction frame(true);
  const Entity hidden = frame.mesh(1, false);
  const Entity shown = frame.mesh(2);
  const Entity replaced = frame.mesh(3);
  const Entity reinserted = frame.mesh(4);
  frame.frame();
  EXPECT_EQ(frame.record(hidden), nullptr);
  const Address shown_at = frame.address(shown);
  // Copied by value, because the later checks compare against the record as it was before the
  // component changed.
  const RenderLightmap replaced_record = *frame.record(replaced);
  const RenderLightmap reinserted_record = *frame.record(reinserted);

  // Invisible when added: nothing until the first frame it is visible.
  frame.frame();
  // Two frames have now passed since the component was added, so it no longer counts as new. It
  // must still get a slot once visible, which means allocation cannot depend on the component
  // having just been added.
  EXPECT_EQ(frame.record(hidden), nullptr);
  *frame.main.get_mut<ViewVisibility>(hidden) = ViewVisibility{true};
  // Becoming invisible keeps the slot; a new component with other data keeps the old record.
  *frame.main.get_mut<ViewVisibility>(shown) = ViewVisibility{false};
  frame.main.entity_mut(replaced).insert(Lightmap{lightmap_image(7), kelvra_math::Rect{{0.5F, 0.5F}, {1.0F, 1.0F}}, true});
  // Removed and inserted again within one main-world frame keeps the slot and record.
  frame.main.entity_mut(reinserted).remove<Lightmap>();
  // The next extraction finds both a removal and a present component. Treating the removal alone
  // as the end of the lightmap would free a slot that is still in use.
  frame.main.entity_mut(reinserted).insert(Lightmap{lightmap_image(8), FULL_UV_RECT, true});
  frame.frame();

  // The three meshes visible in the first frame took slots 0 to 2, so the late one gets slot 3 and
  // the slab's mask drops to 0.
  EXPECT_EQ(frame.address(hidden), (Address{0, 3}));
  EXPECT_EQ(frame.address(shown), shown_at);
  EXPECT_EQ(*frame.record(replaced), replaced_record);
  // Still waiting for image 3, not 7: replacing the component changes neither the record nor the
  // image the slot waits for.
  EXPECT_EQ(frame.slot({replaced_record.slab, replaced_record.slot}).pending_image_id, lightmap_image(3).id());
  EXPECT_EQ(*frame.record(reinserted), reinserted_record);
  EXPECT_EQ(frame.slot({reinserted_record.slab, reinserted_record.slot}).pending_image_id, lightmap_image(4).id());
  EXPECT_EQ(frame.lightmaps().slabs.size(), 1U);
  EXPECT_EQ(frame.lightmaps().slabs[0].free_slot_mask, 0U);
}

TEST(LightmapSlabs, PendingSlotsHoldTheFallbackUntilTheImageIsPrepared) {
  LightmapExtraction frame(true);
  const Entity waiting = frame.mesh(1);
  const Entity dropped = frame.mesh(2);
  frame.frame();
  const Address waiting_at = frame.address(waiting);
  const Address dropped_at = frame.address(dropped);
  // Two further frames without an image show that a waiting pair stays pending instead of being
  // given up after one try.
  for (int i = 0; i < 2; ++i) {
    frame.frame();
    EXPECT_EQ(frame.slot(waiting_at).prepared_image.texture_view.id(), frame.fallback().texture_view.id());
    EXPECT_EQ(frame.slot(waiting_at).prepared_image.size, (gpu::Extent3d{1, 1, 1}));
    EXPECT_TRUE(frame.lightmaps().pending_lightmaps.contains(waiting_at));
  }

  // Removal while pending frees the slot; its image, prepared in the same frame, is never stored.
  const GpuImage prepared = frame.prepare_image(1);
  (void)frame.prepare_image(2);
  frame.main.entity_mut(dropped).remove<Lightmap>();
  frame.frame();
  EXPECT_EQ(frame.slot(waiting_at).prepared_image.texture_view.id(), prepared.texture_view.id());
  EXPECT_EQ(frame.slot(waiting_at).prepared_image.sampler.id(), prepared.sampler.id());
  EXPECT_EQ(frame.slot(waiting_at).pending_image_id, std::nullopt);
  // A freed slot goes on holding the fallback, so it still has a view and sampler to bind.
  EXPECT_EQ(frame.slot(dropped_at).prepared_image.texture_view.id(), frame.fallback().texture_view.id());
  EXPECT_EQ(frame.slot(dropped_at).pending_image_id, std::nullopt);
  EXPECT_TRUE(frame.lightmaps().pending_lightmaps.empty());
  // Bit 0 stays clear for the mesh that kept its slot, while bit 1 is set again by the removal.
  EXPECT_EQ(frame.lightmaps().slabs[0].free_slot_mask, 0b1110U);

  // The stored copy stays when the image is prepared again.
  (void)frame.prepare_image(1);
  // The slot has no pending id any more, so the newer image under the same key is not picked up.
  frame.frame();
  EXPECT_EQ(frame.slot(waiting_at).prepared_image.texture_view.id(), prepared.texture_view.id());
}

TEST(LightmapSlabs, APendingPairWithoutAPendingIdIsDropped) {
  LightmapExtraction frame(true);
  const Entity mesh = frame.mesh(1);
  frame.frame();
  const Address at = frame.address(mesh);
  // Clears the id but leaves the address in the pending set, a mismatch made by hand. The next
  // extraction has no image to look up and must drop the pair, or it would stay pending for good.
  frame.lightmaps().slabs[0].slots[at.second.value].pending_image_id.reset();
  frame.frame();
  EXPECT_TRUE(frame.lightmaps().pending_lightmaps.empty());
}

TEST(LightmapSlabs, ANewFourSlotSlabBindsTheFallbackInEverySlot) {
  LightmapExtraction frame(true);
  RenderLightmaps& lightmaps = frame.lightmaps();
  const FallbackImage& fallback = frame.render.resource<FallbackImage>();
  // Calls the allocator directly, without an extraction, so slot 0 is taken but its image has had
  // no chance to arrive.
  EXPECT_EQ(lightmaps.allocate_slot(fallback, lightmap_image(1).id()), (Address{0, 0}));
  // Both arrays have one entry per slot, free or taken, so their length does not depend on how
  // many slots are in use.
  const auto [views, samplers] = lightmaps.slabs[0].build_binding_arrays();
  ASSERT_EQ(views.size(), LIGHTMAP_SLOTS_PER_SLAB);
  ASSERT_EQ(samplers.size(), LIGHTMAP_SLOTS_PER_SLAB);
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i]->id(), fallback.d2.texture_view.id()) << i;
    EXPECT_EQ(samplers[i]->id(), fallback.d2.sampler.id()) << i;
  }

  // A slab whose bit says it has room but whose mask is full is an inconsistency that stops.
  lightmaps.slabs[0].free_slot_mask = 0;
  try {
    (void)lightmaps.allocate_slot(fallback, lightmap_image(2).id());
    ADD_FAILURE() << "no panic";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), "Attempting to allocate on a full lightmap slab");
  }
}

TEST(LightmapSlabs, IndexTypesRefuseTheAllOnesValue) {
  // The largest slab index that is accepted; one more is the all-ones value, which throws. Slot
  // indices follow the same rule in 16 bits.
  EXPECT_EQ(LightmapSlabIndex(0xFFFF'FFFEU).value, 0xFFFF'FFFEU);
  EXPECT_THROW((void)LightmapSlabIndex(0xFFFF'FFFFU), platform::base::Panic);
  EXPECT_THROW((void)LightmapSlotIndex(std::uint16_t{0xFFFF}), platform::base::Panic);
}

// ---- Plugin -----------------------------------------------------------------------------------

kelvra_app::App lightmap_app(bool render) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  if (!render) return app;
  app.add_plugins(kelvra_time::TimePlugin{}, kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_render::initialize_render_app(app);
  return app;
}

// The library's shader once it has loaded, so that no load runs when the app goes; none if it
// never does.
const kelvra_shader::Shader* loaded_lightmap_library(kelvra_app::App& app) {
  const auto id = app.world().resource<LightmapShaderLibrary>().handle.id();
  // Looks the shader up afresh on each call, because the asset is absent until an update has
  // stored it. The pointer finally returned refers into the app's assets and must not outlive the
  // app.
  const auto shader = [&] {
    return app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>().get(id);
  };
  return pre_update_support::update_until(app, [&] { return shader() != nullptr; }) ? shader() : nullptr;
}

TEST(LightmapPlugin, KeepsTheLibraryLoadAndAddsTheRenderSystemsOnlyWithARenderApp) {
  using schedule_support::contains;
  using schedule_support::system_of;
  using schedule_support::systems_in;
  for (const bool with_render : {false, true}) {
    SCOPED_TRACE(with_render);
    kelvra_app::App app = lightmap_app(with_render);
    app.add_plugins(LightmapPlugin{});
    EXPECT_EQ(LightmapPlugin{}.name(), "kelvra_pbr::lightmap::LightmapPlugin");
    const auto& library = app.world().resource<LightmapShaderLibrary>().handle;
    ASSERT_TRUE(library.is_strong());
    ASSERT_NE(library.path(), nullptr);
    EXPECT_EQ(library.path()->to_string(), "embedded://kelvra_pbr/lightmap/lightmap.wgsl");
    if (with_render) {
      World& render_world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
      // Made at render start-up, not when the plugin is built.
      EXPECT_FALSE(render_world.contains_resource<RenderLightmaps>());
      // Checks only that the system is registered in the schedule; nothing has run it yet.
      EXPECT_TRUE(contains(systems_in(render_world, kelvra_render::RenderStartup{}), system_of<&init_render_lightmaps>()));
      EXPECT_TRUE(contains(systems_in(render_world, kelvra_render::ExtractSchedule{}), system_of<&extract_lightmaps>()));
    }
    const auto& registry = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
    const auto data = registry.root_dir.get_asset("kelvra_pbr/lightmap/lightmap.wgsl");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->value.bytes().size(), lightmap_shader_source().size());
    // The first updates of this test happen here, after the check that RenderLightmaps does not
    // exist yet.
    const kelvra_shader::Shader* shader = loaded_lightmap_library(app);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->import_path, kelvra_shader::ShaderImport::Custom("kelvra_pbr::lightmap"));
  }
}

TEST(LightmapPlugin, StartUpChoosesTheSlabSizeByTheBindingArrayTest) {
  struct Case {
    const char* name;
    // A plain function pointer, so captureless lambdas fit and each device is made only when its
    // case runs.
    render::device_support::TestRenderDevice (*device)();
    bool supported;
  };
  const Case cases[] = {
      {"binding arrays", &binding_array_device, true},
      {"lavapipe", [] { return preset_device(gpu::null::Preset::Lavapipe); }, false},
      {"23 storage textures",
       [] {
         gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
         // The only difference from the accepted device is one storage texture fewer, so a false
         // result here can come only from that limit.
         limits.max_storage_textures_per_shader_stage = 23;
         return render::device_support::null_render_device(
             gpu::null::Preset::Full,
             gpu::Features(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY |
                           gpu::FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING),
             limits);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = c.device();
    World world;
    world.insert_resource(made.device);
    // The start-up system gets just the device and the adapter here; it has to run without a queue
    // or fallback images.
    world.insert_resource(made.adapter);
    auto init = kelvra_ecs::into_system<&init_render_lightmaps>();
    (void)init.initialize(world);
    ASSERT_TRUE(init.run(world));
    init.apply_deferred(world);
    const RenderLightmaps& lightmaps = world.resource<RenderLightmaps>();
    EXPECT_EQ(lightmaps.binding_arrays_supported, c.supported);
    // Start-up only records the capability. Slabs are created later, when a lightmap first needs a
    // slot.
    EXPECT_TRUE(lightmaps.slabs.empty());
    EXPECT_TRUE(lightmaps.lightmap_by_entity.empty());
    EXPECT_TRUE(lightmaps.pending_lightmaps.empty());
    EXPECT_TRUE(lightmaps.slabs_with_free_slots.is_empty());
  }
}

}  // namespace
}  // namespace kelvra_pbr::lightmap
