#include "kelvra_pbr/material/prepare.hpp"

#include "kelvra_pbr/material/plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/erased_render_asset.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>

#include <platform/base/hash.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include "../material_bind_groups/material_bind_groups_support.hpp"
#include "../schedule_support.hpp"
#include "prepare_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::material::prepare_test {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
namespace era = kelvra_render::erased_render_asset;
namespace support = kelvra_pbr::material_bind_groups::test_support;
namespace mbg = kelvra_pbr::material_bind_groups;
using kelvra_asset::AssetId;
using kelvra_asset::UntypedAssetId;
using kelvra_render::AlphaMode;
using kelvra_render::renderer::RenderDevice;
using platform::testing::panic_text;

// Render world: the texture views that are ready, by a test's texture number.
struct PreparedTextures {
  platform::base::HashMap<int, rr::TextureView> views;
};

// A material with a uniform at binding 0 and a texture at binding 1. Its texture must be among the
// prepared ones; a material with a wrong sampler is refused for good.
struct TexturedMaterial {
  using Param = kelvra_ecs::Res<PreparedTextures>;

  // Serves both as the pipeline key data and as the uniform's bytes, so a test can tell from the
  // key which copy of a material was prepared last.
  std::uint8_t value = 0;
  // Number looked up in `PreparedTextures`. The default is 0, so a test that does not care about
  // textures still has to call `texture_ready(0)` before its materials can be prepared.
  int texture = 0;
  bool wrong_sampler = false;
  AlphaMode alpha_mode{AlphaMode::Opaque{}};
  OpaqueRendererMethod opaque_render_method = OpaqueRendererMethod::Auto;
  bool transmission = false;

  // This value comes back through `material_key.to_key<std::uint8_t>()`; the type given to
  // `to_key` in the tests has to match this return type.
  [[nodiscard]] std::uint8_t bind_group_data() const { return value; }
  [[nodiscard]] bool reads_view_transmission_texture() const { return transmission; }
  static const char* label() { return "TexturedMaterial"; }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice&, bool) {
    // The indices and kinds here must agree with the bindings built in `unprepared_bind_group`: 0
    // is the uniform, 1 is the texture view. Both parameters are ignored, so the layout is the
    // same for any device and flag.
    return {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt},
            {1, gpu::ShaderStages::FRAGMENT,
             gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2),
             std::nullopt}};
  }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const RenderDevice&, Param& textures, bool) const {
    // Tested before the texture lookup, so a material with this flag gets the permanent error even
    // when its texture is missing too. With the order swapped, such a material would be put on the
    // waiting list instead of being refused.
    if (wrong_sampler)
      return platform::base::Unexpected(
          rr::AsBindGroupError{rr::AsBindGroupError::SamplerTypeMismatch{1, "NonFiltering", "Filtering"}});
    const auto it = textures->views.find(texture);
    // A default-constructed error is the retry answer: the preparation keeps the material on its
    // waiting list and asks again in the next run.
    if (it == textures->views.end()) return platform::base::Unexpected(rr::AsBindGroupError{});
    return rr::UnpreparedBindGroup{{{0, rr::OwnedData{support::data_bytes(value)}}, {1, it->second}}};
  }
};

// A material that builds its bind group itself; bindless where the device allows it.
struct SelfBuiltMaterial {
  std::uint8_t value = 0;

  [[nodiscard]] std::uint8_t bind_group_data() const { return value; }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice&, bool) {
    return {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt}};
  }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const RenderDevice&, rr::NoBindGroupParam&, bool) const {
    // This error is not a failure. It tells the preparation to call `as_bind_group` below, which
    // returns a finished bind group instead of a list of bindings.
    return platform::base::Unexpected(rr::AsBindGroupError{rr::AsBindGroupError::UseAsBindGroup{}});
  }
  [[nodiscard]] platform::base::Expected<rr::PreparedBindGroup, rr::AsBindGroupError> as_bind_group(
      const rr::BindGroupLayout& layout, const RenderDevice& device, rr::NoBindGroupParam&) const {
    rr::UnpreparedBindGroup bindings;
    // The buffer is created but never filled with `value`; the tests look only at where the
    // finished group is stored, not at its contents.
    bindings.bindings.push_back(
        {0, or_panic(device.create_buffer({"SelfBuiltMaterial", 16, gpu::BufferUsages::UNIFORM, false}))});
    return rr::prepare_bind_group(std::move(bindings), layout, device, "SelfBuiltMaterial");
  }
};

