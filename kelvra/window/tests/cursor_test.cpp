/*
 * Tests the reflection of the two cursor enums, where CursorIcon has a single variant, System,
 * that wraps a SystemCursorIcon. The tests go from static type information to views of live
 * values, then to changing and building values from dynamic enums, and on to equality, hashing,
 * cloning and registration. The last test drives the same conversions through the component record
 * on entities in a world. Sources are mostly made by unit_named and tuple_named, which build an
 * enum value from a variant name alone, so unknown names and wrong payloads can be tried too.
 */
#include "kelvra_window/reflect/cursor.hpp"

#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/automatic.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelvra_window::cursor_test {

namespace kr = kelvra_reflect;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_window::cursor::CursorIcon;
using kelvra_window::cursor::SystemCursorIcon;
using platform::testing::panic_text;

// Turns success and failure into text, so that a failed comparison prints the whole error.
// Expected errors are built with the same debug_string, which avoids fixing their wording here.
std::string result_text(const kr::ApplyResult& result) {
  return result ? std::string("ok") : kr::debug_string(result.error());
}

// The name is not checked against any enum; that happens when the value is applied or converted.
kr::DynamicEnum unit_named(std::string_view name) { return kr::DynamicEnum(name, kr::DynamicVariant()); }

template <class V>
kr::DynamicEnum tuple_named(std::string_view name, V payload) {
  // The payload is boxed as the only field of a tuple variant. It may itself be a dynamic enum, so
  // tuple_named("System", unit_named("Wait")) describes a whole nested icon.
  kr::DynamicTuple fields;
  fields.insert_boxed(kr::partial_reflect_box(std::move(payload)));
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

}  // namespace kelvra_window::cursor_test

namespace kelvra_window::cursor_test {

TEST(CursorReflection, PathsAndVariants) {
  using Icon = kr::TypePath<CursorIcon>;
  using Shape = kr::TypePath<SystemCursorIcon>;
  EXPECT_EQ(Icon::type_path(), "kelvra_window::cursor::CursorIcon");
  EXPECT_EQ(Icon::short_type_path(), "CursorIcon");
  EXPECT_EQ(Icon::type_ident(), "CursorIcon");
  EXPECT_EQ(Icon::module_path(), "kelvra_window::cursor");
  EXPECT_EQ(Icon::crate_name(), "kelvra_window");
  // The shape's path has one more module, system_cursor, than the icon's, while the crate name
  // stays the same.
  EXPECT_EQ(Shape::type_path(), "kelvra_window::cursor::system_cursor::SystemCursorIcon");
  EXPECT_EQ(Shape::short_type_path(), "SystemCursorIcon");
  EXPECT_EQ(Shape::type_ident(), "SystemCursorIcon");
  EXPECT_EQ(Shape::module_path(), "kelvra_window::cursor::system_cursor");
  EXPECT_EQ(Shape::crate_name(), "kelvra_window");

  const kr::EnumInfo* icon = kr::Typed<CursorIcon>::type_info().as_enum();
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(icon->variant_len(), 1U);
  const kr::TupleVariantInfo* system = icon->variant_at(0)->as_tuple();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->name(), "System");
  ASSERT_EQ(system->field_len(), 1U);
  EXPECT_EQ(system->field_at(0)->type_path(), "kelvra_window::cursor::system_cursor::SystemCursorIcon");
  // Compares addresses: the field must lead to the one shared TypeInfo of the shape, not to an
  // equal copy.
  EXPECT_EQ(system->field_at(0)->type_info(), &kr::Typed<SystemCursorIcon>::type_info());
  EXPECT_TRUE(icon->generics().is_empty());

