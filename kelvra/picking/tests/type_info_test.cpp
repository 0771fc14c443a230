/*
 * Checks the static descriptions of the picking types: their path texts, their field and variant
 * records, their type parameters, and when those records come into being. The path tests compare
 * what the type itself answers with what a reflected value answers. The record tests walk fields
 * and variants in declared order and look them up by name. The last group checks object identity,
 * so that repeated requests share one record, and runs the build-order checks in a separate
 * process where nothing has been requested yet.
 */
#include <kelvra_picking/kelvra_picking.hpp>
#include <kelvra_picking/reflect/backend.hpp>
#include <kelvra_picking/reflect/events.hpp>
#include <kelvra_picking/reflect/hover.hpp>
#include <kelvra_picking/reflect/input.hpp>
#include <kelvra_picking/reflect/picking.hpp>
#include <kelvra_picking/reflect/pointer.hpp>

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_info.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace kelvra_picking::type_info_test {
namespace {

namespace kr = kelvra_reflect;
using backend::EntityHit;
using backend::EntityHits;
using backend::HitData;
using kelvra_ecs::Entity;
using ::testing::ElementsAre;
using OptionalVec3 = std::optional<vecmath::Vec3>;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;

// The five texts of a type, static and as a reflected value answers them.
struct Paths {
  // The members are views and own no text, so whatever they point to has to outlive the struct.
  // The last three are optional because a tuple has no identifier, crate or module of its own.
  std::string_view full;
  std::string_view short_path;
  std::optional<std::string_view> ident;
  std::optional<std::string_view> crate;
  std::optional<std::string_view> module;
  friend bool operator==(const Paths&, const Paths&) = default;
};

// GoogleTest finds this function by argument-dependent lookup and uses it in failure messages. An
// absent part prints as "-".
void PrintTo(const Paths& p, std::ostream* os) {
  *os << p.full << " | " << p.short_path << " | " << p.ident.value_or("-") << " | " << p.crate.value_or("-")
      << " | " << p.module.value_or("-");
}

template <class T>
Paths static_paths() {
  using P = kr::TypePath<T>;
  return Paths{P::type_path(), P::short_type_path(), P::type_ident(), P::crate_name(), P::module_path()};
}

// Reads the same five texts through a type-erased reference, so a difference from static_paths
// points at the value side and not at the type's own answers.
template <class T>
Paths reflected_paths(const T& value) {
  const kr::PartialReflectRef ref = kr::as_partial_reflect(value);
  return Paths{ref.type_path(), ref.short_type_path(), ref.type_ident(), ref.crate_name(), ref.module_path()};
}

// A non-generic type in module M named I.
Paths named(std::string_view module, std::string_view ident, std::string_view crate) {
  // Holds the joined texts for the rest of the run because Paths keeps only views. A deque does
  // not move existing elements on push_back; in a growing vector the strings would be relocated
  // and short ones, stored inside the string object, would leave earlier views dangling.
  static std::deque<std::string> fulls;
  fulls.push_back(std::string(module) + "::" + std::string(ident));
  // Only the joined path is stored here. The identifier, crate and module are the caller's own
  // views, which is fine for the string literals passed in by these tests.
  return Paths{fulls.back(), ident, ident, crate, module};
}

// Four sources must agree on one type: the static answers, a default-constructed value, the type
// record, and the type entry inside that record. T therefore has to be default constructible.
template <class T>
void expect_picking_paths(std::string_view module, std::string_view ident) {
  SCOPED_TRACE(std::string(ident));
  const Paths expected = named(module, ident, "kelvra_picking");
  EXPECT_EQ(static_paths<T>(), expected);
  EXPECT_EQ(reflected_paths(T{}), expected);
  EXPECT_EQ(kr::type_info<T>().type_path(), expected.full);
  EXPECT_EQ(kr::type_info<T>().ty().short_path(), expected.short_path);
}

// For a type in a nested module such as "kelvra_picking::backend::ray", the crate is still the
// first segment, "kelvra_picking", which the helper fills in for each of these types.
TEST(PickingTypeInfo, PickingTypesAnswerTheirModulePathAndIdentifier) {
  constexpr std::string_view P = "kelvra_picking::pointer";
  expect_picking_paths<pointer::PointerId>(P, "PointerId");
  expect_picking_paths<pointer::PointerLocation>(P, "PointerLocation");
  expect_picking_paths<pointer::Location>(P, "Location");
  expect_picking_paths<pointer::PointerPress>(P, "PointerPress");
  expect_picking_paths<pointer::PointerButton>(P, "PointerButton");
  expect_picking_paths<pointer::PressDirection>(P, "PressDirection");
  expect_picking_paths<pointer::PointerInteraction>(P, "PointerInteraction");
  expect_picking_paths<pointer::PointerInput>(P, "PointerInput");
  expect_picking_paths<pointer::PointerAction>(P, "PointerAction");
  expect_picking_paths<HitData>("kelvra_picking::backend", "HitData");
  expect_picking_paths<backend::PointerHits>("kelvra_picking::backend", "PointerHits");
  expect_picking_paths<backend::ray::RayId>("kelvra_picking::backend::ray", "RayId");
  expect_picking_paths<hover::PickingInteraction>("kelvra_picking::hover", "PickingInteraction");
  expect_picking_paths<hover::Hovered>("kelvra_picking::hover", "Hovered");
  expect_picking_paths<hover::DirectlyHovered>("kelvra_picking::hover", "DirectlyHovered");
  expect_picking_paths<input::PointerInputSettings>("kelvra_picking::input", "PointerInputSettings");
  // The module path has no ':', so the package is all of it.
  expect_picking_paths<Pickable>("kelvra_picking", "Pickable");
  expect_picking_paths<PickingSettings>("kelvra_picking", "PickingSettings");

  constexpr std::string_view E = "kelvra_picking::events";
  expect_picking_paths<events::Over>(E, "Over");
  expect_picking_paths<events::Out>(E, "Out");
  expect_picking_paths<events::Press>(E, "Press");
  expect_picking_paths<events::Release>(E, "Release");
  expect_picking_paths<events::Click>(E, "Click");
  expect_picking_paths<events::Move>(E, "Move");
  expect_picking_paths<events::DragStart>(E, "DragStart");
  expect_picking_paths<events::Drag>(E, "Drag");
  expect_picking_paths<events::DragEnd>(E, "DragEnd");
  expect_picking_paths<events::DragEnter>(E, "DragEnter");
  expect_picking_paths<events::DragOver>(E, "DragOver");
  expect_picking_paths<events::DragLeave>(E, "DragLeave");
  expect_picking_paths<events::DragDrop>(E, "DragDrop");
  expect_picking_paths<events::DragEntry>(E, "DragEntry");
  expect_picking_paths<events::Scroll>(E, "Scroll");
  expect_picking_paths<events::Cancel>(E, "Cancel");
}

TEST(PickingTypeInfo, ForeignAndGenericTypesAnswerTheLandedTexts) {
  // These types come from other libraries, so the crate is passed explicitly instead of going
  // through the picking helper.
  EXPECT_EQ(static_paths<kelvra_window::window::NormalizedWindowRef>(),
            named("kelvra_window::window", "NormalizedWindowRef", "kelvra_window"));
  EXPECT_EQ(static_paths<kelvra_camera::camera::ImageRenderTarget>(),
            named("kelvra_camera::camera", "ImageRenderTarget", "kelvra_camera"));
  EXPECT_EQ(static_paths<kelvra_camera::camera::NormalizedRenderTarget>(),
            named("kelvra_camera::camera", "NormalizedRenderTarget", "kelvra_camera"));
  EXPECT_EQ(static_paths<kelvra_camera::camera::ManualTextureViewHandle>(),
            named("kelvra_camera::camera", "ManualTextureViewHandle", "kelvra_camera"));
  EXPECT_EQ(static_paths<kelvra_math::FloatOrd>(),
            named("kelvra_math::float_ord", "FloatOrd", "kelvra_math"));
  EXPECT_EQ(static_paths<kelvra_input::mouse::MouseScrollUnit>(),
            named("kelvra_input::mouse", "MouseScrollUnit", "kelvra_input"));

  // The texts name the C++ standard containers as "std::Option" and "std::Vec", with "std" as both
  // crate and module. Code that looks a type up by path has to use these spellings and not the C++
  // ones.
  EXPECT_EQ(static_paths<OptionalVec3>(),
            (Paths{"std::Option<vecmath::Vec3>", "Option<Vec3>", "Option", "std", "std"}));
  // The short form drops the module from each nested part as well, so the list of pairs shortens
  // to "Vec<(Entity, HitData)>". Identifier, crate and module describe the outer type alone.
  EXPECT_EQ(static_paths<EntityHits>(),
            (Paths{"std::Vec<(kelvra_ecs::entity::Entity, kelvra_picking::backend::HitData)>",
                   "Vec<(Entity, HitData)>", "Vec", "std", "std"}));
  EXPECT_EQ(static_paths<ImageHandle>(),
            (Paths{"kelvra_asset::handle::Handle<kelvra_image::image::Image>", "Handle<Image>", "Handle",
                   "kelvra_asset", "kelvra_asset::handle"}));
  EXPECT_EQ(static_paths<kelvra_asset::handle_reflect::StrongHandleArc>(),
            (Paths{"kelvra_platform::sync::Arc<kelvra_asset::handle::StrongHandle>", "Arc<StrongHandle>",
                   "Arc", "kelvra_platform", "kelvra_platform::sync"}));
  EXPECT_EQ(static_paths<platform::base::Duration>().ident, "Duration");
  EXPECT_EQ(static_paths<vecmath::Vec3>().crate, "vecmath");
  EXPECT_EQ(static_paths<kr::DynamicTupleStruct>().full, "kelvra_reflect::DynamicTupleStruct");
  EXPECT_EQ(static_paths<kr::DynamicTupleStruct>().crate, "kelvra_reflect");
  EXPECT_EQ(static_paths<kr::DynamicList>().crate, "kelvra_reflect");

  // The pair answers its two texts and nothing else, as a type and as a value.
  const Paths pair{"(kelvra_ecs::entity::Entity, kelvra_picking::backend::HitData)", "(Entity, HitData)",
                   std::nullopt, std::nullopt, std::nullopt};
  // Absent is different from empty here: the three missing parts must be nullopt, and an empty
  // text would fail the comparison.
  EXPECT_EQ(static_paths<EntityHit>(), pair);
  EXPECT_EQ(reflected_paths(EntityHit{Entity::from_index(1), HitData{}}), pair);
  // Generic texts are composed once: every request answers the same stored text.
  EXPECT_EQ(kr::TypePath<EntityHit>::type_path().data(), kr::TypePath<EntityHit>::type_path().data());
  EXPECT_EQ(kr::TypePath<OptionalVec3>::type_path().data(), kr::TypePath<OptionalVec3>::type_path().data());
  // Two optional instances share the family's cell under separate entries.
  EXPECT_EQ(kr::TypePath<std::optional<Entity>>::type_path(), "std::Option<kelvra_ecs::entity::Entity>");
}

// Fields of a struct record: names in order, each name's index from the record's map.
std::vector<std::string_view> field_names(const kr::StructInfo& info) {
  // Goes through the fields by index and checks that looking each name up leads back to the same
  // index. A wrong entry in the name map therefore fails here, whichever test calls the helper.
  std::vector<std::string_view> names;
  for (kr::usize i = 0; i < info.field_len(); ++i) {
    names.push_back(info.field_at(i)->name());
    EXPECT_EQ(info.index_of(info.field_at(i)->name()), i);
  }
  EXPECT_EQ(info.field_names(), names);
  return names;
}

// The counterpart for enums, with the same check from index to name and back. The order returned
// is the declared order, which the callers compare exactly.
std::vector<std::string_view> variant_names(const kr::EnumInfo& info) {
  std::vector<std::string_view> names;
  for (kr::usize i = 0; i < info.variant_len(); ++i) {
    names.push_back(info.variant_at(i)->name());
    EXPECT_EQ(info.index_of(info.variant_at(i)->name()), i);
  }
  return names;
}

TEST(PickingTypeInfo, RecordsListFieldsAndVariantsInDeclaredOrder) {
  // The record of this type is a struct with no fields at all. Asking for "location" by name gives
  // a null pointer or an empty optional, so it cannot be reached by reflection through its fields.
  const kr::StructInfo* location = kr::type_info<pointer::PointerLocation>().as_struct();
  ASSERT_NE(location, nullptr);
  EXPECT_EQ(location->field_len(), 0u);
  EXPECT_TRUE(location->field_names().empty());
  EXPECT_TRUE(location->field_indices().empty());
  EXPECT_EQ(location->field("location"), nullptr);
  EXPECT_EQ(location->index_of("location"), std::nullopt);

  const kr::StructInfo* input = kr::type_info<pointer::PointerInput>().as_struct();
  ASSERT_NE(input, nullptr);
  EXPECT_THAT(field_names(*input), ElementsAre("pointer_id", "location", "action"));
  EXPECT_EQ(input->field_at(0)->type_path(), "kelvra_picking::pointer::PointerId");
  EXPECT_EQ(input->field_at(1)->type_path(), "kelvra_picking::pointer::Location");
  // Field lookup is case-sensitive, so a capital P is enough to miss "pointer_id".
  EXPECT_EQ(input->index_of("Pointer_id"), std::nullopt);

  const kr::EnumInfo* id = kr::type_info<pointer::PointerId>().as_enum();
  ASSERT_NE(id, nullptr);
  EXPECT_THAT(variant_names(*id), ElementsAre("Mouse", "Touch", "Custom"));
  // Each variant answers one shape, so the caller has to ask for the right one and check for null:
  // Mouse is a unit, while Touch and Custom are tuples with their payload at index 0.
  EXPECT_NE(id->variant("Mouse")->as_unit(), nullptr);
  const kr::TupleVariantInfo* touch = id->variant("Touch")->as_tuple();
  const kr::TupleVariantInfo* custom = id->variant("Custom")->as_tuple();
  ASSERT_TRUE(touch != nullptr && custom != nullptr);
  EXPECT_EQ(touch->field_len(), 1u);
  EXPECT_EQ(touch->field_at(0)->index(), 0u);
  EXPECT_EQ(touch->field_at(0)->type_path(), "u64");
  EXPECT_EQ(custom->field_at(0)->index(), 0u);
  // Compared with the type's own path instead of a literal, so the check is that the field and the
  // type agree, whatever the text is.
  EXPECT_EQ(custom->field_at(0)->type_path(), kr::TypePath<platform::base::Uuid>::type_path());

  const kr::EnumInfo* action = kr::type_info<pointer::PointerAction>().as_enum();
  ASSERT_NE(action, nullptr);
  EXPECT_THAT(variant_names(*action), ElementsAre("Press", "Release", "Move", "Scroll", "Cancel"));
  // Indices count from zero in declared order, so the last of the five variants is 4.
  EXPECT_EQ(action->index_of("Cancel"), 4u);
  const kr::StructVariantInfo* scroll = action->variant("Scroll")->as_struct();
  ASSERT_NE(scroll, nullptr);
  // A struct variant names its fields and maps them to indices just as a struct does, here unit 0,
  // x 1 and y 2.
  EXPECT_THAT(scroll->field_names(), ElementsAre("unit", "x", "y"));
  EXPECT_EQ(scroll->index_of("y"), 2u);
  EXPECT_EQ(scroll->field_at(0)->type_path(), "kelvra_input::mouse::MouseScrollUnit");
  EXPECT_EQ(action->variant("Press")->as_tuple()->field_at(0)->type_path(),
            "kelvra_picking::pointer::PointerButton");

  EXPECT_THAT(variant_names(*kr::type_info<hover::PickingInteraction>().as_enum()),
              ElementsAre("Pressed", "Hovered", "None"));
  EXPECT_THAT(variant_names(*kr::type_info<pointer::PointerButton>().as_enum()),
              ElementsAre("Primary", "Secondary", "Middle"));
  EXPECT_THAT(variant_names(*kr::type_info<pointer::PressDirection>().as_enum()),
              ElementsAre("Pressed", "Released"));

  EXPECT_THAT(field_names(*kr::type_info<HitData>().as_struct()),
              ElementsAre("camera", "depth", "position", "normal"));
  // Index 2 is the position field; its type is the optional vector and not the bare one, which
  // fits a hit that has no position.
  EXPECT_EQ(kr::type_info<HitData>().as_struct()->field_at(2)->type_path(), "std::Option<vecmath::Vec3>");
  EXPECT_THAT(field_names(*kr::type_info<backend::PointerHits>().as_struct()),
              ElementsAre("pointer", "picks", "order"));
  EXPECT_THAT(field_names(*kr::type_info<backend::ray::RayId>().as_struct()),
              ElementsAre("camera", "pointer"));
  EXPECT_THAT(field_names(*kr::type_info<PickingSettings>().as_struct()),
              ElementsAre("is_enabled", "is_input_enabled", "is_hover_enabled", "is_window_picking_enabled"));
  // There are four fields, at indices 0 to 3, so 4 is the first index out of range. It gives a
  // null pointer, which callers must check for before they use the result.
  EXPECT_EQ(kr::type_info<PickingSettings>().as_struct()->field_at(4), nullptr);
  EXPECT_EQ(kr::type_info<input::PointerInputSettings>().as_struct()->field_at(1)->name(),
            "is_mouse_enabled");
  // A tuple struct is a kind of its own: its single field has an index but no name, and as_struct
  // answers null for it, as a later test shows.
  const kr::TupleStructInfo* hovered = kr::type_info<hover::Hovered>().as_tuple_struct();
  ASSERT_NE(hovered, nullptr);
  EXPECT_EQ(hovered->field_len(), 1u);
  EXPECT_EQ(hovered->field_at(0)->type_path(), "bool");

  const kr::TupleInfo* pair = kr::type_info<EntityHit>().as_tuple();
  ASSERT_NE(pair, nullptr);
  ASSERT_EQ(pair->field_len(), 2u);
  EXPECT_EQ(pair->field_at(0)->index(), 0u);
  EXPECT_EQ(pair->field_at(1)->index(), 1u);
  EXPECT_EQ(pair->field_at(0)->type_path(), "kelvra_ecs::entity::Entity");
  EXPECT_EQ(pair->field_at(1)->type_path(), "kelvra_picking::backend::HitData");
  const kr::ListInfo* list = kr::type_info<EntityHits>().as_list();
  ASSERT_NE(list, nullptr);
  // The item can be described in two ways: by its path, and by a pointer to its full record. The
  // second is compared by address, since the pair's record must be the same object that a direct
  // request returns.
  EXPECT_EQ(list->item_ty().path(), kr::TypePath<EntityHit>::type_path());
  EXPECT_EQ(list->item_info(), &kr::type_info<EntityHit>());
}

// The type parameters of a record as (name, bound path) pairs.
std::vector<std::pair<std::string_view, std::string_view>> generics_of(const kr::TypeInfo& info) {
  // Reduces each parameter to a pair of texts so that matchers can compare a whole list at once.
  // An empty result means that the type is not generic.
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const kr::GenericInfo& generic : info.generics())
    out.emplace_back(generic.name(), generic.ty().path());
  return out;
}

TEST(PickingTypeInfo, OnlyTheListTheOptionalVectorAndTheImageHandleAreGeneric) {
  using Generic = std::pair<std::string_view, std::string_view>;
  EXPECT_THAT(generics_of(kr::type_info<EntityHits>()),
              ElementsAre(Generic{"T", kr::TypePath<EntityHit>::type_path()}));
  EXPECT_THAT(generics_of(kr::type_info<OptionalVec3>()), ElementsAre(Generic{"T", "vecmath::Vec3"}));
  // The handle calls its parameter "A", whereas the list and the optional use "T", so code must
  // not expect a fixed parameter name.
  EXPECT_THAT(generics_of(kr::type_info<ImageHandle>()),
              ElementsAre(Generic{"A", "kelvra_image::image::Image"}));
  // The pair is included on purpose: it is written as a template in C++ and its path contains
  // other types, but its record reports no type parameters.
  for (const kr::TypeInfo* info :
       {&kr::type_info<EntityHit>(), &kr::type_info<HitData>(), &kr::type_info<pointer::PointerId>(),
        &kr::type_info<pointer::PointerLocation>(), &kr::type_info<pointer::PointerAction>(),
        &kr::type_info<hover::PickingInteraction>(), &kr::type_info<hover::Hovered>(),
        &kr::type_info<events::Scroll>(), &kr::type_info<PickingSettings>()}) {
    SCOPED_TRACE(std::string(info->type_path()));
    EXPECT_TRUE(info->generics().is_empty());
  }
  // No custom attributes anywhere: types, fields and variants.
  const kr::EnumInfo& action = *kr::type_info<pointer::PointerAction>().as_enum();
  // Samples each level that can hold attributes: the enum, a field inside a struct variant, a unit
  // variant, a struct and one of its fields.
  EXPECT_TRUE(action.custom_attributes()->is_empty());
  EXPECT_TRUE(action.variant("Scroll")->as_struct()->field_at(0)->custom_attributes()->is_empty());
  EXPECT_TRUE(action.variant("Cancel")->as_unit()->custom_attributes()->is_empty());
  EXPECT_TRUE(kr::type_info<pointer::PointerInput>().as_struct()->custom_attributes()->is_empty());
  EXPECT_TRUE(
      kr::type_info<pointer::PointerInput>().as_struct()->field_at(0)->custom_attributes()->is_empty());
}

TEST(PickingTypeInfo, KindLookupsAnswerTheRepresentedRecord) {
  const pointer::PointerInput input{};
  const std::optional<kr::StructRef> as_struct = kr::as_struct(kr::as_partial_reflect(input));
  ASSERT_TRUE(as_struct.has_value());
  // Compares addresses, so the view over a value has to lead to the very record that type_info
  // returns and not to an equal copy.
  EXPECT_EQ(as_struct->get_represented_struct_info(), kr::type_info<pointer::PointerInput>().as_struct());
  const std::optional<kr::EnumRef> as_enum =
      kr::as_enum(kr::as_partial_reflect(hover::PickingInteraction(hover::PickingInteraction::Hovered)));
  ASSERT_TRUE(as_enum.has_value());
  EXPECT_EQ(as_enum->get_represented_enum_info(), kr::type_info<hover::PickingInteraction>().as_enum());
  EXPECT_EQ(kr::as_partial_reflect(input).get_represented_type_info(),
            &kr::type_info<pointer::PointerInput>());
  // Asking for the wrong kind is no error: a value view answers an empty optional, and a type
  // record answers a null pointer.
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(input)), std::nullopt);
  EXPECT_EQ(kr::type_info<hover::Hovered>().as_struct(), nullptr);

  // A dynamic value that was never tied to a concrete type represents nothing, so its record
  // pointer is null and must be checked before use.
  const kr::DynamicTupleStruct unrepresented;
  EXPECT_EQ(unrepresented.as_tuple_struct().get_represented_tuple_struct_info(), nullptr);
}

