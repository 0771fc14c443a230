/*
 * Checks how the three shadow markers and the filtering-method enum behave when code handles them
 * through reflection instead of their own types. The registration test compares what start-up
 * recorded with what the types report, and later tests fetch records from that one shared
 * registry. Dynamic values built by small helpers are then converted, applied, compared and hashed
 * against the concrete types. The last two tests join the pieces: text is read into a reflected
 * value and converted, and component records put values on entities in a world.
 */
#include "kelvra_light/reflect/shadow_settings.hpp"

#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shadow_settings_reflect_test {

using namespace kelvra_reflect;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_light::NotShadowCaster;
using kelvra_light::NotShadowReceiver;
using kelvra_light::ShadowFilteringMethod;
using kelvra_light::TransmittedShadowReceiver;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;

// Builds a value that carries a variant name and no fields. The name is not checked here, so tests
// can also build names the enum lacks and see where they are refused.
DynamicEnum unit_enum(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }

// The markers have no field called "strength", or any other. Conversion and apply ignore the extra
// field, while structural equality counts it, and the tests below use this one value to show both.
DynamicStruct struct_with_field() {
  DynamicStruct fields;
  fields.insert("strength", 2.0F);
  return fields;
}

// Built on the first call and then shared by the tests. The registry is never deleted, so
// references and record pointers taken from it stay valid until the process ends. Callers get it
// const, and the test that registers again makes its own registry.
const TypeRegistry& shadow_registry() {
  static const TypeRegistry* registry = [] {
    auto* made = new TypeRegistry(TypeRegistry::empty());
    made->register_derived_types();
    return made;
  }();
  return *registry;
}

// Reads the index through the reflected enum view, not from the enum directly, so a check on it
// also covers the view. The dereference relies on the argument being of enum kind, which its type
// guarantees.
std::size_t variant_index(const ShadowFilteringMethod& method) {
  return as_enum(as_partial_reflect(method))->variant_index();
}


// ---- Registrations ----

TEST(ShadowSettingsReflect, StartUpRegistersEachTypeOnceWithItsRecords) {
  const TypeRegistry& registry = shadow_registry();
  for (const auto& [id, ident] : std::vector<std::pair<TypeId, std::string_view>>{
           {type_id_of<NotShadowCaster>(), "NotShadowCaster"},
           {type_id_of<NotShadowReceiver>(), "NotShadowReceiver"},
           {type_id_of<TransmittedShadowReceiver>(), "TransmittedShadowReceiver"},
           {type_id_of<ShadowFilteringMethod>(), "ShadowFilteringMethod"},
       }) {
    SCOPED_TRACE(ident);
    const TypeRegistration* registration = registry.get(id);
    // An assertion and not an expectation, because the lines below dereference the pointer.
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->type_path(), "kelvra_light::" + std::string(ident));
    EXPECT_EQ(registration->short_type_path(), ident);
    // The path parts are read from a default-made value, which shows that the default record
    // builds the right type as well as that the type names its module.
    const ReflectBox made = registration->data<ReflectDefault>()->create_default();
    EXPECT_EQ(made.as_partial().module_path(), std::optional<std::string_view>("kelvra_light"));
    EXPECT_EQ(made.as_partial().crate_name(), std::optional<std::string_view>("kelvra_light"));
    // Together with the four checks below this pins the exact set of records: four in total, and
    // these four present, leaves no room for another. Adding a record to one of the types means
    // changing this number.
    EXPECT_EQ(registration->len(), 4U);
    EXPECT_TRUE(registration->contains<ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<ReflectComponent>());
    EXPECT_TRUE(registration->contains<ReflectDefault>());
    const TypeInfo& info = registration->type_info();
    if (id == type_id_of<ShadowFilteringMethod>()) {
      ASSERT_NE(info.as_enum(), nullptr);
      // The order matters as well as the names, since the position is the variant index:
      // Hardware2x2 is 0, Gaussian 1 and Temporal 2.
      EXPECT_EQ(info.as_enum()->variant_names(),
                (std::vector<std::string_view>{"Hardware2x2", "Gaussian", "Temporal"}));
    } else {
      ASSERT_NE(info.as_struct(), nullptr);
      EXPECT_TRUE(info.as_struct()->field_names().empty());
    }
  }

  // Registering again changes nothing.
  TypeRegistry again = TypeRegistry::empty();
  // The derived types go in first, so the four calls below meet entries that already exist. The
  // length would grow if a repeat added a second entry.
  again.register_derived_types();
  const std::size_t before = again.len();
  again.register_type<NotShadowCaster>();
  again.register_type<NotShadowReceiver>();
  again.register_type<TransmittedShadowReceiver>();
  again.register_type<ShadowFilteringMethod>();
  EXPECT_EQ(again.len(), before);

  // One start-up node each, walked in the reverse of the order they were pushed in.
  const std::vector<const AutomaticReflectRegistrations*> pushed = {
      &AUTOMATIC_REGISTRATION<NotShadowCaster>,
      &AUTOMATIC_REGISTRATION<TransmittedShadowReceiver>,
      &AUTOMATIC_REGISTRATION<ShadowFilteringMethod>,
      &AUTOMATIC_REGISTRATION<NotShadowReceiver>,
  };
  // With the list above, the expected walk is NotShadowReceiver, ShadowFilteringMethod,
  // TransmittedShadowReceiver, NotShadowCaster. Moving or reordering the registrations changes
  // this sequence.
  std::vector<const AutomaticReflectRegistrations*> walked;
  for (const AutomaticRegistrationNode* node = automatic_registrations().head(); node != nullptr;
       node = node->next) {
    // The chain is shared by every automatically registered type in the program, so nodes of other
    // types are skipped and only the relative order of these four is compared.
    if (std::find(pushed.begin(), pushed.end(), node->value) != pushed.end()) walked.push_back(node->value);
  }
  EXPECT_EQ(walked, std::vector(pushed.rbegin(), pushed.rend()));
}

