/*
 * Exercises the animation graph types through the generic reflection interface, where a value is
 * copied into a dynamic form, rebuilt with from_reflect, patched with try_apply, compared, hashed,
 * printed and cloned. Comparison has three answers throughout: equal, unequal, or undecided as
 * nullopt, which arises where a part has no equality of its own. The fixture supplies strong
 * handles with chosen ids, so tests can tell a shared handle from a new one by its pointer and use
 * count, and small builders make dynamic enums, including deliberately wrong ones. The closing
 * groups look at type registries, reading nodes from text, and adding a reflected graph to an
 * asset store.
 */
#include <kelvra_animation/reflect/animation_graph.hpp>
#include <kelvra_animation/reflect/graph.hpp>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_animation::graph_reflect_test {

using namespace kelvra_animation::graph;
namespace kr = kelvra_reflect;
using kelvra_asset::AssetId;
using kelvra_asset::AssetIndex;
using kelvra_asset::Handle;
using kelvra_asset::InternalAssetId;
using kr::ApplyError;
using kr::as_partial_reflect;
using kr::as_partial_reflect_mut;
using kr::checks::debug_of;
using kr::checks::error_as;
using platform::base::Uuid;

// Expected both as a field's type path and inside error values, so a change to the path breaks the
// checks in more than one test.
constexpr std::string_view CLIP_HANDLE_PATH = "kelvra_asset::handle::Handle<kelvra_animation::AnimationClip>";
constexpr std::string_view NODE_TYPE_PATH = "kelvra_animation::graph::AnimationNodeType";

// Ids differ in their last byte alone. Two calls with the same number give equal ids, which the
// comparison and hash checks depend on.
Uuid uuid_of(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[15] = last;
  return uuid;
}

// Strong clip and graph handles with ids of our choosing.
class AnimationGraphReflect : public ::testing::Test {
 protected:
  // Declared ahead of the two providers because their initialisers read it. Both share this one
  // allocator.
  std::shared_ptr<kelvra_asset::AssetIndexAllocator> allocator =
      std::make_shared<kelvra_asset::AssetIndexAllocator>();
  kelvra_asset::AssetHandleProvider clips{kr::type_id_of<AnimationClip>(), allocator};
  kelvra_asset::AssetHandleProvider graphs{kr::type_id_of<AnimationGraph>(), allocator};

  // The index pair is written as generation, then index, so this is slot `index` of generation 0.
  // The id is given by the test and not taken from the allocator, so two calls with the same index
  // name the same asset.
  Handle<AnimationClip> strong_clip(std::uint32_t index) {
    return Handle<AnimationClip>(clips.get_handle(InternalAssetId(AssetIndex{0, index}), false));
  }
  Handle<AnimationGraph> strong_graph(InternalAssetId id) {
    return Handle<AnimationGraph>(graphs.get_handle(id, false));
  }
};

kr::DynamicEnum unit_enum(std::string_view name) { return kr::DynamicEnum(name, kr::DynamicVariant()); }

// Without a field the result is still a tuple variant, just with nothing in it. That is how the
// tests express a `Clip` that lacks its handle. The name is not checked here, so unknown variants
// can be made as well.
kr::DynamicEnum tuple_enum(std::string_view name, std::optional<kr::PartialReflectBox> field) {
  kr::DynamicTuple tuple;
  if (field) tuple.insert_boxed(std::move(*field));
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(tuple)));
}

AnimationNodeType blend() { return AnimationNodeType{AnimationNodeType::Blend{}}; }

// ---- AnimationGraphNode ----

TEST_F(AnimationGraphReflect, NodeIsBuiltOnlyFromAllThreeFields) {
  // Lacks `weight`. Building does not fall back to a default for a missing field; it gives no
  // node.
  kr::DynamicStruct partial;
  partial.insert("node_type", unit_enum("Add"));
  partial.insert("mask", 5ULL);
  EXPECT_FALSE(kr::FromReflect<AnimationGraphNode>::from_reflect(partial).has_value());

  // The fields are in another order than in the node, and `speed` is unknown to it. Building looks
  // fields up by name, so the order is irrelevant and the extra one is ignored.
  kr::DynamicStruct whole;
  whole.insert("speed", 2.0f);
  whole.insert("weight", 0.25f);
  whole.insert("node_type", unit_enum("Add"));
  whole.insert("mask", 5ULL);
  const std::optional<AnimationGraphNode> node = kr::FromReflect<AnimationGraphNode>::from_reflect(whole);
  ASSERT_TRUE(node.has_value());
  EXPECT_TRUE(node->node_type.is_add());
  EXPECT_EQ(node->mask, 5ULL);
  EXPECT_EQ(node->weight, 0.25f);

  // The mask is the reflected u64; a usize mask does not convert.
  kr::DynamicStruct wide;
  wide.insert("node_type", unit_enum("Add"));
  wide.insert("mask", std::size_t{5});
  wide.insert("weight", 0.25f);
  EXPECT_FALSE(kr::FromReflect<AnimationGraphNode>::from_reflect(wide).has_value());
}

// Applying works in place and is not undone on error, so what a failed patch leaves behind depends
// on the order of its fields.
TEST_F(AnimationGraphReflect, NodeApplyStopsAtTheFirstBadField) {
  AnimationGraphNode node{blend(), 1, 1.0f};
  // `weight` comes first and is written before `mask` fails on its type, so the node ends with
  // weight 0.5 and its old mask 1.
  kr::DynamicStruct weight_first;
  weight_first.insert("weight", 0.5f);
  weight_first.insert("mask", 2.0f);
  const auto error =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(node).try_apply(weight_first));
  EXPECT_EQ(error.from_type, "f32");
  EXPECT_EQ(error.to_type, "u64");
  EXPECT_EQ(node.weight, 0.5f);
  EXPECT_EQ(node.mask, 1ULL);

  // The same two fields the other way round: `mask` fails first and `weight` keeps 1.0. Together
  // the two cases show that the walk follows the patch's order and stops at the first error.
  AnimationGraphNode untouched{blend(), 1, 1.0f};
  kr::DynamicStruct mask_first;
  mask_first.insert("mask", 2.0f);
  mask_first.insert("weight", 0.5f);
  EXPECT_FALSE(as_partial_reflect_mut(untouched).try_apply(mask_first));
  EXPECT_EQ(untouched.weight, 1.0f);

  // A value of another kind is refused as a whole, with an error that names kinds and not types.
  const kr::DynamicList list;
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(node).try_apply(as_partial_reflect(list)));
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Struct);
}

