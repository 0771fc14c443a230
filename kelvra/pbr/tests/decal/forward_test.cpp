/*
 * Takes the forward decal material through the stages on its way to a draw: the fade uniform and
 * its binding, the pipeline specialization, the properties captured at preparation, the plugin's
 * registrations and the composed fragment shader. The GPU objects come from a null device whose
 * preset would allow a bindless standard material, so a non-bindless result is the decal
 * material's own doing. Specialization is reached through `material_properties`, the same
 * type-erased route that preparation stores. The plugin tests build a small app and update it
 * until the embedded library has loaded. The last test ties the shader to the preparation: the
 * decal needs a depth prepass, and composing without one must fail.
 */
#include "kelvra_pbr/decal/forward.hpp"

#include "kelvra_pbr/extended_material.hpp"
#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"
#include "kelvra_pbr/pbr_material/bind_group.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/prepass/prepass_enabled.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/ambient_light.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/erased_render_asset.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_component.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_time/time_plugin.hpp>

#include <platform/gpu/null.hpp>
#include <platform/testing/panic_text.hpp>

#include "../render/mesh_shader_support.hpp"
#include "../render/render_device_support.hpp"
#include "decal_app_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::decal::forward::forward_test {
namespace {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
namespace mat = kelvra_pbr::material;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_render::AlphaMode;

// Passes the preset's features and limits along with the preset, because the bindless check on the
// standard material depends on what the device offers.
render::device_support::TestRenderDevice full_device() {
  return render::device_support::null_render_device(gpu::null::Preset::Full,
                                                    gpu::null::preset_features(gpu::null::Preset::Full),
                                                    gpu::null::preset_limits(gpu::null::Preset::Full));
}

// A default standard material under the decal extension. `fade` is the factor, not the uniform:
// the extension keeps its reciprocal, so 0.25 becomes 4.
ForwardDecalMaterial decal_material(float fade) {
  return ForwardDecalMaterial{StandardMaterial{}, ForwardDecalMaterialExt(fade)};
}

// ---- The extension's uniform and bind-group contribution ----------------------------------------

TEST(ForwardDecalMaterialExt, TheUniformIsTheReciprocalOfTheFadeFactorFlooredAtAThousandth) {
  // 0.001 has no exact float, so its reciprocal is compared with 1000 within a tolerance, and the
  // cases below use the computed value instead of a literal.
  const float floor_reciprocal = 1.0F / MIN_DEPTH_FADE_FACTOR;
  EXPECT_NEAR(floor_reciprocal, 1000.0F, 0.01F);
  struct Case {
    float factor;
    float uniform;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // 0.002 is just above the floor and gives 500; 0.001 is the floor itself. Zero, negative values
  // and minus infinity are raised to it, which avoids a division by zero and a negative fade. NaN
  // compares false with everything, so whether it ends at the floor depends on the order of the
  // operands in the comparison. Positive infinity passes the floor and gives 0.
  for (const Case& c :
       {Case{0.5F, 2.0F}, Case{4.0F, 0.25F}, Case{0.002F, 500.0F}, Case{0.001F, floor_reciprocal},
        Case{0.0F, floor_reciprocal}, Case{-1.0F, floor_reciprocal}, Case{-inf, floor_reciprocal},
        Case{std::numeric_limits<float>::quiet_NaN(), floor_reciprocal}, Case{inf, 0.0F}}) {
    EXPECT_FLOAT_EQ(ForwardDecalMaterialExt(c.factor).inv_depth_fade_factor(), c.uniform) << c.factor;
  }
}

// Compares the layout of the whole decal material with the standard material's non-bindless layout
// plus one entry, then builds the extension's part of the bind group and inspects its buffer.
TEST(ForwardDecalMaterialExt, AddsOneUniformAtBinding200AfterTheNonBindlessStandardEntries) {
  const auto gpu_device = full_device();
  // The device would take the standard material bindless; inside the decal material it never is.
  ASSERT_TRUE(StandardMaterial::bindless_supported(gpu_device.device));
  // The minimum size of 4 bytes is one float, which matches the size of the buffer created further
  // down.
  const gpu::BindGroupLayoutEntry expected{200, gpu::ShaderStages(7),
                                           gpu::BindingType::uniform_buffer(false, 4), std::nullopt};
  // The flag that forces a non-bindless layout makes no difference to the extension's own entry.
  for (const bool force : {false, true}) {
    const auto own = ForwardDecalMaterialExt::layout_entries(gpu_device.device, force);
    ASSERT_EQ(own.size(), 1U);
    EXPECT_EQ(own[0], expected);
  }
  // The decal material is asked without the force flag, yet must match standard entries made with
  // it. That shows the combination turns bindless off for its base by itself.
  const auto entries = ForwardDecalMaterial::layout_entries(gpu_device.device, false);
  auto standard = StandardMaterial::layout_entries(gpu_device.device, true);
  // Order matters in this comparison: the base's entries come first and the extension's last.
  standard.push_back(expected);
  EXPECT_EQ(entries, standard);
  EXPECT_FALSE(rr::bindless_descriptor<ForwardDecalMaterial>().has_value());

  // The trace has to start before the bind group is prepared, since that is when the uniform
  // buffer is created.
  gpu::null::start_trace(gpu_device.device.gpu_device());
  const rr::BindGroupLayout layout = rr::bind_group_layout<ForwardDecalMaterial>(gpu_device.device);
  rr::NoBindGroupParam none;
  const auto group =
      ForwardDecalMaterialExt(0.5F).unprepared_bind_group(layout, gpu_device.device, none, false);
  // Just the extension's share is prepared here, so there is one binding and none of the standard
  // material's.
  ASSERT_TRUE(group.has_value());
  ASSERT_EQ(group->bindings.size(), 1U);
  EXPECT_EQ(group->bindings[0].index, 200U);
  const auto* buffer = std::get_if<rr::Buffer>(&group->bindings[0].resource.value());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->value().size(), 4U);
  EXPECT_EQ(buffer->value().usage(), gpu::BufferUsages::UNIFORM);
  // Pins the numeric value of the usage flag as well as its name.
  EXPECT_EQ(static_cast<std::uint32_t>(gpu::BufferUsages::UNIFORM), 64U);
  const auto trace = gpu::null::take_trace(gpu_device.device.gpu_device());
  // Searches the trace instead of comparing all of it, because making the layout is recorded too.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "create_buffer (unlabelled) size 4"), trace.end())
      << ::testing::PrintToString(trace);
}

// ---- Specialization, as the preparation stores it ------------------------------------------------

class ForwardDecalSpecialize : public ::testing::Test {
 protected:
  // Must stay the first member: `pipeline_` is initialized from this device and adapter, and
  // members are initialized in the order they are declared.
  render::device_support::TestRenderDevice gpu_ = full_device();
  // A mesh pipeline with just enough in it to be specialized: real layouts from the device, but an
  // empty shader handle and its flags off.
  mat::MaterialPipeline pipeline_{render::mesh::MeshPipeline{
      render::mesh_view_bindings::MeshPipelineViewLayouts(gpu_.device, gpu_.adapter), nullptr,
      gpu_.device.get_supported_read_only_binding_type(3),
      render::mesh::MeshLayouts::create(gpu_.device, gpu_.adapter),
      kelvra_asset::Handle<kelvra_shader::Shader>{}, std::nullopt, false, false, false}};
  // An empty vertex layout will do, since these tests look at the depth state, the defines and the
  // label.
  kelvra_mesh::MeshVertexBufferLayoutRef layout_{
      std::make_shared<const kelvra_mesh::MeshVertexBufferLayout>(kelvra_mesh::MeshVertexBufferLayout{})};

