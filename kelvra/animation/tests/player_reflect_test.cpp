/*
 * Checks how the animation player, its active animations and the repeat setting behave through
 * reflection: their paths and shapes, debug text, conversion, applying, equality, hashing,
 * cloning, registration and reading from text. Most tests build a dynamic value with the small
 * helpers at the top, push it through one reflection call and compare the result with a concrete
 * value. Conversion and applying treat bad input differently: a struct conversion falls back to
 * the default for a field it cannot use, whereas applying returns a typed error and may leave
 * earlier fields changed. The last two tests need a type registry, which must hold the types
 * before a component is inserted or a text is read.
 */
#include <kelvra_animation/reflect/player.hpp>

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_animation::player_reflect_test {

using namespace kelvra_animation::player;
namespace kr = kelvra_reflect;
using kr::checks::debug_of;
using kr::checks::error_as;

// The adjacent literals join into one path. It names the hasher as a third argument, and the same
// text has to match as the map's own path, as the type of the player's field and as a registry
// key.
constexpr std::string_view MAP_PATH =
    "kelvra_platform::collections::HashMap<platform_base::graph::NodeIndex, "
    "kelvra_animation::ActiveAnimation, "
    "kelvra_platform::hash::FixedHasher>";

// Makes a tuple variant in either case: without a field the tuple is empty, which is not the same
// as the unit variant from unit_enum. The name is not checked here, so unknown variants can be
// built as well.
kr::DynamicEnum repeat_enum(std::string_view name, std::optional<kr::PartialReflectBox> field) {
  kr::DynamicTuple tuple;
  if (field) tuple.insert_boxed(std::move(*field));
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(tuple)));
}
// A default-constructed DynamicVariant is the unit kind.
kr::DynamicEnum unit_enum(std::string_view name) { return kr::DynamicEnum(name, kr::DynamicVariant()); }

// Sets each field to something other than its default, provided seek_time is not 0, so a field
// lost on the way shows up in a comparison. The argument tells several samples in one map apart.
ActiveAnimation sample_animation(float seek_time) {
  ActiveAnimation animation;
  animation.weight = 0.25f;
  animation.repeat = RepeatAnimation::count(2);
  animation.speed = -1.5f;
  animation.elapsed = 4.0f;
  animation.seek_time = seek_time;
  animation.last_seek_time = 0.5f;
  animation.completions = 3;
  animation.just_completed = true;
  animation.paused = true;
  return animation;
}