TEST(PickingTypeInfo, EveryRequestAnswersTheOneRecord) {
  // Each thread writes its own variable, and the joins make both writes visible before the
  // comparison, so the test itself has no data race. Two simultaneous requests have to end up with
  // the same object, which later requests return too.
  const kr::TypeInfo* first = nullptr;
  const kr::TypeInfo* second = nullptr;
  std::thread a([&] { first = &kr::type_info<pointer::PointerId>(); });
  std::thread b([&] { second = &kr::type_info<pointer::PointerId>(); });
  a.join();
  b.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, &kr::type_info<pointer::PointerId>());
  EXPECT_EQ(&kr::type_info<OptionalVec3>(), &kr::type_info<OptionalVec3>());
  EXPECT_EQ(&kr::type_info<hover::PickingInteraction>(), &kr::type_info<hover::PickingInteraction>());
  // The field reaches the type's record through its own accessor, and that must also give the
  // shared object.
  EXPECT_EQ(kr::type_info<pointer::PointerInput>().as_struct()->field_at(0)->type_info(),
            &kr::type_info<pointer::PointerId>());
}

// Whether the record or the text of a generic instance exists yet, without building it.
template <class Definition, class T>
bool info_built() {
  // Looks in the shared cell by type id and gets null when there is no entry. Calling type_info
  // here would build the record and so spoil the check.
  return kr::leaked_cell<Definition, kr::GenericTypeCell<kr::TypeInfo>>().get_by_type_id(
             kr::type_id_of<T>()) != nullptr;
}
// Returns the stored string itself, or null if the pair's path has not been composed yet, so
// callers can check both its text and its buffer address.
const std::string* pair_path_entry() {
  return kr::type_path_detail::path_cell<kr::type_path_detail::TupleDefinition, false>().get_by_type_id(
      kr::type_id_of<EntityHit>());
}

