// The standard material prepared for the GPU on the null back end: what its properties capture of
// the material and the render world, the slots it takes and frees, the retry list, and the log line
// for an image it cannot sample.

#include "kelvra_pbr/pbr_material/bind_group.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"

#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material/prepare.hpp"

#include "../material/prepare_support.hpp"
#include "../pbr_app_support.hpp"

#include <kelvra_asset/server.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace standard_material_prepare_test {

namespace gpu = platform::gpu;
namespace mat = kelvra_pbr::material;
namespace support = kelvra_pbr::material_bind_groups::test_support;
using kelvra_asset::AssetId;
using kelvra_pbr::pbr_material::PreparedImages;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_render::AlphaMode;
using mat::MaterialPhaseKind;
using mat::OpaqueRendererMethod;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

// A full-preset device with this many samplers per stage: 768 and more select the bindless form.
support::TestRenderDevice device_with_samplers(std::uint32_t samplers) {
  // Changes nothing but the sampler limit, so the number passed in is the sole reason for one form
  // or the other.
  gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  limits.max_samplers_per_shader_stage = samplers;
  return kelvra_pbr::render::device_support::null_render_device(
      gpu::null::Preset::Full, gpu::null::preset_features(gpu::null::Preset::Full), limits);
}

// Registry ids of the material command (main phases) and the prepass command (the others): each
// registry holds that many other draw functions before it.
constexpr int OPAQUE = 2, ALPHA_MASK = 1, TRANSMISSIVE = 3, TRANSPARENT = 4;
// Ids are counted per registry, so a number in this row may equal one in the row above:
// `ALPHA_MASK` and `OPAQUE_PREPASS` are both 1. Within a row the numbers differ, so an id taken
// from the wrong registry of the same row shows up as a wrong value.
constexpr int OPAQUE_PREPASS = 1, ALPHA_MASK_PREPASS = 2, OPAQUE_DEFERRED = 3, ALPHA_MASK_DEFERRED = 4,
              SHADOW = 5;

// An asset server that has loaded the material's two shader files (placeholder sources at their
// embedded paths), and a render world for standard materials that reads it, with every draw
// registry, both markers and the images.
struct StandardWorld {
  // Must stay ahead of the handles and of `r`. The handles are loaded through it in their
  // initializers, and the callback passed to `r` reads its asset server.
  kelvra_app::App app = kelvra_pbr::pbr_app_support::pbr_app(false);
  ShaderHandle pbr = kelvra_render::embed_and_load_shader(app, "kelvra_pbr", "render/pbr.wgsl", "// pbr\n",
                                                          "kelvra/pbr/src/pbr_plugin.cpp");
  ShaderHandle pbr_prepass = kelvra_render::embed_and_load_shader(
      app, "kelvra_pbr", "render/pbr_prepass.wgsl", "// prepass\n", "kelvra/pbr/src/pbr_plugin.cpp");
  mat::prepare_support::RenderWorld<StandardMaterial> r;
  std::uint64_t next_uuid = 1;