using Textured = mesh_material::MeshMaterial3d<TexturedMaterial>;
using SelfBuilt = mesh_material::MeshMaterial3d<SelfBuiltMaterial>;
// Stops the build here, with a short message, if the wrapped material no longer meets the erased
// asset concept, rather than deep inside the system templates.
static_assert(era::ErasedRenderAsset<Textured>);

using prepare_support::MaterialDraw;
using prepare_support::PrepassDraw;
using prepare_support::register_draws;

// The shared render world with the test's prepared textures.
template <class M>
struct RenderWorld : prepare_support::RenderWorld<M> {
  explicit RenderWorld(support::TestRenderDevice device = support::full_device())
      : prepare_support::RenderWorld<M>(std::move(device),
                                        [](kelvra_ecs::World& world, const support::TestRenderDevice&) {
                                          // Runs as the base's setup step, before the preparation
                                          // system is initialized. `TexturedMaterial::Param` reads
                                          // this resource, so it has to exist even while it holds
                                          // no views.
                                          world.insert_resource(PreparedTextures{});
                                        }) {}

  void texture_ready(int texture) {
    // Takes effect at the next `frame`. Calling it again for the same number replaces the view.
    // The base class depends on `M`, hence `this->` and `template`.
    this->world.template resource_mut<PreparedTextures>().views.insert_or_assign(
        texture, support::texture_view(this->gpu.device));
  }
};

TexturedMaterial textured(std::uint8_t value, int texture = 0) {
  TexturedMaterial material;
  material.value = value;
  material.texture = texture;
  return material;
}

TEST(MaterialPreparation, AddedModifiedAndUnusedMaterialsTakeAndFreeTheirSlots) {
  RenderWorld<TexturedMaterial> r;
  r.texture_ready(0);
  const AssetId<TexturedMaterial> first = r.new_id();
  const AssetId<TexturedMaterial> second = r.new_id();
  r.frame({{first, textured(1)}, {second, textured(2)}});

  const PreparedMaterial* prepared = r.prepared(first);
  // The record pointer and the allocator entry read below refer to state that a later `frame` may
  // change, so the test looks them up again after each run instead of keeping them.
  ASSERT_NE(prepared, nullptr);
  ASSERT_TRUE(r.binding(first).has_value());
  EXPECT_EQ(prepared->binding, *r.binding(first));
  EXPECT_EQ(prepared->properties->material_key.to_key<std::uint8_t>(), 1U);
  EXPECT_TRUE(prepared->properties->material_layout.has_value());
  EXPECT_NE(prepared->properties->specialize, nullptr);
  // `allocator()` dereferences the non-bindless allocator, so the slot checks in this test hold
  // only for a material type that is not bindless.
  EXPECT_FALSE(prepared->properties->bindless);
  // The allocator holds the uniform and the texture, waiting for the bind-group pass.
  const auto& entry = r.allocator().entry(prepared->binding.group);
  ASSERT_TRUE(entry.has_value());
  const auto* unprepared = std::get_if<mbg::MaterialNonBindlessAllocatedBindGroup::Unprepared>(&entry->value);
  ASSERT_NE(unprepared, nullptr);
  ASSERT_EQ(unprepared->bind_group.bindings.size(), 2U);
  EXPECT_EQ(unprepared->bind_group.bindings[1].index, 1U);
  // One pending entry for each of the two materials; nothing in this world runs the pass that
  // would turn them into real bind groups.
  EXPECT_EQ(r.allocator().pending_count(), 2U);

  // Modified: the old slot is freed before the new one is taken, so the freed index comes back.
  const mbg::MaterialBindingId old = *r.binding(first);
  r.frame({{first, textured(3)}});
  EXPECT_EQ(*r.binding(first), old);
  EXPECT_EQ(r.prepared(first)->properties->material_key.to_key<std::uint8_t>(), 3U);
  // The replaced entry leaves the pending count and its successor joins it: 2 - 1 + 1 = 2. A count
  // of 3 would mean the freed slot was still queued, and a table length of 3 that it was not
  // reused.
  EXPECT_EQ(r.allocator().pending_count(), 2U);
  EXPECT_EQ(r.allocator().table_len(), 2U);

  // Unused: record, binding and slot go.
  const mbg::MaterialBindingId second_slot = *r.binding(second);
  r.frame({}, {second});
  EXPECT_EQ(r.prepared(second), nullptr);
  EXPECT_FALSE(r.binding(second).has_value());
  EXPECT_FALSE(r.slot_taken(second_slot));
  // Freeing the second slot must leave the neighbouring slot of the first material alone.
  EXPECT_TRUE(r.slot_taken(*r.binding(first)));
  // An id unused before it was ever prepared unloads nothing.
  r.frame({}, {r.new_id()});
  EXPECT_TRUE(r.slot_taken(*r.binding(first)));
}

