/*
 * Pins down the Camera component from two sides: as a component in a World, with its defaults,
 * required components and cloning, and as a reflected struct that is copied, patched, compared,
 * printed and read from text. Camera has nine fields, but reflection lists seven; computed and
 * output_mode are left out. Many tests therefore set those two to unusual values and check whether
 * they survive: they do in a clone and in the debug text, but not in a dynamic copy, and patches
 * cannot reach them. The reflected insert test joins both sides by adding a camera to an entity
 * through the type registry.
 */
#include "kelvra_camera/camera/camera.hpp"
#include "kelvra_camera/camera/camera_reflect.hpp"

#include "kelvra_camera/camera/exposure.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/components.hpp>

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace camera_test {

using kelvra_camera::camera::Camera;
using kelvra_camera::camera::CameraMainTextureUsages;
using kelvra_camera::camera::CameraOutputMode;
using kelvra_camera::camera::ComputedCameraValues;
using kelvra_camera::camera::RenderTarget;
using kelvra_camera::camera::RenderTargetInfo;
using kelvra_camera::camera::SubCameraView;
using kelvra_camera::camera::Viewport;
using kelvra_camera::clear_color::ClearColorConfig;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::visibility::Visibility;
using kelvra_camera::visibility::VisibleEntities;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::as_struct;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicVariant;
using kelvra_reflect::FromReflect;
using kelvra_reflect::isize;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectDefault;
using kelvra_reflect::ReflectFromPtr;
using kelvra_reflect::ReflectFromReflect;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::StructRef;
using kelvra_reflect::type_id_of;
using kelvra_reflect::TypeRegistration;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::usize;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using platform::testing::panic_text;

// Maps an entity to itself and drops recorded mappings. The clone context needs a mapper, and
// Camera is cloned here without any entity being renamed.
class IdentityMapper final : public kelvra_ecs::EntityMapper {
 public:
  Entity get_mapped(Entity source) override { return source; }
  void set_mapped(Entity, Entity) override {}
};

}  // namespace camera_test

using namespace camera_test;

TEST(Camera, DefaultValue) {
  const Camera camera;
  EXPECT_FALSE(camera.viewport.has_value());
  EXPECT_EQ(camera.order, 0);
  EXPECT_TRUE(camera.is_active);
  EXPECT_EQ(camera.computed.clip_from_view, vecmath::Mat4::IDENTITY);
  EXPECT_FALSE(camera.computed.target_info.has_value());
  EXPECT_FALSE(camera.computed.old_viewport_size.has_value());
  EXPECT_FALSE(camera.computed.old_sub_camera_view.has_value());
  EXPECT_EQ(camera.target, RenderTarget(RenderTarget::Window{kelvra_window::window::WindowRef::Primary{}}));
  // get_if gives null when another alternative is active, so the assertion has to come before
  // write is dereferenced.
  const auto* write = std::get_if<CameraOutputMode::Write>(&camera.output_mode);
  ASSERT_NE(write, nullptr);
  EXPECT_FALSE(write->blend_state.has_value());
  EXPECT_EQ(write->clear_color, ClearColorConfig(ClearColorConfig::Default{}));
  EXPECT_TRUE(camera.msaa_writeback);
  EXPECT_EQ(camera.clear_color, ClearColorConfig(ClearColorConfig::Default{}));
  EXPECT_FALSE(camera.sub_camera_view.has_value());
}

TEST(Camera, ComponentFactsAndRequiredComponentsInOrder) {
  World world;
  const kelvra_ecs::ComponentId id = world.register_component<Camera>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
  EXPECT_TRUE(info.is_mutable());
  EXPECT_TRUE(info.hooks().empty());
  // A custom clone function is what EntityCloneCopiesComputedValuesAndOutputMode calls by hand;
  // with another clone behaviour that call would have nothing to run.
  EXPECT_TRUE(info.clone_behavior().is_custom());

  std::vector<kelvra_ecs::ComponentId> direct;
  // The direct list holds what Camera itself asks for. GlobalTransform, which also arrives on a
  // spawned camera, is missing from it because it comes in through another required component.
  for (const auto& [required, _] : info.required_components().direct()) direct.push_back(required);
  // These types are already known to the world through Camera, so registering them again just
  // returns their ids. The vectors are compared element by element, so a changed order of
  // requirements fails too.
  const std::vector<kelvra_ecs::ComponentId> expected = {
      world.register_component<Frustum>(), world.register_component<CameraMainTextureUsages>(),
      world.register_component<VisibleEntities>(), world.register_component<Transform>(),
      world.register_component<Visibility>()};
  EXPECT_EQ(direct, expected);
}

