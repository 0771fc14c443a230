/*
 * Tests the reflection of the monitor types: Monitor with its list of VideoMode values, and
 * PrimaryMonitor, a marker without fields. Sample values pass through struct views, conversion,
 * comparison, debug text and in-place application, with dynamic structs standing in for data whose
 * fields may be reordered, missing or surplus. Further tests check what each type registers and
 * then insert and patch the components in a world through their reflected component records. Rules
 * differ by operation: comparison is strict about the field set, conversion ignores surplus
 * fields, and application accepts partial sources.
 */
#include "kelvra_window/reflect/monitor.hpp"

#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/automatic.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_window::monitor_test {

namespace kr = kelvra_reflect;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_window::monitor::Monitor;
using kelvra_window::monitor::PrimaryMonitor;
using kelvra_window::monitor::VideoMode;
using platform::testing::panic_text;
using Modes = std::vector<VideoMode>;

const VideoMode HD{vecmath::UVec2{1920, 1080}, 32, 60000};
// Has the same size as HD, so telling the two apart depends on the later fields.
const VideoMode HD_SLOW{vecmath::UVec2{1920, 1080}, 24, 30000};
const VideoMode SMALL{vecmath::UVec2{800, 600}, 16, 75000};

// Sets all seven fields, including a negative position and two video modes, so that a field lost
// in a copy or conversion shows up as inequality.
Monitor sample_monitor() {
  Monitor monitor;
  monitor.name = "DP-1";
  monitor.physical_height = 1080;
  monitor.physical_width = 1920;
  monitor.physical_position = vecmath::IVec2{-1920, 0};
  monitor.refresh_rate_millihertz = 60000;
  monitor.scale_factor = 1.5;
  monitor.video_modes = {HD, SMALL};
  return monitor;
}

// Reduces a result to text, letting success and exact errors be compared in the same way.
std::string result_text(const kr::ApplyResult& result) {
  return result ? std::string("ok") : kr::debug_string(result.error());
}

// "name: path, ..." of the struct information.
std::string fields_text(const kr::TypeInfo& info) {
  // Null when the type is not described as a struct; the marker is a struct with no fields and
  // gives an empty string instead.
  const kr::StructInfo* s = info.as_struct();
  if (s == nullptr) return "<no struct>";
  std::string out;
  for (const kr::NamedField& field : s->fields()) {
    if (!out.empty()) out += ", ";
    out += std::string(field.name()) + ": " + std::string(field.type_path());
    // Marks a field whose own type information is missing or disagrees with the declared type id.
    // The marker text then breaks the comparison with the expected string.
    if (field.type_info() == nullptr || field.type_info()->type_id() != field.type_id()) out += "<bad field>";
  }
  return out;
}

// The seven fields of a monitor as concrete values, in the order given.
kr::DynamicStruct monitor_fields(const Monitor& m, const std::vector<std::string_view>& order) {
  // The values keep their concrete types, unlike those in a dynamic copy, and the equality test
  // depends on that. Insertion follows `order`; a listed name that matches no branch is dropped
  // silently, so a typo shows only as a missing field.
  kr::DynamicStruct out;
  for (std::string_view name : order) {
    if (name == "name") out.insert(name, m.name);
    if (name == "physical_height") out.insert(name, m.physical_height);
    if (name == "physical_width") out.insert(name, m.physical_width);
    if (name == "physical_position") out.insert(name, m.physical_position);
    if (name == "refresh_rate_millihertz") out.insert(name, m.refresh_rate_millihertz);
    if (name == "scale_factor") out.insert(name, m.scale_factor);
    if (name == "video_modes") out.insert(name, m.video_modes);
    // The one name a monitor does not have, used to test how surplus fields are treated.
    if (name == "extra") out.insert(name, kr::u8{1});
  }
  return out;
}