TEST_F(AnimationGraphReflect, NodeComparesHashesAndPrintsAsAStruct) {
  // Holds a strong handle, since the checks below depend on how such a handle compares and is
  // counted.
  const AnimationGraphNode node{AnimationNodeType{strong_clip(3)}, 4, 0.5f};
  EXPECT_EQ(as_partial_reflect(node).reflect_partial_eq(as_partial_reflect(node)), std::optional(true));
  // Handles equal only concrete handles, so a clip node's dynamic copy is unequal; a blend node's is not.
  EXPECT_EQ(as_partial_reflect(node).reflect_partial_eq(as_partial_reflect(node).to_dynamic().as_ref()),
            std::optional(false));
  const AnimationGraphNode plain{blend(), 0, 1.0f};
  EXPECT_EQ(as_partial_reflect(plain).reflect_partial_eq(as_partial_reflect(plain).to_dynamic().as_ref()),
            std::optional(true));
  // The two fields present match the node, so the missing `weight` is what makes them unequal.
  kr::DynamicStruct no_weight;
  no_weight.insert("node_type", AnimationNodeType{strong_clip(3)});
  no_weight.insert("mask", 4ULL);
  EXPECT_EQ(as_partial_reflect(node).reflect_partial_eq(no_weight), std::optional(false));
  // The node as a whole has no hash, although its node type alone does, as
  // NodeTypeEnumAccessHashAndDebug shows.
  EXPECT_FALSE(as_partial_reflect(node).reflect_hash().has_value());

  EXPECT_EQ(debug_of(as_partial_reflect(plain)),
            "kelvra_animation::graph::AnimationGraphNode { node_type: Blend, mask: 0, weight: 1.0 }");

  // The clone is the node's own copy: the clip handle gains a reference.
  const long before = node.node_type.clip()->strong().use_count();
  auto clone = as_partial_reflect(node).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(node.node_type.clip()->strong().use_count(), before + 1);
  EXPECT_EQ(clone->as_ref().downcast_ref<AnimationGraphNode>()->node_type.clip()->strong(),
            node.node_type.clip()->strong());
}

// ---- AnimationNodeType ----

TEST_F(AnimationGraphReflect, NodeTypeSwitchesVariantsOnlyWhenTheNewOneIsWhole) {
  // Unknown names, missing and unconvertible clip fields and other kinds leave a Blend as it was.
  {
    // Reused for all the refusals in this block, so a half-finished switch in one of them would
    // show in the next check.
    AnimationNodeType value = blend();
    const auto unknown =
        error_as<ApplyError::UnknownVariant>(as_partial_reflect_mut(value).try_apply(unit_enum("Mix")));
    EXPECT_EQ(unknown.enum_name, NODE_TYPE_PATH);
    EXPECT_EQ(unknown.variant_name, "Mix");
    EXPECT_TRUE(value.is_blend());

    // The positional field is named `.0` in the error, as no field name exists for it.
    const auto missing = error_as<ApplyError::MissingEnumField>(
        as_partial_reflect_mut(value).try_apply(tuple_enum("Clip", std::nullopt)));
    EXPECT_EQ(missing.variant_name, "Clip");
    EXPECT_EQ(missing.field_name, ".0");
    EXPECT_TRUE(value.is_blend());

    // The field is there but has the wrong type. It must be converted before the old variant is
    // given up, otherwise the value would be left without a usable variant.
    const auto mismatched = error_as<ApplyError::MismatchedTypes>(
        as_partial_reflect_mut(value).try_apply(tuple_enum("Clip", kr::partial_reflect_box(1.5f))));
    EXPECT_EQ(mismatched.from_type, "f32");
    EXPECT_EQ(mismatched.to_type, CLIP_HANDLE_PATH);
    EXPECT_TRUE(value.is_blend());

    const auto kinds =
        error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(value).try_apply(kr::DynamicStruct()));
    EXPECT_EQ(kinds.from_kind, kr::ReflectKind::Struct);
    EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Enum);

    // A Blend that carries fields onto a Blend changes nothing.
    ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(tuple_enum("Blend", kr::partial_reflect_box(1.5f))));
    EXPECT_TRUE(value.is_blend());
  }
  // Blend onto a clip node drops its handle.
  {
    const Handle<AnimationClip> clip = strong_clip(1);
    AnimationNodeType value{clip};
    // One reference is held by `clip` and one by `value`. After the switch to Blend the count is
    // back to 1, so the old variant was really destroyed and not just hidden.
    EXPECT_EQ(clip.strong().use_count(), 2);
    ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(unit_enum("Blend")));
    EXPECT_TRUE(value.is_blend());
    EXPECT_EQ(clip.strong().use_count(), 1);

    // The way back: a whole Clip replaces the Blend. The source is a temporary, so `value` must
    // hold its own reference once the statement ends.
    ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(as_partial_reflect(AnimationNodeType{clip})));
    ASSERT_TRUE(value.is_clip());
    EXPECT_EQ(*value.clip(), clip);
  }
  // Clip onto Clip applies through the handle's own rule: here it switches to the UUID form.
  {
    // Starts from a strong handle and is given one named by UUID. Both sides are already Clip, so
    // the field is patched and the variant stays.
    AnimationNodeType value{strong_clip(2)};
    ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(
        as_partial_reflect(AnimationNodeType{Handle<AnimationClip>(uuid_of(7))})));
    ASSERT_TRUE(value.is_clip());
    EXPECT_EQ(*value.clip(), Handle<AnimationClip>(uuid_of(7)));
  }
}