TEST(Camera, AloneBringsACompleteCamera) {
  World world;
  const Entity entity = world.spawn(Camera{}).id();
  auto ref = world.entity(entity);
  ASSERT_NE(ref.get<Frustum>(), nullptr);
  EXPECT_EQ(*ref.get<Frustum>(), Frustum{});
  ASSERT_NE(ref.get<CameraMainTextureUsages>(), nullptr);
  // Compared as a raw number: 21 is 16 + 4 + 1, so three bits must be set and no others.
  EXPECT_EQ(static_cast<unsigned>(ref.get<CameraMainTextureUsages>()->field0), 21U);
  ASSERT_NE(ref.get<VisibleEntities>(), nullptr);
  EXPECT_TRUE(ref.get<VisibleEntities>()->entities.empty());
  ASSERT_NE(ref.get<Transform>(), nullptr);
  EXPECT_EQ(*ref.get<Transform>(), Transform{});
  ASSERT_NE(ref.get<Visibility>(), nullptr);
  EXPECT_EQ(*ref.get<Visibility>(), Visibility::Inherited);
  // Requirements of the required components come along.
  EXPECT_TRUE(ref.contains<GlobalTransform>());
}

TEST(Camera, ComponentsTheEntityHasAreKept) {
  World world;
  const Transform placed = Transform::from_xyz(1.0F, 2.0F, 3.0F);
  // Both values differ from what a camera would bring, an identity Transform and Inherited. If
  // inserting the camera overwrote them, the checks below would notice.
  const Entity entity = world.spawn(std::make_tuple(placed, Visibility(Visibility::Hidden))).id();
  world.entity_mut(entity).insert(Camera{});
  EXPECT_EQ(*world.entity(entity).get<Transform>(), placed);
  EXPECT_EQ(*world.entity(entity).get<Visibility>(), Visibility::Hidden);
  // The entity had no Frustum, so this one is still filled in: requirements are decided per
  // component, not all or nothing.
  EXPECT_EQ(*world.entity(entity).get<Frustum>(), Frustum{});
}

TEST(Camera, EntityCloneCopiesComputedValuesAndOutputMode) {
  World world;
  Camera camera;
  camera.order = 3;
  // Both target_info and output_mode lie outside the reflected fields. A clone made through
  // reflection would reset them, and the final comparison would fail.
  camera.computed.target_info = RenderTargetInfo{{640, 480}, 2.0F};
  camera.output_mode = CameraOutputMode::Skip{};

  const kelvra_ecs::ComponentId id = world.register_component<Camera>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  IdentityMapper mapper;
  // Holds what the clone function writes until drain hands it out, so the copy can be examined
  // without spawning a target entity.
  kelvra_ecs::PendingComponents pending;
  kelvra_ecs::EntityCloneState state;
  // Describes a clone from entity 0 to entity 1. The world has spawned neither; the indices just
  // fill the source and target slots of the context.
  kelvra_ecs::ComponentCloneCtx ctx(id, info, Entity::from_index(0), Entity::from_index(1), pending,
                                    world.entities(), mapper, state);
  // Runs the component's own clone function directly. The source is passed as a plain pointer, so
  // it must really point to a Camera, the type that info describes.
  info.clone_behavior().custom(&camera, ctx);
  std::optional<Camera> copy;
  // The callback gets untyped storage and takes over the object in it. Moving from it leaves a
  // live Camera behind, so its destructor is called by hand, once, after the move.
  pending.drain([&](kelvra_ecs::ComponentId, void* written) {
    auto* typed = static_cast<Camera*>(written);
    copy.emplace(std::move(*typed));
    typed->~Camera();
  });
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, camera);
}

// ---- Reflection ----