// Sorted so that the comparison does not depend on the registry's iteration order.
std::vector<std::string> registered_paths(const kr::TypeRegistry& registry) {
  std::vector<std::string> out;
  for (const kr::TypeRegistration& registration : registry) out.emplace_back(registration.type_path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kelvra_window::monitor_test

namespace kelvra_window::monitor_test {

TEST(MonitorReflection, PathsAndFields) {
  // Holds everything as text, which lets three unrelated types share one array and one loop.
  struct Row {
    std::string path, short_path, ident, module, crate, fields;
    std::string expected_path, expected_short, expected_fields;
  };
  // The tag carries only a type, since a generic lambda needs an argument from which to deduce it;
  // no monitor value is built.
  auto row = [](auto tag, std::string expected_path, std::string expected_short,
                std::string expected_fields) {
    using T = typename decltype(tag)::type;
    using P = kr::TypePath<T>;
    // A missing ident, module or crate becomes `-`, so the row can still be built and the
    // comparison fails with readable text.
    return Row{std::string(P::type_path()),
               std::string(P::short_type_path()),
               std::string(P::type_ident().value_or("-")),
               std::string(P::module_path().value_or("-")),
               std::string(P::crate_name().value_or("-")),
               fields_text(kr::Typed<T>::type_info()),
               std::move(expected_path),
               std::move(expected_short),
               std::move(expected_fields)};
  };
  const Row rows[] = {
      row(std::type_identity<Monitor>{}, "kelvra_window::monitor::Monitor", "Monitor",
          "name: std::Option<std::String>, physical_height: u32, physical_width: u32, physical_position: "
          "vecmath::IVec2, refresh_rate_millihertz: std::Option<u32>, scale_factor: f64, video_modes: "
          "std::Vec<kelvra_window::monitor::VideoMode>"),
      row(std::type_identity<VideoMode>{}, "kelvra_window::monitor::VideoMode", "VideoMode",
          "physical_size: vecmath::UVec2, bit_depth: u16, refresh_rate_millihertz: u32"),
      row(std::type_identity<PrimaryMonitor>{}, "kelvra_window::monitor::PrimaryMonitor", "PrimaryMonitor",
          ""),
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.path, r.expected_path);
    EXPECT_EQ(r.short_path, r.expected_short);
    // For a type without parameters the bare ident and the short path are the same.
    EXPECT_EQ(r.ident, r.expected_short);
    EXPECT_EQ(r.module, "kelvra_window::monitor");
    EXPECT_EQ(r.crate, "kelvra_window");
    EXPECT_EQ(r.fields, r.expected_fields) << r.path;
  }

  // The list of modes: the generic list's paths and one type parameter.
  using P = kr::TypePath<Modes>;
  // The full path spells out the element's path, while the short form shortens both parts to
  // `Vec<VideoMode>`.
  EXPECT_EQ(P::type_path(), "std::Vec<kelvra_window::monitor::VideoMode>");
  EXPECT_EQ(P::short_type_path(), "Vec<VideoMode>");
  const kr::ListInfo* list = kr::Typed<Modes>::type_info().as_list();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->item_ty().path(), "kelvra_window::monitor::VideoMode");
  // Guards the reads of parameter 0 below.
  ASSERT_EQ(list->generics().len(), 1U);
  EXPECT_EQ(list->generics().get(0)->name(), "T");
  EXPECT_EQ(list->generics().get(0)->ty().path(), "kelvra_window::monitor::VideoMode");
}

// Views address fields by position or by exact name; a lookup that misses gives an empty result.
TEST(MonitorReflection, StructViews) {
  const Monitor monitor = sample_monitor();
  const PrimaryMonitor marker;
  kr::StructRef m = *kr::as_struct(kr::as_partial_reflect(monitor));
  EXPECT_EQ(m.field_len(), 7U);
  EXPECT_EQ(m.name_at(1), "physical_height") << "height comes before width";
  EXPECT_EQ(m.name_at(2), "physical_width");
  // Seven fields use the indices 0 to 6, so 7 is the first one past the end.
  EXPECT_FALSE(m.name_at(7).has_value());
  EXPECT_FALSE(m.field("Name").has_value()) << "names match exactly";
  // The field view compares directly with a plain value of the same type, here 1.5.
  EXPECT_EQ(m.field("scale_factor")->reflect_partial_eq(kr::as_partial_reflect(1.5)), true);
  EXPECT_EQ(m.field_at(6)->type_path(), "std::Vec<kelvra_window::monitor::VideoMode>");
  EXPECT_FALSE(m.field_at(7).has_value());
  EXPECT_EQ(kr::as_struct(kr::as_partial_reflect(HD))->field_len(), 3U);
  kr::StructRef p = *kr::as_struct(kr::as_partial_reflect(marker));
  // With no fields, index 0 is already out of range.
  EXPECT_EQ(p.field_len(), 0U);
  EXPECT_FALSE(p.name_at(0).has_value());
  EXPECT_FALSE(p.field_at(0).has_value());
  EXPECT_FALSE(kr::as_partial_reflect(monitor).is_dynamic());
}

TEST(MonitorReflection, FromReflect) {
  const Monitor monitor = sample_monitor();
  // Puts the last field first and adds a surplus one: position plays no part in conversion.
  EXPECT_EQ(kr::FromReflect<Monitor>::from_reflect(monitor_fields(
                monitor, {"video_modes", "name", "physical_height", "physical_width", "physical_position",
                          "refresh_rate_millihertz", "scale_factor", "extra"})),
            monitor)
      << "fields found by name; a field the monitor lacks is passed over";
  // Each field has to be supplied. Without the modes the conversion fails as a whole and does not
  // fall back to an empty list.
  EXPECT_FALSE(kr::FromReflect<Monitor>::from_reflect(
                   monitor_fields(monitor, {"name", "physical_height", "physical_width", "physical_position",
                                            "refresh_rate_millihertz", "scale_factor"}))
                   .has_value())
      << "no video modes";
  EXPECT_EQ(kr::FromReflect<Monitor>::from_reflect(kr::as_partial_reflect(monitor).to_dynamic().as_ref()),
            monitor)
      << "its own dynamic copy converts back";

  kr::DynamicStruct with_fields;
  with_fields.insert("anything", kr::u8{1});
  // The marker has nothing to read, so any struct will do, whatever its fields.
  EXPECT_TRUE(kr::FromReflect<PrimaryMonitor>::from_reflect(with_fields).has_value());
  // The kind still counts: a list is not a struct, and neither is the number on the next line.
  EXPECT_FALSE(kr::FromReflect<PrimaryMonitor>::from_reflect(kr::as_partial_reflect(Modes{})).has_value());
  EXPECT_FALSE(kr::FromReflect<VideoMode>::from_reflect(kr::as_partial_reflect(kr::u32{3})).has_value());

  // A list converts only when every element does.
  kr::DynamicList modes;
  // The dynamic list accepts elements of different types, which is what makes the mixed case below
  // possible.
  modes.push(HD);
  EXPECT_EQ(kr::FromReflect<Modes>::from_reflect(modes.as_list().as_partial()), Modes{HD});
  modes.push(kr::u32{1});
  // One bad element fails the entire list; the valid HD before it is not returned on its own.
  EXPECT_FALSE(kr::FromReflect<Modes>::from_reflect(modes.as_list().as_partial()).has_value());
}

TEST(MonitorReflection, Equality) {
  const Monitor monitor = sample_monitor();
  // Takes reflected views, so a concrete monitor can be compared with dynamic structs and lists
  // too.
  auto eq = [](kr::PartialReflectRef a, kr::PartialReflectRef b) { return a.reflect_partial_eq(b); };
  const Monitor copy = monitor;
  EXPECT_EQ(eq(kr::as_partial_reflect(monitor), kr::as_partial_reflect(copy)), true);
  Monitor renamed = monitor;
  // Clears one optional field and leaves the other six equal, which must be enough to make the
  // monitors differ.
  renamed.name.reset();
  EXPECT_EQ(eq(kr::as_partial_reflect(monitor), kr::as_partial_reflect(renamed)), false);
  EXPECT_EQ(eq(kr::as_partial_reflect(monitor),
               monitor_fields(monitor, {"name", "physical_height", "physical_width", "physical_position",
                                        "refresh_rate_millihertz", "scale_factor"})),
            false)
      << "six fields";
  EXPECT_EQ(eq(kr::as_partial_reflect(monitor), kr::as_partial_reflect(Modes{})), false);
  // Values are matched by name, so a shuffled order still compares equal as long as all seven
  // fields are there.
  EXPECT_EQ(eq(kr::as_partial_reflect(monitor),
               monitor_fields(monitor, {"scale_factor", "video_modes", "physical_position", "name",
                                        "physical_width", "refresh_rate_millihertz", "physical_height"})),
            true)
      << "concrete field values in any order";
  // The surplus field takes the place of the missing modes, so the count matches and only the name
  // lookup can notice the difference.
  EXPECT_EQ(eq(kr::as_partial_reflect(monitor),
               monitor_fields(monitor, {"name", "physical_height", "physical_width", "physical_position",
                                        "refresh_rate_millihertz", "scale_factor", "extra"})),
            false)
      << "seven fields, one of them unknown";
  // Applying or converting this same copy works; only comparison is this strict.
  EXPECT_EQ(eq(kr::as_partial_reflect(monitor), kr::as_partial_reflect(monitor).to_dynamic().as_ref()), false)
      << "the position's dynamic form never equals a vector";

  const PrimaryMonitor marker;
  // An empty dynamic struct has the same field set as the marker; a single extra field, as below,
  // is enough to make them unequal.
  EXPECT_EQ(eq(kr::as_partial_reflect(marker), kr::DynamicStruct()), true);
  kr::DynamicStruct with_field;
  with_field.insert("x", kr::u8{1});
  EXPECT_EQ(eq(kr::as_partial_reflect(marker), with_field), false);

  // Video modes and their lists compare field by field.
  EXPECT_EQ(eq(kr::as_partial_reflect(HD), kr::as_partial_reflect(HD_SLOW)), false);
  EXPECT_EQ(eq(kr::as_partial_reflect(Modes{HD, SMALL}), kr::as_partial_reflect(Modes{HD, SMALL})), true);
  // The shared first element is equal, so the length decides.
  EXPECT_EQ(eq(kr::as_partial_reflect(Modes{HD, SMALL}), kr::as_partial_reflect(Modes{HD})), false);
}

TEST(MonitorReflection, HashDebugAndClone) {
  const Monitor monitor = sample_monitor();
  // None of the three struct types offers a hash, so code that needs one has to handle its
  // absence.
  EXPECT_FALSE(kr::as_partial_reflect(monitor).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(HD).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(PrimaryMonitor{}).reflect_hash().has_value());
  // A list's hash depends on its elements. The empty list has one because nothing stands in the
  // way, while one video mode is enough to remove it.
  EXPECT_TRUE(kr::as_partial_reflect(Modes{}).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(Modes{HD}).reflect_hash().has_value());

  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(PrimaryMonitor{})), "PrimaryMonitor");
  // Takes the size's text from the library, so this test fixes the layout of VideoMode without
  // also fixing that of the vector.
  const std::string size = kr::debug_string(kr::as_partial_reflect(HD.physical_size));
  const std::string hd =
      "VideoMode { physical_size: " + size + ", bit_depth: 32, refresh_rate_millihertz: 60000 }";
  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(HD)), hd);
  const std::string text = kr::debug_string(kr::as_partial_reflect(monitor));
  // Only the start is compared because the position comes next and its text is not fixed here.
  EXPECT_TRUE(
      text.starts_with("Monitor { name: Some(\"DP-1\"), physical_height: 1080, physical_width: 1920, "))
      << text;
  // Finds the complete HD text inside the list, which shows that nested values print just as they
  // do alone.
  EXPECT_NE(text.find("scale_factor: 1.5, video_modes: [" + hd + ", VideoMode {"), std::string::npos) << text;

  auto clone = kr::as_partial_reflect(monitor).reflect_clone();
  ASSERT_TRUE(clone);
  // The downcast works only if the clone holds a real Monitor and not a dynamic copy.
  EXPECT_EQ(*clone->as_ref().downcast_ref<Monitor>(), monitor);
  auto marker = kr::as_partial_reflect(PrimaryMonitor{}).reflect_clone();
  ASSERT_TRUE(marker);
  EXPECT_NE(marker->as_ref().downcast_ref<PrimaryMonitor>(), nullptr);
}