// ---- The markers ----

TEST(ShadowMarkersReflect, AnyStructIsTheMarkerAndAppliesWithoutChange) {
  const DynamicStruct with_field = struct_with_field();
  // Only the kind of the source decides. A struct with a foreign field, an empty one and even a
  // different marker all convert, whereas a list gives nothing, and so does an enum whose variant
  // name equals the marker's own name.
  EXPECT_EQ(FromReflect<NotShadowCaster>::from_reflect(with_field.as_partial()), NotShadowCaster{});
  EXPECT_EQ(FromReflect<NotShadowReceiver>::from_reflect(DynamicStruct().as_partial()), NotShadowReceiver{});
  EXPECT_EQ(FromReflect<TransmittedShadowReceiver>::from_reflect(as_partial_reflect(NotShadowCaster{})),
            TransmittedShadowReceiver{});
  EXPECT_EQ(FromReflect<NotShadowCaster>::from_reflect(as_partial_reflect(DynamicList())), std::nullopt);
  EXPECT_EQ(FromReflect<NotShadowReceiver>::from_reflect(unit_enum("NotShadowReceiver").as_partial()),
            std::nullopt);

  NotShadowCaster caster;
  EXPECT_TRUE(as_partial_reflect_mut(caster).try_apply(with_field.as_partial()));
  // A kind mismatch reports both sides: to_kind is the kind of the value being written to,
  // from_kind the kind of the value offered. This check reads the first and the next one reads the
  // second.
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(caster).try_apply(as_partial_reflect(std::uint8_t{1})))
                .to_kind,
            ReflectKind::Struct);
  TransmittedShadowReceiver transmitted;
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(transmitted).try_apply(unit_enum("Gaussian").as_partial()))
                .from_kind,
            ReflectKind::Enum);

  // A dynamic copy stands for the marker.
  const PartialReflectBox dynamic = as_partial_reflect(NotShadowReceiver{}).to_dynamic();
  // Guards the dereference below. The dynamic copy has no fields to tell it apart, so the type
  // info it carries is what links it to the marker.
  ASSERT_NE(dynamic.as_ref().get_represented_type_info(), nullptr);
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info()->type_path(), "kelvra_light::NotShadowReceiver");
  EXPECT_EQ(as_struct(dynamic.as_ref())->field_len(), 0U);
}