TEST(CameraReflect, PathsFieldsAndRegistration) {
  const Camera camera;
  const PartialReflectRef value = as_partial_reflect(camera);
  EXPECT_EQ(value.type_path(), "kelvra_camera::camera::Camera");
  EXPECT_EQ(value.short_type_path(), "Camera");
  EXPECT_EQ(value.type_ident(), std::optional<std::string_view>("Camera"));
  EXPECT_EQ(value.module_path(), std::optional<std::string_view>("kelvra_camera::camera"));
  EXPECT_EQ(value.crate_name(), std::optional<std::string_view>("kelvra_camera"));
  ASSERT_EQ(value.reflect_kind(), ReflectKind::Struct);

  // as_struct yields an optional that is dereferenced at once; the assertion on the kind just
  // above is what makes that valid.
  const StructRef fields = *as_struct(value);
  // The order counts as well as the names, since name_at and field_at address fields by position.
  const std::vector<std::string> names = {"viewport",       "order",       "is_active",      "target",
                                          "msaa_writeback", "clear_color", "sub_camera_view"};
  ASSERT_EQ(fields.field_len(), names.size());
  for (usize i = 0; i < names.size(); ++i)
    EXPECT_EQ(fields.name_at(i), std::optional<std::string_view>(names[i]));
  // Valid positions are 0 to 6, so 7 is the first one past the end and must give an empty result.
  EXPECT_FALSE(fields.field_at(7).has_value());
  EXPECT_FALSE(fields.field("computed").has_value());
  EXPECT_FALSE(fields.field("output_mode").has_value());
  EXPECT_EQ(fields.field("order")->type_path(), "isize");
  EXPECT_EQ(value.reflect_hash(), std::nullopt);

  // Starts from an empty registry so that the entries found below can only come from registering
  // Camera.
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<Camera>();
  const TypeRegistration& registration = *registry.get(type_id_of<Camera>());
  // The count matches the four checks that follow, so an additional piece of type data on Camera
  // makes this line fail.
  EXPECT_EQ(registration.len(), 4U);
  EXPECT_TRUE(registration.contains<ReflectFromPtr>());
  EXPECT_TRUE(registration.contains<ReflectFromReflect>());
  EXPECT_TRUE(registration.contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(registration.contains<ReflectDefault>());
  // Registration goes down through the fields and further into the optionals: Viewport is found on
  // its own besides the Option that wraps it.
  for (std::string_view path :
       {"std::Option<kelvra_camera::camera::Viewport>", "isize", "bool",
        "kelvra_camera::camera::RenderTarget", "kelvra_camera::clear_color::ClearColorConfig",
        "std::Option<kelvra_camera::camera::SubCameraView>", "kelvra_camera::camera::Viewport",
        "kelvra_camera::camera::SubCameraView"}) {
    EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
  // Registering again changes nothing.
  const usize before = registry.len();
  registry.register_type<Camera>();
  EXPECT_EQ(registry.len(), before);
  // The start-up list registers the camera with everything else.
  TypeRegistry derived;
  derived.register_derived_types();
  EXPECT_NE(derived.get(type_id_of<Camera>()), nullptr);
}

TEST(CameraReflect, DebugTextShowsAllNineFields) {
  // The text includes computed and output_mode, which the reflected field list lacks, and starts
  // with the short name Camera. It is therefore not put together from the reflected fields.
  EXPECT_EQ(debug_of(as_partial_reflect(Camera{})),
            "Camera { viewport: None, order: 0, is_active: true, computed: ComputedCameraValues { "
            "clip_from_view: Mat4 { x_axis: Vec4(1.0, 0.0, 0.0, 0.0), y_axis: Vec4(0.0, 1.0, 0.0, 0.0), "
            "z_axis: Vec4(0.0, 0.0, 1.0, 0.0), w_axis: Vec4(0.0, 0.0, 0.0, 1.0) }, target_info: None, "
            "old_viewport_size: None, old_sub_camera_view: None }, target: Window(Primary), output_mode: "
            "Write { blend_state: None, clear_color: Default }, msaa_writeback: true, clear_color: Default, "
            "sub_camera_view: None }");

  Camera camera;
  camera.computed.target_info = RenderTargetInfo{{640, 480}, 1.5F};
  camera.computed.old_viewport_size = vecmath::UVec2{320, 240};
  camera.output_mode =
      CameraOutputMode::Write{platform::gpu::BlendState::alpha_blending(), ClearColorConfig::None{}};
  // The checks below look for fragments of this text rather than the whole, and print all of it on
  // failure.
  const std::string text = debug_of(as_partial_reflect(camera));
  EXPECT_NE(
      text.find("target_info: Some(RenderTargetInfo { physical_size: UVec2(640, 480), scale_factor: 1.5 })"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("old_viewport_size: Some(UVec2(320, 240))"), std::string::npos) << text;
  EXPECT_NE(
      text.find("output_mode: Write { blend_state: Some(BlendState { color: BlendComponent { src_factor: "
                "SrcAlpha, dst_factor: OneMinusSrcAlpha, operation: Add }, alpha: BlendComponent { "
                "src_factor: One, dst_factor: OneMinusSrcAlpha, operation: Add } }), clear_color: None }"),
      std::string::npos)
      << text;
  camera.output_mode = CameraOutputMode::Skip{};
  // The search string runs on into the next field name, which proves that Skip is printed bare,
  // without braces or a payload.
  EXPECT_NE(debug_of(as_partial_reflect(camera)).find("output_mode: Skip, msaa_writeback"),
            std::string::npos);
}

TEST(CameraReflect, FromReflectStartsFromTheDefault) {
  // With no fields at all, a full default camera comes back rather than an empty optional.
  const DynamicStruct empty;
  EXPECT_EQ(FromReflect<Camera>::from_reflect(empty.as_partial()), std::optional(Camera{}));

  // A field that does not convert keeps its default; unknown names are ignored.
  DynamicStruct mixed;
  // A float is not turned into an integer: order stays at 0 and does not become 2.
  mixed.insert("order", 2.5F);
  mixed.insert("is_active", false);
  // Treated like any unknown name, since computed is not a reflected field. The type of the value
  // does not matter.
  mixed.insert("computed", 1.0F);
  // The field is an optional, so the value is wrapped in one to match its type.
  mixed.insert("sub_camera_view", std::optional<SubCameraView>(SubCameraView{{8, 8}, {1.0F, 2.0F}, {4, 4}}));
  const std::optional<Camera> built = FromReflect<Camera>::from_reflect(mixed.as_partial());
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->order, 0);
  EXPECT_FALSE(built->is_active);
  ASSERT_TRUE(built->sub_camera_view.has_value());
  EXPECT_EQ(built->sub_camera_view->offset, (vecmath::Vec2{1.0F, 2.0F}));
  EXPECT_EQ(built->computed, ComputedCameraValues{});

  // Not a struct: no camera.
  EXPECT_EQ(FromReflect<Camera>::from_reflect(DynamicEnum("Skip", DynamicVariant()).as_partial()),
            std::nullopt);
  EXPECT_EQ(FromReflect<Camera>::from_reflect(as_partial_reflect(3.0F)), std::nullopt);
}

// A field of an enum type naming a variant the type lacks, as values built in code may: the
// conversion never stops.
TEST(CameraReflect, FromReflectOfAnUnknownVariantOfAnEnumFieldNeverStops) {
  // The last two fields are optionals, which are reflected as enums too, so a variant name they
  // lack has to be handled for them as well.
  for (const char* field : {"target", "clear_color", "viewport", "sub_camera_view"}) {
    DynamicStruct value;
    value.insert(field, DynamicEnum("Screen", DynamicVariant()));
    // panic_text returns this marker when the callable finishes normally. The converted value is
    // discarded because the only question here is whether the conversion comes to an end.
    EXPECT_EQ(panic_text([&] { (void)FromReflect<Camera>::from_reflect(value.as_partial()); }), "<no panic>")
        << field;
  }
}

TEST(CameraReflect, DynamicCopyDropsComputedValuesAndCloneKeepsThem) {
  Camera camera;
  camera.order = -4;
  camera.viewport = Viewport{{1, 2}, {30, 40}, {0.0F, 1.0F}};
  camera.target = RenderTarget::None{{16, 9}};
  camera.clear_color = ClearColorConfig::None{};
  camera.computed.target_info = RenderTargetInfo{{800, 600}, 2.0F};
  camera.computed.clip_from_view = vecmath::Mat4::from_scale(vecmath::Vec3{2.0F, 2.0F, 2.0F});
  camera.output_mode = CameraOutputMode::Skip{};

  // The copy is a generic struct, not a Camera, but it remembers which type it stands for, as the
  // type path below shows.
  const PartialReflectBox dynamic = as_partial_reflect(camera).to_dynamic();
  ASSERT_TRUE(dynamic.as_ref().is_dynamic());
  ASSERT_NE(dynamic.as_ref().get_represented_type_info(), nullptr);
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info()->type_path(), "kelvra_camera::camera::Camera");
  const StructRef fields = *as_struct(dynamic.as_ref());
  EXPECT_EQ(fields.field_len(), 7U);
  EXPECT_EQ(fields.field("target")->reflect_kind(), ReflectKind::Enum);
  // The conversion goes all the way down: the nested target is a dynamic enum as well, not a
  // RenderTarget kept inside a dynamic struct.
  EXPECT_TRUE(fields.field("target")->is_dynamic());

  const std::optional<Camera> back = FromReflect<Camera>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(back.has_value());
  // Starts from the source and resets just the two unreflected fields, so the comparison also
  // proves that the other seven came through the round trip intact.
  Camera expected = camera;
  expected.computed = ComputedCameraValues{};
  expected.output_mode = CameraOutputMode{};
  EXPECT_EQ(*back, expected);

  // In contrast to to_dynamic, this gives a real Camera. The downcast works for that reason, and
  // full equality includes computed and output_mode.
  auto clone = as_partial_reflect(camera).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  const Camera* cloned = clone->as_ref().downcast_ref<Camera>();
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(*cloned, camera);
}

TEST(CameraReflect, TryApplyTakesNamedFieldsOnly) {
  Camera camera;
  // A non-default computed value, so that a patch which rebuilt the camera instead of changing
  // single fields would be noticed.
  camera.computed.target_info = RenderTargetInfo{{1, 1}, 1.0F};
  const Camera before = camera;

  DynamicStruct inactive;
  inactive.insert("is_active", false);
  ASSERT_TRUE(as_partial_reflect_mut(camera).try_apply(inactive.as_partial()));
  Camera expected = before;
  expected.is_active = false;
  EXPECT_EQ(camera, expected);

  // Neither value could go into its C++ member by accident: the names are skipped before any type
  // is looked at, so the patch reports success and changes nothing.
  DynamicStruct computed;
  computed.insert("computed", 5.0F);
  computed.insert("output_mode", DynamicEnum("Skip", DynamicVariant()));
  ASSERT_TRUE(as_partial_reflect_mut(camera).try_apply(computed.as_partial()));
  EXPECT_EQ(camera, expected);

  DynamicList list;
  list.push(1.0F);
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(camera).try_apply(as_partial_reflect(list)));
  EXPECT_EQ(kinds.from_kind, ReflectKind::List);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
  EXPECT_EQ(camera, expected);

  // Fields are applied in the source's order; the first error stops, earlier fields stay applied.
  DynamicStruct partly;
  partly.insert("order", isize{9});
  partly.insert("msaa_writeback", 1.0F);
  partly.insert("is_active", true);
  const auto types =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(camera).try_apply(partly.as_partial()));
  EXPECT_EQ(types.from_type, "f32");
  EXPECT_EQ(types.to_type, "bool");
  EXPECT_EQ(camera.order, 9);
  EXPECT_FALSE(camera.is_active);

  // The error from the enum field travels up through the camera, and the field keeps its old
  // target.
  DynamicStruct unknown_target;
  unknown_target.insert("target", DynamicEnum("Screen", DynamicVariant()));
  const auto variant = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(camera).try_apply(unknown_target.as_partial()));
  EXPECT_EQ(variant.variant_name, "Screen");
  EXPECT_EQ(camera.target, before.target);

  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(camera).apply(as_partial_reflect(list)); }).empty(),
            false);
}