  // The default of 767 samplers gives per-material groups, so a test has to ask for 768 to get
  // bindless materials.
  explicit StandardWorld(std::uint32_t samplers = 767)
      : r(device_with_samplers(samplers), [this](kelvra_ecs::World& world,
                                                 const support::TestRenderDevice& device) {
          namespace core_3d = kelvra_core_pipeline::core_3d;
          namespace prepass = kelvra_core_pipeline::prepass;
          namespace deferred = kelvra_core_pipeline::deferred;
          using mat::prepare_support::register_draws;
          world.insert_resource(PreparedImages{});
          world.insert_resource(support::make_fallbacks(device).image);
          // Built from the app's server, so that the render world finds the shader files that the
          // app has loaded. The preparation can then hand out the same handles, which the first
          // test checks by id.
          world.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
          // These two markers are what the tests later see as `shadows_enabled` and
          // `prepass_enabled` in the properties.
          world.insert_resource(mat::ShadowsEnabled<StandardMaterial>{});
          world.insert_resource(kelvra_pbr::prepass::PrepassEnabled<StandardMaterial>{});
          register_draws<core_3d::Opaque3d>(world, OPAQUE, false);
          register_draws<core_3d::AlphaMask3d>(world, ALPHA_MASK, false);
          register_draws<core_3d::Transmissive3d>(world, TRANSMISSIVE, false);
          register_draws<core_3d::Transparent3d>(world, TRANSPARENT, false);
          register_draws<prepass::Opaque3dPrepass>(world, OPAQUE_PREPASS, true);
          register_draws<prepass::AlphaMask3dPrepass>(world, ALPHA_MASK_PREPASS, true);
          register_draws<deferred::Opaque3dDeferred>(world, OPAQUE_DEFERRED, true);
          register_draws<deferred::AlphaMask3dDeferred>(world, ALPHA_MASK_DEFERRED, true);
          register_draws<kelvra_pbr::render::light::Shadow>(world, SHADOW, true);
          world.insert_resource(mat::MaterialDrawCommandTypes::of<mat::prepare_support::MaterialDraw,
                                                                  mat::prepare_support::PrepassDraw>());
        }) {
    // The handles go into the app before the wait, because `wait_for_library` is given nothing but
    // the app.
    kelvra_pbr::PbrShaderLibraryHandles handles;
    handles.handles = {pbr, pbr_prepass};
    app.world().insert_resource(std::move(handles));
    // An expectation and not an assertion, since GoogleTest's fatal assertions return from the
    // function and cannot be used in a constructor.
    EXPECT_TRUE(kelvra_pbr::pbr_app_support::wait_for_library(app));
  }

  // A handle whose image is not prepared yet.
  ImageHandle unprepared() { return ImageHandle(platform::base::Uuid::from_u128(next_uuid++)); }
  // Prepares the image of `handle` in `format`.
  void prepare_image(const ImageHandle& handle, gpu::TextureFormat format) {
    // Kept apart from `unprepared()` so that a test can run a frame while the image is missing and
    // supply it later. Nothing is retried here; the new image takes effect with the next `frame`
    // call.
    gpu::TextureDescriptor descriptor;
    descriptor.size = {1, 1, 1};
    descriptor.format = format;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    const auto texture = or_panic(r.gpu.device.create_texture(descriptor));
    r.world.resource_mut<PreparedImages>().insert(
        handle.id(),
        kelvra_render::texture::GpuImage{
            texture, or_panic(texture.create_view({})), format, or_panic(r.gpu.device.create_sampler({})), {1, 1, 1}, 1});
  }
};

StandardMaterial with_base_color(float red) {
  StandardMaterial material;
  material.base_color = kelvra_color::LinearRgba{red, 0.0F, 0.0F, 1.0F};
  return material;
}

// Keeps the messages at error level in the order they were logged, so other log output does not
// disturb the comparisons.
std::vector<std::string> errors(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Error) out.push_back(record.message);
  return out;
}