TEST(MaterialPreparation, AMaterialWaitsForItsTextureAndKeepsItsOldSlotUntilThen) {
  RenderWorld<TexturedMaterial> r;
  const AssetId<TexturedMaterial> id = r.new_id();
  r.frame({{id, textured(1, 7)}});
  EXPECT_EQ(r.prepared(id), nullptr);
  EXPECT_FALSE(r.binding(id).has_value());
  EXPECT_EQ(r.waiting(), 1U);
  // A material that has to wait reserves nothing: the table is still empty after the failed
  // attempt.
  EXPECT_EQ(r.allocator().table_len(), 0U);
  // Nothing is extracted in this frame, and `frame` resets the extracted assets, so the retry can
  // only come from the copy kept on the waiting list.
  r.frame({});
  EXPECT_EQ(r.waiting(), 1U);

  r.texture_ready(7);
  r.frame({});
  EXPECT_EQ(r.waiting(), 0U);
  ASSERT_NE(r.prepared(id), nullptr);
  const mbg::MaterialBindingId first_slot = *r.binding(id);

  // A change that needs a texture not ready yet: the record goes, the slot stays until the retry
  // succeeds and replaces it.
  r.frame({{id, textured(2, 8)}});
  // The missing record and the occupied slot together show the in-between state: the material
  // counts as not prepared, yet its earlier bind group has not been given up.
  EXPECT_EQ(r.prepared(id), nullptr);
  EXPECT_TRUE(r.slot_taken(first_slot));
  r.texture_ready(8);
  r.frame({});
  ASSERT_NE(r.prepared(id), nullptr);
  EXPECT_EQ(r.prepared(id)->properties->material_key.to_key<std::uint8_t>(), 2U);
  // The successful retry frees the old slot before it allocates, so the same index comes back and
  // the table stays at one entry. Allocating first would have grown it to 2.
  EXPECT_EQ(*r.binding(id), first_slot);
  EXPECT_EQ(r.allocator().table_len(), 1U);
}

