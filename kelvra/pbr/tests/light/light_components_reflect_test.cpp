/*
 * Checks how three component types that hold lists of visible entities behave under reflection,
 * where they appear as structs without fields. One template runs the same checks on a filled
 * sample of each type: paths, field access, building, comparing, cloning, applying and setting.
 * The remaining tests take the same types through the start-up registry, the component record that
 * acts on worlds, and the text reader. A theme runs through them all: whatever goes through the
 * reflected form loses the lists or leaves them untouched, while a reflected clone and setting a
 * boxed value work on the whole value.
 */
#include "kelvra_pbr/reflect/light_components.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/light/extracted.hpp"

#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace light_components_reflect_test {

using kelvra_ecs::Entity;
using kelvra_pbr::components::RenderCascadesVisibleEntities;
using kelvra_pbr::components::RenderCubemapVisibleEntities;
using kelvra_pbr::components::RenderVisibleMeshEntities;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::type_id_of;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using kelvra_render::MainEntity;
using platform::testing::panic_text;

// The second pair has the placeholder as its first entity, so the debug text has to show both an
// ordinary entity and the named constant.
RenderVisibleMeshEntities seen_meshes() {
  RenderVisibleMeshEntities out;
  out.entities = {{Entity::from_index(7), MainEntity{Entity::from_index(2)}},
                  {kelvra_ecs::PLACEHOLDER, MainEntity{Entity::from_index(3)}}};
  return out;
}

// A struct source naming the field that reflection does not show.
DynamicStruct naming_the_list() {
  // Both names are real members of the tested types, but the values are a number and a bool, which
  // could not fill a list. A successful conversion or apply therefore shows that the fields were
  // ignored, not read.
  DynamicStruct out;
  out.insert("entities", 1U);
  out.insert("data", true);
  return out;
}

// A source of another reflection kind, used wherever a refusal is expected.
DynamicList a_list() {
  DynamicList out;
  out.push(1U);
  return out;
}

// The text of the panic raised when a failed apply is unwrapped: the shared message, a colon and
// the debug form of the error.
std::string unwrap_failure(std::string_view debug) {
  return std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE) + ": " + std::string(debug);
}