  // Every shape by index: its name, its variant index and a unit variant.
  const std::vector<std::string_view> names{
      "Default",    "ContextMenu", "Help",         "Pointer",   "Progress", "Wait",     "Cell",
      "Crosshair",  "Text",        "VerticalText", "Alias",     "Copy",     "Move",     "NoDrop",
      "NotAllowed", "Grab",        "Grabbing",     "EResize",   "NResize",  "NeResize", "NwResize",
      "SResize",    "SeResize",    "SwResize",     "WResize",   "EwResize", "NsResize", "NeswResize",
      "NwseResize", "ColResize",   "RowResize",    "AllScroll", "ZoomIn",   "ZoomOut"};
  const kr::EnumInfo* shapes = kr::Typed<SystemCursorIcon>::type_info().as_enum();
  ASSERT_NE(shapes, nullptr);
  // Compares the whole list, so an added, missing or reordered variant fails even before the loop.
  EXPECT_EQ(shapes->variant_names(), names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The cast relies on the enumerators being numbered from 0 without gaps, in the order of the
    // list. For example, 5 must be Wait, both as variant_index and as names[5].
    const auto shape = static_cast<SystemCursorIcon>(i);
    kr::EnumRef view = *kr::as_enum(kr::as_partial_reflect(shape));
    EXPECT_EQ(view.variant_name(), names[i]);
    EXPECT_EQ(view.variant_index(), i);
    EXPECT_EQ(shapes->variant_at(i)->as_unit() != nullptr, true) << names[i];
    // A unit variant's debug text is its bare name, without the type.
    EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(shape)), names[i]);
  }
}

TEST(CursorReflection, EnumViews) {
  const CursorIcon icon;
  // The view refers to `icon`, which has to outlive it.
  kr::EnumRef view = *kr::as_enum(kr::as_partial_reflect(icon));
  EXPECT_EQ(view.variant_name(), "System");
  EXPECT_EQ(view.variant_index(), 0U);
  EXPECT_EQ(view.variant_type(), kr::VariantShape::Tuple);
  EXPECT_TRUE(view.is_variant(kr::VariantShape::Tuple));
  EXPECT_FALSE(view.is_variant(kr::VariantShape::Unit));
  EXPECT_EQ(view.field_len(), 1U);
  ASSERT_TRUE(view.field_at(0).has_value());
  // The payload is reached as a reflected value and viewed as an enum in turn; by default it is
  // the Default shape.
  kr::EnumRef inner = *kr::as_enum(*view.field_at(0));
  EXPECT_EQ(inner.variant_name(), "Default");
  EXPECT_EQ(inner.variant_type(), kr::VariantShape::Unit);
  // The variant has one field, so index 1 answers with nothing instead of failing.
  EXPECT_FALSE(view.field_at(1).has_value());
  // Tuple fields are reached by index only. The position is not accepted as a name, and the field
  // reports no name either.
  EXPECT_FALSE(view.field("0").has_value());
  EXPECT_FALSE(view.name_at(0).has_value());

  const CursorIcon zoom = SystemCursorIcon::ZoomOut;
  // The path ends at the outer variant; the wrapped shape does not appear in it, though it does in
  // the debug text below.
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(zoom))->variant_path(),
            "kelvra_window::cursor::CursorIcon::System");
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(SystemCursorIcon::ZoomOut))->variant_path(),
            "kelvra_window::cursor::system_cursor::SystemCursorIcon::ZoomOut");
  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(zoom)), "System(ZoomOut)");
  EXPECT_FALSE(kr::as_partial_reflect(zoom).is_dynamic());

  // A field reached mutably changes the shape.
  CursorIcon changing;
  // The change is made in place through the mutable view: the field takes the variant named by the
  // dynamic enum, and the icon around it keeps its own variant.
  kr::as_enum_mut(kr::as_partial_reflect_mut(changing))->field_at_mut(0)->apply(unit_named("Grab"));
  EXPECT_EQ(changing, CursorIcon(SystemCursorIcon::Grab));
}

