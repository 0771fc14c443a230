/*
 * Exercises the accessibility types mostly through type-erased reflection references, and the
 * plugin through real apps. Dynamic values stand in for sources of another type, so conversion,
 * apply and equality are tried with matching, incomplete and wrong-kind input. Exact debug and
 * error texts are compared, so a renamed type or a changed path shows up here. The registry test
 * relies on the start-up nodes of the module being linked into the test program.
 */
#include "kelvra_a11y/reflect/accessibility.hpp"
#include "kelvra_a11y/accessibility_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <string>

namespace kelvra_a11y::accessibility_test {

namespace kr = kelvra_reflect;

// The full path recurs inside the debug texts and the refusal message below, so it is spelled
// once.
constexpr const char* FLAG_PATH = "kelvra_platform::sync::Arc<core::sync::atomic::AtomicBool>";

// Compares the pointers, not the booleans: two separate flags that both hold false do not count as
// shared.
bool shares_flag(const AccessibilityRequested& a, const AccessibilityRequested& b) {
  return a.flag.cell == b.flag.cell;
}

// Sharing is what lets a copy held elsewhere raise the resource's flag, so each way of making a
// copy is tried, not just the copy constructor.
TEST(AccessibilityRequested, EveryCopySharesOneFlag) {
  const AccessibilityRequested requested;
  EXPECT_FALSE(requested.get());
  const AccessibilityRequested copy = requested;
  // `set` is const because it changes the shared boolean, not the handle, so even a const copy can
  // raise the flag.
  copy.set(true);
  EXPECT_TRUE(requested.get());

  // A reflection clone, a conversion and an apply all share the flag too.
  const AccessibilityRequested other;
  // The clone is kept in its box and later serves as the source of the apply, so one check covers
  // both steps.
  auto clone = kr::as_partial_reflect(other).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  const auto converted = kr::FromReflect<AccessibilityRequested>::from_reflect(kr::as_partial_reflect(other));
  ASSERT_TRUE(converted.has_value());
  EXPECT_TRUE(shares_flag(*converted, other));
  AccessibilityRequested applied;
  // `applied` starts with a flag of its own; the apply replaces that handle with the clone's,
  // which points to the boolean of `other`.
  ASSERT_TRUE(kr::as_partial_reflect_mut(applied).try_apply(clone->as_partial()).has_value());
  EXPECT_TRUE(shares_flag(applied, other));
  // One store through the last handle in the chain must show through the original and the
  // converted value alike.
  applied.set(true);
  EXPECT_TRUE(other.get());
  EXPECT_TRUE(converted->get());

  // From a tuple struct without fields: a new flag of its own, holding false.
  const auto fresh = kr::FromReflect<AccessibilityRequested>::from_reflect(kr::DynamicTupleStruct{});
  // A missing field is not a failure: the conversion starts from a default value, whose flag is
  // new. A struct, checked last, is the wrong kind and gives nothing.
  ASSERT_TRUE(fresh.has_value());
  EXPECT_FALSE(fresh->get());
  EXPECT_FALSE(shares_flag(*fresh, other));
  EXPECT_FALSE(kr::FromReflect<AccessibilityRequested>::from_reflect(kr::DynamicStruct{}).has_value());
}

// Equality has three outcomes here: true, false and no answer. `std::nullopt` must not be read as
// false.
TEST(AccessibilityRequested, CannotBeComparedOrHashedByReflection) {
  const AccessibilityRequested requested;
  const kr::PartialReflectRef value = kr::as_partial_reflect(requested);
  EXPECT_EQ(kr::TypePath<AccessibilityRequested>::type_path(), "kelvra_a11y::AccessibilityRequested");
  EXPECT_EQ(kr::TypePath<AccessibilityRequested>::short_type_path(), "AccessibilityRequested");
  // Even against itself the value gives no answer, because its one field cannot be compared. The
  // next two lines give a definite false: an empty tuple struct has another field count, and a
  // struct is another kind.
  EXPECT_EQ(value.reflect_partial_eq(value), std::nullopt);
  EXPECT_EQ(value.reflect_partial_eq(kr::DynamicTupleStruct{}), false);
  EXPECT_EQ(value.reflect_partial_eq(kr::DynamicStruct{}), false);
  EXPECT_EQ(value.reflect_hash(), std::nullopt);
  // The texts nest: the outer path encloses the text of the field, which is "Reflect(" with the
  // flag's own path.
  EXPECT_EQ(kr::debug_string(value),
            std::string("kelvra_a11y::AccessibilityRequested(Reflect(") + FLAG_PATH + "))");

  const kr::PartialReflectRef flag = kr::as_partial_reflect(requested.flag);
  EXPECT_EQ(kr::TypePath<SharedFlag>::type_path(), FLAG_PATH);
  EXPECT_EQ(kr::TypePath<SharedFlag>::short_type_path(), "Arc<AtomicBool>");
  EXPECT_EQ(kr::TypePath<SharedFlag>::type_ident(), "Arc");
  EXPECT_EQ(kr::TypePath<SharedFlag>::crate_name(), "kelvra_platform");
  EXPECT_EQ(kr::TypePath<SharedFlag>::module_path(), "kelvra_platform::sync");
  EXPECT_EQ(flag.reflect_partial_eq(flag), std::nullopt);
  EXPECT_EQ(flag.reflect_hash(), std::nullopt);
  EXPECT_EQ(kr::debug_string(flag), std::string("Reflect(") + FLAG_PATH + ")");

  // The two refusals differ. The opaque flag accepts a value by its type, so the message names
  // `bool` and the flag's path; the resource is a tuple struct and names the two kinds instead.
  SharedFlag target;
  const auto refused = kr::as_partial_reflect_mut(target).try_apply(kr::as_partial_reflect(true));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), std::string("`bool` is not `") + FLAG_PATH + "`");
  AccessibilityRequested resource;
  const auto wrong_kind = kr::as_partial_reflect_mut(resource).try_apply(kr::DynamicStruct{});
  ASSERT_FALSE(wrong_kind.has_value());
  EXPECT_EQ(wrong_kind.error().message(), "attempted to apply `struct` to `tuple struct`");
}