TEST(PlaybackReflect, PathsAndShapes) {
  const struct {
    kr::PartialReflectRef value;
    std::string_view path, short_path, ident, module;
    kr::ReflectKind kind;
  } cases[] = {
      {kr::as_partial_reflect(ActiveAnimation{}), "kelvra_animation::ActiveAnimation", "ActiveAnimation",
       "ActiveAnimation", "kelvra_animation", kr::ReflectKind::Struct},
      {kr::as_partial_reflect(RepeatAnimation{}), "kelvra_animation::RepeatAnimation", "RepeatAnimation",
       "RepeatAnimation", "kelvra_animation", kr::ReflectKind::Enum},
      {kr::as_partial_reflect(AnimationPlayer{}), "kelvra_animation::AnimationPlayer", "AnimationPlayer",
       "AnimationPlayer", "kelvra_animation", kr::ReflectKind::Struct},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.type_path(), c.path);
    EXPECT_EQ(c.value.short_type_path(), c.short_path);
    EXPECT_EQ(c.value.type_ident(), c.ident);
    // These types sit directly in the top-level module, so the crate name and the module path are
    // the same text. The map below is the case where they differ.
    EXPECT_EQ(c.value.crate_name(), c.module);
    EXPECT_EQ(c.value.module_path(), c.module);
    EXPECT_EQ(c.value.reflect_kind(), c.kind) << c.path;
    EXPECT_FALSE(c.value.is_dynamic());
  }

  const AnimationPlayer player;
  const kr::PartialReflectRef map = kr::as_partial_reflect(player.active_animations);
  EXPECT_EQ(map.type_path(), MAP_PATH);
  // Shortening reaches into the arguments: each one loses its own module path, not just the outer
  // name.
  EXPECT_EQ(map.short_type_path(), "HashMap<NodeIndex, ActiveAnimation, FixedHasher>");
  EXPECT_EQ(map.type_ident(), "HashMap");
  EXPECT_EQ(map.crate_name(), "kelvra_platform");
  EXPECT_EQ(map.module_path(), "kelvra_platform::collections");
  const kr::MapInfo* map_info = kr::type_info<ActiveAnimations>().as_map();
  ASSERT_NE(map_info, nullptr);
  // The hasher is part of the path but is not listed as a generic parameter; only the key and the
  // value are.
  ASSERT_EQ(map_info->generics().len(), 2u);
  EXPECT_EQ(map_info->generics().get(0)->name(), "K");
  EXPECT_EQ(map_info->generics().get(1)->name(), "V");
  EXPECT_EQ(map_info->value_ty().path(), "kelvra_animation::ActiveAnimation");

  const kr::StructInfo* fields = kr::type_info<ActiveAnimation>().as_struct();
  ASSERT_NE(fields, nullptr);
  const std::vector<std::string_view> names{"weight",      "repeat",         "speed",
                                            "elapsed",     "seek_time",      "last_seek_time",
                                            "completions", "just_completed", "paused"};
  // The order matters as well as the names: field_at below counts in this order, and the debug
  // text prints in it.
  EXPECT_EQ(fields->field_names(), names);
  // Counting from 0, field 5 is last_seek_time, the only optional field.
  EXPECT_EQ(fields->field_at(5)->ty().path(), "std::Option<f32>");
  EXPECT_EQ(kr::type_info<AnimationPlayer>().as_struct()->field_at(0)->ty().path(), MAP_PATH);

  const kr::EnumInfo* variants = kr::type_info<RepeatAnimation>().as_enum();
  ASSERT_NE(variants, nullptr);
  const char* variant_names[] = {"Never", "Count", "Forever"};
  for (std::size_t i = 0; i < std::size(variant_names); ++i) {
    EXPECT_EQ(variants->variant_at(i)->name(), variant_names[i]);
  }
  // One past the last variant gives null.
  EXPECT_EQ(variants->variant_at(3), nullptr);

  RepeatAnimation count = RepeatAnimation::count(3);
  const std::optional<kr::EnumRef> as_enum = kr::as_enum(kr::as_partial_reflect(count));
  ASSERT_TRUE(as_enum);
  // Count stands second in Never, Count, Forever, so its index is 1.
  EXPECT_EQ(as_enum->variant_index(), 1u);
  EXPECT_EQ(as_enum->variant_path(), "kelvra_animation::RepeatAnimation::Count");
  EXPECT_EQ(as_enum->field_len(), 1u);
  // The only field is number 0, so index 1 gives nothing.
  EXPECT_FALSE(as_enum->field_at(1));
  EXPECT_FALSE(as_enum->field("n")) << "the count has no name";
}

TEST(PlaybackReflect, DebugTexts) {
  EXPECT_EQ(debug_of(kr::as_partial_reflect(ActiveAnimation{})),
            "kelvra_animation::ActiveAnimation { weight: 1.0, repeat: Never, speed: 1.0, elapsed: 0.0, "
            "seek_time: 0.0, last_seek_time: None, completions: 0, just_completed: false, paused: false }");
  EXPECT_EQ(debug_of(kr::as_partial_reflect(RepeatAnimation::count(3))), "Count(3)");
  EXPECT_EQ(debug_of(kr::as_partial_reflect(RepeatAnimation::forever())), "Forever");
  // An empty map prints as a bare pair of braces.
  EXPECT_EQ(debug_of(kr::as_partial_reflect(AnimationPlayer{})),
            "kelvra_animation::AnimationPlayer { active_animations: {} }");

  // Both keys print alike; only the values tell the entries apart.
  AnimationPlayer player;
  player.active_animations[GraphNodeIndex{1}] = ActiveAnimation{};
  player.active_animations[GraphNodeIndex{2}] = sample_animation(1.0f);
  const std::string text = debug_of(kr::as_partial_reflect(player));
  // The key prints as its type path without the node number, so this text occurs once for each
  // entry.
  const std::string key = "Reflect(platform_base::graph::NodeIndex): kelvra_animation::ActiveAnimation {";
  const std::size_t first = text.find(key);
  ASSERT_NE(first, std::string::npos) << text;
  // The second search starts one character after the first hit, so it can succeed only on another
  // entry. Neither search depends on the order in which the map lists its entries.
  EXPECT_NE(text.find(key, first + 1), std::string::npos) << text;
  EXPECT_NE(text.find("last_seek_time: Some(0.5)"), std::string::npos) << text;
  EXPECT_NE(text.find("repeat: Count(2)"), std::string::npos) << text;
}