// In a process of its own, so that no other test has built anything yet: the record of a struct
// stores getters and texts of its field types but builds none of their records, and the list's
// path text builds the pair's on the way.
int build_order_faults() {
  // The number of failed checks becomes the exit code. There are ten checks, so the count cannot
  // reach 256, where an 8-bit exit status would wrap round to 0 and look like success.
  int faults = 0;
  const auto check = [&](bool ok) { faults += ok ? 0 : 1; };
  // Confirms the starting point. If something had already built these entries, the checks further
  // down would say nothing about what the next request caused.
  check(pair_path_entry() == nullptr);
  check(!info_built<kr::list_detail::InfoDefinition, EntityHits>());

  // This single request is the trigger for the three checks after it. The sequence matters
  // throughout the function, because anything built once stays built.
  const kr::StructInfo& interaction = *kr::type_info<pointer::PointerInteraction>().as_struct();
  check(!info_built<kr::list_detail::InfoDefinition, EntityHits>());
  check(!info_built<kr::tuple_detail::InfoDefinition, EntityHit>());
  // The null test comes first: it guards the dereference and also keeps TypePath from being
  // called, which would compose the text and hide its absence. The buffer addresses are compared
  // as well, so the text must be the stored one and not a second copy.
  check(pair_path_entry() != nullptr && *pair_path_entry() == kr::TypePath<EntityHit>::type_path() &&
        pair_path_entry()->data() == kr::TypePath<EntityHit>::type_path().data());

  // Requested only for its side effects: HitData has fields of the optional vector type, yet that
  // type's record must not appear. The render target below repeats the check for a generic type
  // from another library.
  kr::type_info<HitData>();
  check(!info_built<kr::option_detail::InfoDefinition, OptionalVec3>());
  kr::type_info<kelvra_camera::camera::ImageRenderTarget>();
  check(!info_built<kelvra_asset::handle_reflect::HandleInfoDefinition, ImageHandle>());

  // The field's getter builds the list's record, which in turn stores only the pair's getter.
  check(interaction.field_at(0)->type_info() == &kr::type_info<EntityHits>());
  check(info_built<kr::list_detail::InfoDefinition, EntityHits>());
  // The list's record now exists but the pair's still does not, so building goes one step at a
  // time, on request, and does not run down through nested types.
  check(!info_built<kr::tuple_detail::InfoDefinition, EntityHit>());
  return faults;
}

TEST(PickingTypeInfoDeathTest, RecordsAreBuiltOnRequestAndNeverForFieldTypes) {
  // The threadsafe style starts the test binary again for the child instead of continuing from a
  // plain fork. The child thus begins with nothing built by earlier tests, which
  // build_order_faults relies on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 0 means that no check failed; any other code is the number of failed checks. The
  // empty pattern accepts whatever the child prints to stderr.
  EXPECT_EXIT(std::exit(build_order_faults()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelvra_picking::type_info_test