TEST(CursorReflection, Apply) {
  SystemCursorIcon shape = SystemCursorIcon::Default;
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(shape).try_apply(unit_named("Pointer"))), "ok");
  EXPECT_EQ(shape, SystemCursorIcon::Pointer);
  // The source is a tuple variant while Wait is a unit variant. Only the name decides here, and
  // the payload is ignored.
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(shape).try_apply(tuple_named("Wait", kr::u8{1}))), "ok")
      << "a unit variant passes over the source's fields";
  EXPECT_EQ(shape, SystemCursorIcon::Wait);

  CursorIcon icon;
  // "Pointer" is a shape, not an icon variant, so it is refused with the outer type's path; a
  // shape has to come wrapped in System. The check after it shows that the icon kept its value.
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(icon).try_apply(unit_named("Pointer"))),
      kr::debug_string(kr::ApplyError::unknown_variant("kelvra_window::cursor::CursorIcon", "Pointer")));
  EXPECT_EQ(icon, CursorIcon());
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(icon).try_apply(tuple_named("System", unit_named("Wait")))),
      "ok");
  EXPECT_EQ(icon, CursorIcon(SystemCursorIcon::Wait));
  // The outer variant matches, so the payload is applied to the inner shape, and the error names
  // the inner type. The shape stays Wait, as the later check shows.
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(icon).try_apply(tuple_named("System", unit_named("Spin")))),
      kr::debug_string(
          kr::ApplyError::unknown_variant("kelvra_window::cursor::system_cursor::SystemCursorIcon", "Spin")))
      << "the inner shape's error";
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(icon).try_apply(unit_named("System"))), "ok")
      << "the same variant without fields changes nothing";
  EXPECT_EQ(icon, CursorIcon(SystemCursorIcon::Wait));

  // Both targets refuse a struct in the same way. The error gives the source's kind first and the
  // expected kind second.
  for (kr::PartialReflectMut target : {kr::as_partial_reflect_mut(shape), kr::as_partial_reflect_mut(icon)}) {
    EXPECT_EQ(
        result_text(target.try_apply(kr::DynamicStruct())),
        kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Struct, kr::ReflectKind::Enum)));
  }
  // The refused applications left both values as they were.
  EXPECT_EQ(icon, CursorIcon(SystemCursorIcon::Wait));
  EXPECT_EQ(shape, SystemCursorIcon::Wait);
}

TEST(CursorReflection, FromReflect) {
  EXPECT_EQ(kr::FromReflect<CursorIcon>::from_reflect(tuple_named("System", unit_named("Wait"))),
            CursorIcon(SystemCursorIcon::Wait));
  // Conversion has no existing value to fall back on, so the missing field makes it fail, whereas
  // applying the same source to an existing icon succeeds.
  EXPECT_FALSE(kr::FromReflect<CursorIcon>::from_reflect(unit_named("System")).has_value());
  // The variant name is right, but a u32 cannot become a shape, so the failure of the payload
  // fails the whole conversion.
  EXPECT_FALSE(kr::FromReflect<CursorIcon>::from_reflect(tuple_named("System", kr::u32{5})).has_value());
  EXPECT_FALSE(kr::FromReflect<CursorIcon>::from_reflect(kr::DynamicStruct()).has_value());
  EXPECT_EQ(kr::FromReflect<SystemCursorIcon>::from_reflect(unit_named("ZoomIn")), SystemCursorIcon::ZoomIn);
  // A bare number is not taken as a variant index, even though 3 is a valid one; the source must
  // be an enum.
  EXPECT_FALSE(
      kr::FromReflect<SystemCursorIcon>::from_reflect(kr::as_partial_reflect(kr::u8{3})).has_value());
  EXPECT_FALSE(kr::FromReflect<CursorIcon>::from_reflect(unit_named("Custom")).has_value());
  EXPECT_FALSE(kr::FromReflect<SystemCursorIcon>::from_reflect(unit_named("Spin")).has_value());

  // The dynamic copy holds a dynamic copy of the shape and converts back.
  const CursorIcon icon = SystemCursorIcon::Help;
  kr::PartialReflectBox dynamic = kr::as_partial_reflect(icon).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  // The dynamic copy is not a CursorIcon, yet it still records which type it stands for.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kr::Typed<CursorIcon>::type_info());
  EXPECT_EQ(kr::FromReflect<CursorIcon>::from_reflect(dynamic.as_ref()), icon);
}