TEST_F(AnimationGraphReflect, NodeTypeConvertsByVariantName) {
  const Handle<AnimationClip> clip = strong_clip(4);
  struct Case {
    std::string_view name;
    kr::DynamicEnum source;
    // Position of the variant in the underlying std::variant: 0 for Clip, 1 for Blend, 2 for Add.
    std::optional<std::size_t> variant;  // none: no conversion
  };
  // Clip needs a field that converts to a handle, while Blend disregards fields it has no use for.
  // The first row passes the handle in its dynamic form, so it also covers the conversion back to
  // a real handle.
  Case cases[] = {
      {"Clip with a handle", tuple_enum("Clip", as_partial_reflect(clip).to_dynamic()), 0},
      {"Clip without its field", tuple_enum("Clip", std::nullopt), std::nullopt},
      {"Clip holding a float", tuple_enum("Clip", kr::partial_reflect_box(1.0f)), std::nullopt},
      {"Blend with fields", tuple_enum("Blend", kr::partial_reflect_box(1.0f)), 1},
      {"Add", unit_enum("Add"), 2},
      {"an unknown name", unit_enum("Mix"), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<AnimationNodeType> built = kr::FromReflect<AnimationNodeType>::from_reflect(c.source);
    // Aborts on disagreement. After it, a built value implies that the row names a variant, so
    // dereferencing it below is valid.
    ASSERT_EQ(built.has_value(), c.variant.has_value()) << c.name;
    if (built) {
      EXPECT_EQ(built->value.index(), *c.variant) << c.name;
    }
  }
  // The table compares variant positions only; this adds that the handle inside the rebuilt Clip
  // is the original one.
  EXPECT_EQ(*kr::FromReflect<AnimationNodeType>::from_reflect(cases[0].source)->clip(), clip);
  EXPECT_FALSE(kr::FromReflect<AnimationNodeType>::from_reflect(kr::DynamicStruct()).has_value());
}

TEST_F(AnimationGraphReflect, NodeTypeEnumAccessHashAndDebug) {
  // Uses a UUID handle because its id is fixed, which makes the printed text and the hash
  // reproducible.
  const AnimationNodeType clip{Handle<AnimationClip>(uuid_of(9))};
  const AnimationNodeType add{AnimationNodeType::Add{}};
  const kr::EnumRef clip_enum = *kr::as_enum(as_partial_reflect(clip));
  const kr::EnumRef add_enum = *kr::as_enum(as_partial_reflect(add));

  EXPECT_EQ(clip_enum.variant_path(), "kelvra_animation::graph::AnimationNodeType::Clip");
  EXPECT_FALSE(clip_enum.is_variant(kr::VariantShape::Unit));
  EXPECT_TRUE(clip_enum.is_variant(kr::VariantShape::Tuple));
  EXPECT_TRUE(add_enum.is_variant(kr::VariantShape::Unit));
  EXPECT_EQ(clip_enum.field_len(), 1U);
  EXPECT_EQ(add_enum.field_len(), 0U);
  ASSERT_TRUE(clip_enum.field_at(0).has_value());
  EXPECT_EQ(clip_enum.field_at(0)->type_path(), CLIP_HANDLE_PATH);
  // A Clip has one field, so index 1 is already out of range and gives nothing, as does index 0 on
  // the fieldless Add.
  EXPECT_FALSE(clip_enum.field_at(1).has_value());
  EXPECT_FALSE(add_enum.field_at(0).has_value());
  // Tuple fields are reached by position; asking by the name "0" finds nothing.
  EXPECT_FALSE(clip_enum.field("0").has_value());
  EXPECT_EQ(add_enum.variant_index(), 2U);

  EXPECT_EQ(debug_of(as_partial_reflect(blend())), "Blend");
  EXPECT_EQ(debug_of(as_partial_reflect(clip)),
            "Clip(UuidHandle<AnimationClip>(" + uuid_of(9).hyphenated() + "))");

  // Two separately made values must hash alike, so the hash depends on the content and not on the
  // object.
  EXPECT_EQ(as_partial_reflect(blend()).reflect_hash(), as_partial_reflect(blend()).reflect_hash());
  EXPECT_TRUE(as_partial_reflect(blend()).reflect_hash().has_value());
  EXPECT_NE(as_partial_reflect(blend()).reflect_hash(), as_partial_reflect(add).reflect_hash());
  // Again two separate objects: equal UUIDs inside the handles are enough for equal hashes.
  EXPECT_EQ(as_partial_reflect(clip).reflect_hash(),
            as_partial_reflect(AnimationNodeType{Handle<AnimationClip>(uuid_of(9))}).reflect_hash());

  // With a UUID handle the dynamic copy compares equal, in contrast to the node with a strong
  // handle in the earlier test.
  EXPECT_EQ(as_partial_reflect(clip).reflect_partial_eq(as_partial_reflect(clip).to_dynamic().as_ref()),
            std::optional(true));
  // Same variant name, but the other side has no field to compare, so the answer is a definite
  // false and not undecided.
  EXPECT_EQ(as_partial_reflect(clip).reflect_partial_eq(tuple_enum("Clip", std::nullopt)),
            std::optional(false));
  EXPECT_EQ(as_partial_reflect(add).reflect_partial_eq(unit_enum("Blend")), std::optional(false));
  EXPECT_EQ(as_partial_reflect(add).reflect_partial_eq(unit_enum("Add")), std::optional(true));
}

// ---- AnimationGraphHandle ----

TEST_F(AnimationGraphReflect, GraphHandleComponentBuildsOnItsDefault) {
  // No fields at all still gives a component, holding the default handle. This differs from
  // AnimationGraphNode, where a missing field means no value.
  const std::optional<AnimationGraphHandle> empty =
      kr::FromReflect<AnimationGraphHandle>::from_reflect(kr::DynamicTupleStruct());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->handle, Handle<AnimationGraph>());

  // A field that cannot become a handle counts like a missing one: the default stays in place and
  // building succeeds.
  kr::DynamicTupleStruct unusable;
  unusable.insert(1.0f);
  EXPECT_EQ(kr::FromReflect<AnimationGraphHandle>::from_reflect(unusable)->handle, Handle<AnimationGraph>());

  // The same dynamic value serves twice, first for building a component and further down for
  // patching one.
  kr::DynamicTupleStruct named;
  named.insert_boxed(as_partial_reflect(Handle<AnimationGraph>(uuid_of(5))).to_dynamic());
  EXPECT_EQ(kr::FromReflect<AnimationGraphHandle>::from_reflect(named)->handle,
            Handle<AnimationGraph>(uuid_of(5)));
  // The leniency covers fields and not the kind: a struct in place of a tuple struct gives
  // nothing.
  EXPECT_FALSE(kr::FromReflect<AnimationGraphHandle>::from_reflect(kr::DynamicStruct()).has_value());

  AnimationGraphHandle component{Handle<AnimationGraph>(uuid_of(1))};
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(component).try_apply(kr::DynamicStruct()));
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::TupleStruct);
  // Patching replaces the handle for UUID 1 by the one for UUID 5.
  ASSERT_TRUE(as_partial_reflect_mut(component).try_apply(named));
  EXPECT_EQ(component.handle, Handle<AnimationGraph>(uuid_of(5)));

  EXPECT_EQ(debug_of(as_partial_reflect(component)),
            "kelvra_animation::graph::AnimationGraphHandle(UuidHandle<AnimationGraph>(" +
                uuid_of(5).hyphenated() + "))");
  EXPECT_FALSE(as_partial_reflect(component).reflect_hash().has_value());
  // Holds a real handle and not a dynamic copy of one, and compares equal. `unusable` has a float
  // in the same position and compares unequal.
  kr::DynamicTupleStruct concrete;
  concrete.insert(Handle<AnimationGraph>(uuid_of(5)));
  EXPECT_EQ(as_partial_reflect(component).reflect_partial_eq(concrete), std::optional(true));
  EXPECT_EQ(as_partial_reflect(component).reflect_partial_eq(unusable), std::optional(false));
}