TEST(MaterialPreparation, AWrongSamplerIsLoggedOnceAndNotRetried) {
  RenderWorld<TexturedMaterial> r;
  r.texture_ready(0);
  const AssetId<TexturedMaterial> id = r.new_id();
  TexturedMaterial material = textured(1);
  material.wrong_sampler = true;
  // Has to be alive before the first `frame`, since the error is logged during that run.
  const platform::log::CaptureLogs logs;
  r.frame({{id, material}});
  // An empty frame gives a wrongly queued material the chance to be tried again, which would show
  // up as a second error record below.
  r.frame({});
  EXPECT_EQ(r.prepared(id), nullptr);
  EXPECT_EQ(r.waiting(), 0U);
  EXPECT_FALSE(r.binding(id).has_value());
  std::vector<std::string> errors;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Error) errors.push_back(record.message);
  // Asserted, not just expected, because `errors[0]` is read next and would be out of range for an
  // empty list.
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_NE(
      errors[0].find("MeshMaterial3d<kelvra_pbr::material::prepare_test::TexturedMaterial> Bind group "
                     "construction failed: At binding index 1, the provided image sampler `NonFiltering`"),
      std::string::npos)
      << errors[0];
}

TEST(MaterialPreparation,
     AMaterialThatBuildsItsBindGroupGoesStraightToAPreparedSlotButNeverIntoABindlessOne) {
  RenderWorld<SelfBuiltMaterial> r;
  const AssetId<SelfBuiltMaterial> id = r.new_id();
  r.frame({{id, SelfBuiltMaterial{4}}});
  ASSERT_NE(r.prepared(id), nullptr);
  const auto& entry = r.allocator().entry(r.binding(id)->group);
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(std::holds_alternative<mbg::MaterialNonBindlessAllocatedBindGroup::Prepared>(entry->value));
  // The group is already built, so it must not be queued for the later bind-group pass, unlike the
  // entries of `TexturedMaterial`.
  EXPECT_EQ(r.allocator().pending_count(), 0U);

  auto& allocators = r.world.resource_mut<mbg::MaterialBindGroupAllocators>();
  // Swaps the type's allocator for a bindless one. From here on `r.allocator()` must not be
  // called, as it dereferences the non-bindless one. The frame below uses a new id, which has no
  // binding from the old allocator to free first.
  allocators.insert(kelvra_ecs::type_id<SelfBuiltMaterial>(),
                    mbg::MaterialBindGroupAllocator::create(
                        r.gpu.device, "SelfBuiltMaterial", support::standard_like_descriptor(),
                        support::standard_like_layout(r.gpu.device), rr::BindlessSlabLimit::Default()));
  EXPECT_EQ(panic_text([&] {
              r.frame({{r.new_id(), SelfBuiltMaterial{5}}});
            }),
            "Bindless resources are incompatible with implementing `as_bind_group` directly; implement "
            "`unprepared_bind_group` instead or disable bindless");
}