// The left operand picks the rule, so equality here is not symmetric: receiver against caster is
// true, caster against receiver is false. The caster accepts its own concrete type alone. The
// receivers accept a struct with matching fields, which for them means none, so one extra field
// makes the answer false.
TEST(ShadowMarkersReflect, EqualityIsConcreteForTheCasterAndStructuralForTheReceivers) {
  const NotShadowCaster caster;
  const NotShadowReceiver receiver;
  const TransmittedShadowReceiver transmitted;
  const DynamicStruct empty;
  const DynamicStruct with_field = struct_with_field();
  struct Row {
    PartialReflectRef self;
    PartialReflectRef other;
    bool equal;
    std::string_view what;
  };
  for (const Row& row : std::vector<Row>{
           {as_partial_reflect(receiver), as_partial_reflect(transmitted), true, "receiver, transmitted"},
           {as_partial_reflect(transmitted), as_partial_reflect(receiver), true, "transmitted, receiver"},
           {as_partial_reflect(receiver), as_partial_reflect(caster), true, "receiver, caster"},
           {as_partial_reflect(caster), as_partial_reflect(receiver), false, "caster, receiver"},
           {as_partial_reflect(caster), as_partial_reflect(caster), true, "caster, caster"},
           {as_partial_reflect(caster), empty.as_partial(), false, "caster, empty dynamic"},
           {as_partial_reflect(receiver), empty.as_partial(), true, "receiver, empty dynamic"},
           {as_partial_reflect(transmitted), with_field.as_partial(), false, "transmitted, one field"},
           {as_partial_reflect(receiver), unit_enum("NotShadowReceiver").as_partial(), false, "receiver, enum"},
           {as_partial_reflect(receiver), as_partial_reflect(std::uint8_t{0}), false, "receiver, number"},
       }) {
    // The answer is compared as an optional, so a "cannot tell" result fails the row even where
    // false is expected. Another kind, such as an enum or a number, must give a definite false.
    EXPECT_EQ(row.self.reflect_partial_eq(row.other), std::optional(row.equal)) << row.what;
  }
  for (PartialReflectRef marker :
       {as_partial_reflect(caster), as_partial_reflect(receiver), as_partial_reflect(transmitted)}) {
    // Markers offer no hash, unlike the filtering method, whose hashes are checked further down.
    // Code that keys on reflected hashes has to cope with the empty result.
    EXPECT_EQ(marker.reflect_hash(), std::nullopt) << marker.type_path();
    EXPECT_EQ(debug_of(marker), marker.short_type_path());
  }
}

// ---- The filtering method ----

TEST(ShadowFilteringMethodReflect, ApplyGoesByExactVariantName) {
  ShadowFilteringMethod method;
  ASSERT_TRUE(as_partial_reflect_mut(method).try_apply(unit_enum("Temporal").as_partial()));
  EXPECT_EQ(method, ShadowFilteringMethod::Temporal);
  // Applying the variant that is already set must succeed as well and leave the value as it is.
  ASSERT_TRUE(as_partial_reflect_mut(method).try_apply(unit_enum("Temporal").as_partial()));
  EXPECT_EQ(method, ShadowFilteringMethod::Temporal);

  ShadowFilteringMethod gaussian;
  // The name has to match in full: different case, a trailing space and the text "1" are all
  // refused, although 1 is the index of Gaussian. The error returns the name exactly as it was
  // given.
  for (std::string_view wrong : {"temporal", "GAUSSIAN", "Hardware2X2", "Temporal ", "", "1"}) {
    const auto unknown = error_as<ApplyError::UnknownVariant>(
        as_partial_reflect_mut(gaussian).try_apply(unit_enum(wrong).as_partial()));
    EXPECT_EQ(unknown.enum_name, "kelvra_light::ShadowFilteringMethod");
    EXPECT_EQ(unknown.variant_name, wrong);
    // A refused apply must not touch the target. It began as the default, Gaussian, and must still
    // be that after each wrong name.
    EXPECT_EQ(gaussian, ShadowFilteringMethod::Gaussian) << wrong;
  }
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(gaussian).try_apply(DynamicStruct().as_partial()))
                .to_kind,
            ReflectKind::Enum);
  // 2 is the index of Temporal, yet a number is refused by its kind before any index could matter.
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(gaussian).try_apply(as_partial_reflect(std::uint8_t{2})))
                .to_kind,
            ReflectKind::Enum);
  EXPECT_EQ(gaussian, ShadowFilteringMethod::Gaussian);
}