// Covers the fallback of the conversion: a field that is absent or of another type leaves the
// default true in place, so only a real bool can turn updates off.
TEST(ManageAccessibilityUpdates, ConvertsToTrueUnlessFieldZeroIsABool) {
  struct Case {
    const char* name;
    kr::DynamicTupleStruct source;
    bool expected;
  };
  kr::DynamicTupleStruct off;
  off.insert(false);
  // An unsigned zero would become false under C++ conversion rules. The expected result is true,
  // which shows that reflection does not convert between the two types.
  kr::DynamicTupleStruct number;
  number.insert(0U);
  // The dynamic values are moved into the cases, so `off` and `number` must not be read after this
  // point.
  Case cases[] = {{"no field", kr::DynamicTupleStruct{}, true},
                  {"false", std::move(off), false},
                  {"a number", std::move(number), true}};
  for (const Case& c : cases) {
    const auto converted = kr::FromReflect<ManageAccessibilityUpdates>::from_reflect(c.source);
    ASSERT_TRUE(converted.has_value()) << c.name;
    EXPECT_EQ(converted->value, c.expected) << c.name;
  }
  EXPECT_FALSE(kr::FromReflect<ManageAccessibilityUpdates>::from_reflect(kr::DynamicStruct{}).has_value());

  const ManageAccessibilityUpdates managed{false};
  const kr::PartialReflectRef value = kr::as_partial_reflect(managed);
  EXPECT_EQ(kr::debug_string(value), "kelvra_a11y::ManageAccessibilityUpdates(false)");
  // Comparable does not imply hashable: this type answers equality below but gives no hash.
  EXPECT_EQ(value.reflect_hash(), std::nullopt);
  EXPECT_EQ(value.reflect_partial_eq(kr::as_partial_reflect(ManageAccessibilityUpdates{false})), true);
  EXPECT_EQ(value.reflect_partial_eq(kr::as_partial_reflect(ManageAccessibilityUpdates{})), false);
  // Starts at true, so the false found after the apply can only have come from the source.
  ManageAccessibilityUpdates target;
  ASSERT_TRUE(kr::as_partial_reflect_mut(target).try_apply(value).has_value());
  EXPECT_FALSE(target.value);
  EXPECT_FALSE(kr::as_partial_reflect_mut(target).try_apply(kr::DynamicStruct{}).has_value());
}