TEST(StandardMaterialPreparation, PhaseMethodDrawFunctionsAndShadersFollowTheMaterial) {
  using M = OpaqueRendererMethod;
  using Label = kelvra_ecs::Interned<kelvra_ecs::DrawFunctionLabel>;
  const Label material = mat::MaterialDrawFunction{}.intern();
  const Label prepass = mat::PrepassDrawFunction{}.intern();
  const Label deferred = mat::DeferredDrawFunction{}.intern();
  const Label shadows = mat::ShadowsDrawFunction{}.intern();
  const std::vector<std::pair<Label, int>> opaque_draws = {
      {material, OPAQUE}, {prepass, OPAQUE_PREPASS}, {deferred, OPAQUE_DEFERRED}, {shadows, SHADOW}};
  // `edit` changes a default material, `fallback` is the world's method for materials set to
  // `Auto`, and the remaining fields are the expected results. The order of `draws` counts, since
  // it is compared position by position.
  struct Case {
    const char* name;
    void (*edit)(StandardMaterial&);
    M fallback;
    MaterialPhaseKind phase;
    M method;
    std::vector<std::pair<Label, int>> draws;
  };
  // Read together, the rows give the order of the rules. `Blend` wins over specular transmission,
  // which wins over `Mask`. Diffuse transmission above 0 turns `Auto` into forward even where the
  // default is deferred, but leaves an explicit method alone. NaN fails the comparison `> 0` and
  // so counts as no transmission. The transmissive and transparent phases have no prepass or
  // deferred draw function, although their method may still read `Deferred`.
  const Case cases[] = {
      {"default, Auto with a deferred default", [](StandardMaterial&) {}, M::Deferred,
       MaterialPhaseKind::Opaque, M::Deferred, opaque_draws},
      {"default, Auto with a forward default", [](StandardMaterial&) {}, M::Forward,
       MaterialPhaseKind::Opaque, M::Forward, opaque_draws},
      {"diffuse transmission 0.5 draws Auto forward",
       [](StandardMaterial& m) { m.diffuse_transmission = 0.5F; }, M::Deferred, MaterialPhaseKind::Opaque,
       M::Forward, opaque_draws},
      {"diffuse transmission keeps an explicit Deferred",
       [](StandardMaterial& m) {
         m.diffuse_transmission = 0.5F;
         m.opaque_render_method = M::Deferred;
       },
       M::Forward, MaterialPhaseKind::Opaque, M::Deferred, opaque_draws},
      {"NaN diffuse transmission is not above 0",
       [](StandardMaterial& m) { m.diffuse_transmission = std::numeric_limits<float>::quiet_NaN(); },
       M::Deferred, MaterialPhaseKind::Opaque, M::Deferred, opaque_draws},
      {"Mask",
       [](StandardMaterial& m) { m.alpha_mode = AlphaMode::Mask{0.5F}; },
       M::Deferred,
       MaterialPhaseKind::AlphaMask,
       M::Deferred,
       {{material, ALPHA_MASK},
        {prepass, ALPHA_MASK_PREPASS},
        {deferred, ALPHA_MASK_DEFERRED},
        {shadows, SHADOW}}},
      {"specular transmission 0.5 with Mask is transmissive",
       [](StandardMaterial& m) {
         m.specular_transmission = 0.5F;
         m.alpha_mode = AlphaMode::Mask{0.5F};
       },
       M::Deferred,
       MaterialPhaseKind::Transmissive,
       M::Deferred,
       {{material, TRANSMISSIVE}, {shadows, SHADOW}}},
      {"specular transmission 0.5 with Blend is transparent",
       [](StandardMaterial& m) {
         m.specular_transmission = 0.5F;
         m.alpha_mode = AlphaMode::Blend{};
       },
       M::Forward,
       MaterialPhaseKind::Transparent,
       M::Forward,
       {{material, TRANSPARENT}, {shadows, SHADOW}}},
      {"AlphaToCoverage is opaque", [](StandardMaterial& m) { m.alpha_mode = AlphaMode::AlphaToCoverage{}; },
       M::Forward, MaterialPhaseKind::Opaque, M::Forward, opaque_draws},
  };

  // One world serves all the rows. That works because each row uses a new id and inserts the
  // default method again, which replaces the previous one.
  StandardWorld w;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.r.world.insert_resource(mat::DefaultOpaqueRendererMethod{c.fallback});
    StandardMaterial material;
    // Set before `edit` runs, so a row could override it; none does, and the check below expects
    // 1.5 throughout.
    material.depth_bias = 1.5F;
    c.edit(material);
    const AssetId<StandardMaterial> id = w.r.new_id();
    w.r.frame({{id, material}});
    ASSERT_NE(w.r.prepared(id), nullptr);
    const mat::MaterialProperties& p = *w.r.prepared(id)->properties;
    EXPECT_EQ(p.render_phase, c.phase);
    EXPECT_EQ(p.render_method, c.method);
    EXPECT_EQ(p.alpha_mode, material.alpha_mode);
    EXPECT_EQ(p.depth_bias, 1.5F);
    // Follows specular transmission alone. It is true for the `Blend` row too, although that
    // material ends up in the transparent phase, and false for the rows with diffuse transmission.
    // The key bits go with it: 4096 or nothing.
    const bool transmits = material.specular_transmission > 0.0F;
    EXPECT_EQ(p.reads_view_transmission_texture, transmits);
    EXPECT_EQ(p.mesh_pipeline_key_bits.bits, transmits ? 4096U : 0U);
    EXPECT_EQ(p.material_key.to_key<kelvra_pbr::pbr_material::StandardMaterialKey>(),
              material.bind_group_data());
    EXPECT_EQ(p.specialize, &mat::erased_specialize<StandardMaterial>);
    EXPECT_TRUE(p.shadows_enabled);
    EXPECT_TRUE(p.prepass_enabled);
    EXPECT_FALSE(p.bindless);
    ASSERT_TRUE(p.material_layout.has_value());
    EXPECT_EQ(p.material_layout->value.label(), "StandardMaterial");

    ASSERT_EQ(p.draw_functions.size(), c.draws.size());
    for (std::size_t i = 0; i < c.draws.size(); ++i) {
      SCOPED_TRACE(i);
      // Labels are interned, so `ref_eq` compares identity and not text.
      EXPECT_TRUE(p.draw_functions[i].label.ref_eq(c.draws[i].first));
      EXPECT_EQ(p.draw_functions[i].id, mat::DrawFunctionId(c.draws[i].second));
    }
    // The fragment stages only, each the handle of the shader file already loaded.
    ASSERT_EQ(p.shaders.size(), 3U);
    // The forward and the deferred stage share one file, and the prepass has its own. No vertex
    // stage appears in the list, hence the three entries.
    const std::pair<kelvra_ecs::Interned<kelvra_ecs::ShaderLabel>, const ShaderHandle*> shaders[] = {
        {mat::MaterialFragmentShader{}.intern(), &w.pbr},
        {mat::PrepassFragmentShader{}.intern(), &w.pbr_prepass},
        {mat::DeferredFragmentShader{}.intern(), &w.pbr}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(p.shaders[i].label.ref_eq(shaders[i].first)) << i;
      EXPECT_EQ(p.shaders[i].shader.id(), shaders[i].second->id()) << i;
    }
  }

  // A device that passes the bindless test prepares bindless materials.
  StandardWorld bindless(768);
  // The device check is repeated with 768 samplers, in a world of its own, because the form
  // depends on the device the world was built with.
  const AssetId<StandardMaterial> id = bindless.r.new_id();
  bindless.r.frame({{id, StandardMaterial{}}});
  ASSERT_NE(bindless.r.prepared(id), nullptr);
  EXPECT_TRUE(bindless.r.prepared(id)->properties->bindless);
}