TEST(ShadowFilteringMethodReflect, VariantsIndicesHashesAndDefault) {
  std::vector<std::optional<std::uint64_t>> hashes;
  // Walks the variants by index, so the index, the name table and the reflected view must agree
  // for each one. A variant added to the enum is covered here without a change to the loop.
  for (std::size_t i = 0; i < ShadowFilteringMethod::VARIANT_COUNT; ++i) {
    const ShadowFilteringMethod method(i);
    SCOPED_TRACE(method.variant_name());
    const EnumRef view = *as_enum(as_partial_reflect(method));
    EXPECT_EQ(view.variant_index(), i);
    EXPECT_EQ(view.variant_name(), ShadowFilteringMethod::VARIANT_NAMES[i]);
    EXPECT_TRUE(view.is_variant(VariantShape::Unit));
    EXPECT_FALSE(view.is_variant(VariantShape::Tuple));
    EXPECT_EQ(view.field_len(), 0U);
    EXPECT_EQ(view.field_at(0), std::nullopt);
    EXPECT_EQ(debug_of(view), method.variant_name());
    EXPECT_EQ(FromReflect<ShadowFilteringMethod>::from_reflect(unit_enum(method.variant_name()).as_partial()),
              method);
    hashes.push_back(view.as_partial().reflect_hash());
    ASSERT_TRUE(hashes.back().has_value());
    // The hash comes from a second, separately built value, so it must depend on the variant and
    // not on the object's address.
    EXPECT_EQ(hashes.back(), as_partial_reflect(ShadowFilteringMethod(i)).reflect_hash());

    const DynamicEnum dynamic = view.to_dynamic_enum();
    EXPECT_EQ(dynamic.variant_name(), method.variant_name());
    EXPECT_EQ(dynamic.variant_index(), i);
    // Equality asks for the concrete enum type. A dynamic enum with the same name and index is
    // unequal, even though from_reflect accepts one with that name a few lines up. To compare a
    // dynamic value, convert it first.
    EXPECT_EQ(as_partial_reflect(method).reflect_partial_eq(dynamic.as_partial()), std::optional(false));
    EXPECT_EQ(as_partial_reflect(method).reflect_partial_eq(as_partial_reflect(ShadowFilteringMethod(i))),
              std::optional(true));
  }
  EXPECT_NE(hashes[0], hashes[1]);
  EXPECT_NE(hashes[1], hashes[2]);
  EXPECT_EQ(as_enum(as_partial_reflect(ShadowFilteringMethod(ShadowFilteringMethod::Temporal)))->variant_path(),
            "kelvra_light::ShadowFilteringMethod::Temporal");
  EXPECT_EQ(as_partial_reflect(ShadowFilteringMethod{}).reflect_partial_eq(
                as_partial_reflect(ShadowFilteringMethod(ShadowFilteringMethod::Temporal))),
            std::optional(false));

  // Takes the default through the registry's record, the way code without the static type would,
  // and converts it back. The result must be Gaussian, which is index 1 and not the first variant.
  const auto& made = *shadow_registry().get(type_id_of<ShadowFilteringMethod>())->data<ReflectDefault>();
  const std::optional<ShadowFilteringMethod> fallback =
      FromReflect<ShadowFilteringMethod>::from_reflect(made.create_default().as_partial());
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(*fallback, ShadowFilteringMethod::Gaussian);
  EXPECT_EQ(variant_index(*fallback), 1U);
}

// A value built in code with a name the enum lacks is a broken invariant; another kind is nothing.
TEST(ShadowFilteringMethodReflect, FromReflectStopsOnAnUnknownName) {
  EXPECT_EQ(FromReflect<ShadowFilteringMethod>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<ShadowFilteringMethod>::from_reflect(as_partial_reflect(std::uint8_t{2})), std::nullopt);
  EXPECT_FALSE(
      FromReflect<ShadowFilteringMethod>::from_reflect(unit_enum("temporal").as_partial()).has_value());
}

// ---- Scene text and the component records ----