  // Changes `descriptor` in place through the properties' stored function, so the standard
  // material's step and the extension's both run, as they do for a prepared material. The mesh key
  // is 0, which keeps options of the mesh from adding to the result.
  platform::base::Expected<void, rr::SpecializedMeshPipelineError> specialize(
      rr::RenderPipelineDescriptor& descriptor) {
    const auto properties = mat::material_properties(decal_material(1.0F), {});
    return properties->specialize(
        pipeline_, descriptor, layout_,
        mat::ErasedMaterialPipelineKey{render::mesh::MeshPipelineKey(0), properties->material_key,
                                       kelvra_reflect::type_id_of<ForwardDecalMaterial>()});
  }
};

// Exactly one occurrence counts: a missing define fails, and so does one that was pushed twice.
bool defines_forward_decal(const std::vector<kelvra_shader::ShaderDefVal>& defs) {
  return std::count(defs.begin(), defs.end(), kelvra_shader::ShaderDefVal::Bool("FORWARD_DECAL", true)) == 1;
}

TEST_F(ForwardDecalSpecialize, DepthAlwaysPassesAndBothStagesAndTheLabelAreMarked) {
  rr::RenderPipelineDescriptor descriptor;
  // Each step puts its prefix in front, so the label shows the order: `mesh` becomes `pbr_mesh`
  // and then `forward_decal_pbr_mesh`.
  descriptor.label = "mesh";
  // Starts from a comparison other than `Always` and with depth writes on, so the checks can tell
  // the one changed field from those that must be left alone.
  descriptor.depth_stencil = gpu::DepthStencilState{
      gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::GreaterEqual, {}, {}};
  descriptor.fragment = rr::FragmentState{};
  ASSERT_TRUE(specialize(descriptor));
  ASSERT_TRUE(descriptor.depth_stencil.has_value());
  EXPECT_EQ(descriptor.depth_stencil->depth_compare, gpu::CompareFunction::Always);
  EXPECT_TRUE(descriptor.depth_stencil->depth_write_enabled);
  EXPECT_EQ(descriptor.depth_stencil->format, gpu::TextureFormat::Depth32Float);
  EXPECT_TRUE(defines_forward_decal(descriptor.vertex.shader_defs));
  EXPECT_TRUE(defines_forward_decal(descriptor.fragment->shader_defs));
  // The standard material's prefix comes first.
  EXPECT_EQ(descriptor.label, std::optional<std::string>("forward_decal_pbr_mesh"));
}

// An absent fragment stage or label must stay absent: the step may neither read through the empty
// optional nor fill it in.
TEST_F(ForwardDecalSpecialize, WithoutFragmentStageOrLabelOnlyTheVertexStageIsMarked) {
  rr::RenderPipelineDescriptor descriptor;
  descriptor.depth_stencil = gpu::DepthStencilState{};
  // `Less` here and `GreaterEqual` in the test above: the result is `Always` whatever the
  // descriptor began with.
  descriptor.depth_stencil->depth_compare = gpu::CompareFunction::Less;
  ASSERT_TRUE(specialize(descriptor));
  EXPECT_EQ(descriptor.depth_stencil->depth_compare, gpu::CompareFunction::Always);
  EXPECT_TRUE(defines_forward_decal(descriptor.vertex.shader_defs));
  EXPECT_FALSE(descriptor.fragment.has_value());
  EXPECT_FALSE(descriptor.label.has_value());
}

// ---- What a preparation captures ----------------------------------------------------------------

TEST(ForwardDecalPreparation, AlwaysTransparentBlendedWithTheTransparentAndShadowDrawsAndNeverBindless) {
  // Each draw function gets a number of its own, so an id in the result tells which field of the
  // context it was taken from.
  mat::MaterialPreparationContext context;
  // Gives the four material phases the ids 10 to 13; the transparent phase has to come out as 13.
  for (std::uint32_t phase = 0; phase < 4; ++phase)
    context.draw_functions.material[phase] = mat::DrawFunctionId{10 + phase};
  // The ids 20 to 23 must not turn up in any result, since a decal draws in no prepass or deferred
  // pass.
  context.draw_functions.opaque_prepass = mat::DrawFunctionId{20};
  context.draw_functions.alpha_mask_prepass = mat::DrawFunctionId{21};
  context.draw_functions.opaque_deferred = mat::DrawFunctionId{22};
  context.draw_functions.alpha_mask_deferred = mat::DrawFunctionId{23};
  context.draw_functions.shadow = mat::DrawFunctionId{24};
  // A deferred default would draw an opaque material into the deferred pass. The decal is
  // transparent, so this setting must not reach it.
  context.default_opaque_renderer_method =
      mat::DefaultOpaqueRendererMethod{mat::OpaqueRendererMethod::Deferred};

  // Bases that alone would be opaque, alpha-masked, transmissive or transparent.
  std::vector<StandardMaterial> bases(4);
  // The base at index 0 keeps its defaults. The one at index 2 sets both transmission and a mask,
  // so neither may win over the decal's blending.
  bases[1].alpha_mode = AlphaMode::mask(0.5F);
  bases[2].specular_transmission = 0.5F;
  bases[2].alpha_mode = AlphaMode::mask(0.5F);
  bases[3].alpha_mode = AlphaMode(AlphaMode::Premultiplied{});
  for (const StandardMaterial& base : bases) {
    const auto properties =
        mat::material_properties(ForwardDecalMaterial{base, ForwardDecalMaterialExt(0.25F)}, context);
    // The extension's alpha mode replaces the base's even when the base is already transparent in
    // another way, as with `Premultiplied`.
    EXPECT_EQ(properties->alpha_mode, AlphaMode(AlphaMode::Blend{}));
    EXPECT_EQ(properties->render_phase, mat::MaterialPhaseKind::Transparent);
    // Exactly two entries, in this order: the main draw and the shadow draw.
    ASSERT_EQ(properties->draw_functions.size(), 2U);
    EXPECT_EQ(properties->draw_functions[0].label, mat::MaterialDrawFunction{}.intern());
    EXPECT_EQ(properties->draw_functions[0].id, mat::DrawFunctionId{13});
    EXPECT_EQ(properties->draw_functions[1].label, mat::ShadowsDrawFunction{}.intern());
    EXPECT_EQ(properties->draw_functions[1].id, mat::DrawFunctionId{24});
    // The shadow draw function is captured above even though shadows are off; the flag, not the
    // list, says whether shadows are wanted.
    EXPECT_FALSE(properties->shadows_enabled || properties->prepass_enabled);
    // Its shader reads the depth prepass: views without one skip the decal.
    EXPECT_TRUE(properties->needs_depth_prepass);
  }

  // The standard material's shaders, none of the extension's own.
  using kelvra_shader::ShaderRef;
  EXPECT_EQ(mat::fragment_shader<ForwardDecalMaterial>(), StandardMaterial::fragment_shader());
  EXPECT_EQ(mat::prepass_fragment_shader<ForwardDecalMaterial>(),
            StandardMaterial::prepass_fragment_shader());
  EXPECT_EQ(mat::deferred_fragment_shader<ForwardDecalMaterial>(),
            StandardMaterial::deferred_fragment_shader());
  // The extended material supplies no vertex shader, so the reference stays at the default.
  EXPECT_EQ(mat::vertex_shader<ForwardDecalMaterial>().kind(), ShaderRef::Kind::Default);

  // Its allocator, made at render start-up, is not bindless on a device that allows it.
  const auto gpu_device = full_device();
  // The system that makes the allocator needs no more than the device and the collection it adds
  // to, so no app is built here.
  kelvra_ecs::World world;
  world.insert_resource(gpu_device.device);
  world.insert_resource(material_bind_groups::MaterialBindGroupAllocators{});
  auto system = kelvra_ecs::into_system<
      &material_bind_groups::add_material_bind_group_allocator<ForwardDecalMaterial>>();
  (void)system.initialize(world);
  ASSERT_TRUE(system.run(world));
  // Allocators are filed under the material's type id; a null here would mean the system had not
  // registered one.
  const auto* allocator = world.resource<material_bind_groups::MaterialBindGroupAllocators>().get(
      kelvra_ecs::type_id<ForwardDecalMaterial>());
  ASSERT_NE(allocator, nullptr);
  EXPECT_FALSE(allocator->is_bindless());
}

// ---- The plugin ---------------------------------------------------------------------------------

kelvra_app::App decal_app(bool render) { return decal_test_support::decal_test_app(render); }

// Reads the handle the plugin stores, so the plugin must have been added first. Updates the app
// until the shader has loaded and gives null if it does not.
const kelvra_shader::Shader* loaded_library(kelvra_app::App& app) {
  return decal_test_support::loaded_shader(app, app.world().resource<ForwardDecalShaderLibrary>().handle);
}

// Looks at the quad's geometry, the registered plugins, the missing prepass and shadow markers,
// and the embedded library.
TEST(ForwardDecalPlugin, AddsTheQuadTheLibraryAndTheDecalMaterialWithoutPrepassOrShadows) {
  kelvra_app::App app = decal_app(true);
  // A mesh already stored stays; the quad is one more.
  (void)app.world().resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>().add(
      kelvra_mesh::Mesh(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages::MAIN_WORLD));
  app.add_plugins(ForwardDecalPlugin{});
  EXPECT_EQ(ForwardDecalPlugin{}.name(), "kelvra_pbr::decal::forward::ForwardDecalPlugin");

  const auto& meshes = app.world().resource<kelvra_asset::Assets<kelvra_mesh::Mesh>>();
  // The mesh stored beforehand plus the quad. Adding the quad must not reset the collection.
  EXPECT_EQ(meshes.len(), 2U);
  const kelvra_mesh::Mesh* quad = meshes.get(app.world().resource<ForwardDecalMesh>().handle.id());
  ASSERT_NE(quad, nullptr);
  using kelvra_mesh::Mesh;
  // The decal's shader is composed with UV and tangent defines, so the quad has to carry both
  // attributes.
  for (const auto& attribute : {Mesh::ATTRIBUTE_UV_0, Mesh::ATTRIBUTE_TANGENT}) {
    EXPECT_NE(quad->attribute(attribute), nullptr) << attribute.name;
  }
  EXPECT_TRUE(quad->indices().has_value());
  const auto normals = quad->attribute(Mesh::ATTRIBUTE_NORMAL)->as_float3();
  const auto positions = quad->attribute(Mesh::ATTRIBUTE_POSITION)->as_float3();
  // Each optional is empty if the attribute is not stored as three floats, so this comes before
  // they are dereferenced.
  ASSERT_TRUE(normals && positions);
  ASSERT_EQ(normals->size(), 4U);
  // All four normals point along +Y, so the quad lies flat in the XZ plane.
  for (const auto& normal : *normals) {
    EXPECT_NEAR(normal[0], 0.0F, 1e-6F);
    EXPECT_NEAR(normal[1], 1.0F, 1e-6F);
    EXPECT_NEAR(normal[2], 0.0F, 1e-6F);
  }
  // Measures the extent on each axis. X and Z must span 1 and Y must span 0; a sum of low and high
  // of 0 means centred, so X and Z run from -0.5 to 0.5.
  for (int axis = 0; axis < 3; ++axis) {
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
    for (const auto& position : *positions) {
      low = std::min(low, position[axis]);
      high = std::max(high, position[axis]);
    }
    EXPECT_NEAR(high - low, axis == 1 ? 0.0F : 1.0F, 1e-6F) << axis;
    EXPECT_NEAR(high + low, 0.0F, 1e-6F) << axis;
  }

  // Plugin names are the compiler's spelling of the type, which may put spaces between closing
  // brackets.
  const auto closed_up = [](std::string name) {
    // Removing a space can leave another match beside it, so the search starts again each time: `>
    // > >` becomes `>> >` and then `>>>`.
    for (std::size_t at = name.find("> >"); at != std::string::npos; at = name.find("> >"))
      name.erase(at + 1, 1);
    return name;
  };
  const std::string material_plugin = mat::MaterialPlugin<ForwardDecalMaterial>().name();
  const std::string asset_plugin = kelvra_render::erased_render_asset::ErasedRenderAssetPlugin<
                                       mesh_material::MeshMaterial3d<ForwardDecalMaterial>>()
                                       .name();
  // Looks the plugin up by its name as the compiler spells it. The closed-up form is just for
  // comparing with the literals below.
  EXPECT_TRUE(app.is_plugin_added(material_plugin));
  EXPECT_TRUE(app.is_plugin_added(asset_plugin));
  EXPECT_EQ(
      closed_up(material_plugin),
      "kelvra_pbr::material::MaterialPlugin<kelvra_pbr::extended_material::ExtendedMaterial<"
      "kelvra_pbr::pbr_material::StandardMaterial, kelvra_pbr::decal::forward::ForwardDecalMaterialExt>>");
  EXPECT_EQ(
      closed_up(asset_plugin),
      "kelvra_render::erased_render_asset::ErasedRenderAssetPlugin<kelvra_pbr::mesh_material::MeshMaterial3d<"
      "kelvra_pbr::extended_material::ExtendedMaterial<kelvra_pbr::pbr_material::StandardMaterial, "
      "kelvra_pbr::decal::forward::ForwardDecalMaterialExt>>>");
  EXPECT_TRUE(app.world().contains_resource<kelvra_asset::Assets<ForwardDecalMaterial>>());
  const kelvra_ecs::World& render_world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  // These markers live in the render world and switch on the prepass and the shadows for a
  // material type, so for the decal they must be absent.
  EXPECT_FALSE(render_world.contains_resource<prepass::PrepassEnabled<ForwardDecalMaterial>>());
  EXPECT_FALSE(render_world.contains_resource<mat::ShadowsEnabled<ForwardDecalMaterial>>());

  const auto& registry = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto data = registry.root_dir.get_asset("kelvra_pbr/decal/forward_decal.wgsl");
  ASSERT_TRUE(data.has_value());
  // Compares lengths, which is enough to show that the embedded file was filled from the library's
  // source.
  EXPECT_EQ(data->value.bytes().size(), forward_decal_shader_source().size());
  const kelvra_shader::Shader* shader = loaded_library(app);
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->path, "embedded://kelvra_pbr/decal/forward_decal.wgsl");
  EXPECT_EQ(shader->import_path, kelvra_shader::ShaderImport::Custom("kelvra_pbr::decal::forward"));
}