// The three lists are empty structs to reflection; only a clone carries their contents.
template <class T>
void check_light_list(const T& sample, std::string_view ident, std::string_view debug) {
  // The trace names the type in a failure, since the same lines run for three types.
  SCOPED_TRACE(std::string(ident));
  using Path = kelvra_reflect::TypePath<T>;
  EXPECT_EQ(Path::type_path(), "kelvra_pbr::components::" + std::string(ident));
  EXPECT_EQ(Path::short_type_path(), ident);
  EXPECT_EQ(Path::type_ident(), std::optional<std::string_view>(ident));
  EXPECT_EQ(Path::crate_name(), std::optional<std::string_view>("kelvra_pbr"));
  EXPECT_EQ(Path::module_path(), std::optional<std::string_view>("kelvra_pbr::components"));

  // This view borrows the sample and is used down to the end of the function, so later steps that
  // change something work on copies.
  const auto ref = as_partial_reflect(sample);
  const kelvra_reflect::StructInfo* info = kelvra_reflect::Typed<T>::type_info().as_struct();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->field_names().empty());
  const auto fields = kelvra_reflect::as_struct(ref);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->field_len(), 0U);
  // Looking up a member by its C++ name finds nothing, although the type has it. Index 0 is
  // already out of range.
  EXPECT_FALSE(fields->field("entities").has_value());
  EXPECT_FALSE(fields->field("data").has_value());
  EXPECT_FALSE(fields->field_at(0).has_value());
  EXPECT_FALSE(fields->name_at(0).has_value());

  // Built as the empty value from any struct, from nothing else.
  EXPECT_EQ(FromReflect<T>::from_reflect(naming_the_list().as_partial()), std::optional(T{}));
  // Even the filled sample itself comes back empty, because building goes through the reflected
  // fields and there are none to carry the lists.
  EXPECT_EQ(FromReflect<T>::from_reflect(as_partial_reflect(sample)), std::optional(T{}));
  // This source has no fields either, yet it is refused: the kind decides, not the emptiness.
  EXPECT_EQ(FromReflect<T>::from_reflect(DynamicTupleStruct().as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<T>::from_reflect(as_partial_reflect(a_list())), std::nullopt);

  // Equal to anything that reflects as a struct without fields, whatever the lists hold.
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(T{})), std::optional(true));
  // The cascades type is a different type from the sample in two of the three runs and still
  // compares equal, so neither the type nor the contents count here.
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(RenderCascadesVisibleEntities{})), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(DynamicStruct().as_partial()), std::optional(true));
  // The two fields in the source are enough to make it unequal. A list gives false as well, not an
  // empty optional, so the comparison does reach an answer.
  EXPECT_EQ(ref.reflect_partial_eq(naming_the_list().as_partial()), std::optional(false));
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(a_list())), std::optional(false));
  // Without a reflected hash these values cannot be hashed through reflection.
  EXPECT_FALSE(ref.reflect_hash().has_value());

  // The clone is a full copy with storage of its own; the dynamic form is an empty struct naming
  // the type.
  T original = sample;
  auto clone = kelvra_reflect::reflect_clone_and_take<T>(as_partial_reflect(original));
  ASSERT_TRUE(clone.has_value());
  // Emptying the source after cloning proves that the clone does not share its lists with it.
  original = T{};
  EXPECT_EQ(*clone, sample);
  const kelvra_reflect::PartialReflectBox dynamic = ref.to_dynamic();
  ASSERT_TRUE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(kelvra_reflect::as_struct(dynamic.as_ref())->field_len(), 0U);
  // The dynamic struct is a stand-alone value without fields, but it still knows which type it
  // represents.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info()->type_id(), type_id_of<T>());

  // Applying a struct changes nothing; any other kind is refused and changes nothing either.
  T target = sample;
  // The source names two fields the target does not show to reflection, and the call still
  // succeeds with the target as it was.
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(naming_the_list().as_partial()));
  as_partial_reflect_mut(target).apply(DynamicStruct().as_partial());
  EXPECT_EQ(target, sample);
  // The try form hands back the error as a value, naming the source's kind first and the target's
  // second.
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(target).try_apply(as_partial_reflect(a_list())));
  EXPECT_EQ(kinds.from_kind, ReflectKind::List);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
  // The plain form panics on the same mismatch, so its text is compared with the unwrapped error.
  // The target is checked afterwards to be unchanged by both attempts.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(target).apply(as_partial_reflect(a_list())); }),
            unwrap_failure("MismatchedKinds { from_kind: List, to_kind: Struct }"));
  EXPECT_EQ(target, sample);

  // Set takes only a boxed value of the same type.
  EXPECT_TRUE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(T{})));
  EXPECT_EQ(target, T{});
  // A boxed number is refused by its type, and the refusal is reported in the result instead of by
  // a panic.
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(7U)));

  // Debug output is not built from the reflected fields: the expected texts of the first two types
  // spell out the hidden lists.
  EXPECT_EQ(debug_of(ref), debug);
}

TEST(LightListsReflect, ShowNoFieldsButCloneTheirLists) {
  check_light_list(
      seen_meshes(), "RenderVisibleMeshEntities",
      "RenderVisibleMeshEntities { entities: [(7v0, MainEntity(2v0)), (PLACEHOLDER, MainEntity(3v0))] }");
  RenderCubemapVisibleEntities cubemap;
  // Filling face 1 and leaving the other five empty lets the debug text show both the number of
  // faces and their order.
  cubemap.data[1] = seen_meshes();
  check_light_list(
      cubemap, "RenderCubemapVisibleEntities",
      "RenderCubemapVisibleEntities { data: [RenderVisibleMeshEntities { entities: [] }, "
      "RenderVisibleMeshEntities { entities: [(7v0, MainEntity(2v0)), (PLACEHOLDER, "
      "MainEntity(3v0))] }, RenderVisibleMeshEntities { entities: [] }, RenderVisibleMeshEntities { "
      "entities: [] }, RenderVisibleMeshEntities { entities: [] }, RenderVisibleMeshEntities { "
      "entities: [] }] }");
  RenderCascadesVisibleEntities cascades;
  // One view has two cascades, the second of them empty, and the other view has none. The expected
  // debug text is the bare type path, so it does not depend on the order of the map's entries.
  cascades.entities[Entity::from_index(8)] = {seen_meshes(), RenderVisibleMeshEntities{}};
  cascades.entities[Entity::from_index(9)] = {};
  check_light_list(cascades, "RenderCascadesVisibleEntities",
                   "kelvra_pbr::components::RenderCascadesVisibleEntities");
}