TEST(ShadowSettingsReflect, SceneTextReadsOrIsRefusedBeforeConversion) {
  const TypeRegistry& registry = shadow_registry();
  // The type must be registered, since the lookup is dereferenced without a check. The registry is
  // passed along with the registration so that the reader can look types up.
  const auto read = [&](TypeId id, std::string_view text) {
    return read_reflect_text(text, *registry.get(id), registry);
  };

  // Reading and converting are two steps: the reader returns a reflected value or an error, and
  // from_reflect then makes the concrete value.
  auto temporal = read(type_id_of<ShadowFilteringMethod>(), "Temporal");
  ASSERT_TRUE(temporal.has_value()) << temporal.error().message();
  EXPECT_EQ(FromReflect<ShadowFilteringMethod>::from_reflect(temporal->as_ref()),
            ShadowFilteringMethod(ShadowFilteringMethod::Temporal));
  auto marker = read(type_id_of<NotShadowCaster>(), "()");
  ASSERT_TRUE(marker.has_value()) << marker.error().message();
  EXPECT_EQ(FromReflect<NotShadowCaster>::from_reflect(marker->as_ref()), NotShadowCaster{});

  struct Case {
    TypeId id;
    std::string text;
    std::string_view in_message;
  };
  // Ten thousand nested parentheses. The reader has to answer with an error at this depth instead
  // of recursing until the stack runs out.
  const std::string deep = std::string(10000, '(') + std::string(10000, ')');
  // Where a name is unknown, the last column holds that name, because the message has to quote it.
  // The entry with an explicit length of 8 keeps its embedded null character; a string made from
  // the bare literal would end at "Temp".
  const std::vector<Case> cases = {
      // Unknown names: the reader refuses them, so the conversion that would stop never runs.
      {type_id_of<ShadowFilteringMethod>(), "temporal", "temporal"},
      {type_id_of<ShadowFilteringMethod>(), "Bilinear", "Bilinear"},
      {type_id_of<ShadowFilteringMethod>(), "Temporal2", "Temporal2"},
      // Wrong shapes and broken text.
      {type_id_of<ShadowFilteringMethod>(), "Temporal(1)", ""},
      {type_id_of<ShadowFilteringMethod>(), "Gaussian(radius: 2.0)", ""},
      {type_id_of<ShadowFilteringMethod>(), "2", ""},
      {type_id_of<ShadowFilteringMethod>(), "\"Temporal\"", ""},
      {type_id_of<ShadowFilteringMethod>(), "(value: Temporal)", ""},
      {type_id_of<ShadowFilteringMethod>(), "", ""},
      {type_id_of<ShadowFilteringMethod>(), std::string("Temp\0ral", 8), ""},
      {type_id_of<ShadowFilteringMethod>(), deep, ""},
      {type_id_of<NotShadowReceiver>(), "5", ""},
      {type_id_of<NotShadowReceiver>(), "(", ""},
      {type_id_of<TransmittedShadowReceiver>(), "[()]", ""},
      {type_id_of<NotShadowCaster>(), deep, ""},
  };
  for (const Case& c : cases) {
    // Cuts failure output to 40 characters, as the nested case is 20000 characters long.
    const std::string shown = c.text.substr(0, 40);
    // Starts empty so that three outcomes stay distinct: refused, accepted, and thrown. If the
    // read throws, the assignment never happens and the comparison below fails too.
    std::optional<bool> refused;
    EXPECT_NO_THROW(refused = !read(c.id, c.text).has_value()) << shown;
    EXPECT_EQ(refused, std::optional(true)) << shown;
    // Reads a second time because the first result was reduced to a flag. A value that was
    // accepted has no error to inspect, so the loop moves on after the failed check above.
    auto result = read(c.id, c.text);
    if (result.has_value()) continue;
    EXPECT_FALSE(result.error().message().empty()) << shown;
    EXPECT_NE(result.error().message().find(c.in_message), std::string::npos) << result.error().message();
    // A read that fails part way must leave no entries on the type info stack, or they would carry
    // over into the next read.
    EXPECT_TRUE(type_info_stack::snapshot().is_empty());
  }
}

TEST(ShadowSettingsReflect, ComponentRecordsInsertTheValues) {
  const TypeRegistry& registry = shadow_registry();
  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut camera = world.spawn_empty();
  const auto& method = *registry.get(type_id_of<ShadowFilteringMethod>())->data<ReflectComponent>();
  // insert adds a component that the entity does not have yet, built from a dynamic value. apply
  // further down changes the one already there, which is why this call comes first.
  method.insert(camera, unit_enum("Hardware2x2").as_partial(), registry);
  ASSERT_NE(camera.get<ShadowFilteringMethod>(), nullptr);
  EXPECT_EQ(*camera.get<ShadowFilteringMethod>(), ShadowFilteringMethod::Hardware2x2);
  method.apply(camera.as_mutable(), unit_enum("Temporal").as_partial());
  EXPECT_EQ(*camera.get<ShadowFilteringMethod>(), ShadowFilteringMethod::Temporal);

  kelvra_ecs::EntityWorldMut mesh = world.spawn_empty();
  const auto& caster = *registry.get(type_id_of<NotShadowCaster>())->data<ReflectComponent>();
  caster.insert(mesh, struct_with_field().as_partial(), registry);
  EXPECT_TRUE(mesh.contains<NotShadowCaster>());
  // The record inserts its own component type alone. The source struct names no marker, so the
  // record that was picked decides which one is added.
  EXPECT_FALSE(mesh.contains<NotShadowReceiver>());
}

}  // namespace shadow_settings_reflect_test
