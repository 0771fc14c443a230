/*
 * Checks what the picking types put into a type registry, and in which order they get there. One
 * shared list of start-up nodes pairs each type's automatic registration record with its path. The
 * first test compares that list with the global linked list, and the second uses it to look types
 * up and compare the type data they carry. The last test registers single types into empty
 * registries and compares the set of paths that results, including field types pulled in along the
 * way.
 */
#include "kelvra_picking/reflect/backend.hpp"
#include "kelvra_picking/reflect/events.hpp"
#include "kelvra_picking/reflect/hit_data.hpp"
#include "kelvra_picking/reflect/hover.hpp"
#include "kelvra_picking/reflect/input.hpp"
#include "kelvra_picking/reflect/picking.hpp"
#include "kelvra_picking/reflect/pointer.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvra_picking::registration_test {
namespace {

namespace kr = kelvra_reflect;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectResource;
using kelvra_reflect::usize;

// The records a registration holds, in the order the picking types insert them.
std::vector<std::string> records_of(const kr::TypeRegistration& registration) {
  // The result is built in a fixed order whatever order the registry stores things in, so tests
  // can compare it with a plain list. It answers which records are present, not how they were
  // inserted.
  std::vector<std::string> names;
  if (registration.contains<kr::ReflectFromPtr>()) names.emplace_back("FromPtr");
  if (registration.contains<kr::ReflectFromReflect>()) names.emplace_back("FromReflect");
  if (registration.contains<ReflectComponent>()) names.emplace_back("Component");
  if (registration.contains<ReflectResource>()) names.emplace_back("Resource");
  if (registration.contains<kr::ReflectDefault>()) names.emplace_back("Default");
  // Catches records outside the five kinds asked about: one extra makes len() larger than the
  // number of names. EXPECT is used because the fatal ASSERT macros cannot appear in a function
  // that returns a value.
  EXPECT_EQ(registration.len(), names.size());
  return names;
}

// The record is compared by address to identify a node in the global list, while the path is used
// for registry lookups and for readable failure messages.
struct Node {
  const kr::AutomaticReflectRegistrations* record;
  std::string path;
};

template <class T>
Node node() {
  return {&kr::AUTOMATIC_REGISTRATION<T>, std::string(kr::TypePath<T>::type_path())};
}

// The start-up nodes in the order their constructors run.
std::vector<Node> picking_nodes() {
  using namespace kelvra_picking::pointer;
  using namespace kelvra_picking::events;
  using namespace kelvra_picking::hover;
  // The order is part of the expectation, not just the content. A type added to or moved among the
  // automatic registrations has to be added or moved here as well, and the count of 34 in the
  // first test has to follow.
  return {node<PointerId>(),
          node<PointerPress>(),
          node<PressDirection>(),
          node<PointerButton>(),
          node<PointerLocation>(),
          node<Location>(),
          node<PointerAction>(),
          node<PointerInput>(),
          node<PointerInteraction>(),
          node<events::Cancel>(),
          node<Over>(),
          node<Out>(),
          node<events::Press>(),
          node<events::Release>(),
          node<Click>(),
          node<events::Move>(),
          node<DragStart>(),
          node<Drag>(),
          node<DragEnd>(),
          node<DragEnter>(),
          node<DragOver>(),
          node<DragLeave>(),
          node<DragDrop>(),
          node<DragEntry>(),
          node<events::Scroll>(),
          node<PickingInteraction>(),
          node<DirectlyHovered>(),
          node<Hovered>(),
          node<input::PointerInputSettings>(),
          node<backend::PointerHits>(),
          node<backend::HitData>(),
          node<Pickable>(),
          node<PickingSettings>(),
          node<backend::ray::RayId>()};
}

// Sorting removes any dependence on the registry's iteration order, so an expected list has to be
// sorted before it is compared with this result.
std::vector<std::string> paths_of(const kr::TypeRegistry& registry) {
  std::vector<std::string> paths;
  for (const kr::TypeRegistration& registration : registry)
    paths.emplace_back(registration.type_info().type_path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Starting from an empty registry means that the result holds just T and whatever registering T
// brought in.
template <class T>
std::vector<std::string> closure_of() {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<T>();
  return paths_of(registry);
}

TEST(PickingRegistration, StartUpNodesRunAsOneRunInDeclaredOrder) {
  // Suppose A, B and C were pushed in that order: the walk from the head meets C, B, A. The
  // expected list is therefore read from its end throughout this test.
  const std::vector<Node> expected = picking_nodes();
  ASSERT_EQ(expected.size(), 34U);
  // The walk visits the most recently pushed node first, so the run appears reversed.
  std::vector<std::string> walked;
  // Nodes pushed after the last picking type are skipped first. If that type's record is not in
  // the list at all, the pointer ends up null and the first assertion in the loop reports its
  // path.
  const kr::AutomaticRegistrationNode* at = kr::automatic_registrations().head();
  while (at != nullptr && at->value != expected.back().record) at = at->next;
  // The null check leaves the test before the loop step can follow a null pointer. From the
  // starting node on, neighbours must match one for one, so a foreign node inside the run leaves a
  // marker text that fails the final comparison.
  for (auto it = expected.rbegin(); it != expected.rend(); ++it, at = at->next) {
    ASSERT_NE(at, nullptr) << it->path;
    walked.push_back(at->value == it->record ? it->path : "another node before " + it->path);
  }
  // Built in the same reversed order as the walk, so that a mismatch prints both sequences side by
  // side.
  std::vector<std::string> paths;
  for (auto it = expected.rbegin(); it != expected.rend(); ++it) paths.push_back(it->path);
  EXPECT_EQ(walked, paths);
}

TEST(PickingRegistration, TypeDataPerType) {
  using namespace kelvra_picking::pointer;
  using namespace kelvra_picking::hover;
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_derived_types();
  // Three shapes are allowed. Components and resources both carry a default record, and the
  // remaining types carry just the two conversion records.
  const std::vector<std::string> plain{"FromPtr", "FromReflect"};
  const std::vector<std::string> component{"FromPtr", "FromReflect", "Component", "Default"};
  const std::vector<std::string> resource{"FromPtr", "FromReflect", "Resource", "Default"};
  usize with_default = 0;
  for (const Node& n : picking_nodes()) {
    SCOPED_TRACE(n.path);
    const kr::TypeRegistration* registration = registry.get_with_type_path(n.path);
    ASSERT_NE(registration, nullptr);
    const std::vector<std::string> records = records_of(*registration);
    if (registration->contains<kr::ReflectDefault>()) ++with_default;
    // A type that was both resource and component would land here and fail, since the resource
    // list has no "Component" entry. The path in the trace tells which type failed.
    if (registration->contains<ReflectResource>()) {
      EXPECT_EQ(records, resource);
    } else if (registration->contains<ReflectComponent>()) {
      EXPECT_EQ(records, component);
    } else {
      EXPECT_EQ(records, plain);
    }
  }
  // Ten is eight components plus two resources, the same types that are named one by one below.
  // The other 24 of the 34 nodes have no default record.
  EXPECT_EQ(with_default, 10U);
  // The loop above accepts any type in any of the three shapes, so these two lists pin down which
  // types must be components and which must be resources.
  for (const kr::TypeRegistration* r :
       {registry.get<PointerId>(), registry.get<PointerPress>(), registry.get<PointerLocation>(),
        registry.get<PointerInteraction>(), registry.get<PickingInteraction>(), registry.get<Hovered>(),
        registry.get<DirectlyHovered>(), registry.get<Pickable>()}) {
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->contains<ReflectComponent>()) << r->type_info().type_path();
  }
  for (const kr::TypeRegistration* r :
       {registry.get<input::PointerInputSettings>(), registry.get<PickingSettings>()}) {
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->contains<ReflectResource>()) << r->type_info().type_path();
  }

  // The containers enter as field types; the pair carries no record at all.
  const kr::TypeRegistration* list = registry.get<backend::EntityHits>();
  // None of these three containers is among the start-up nodes, so finding them shows that
  // registering a type also brings in the types of its fields.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(records_of(*list), plain);
  const kr::TypeRegistration* optional = registry.get<std::optional<vecmath::Vec3>>();
  ASSERT_NE(optional, nullptr);
  EXPECT_EQ(records_of(*optional), plain);
  const kr::TypeRegistration* pair = registry.get<backend::EntityHit>();
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->len(), 0U);
  EXPECT_EQ(pair->data<kr::ReflectFromPtr>(), nullptr);
  EXPECT_EQ(pair->type_info().type_path(), "(kelvra_ecs::entity::Entity, kelvra_picking::backend::HitData)");