// Treats the type first as a schedule label, then as a reflected enum.
TEST(AccessibilitySystems, IsAOneVariantEnumAndASystemSet) {
  const AccessibilitySystems update = AccessibilitySystems::Update;
  EXPECT_EQ(update, AccessibilitySystems(AccessibilitySystems::Update));
  // The default constructor selects `Update`, so both labels must hash alike.
  EXPECT_EQ(update.fixed_hash(), AccessibilitySystems().fixed_hash());
  EXPECT_EQ(update.system_type(), std::nullopt);

  const kr::PartialReflectRef value = kr::as_partial_reflect(update);
  EXPECT_EQ(kr::TypePath<AccessibilitySystems>::type_path(), "kelvra_a11y::AccessibilitySystems");
  EXPECT_EQ(kr::debug_string(value), "Update");
  const std::optional<kr::EnumRef> as_enum = kr::as_enum(value);
  ASSERT_TRUE(as_enum.has_value());
  EXPECT_EQ(as_enum->variant_path(), "kelvra_a11y::AccessibilitySystems::Update");
  EXPECT_EQ(as_enum->variant_index(), 0U);
  const kr::EnumInfo* info = kr::Typed<AccessibilitySystems>::type_info().as_enum();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->variant_len(), 1U);

  ASSERT_TRUE(value.reflect_hash().has_value());
  EXPECT_EQ(value.reflect_hash(), kr::as_partial_reflect(AccessibilitySystems()).reflect_hash());
  // These carry a variant name but not the type it belongs to, so equality, conversion and apply
  // below have to decide by name. "Render" is the name that the enum lacks.
  const kr::DynamicEnum same("Update", kr::DynamicVariant{});
  const kr::DynamicEnum other("Render", kr::DynamicVariant{});
  EXPECT_EQ(value.reflect_partial_eq(same), true);
  EXPECT_EQ(value.reflect_partial_eq(other), false);
  EXPECT_EQ(value.reflect_partial_eq(kr::DynamicStruct{}), false);
  auto clone = value.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(kr::debug_string(clone->as_partial()), "Update");

  EXPECT_TRUE(kr::FromReflect<AccessibilitySystems>::from_reflect(same).has_value());
  EXPECT_FALSE(kr::FromReflect<AccessibilitySystems>::from_reflect(kr::DynamicStruct{}).has_value());
  EXPECT_FALSE(kr::FromReflect<AccessibilitySystems>::from_reflect(other).has_value());
  AccessibilitySystems target;
  EXPECT_TRUE(kr::as_partial_reflect_mut(target).try_apply(same).has_value());
  // "Render" passes the kind check, as it is an enum, and fails at the name. The struct below
  // already fails at the kind, hence the different message.
  const auto unknown = kr::as_partial_reflect_mut(target).try_apply(other);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(),
            "variant with name `Render` does not exist on enum `kelvra_a11y::AccessibilitySystems`");
  const auto wrong_kind = kr::as_partial_reflect_mut(target).try_apply(kr::DynamicStruct{});
  ASSERT_FALSE(wrong_kind.has_value());
  EXPECT_EQ(wrong_kind.error().message(), "attempted to apply `struct` to `enum`");
}