TEST(PlaybackReflect, ActiveAnimationFromReflectStartsFromTheDefault) {
  // Runs the conversion on a dynamic struct. An empty optional would mean that the whole source
  // was refused, which a bad field alone does not cause.
  const auto convert = [](const kr::DynamicStruct& source) {
    return kr::FromReflect<ActiveAnimation>::from_reflect(source.as_partial());
  };
  EXPECT_EQ(convert(kr::DynamicStruct{}), ActiveAnimation{});

  // A weight the f32 conversion refuses keeps 1.0; the other fields are taken; "volume" is passed over.
  kr::DynamicStruct source;
  // The literal 0.5 is a double and is not narrowed to f32. The later check finds the default 1.0,
  // not 0.5.
  source.insert("weight", 0.5);  // f64
  source.insert("volume", 3.0f);
  // The nested dynamic enum is converted by the repeat type's own conversion and arrives as
  // Count(7).
  source.insert("repeat", repeat_enum("Count", kr::partial_reflect_box(kr::u32{7})));
  source.insert("speed", 2.0f);
  source.insert("elapsed", 3.0f);
  source.insert("seek_time", 1.25f);
  source.insert("last_seek_time", std::optional<float>(1.0f));
  source.insert("completions", kr::u32{4});
  source.insert("just_completed", true);
  source.insert("paused", true);
  const std::optional<ActiveAnimation> converted = convert(source);
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->weight, 1.0f);
  EXPECT_EQ(converted->repeat, RepeatAnimation::count(7));
  EXPECT_EQ(converted->speed, 2.0f);
  EXPECT_EQ(converted->elapsed, 3.0f);
  EXPECT_EQ(converted->seek_time, 1.25f);
  EXPECT_EQ(converted->last_seek_time, std::optional<float>(1.0f));
  EXPECT_EQ(converted->completions, 4u);
  EXPECT_TRUE(converted->just_completed);
  EXPECT_TRUE(converted->paused);

  // A "Count" without its field keeps the default repeat inside the struct.
  kr::DynamicStruct bare_count;
  // Converted by itself, such an enum is refused. As a field of a struct, that refusal only means
  // that the field keeps Never, and speed is still taken.
  bare_count.insert("repeat", repeat_enum("Count", std::nullopt));
  bare_count.insert("speed", 3.0f);
  const std::optional<ActiveAnimation> with_bare_count = convert(bare_count);
  ASSERT_TRUE(with_bare_count);
  EXPECT_EQ(with_bare_count->repeat, RepeatAnimation::never());
  EXPECT_EQ(with_bare_count->speed, 3.0f);

  // A source that is not a struct at all is refused outright; there is no fallback to a default
  // animation here.
  EXPECT_FALSE(kr::FromReflect<ActiveAnimation>::from_reflect(kr::as_partial_reflect(1.0f)));
  EXPECT_FALSE(kr::FromReflect<ActiveAnimation>::from_reflect(kr::as_partial_reflect(unit_enum("Never"))));
}