TEST_F(AnimationGraphReflect, GraphHandleIsInsertedIntoAnEntityByReflection) {
  // Starts empty, so the component record found below can come from nothing but the registration
  // on the next line.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<AnimationGraphHandle>();
  const auto* component =
      registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(kr::type_id_of<AnimationGraphHandle>());
  ASSERT_NE(component, nullptr);

  const Handle<AnimationGraph> graph = strong_graph(InternalAssetId(AssetIndex{1, 2}));
  kelvra_ecs::World world;
  const kelvra_ecs::Entity target = world.spawn_empty().id();
  kelvra_ecs::EntityWorldMut entity = world.entity_mut(target);
  // The component is handed over in its dynamic form, so inserting has to rebuild an
  // AnimationGraphHandle from it first.
  component->insert(entity, as_partial_reflect(AnimationGraphHandle{graph}).to_dynamic().as_ref(), registry);
  ASSERT_NE(world.get<AnimationGraphHandle>(target), nullptr);
  // Compares the strong references themselves: the handle passed through the dynamic form and into
  // the world without being replaced by another one for the same asset.
  EXPECT_EQ(world.get<AnimationGraphHandle>(target)->handle.strong(), graph.strong());
}

// ---- Ids and handles of graphs ----

TEST_F(AnimationGraphReflect, GraphIdsAndHandlesPrintCompareAndDefault) {
  // AssetIndex takes the generation first, so this is slot 3 in generation 1. The printed form
  // puts the index first.
  const AssetId<AnimationGraph> index_id(InternalAssetId(AssetIndex{1, 3}));
  EXPECT_EQ(debug_of(as_partial_reflect(index_id)),
            "AssetId<kelvra_animation::graph::AnimationGraph>{ index: 3, generation: 1}");
  // A default id is a UUID id and not an index, so it names no slot in a store.
  EXPECT_EQ(debug_of(as_partial_reflect(AssetId<AnimationGraph>())),
            "AssetId<kelvra_animation::graph::AnimationGraph>{uuid: " +
                kelvra_asset::DEFAULT_ASSET_UUID.hyphenated() + "}");
  EXPECT_EQ(kr::TypePath<AssetId<AnimationGraph>>::type_path(),
            "kelvra_asset::id::AssetId<kelvra_animation::graph::AnimationGraph>");
  EXPECT_EQ(kr::TypePath<AssetId<AnimationGraph>>::short_type_path(), "AssetId<AnimationGraph>");
  EXPECT_EQ(kr::TypePath<Handle<AnimationGraph>>::type_path(),
            "kelvra_asset::handle::Handle<kelvra_animation::graph::AnimationGraph>");
  EXPECT_EQ(kr::TypePath<Handle<AnimationGraph>>::short_type_path(), "Handle<AnimationGraph>");

  const Handle<AnimationGraph> by_uuid(uuid_of(6));
  // A strong handle whose id is a UUID. It is compared with the plain UUID handle to show that the
  // id counts and not the form of the handle.
  const Handle<AnimationGraph> strong_uuid = strong_graph(InternalAssetId(uuid_of(6)));
  const Handle<AnimationGraph> strong_index = strong_graph(InternalAssetId(AssetIndex{1, 3}));
  // Obtained by a separate call for the same slot, so its equality with `strong_index` rests on
  // the id and not on being the same handle.
  const Handle<AnimationGraph> same_slot = strong_graph(InternalAssetId(AssetIndex{1, 3}));
  const auto eq = [](const auto& a, const auto& b) {
    return as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b));
  };
  EXPECT_EQ(eq(strong_uuid, by_uuid), std::optional(true));
  EXPECT_EQ(eq(strong_index, by_uuid), std::optional(false));
  EXPECT_EQ(eq(strong_index, same_slot), std::optional(true));
  // An id and a handle that name the same slot are still values of different types, and therefore
  // unequal.
  EXPECT_EQ(eq(index_id, strong_index), std::optional(false));
  // These two compared equal above, so their hashes have to agree as well.
  EXPECT_EQ(as_partial_reflect(strong_uuid).reflect_hash(), as_partial_reflect(by_uuid).reflect_hash());

  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  kelvra_asset::register_handle_reflection<AnimationGraph>(registry);
  kelvra_asset::register_asset_id_reflection<AnimationGraph>(registry);
  // Handle and id share the rule that a default made through the registry is of the `Uuid`
  // variant.
  for (const kr::TypeId id :
       {kr::type_id_of<Handle<AnimationGraph>>(), kr::type_id_of<AssetId<AnimationGraph>>()}) {
    const auto* made = registry.get_type_data<kr::ReflectDefault>(id);
    ASSERT_NE(made, nullptr);
    const kr::ReflectBox value = made->create_default();
    EXPECT_EQ(kr::as_enum(value.as_partial())->variant_name(), "Uuid");
  }

  // A copy, because `index_id` is const and the patches below change the value.
  AssetId<AnimationGraph> id = index_id;
  const auto unknown =
      error_as<ApplyError::UnknownVariant>(as_partial_reflect_mut(id).try_apply(unit_enum("Path")));
  EXPECT_EQ(unknown.enum_name, "kelvra_asset::id::AssetId<kelvra_animation::graph::AnimationGraph>");
  // Switches the id from an index to a UUID, after the unknown variant `Path` was refused.
  ASSERT_TRUE(as_partial_reflect_mut(id).try_apply(as_partial_reflect(AssetId<AnimationGraph>(uuid_of(2)))));
  EXPECT_EQ(id, AssetId<AnimationGraph>(uuid_of(2)));
}

// ---- ThreadedAnimationGraph, the resource and its map ----

ThreadedAnimationGraph threaded_two_clips() {
  // Node 0 is the root, and the two clips become nodes 1 and 2 below it. The UUID handles need no
  // fixture, so this can be a free function.
  AnimationGraph graph = AnimationGraph::make();
  (void)graph.add_clips({Handle<AnimationClip>(uuid_of(1)), Handle<AnimationClip>(uuid_of(2))}, 1.0f,
                        graph.root);
  ThreadedAnimationGraph out;
  // A threading error is recorded as a failure in the calling test, which nevertheless gets the
  // graph back.
  EXPECT_FALSE(thread_graph(graph, out).has_value());
  return out;
}