// Application changes the target step by step and is not undone on error, so the order of the
// source's fields decides what has already been written.
TEST(MonitorReflection, Apply) {
  // A video mode's fields apply in the source's order; the first error ends it.
  VideoMode mode = HD;
  kr::DynamicStruct source;
  source.insert("physical_size", vecmath::UVec2{640, 480});
  // The u32 does not fit the u16 field even though the value 8 would: types must match, with no
  // numeric conversion.
  source.insert("bit_depth", kr::u32{8});
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(mode).try_apply(source)),
            kr::debug_string(kr::ApplyError::mismatched_types("u32", "u16")));
  EXPECT_EQ(mode.physical_size, (vecmath::UVec2{640, 480})) << "applied before the error";
  // The failing field keeps its old value, while the size written before it stays changed.
  EXPECT_EQ(mode.bit_depth, 32);
  // A wrong kind is refused up front; the error names the source's kind first and the target's
  // second.
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(mode).try_apply(kr::as_partial_reflect(Modes{}))),
      kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::List, kr::ReflectKind::Struct)));

  // Lists apply by index, append the source's surplus and keep their own.
  Modes three{HD, HD, HD};
  // Two source elements overwrite indices 0 and 1, and index 2 keeps HD: a shorter source never
  // shrinks the target.
  kr::as_partial_reflect_mut(three).apply(kr::as_partial_reflect(Modes{SMALL, HD_SLOW}));
  EXPECT_EQ(three, (Modes{SMALL, HD_SLOW, HD}));
  Modes one{HD};
  // Here the source is longer: element 0 is overwritten, then the other two are appended, giving
  // three.
  kr::as_partial_reflect_mut(one).apply(kr::as_partial_reflect(Modes{SMALL, HD_SLOW, SMALL}));
  EXPECT_EQ(one, (Modes{SMALL, HD_SLOW, SMALL}));
  // The push has no result to report through, so an element of the wrong type stops with a message
  // naming it.
  EXPECT_EQ(panic_text([&] {
              kr::as_list_mut(kr::as_partial_reflect_mut(one))->push(kr::partial_reflect_box(kr::u32{1}));
            }),
            "Attempted to push invalid value of type u32.");

  // A monitor applies its own dynamic copy field by field; the marker only checks the kind.
  Monitor monitor;
  // Starts from a default monitor, so the values checked next must have come from the dynamic
  // copy.
  kr::as_partial_reflect_mut(monitor).apply(kr::as_partial_reflect(sample_monitor()).to_dynamic().as_ref());
  EXPECT_EQ(monitor, sample_monitor());
  PrimaryMonitor marker;
  kr::DynamicStruct any_field;
  any_field.insert("x", kr::u8{1});
  // The marker accepts and ignores the unknown field, but a plain number fails because it is not a
  // struct.
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(marker).try_apply(any_field)), "ok");
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(marker).try_apply(kr::as_partial_reflect(kr::u8{1}))),
      kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Opaque, kr::ReflectKind::Struct)));
}