TEST(CursorReflection, EqualityHashAndClone) {
  const CursorIcon icon = SystemCursorIcon::Move;
  const CursorIcon same = SystemCursorIcon::Move;
  const CursorIcon other = SystemCursorIcon::Copy;
  EXPECT_EQ(kr::as_partial_reflect(icon).reflect_partial_eq(kr::as_partial_reflect(same)), true);
  EXPECT_EQ(kr::as_partial_reflect(icon).reflect_partial_eq(kr::as_partial_reflect(other)), false);
  // A dynamic copy is not equal to the concrete value it was made from, even though it converts
  // back to an equal icon.
  EXPECT_EQ(
      kr::as_partial_reflect(icon).reflect_partial_eq(kr::as_partial_reflect(icon).to_dynamic().as_ref()),
      false);
  // The matching variant name is not enough: a concrete shape and a dynamic enum compare as
  // different.
  EXPECT_EQ(kr::as_partial_reflect(SystemCursorIcon::Move).reflect_partial_eq(unit_named("Move")), false);
  EXPECT_EQ(kr::as_partial_reflect(SystemCursorIcon::Move)
                .reflect_partial_eq(kr::as_partial_reflect(SystemCursorIcon::Move)),
            true);

  // reflect_hash returns an optional, so each type is first checked to have a hash. Without that,
  // two empty results would also compare equal.
  auto hash = [](const auto& value) { return kr::as_partial_reflect(value).reflect_hash(); };
  ASSERT_TRUE(hash(icon).has_value());
  EXPECT_EQ(hash(icon), hash(same));
  EXPECT_NE(hash(icon), hash(other));
  ASSERT_TRUE(hash(SystemCursorIcon::Move).has_value());
  EXPECT_EQ(hash(SystemCursorIcon::Move), hash(SystemCursorIcon::Move));
  EXPECT_NE(hash(SystemCursorIcon::Move), hash(SystemCursorIcon::Copy));
  // An icon that holds Move and the Default shape must not hash alike.
  EXPECT_NE(hash(SystemCursorIcon::Default), hash(icon));

  // Unlike to_dynamic, reflect_clone gives back the concrete type, which is why the downcast to
  // CursorIcon works.
  auto clone = kr::as_partial_reflect(icon).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<CursorIcon>(), icon);
  auto shape_clone = kr::as_partial_reflect(SystemCursorIcon::NsResize).reflect_clone();
  ASSERT_TRUE(shape_clone);
  EXPECT_EQ(*shape_clone->as_ref().downcast_ref<SystemCursorIcon>(), SystemCursorIcon::NsResize);
}