// Adds the decal plugin together with the light syncs twice; the first time must work and the
// second must panic.
TEST(ForwardDecalPlugin, TheGroupWithTheLightSyncsIsRefusedASecondTime) {
  using kelvra_render::sync_component::SyncComponentPlugin;
  kelvra_app::App app = decal_app(false);
  // A lambda, so that the same group can be added directly and then once more under `panic_text`,
  // which catches the message.
  const auto add_group = [&app] {
    app.add_plugins(ForwardDecalPlugin{}, SyncComponentPlugin<kelvra_light::DirectionalLight>{},
                    SyncComponentPlugin<kelvra_light::PointLight>{},
                    SyncComponentPlugin<kelvra_light::SpotLight>{},
                    SyncComponentPlugin<kelvra_light::AmbientLight>{});
  };
  add_group();
  // The decal plugin stands first in the group, so it is the one named in the refusal.
  EXPECT_EQ(
      platform::testing::panic_text(add_group),
      "Error adding plugin kelvra_pbr::decal::forward::ForwardDecalPlugin: : plugin was already added in "
      "application");
  // The refused attempt must not have stored a second quad, and the app must still be able to
  // update and load the library after the panic.
  EXPECT_EQ(app.world().resource<kelvra_asset::Assets<kelvra_mesh::Mesh>>().len(), 1U);
  EXPECT_NE(loaded_library(app), nullptr);
}