TEST(MonitorReflection, Registrations) {
  // Uses the start-up registrations, in contrast to the explicit ones in the second half of the
  // test.
  kr::TypeRegistry all;
  all.register_derived_types();
  struct Row {
    const kr::TypeRegistration* registration;
    bool component;
  };
  const Row rows[] = {{all.get<Monitor>(), true},
                      {all.get<PrimaryMonitor>(), true},
                      {all.get<VideoMode>(), false},
                      {all.get<Modes>(), false}};
  for (const Row& r : rows) {
    ASSERT_NE(r.registration, nullptr);
    EXPECT_TRUE(r.registration->contains<kr::ReflectFromPtr>()) << r.registration->type_path();
    EXPECT_TRUE(r.registration->contains<kr::ReflectFromReflect>()) << r.registration->type_path();
    EXPECT_EQ(r.registration->contains<ReflectComponent>(), r.component) << r.registration->type_path();
    // Two entries are common to all rows and the component record makes the third, so an extra
    // piece of type data would be caught here.
    EXPECT_EQ(r.registration->len(), r.component ? 3U : 2U) << r.registration->type_path();
  }

  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  // Registers field types recursively: i32 enters through the IVec2 position and u16 through the
  // bit depth of VideoMode, which is itself reached through the list. Together with Monitor that
  // makes 12 entries.
  registry.register_type<Monitor>();
  const std::vector<std::string> expected{"f64",
                                          "i32",
                                          "kelvra_window::monitor::Monitor",
                                          "kelvra_window::monitor::VideoMode",
                                          "std::Option<std::String>",
                                          "std::Option<u32>",
                                          "std::String",
                                          "std::Vec<kelvra_window::monitor::VideoMode>",
                                          "u16",
                                          "u32",
                                          "vecmath::IVec2",
                                          "vecmath::UVec2"};
  EXPECT_EQ(registered_paths(registry), expected);
  registry.register_type<Monitor>();
  // Registering again must leave the count as it is.
  EXPECT_EQ(registry.len(), expected.size());
  kr::TypeRegistry markers = kr::TypeRegistry::empty();
  markers.register_type<PrimaryMonitor>();
  // The marker has no field types to bring along.
  EXPECT_EQ(markers.len(), 1U);
}

