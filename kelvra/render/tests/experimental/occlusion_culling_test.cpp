/*
 * Checks the occlusion culling marker component, the plugin that embeds its shader library, and
 * the library itself. The marker is looked up through reflection by its type path, then followed
 * from a camera in the main world to that camera's twin in the render world over several app
 * updates. The plugin tests load the embedded shader through the asset server and provoke the
 * panics for a second add and for a bare app. The last test composes the library with a small
 * compute shader, with and without atomic counts, validates the result, and checks struct sizes
 * that CPU and GPU code have to agree on.
 */
#include "kelvra_render/experimental/occlusion_culling.hpp"
#include "kelvra_render/experimental/occlusion_culling_reflect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_shader/shader.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include "../render_app_support.hpp"
#include "kelvra_render/extract_component.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/shader_assets.hpp"
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/view/view.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/testing/panic_text.hpp"
#include "platform/testing/spirv_val.hpp"

namespace kelvra_render::experimental::occlusion_culling::occlusion_culling_test {

using kelvra_ecs::Entity;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::checks::debug_of;
using platform::testing::panic_text;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

// Serves both as the registry key for the marker and as the exact text its debug output must give.
constexpr std::string_view TYPE_PATH = "kelvra_render::experimental::occlusion_culling::OcclusionCulling";

TEST(OcclusionCulling, ReflectedAsAFieldlessComponentKnownAtStartUp) {
  // Starts from an empty registry, so the marker can only come from register_derived_types, which
  // collects types with no explicit registration here.
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  const kelvra_reflect::TypeRegistration* registration = registry.get_with_type_path(TYPE_PATH);
  ASSERT_NE(registration, nullptr);
  const kelvra_reflect::Type& ty = registration->type_info().ty();
  EXPECT_EQ(ty.short_path(), "OcclusionCulling");
  EXPECT_EQ(ty.module_path(), "kelvra_render::experimental::occlusion_culling");
  EXPECT_EQ(ty.crate_name(), "kelvra_render");
  // The marker must be reflected as a struct with zero fields and not as some other kind, which
  // the comparisons further down depend on.
  ASSERT_NE(registration->type_info().as_struct(), nullptr);
  EXPECT_EQ(registration->type_info().as_struct()->field_len(), 0U);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
  // The four kinds of type data checked above are the complete set, so adding or losing one has to
  // be reflected here.
  EXPECT_EQ(registration->len(), 4U);

  const OcclusionCulling marker;
  // The marker offers no reflected hash, so generic code cannot use it as a key that way.
  EXPECT_FALSE(as_partial_reflect(marker).reflect_hash().has_value());
  DynamicStruct with_field;
  with_field.insert("strength", 2.0F);
  // Equality goes by kind and fields, not by concrete type. An empty dynamic struct equals the
  // marker, one with an extra "strength" field does not, and a dynamic tuple struct differs
  // although it is just as empty.
  EXPECT_EQ(as_partial_reflect(marker).reflect_partial_eq(as_partial_reflect(OcclusionCulling{})), true);
  EXPECT_EQ(as_partial_reflect(marker).reflect_partial_eq(DynamicStruct().as_partial()), true);
  EXPECT_EQ(as_partial_reflect(marker).reflect_partial_eq(with_field.as_partial()), false);
  EXPECT_EQ(as_partial_reflect(marker).reflect_partial_eq(kelvra_reflect::DynamicTupleStruct().as_partial()),
            false);
  EXPECT_EQ(debug_of(as_partial_reflect(marker)), TYPE_PATH);
  // With no fields to fill, an empty struct is enough to build the marker. A float is not a
  // struct, so the conversion gives nothing instead of a default marker.
  EXPECT_TRUE(FromReflect<OcclusionCulling>::from_reflect(DynamicStruct().as_partial()).has_value());
  EXPECT_FALSE(FromReflect<OcclusionCulling>::from_reflect(as_partial_reflect(2.0F)).has_value());
  const auto cloned = as_partial_reflect(marker).reflect_clone();
  ASSERT_TRUE(cloned.has_value());
  EXPECT_NE(cloned->as_ref().downcast_ref<OcclusionCulling>(), nullptr);
}

// All three are copied when their entity is cloned (the subview shares its texture view) and require
// nothing.
TEST(OcclusionCulling, TheComponentsCloneByCopyAndRequireNothing) {
  kelvra_ecs::World world;
  for (const kelvra_ecs::ComponentId id :
       {world.register_component<OcclusionCulling>(), world.register_component<OcclusionCullingSubview>(),
        world.register_component<OcclusionCullingSubviewEntities>()}) {
    // Each id comes from the registration just above, so the lookup finds an entry and can be
    // dereferenced directly.
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
    EXPECT_TRUE(info.clone_behavior().is_custom());
    EXPECT_TRUE(info.required_components().empty());
  }
}

// The view plugin extracts the marker: it reaches a camera's render twin, also when it is inserted
// later by type name, and leaves it when it is removed.
TEST(OcclusionCulling, TheMarkerReachesTheRenderTwinAndLeavesWithIt) {
  {
    // This app is never updated. It only shows that ViewPlugin brings the extraction plugin along;
    // the behavior is tested on a second app that adds extraction by itself.
    kelvra_app::App app;
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    register_shader_assets(app);
    app.add_plugins(view::ViewPlugin{});
    EXPECT_TRUE(app.is_plugin_added(extract_component::ExtractComponentPlugin<OcclusionCulling>().name()));
  }
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(extract_component::ExtractComponentPlugin<OcclusionCulling>());
  // Both cameras are synced to the render world and differ only in the marker, so a difference
  // between their twins comes from extraction alone.
  const Entity culled = app.world()
                            .spawn(std::tuple{kelvra_camera::camera::Camera{},
                                              sync_world::SyncToRenderWorld{}, OcclusionCulling{}})
                            .id();
  const Entity plain =
      app.world().spawn(std::tuple{kelvra_camera::camera::Camera{}, sync_world::SyncToRenderWorld{}}).id();
  // The twins come into being during an update, so the lookups below would find no RenderEntity
  // before this one.
  app.update();
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  // Looks the twin up again on each call and dereferences the result unchecked, so it may be used
  // only on synced entities after the first update.
  const auto twin_of = [&](Entity main) { return app.world().get<sync_world::RenderEntity>(main)->id(); };
  EXPECT_NE(render.get<OcclusionCulling>(twin_of(culled)), nullptr);
  EXPECT_EQ(render.get<OcclusionCulling>(twin_of(plain)), nullptr);

  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  kelvra_ecs::EntityWorldMut entity = app.world().entity_mut(plain);
  // Inserts through the reflected component data, as code that knows just a type name would. The
  // registry is passed along because the insertion works from a reflected value.
  registry.get_with_type_path(TYPE_PATH)->data<kelvra_ecs::reflect::ReflectComponent>()->insert(
      entity, as_partial_reflect(OcclusionCulling{}), registry);
  app.update();
  EXPECT_NE(render.get<OcclusionCulling>(twin_of(plain)), nullptr);

  // Removal has to be carried over as well: the twin outlives the marker, and a stale copy would
  // leave it marked in the render world.
  app.world().entity_mut(culled).remove<OcclusionCulling>();
  app.update();
  EXPECT_EQ(render.get<OcclusionCulling>(twin_of(culled)), nullptr);
}

TEST(OcclusionCullingPlugin, EmbedsTheLibraryOnceAndKeepsItLoaded) {
  EXPECT_EQ(OcclusionCullingPlugin{}.name(),
            "kelvra_render::experimental::occlusion_culling::OcclusionCullingPlugin");
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(OcclusionCullingPlugin{});
  // The first add must have succeeded for this text to appear, and the panic names the plugin by
  // the same string that name() returns.
  EXPECT_EQ(panic_text([&] { app.add_plugins(OcclusionCullingPlugin{}); }),
            "Error adding plugin kelvra_render::experimental::occlusion_culling::OcclusionCullingPlugin: "
            ": plugin was already added in application");

  // The handle is kept until the end of the checks, and its id is used to find the shader in the
  // asset collection.
  const auto handle = app.world().resource<kelvra_asset::AssetServer>().load<kelvra_shader::Shader>(
      "embedded://kelvra_render/experimental/occlusion_culling/mesh_preprocess_types.wgsl");
  const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
  // Loading takes some number of updates, so the app is stepped until the shader shows up, and the
  // test stops here if it does not.
  ASSERT_TRUE(testing::update_until(app, [&] { return shaders.get(handle.id()) != nullptr; }));
  // The import path differs from the embedded path: the file sits under kelvra_render, but shaders
  // import it under the kelvra_pbr name. Changing that name breaks every shader that imports it.
  EXPECT_EQ(shaders.get(handle.id())->import_path,
            kelvra_shader::ShaderImport::Custom("kelvra_pbr::mesh_preprocess_types"));
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // define line is the first line of the source.
  EXPECT_EQ(mesh_preprocess_types_shader_source().rfind(
                "#define_import_path kelvra_pbr::mesh_preprocess_types\n", 0),
            0U);

  // A bare app lacks the resources the plugin needs, and adding it must stop at once instead of
  // leaving the library out silently. Only the start of the message is compared, as the rest
  // depends on which resource is missed first.
  const std::string stopped = panic_text([] {
    kelvra_app::App bare;
    bare.add_plugins(OcclusionCullingPlugin{});
  });
  EXPECT_NE(stopped.find("Requested resource "), std::string::npos) << stopped;
}

// Reads every record, writes the draw arguments and counts instances; the counts are atomic only
// with WRITE_INDIRECT_PARAMETERS_METADATA.
constexpr const char* USER = R"(
#import kelvra_pbr::mesh_preprocess_types::{MeshInput, IndirectParametersIndexed, IndirectParametersNonIndexed, IndirectParametersCpuMetadata, IndirectParametersGpuMetadata, IndirectBatchSet}

@group(0) @binding(0) var<storage> inputs: array<MeshInput>;
@group(0) @binding(1) var<storage> cpu_metadata: array<IndirectParametersCpuMetadata>;
@group(0) @binding(2) var<storage, read_write> gpu_metadata: array<IndirectParametersGpuMetadata>;
@group(0) @binding(3) var<storage, read_write> indexed: array<IndirectParametersIndexed>;
@group(0) @binding(4) var<storage, read_write> non_indexed: array<IndirectParametersNonIndexed>;
@group(0) @binding(5) var<storage, read_write> batch_sets: array<IndirectBatchSet>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let input = inputs[id.x];
    let metadata = cpu_metadata[id.x];
    let slot = atomicAdd(&batch_sets[metadata.batch_set_index].indirect_parameters_count, 1u) +
        batch_sets[metadata.batch_set_index].indirect_parameters_base;
    gpu_metadata[slot].mesh_index = id.x;
#ifdef WRITE_INDIRECT_PARAMETERS_METADATA
    let first = atomicAdd(&gpu_metadata[slot].early_instance_count, 1u);
    atomicAdd(&gpu_metadata[slot].late_instance_count, 1u);
#else
    let first = gpu_metadata[slot].early_instance_count;
    gpu_metadata[slot].late_instance_count = first + 1u;
#endif
    let origin = vec3<f32>(input.world_from_local[0].w, input.world_from_local[1].w, input.world_from_local[2].w);
    indexed[slot] = IndirectParametersIndexed(input.index_count, first + 1u, input.first_index_index,
        input.first_vertex_index + input.lightmap_uv_rect.x + u32(origin.x), metadata.base_output_index);
    non_indexed[slot] = IndirectParametersNonIndexed(input.index_count, input.flags,
        input.material_and_lightmap_bind_group_slot & 0xffffu, input.tag + input.timestamp +
        input.current_skin_index + input.previous_input_index + input.pad);
}
)";