TEST_F(AnimationGraphReflect, ThreadedGraphRoundTripsButNeverComparesEqual) {
  const ThreadedAnimationGraph threaded = threaded_two_clips();
  // A reference to `threaded` and not a copy, so `threaded` must stay alive as long as `value` is
  // used.
  const kr::PartialReflectRef value = as_partial_reflect(threaded);

  const kr::PartialReflectBox dynamic = value.to_dynamic();
  const std::optional<ThreadedAnimationGraph> back =
      kr::FromReflect<ThreadedAnimationGraph>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(back.has_value());
  // The members are compared directly, because the reflected comparison cannot give a yes for this
  // type, as shown further down.
  EXPECT_EQ(back->threaded_graph, threaded.threaded_graph);
  EXPECT_EQ(back->sorted_edge_ranges, threaded.sorted_edge_ranges);
  EXPECT_EQ(back->sorted_edges, threaded.sorted_edges);
  EXPECT_EQ(back->computed_masks, threaded.computed_masks);

  auto clone = value.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(clone->as_ref().downcast_ref<ThreadedAnimationGraph>()->sorted_edge_ranges,
            threaded.sorted_edge_ranges);

  // Ranges have no equality: the comparison reaches them and stays undecided.
  EXPECT_EQ(value.reflect_partial_eq(clone->as_partial()), std::nullopt);
  // An empty struct lacks the fields altogether, which settles the matter: false, where an equal
  // copy gives nullopt.
  EXPECT_EQ(value.reflect_partial_eq(kr::DynamicStruct()), std::optional(false));
  EXPECT_FALSE(value.reflect_hash().has_value());
  EXPECT_EQ(debug_of(value).rfind("kelvra_animation::graph::ThreadedAnimationGraph { threaded_graph: [", 0),
            0U);

  // With one field out of four there is nothing to build from; the other three do not default to
  // empty lists.
  kr::DynamicStruct missing;
  missing.insert_boxed("threaded_graph", kr::partial_reflect_box(threaded.threaded_graph));
  EXPECT_FALSE(kr::FromReflect<ThreadedAnimationGraph>::from_reflect(missing).has_value());
}

TEST_F(AnimationGraphReflect, ThreadedGraphsResourceAndItsMap) {
  using Map = decltype(ThreadedAnimationGraphs::graphs);
  EXPECT_EQ(kr::TypePath<Map>::type_path(),
            "kelvra_platform::collections::HashMap<kelvra_asset::id::AssetId<kelvra_animation::graph::"
            "AnimationGraph>, "
            "kelvra_animation::graph::ThreadedAnimationGraph, kelvra_platform::hash::FixedHasher>");
  EXPECT_EQ(kr::TypePath<Map>::short_type_path(),
            "HashMap<AssetId<AnimationGraph>, ThreadedAnimationGraph, FixedHasher>");

  ThreadedAnimationGraphs resource;
  // One key is a UUID id and the other an index id, so cloning and rebuilding must keep both
  // forms. The second entry is an empty threaded graph.
  resource.graphs[AssetId<AnimationGraph>(uuid_of(1))] = threaded_two_clips();
  resource.graphs[AssetId<AnimationGraph>(InternalAssetId(AssetIndex{0, 4}))] = ThreadedAnimationGraph{};

  // Field-by-field clone of every entry; the comparison stays undecided at the ranges.
  auto clone = as_partial_reflect(resource).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // Points into `clone`, which therefore has to outlive the checks that use it.
  const auto* copied = clone->as_ref().downcast_ref<ThreadedAnimationGraphs>();
  ASSERT_EQ(copied->graphs.size(), 2U);
  // Both edges leave the root, and their targets are listed in ascending order, 1 and then 2.
  EXPECT_EQ(copied->graphs.at(AssetId<AnimationGraph>(uuid_of(1))).sorted_edges,
            (std::vector<GraphNodeIndex>{{1}, {2}}));
  EXPECT_EQ(as_partial_reflect(resource).reflect_partial_eq(clone->as_partial()), std::nullopt);
  EXPECT_FALSE(as_partial_reflect(resource).reflect_hash().has_value());

  const std::optional<ThreadedAnimationGraphs> rebuilt =
      kr::FromReflect<ThreadedAnimationGraphs>::from_reflect(
          as_partial_reflect(resource).to_dynamic().as_ref());
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(rebuilt->graphs.size(), 2U);
  // The map is required: an empty tuple struct gives no resource, whereas AnimationGraphHandle is
  // built from one with its default.
  EXPECT_FALSE(kr::FromReflect<ThreadedAnimationGraphs>::from_reflect(kr::DynamicTupleStruct()).has_value());
  EXPECT_FALSE(kr::FromReflect<ThreadedAnimationGraphs>::from_reflect(kr::DynamicStruct()).has_value());

  // An empty map applied to the map empties it, directly and through the resource.
  Map map = resource.graphs;
  // Patching a map makes its keys match the source and does not merge the two, so an empty source
  // removes both entries.
  ASSERT_TRUE(as_partial_reflect_mut(map).try_apply(as_partial_reflect(kr::DynamicMap())));
  EXPECT_TRUE(map.empty());
  // The resource is a tuple struct, so the empty map has to sit in its first position to reach the
  // field `graphs`.
  kr::DynamicTupleStruct empty;
  empty.insert_boxed(as_partial_reflect(kr::DynamicMap()).to_dynamic());
  ASSERT_TRUE(as_partial_reflect_mut(resource).try_apply(empty));
  EXPECT_TRUE(resource.graphs.empty());
  const kr::DynamicList list;
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(map).try_apply(as_partial_reflect(list)));
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Map);
  // Relies on the map having been emptied above; with entries the braces would not be empty.
  EXPECT_EQ(debug_of(as_partial_reflect(resource)), "kelvra_animation::graph::ThreadedAnimationGraphs({})");
}

// ---- The node graph container ----