TEST(StandardMaterialPreparation, AModifiedMaterialFreesItsOldSlotFirstAndKeepsItWhileItWaits) {
  StandardWorld w;
  const AssetId<StandardMaterial> first = w.r.new_id();
  const AssetId<StandardMaterial> second = w.r.new_id();
  w.r.frame({{first, with_base_color(0.1F)}, {second, with_base_color(0.2F)}});
  ASSERT_TRUE(w.r.binding(first).has_value());
  // Copied out, because later frames give `first` a new binding and the comparison needs the old
  // one.
  const kelvra_pbr::material_bind_groups::MaterialBindingId slot = *w.r.binding(first);

  // Freed before the new slot is taken: the freed index comes back and the table does not grow.
  w.r.frame({{first, with_base_color(0.3F)}});
  // Two materials occupy indices 0 and 1. Taking the new slot before freeing the old one would
  // have needed a third entry, giving a different index and a table length of 3.
  EXPECT_EQ(*w.r.binding(first), slot);
  EXPECT_EQ(w.r.allocator().table_len(), 2U);

  // Now it needs an image that is not ready: no prepared form, the slot stays held until the
  // preparation that succeeds replaces it.
  StandardMaterial textured = with_base_color(0.4F);
  textured.normal_map_texture = w.unprepared();
  w.r.frame({{first, textured}});
  // The earlier prepared form with red 0.3 is gone as well: a material that waits is not drawn
  // with its outdated values.
  EXPECT_EQ(w.r.prepared(first), nullptr);
  EXPECT_EQ(w.r.waiting(), 1U);
  EXPECT_TRUE(w.r.slot_taken(slot));
  w.prepare_image(*textured.normal_map_texture, gpu::TextureFormat::Rgba8Unorm);
  // No material is passed in, so whatever is prepared in this frame comes from the retry list.
  w.r.frame({});
  ASSERT_NE(w.r.prepared(first), nullptr);
  // Compared with the key of the textured copy, which shows that the waiting material was prepared
  // and not an earlier one. The slot and the table length below confirm that the held slot was
  // freed before its successor was taken.
  EXPECT_EQ(
      w.r.prepared(first)->properties->material_key.to_key<kelvra_pbr::pbr_material::StandardMaterialKey>(),
      textured.bind_group_data());
  EXPECT_EQ(*w.r.binding(first), slot);
  EXPECT_EQ(w.r.allocator().table_len(), 2U);
  EXPECT_EQ(w.r.waiting(), 0U);
}