TEST(PlaybackReflect, RepeatAnimationFromReflectByVariantName) {
  // The payload for a struct-style Count. Its field has a name that the real variant does not
  // know, yet the conversion still takes the value 1 from it.
  kr::DynamicStruct named;
  named.insert("n", kr::u32{1});
  // The variant is chosen by name alone. Count then needs one field that converts to u32, and an
  // expected nullopt stands for a refusal: a missing field, a bool, or an unknown name.
  const struct {
    const char* what;
    kr::DynamicEnum source;
    std::optional<RepeatAnimation> expected;
  } cases[] = {
      {"unit Never", unit_enum("Never"), RepeatAnimation::never()},
      {"tuple Never: the kind is not looked at", repeat_enum("Never", kr::partial_reflect_box(kr::u32{1})),
       RepeatAnimation::never()},
      {"Forever", unit_enum("Forever"), RepeatAnimation::forever()},
      {"Count 7", repeat_enum("Count", kr::partial_reflect_box(kr::u32{7})), RepeatAnimation::count(7)},
      {"Count without a field", repeat_enum("Count", std::nullopt), std::nullopt},
      {"Count of a bool", repeat_enum("Count", kr::partial_reflect_box(true)), std::nullopt},
      {"Count as a struct variant", kr::DynamicEnum("Count", kr::DynamicVariant(std::move(named))),
       RepeatAnimation::count(1)},
      {"unknown name", unit_enum("Sometimes"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kr::FromReflect<RepeatAnimation>::from_reflect(kr::as_partial_reflect(c.source)), c.expected)
        << c.what;
  }
  // Unlike a variant of an unexpected kind, a value that is not an enum is refused.
  EXPECT_FALSE(kr::FromReflect<RepeatAnimation>::from_reflect(kr::DynamicStruct{}.as_partial()));
}

TEST(PlaybackReflect, RepeatAnimationApply) {
  // Resets the target to Count(3) before every apply, so the cases do not depend on each other. A
  // target that still reads Count(3) afterwards shows that a refused apply wrote nothing.
  const auto apply_to_count_3 = [](kr::PartialReflectRef source, RepeatAnimation& target) {
    target = RepeatAnimation::count(3);
    return kr::as_partial_reflect_mut(target).try_apply(source);
  };
  RepeatAnimation target;

  // A different variant name replaces the whole value, so the old count is gone.
  ASSERT_TRUE(apply_to_count_3(kr::as_partial_reflect(unit_enum("Forever")), target));
  EXPECT_EQ(target, RepeatAnimation::forever());
  ASSERT_TRUE(apply_to_count_3(
      kr::as_partial_reflect(repeat_enum("Count", kr::partial_reflect_box(kr::u32{9}))), target));
  EXPECT_EQ(target, RepeatAnimation::count(9)) << "the same variant patches the count";
  ASSERT_TRUE(apply_to_count_3(kr::as_partial_reflect(RepeatAnimation::never()), target));
  EXPECT_EQ(target, RepeatAnimation::never());

  const auto missing = error_as<kr::ApplyError::MissingEnumField>(
      apply_to_count_3(kr::as_partial_reflect(repeat_enum("Count", std::nullopt)), target));
  // The variant already matches, but an empty tuple has no field 0 to patch the count with. The
  // error names the field by position, as ".0".
  EXPECT_EQ(missing.variant_name, "Count");
  EXPECT_EQ(missing.field_name, ".0");
  EXPECT_EQ(target, RepeatAnimation::count(3));
  // A unit source is accepted where the empty tuple was not, although neither carries a count.
  ASSERT_TRUE(apply_to_count_3(kr::as_partial_reflect(unit_enum("Count")), target));
  EXPECT_EQ(target, RepeatAnimation::count(3)) << "a unit source of the same name changes nothing";

  // Onto Never, so that the variant switches and the field is converted.
  target = RepeatAnimation::never();
  const auto mismatched =
      error_as<kr::ApplyError::MismatchedTypes>(kr::as_partial_reflect_mut(target).try_apply(
          kr::as_partial_reflect(repeat_enum("Count", kr::partial_reflect_box(true)))));
  EXPECT_EQ(mismatched.from_type, "bool");
  EXPECT_EQ(mismatched.to_type, "u32");
  // The new variant is put in place only once its field has converted, so a failed switch leaves
  // Never as it was.
  EXPECT_EQ(target, RepeatAnimation::never());
  // Onto Count, the count's own apply refuses the bool.
  const auto same_variant = error_as<kr::ApplyError::MismatchedTypes>(
      apply_to_count_3(kr::as_partial_reflect(repeat_enum("Count", kr::partial_reflect_box(true))), target));
  EXPECT_EQ(same_variant.from_type, "bool");
  EXPECT_EQ(same_variant.to_type, "u32");
  EXPECT_EQ(target, RepeatAnimation::count(3));

  const auto unknown = error_as<kr::ApplyError::UnknownVariant>(
      apply_to_count_3(kr::as_partial_reflect(unit_enum("Sometimes")), target));
  // The enum is named by its full path, the variant just as the source spelled it.
  EXPECT_EQ(unknown.enum_name, "kelvra_animation::RepeatAnimation");
  EXPECT_EQ(unknown.variant_name, "Sometimes");
  EXPECT_EQ(target, RepeatAnimation::count(3));

  const auto kinds =
      error_as<kr::ApplyError::MismatchedKinds>(apply_to_count_3(kr::DynamicStruct{}.as_partial(), target));
  // The kinds are compared before any variant name is looked at: from is the source, to is the
  // target.
  EXPECT_EQ(kinds.from_kind, kr::ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Enum);
  EXPECT_EQ(target, RepeatAnimation::count(3));
}

TEST(PlaybackReflect, StructApplyIsFieldByField) {
  ActiveAnimation animation = sample_animation(1.0f);
  kr::DynamicStruct speed_only;
  // Fields missing from the source are left alone. Applying therefore patches the target, where a
  // conversion would have filled the rest with defaults.
  speed_only.insert("speed", 2.0f);
  ASSERT_TRUE(kr::as_partial_reflect_mut(animation).try_apply(speed_only.as_partial()));
  ActiveAnimation expected = sample_animation(1.0f);
  expected.speed = 2.0f;
  EXPECT_EQ(animation, expected);

  // The first field applies, the second fails: the first stays changed.
  kr::DynamicStruct half_bad;
  // Applying is not all or nothing: seek_time goes from 1.0 to 0.75 before completions refuses the
  // bool and keeps its 3. A caller that needs the old value after an error has to keep a copy.
  half_bad.insert("seek_time", 0.75f);
  half_bad.insert("completions", true);
  const auto mismatched = error_as<kr::ApplyError::MismatchedTypes>(
      kr::as_partial_reflect_mut(animation).try_apply(half_bad.as_partial()));
  EXPECT_EQ(mismatched.from_type, "bool");
  EXPECT_EQ(mismatched.to_type, "u32");
  EXPECT_EQ(animation.seek_time, 0.75f);
  EXPECT_EQ(animation.completions, 3u);

  const auto kinds = error_as<kr::ApplyError::MismatchedKinds>(
      kr::as_partial_reflect_mut(animation).try_apply(kr::as_partial_reflect(unit_enum("Never"))));
  // Only the target kind is checked here; the source is an enum.
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Struct);
}