TEST_F(AnimationGraphReflect, NodeGraphContainerIsOpaque) {
  EXPECT_EQ(kr::TypePath<AnimationNodeGraph>::type_path(),
            "platform_base::graph::Graph<kelvra_animation::graph::AnimationGraphNode, (), u32>");
  EXPECT_EQ(kr::TypePath<AnimationNodeGraph>::short_type_path(), "Graph<AnimationGraphNode, (), u32>");
  EXPECT_EQ(kr::TypePath<AnimationNodeGraph>::type_ident(), std::optional<std::string_view>("Graph"));
  EXPECT_EQ(kr::TypePath<AnimationNodeGraph>::module_path(),
            std::optional<std::string_view>("platform_base::graph"));

  // One root and one clip, so the copies below must count 2 nodes and 1 edge.
  AnimationGraph graph = AnimationGraph::make();
  (void)graph.add_clip(strong_clip(1), 0.5f, graph.root);
  const kr::PartialReflectRef value = as_partial_reflect(graph.graph);
  EXPECT_EQ(value.reflect_kind(), kr::ReflectKind::Opaque);
  EXPECT_EQ(debug_of(value),
            "Reflect(platform_base::graph::Graph<kelvra_animation::graph::AnimationGraphNode, (), u32>)");
  // Undecided even against itself: an opaque value has no fields to walk and offers no equality of
  // its own. This is what keeps whole graphs from comparing equal in the later tests.
  EXPECT_EQ(value.reflect_partial_eq(value), std::nullopt);
  EXPECT_FALSE(value.reflect_hash().has_value());

  // Copying works from a value of this very type. A dynamic struct is refused, because an opaque
  // type cannot be put together from fields.
  const std::optional<AnimationNodeGraph> copy = kr::FromReflect<AnimationNodeGraph>::from_reflect(value);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->node_count(), 2U);
  EXPECT_EQ(copy->edge_count(), 1U);
  EXPECT_FALSE(kr::FromReflect<AnimationNodeGraph>::from_reflect(kr::DynamicStruct()).has_value());

  // Refuses the dynamic struct and then takes over a real container as a whole, going by the type
  // rather than the shape of the source.
  AnimationNodeGraph target;
  const auto mismatch =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(target).try_apply(kr::DynamicStruct()));
  EXPECT_EQ(mismatch.to_type, kr::TypePath<AnimationNodeGraph>::type_path());
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(value));
  EXPECT_EQ(target.node_count(), 2U);
}

// ---- Registration ----

TEST_F(AnimationGraphReflect, StartUpRegistrationHoldsTheGraphTypes) {
  // No type is registered by hand here, so what the lookups find comes from the start-up
  // registration.
  const kelvra_ecs::reflect::AppTypeRegistry app_registry =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  // Kept in a variable for the whole test, since the registrations found below are pointers into
  // what it gives access to.
  const auto registry = app_registry.read();

  const kr::TypeRegistration* resource =
      registry->get_with_type_path("kelvra_animation::graph::ThreadedAnimationGraphs");
  ASSERT_NE(resource, nullptr);
  // Being found by path does not mean having every record: neither the resource record nor a
  // default is attached, while building from reflected values is possible.
  EXPECT_FALSE(resource->contains<kelvra_ecs::reflect::ReflectResource>());
  EXPECT_FALSE(resource->contains<kr::ReflectDefault>());
  EXPECT_TRUE(resource->contains<kr::ReflectFromReflect>());

  const kr::TypeRegistration* handle =
      registry->get_with_type_path("kelvra_animation::graph::AnimationGraphHandle");
  ASSERT_NE(handle, nullptr);
  // The handle component has what its use needs: the component record for inserting it into
  // entities, and a default, on which from_reflect also builds.
  EXPECT_TRUE(handle->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(handle->contains<kr::ReflectDefault>());

  for (const std::string_view path :
       {"kelvra_animation::graph::AnimationGraphNode", "kelvra_animation::graph::AnimationNodeType",
        "kelvra_animation::graph::ThreadedAnimationGraph"}) {
    const kr::TypeRegistration* registration = registry->get_with_type_path(path);
    ASSERT_NE(registration, nullptr) << path;
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>()) << path;
    // None of the three offers a default, which fits with nodes and threaded graphs not being
    // built from incomplete fields.
    EXPECT_FALSE(registration->contains<kr::ReflectDefault>()) << path;
  }
  // What the five bring with them.
  for (const kr::TypeId id :
       {kr::type_id_of<Handle<AnimationClip>>(), kr::type_id_of<Handle<AnimationGraph>>(),
        kr::type_id_of<AssetId<AnimationGraph>>(),
        kr::type_id_of<decltype(ThreadedAnimationGraphs::graphs)>(),
        kr::type_id_of<std::vector<ThreadedAnimationGraph::EdgeRange>>(),
        kr::type_id_of<ThreadedAnimationGraph::EdgeRange>(), kr::type_id_of<std::vector<kr::u64>>(),
        kr::type_id_of<std::vector<GraphNodeIndex>>()}) {
    EXPECT_NE(registry->get(id), nullptr);
  }
  // The printed path is independent of where the range type is declared, here inside
  // ThreadedAnimationGraph.
  EXPECT_EQ(kr::TypePath<ThreadedAnimationGraph::EdgeRange>::type_path(), "core::ops::Range<u32>");
}

// The text reader goes by the reflected shapes: a node reads from its fields, and anything
// malformed, truncated or deeply nested is an error, never a stop.
TEST_F(AnimationGraphReflect, NodesReadFromTextByTheirShape) {
  // Registering the node must bring in the types of its fields too, because the reader looks up
  // their shapes in this registry.
  kr::TypeRegistry registry;
  registry.register_type<AnimationGraphNode>();
  // A reference into `registry`, so it holds for as long as the registry does.
  const kr::TypeRegistration& node = *registry.get(kr::type_id_of<AnimationGraphNode>());

  const auto read = kr::read_reflect_text("(node_type: Add, mask: 3, weight: 0.5)", node, registry);
  ASSERT_TRUE(read) << read.error().message();
  // The reader gives a reflected value, not a node; from_reflect makes the node out of it.
  const std::optional<AnimationGraphNode> built =
      kr::FromReflect<AnimationGraphNode>::from_reflect(read->as_ref());
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->node_type.is_add());
  EXPECT_EQ(built->mask, 3ULL);

  // Ten thousand open parentheses and nothing else, so the reader meets the depth before any
  // field.
  const std::string deep(10000, '(');
  // Two rows mark where this reader is stricter than its neighbours. An unknown `speed` field is
  // refused here but ignored by from_reflect, and a Clip given as a path string is refused here
  // although animation graph files accept it. The mask -1 fails because the field is an unsigned
  // 64-bit number.
  for (const std::string& text :
       {std::string("(node_type: Mix, mask: 3, weight: 0.5)"), std::string("(node_type: Add, mask: 3, weig"),
        std::string("(node_type: Add, mask: -1, weight: 0.5)"),
        std::string("(node_type: Clip(\"a.anim\"), mask: 0, weight: 1.0)"),
        std::string("(node_type: Add, mask: 3, weight: 0.5, speed: 2.0)"), std::string("(node_type: ("),
        std::string(""), deep}) {
    EXPECT_FALSE(kr::read_reflect_text(text, node, registry)) << text.substr(0, 40);
  }
}

// ---- AnimationGraph ----

// Root 0 with clip nodes 1 and 2; no mask groups.
AnimationGraph two_clip_graph(const Handle<AnimationClip>& a, const Handle<AnimationClip>& b) {
  // make() supplies the root and add_clips hangs both clips under it, giving edges 0->1 and 0->2.
  // The weight 0.5 is exact in binary, so it prints and compares without rounding.
  AnimationGraph graph = AnimationGraph::make();
  (void)graph.add_clips({a, b}, 0.5f, graph.root);
  return graph;
}