TEST(MaterialPreparation, PhaseMethodAndTransmissionFollowTheMaterial) {
  struct Case {
    const char* name;
    AlphaMode alpha;
    bool transmission;
    OpaqueRendererMethod method;
    OpaqueRendererMethod fallback;
    MaterialPhaseKind phase;
    OpaqueRendererMethod resolved;
  };
  using M = OpaqueRendererMethod;
  // The alpha mode is weighed against transmission: `Mask` with transmission becomes
  // `Transmissive`, while `Blend` with transmission stays `Transparent`. The method is taken from
  // the material unless it is `Auto`, which falls back to the default: `Auto` with a `Deferred`
  // default gives `Deferred`, `Forward` with the same default stays `Forward`.
  const std::vector<Case> cases = {
      {"opaque, auto, deferred default", AlphaMode::Opaque{}, false, M::Auto, M::Deferred,
       MaterialPhaseKind::Opaque, M::Deferred},
      {"opaque, forward, deferred default", AlphaMode::Opaque{}, false, M::Forward, M::Deferred,
       MaterialPhaseKind::Opaque, M::Forward},
      {"mask, deferred", AlphaMode::Mask{0.3F}, false, M::Deferred, M::Forward, MaterialPhaseKind::AlphaMask,
       M::Deferred},
      {"mask reading transmission", AlphaMode::Mask{0.3F}, true, M::Auto, M::Forward,
       MaterialPhaseKind::Transmissive, M::Forward},
      {"blend reading transmission", AlphaMode::Blend{}, true, M::Auto, M::Forward,
       MaterialPhaseKind::Transparent, M::Forward},
      {"alpha to coverage", AlphaMode::AlphaToCoverage{}, false, M::Auto, M::Forward,
       MaterialPhaseKind::Opaque, M::Forward},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per case keeps the default method, the slots and the records of one row from
    // reaching the next.
    RenderWorld<TexturedMaterial> r;
    r.texture_ready(0);
    // The other tests leave this resource out and still prepare their materials, so it is
    // optional; here it supplies the `fallback` column.
    r.world.insert_resource(DefaultOpaqueRendererMethod{c.fallback});
    TexturedMaterial material = textured(1);
    material.alpha_mode = c.alpha;
    material.transmission = c.transmission;
    material.opaque_render_method = c.method;
    const AssetId<TexturedMaterial> id = r.new_id();
    r.frame({{id, material}});
    ASSERT_NE(r.prepared(id), nullptr);
    const MaterialProperties& properties = *r.prepared(id)->properties;
    EXPECT_EQ(properties.render_phase, c.phase);
    EXPECT_EQ(properties.render_method, c.resolved);
    EXPECT_EQ(properties.alpha_mode, c.alpha);
    EXPECT_EQ(properties.reads_view_transmission_texture, c.transmission);
    // Compared only as zero or non-zero: in these rows transmission is the one thing that sets
    // pipeline key bits.
    EXPECT_EQ(properties.mesh_pipeline_key_bits.bits != 0, c.transmission);
  }
}

TEST(MaterialPreparation, MarkersAndRegisteredDrawCommandsReachTheProperties) {
  namespace core_3d = kelvra_core_pipeline::core_3d;
  namespace prepass = kelvra_core_pipeline::prepass;
  namespace deferred = kelvra_core_pipeline::deferred;
  for (const bool markers : {false, true}) {
    SCOPED_TRACE(markers);
    RenderWorld<TexturedMaterial> r;
    r.texture_ready(0);
    if (markers) {
      r.world.insert_resource(ShadowsEnabled<TexturedMaterial>{});
      r.world.insert_resource(kelvra_pbr::prepass::PrepassEnabled<TexturedMaterial>{});
    }
    // The number of fillers becomes the command's id, and the opaque material's three registries
    // get different ones: 2 for the main phase, 1 for the prepass, 3 for deferred. An id read from
    // the wrong registry therefore shows up as a wrong number. The four main phases are all
    // registered because a gap among them panics, as the end of this test shows.
    register_draws<core_3d::Opaque3d>(r.world, 2, false);
    register_draws<core_3d::AlphaMask3d>(r.world, 0, false);
    register_draws<core_3d::Transmissive3d>(r.world, 0, false);
    register_draws<core_3d::Transparent3d>(r.world, 1, false);
    register_draws<prepass::Opaque3dPrepass>(r.world, 1, true);
    register_draws<deferred::Opaque3dDeferred>(r.world, 3, true);
    r.world.insert_resource(MaterialDrawCommandTypes::of<MaterialDraw, PrepassDraw>());

    const AssetId<TexturedMaterial> opaque = r.new_id();
    const AssetId<TexturedMaterial> blend = r.new_id();
    TexturedMaterial blended = textured(2);
    blended.alpha_mode = AlphaMode::Blend{};
    r.frame({{opaque, textured(1)}, {blend, blended}});

    const MaterialProperties& o = *r.prepared(opaque)->properties;
    EXPECT_EQ(o.shadows_enabled, markers);
    EXPECT_EQ(o.prepass_enabled, markers);
    // These ids are expected with and without the markers, so the lookup of draw functions does
    // not depend on shadows or prepass being enabled.
    EXPECT_EQ(o.get_draw_function<MaterialDrawFunction>(), std::optional<DrawFunctionId>(2));
    EXPECT_EQ(o.get_draw_function<PrepassDrawFunction>(), std::optional<DrawFunctionId>(1));
    EXPECT_EQ(o.get_draw_function<DeferredDrawFunction>(), std::optional<DrawFunctionId>(3));
    const MaterialProperties& b = *r.prepared(blend)->properties;
    EXPECT_EQ(b.get_draw_function<MaterialDrawFunction>(), std::optional<DrawFunctionId>(1));
    // A blended material gets no prepass function, although the opaque prepass registry in this
    // world does hold the command.
    EXPECT_EQ(b.get_draw_function<PrepassDrawFunction>(), std::nullopt);
  }

  // A main phase without the material command is a set-up error, even for a material still
  // waiting for its texture.
  RenderWorld<TexturedMaterial> r;
  // Only the opaque phase is filled. The material below is opaque itself, yet the run stops at
  // `AlphaMask3d`, so the lookup goes through the main phases regardless of which one the material
  // needs.
  register_draws<core_3d::Opaque3d>(r.world, 0, false);
  r.world.insert_resource(MaterialDrawCommandTypes::of<MaterialDraw, PrepassDraw>());
  const std::string text = panic_text([&] { r.frame({{r.new_id(), textured(1)}}); });
  EXPECT_NE(text.find("Draw function "), std::string::npos) << text;
  EXPECT_NE(text.find(" not found for kelvra_core_pipeline::core_3d::AlphaMask3d"), std::string::npos)
      << text;
}