TEST(CursorReflection, Registrations) {
  kr::TypeRegistry all;
  // Collects the types that registered themselves automatically, so neither enum is named in this
  // step.
  all.register_derived_types();
  const kr::TypeRegistration* icon = all.get<CursorIcon>();
  const kr::TypeRegistration* shape = all.get<SystemCursorIcon>();
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(shape, nullptr);
  EXPECT_TRUE(icon->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(icon->contains<kr::ReflectFromReflect>());
  EXPECT_TRUE(icon->contains<ReflectComponent>());
  EXPECT_TRUE(icon->contains<kr::ReflectDefault>());
  // The exact count makes sure that nothing beyond the four records checked above is attached.
  EXPECT_EQ(icon->len(), 4U);
  EXPECT_TRUE(shape->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(shape->contains<kr::ReflectFromReflect>());
  // The shape is a plain value inside the icon and not a component itself, so it has one record
  // fewer.
  EXPECT_FALSE(shape->contains<ReflectComponent>());
  EXPECT_TRUE(shape->contains<kr::ReflectDefault>());
  EXPECT_EQ(shape->len(), 3U);
  // Calls the stored default function and not just its presence check, so the record must really
  // produce the type's default.
  EXPECT_EQ(*icon->data<kr::ReflectDefault>()->create_default().as_ref().downcast_ref<CursorIcon>(),
            CursorIcon());
  EXPECT_EQ(*shape->data<kr::ReflectDefault>()->create_default().as_ref().downcast_ref<SystemCursorIcon>(),
            SystemCursorIcon::Default);

  // Registering the icon brings in the shape; a second time changes nothing.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<CursorIcon>();
  registry.register_type<CursorIcon>();
  // Starting from an empty registry makes the count exact: the icon and the shape it depends on.
  EXPECT_EQ(registry.len(), 2U);
  EXPECT_TRUE(registry.contains<SystemCursorIcon>());

  // The nodes run their constructors in this order; the list holds them newest first.
  const kr::AutomaticReflectRegistrations* order[] = {&kr::AUTOMATIC_REGISTRATION<SystemCursorIcon>,
                                                      &kr::AUTOMATIC_REGISTRATION<CursorIcon>};
  // Collects positions in `order` as the nodes are met; nodes of other types are passed over.
  std::vector<std::size_t> seen;
  for (const kr::AutomaticRegistrationNode* node = kr::automatic_registrations().head(); node != nullptr;
       node = node->next) {
    for (std::size_t i = 0; i < std::size(order); ++i) {
      if (node->value == order[i]) seen.push_back(i);
    }
  }
  // Newest first means the icon, index 1, is met before the shape, index 0. Each appears once, so
  // a double registration would fail as well.
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 0}));
}

TEST(CursorComponents, ThroughTheComponentRecord) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<CursorIcon>();
  // The record is looked up by type id, the way code that does not know the component's C++ type
  // would reach it.
  const ReflectComponent* record = registry.get_type_data<ReflectComponent>(kr::type_id_of<CursorIcon>());
  ASSERT_NE(record, nullptr);

  kelvra_ecs::World world;
  const kelvra_ecs::Entity window = world.spawn_empty().id();
  {
    kelvra_ecs::EntityWorldMut handle = world.entity_mut(window);
    // The entity has no icon yet, so insert has to build one from the dynamic value.
    record->insert(handle, tuple_named("System", unit_named("Text")), registry);
  }
  ASSERT_TRUE(world.entity(window).contains<CursorIcon>());
  EXPECT_EQ(*world.entity(window).get<CursorIcon>(), CursorIcon(SystemCursorIcon::Text));
  // The entity already has the component, so apply changes the existing value and does not insert
  // a new one.
  record->apply(world.entity_mut(window).as_mutable(), tuple_named("System", unit_named("Crosshair")));
  EXPECT_EQ(*world.entity(window).get<CursorIcon>(), CursorIcon(SystemCursorIcon::Crosshair));

  // A value that does not convert starts from the registered default and is applied to it.
  const kelvra_ecs::Entity other = world.spawn_empty().id();
  {
    kelvra_ecs::EntityWorldMut handle = world.entity_mut(other);
    // A System without its field cannot be converted. Applied to a default icon it changes
    // nothing, so the default is what gets inserted.
    record->insert(handle, unit_named("System"), registry);
  }
  EXPECT_EQ(*world.entity(other).get<CursorIcon>(), CursorIcon());
  {
    kelvra_ecs::EntityWorldMut handle = world.entity_mut(other);
    record->remove(handle);
  }
  EXPECT_FALSE(world.entity(other).contains<CursorIcon>());

  const kelvra_ecs::ComponentDescriptor descriptor = kelvra_ecs::component_descriptor<CursorIcon>();
  EXPECT_EQ(descriptor.storage_type, kelvra_ecs::StorageType::Table);
  EXPECT_TRUE(descriptor.mutable_);
  // The icon is cloned by a function of its own, not by the cloner's default rule.
  EXPECT_TRUE(descriptor.clone_behavior.is_custom());
}

}  // namespace kelvra_window::cursor_test