// Uses a component without naming its type at the call: the record turns reflected data into a
// stored component or patches an existing one.
TEST(MonitorComponents, ThroughTheComponentRecord) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<Monitor>();
  registry.register_type<PrimaryMonitor>();
  // The record is looked up by type id and is null unless the type was registered with component
  // data.
  const ReflectComponent* monitors = registry.get_type_data<ReflectComponent>(kr::type_id_of<Monitor>());
  const ReflectComponent* primary =
      registry.get_type_data<ReflectComponent>(kr::type_id_of<PrimaryMonitor>());
  ASSERT_NE(monitors, nullptr);
  ASSERT_NE(primary, nullptr);

  kelvra_ecs::World world;
  const kelvra_ecs::Entity entity = world.spawn_empty().id();
  {
    kelvra_ecs::EntityWorldMut handle = world.entity_mut(entity);
    // The source is a dynamic copy, so the record has to build a real Monitor from it before
    // storing it; the registry is passed for that step.
    monitors->insert(handle, kr::as_partial_reflect(sample_monitor()).to_dynamic().as_ref(), registry);
    // An empty struct is enough for the marker.
    primary->insert(handle, kr::DynamicStruct(), registry);
  }
  ASSERT_TRUE(world.entity(entity).contains<Monitor>());
  EXPECT_EQ(*world.entity(entity).get<Monitor>(), sample_monitor());
  EXPECT_TRUE(world.entity(entity).contains<PrimaryMonitor>());

  // Carries one of seven fields. That is enough to patch a stored monitor, but not to create one,
  // and the same value is used below to show the failure.
  kr::DynamicStruct rescale;
  rescale.insert("scale_factor", 2.0);
  monitors->apply(world.entity_mut(entity).as_mutable(), rescale);
  EXPECT_EQ(world.entity(entity).get<Monitor>()->scale_factor, 2.0);

  // Neither a default nor a way from the world is registered: a value that does not convert stops.
  const kelvra_ecs::Entity other = world.spawn_empty().id();
  EXPECT_TRUE(
      panic_text([&] {
        kelvra_ecs::EntityWorldMut handle = world.entity_mut(other);
        monitors->insert(handle, rescale, registry);
      })
          .starts_with("Couldn't create an instance of `kelvra_window::monitor::Monitor` using the reflected "
                       "`FromReflect`, `Default` or `FromWorld` traits."));
  // The entity must be left without the component after the failed insert.
  EXPECT_FALSE(world.entity(other).contains<Monitor>());

  // Table storage, mutable, cloned with a copy of the value.
  const kelvra_ecs::ComponentDescriptor descriptor = kelvra_ecs::component_descriptor<Monitor>();
  EXPECT_EQ(descriptor.storage_type, kelvra_ecs::StorageType::Table);
  EXPECT_TRUE(descriptor.mutable_);
  // Checked for both components, so copying an entity does not depend on a default clone behaviour
  // for either.
  EXPECT_TRUE(descriptor.clone_behavior.is_custom());
  EXPECT_TRUE(kelvra_ecs::component_descriptor<PrimaryMonitor>().clone_behavior.is_custom());
}

// Walks the global start-up list, where nodes of other types also appear and are passed over.
TEST(MonitorReflection, StartUpRegistrations) {
  const kr::AutomaticReflectRegistrations* order[] = {
      &kr::AUTOMATIC_REGISTRATION<Monitor>,
      &kr::AUTOMATIC_REGISTRATION<VideoMode>,
      &kr::AUTOMATIC_REGISTRATION<PrimaryMonitor>,
  };
  std::vector<std::size_t> seen;
  for (const kr::AutomaticRegistrationNode* node = kr::automatic_registrations().head(); node != nullptr;
       node = node->next) {
    for (std::size_t i = 0; i < std::size(order); ++i) {
      if (node->value == order[i]) seen.push_back(i);
    }
  }
  // The list is read newest first: PrimaryMonitor at index 2 was added last and is met first,
  // Monitor at index 0 last.
  EXPECT_EQ(seen, (std::vector<std::size_t>{2, 1, 0}));
}

}  // namespace kelvra_window::monitor_test