TEST_F(AnimationGraphReflect, GraphsNeverCompareEqual) {
  // Neither identity, nor a plain copy, nor a dynamic copy gives a yes: `graph` is the first
  // field, and its container leaves the comparison undecided.
  const AnimationGraph graph = two_clip_graph(strong_clip(1), strong_clip(2));
  const kr::PartialReflectRef value = as_partial_reflect(graph);
  const AnimationGraph copy = graph;
  const kr::PartialReflectBox dynamic = value.to_dynamic();
  EXPECT_EQ(value.reflect_partial_eq(value), std::nullopt);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(copy)), std::nullopt);
  EXPECT_EQ(value.reflect_partial_eq(dynamic.as_ref()), std::nullopt);
  EXPECT_FALSE(value.reflect_hash().has_value());

  // `mask_groups` is missing, and the differing field count gives false before any field is
  // compared.
  kr::DynamicStruct two_fields;
  two_fields.insert("root", GraphNodeIndex{0});
  two_fields.insert("graph", graph.graph);
  EXPECT_EQ(value.reflect_partial_eq(two_fields), std::optional(false));

  // A differing root decides before the walk reaches the container.
  kr::DynamicStruct root_first;
  // The walk follows the field order of the other value. Root 1 against root 0 settles it as
  // false; with `graph` first, the undecided container would be reached earlier.
  root_first.insert("root", GraphNodeIndex{1});
  root_first.insert("graph", graph.graph);
  root_first.insert("mask_groups", graph.mask_groups);
  EXPECT_EQ(value.reflect_partial_eq(root_first), std::optional(false));
}

TEST_F(AnimationGraphReflect, GraphFieldsTypeInformationAndDebug) {
  // UUID handles give a printed text that can be written out in full below.
  const AnimationGraph graph =
      two_clip_graph(Handle<AnimationClip>(uuid_of(1)), Handle<AnimationClip>(uuid_of(2)));
  const kr::StructRef fields = *kr::as_struct(as_partial_reflect(graph));
  EXPECT_EQ(fields.field_len(), 3U);
  EXPECT_EQ(fields.name_at(2), std::optional<std::string_view>("mask_groups"));
  // Field names are matched with their case, so `Graph` does not find `graph`. Valid positions are
  // 0 to 2, so 3 finds nothing.
  EXPECT_FALSE(fields.field("Graph").has_value());
  EXPECT_FALSE(fields.field_at(3).has_value());

  const kr::StructInfo* info = kr::type_info<AnimationGraph>().as_struct();
  ASSERT_NE(info, nullptr);
  // Positions in the type information must agree with those of the value: graph 0, root 1,
  // mask_groups 2.
  EXPECT_EQ(info->index_of("root"), std::optional<std::size_t>(1));
  EXPECT_EQ(info->field_at(0)->type_path(), kr::TypePath<AnimationNodeGraph>::type_path());
  EXPECT_EQ(info->field_at(1)->type_path(), "platform_base::graph::NodeIndex");
  EXPECT_EQ(info->field_at(2)->type_path(),
            "kelvra_platform::collections::HashMap<kelvra_animation::AnimationTargetId, u64, "
            "kelvra_platform::hash::FixedHasher>");

  const std::string clip_a = "Clip(UuidHandle<AnimationClip>(" + uuid_of(1).hyphenated() + "))";
  const std::string clip_b = "Clip(UuidHandle<AnimationClip>(" + uuid_of(2).hyphenated() + "))";
  // The root and two clips make 3 nodes and 2 edges. Inside the whole graph the container prints
  // its contents, while on its own it prints just its type, as in NodeGraphContainerIsOpaque. The
  // root carries weight 1.0, the clips the 0.5 they were added with.
  EXPECT_EQ(
      debug_of(as_partial_reflect(graph)),
      "AnimationGraph { graph: Graph { kind: Directed, node_count: 3, edge_count: 2, edges: [(0, 1), (0, "
      "2)], "
      "nodes: {0: kelvra_animation::graph::AnimationGraphNode { node_type: Blend, mask: 0, weight: 1.0 }, "
      "1: kelvra_animation::graph::AnimationGraphNode { node_type: " +
          clip_a +
          ", mask: 0, weight: 0.5 }, "
          "2: kelvra_animation::graph::AnimationGraphNode { node_type: " +
          clip_b +
          ", mask: 0, weight: 0.5 }} }, "
          "root: NodeIndex(0), mask_groups: {} }");
  // A graph without edges leaves out the edge list altogether. The search text does not match
  // `edge_count`, which has no `edges` in it.
  EXPECT_EQ(debug_of(as_partial_reflect(AnimationGraph())).find("edges"), std::string::npos);
}

TEST_F(AnimationGraphReflect, GraphIsBuiltFromItsThreeFields) {
  // Kept in a variable so that the rebuilt node can be compared with it and its references
  // counted.
  const Handle<AnimationClip> clip = strong_clip(1);
  const AnimationGraph graph = two_clip_graph(clip, strong_clip(2));
  const kr::PartialReflectBox dynamic = as_partial_reflect(graph).to_dynamic();

  const std::optional<AnimationGraph> back = kr::FromReflect<AnimationGraph>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->node_count(), 3U);
  EXPECT_EQ(back->graph.edge_count(), 2U);
  EXPECT_EQ(back->root, graph.root);
  EXPECT_TRUE(back->mask_groups.empty());
  // Aborts on null, since the next line dereferences the node to reach its clip.
  ASSERT_NE(back->get(GraphNodeIndex{1}), nullptr);
  EXPECT_EQ(*back->get(GraphNodeIndex{1})->node_type.clip(), clip);

  // Copies the dynamic struct and adds a field the graph does not know, which building must
  // ignore.
  kr::DynamicStruct extra = kr::as_struct(dynamic.as_ref())->to_dynamic_struct();
  extra.insert("speed", 1.0f);
  EXPECT_TRUE(kr::FromReflect<AnimationGraph>::from_reflect(extra).has_value());

  // An absent `mask_groups` is an error even though an empty map would be a valid value; a source
  // has to state it.
  kr::DynamicStruct no_masks;
  no_masks.insert("graph", graph.graph);
  no_masks.insert("root", GraphNodeIndex{0});
  EXPECT_FALSE(kr::FromReflect<AnimationGraph>::from_reflect(no_masks).has_value());
  EXPECT_FALSE(kr::FromReflect<AnimationGraph>::from_reflect(kr::DynamicTupleStruct()).has_value());

  // The clone is native: every clip handle gains a reference.
  const long before = clip.strong().use_count();
  auto clone = as_partial_reflect(graph).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // The clip sits in one node, so copying the graph adds one reference. A clone that shared the
  // nodes would leave the count as it was.
  EXPECT_EQ(clip.strong().use_count(), before + 1);
  EXPECT_EQ(clone->as_ref().downcast_ref<AnimationGraph>()->node_count(), 3U);
}