// Start-up registration files the three lists with four records each, and nothing of the light
// records or the light resources.
TEST(LightListsReflect, StartUpRegistersTheListsAndNoLightRecord) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  // The write access is kept for the whole test, because the last step registers types again
  // through it.
  auto registry = types.write();
  struct Row {
    kelvra_reflect::TypeId id;
    std::string_view ident;
  };
  for (const Row& row : std::vector<Row>{
           {type_id_of<RenderVisibleMeshEntities>(), "RenderVisibleMeshEntities"},
           {type_id_of<RenderCubemapVisibleEntities>(), "RenderCubemapVisibleEntities"},
           {type_id_of<RenderCascadesVisibleEntities>(), "RenderCascadesVisibleEntities"},
       }) {
    SCOPED_TRACE(std::string(row.ident));
    const kelvra_reflect::TypeRegistration* registration = registry->get(row.id);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->type_path(), "kelvra_pbr::components::" + std::string(row.ident));
    // Comparing pointers shows that the short name leads to the very same registration as the type
    // id.
    EXPECT_EQ(registry->get_with_short_type_path(row.ident), registration);
    // Together with the four checks below this leaves no room for a further record: four in total,
    // and these are the four.
    EXPECT_EQ(registration->len(), 4U);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
  }

  // The default through the registry: six empty faces, never fewer.
  const auto* cubemap_default =
      registry->get_type_data<kelvra_reflect::ReflectDefault>(type_id_of<RenderCubemapVisibleEntities>());
  ASSERT_NE(cubemap_default, nullptr);
  // The default arrives as a boxed reflected value, and taking it out succeeds only if the box
  // holds exactly this type.
  auto faces = kelvra_reflect::take<RenderCubemapVisibleEntities>(cubemap_default->create_default());
  ASSERT_TRUE(faces.has_value());
  EXPECT_EQ(faces->data.size(), 6U);
  for (const RenderVisibleMeshEntities& face : faces->data) EXPECT_TRUE(face.entities.empty());

  namespace light = kelvra_pbr::render::light;
  for (const Row& row : std::vector<Row>{
           {type_id_of<light::ExtractedPointLight>(), "ExtractedPointLight"},
           {type_id_of<light::ExtractedDirectionalLight>(), "ExtractedDirectionalLight"},
           {type_id_of<light::ViewLightsUniformOffset>(), "ViewLightsUniformOffset"},
           {type_id_of<light::LightMeta>(), "LightMeta"},
           {type_id_of<light::ShadowSamplers>(), "ShadowSamplers"},
       }) {
    // Lookups by id, full path and short path must all miss, so that a registration under another
    // key would not go unnoticed.
    SCOPED_TRACE(std::string(row.ident));
    EXPECT_EQ(registry->get(row.id), nullptr);
    EXPECT_EQ(registry->get_with_type_path("kelvra_pbr::render::light::" + std::string(row.ident)), nullptr);
    EXPECT_EQ(registry->get_with_short_type_path(row.ident), nullptr);
  }

  // Registering a type that is already present must not add an entry, so the size stays the same
  // after both calls.
  const std::size_t before = registry->len();
  registry->register_type<RenderVisibleMeshEntities>();
  registry->register_type<RenderCascadesVisibleEntities>();
  EXPECT_EQ(registry->len(), before);
}