// ---- The library in the standard fragment shader ------------------------------------------------

using namespace render::shader_testing;

// The module's libraries with the decal library in place of the tests' stand-in, added last since
// it imports the surface functions.
std::vector<Library> decal_libraries() {
  std::vector<Library> libraries = pbr_libraries();
  std::erase_if(libraries, [](const Library& library) {
    return std::string_view(library.file) == "forward_decal.wgsl";
  });
  libraries.push_back({forward_decal_shader_source(), "forward_decal.wgsl"});
  return libraries;
}

// Takes the names by value because it extends the list. The result is the caller's view defines
// together with the fixed ones for the quad and the decal.
shadeloom::compose::ShaderDefs decal_defs(std::vector<std::string> names) {
  // What the mesh pipeline sets for the decal quad (positions, normals, UVs, tangents) in a
  // perspective view, and what the decal's specialization adds.
  names.insert(names.end(), {"MESH_PIPELINE", "VERTEX_OUTPUT_INSTANCE_INDEX", "VERTEX_POSITIONS",
                             "VERTEX_NORMALS", "VERTEX_UVS", "VERTEX_UVS_A", "VERTEX_TANGENTS",
                             "VIEW_PROJECTION_PERSPECTIVE", "FORWARD_DECAL"});
  shadeloom::compose::ShaderDefs defs = defs_of(names, 8);
  // Set on its own because it carries a number, not just a name. It places the material in group
  // 3, where the test below looks for the fade uniform.
  defs.insert_or_assign("MATERIAL_BIND_GROUP", shadeloom::compose::ShaderDefValue::UInt(3));
  return defs;
}