TEST(PlaybackReflect, PlayerMapApplyLeavesExactlyTheSourceKeys) {
  AnimationPlayer target;
  // The target holds nodes 1 and 2, the source 2 and 5. After applying, 1 is gone, 2 has the
  // source's values and 5 is new.
  target.active_animations[GraphNodeIndex{1}] = sample_animation(1.0f);
  target.active_animations[GraphNodeIndex{2}] = sample_animation(2.0f);
  AnimationPlayer source;
  ActiveAnimation updated;
  updated.seek_time = 9.0f;
  source.active_animations[GraphNodeIndex{2}] = updated;
  source.active_animations[GraphNodeIndex{5}] = sample_animation(5.0f);

  // Both the concrete source and its dynamic form (a dynamic struct holding a dynamic map).
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(source).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  for (const kr::PartialReflectRef from : {kr::as_partial_reflect(source), dynamic.as_ref()}) {
    // Each pass starts from a fresh copy of the target, so the second does not run on a player
    // that already matches the source.
    AnimationPlayer player = target;
    ASSERT_TRUE(kr::as_partial_reflect_mut(player).try_apply(from));
    // Equality with the source covers the removal of node 1 as well as the new and updated
    // entries.
    EXPECT_EQ(player, source);
  }

  // An entry that cannot be inserted is refused with its types, never a stop.
  kr::DynamicMap bad_map;
  // The key is a valid node, but its value is a bare number, which cannot become an animation.
  bad_map.insert(GraphNodeIndex{7}, 1.0f);
  kr::DynamicStruct bad;
  bad.insert_boxed("active_animations", kr::partial_reflect_box(std::move(bad_map)));
  AnimationPlayer player = target;
  const auto mismatched = error_as<kr::ApplyError::MismatchedTypes>(
      kr::as_partial_reflect_mut(player).try_apply(bad.as_partial()));
  EXPECT_EQ(mismatched.from_type, "f32");
  EXPECT_EQ(mismatched.to_type, "kelvra_animation::ActiveAnimation");
  // Still the two original entries: node 7 was not added, and neither of the others was removed,
  // although the source does not name them.
  EXPECT_EQ(player.active_animations.size(), 2u);
}

TEST(PlaybackReflect, PlayerFromReflectTakesTheMapOnlyWhole) {
  AnimationPlayer source;
  source.active_animations[GraphNodeIndex{3}] = sample_animation(1.0f);
  source.active_animations[GraphNodeIndex{4}] = ActiveAnimation{};
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(source).to_dynamic();
  // Turning a player into its dynamic form and converting it back loses nothing, here with one
  // filled entry and one default entry.
  EXPECT_EQ(kr::FromReflect<AnimationPlayer>::from_reflect(dynamic.as_ref()), source);

  // Wraps a map as the player's only field and converts the result, so each case below differs
  // only in its map.
  const auto with_map = [](kr::DynamicMap map) {
    kr::DynamicStruct player;
    player.insert_boxed("active_animations", kr::partial_reflect_box(std::move(map)));
    return kr::FromReflect<AnimationPlayer>::from_reflect(player.as_partial());
  };
  kr::DynamicMap one_bad;
  // This entry is good by itself: an empty struct converts to a default animation.
  one_bad.insert_boxed(kr::partial_reflect_box(GraphNodeIndex{3}), kr::DynamicStruct{}.into_box());
  one_bad.insert(GraphNodeIndex{4}, 1.0f);
  const std::optional<AnimationPlayer> bad_value = with_map(std::move(one_bad));
  ASSERT_TRUE(bad_value);
  // The number under node 4 spoils the whole map, so the good entry for node 3 is dropped with it.
  // The player itself is still built, with its default empty map.
  EXPECT_TRUE(bad_value->active_animations.empty());
  kr::DynamicMap bad_key;
  // The value would convert, but a plain u32 is not taken as a node index even though the number
  // would fit.
  bad_key.insert_boxed(kr::partial_reflect_box(kr::u32{3}), kr::DynamicStruct{}.into_box());
  const std::optional<AnimationPlayer> bad_key_value = with_map(std::move(bad_key));
  ASSERT_TRUE(bad_key_value);
  EXPECT_TRUE(bad_key_value->active_animations.empty());

  // Converted directly, a map refuses a source of the wrong kind. It is the player's conversion
  // that turns such a refusal into an empty map.
  EXPECT_FALSE(kr::FromReflect<ActiveAnimations>::from_reflect(kr::DynamicStruct{}.as_partial()));
  EXPECT_FALSE(kr::FromReflect<AnimationPlayer>::from_reflect(kr::as_partial_reflect(1.0f)));
}