// The component record builds, applies and copies through the reflected form, which holds no lists.
TEST(LightListsReflect, ComponentRecordInsertsEmptyListsAndKeepsPresentOnes) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_derived_types();
  // The record is a reference into the registry, which therefore has to outlive all the uses
  // below. The pointer is dereferenced without a check, so the derived types must be registered
  // first.
  const auto& record =
      *registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(type_id_of<RenderVisibleMeshEntities>());

  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut bare = world.spawn_empty();
  // The entity lacks the component, so the record builds one from the source. As in the template,
  // the named fields are ignored and the result is the empty value.
  record.insert(bare, naming_the_list().as_partial(), registry);
  ASSERT_NE(bare.get<RenderVisibleMeshEntities>(), nullptr);
  EXPECT_EQ(*bare.get<RenderVisibleMeshEntities>(), RenderVisibleMeshEntities{});

  kelvra_ecs::EntityWorldMut light = world.spawn(seen_meshes());
  // Here the component is present and filled, and applying a struct leaves its lists alone.
  record.apply(light.as_mutable(), naming_the_list().as_partial());
  EXPECT_EQ(*light.get<RenderVisibleMeshEntities>(), seen_meshes());
  EXPECT_EQ(panic_text([&] { record.apply(light.as_mutable(), as_partial_reflect(a_list())); }),
            unwrap_failure("MismatchedKinds { from_kind: List, to_kind: Struct }"));
  // The panic comes before the component is altered, so its lists are still whole.
  EXPECT_EQ(*light.get<RenderVisibleMeshEntities>(), seen_meshes());

  kelvra_ecs::World destination;
  // The target entity is spawned before the copy, which is given its id and adds the component to
  // it.
  const Entity copied = destination.spawn_empty().id();
  record.copy(world, destination, light.id(), copied, registry);
  ASSERT_NE(destination.get<RenderVisibleMeshEntities>(copied), nullptr);
  // The source entity is filled but its copy is empty: the record carries the component over
  // through its reflected form and not by cloning it.
  EXPECT_EQ(*destination.get<RenderVisibleMeshEntities>(copied), RenderVisibleMeshEntities{});
}

// Scene text sees an empty struct: "()" reads, anything with content or broken is a clear error.
TEST(LightListsReflect, SceneTextReadsTheEmptyStructAndRefusesTheRest) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_derived_types();
  // These three strings are large on purpose: 10000 open brackets, a name of 100000 letters and
  // 50000 nested lists that are not closed. The reader has to answer with an error instead of
  // running out of stack. They are declared outside the loop because the views in the text list
  // point into them.
  const std::string deep(10000, '(');
  const std::string long_name(100000, 'R');
  const std::string many = "(entities: [" + std::string(50000, '[') + "])";
  for (const kelvra_reflect::TypeId id :
       {type_id_of<RenderVisibleMeshEntities>(), type_id_of<RenderCubemapVisibleEntities>(),
        type_id_of<RenderCascadesVisibleEntities>()}) {
    const kelvra_reflect::TypeRegistration& registration = *registry.get(id);
    SCOPED_TRACE(std::string(registration.type_path()));
    auto empty = kelvra_reflect::read_reflect_text("()", registration, registry);
    ASSERT_TRUE(empty.has_value()) << empty.error().to_string();
    // The result is compared as a struct without fields, which fits all three types in the loop.
    EXPECT_EQ(empty->as_ref().reflect_partial_eq(DynamicStruct().as_partial()), std::optional(true));
    // Text is stricter than a dynamic struct: "(entities: [])" names a real member with a fitting
    // value and is refused, whereas a struct source with that name is accepted. The bare type
    // name, the quoted brackets and the empty text fail too.
    for (std::string_view text : std::vector<std::string_view>{
             "", "(", ")", "[]", "(entities: [])", "(data: [(entities: [])])", "(entities: {})",
             "RenderVisibleMeshEntities", "(1)", "\"()\"", deep, long_name, many}) {
      // Cut to 24 characters so that a failure on one of the huge inputs does not print all of it.
      SCOPED_TRACE(std::string(text.substr(0, 24)));
      auto result = kelvra_reflect::read_reflect_text(text, registration, registry);
      ASSERT_FALSE(result.has_value());
      // The error must also have a text, so a refusal cannot be silent.
      EXPECT_FALSE(result.error().to_string().empty());
    }
  }
}

}  // namespace light_components_reflect_test