TEST(CameraReflect, PartialEqualityComparesSevenNamedFields) {
  Camera camera;
  camera.computed.target_info = RenderTargetInfo{{1, 1}, 1.0F};
  const PartialReflectRef value = as_partial_reflect(camera);
  // Computed values take no part.
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(Camera{})), std::optional(true));
  const PartialReflectBox dynamic = value.to_dynamic();
  // Dynamic values are accepted as equal here: the comparison goes by field name and value and
  // does not ask for the same concrete type.
  EXPECT_EQ(value.reflect_partial_eq(dynamic.as_ref()), std::optional(true));

  Camera ordered;
  ordered.order = 1;
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(ordered)), std::optional(false));

  // Six fields, or seven with a name the camera lacks: unequal.
  DynamicStruct six;
  DynamicStruct renamed;
  const StructRef fields = *as_struct(dynamic.as_ref());
  for (usize i = 0; i < 6; ++i) {
    // The two structs own their fields, so a separate dynamic copy is made for each.
    six.insert_boxed(*fields.name_at(i), fields.field_at(i)->to_dynamic());
    renamed.insert_boxed(*fields.name_at(i), fields.field_at(i)->to_dynamic());
  }
  renamed.insert("computed", false);
  EXPECT_EQ(value.reflect_partial_eq(six.as_partial()), std::optional(false));
  EXPECT_EQ(value.reflect_partial_eq(renamed.as_partial()), std::optional(false));
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(1.0F)), std::optional(false));
}