TEST(PlaybackReflect, Equality) {
  const ActiveAnimation animation = sample_animation(1.0f);
  const kr::PartialReflectRef self = kr::as_partial_reflect(animation);
  // Taken while the animation is unchanged, so it has the same names and values and must compare
  // equal.
  kr::DynamicStruct own = kr::as_struct(self)->to_dynamic_struct();
  kr::DynamicStruct eight;
  kr::DynamicStruct renamed;
  const kr::StructRef view = *kr::as_struct(self);
  // Builds two near copies in one pass. One leaves out paused and so has eight fields; the other
  // keeps all nine values but calls speed "rate". The first tests the field count, the second the
  // names.
  for (std::size_t i = 0; i < view.field_len(); ++i) {
    const std::string name(*view.name_at(i));
    if (name != "paused") eight.insert_boxed(name, view.field_at(i)->to_dynamic());
    renamed.insert_boxed(name == "speed" ? "rate" : name, view.field_at(i)->to_dynamic());
  }
  // The payload for a Count written as a struct variant. Converting from such a value works, but
  // comparing with it gives false, because equality also looks at the kind of the variant.
  kr::DynamicStruct count_3;
  count_3.insert("n", kr::u32{3});

  // Both sides are boxed, so each row owns its values. The comparison returns an optional bool,
  // and each row expects a definite answer: a mismatch gives false, not an empty result.
  const struct {
    const char* what;
    kr::PartialReflectBox left, right;
    std::optional<bool> expected;
  } cases[] = {
      {"its own dynamic struct", kr::partial_reflect_box(animation), std::move(own).into_box(), true},
      {"eight of the nine fields", kr::partial_reflect_box(animation), std::move(eight).into_box(), false},
      {"a field under another name", kr::partial_reflect_box(animation), std::move(renamed).into_box(),
       false},
      {"the player against a number", kr::partial_reflect_box(AnimationPlayer{}),
       kr::partial_reflect_box(1.0f), false},
      {"Never against a unit Never", kr::partial_reflect_box(RepeatAnimation::never()),
       unit_enum("Never").into_box(), true},
      {"Never against a tuple Never", kr::partial_reflect_box(RepeatAnimation::never()),
       repeat_enum("Never", std::nullopt).into_box(), false},
      {"Count 3 against a dynamic Count 3", kr::partial_reflect_box(RepeatAnimation::count(3)),
       repeat_enum("Count", kr::partial_reflect_box(kr::u32{3})).into_box(), true},
      {"Count 3 against a dynamic Count 4", kr::partial_reflect_box(RepeatAnimation::count(3)),
       repeat_enum("Count", kr::partial_reflect_box(kr::u32{4})).into_box(), false},
      {"Count 3 against a struct Count", kr::partial_reflect_box(RepeatAnimation::count(3)),
       kr::DynamicEnum("Count", kr::DynamicVariant(std::move(count_3))).into_box(), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.left.as_ref().reflect_partial_eq(c.right.as_ref()), c.expected) << c.what;

  // Maps compare by key and value.
  AnimationPlayer one;
  one.active_animations[GraphNodeIndex{1}] = animation;
  AnimationPlayer other = one;
  EXPECT_EQ(kr::as_partial_reflect(one).reflect_partial_eq(kr::as_partial_reflect(other)), true);
  // The same key with one changed field is enough to make the maps unequal.
  other.active_animations[GraphNodeIndex{1}].seek_time = 7.0f;
  EXPECT_EQ(kr::as_partial_reflect(one).reflect_partial_eq(kr::as_partial_reflect(other)), false);
  other.active_animations.clear();
  // Now the value is the same and the key is not: the size matches, but node 1 has no partner.
  other.active_animations[GraphNodeIndex{2}] = animation;
  EXPECT_EQ(kr::as_partial_reflect(one).reflect_partial_eq(kr::as_partial_reflect(other)), false);
}

TEST(PlaybackReflect, HashesAndClones) {
  // Each variant has a hash, a count of zero included.
  for (const RepeatAnimation& repeat : {RepeatAnimation::never(), RepeatAnimation::count(0),
                                        RepeatAnimation::count(3), RepeatAnimation::forever()}) {
    EXPECT_TRUE(kr::as_partial_reflect(repeat).reflect_hash()) << debug_of(kr::as_partial_reflect(repeat));
  }
  EXPECT_EQ(kr::as_partial_reflect(RepeatAnimation::count(3)).reflect_hash(),
            kr::as_partial_reflect(RepeatAnimation::count(3)).reflect_hash());
  // The count takes part in the hash, not just the variant.
  EXPECT_NE(kr::as_partial_reflect(RepeatAnimation::count(3)).reflect_hash(),
            kr::as_partial_reflect(RepeatAnimation::count(4)).reflect_hash());
  // The animation and the player offer no hash, so the result is empty. Code that wants to use
  // them as reflected keys has to deal with that.
  EXPECT_FALSE(kr::as_partial_reflect(ActiveAnimation{}).reflect_hash());
  EXPECT_FALSE(kr::as_partial_reflect(AnimationPlayer{}).reflect_hash());

  AnimationPlayer player;
  player.active_animations[GraphNodeIndex{1}] = sample_animation(1.0f);
  player.active_animations[GraphNodeIndex{6}] = ActiveAnimation{};
  // A clone comes back as a boxed reflected value and can fail, so it is checked before it is
  // moved out. take then checks that the box really holds an AnimationPlayer.
  auto clone = kr::as_partial_reflect(player).reflect_clone();
  ASSERT_TRUE(clone);
  auto taken = kr::take<AnimationPlayer>(std::move(*clone));
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, player);
  // Does the cloning and the taking in one call, here for the map without its player.
  auto map_clone =
      kr::reflect_clone_and_take<ActiveAnimations>(kr::as_partial_reflect(player.active_animations));
  ASSERT_TRUE(map_clone);
  EXPECT_EQ(*map_clone, player.active_animations);
  auto repeat_clone =
      kr::reflect_clone_and_take<RepeatAnimation>(kr::as_partial_reflect(RepeatAnimation::count(5)));
  ASSERT_TRUE(repeat_clone);
  EXPECT_EQ(*repeat_clone, RepeatAnimation::count(5));
}