  // The default record builds the default value; conversion of another kind builds nothing.
  const kr::ReflectBox settings =
      registry.get<PickingSettings>()->data<kr::ReflectDefault>()->create_default();
  // The box is typed only at run time, so the downcast also proves that the default record belongs
  // to the right type.
  const PickingSettings* made = settings.as_ref().downcast_ref<PickingSettings>();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->is_enabled && made->is_input_enabled && made->is_hover_enabled &&
              made->is_window_picking_enabled);
  // An integer and a tuple struct are refused for their kind, while an empty struct is accepted,
  // with each missing field filled from the default. Comparing debug texts avoids having to unpack
  // the box.
  const kr::ReflectFromReflect* from = registry.get<Pickable>()->data<kr::ReflectFromReflect>();
  EXPECT_FALSE(from->from_reflect(kr::as_partial_reflect(7)).has_value());
  EXPECT_FALSE(from->from_reflect(kr::DynamicTupleStruct{}).has_value());
  const std::optional<kr::ReflectBox> built = from->from_reflect(kr::DynamicStruct{});
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(kr::debug_string(built->as_partial()), kr::debug_string(kr::as_partial_reflect(Pickable{})));
}

TEST(PickingRegistration, RegisteringVisitsFieldTypesOnceAndNeverReplaces) {
  using namespace kelvra_picking::pointer;
  // Into an empty registry: the input itself, the pointer id with its own, the location with its
  // target and position, the action with its button and scroll unit; nothing else.
  std::vector<std::string> expected{"kelvra_picking::pointer::PointerInput",
                                    "kelvra_picking::pointer::PointerId",
                                    "kelvra_picking::pointer::Location",
                                    "kelvra_picking::pointer::PointerAction",
                                    "kelvra_picking::pointer::PointerButton",
                                    "kelvra_input::mouse::MouseScrollUnit",
                                    "u64",
                                    "platform_base::Uuid"};
  // The field types of the render target and of the vector are computed instead of spelled out, so
  // this expectation follows them when they change.
  for (const std::vector<std::string>& more :
       {closure_of<kelvra_camera::camera::NormalizedRenderTarget>(), closure_of<vecmath::Vec2>()}) {
    expected.insert(expected.end(), more.begin(), more.end());
  }
  // Sorting matches the order of paths_of and also puts duplicates next to each other, which
  // std::unique needs. Duplicates are possible because the two computed lists may overlap each
  // other or the names written above.
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(closure_of<PointerInput>(), expected);
  // Makes sure the computed part really contributed something, since "f32" is not among the names
  // written out above.
  EXPECT_NE(std::find(expected.begin(), expected.end(), "f32"), expected.end());

  // The reflected record of this type lists no fields, so registration has nothing further to
  // visit.
  EXPECT_EQ(closure_of<PointerLocation>(),
            std::vector<std::string>{"kelvra_picking::pointer::PointerLocation"});

  // A type already present stays as it was and its fields are not visited again: a bare location
  // keeps the render target out.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  // A registration made with of() starts without any type data. The length staying at 0 after
  // PointerInput is registered shows that the existing entry was neither replaced nor extended.
  ASSERT_TRUE(registry.add_registration(kr::TypeRegistration::of<Location>()));
  registry.register_type<PointerInput>();
  EXPECT_EQ(registry.get<Location>()->len(), 0U);
  EXPECT_FALSE(registry.contains<kelvra_camera::camera::NormalizedRenderTarget>());
  EXPECT_TRUE(registry.contains<vecmath::Vec2>());  // through the action's move delta
  // Registering again must be harmless, both for a type that was registered in full and for the
  // bare location, so the count may not move.
  const usize count = registry.len();
  registry.register_type<PointerInput>();
  registry.register_type<Location>();
  EXPECT_EQ(registry.len(), count);
}

}  // namespace
}  // namespace kelvra_picking::registration_test