TEST(ForwardDecalShader, TheStandardFragmentShaderComposesWithDecalsOnlyOverADepthPrepass) {
  const std::vector<Library> libraries = decal_libraries();
  // One composer serves the two accepted compositions and the refused one, so the refusal is not
  // caused by a different set of libraries.
  auto composer = composer_of(libraries, library_defs());
  ASSERT_TRUE(composer.has_value());
  // The prepass view key's definition, alone and with the other prepass textures and multisampling.
  for (const auto& view : std::vector<std::vector<std::string>>{
           {"DEPTH_PREPASS"},
           {"DEPTH_PREPASS", "NORMAL_PREPASS", "MOTION_VECTOR_PREPASS", "MULTISAMPLED", "MAY_DISCARD"}}) {
    SCOPED_TRACE(::testing::PrintToString(view));
    const auto module =
        compose_checked(*composer, render::pbr_shader_source(), decal_defs(view), "forward_decal");
    ASSERT_TRUE(module.has_value());
    // The fade uniform joins the material's group at 200.
    bool fade_bound = false;
    // Walks the module's bound variables, keyed by group and binding. Finding (3, 200) shows that
    // the decal library was really pulled in and its uniform was not dropped.
    for (const auto& [slot, variable] : resource_variables(*module)) {
      fade_bound = fade_bound || (slot == std::pair<std::uint32_t, std::uint32_t>{3, 200});
    }
    EXPECT_TRUE(fade_bound);
  }
  // Without the depth prepass the library lacks `prepass_depth`: the decal material says it needs
  // the prepass, so such views skip its draws and never reach this composition.
  EXPECT_TRUE(mat::needs_depth_prepass<ForwardDecalMaterial>());
  // The same source and fixed defines with no view defines at all, so the missing prepass is what
  // separates this attempt from the first accepted one.
  const auto refused = composer->make_ir_module(
      shadeloom::compose::IrModuleDescriptor{render::pbr_shader_source(), "pbr.wgsl", decal_defs({}), {}});
  ASSERT_FALSE(refused.has_value());
  // The message must mention `prepass_depth`; otherwise an unrelated composition error would also
  // satisfy the test.
  EXPECT_NE(refused.error().emit_to_string(*composer).find("prepass_depth"), std::string::npos)
      << refused.error().emit_to_string(*composer);
}

}  // namespace
}  // namespace kelvra_pbr::decal::forward::forward_test