TEST(PlaybackReflect, RegistrationAndComponent) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  // Registering the player pulls in the types it is built from, at any depth: the map, its key and
  // value, and then the animation's field types. That makes the nine types listed next.
  registry.register_type<AnimationPlayer>();
  const std::vector<kr::TypeId> expected{kr::type_id_of<AnimationPlayer>(),
                                         kr::type_id_of<ActiveAnimations>(),
                                         kr::type_id_of<GraphNodeIndex>(),
                                         kr::type_id_of<ActiveAnimation>(),
                                         kr::type_id_of<RepeatAnimation>(),
                                         kr::type_id_of<float>(),
                                         kr::type_id_of<std::optional<float>>(),
                                         kr::type_id_of<kr::u32>(),
                                         kr::type_id_of<bool>()};
  // The length is compared as well as the members, so an extra type would fail the test just as a
  // missing one would. float is listed once although several fields use it.
  EXPECT_EQ(registry.len(), expected.size());
  for (const kr::TypeId id : expected) EXPECT_TRUE(registry.contains(id));
  // Registering a type again adds nothing.
  registry.register_type<AnimationPlayer>();
  EXPECT_EQ(registry.len(), expected.size());

  // The records count the type data kept for each type. The player has four: from-pointer,
  // from-reflect, default and component. The animation and the repeat type lack the last, and the
  // map has only the first two.
  const struct {
    kr::TypeId id;
    std::size_t records;
    bool is_default, component;
  } records[] = {
      {kr::type_id_of<AnimationPlayer>(), 4, true, true},
      {kr::type_id_of<ActiveAnimation>(), 3, true, false},
      {kr::type_id_of<RepeatAnimation>(), 3, true, false},
      {kr::type_id_of<ActiveAnimations>(), 2, false, false},
  };
  for (const auto& r : records) {
    const kr::TypeRegistration& registration = *registry.get(r.id);
    EXPECT_EQ(registration.len(), r.records) << registration.type_path();
    EXPECT_TRUE(registration.contains<kr::ReflectFromPtr>()) << registration.type_path();
    EXPECT_TRUE(registration.contains<kr::ReflectFromReflect>()) << registration.type_path();
    EXPECT_EQ(registration.contains<kr::ReflectDefault>(), r.is_default) << registration.type_path();
    EXPECT_EQ(registration.contains<kelvra_ecs::reflect::ReflectComponent>(), r.component)
        << registration.type_path();
  }
  // The registry also finds the map by its full path, so the path text must match exactly.
  EXPECT_NE(registry.get_with_type_path(MAP_PATH), nullptr);

  // The start-up list knows the three named types.
  kr::TypeRegistry derived = kr::TypeRegistry::empty();
  derived.register_derived_types();
  for (const kr::TypeId id : expected) EXPECT_TRUE(derived.contains(id));

  // Through the component functions: a struct source is built field by field, a number refused.
  const auto* component =
      registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(kr::type_id_of<AnimationPlayer>());
  // Checked first, because the pointer is used for the insert below.
  ASSERT_NE(component, nullptr);
  kelvra_ecs::World world;
  // The entity starts without a player, so the insert has to build one from the dynamic source and
  // not patch an existing one.
  const kelvra_ecs::Entity entity = world.spawn_empty().id();
  AnimationPlayer source;
  source.active_animations[GraphNodeIndex{2}] = sample_animation(1.0f);
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(source).to_dynamic();
  {
    // The block ends the mutable access to the entity before the world is read again.
    kelvra_ecs::EntityWorldMut at = world.entity_mut(entity);
    // The registry is handed in along with the dynamic value, since the function works on
    // reflected data and not on a concrete player.
    component->insert(at, dynamic.as_ref(), registry);
  }
  ASSERT_NE(world.get<AnimationPlayer>(entity), nullptr);
  EXPECT_EQ(*world.get<AnimationPlayer>(entity), source);
}