// A graph with mask groups copies them too: its dynamic map keeps the target ids, which have no
// reflected hash, apart by equality.
TEST_F(AnimationGraphReflect, GraphWithMaskGroupsRoundTrips) {
  AnimationGraph graph = AnimationGraph::make();
  const AnimationTargetId arm{uuid_of(3)};
  // The 5 is the number of a group, while the stored value is a bit mask: group 5 is bit 5, that
  // is 1 << 5 = 32, as checked on the rebuilt graph.
  graph.add_target_to_mask_group(arm, 5);
  const kr::PartialReflectBox dynamic = as_partial_reflect(graph).to_dynamic();
  const std::optional<AnimationGraph> back = kr::FromReflect<AnimationGraph>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->target_mask_groups(arm), 1ULL << 5);
  // Still undecided when mask groups are present, since the container comes before them in the
  // walk.
  EXPECT_EQ(as_partial_reflect(graph).reflect_partial_eq(dynamic.as_ref()), std::nullopt);
  EXPECT_NE(debug_of(as_partial_reflect(graph)).find("mask_groups: {kelvra_animation::AnimationTargetId("),
            std::string::npos);
}

TEST_F(AnimationGraphReflect, GraphApplyGoesFieldByField) {
  AnimationGraph graph = two_clip_graph(strong_clip(1), strong_clip(2));

  // A patch may be partial: fields it does not name keep their value. Building a graph, in
  // contrast, needs all three.
  kr::DynamicStruct root_only;
  root_only.insert("root", GraphNodeIndex{2});
  ASSERT_TRUE(as_partial_reflect_mut(graph).try_apply(root_only));
  EXPECT_EQ(graph.root, GraphNodeIndex{2});
  EXPECT_EQ(graph.node_count(), 3U);

  kr::DynamicStruct bad_graph;
  // The opaque container takes nothing but its own type, so the mismatch is found inside the field
  // and the three nodes remain.
  bad_graph.insert("graph", kr::DynamicStruct());
  const auto mismatch =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(graph).try_apply(bad_graph));
  EXPECT_EQ(mismatch.to_type, kr::TypePath<AnimationNodeGraph>::type_path());
  EXPECT_EQ(graph.node_count(), 3U);

  const kr::DynamicList list;
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(graph).try_apply(as_partial_reflect(list)));
  EXPECT_EQ(kinds.from_kind, kr::ReflectKind::List);
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Struct);

  // A whole graph is set only from a graph.
  kr::ReflectBox other = kr::reflect_box(AnimationGraph::make());
  // set replaces the whole value, unlike try_apply, so the three nodes give way to the single root
  // of the new graph.
  ASSERT_TRUE(kr::as_reflect_mut(graph).set(std::move(other)));
  EXPECT_EQ(graph.node_count(), 1U);
  EXPECT_FALSE(kr::as_reflect_mut(graph).set(kr::reflect_box(1.0f)));
}

TEST_F(AnimationGraphReflect, AssetRecordsComeWithTheAssetRegistration) {
  {
    // Start-up registration on its own, in a block so that this registry is gone before the app's
    // registry is looked at under the same names.
    const kelvra_ecs::reflect::AppTypeRegistry app_registry =
        kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
    const auto registry = app_registry.read();
    const kr::TypeRegistration* graph =
        registry->get_with_type_path("kelvra_animation::graph::AnimationGraph");
    ASSERT_NE(graph, nullptr);
    // The short path must lead to the same registration, which requires that no other registered
    // type is called `AnimationGraph`.
    EXPECT_EQ(registry->get_with_short_type_path("AnimationGraph"), graph);
    // The graph type is known from the start, but the record that reaches an asset store is added
    // by register_asset_reflect further down.
    EXPECT_FALSE(graph->contains<kelvra_asset::ReflectAsset>());
    EXPECT_FALSE(graph->contains<kr::ReflectDefault>());
    EXPECT_NE(registry->get(kr::type_id_of<AnimationNodeGraph>()), nullptr);
    EXPECT_NE(registry->get(kr::type_id_of<GraphNodeIndex>()), nullptr);
    EXPECT_NE(registry->get_with_short_type_path("HashMap<AnimationTargetId, u64, FixedHasher>"), nullptr);
  }

  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  // Sets up the graph as an asset of this app. The store it brings is the one counted and read at
  // the end of the test.
  kelvra_asset::init_asset<AnimationGraph>(app);
  kelvra_asset::register_asset_reflect<AnimationGraph>(app);
  // Held until the end of the test, because `graph`, `asset` and `handle` all point into this
  // registry.
  const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  const kr::TypeRegistration* graph = registry->get(kr::type_id_of<AnimationGraph>());
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(graph->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(graph->contains<kr::ReflectFromReflect>());
  const auto* asset = graph->data<kelvra_asset::ReflectAsset>();
  ASSERT_NE(asset, nullptr);
  // The two records refer to each other: the asset record names the handle type, and the handle
  // record names the asset type. Both directions are checked, so generic code can get from either
  // one to the other.
  EXPECT_EQ(asset->handle_type_id(), kr::type_id_of<Handle<AnimationGraph>>());
  const kr::TypeRegistration* handle = registry->get(kr::type_id_of<Handle<AnimationGraph>>());
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->contains<kr::ReflectDefault>());
  ASSERT_NE(handle->data<kelvra_asset::ReflectHandle>(), nullptr);
  EXPECT_EQ(handle->data<kelvra_asset::ReflectHandle>()->asset_type_id(), kr::type_id_of<AnimationGraph>());

  // The asset records reach the store: a reflected graph is added through them.
  const kelvra_asset::UntypedHandle added =
      asset->add(app.world(), as_partial_reflect(AnimationGraph::make()).to_dynamic().as_ref());
  EXPECT_EQ(asset->len(app.world()), 1U);
  // Reads the graph back through the typed store, so what was added by reflection is visible to
  // ordinary code. make() yields the root alone, hence 1 node.
  EXPECT_EQ(app.world()
                .resource<kelvra_asset::Assets<AnimationGraph>>()
                .get(added.typed<AnimationGraph>().id())
                ->node_count(),
            1U);
}

}  // namespace kelvra_animation::graph_reflect_test
