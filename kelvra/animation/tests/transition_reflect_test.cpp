/*
 * Checks how the fade types look through runtime reflection and how they and the player are
 * cloned. A shared helper builds a sample value with two fades, which the tests send through the
 * reflection layer and compare with the original. One test pins type paths, debug text and the set
 * of types that registration pulls in; another turns values into dynamic form and back, including
 * sources with missing or mistyped fields. The last goes around reflection and calls the
 * components' clone functions by hand on untyped pointers. The tests share no state, so they can
 * run in any order.
 */
#include <kelvra_animation/reflect/player.hpp>
#include <kelvra_animation/reflect/transition.hpp>

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entities.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_animation::transition_reflect_test {

using kelvra_animation::player::ActiveAnimation;
using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::player::RepeatAnimation;
using namespace kelvra_animation::transition;
namespace kr = kelvra_reflect;
using kr::checks::debug_of;

// The two fades have different weights, rates and nodes, so a swapped field or element shows up in
// a comparison. The infinite rate is the one a fade of zero duration gets, and has to survive
// conversion and printing.
AnimationTransitions two_fades() {
  AnimationTransitions transitions;
  transitions.main_animation = GraphNodeIndex{3};
  transitions.transitions = {
      AnimationTransition{0.5f, 2.0f, GraphNodeIndex{1}},
      AnimationTransition{0.8f, std::numeric_limits<float>::infinity(), GraphNodeIndex{2}}};
  return transitions;
}

TEST(TransitionsReflect, PathsDebugAndRegistration) {
  const struct {
    kr::PartialReflectRef value;
    std::string_view path, ident;
  } cases[] = {
      {kr::as_partial_reflect(AnimationTransitions{}), "kelvra_animation::transition::AnimationTransitions",
       "AnimationTransitions"},
      {kr::as_partial_reflect(AnimationTransition{}), "kelvra_animation::transition::AnimationTransition",
       "AnimationTransition"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.type_path(), c.path);
    EXPECT_EQ(c.value.short_type_path(), c.ident);
    // The short path and the ident are the same for these two types; both are checked against one
    // string.
    EXPECT_EQ(c.value.type_ident(), c.ident);
    EXPECT_EQ(c.value.module_path(), "kelvra_animation::transition");
    EXPECT_EQ(c.value.crate_name(), "kelvra_animation");
    EXPECT_EQ(c.value.reflect_kind(), kr::ReflectKind::Struct);
    EXPECT_FALSE(c.value.reflect_hash()) << c.path;
  }
  const AnimationTransitions transitions = two_fades();
  // A `std::vector` reports the path `std::Vec` around the full path of its element, so a lookup
  // by path has to use that spelling rather than the C++ name.
  EXPECT_EQ(kr::as_partial_reflect(transitions.transitions).type_path(),
            "std::Vec<kelvra_animation::transition::AnimationTransition>");
  EXPECT_EQ(debug_of(kr::as_partial_reflect(AnimationTransitions{})),
            "kelvra_animation::transition::AnimationTransitions { main_animation: None, transitions: [] }");
  // The rate prints as `inf`, and the node index, which has no debug text of its own here, is
  // shown as `Reflect(...)` around its type path.
  EXPECT_EQ(
      debug_of(kr::as_partial_reflect(transitions.transitions[1])),
      "kelvra_animation::transition::AnimationTransition { current_weight: 0.8, weight_decline_per_sec: inf, "
      "animation: Reflect(platform_base::graph::NodeIndex) }");

  // Starts empty, so the count below covers just what registering one type brings in.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<AnimationTransitions>();
  // Registration follows the fields downwards: the optional brings the node index, the vector
  // brings its element, and the element brings `float`. The size check together with the
  // `contains` loop rules out extra types as well as missing ones.
  const std::vector<kr::TypeId> expected{
      kr::type_id_of<AnimationTransitions>(), kr::type_id_of<std::optional<GraphNodeIndex>>(),
      kr::type_id_of<GraphNodeIndex>(),       kr::type_id_of<std::vector<AnimationTransition>>(),
      kr::type_id_of<AnimationTransition>(),  kr::type_id_of<float>()};
  EXPECT_EQ(registry.len(), expected.size());
  for (const kr::TypeId id : expected) EXPECT_TRUE(registry.contains(id));
  const kr::TypeRegistration& component = *registry.get<AnimationTransitions>();
  EXPECT_EQ(component.len(), 4u);
  EXPECT_TRUE(component.contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(component.contains<kr::ReflectDefault>());
  const kr::TypeRegistration& fade = *registry.get<AnimationTransition>();
  // The fade is a plain value inside the list: its two entries are the two named below, with
  // neither the component data nor the default that the component has.
  EXPECT_EQ(fade.len(), 2u);
  EXPECT_TRUE(fade.contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(fade.contains<kr::ReflectFromReflect>());
  EXPECT_EQ(registry.get<std::vector<AnimationTransition>>()->len(), 2u);

  kr::TypeRegistry derived = kr::TypeRegistry::empty();
  // No type is named here, so both must be found through their own derived registration.
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<AnimationTransitions>());
  EXPECT_TRUE(derived.contains<AnimationTransition>());
}

// The two types treat bad input differently. The component falls back to the default field by
// field and is refused just when the source is no struct, while a single fade is all or nothing.
TEST(TransitionsReflect, Conversion) {
  const AnimationTransitions transitions = two_fades();
  // Kept for later, where it is copied to make a source with a damaged list.
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(transitions).to_dynamic();
  EXPECT_EQ(kr::FromReflect<AnimationTransitions>::from_reflect(dynamic.as_ref()), transitions);
  EXPECT_EQ(kr::as_partial_reflect(transitions).reflect_partial_eq(dynamic.as_ref()), true);
  // An empty struct has no field to take, so the result equals the default value instead of being
  // a failure.
  EXPECT_EQ(kr::FromReflect<AnimationTransitions>::from_reflect(kr::DynamicStruct{}.as_partial()),
            AnimationTransitions{});
  EXPECT_FALSE(kr::FromReflect<AnimationTransitions>::from_reflect(kr::as_partial_reflect(1.0f)));

  // A field that does not convert keeps its default, the other is taken.
  kr::DynamicStruct bad_main;
  // A bare integer does not convert to the optional node index, even though 3 would be a valid
  // index.
  bad_main.insert("main_animation", kr::u32{3});
  bad_main.insert_boxed("transitions", kr::as_partial_reflect(transitions.transitions).to_dynamic());
  const auto partly = kr::FromReflect<AnimationTransitions>::from_reflect(bad_main.as_partial());
  ASSERT_TRUE(partly);
  EXPECT_FALSE(partly->main_animation);
  EXPECT_EQ(partly->transitions, transitions.transitions);

  // A transition needs all three fields, each converting.
  const auto fade = [](bool with_animation, bool weight_as_f32) {
    kr::DynamicStruct source;
    if (weight_as_f32) {
      source.insert("current_weight", 0.5f);
    } else {
      // The literal is a `double`. 0.5 is exact in both types, so the refusal comes from the type
      // of the field and not from lost precision.
      source.insert("current_weight", 0.5);
    }
    source.insert("weight_decline_per_sec", 2.0f);
    if (with_animation) source.insert("animation", GraphNodeIndex{4});
    return kr::FromReflect<AnimationTransition>::from_reflect(source.as_partial());
  };
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(fade(true, true), (AnimationTransition{0.5f, 2.0f, GraphNodeIndex{4}}));
  EXPECT_FALSE(fade(false, true));
  EXPECT_FALSE(fade(true, false));

  // One transition that does not convert leaves the list empty.
  kr::DynamicStruct broken = kr::as_struct(dynamic.as_ref())->to_dynamic_struct();
  kr::DynamicList fades;
  // This element has none of the three fields, so it cannot become a fade, and one such element
  // makes the whole list fail. The field then keeps its empty default while `main_animation` is
  // still taken.
  fades.push_box(kr::DynamicStruct{}.into_box());
  broken.insert_boxed("transitions", kr::partial_reflect_box(std::move(fades)));
  const auto without_list = kr::FromReflect<AnimationTransitions>::from_reflect(broken.as_partial());
  ASSERT_TRUE(without_list);
  EXPECT_EQ(without_list->main_animation, GraphNodeIndex{3});
  EXPECT_TRUE(without_list->transitions.empty());

  auto clone = kr::reflect_clone_and_take<AnimationTransitions>(kr::as_partial_reflect(transitions));
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone, transitions);
}

// Cloning an entity copies both components whole: the player's map, the main node and the fades.
TEST(TransitionsReflect, CloningAnEntityCopiesPlayerAndTransitions) {
  using namespace kelvra_ecs;
  // Used to register the components and look up their info; no entity is spawned in it.
  World world;
  AnimationPlayer player;
  player.start(GraphNodeIndex{3}).set_repeat(RepeatAnimation::forever());
  player.start(GraphNodeIndex{1}).set_weight(0.25f).seek_time = 0.5f;
  const AnimationTransitions transitions = two_fades();

  const ComponentId player_id = world.register_component<AnimationPlayer>();
  const ComponentId transitions_id = world.register_component<AnimationTransitions>();
  // Maps an entity to itself and drops recorded mappings, which is enough to fill the clone
  // context.
  struct SameMapper final : EntityMapper {
    Entity get_mapped(Entity e) override { return e; }
    void set_mapped(Entity, Entity) override {}
  } mapper;
  Entities entities;
  EntityCloneState state;
  // Collects the copies in the order of the clone calls, so they can be inspected without a target
  // entity.
  PendingComponents pending;
  const std::pair<ComponentId, const void*> sources[] = {{player_id, &player},
                                                         {transitions_id, &transitions}};
  for (const auto& [id, value] : sources) {
    const ComponentInfo& info = *world.components().get_info(id);
    EXPECT_EQ(info.storage_type(), StorageType::Table);
    // Guards the call of `custom` further down, which needs a component with a custom clone
    // function.
    ASSERT_TRUE(info.clone_behavior().is_custom());
    ComponentCloneCtx ctx(id, info, Entity::from_index(0), Entity::from_index(1), pending, entities, mapper,
                          state);
    // The source goes in as an untyped pointer, so the id and the pointer in a pair of `sources`
    // must belong together; the compiler cannot check it.
    info.clone_behavior().custom(value, ctx);
  }
  ASSERT_EQ(pending.size(), 2u);
  // The casts are unchecked and rely on the order of `sources`: the player first, then the
  // transitions.
  EXPECT_EQ(*static_cast<const AnimationPlayer*>(pending.values()[0]), player);
  EXPECT_EQ(*static_cast<const AnimationTransitions*>(pending.values()[1]), transitions);
}

}  // namespace kelvra_animation::transition_reflect_test