TEST(CameraReflect, ReflectedInsertBringsTheRequiredComponents) {
  TypeRegistry registry;
  // Fills the registry with the types from the start-up list, Camera among them; without that the
  // lookup of ReflectComponent below would find nothing.
  registry.register_derived_types();
  World world;
  const Entity entity = world.spawn_empty().id();
  DynamicStruct value;
  // Only one of the seven fields is given. The insert still has to produce a complete camera from
  // it.
  value.insert("order", isize{5});
  const auto* component = registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(type_id_of<Camera>());
  ASSERT_NE(component, nullptr);
  auto mut = world.entity_mut(entity);
  // The component is reached through its type data, so the value stays untyped up to this call.
  // Required components must follow just as they do for a typed insert.
  component->insert(mut, value.as_partial(), registry);
  // Looks the entity up again after the insert, so that the checks see the components it has now.
  auto ref = world.entity(entity);
  ASSERT_NE(ref.get<Camera>(), nullptr);
  EXPECT_EQ(ref.get<Camera>()->order, 5);
  EXPECT_TRUE(ref.contains<Frustum>());
  EXPECT_TRUE(ref.contains<CameraMainTextureUsages>());
  EXPECT_TRUE(ref.contains<VisibleEntities>());
  EXPECT_TRUE(ref.contains<Transform>());
  EXPECT_TRUE(ref.contains<Visibility>());
}