TEST(AccessibilityTypes, StartUpNodesAndTypeData) {
  // Starting from an empty registry means that whatever is found afterwards was put there by the
  // derived registrations or their dependencies.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_derived_types();
  const kr::TypeRegistration* requested = registry.get<AccessibilityRequested>();
  const kr::TypeRegistration* managed = registry.get<ManageAccessibilityUpdates>();
  const kr::TypeRegistration* systems = registry.get<AccessibilitySystems>();
  const kr::TypeRegistration* flag = registry.get<SharedFlag>();
  ASSERT_NE(requested, nullptr);
  ASSERT_NE(managed, nullptr);
  ASSERT_NE(systems, nullptr);
  ASSERT_NE(flag, nullptr);  // a dependency of the request flag resource
  // The count is checked along with the four entries, so an additional piece of type data also
  // makes the test fail.
  for (const kr::TypeRegistration* resource : {requested, managed}) {
    EXPECT_EQ(resource->len(), 4U);
    EXPECT_TRUE(resource->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(resource->contains<kr::ReflectFromReflect>());
    EXPECT_TRUE(resource->contains<kr::ReflectDefault>());
    EXPECT_TRUE(resource->contains<kelvra_ecs::reflect::ReflectResource>());
  }
  // Neither declares `Traits::Default` nor is a resource, which leaves the pointer view and the
  // conversion.
  for (const kr::TypeRegistration* plain : {systems, flag}) {
    EXPECT_EQ(plain->len(), 2U);
    EXPECT_TRUE(plain->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(plain->contains<kr::ReflectFromReflect>());
  }
  // This module has no node for `bool`; it is the field type of `ManageAccessibilityUpdates` and
  // can come in as its dependency.
  EXPECT_NE(registry.get_with_type_path("bool"), nullptr);
  // Makes the default without naming the type, as code that knows only the registration would.
  const kr::ReflectBox made = managed->data<kr::ReflectDefault>()->create_default();
  EXPECT_EQ(kr::debug_string(made.as_partial()), "kelvra_a11y::ManageAccessibilityUpdates(true)");
}

TEST(AccessibilityPlugin, InsertsTheDefaultsAndKeepsValuesAlreadyThere) {
  kelvra_app::App fresh;
  fresh.add_plugins(AccessibilityPlugin{});
  EXPECT_FALSE(fresh.world().resource<AccessibilityRequested>().get());
  EXPECT_TRUE(fresh.world().resource<ManageAccessibilityUpdates>().value);
  // No node was ever spawned, so the component has an id only because the plugin registered it
  // while exempting it. That id is then looked up in the ignored set.
  const std::optional<kelvra_ecs::ComponentId> node = fresh.world().component_id<AccessibilityNode>();
  ASSERT_TRUE(node.has_value());
  EXPECT_TRUE(fresh.world().resource<kelvra_ecs::Schedules>().ignored_ambiguities.contains(*node));

  kelvra_app::App prepared;
  // Both values differ from the defaults, true instead of false and false instead of true, so an
  // overwrite by the plugin could not go unnoticed.
  const AccessibilityRequested raised;
  raised.set(true);
  prepared.insert_resource(raised);
  prepared.insert_resource(ManageAccessibilityUpdates{false});
  // The plugin must come after the two inserts, or this would test replacing its defaults instead
  // of keeping earlier values.
  prepared.add_plugins(AccessibilityPlugin{});
  // Pointer identity is the stronger check: it proves that the resource still shares the handle
  // held outside the world, not merely that it reads true.
  EXPECT_TRUE(shares_flag(prepared.world().resource<AccessibilityRequested>(), raised));
  EXPECT_FALSE(prepared.world().resource<ManageAccessibilityUpdates>().value);
}

}  // namespace kelvra_a11y::accessibility_test