TEST(StandardMaterialPreparation, ANewerCopyOrAnUnusedIdDropsTheCopyWaitingForAnImage) {
  StandardWorld w;
  // Captures from here on, after the world is set up, and for as long as the object lives.
  const platform::log::CaptureLogs logs;
  const AssetId<StandardMaterial> replaced = w.r.new_id();
  const AssetId<StandardMaterial> unused = w.r.new_id();
  StandardMaterial waiting;
  waiting.base_color_texture = w.unprepared();
  // Both ids wait for the same image, so preparing that one image below would let both be retried.
  w.r.frame({{replaced, waiting}, {unused, waiting}});
  EXPECT_EQ(w.r.waiting(), 2U);

  // The waiting copies' image is now prepared in a format they cannot sample: had either been
  // retried, it would have been refused with an error.
  w.prepare_image(*waiting.base_color_texture, gpu::TextureFormat::Depth32Float);
  const StandardMaterial newer = with_base_color(0.5F);
  // The second argument lists ids that are no longer in use. One frame thus covers both ways of
  // leaving the retry list: a newer copy for `replaced` and removal for `unused`.
  w.r.frame({{replaced, newer}}, {unused});
  EXPECT_TRUE(errors(logs).empty());
  EXPECT_EQ(w.r.waiting(), 0U);
  ASSERT_NE(w.r.prepared(replaced), nullptr);
  EXPECT_EQ(w.r.prepared(replaced)
                ->properties->material_key.to_key<kelvra_pbr::pbr_material::StandardMaterialKey>(),
            newer.bind_group_data());
  EXPECT_EQ(w.r.prepared(unused), nullptr);
  EXPECT_FALSE(w.r.binding(unused).has_value());
  // One entry, taken by the newer copy. The waiting copies had not been given a slot, so there was
  // none to free.
  EXPECT_EQ(w.r.allocator().table_len(), 1U);
}

TEST(StandardMaterialPreparation, AnImageItCannotSampleIsLoggedOncePerAttemptAndNotRetried) {
  StandardWorld w;
  const platform::log::CaptureLogs logs;
  StandardMaterial material;
  material.occlusion_texture = w.unprepared();
  w.prepare_image(*material.occlusion_texture, gpu::TextureFormat::Depth32Float);
  // A missing image alone would put the material on the retry list. Occlusion is examined before
  // base colour, however, so its format error is the one returned and the material is dropped
  // instead of waiting.
  material.base_color_texture = w.unprepared();
  const AssetId<StandardMaterial> id = w.r.new_id();
  // The material component's type name, a fixed phrase, and then the text of the binding error.
  // Index 8 is the sampler of the occlusion pair.
  const std::string line =
      "kelvra_pbr::mesh_material::MeshMaterial3d<kelvra_pbr::pbr_material::StandardMaterial> Bind group "
      "construction failed: At binding index 8, the provided image sampler `Depth` does not match the "
      "required "
      "sampler type(s) `[Float { filterable: true }]`.";

  w.r.frame({{id, material}});
  // An empty frame gives a retry the chance to happen. A second line in the log would show that
  // the material had been kept.
  w.r.frame({});
  EXPECT_EQ(errors(logs), std::vector<std::string>{line});
  EXPECT_EQ(w.r.prepared(id), nullptr);
  EXPECT_EQ(w.r.waiting(), 0U);
  EXPECT_FALSE(w.r.binding(id).has_value());
  EXPECT_EQ(w.r.allocator().table_len(), 0U);

  // Tried again only when a new copy arrives.
  w.r.frame({{id, material}});
  // The same material again, and so the same message a second time: one line for each attempt,
  // with no suppression of repeats.
  EXPECT_EQ(errors(logs), (std::vector<std::string>{line, line}));
}

}  // namespace standard_material_prepare_test