TEST(CameraReflect, SceneTextReadsACameraAndRefusesHostileInput) {
  TypeRegistry registry;
  registry.register_type<Camera>();
  const TypeRegistration& camera = *registry.get(type_id_of<Camera>());
  // None appears in three roles here: an empty optional for viewport, a target variant with a
  // size, and a clear color variant without data. The declared type of the field decides which one
  // is meant.
  auto read = kelvra_reflect::read_reflect_text(
      "(viewport: None, order: -2, is_active: false, target: None(size: (8, 6)), msaa_writeback: false, "
      "clear_color: None, sub_camera_view: Some((full_size: (8, 8), offset: (1.0, 2.0), size: (4, 4))))",
      camera, registry);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // The reader returns a reflected value, not a Camera, so this second step is needed to get the
  // typed one.
  const std::optional<Camera> value = FromReflect<Camera>::from_reflect(read->as_ref());
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->order, -2);
  EXPECT_FALSE(value->is_active);
  EXPECT_FALSE(value->msaa_writeback);
  EXPECT_EQ(value->target, RenderTarget(RenderTarget::None{{8, 6}}));
  ASSERT_TRUE(value->sub_camera_view.has_value());
  EXPECT_EQ(value->sub_camera_view->size, (vecmath::UVec2{4, 4}));

  // Nests 10000 brackets. A reader that made one recursive call per bracket without a limit could
  // run out of stack on this.
  const std::string deep = std::string(10000, '(') + std::string(10000, ')');
  // Mixes text that breaks off early, numbers of the wrong type or out of range, unknown variants,
  // a field that reflection does not list, the wrong kind of bracket and extreme nesting.
  const std::vector<std::string> hostile = {
      "",
      "(",
      "(order: ",
      "(order: 1.5)",
      "(order: 99999999999999999999999)",
      "(is_active: maybe)",
      "(target: Screen)",
      "(target: Window(Somewhere))",
      "(viewport: Some((physical_size: (-1, 2))))",
      "(clear_color: Custom(Srgba((red: 1.0",
      "(computed: (clip_from_view: 1.0))",
      "[1, 2, 3]",
      "(order: " + deep + ")",
      deep,
  };
  for (const std::string& text : hostile) {
    auto result = kelvra_reflect::read_reflect_text(text, camera, registry);
    // Both outcomes are allowed. Text that does read must also get through the conversion,
    // whatever that returns; text that does not must come with a non-empty message.
    if (result) {
      (void)FromReflect<Camera>::from_reflect(result->as_ref());
      continue;
    }
    // Prints at most 80 characters of the input, since the deeply nested entries are over 20000
    // characters long.
    EXPECT_FALSE(result.error().message().empty()) << text.substr(0, 80);
  }
}