TEST(PlaybackReflect, TextReaderBuildsPlayersAndRefusesBadInput) {
  kr::TypeRegistry registry;
  registry.register_type<AnimationPlayer>();
  // The player's registration has already brought this type in, so the call changes nothing; it
  // makes the test independent of that.
  registry.register_type<RepeatAnimation>();
  const kr::TypeRegistration& players = *registry.get<AnimationPlayer>();
  const kr::TypeRegistration& repeats = *registry.get<RepeatAnimation>();

  // A repeated node keeps its later entry.
  const auto read = kr::read_reflect_text(
      "(active_animations: {2: (speed: 2.0, repeat: Count(3)), 5: (), 2: (speed: 3.0, paused: true)})",
      players, registry);
  ASSERT_TRUE(read) << read.error().message();
  // Reading gives a reflected value, not a player; the concrete type comes from a separate
  // conversion.
  const std::optional<AnimationPlayer> player =
      kr::FromReflect<AnimationPlayer>::from_reflect(read->as_ref());
  ASSERT_TRUE(player);
  // Three entries were written for two different nodes. The size is asserted first, before the
  // entries are looked up and dereferenced.
  ASSERT_EQ(player->active_animations.size(), 2u);
  // The later entry for node 2 replaces the earlier one and is not merged with it, so repeat is
  // back at its default and the Count(3) is gone.
  ActiveAnimation two;
  two.speed = 3.0f;
  two.paused = true;
  EXPECT_EQ(*player->animation(GraphNodeIndex{2}), two);
  // An entry written as () names no fields and becomes a default animation.
  EXPECT_EQ(*player->animation(GraphNodeIndex{5}), ActiveAnimation{});
  // 4294967295 is 2^32 - 1, the largest u32. One more is among the refused texts below.
  const auto count = kr::read_reflect_text("Count(4294967295)", repeats, registry);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(kr::FromReflect<RepeatAnimation>::from_reflect(count->as_ref()),
            RepeatAnimation::count(4294967295u));

  // Ten thousand opening brackets and no closing one: the reader has to give an error for such
  // deep nesting instead of following it all the way down.
  const std::string deep(10000, '(');
  // Each text must come back as an error: input that stops early, unknown names, a negative node,
  // a list where a map belongs, a count of 2^32, a Count without its number, and deep nesting. The
  // message column gives a piece of text that the error has to contain.
  const struct {
    const kr::TypeRegistration& target;
    std::string text;
    std::string_view message;
  } refused[] = {
      {players, "(active_animations: {2: (speed: 2.0", ""},
      {players, "(active_animations: {2: (volume: 1.0)})", "unknown field `volume`"},
      {players, "(active_animations: {2: (repeat: Sometimes)})", "unknown variant `Sometimes`"},
      {players, "(active_animations: {-1: ()})", ""},
      {players, "(active_animations: [1, 2])", ""},
      {players, "(active_animations: {1: " + deep + "})", ""},
      {repeats, "Count(4294967296)", ""},
      {repeats, "Count", ""},
      {repeats, "\xff\xfe", ""},
      {repeats, deep, ""},
  };
  for (const auto& r : refused) {
    const auto result = kr::read_reflect_text(r.text, r.target, registry);
    // Shows only the first 50 characters, since two of the texts are more than 10000 long. It is
    // an assertion because the error may be read only when there is no value.
    ASSERT_FALSE(result) << r.text.substr(0, 50);
    EXPECT_NE(result.error().message().find(r.message), std::string::npos) << result.error().message();
    EXPECT_FALSE(result.error().message().empty());
  }
}

}  // namespace kelvra_animation::player_reflect_test