// The struct of `module` with these member names, if any.
const platform::shader::ir::type::Struct* struct_with(const platform::shader::ir::Module& module,
                                                      std::string_view first, std::size_t members) {
  // Finds a struct by its first member and member count, not by its name: "index_count" with 5
  // members picks the indexed draw arguments. The count is tested before members[0] is read, so
  // callers must ask for at least one member. The pointer leads into the module, which has to
  // outlive it.
  for (const auto entry : module.types) {
    const auto* record = std::get_if<platform::shader::ir::type::Struct>(&entry.value.inner);
    if (record != nullptr && record->members.size() == members && record->members[0].name == first)
      return record;
  }
  return nullptr;
}

// A member stores a handle to its type, which has meaning only in the module it came from, so both
// arguments must belong together.
bool is_atomic(const platform::shader::ir::Module& module, const platform::shader::ir::StructMember& member) {
  return std::holds_alternative<platform::shader::ir::type::Atomic>(module.types[member.ty].inner);
}

TEST(OcclusionCullingPlugin, TheLibraryComposesWithAndWithoutAtomicMetadata) {
  Composer composer;
  ComposableModuleDescriptor library;
  library.source = mesh_preprocess_types_shader_source();
  library.file_path = "mesh_preprocess_types.wgsl";
  // The library is added once and both variants are composed from it, so the define has to take
  // effect when a module is made and not when the library is added.
  const auto added = composer.add_composable_module(std::move(library));
  ASSERT_TRUE(added.has_value()) << added.error().emit_to_string(composer);

  for (const bool atomic : {false, true}) {
    SCOPED_TRACE(atomic ? "WRITE_INDIRECT_PARAMETERS_METADATA" : "plain counts");
    ShaderDefs defs;
    // The plain variant leaves the define out instead of setting it to false, since the user
    // shader asks with #ifdef whether it is there.
    if (atomic) defs.insert_or_assign("WRITE_INDIRECT_PARAMETERS_METADATA", ShaderDefValue::Bool(true));
    auto module = composer.make_ir_module(IrModuleDescriptor{USER, "user.wgsl", defs, {}});
    ASSERT_TRUE(module.has_value()) << module.error().emit_to_string(composer);
    // The module passes through three checks, each catching what the one before may let by:
    // validation of the composed form, writing it as SPIR-V, and the external SPIR-V validator run
    // for Vulkan 1.3.
    const auto info = platform::shader::valid::validate(*module);
    ASSERT_TRUE(info.has_value()) << info.error().describe();
    const auto words = platform::shader::spirv::write_module(*module);
    ASSERT_TRUE(words.has_value()) << words.error().message;
    // Each variant gets its own name, so the output of one run can be told from the other.
    const auto [status, output] = platform::testing::spirv_val(
        *words, atomic ? "mesh_preprocess_types_atomic" : "mesh_preprocess_types_plain", "vulkan1.3");
    EXPECT_EQ(status, 0) << output;

    // Every scalar is 32 bits: a 48-byte transform, two words of lightmap rectangle, ten words.
    const auto* mesh_input = struct_with(*module, "world_from_local", 12);
    ASSERT_NE(mesh_input, nullptr);
    // 48 bytes of transform, 8 of rectangle and 40 for ten words make 96. The twelfth member
    // therefore starts at 92, which shows there is no padding before it.
    EXPECT_EQ(mesh_input->span, 96U);
    EXPECT_EQ(mesh_input->members[11].offset, 92U);
    const auto* indexed = struct_with(*module, "index_count", 5);
    ASSERT_NE(indexed, nullptr);
    // Five 32-bit words, the argument layout of an indexed indirect draw. The non-indexed form
    // below has four words and takes 16 bytes.
    EXPECT_EQ(indexed->span, 20U);
    const auto* non_indexed = struct_with(*module, "vertex_count", 4);
    ASSERT_NE(non_indexed, nullptr);
    EXPECT_EQ(non_indexed->span, 16U);
    const auto* gpu_metadata = struct_with(*module, "mesh_index", 3);
    ASSERT_NE(gpu_metadata, nullptr);
    // Three words in both variants: an atomic 32-bit integer is as large as a plain one, so the
    // define changes how the counts are accessed and not where they lie.
    EXPECT_EQ(gpu_metadata->span, 12U);
    // The mesh index stays plain in both variants, while the early and late instance counts after
    // it follow the define.
    EXPECT_FALSE(is_atomic(*module, gpu_metadata->members[0]));
    EXPECT_EQ(is_atomic(*module, gpu_metadata->members[1]), atomic);
    EXPECT_EQ(is_atomic(*module, gpu_metadata->members[2]), atomic);
    const auto* batch_set = struct_with(*module, "indirect_parameters_count", 2);
    ASSERT_NE(batch_set, nullptr);
    // The batch set's count is atomic whatever the define says, as the user shader always raises
    // it with atomicAdd to claim a slot.
    EXPECT_TRUE(is_atomic(*module, batch_set->members[0]));
  }
}

}  // namespace kelvra_render::experimental::occlusion_culling::occlusion_culling_test