TEST(MaterialPreparation, WithoutItsAllocatorTheMaterialTypeStops) {
  RenderWorld<TexturedMaterial> r;
  // Must follow construction, because the `RenderWorld` constructor runs the start-up system that
  // adds this allocator.
  r.world.resource_mut<mbg::MaterialBindGroupAllocators>().allocators.clear();
  EXPECT_NE(panic_text([&] {
              r.frame({{r.new_id(), textured(1)}});
            }).find("No material bind group allocator for"),
            std::string::npos);
}

}  // namespace kelvra_pbr::material::prepare_test

// The specialization below belongs to a template in `kelvra_reflect` and cannot be declared inside
// the test namespace, which is why that namespace is closed above and reopened afterwards.
inline constexpr kelvra_reflect::NamedPath PREPARE_TEST_TEXTURED_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::material::prepare_test", "TexturedMaterial");
template <>
struct kelvra_reflect::TypePath<kelvra_pbr::material::prepare_test::TexturedMaterial>
    : kelvra_reflect::NamedTypePath<PREPARE_TEST_TEXTURED_PATH> {};

namespace kelvra_pbr::material::prepare_test {

TEST(MaterialPreparation, TheMaterialPluginInstallsTheErasedRenderAsset) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  // Comes before the material plugin so that the render sub-app already exists when the plugin
  // adds its systems there; the sub-app is dereferenced unchecked below.
  kelvra_render::initialize_render_app(app);
  app.add_plugins(MaterialPlugin<TexturedMaterial>{});
  EXPECT_TRUE(app.is_plugin_added(
      "kelvra_render::erased_render_asset::ErasedRenderAssetPlugin<kelvra_pbr::mesh_material::MeshMaterial3d<"
      "kelvra_pbr::material::prepare_test::TexturedMaterial>>"));
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  EXPECT_TRUE(
      schedule_support::contains(schedule_support::systems_in(render, kelvra_render::Render{}),
                                 schedule_support::system_of<&era::prepare_erased_assets<Textured>>()));
  EXPECT_TRUE(
      schedule_support::contains(schedule_support::systems_in(render, kelvra_render::ExtractSchedule{}),
                                 schedule_support::system_of<&era::extract_erased_render_asset<Textured>>()));
  // Looked up in the main world, not in `render`: extraction reads the main world's assets, and
  // its cached system state is kept there.
  EXPECT_TRUE(app.world().contains_resource<era::CachedExtractErasedRenderAssetSystemState<Textured>>());
}

}  // namespace kelvra_pbr::material::prepare_test
