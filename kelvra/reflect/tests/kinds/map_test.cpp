/*
 * Exercises the dynamic map and set side by side with reflected std::unordered_map and
 * std::unordered_set, since both go through the same views and should mostly answer alike. Small
 * builders fill the dynamic containers from literals, and many tests are tables of cases run by
 * one loop over type-erased references. Expected failures come in two forms: an error or empty
 * result where the operation reports back, and a stop whose text panic_text captures. The tests
 * also pin how keys are matched by hash and equality, including keys that lack one of the two.
 */
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/kinds/set.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace map_test {

using namespace kelvra_reflect;
using platform::testing::panic_text;

// Hashes but has no equality: comparing it answers none.
struct Tag {
  u32 id = 0;
  void reflect_hash_into(ReflectHasher& hasher) const { hasher.write_u64(id); }
};
// Leaving PartialEq out of this trait list is what makes comparisons answer none. Adding it would
// turn the undecidable cases below into ordinary true or false answers.
KELVRA_REFLECT_OPAQUE(Tag, KELVRA_NAMED_PATH("game_ui::tag", "Tag"), Traits::Clone | Traits::Hash)

using Scores = std::unordered_map<std::string, u32>;
using Ids = std::unordered_set<u32>;

// Keys become std::string, the key type of Scores, so that dynamic and concrete maps can be
// compared and applied to each other. A repeated key would replace the earlier value without
// notice, as the result of insert is dropped.
DynamicMap dyn_map(std::initializer_list<std::pair<const char*, u32>> entries) {
  DynamicMap out;
  for (const auto& [key, value] : entries) (void)out.insert(std::string(key), value);
  return out;
}

// Repeated values collapse into one, so the length can be smaller than the list given.
DynamicSet dyn_set(std::initializer_list<u32> values) {
  DynamicSet out;
  for (u32 value : values) (void)out.insert(value);
  return out;
}

// The error is read just on failure; success gives a marker that cannot be mistaken for an error's
// debug text.
std::string error_text(const ApplyResult& result) {
  return result ? std::string("<ok>") : debug_string(result.error());
}

// Containers hold at most one entry here, because the order of several would depend on the hash
// table. In the alternate form each entry gets its own indented line with a trailing comma, while
// an empty container stays on one line.
TEST(MapSetDebug, CompactAndAlternateForms) {
  const DynamicMap empty_map;
  const DynamicSet empty_set;
  const DynamicMap one = dyn_map({{"a", 1}});
  const DynamicSet single = dyn_set({7});
  const Scores scores{{"a", 1}};
  const Scores no_scores;
  const Ids ids{7};

  struct Case {
    PartialReflectRef value;
    std::string compact;
    std::string alternate;
  };
  const Case cases[] = {
      {as_partial_reflect(empty_map), "DynamicMap({})", "DynamicMap({})"},
      {as_partial_reflect(empty_set), "DynamicSet({})", "DynamicSet({})"},
      {as_partial_reflect(one), "DynamicMap({\"a\": 1})", "DynamicMap({\n    \"a\": 1,\n})"},
      {as_partial_reflect(single), "DynamicSet({7})", "DynamicSet({\n    7,\n})"},
      {as_partial_reflect(scores), "{\"a\": 1}", "{\n    \"a\": 1,\n}"},
      {as_partial_reflect(no_scores), "{}", "{}"},
      {as_partial_reflect(ids), "{7}", "{\n    7,\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_string(c.value), c.compact);
    EXPECT_EQ(debug_string(c.value, true), c.alternate);
  }
}

// Runs the same questions over dynamic and concrete containers. The dynamic flag in each case then
// decides which answers to expect.
TEST(MapSetKinds, ViewsPathsAndDynamicAnswers) {
  const DynamicMap map = dyn_map({{"a", 1}});
  const DynamicSet set = dyn_set({1});
  const Scores scores{{"a", 1}};
  const Ids ids{1};

  struct Case {
    PartialReflectRef value;
    ReflectKind kind;
    std::string path;
    std::string short_path;
    bool dynamic;
  };
  const Case cases[] = {
      {as_partial_reflect(map), ReflectKind::Map, "kelvra_reflect::DynamicMap", "DynamicMap", true},
      {as_partial_reflect(set), ReflectKind::Set, "kelvra_reflect::DynamicSet", "DynamicSet", true},
      {as_partial_reflect(scores), ReflectKind::Map, "std::HashMap<std::String, u32>", "HashMap<String, u32>",
       false},
      {as_partial_reflect(ids), ReflectKind::Set, "std::HashSet<u32>", "HashSet<u32>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.value.reflect_kind(), c.kind);
    EXPECT_EQ(c.value.reflect_ref().kind(), c.kind);
    EXPECT_EQ(c.value.type_path(), c.path);
    EXPECT_EQ(c.value.short_type_path(), c.short_path);
    EXPECT_EQ(c.value.is_dynamic(), c.dynamic);
    // A dynamic container is just partially reflected, so it gives no full Reflect view; a
    // concrete one does.
    EXPECT_EQ(c.value.try_as_reflect().has_value(), !c.dynamic);
    EXPECT_EQ(c.value.reflect_hash(), std::nullopt);
    auto clone = c.value.reflect_clone();
    // Cloning must give back the same concrete type, which the dynamic containers report as not
    // implemented. Their copies are made with to_dynamic, which the lines after this branch check
    // for both sorts.
    if (c.dynamic) {
      ASSERT_FALSE(clone);
      EXPECT_EQ(debug_string(clone.error()), "NotImplemented { type_path: \"" + c.path + "\" }");
    } else {
      ASSERT_TRUE(clone);
      EXPECT_EQ(clone->as_partial().reflect_partial_eq(c.value), std::optional<bool>(true));
    }
    PartialReflectBox copy = c.value.to_dynamic();
    EXPECT_TRUE(copy.as_ref().is_dynamic());
    // The copy is dynamic while the source may be concrete, so this also checks equality between
    // the two forms.
    EXPECT_EQ(copy.as_ref().reflect_partial_eq(c.value), std::optional<bool>(true));
  }

  auto owned = partial_reflect_box(dyn_map({}));
  // The conversion consumes the box. On failure the error carries the box back, so the caller does
  // not lose the value; its type path is read from there.
  auto reflect = std::move(owned).try_into_reflect();
  ASSERT_FALSE(reflect);
  EXPECT_EQ(reflect.error().as_ref().type_path(), "kelvra_reflect::DynamicMap");

  const TypeInfo& info = type_info<Scores>();
  ASSERT_NE(info.as_map(), nullptr);
  EXPECT_EQ(info.as_map()->key_ty().path(), "std::String");
  EXPECT_EQ(info.as_map()->value_ty().path(), "u32");
  EXPECT_EQ(info.generics().len(), 2u);
  ASSERT_NE(type_info<Ids>().as_set(), nullptr);
  EXPECT_EQ(type_info<Ids>().as_set()->value_ty().path(), "u32");
}

// A represented type must be of the container's own kind. The wrong one for the map is a set's
// information, and the wrong one for the set is a list's.
TEST(MapSetRepresentedType, WrongKindStopsAndNoneClears) {
  const TypeInfo& map_info = type_info<Scores>();
  const TypeInfo& set_info = type_info<Ids>();
  const TypeInfo& list_info = type_info<std::vector<u32>>();
  DynamicMap map;
  DynamicSet set;

  struct Case {
    std::function<void(const TypeInfo*)> put;
    std::function<const TypeInfo*()> get;
    const TypeInfo* right;
    const TypeInfo* wrong;
    std::string prefix;
  };
  const Case cases[] = {
      {[&](const TypeInfo* i) { map.set_represented_type(i); }, [&] { return map.represented_type(); },
       &map_info, &set_info, "expected TypeInfo::Map but received: "},
      {[&](const TypeInfo* i) { set.set_represented_type(i); }, [&] { return set.represented_type(); },
       &set_info, &list_info, "expected TypeInfo::Set but received: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    c.put(c.right);
    EXPECT_EQ(c.get(), c.right);
    EXPECT_EQ(panic_text([&] { c.put(c.wrong); }), c.prefix + debug_string(*c.wrong));
    // The refused call must leave the earlier type in place, so this reads it again after the
    // stop.
    EXPECT_EQ(c.get(), c.right);
    // A null pointer is accepted and means that no type is represented.
    c.put(nullptr);
    EXPECT_EQ(c.get(), nullptr);
  }

  // Copies represent what the value represents.
  const Scores scores{{"a", 1}};
  const Ids ids{1};
  // The loop above ended by clearing the map's type, so it has to be set again before copies are
  // checked.
  map.set_represented_type(&map_info);
  EXPECT_EQ(as_partial_reflect(scores).to_dynamic().as_ref().get_represented_type_info(), &map_info);
  EXPECT_EQ(as_partial_reflect(ids).to_dynamic().as_ref().get_represented_type_info(), &set_info);
  // Copying a dynamic map passes on the type it represents, not the type DynamicMap itself.
  EXPECT_EQ(as_partial_reflect(map).to_dynamic().as_ref().get_represented_type_info(), &map_info);
  EXPECT_EQ(map.as_map().get_represented_map_info(), map_info.as_map());
  EXPECT_EQ(MapRef(*as_map(as_partial_reflect(scores))).get_represented_map_info(), map_info.as_map());
  EXPECT_EQ(DynamicMap().as_map().get_represented_map_info(), nullptr);
}

// On an equal key the map keeps its old key object and swaps just the value. A set does the
// reverse, as the next test shows.
TEST(MapInsert, EqualKeyKeepsTheStoredKeyAndGivesBackTheOldValue) {
  DynamicMap map;
  PartialReflectBox first_key = partial_reflect_box(std::string("a"));
  // The address has to be taken before the box is moved into the map. Moving the box does not move
  // the value it owns, so the address can be compared later.
  const void* stored_key = first_key.data();
  EXPECT_FALSE(map.insert_boxed(std::move(first_key), partial_reflect_box(u32{1})));
  std::optional<PartialReflectBox> old =
      map.insert_boxed(partial_reflect_box(std::string("a")), partial_reflect_box(u32{2}));
  ASSERT_TRUE(old);
  EXPECT_EQ(debug_string(old->as_ref()), "1");
  EXPECT_EQ(map.len(), 1u);
  MapIter entries = map.iter();
  std::optional<MapEntryRef> entry = entries.next();
  ASSERT_TRUE(entry);
  // Comparing text would not tell the two equal "a" keys apart, so the address shows which one was
  // kept.
  EXPECT_EQ(entry->key.data(), stored_key);
  EXPECT_EQ(debug_string(entry->value), "2");
  EXPECT_FALSE(entries.next());

  // The same through the concrete map's table.
  Scores scores{{"a", 1}};
  MapMut concrete = *as_map_mut(as_partial_reflect_mut(scores));
  // The variable old is reused, so the box with the dynamic map's value 1 is released here and
  // replaced by the value taken from scores.
  old = concrete.insert_boxed(partial_reflect_box(std::string("a")), partial_reflect_box(u32{2}));
  ASSERT_TRUE(old);
  EXPECT_EQ(debug_string(old->as_ref()), "1");
  EXPECT_EQ(scores, (Scores{{"a", 2}}));
  // A dynamic copy of a key converts into the stored type.
  EXPECT_FALSE(
      concrete.insert_boxed(as_partial_reflect(std::string("b")).to_dynamic(), partial_reflect_box(u32{3})));
  EXPECT_EQ(scores, (Scores{{"a", 2}, {"b", 3}}));
}

// The result says whether the value was new, so false does not mean that nothing changed: the
// stored object gives way to the equal one passed in.
TEST(SetInsert, EqualValueAnswersFalseAndReplacesTheStoredOne) {
  DynamicSet set = dyn_set({1, 2});
  PartialReflectBox again = partial_reflect_box(u32{2});
  const void* address = again.data();
  EXPECT_FALSE(set.insert_boxed(std::move(again)));
  EXPECT_EQ(set.len(), 2u);
  const u32 two = 2;
  ASSERT_TRUE(set.get(as_partial_reflect(two)));
  // The address found is that of the second box, so the original 2 was replaced and not kept.
  EXPECT_EQ(set.get(as_partial_reflect(two))->data(), address);
  EXPECT_TRUE(set.insert(u32{3}));
  EXPECT_EQ(set.len(), 3u);

  Ids ids{1};
  SetMut concrete = *as_set_mut(as_partial_reflect_mut(ids));
  EXPECT_FALSE(concrete.insert_boxed(partial_reflect_box(u32{1})));
  EXPECT_TRUE(concrete.insert_boxed(partial_reflect_box(u32{4})));
  EXPECT_EQ(ids, (Ids{1, 4}));
}

// A key is compared with itself before it is accepted, and must answer true. NaN answers false and
// a Tag answers none, and the message tells the two apart.
TEST(MapSetKeys, KeysWithoutEqualityAndSetValuesWithoutHashStop) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 one = 1.0f;
  const u32 number = 1;

  struct Case {
    const char* name;
    std::function<void()> run;
    std::string message;
  };
  // NaN in a set fails on equality, although f32 has no hash either, so equality is checked first.
  // The value 1.0 passes that check and then stops on the missing hash. The probe of an empty set
  // stops too, so the hash is taken even when there is nothing to find. The last case is a control
  // that must not stop.
  const Case cases[] = {
      {"not-a-number map key", [&] { DynamicMap().insert(nan, u32{1}); },
       "keys inserted in `Map`-like types are expected to reflect `PartialEq` (compared with itself it gave "
       "Some(false), not Some(true))"},
      {"map key without equality", [&] { DynamicMap().insert(Tag{1}, u32{1}); },
       "keys inserted in `Map`-like types are expected to reflect `PartialEq` (compared with itself it gave "
       "None, not Some(true))"},
      {"not-a-number set value", [&] { DynamicSet().insert(nan); },
       "Values inserted in `Set` like types are expected to reflect `PartialEq` (compared with itself it "
       "gave "
       "Some(false), not Some(true))"},
      {"float set value", [&] { DynamicSet().insert(one); },
       "the given key of type `f32` does not support hashing"},
      {"float probe of an empty set", [&] { (void)DynamicSet().contains(as_partial_reflect(one)); },
       "the given key of type `f32` does not support hashing"},
      {"a hashable probe compares fine", [&] { (void)DynamicMap().get(as_partial_reflect(number)); },
       "<no panic>"},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_text(c.run), c.message) << c.name;
}

// A dynamic map keeps keys without a reflected hash in one bucket of their own, found again by
// equality: inserting, finding, replacing and removing them never stops, and they live beside hashed
// keys.
TEST(MapSetKeys, MapKeysWithoutHashAreKeptApartAndFoundByEquality) {
  const f32 one = 1.0f;
  const f32 two = 2.0f;
  DynamicList list_key;
  list_key.push(1.0f);
  // Gives the dynamic list a concrete type to represent, which its copies carry along.
  list_key.set_represented_type(&type_info<std::vector<f32>>());

  DynamicMap map = dyn_map({{"a", 1}});
  EXPECT_FALSE(map.get(as_partial_reflect(one)));  // an empty unhashed bucket
  EXPECT_FALSE(map.remove(as_partial_reflect(one)));
  EXPECT_FALSE(map.insert(one, u32{10}));
  EXPECT_FALSE(map.insert_boxed(DynamicStruct().into_box(), partial_reflect_box(u32{20})));
  // Inserts a dynamic copy, so list_key itself stays available as a probe later on.
  EXPECT_FALSE(map.insert_boxed(as_partial_reflect(list_key).to_dynamic(), partial_reflect_box(u32{30})));
  // Enough hashed keys to grow the table past its first size: the unhashed ones stay found.
  for (u32 i = 0; i < 20; ++i) (void)map.insert(i, i);
  // One string key, three keys without a hash and twenty numbers make 24. The number 1 and the
  // float 1.0 count as different keys.
  EXPECT_EQ(map.len(), 24u);

  // Keeps an absent key, which gives none, apart from a present one. The values in this map are
  // concrete u32, which the downcast relies on.
  const auto value_of = [&](PartialReflectRef key) -> std::optional<u32> {
    std::optional<PartialReflectRef> found = map.get(key);
    if (!found) return std::nullopt;
    return *found->try_as_reflect()->downcast_ref<u32>();
  };
  EXPECT_EQ(value_of(as_partial_reflect(one)), 10u);
  EXPECT_EQ(value_of(DynamicStruct().as_partial()), 20u);
  EXPECT_EQ(value_of(as_partial_reflect(list_key)), 30u);
  // A float that was not inserted meets the stored 1.0 in the shared bucket and must still be
  // reported as absent.
  EXPECT_EQ(value_of(as_partial_reflect(two)), std::nullopt);
  EXPECT_EQ(value_of(as_partial_reflect(std::string("a"))), 1u);
  EXPECT_EQ(value_of(as_partial_reflect(u32{7})), 7u);

  // An equal key replaces the value; removing takes the entry out; iteration visits every entry once.
  std::optional<PartialReflectBox> replaced = map.insert(one, u32{11});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced->as_ref().try_as_reflect()->downcast_ref<u32>(), 10u);
  EXPECT_EQ(value_of(as_partial_reflect(one)), 11u);
  EXPECT_TRUE(map.remove(DynamicStruct().as_partial()));
  EXPECT_EQ(value_of(DynamicStruct().as_partial()), std::nullopt);
  usize visited = 0;
  MapIter entries = map.iter();
  while (entries.next()) ++visited;
  EXPECT_EQ(visited, 23u);
  EXPECT_EQ(map.len(), 23u);

  // Applying and comparing go through the same lookups.
  DynamicMap copy;
  as_partial_reflect_mut(copy).apply(as_partial_reflect(map));
  EXPECT_EQ(copy.len(), 23u);
  EXPECT_EQ(as_partial_reflect(copy).reflect_partial_eq(as_partial_reflect(map)), std::optional<bool>(true));
  // Drops the float and the list, the two keys without a hash that remain, so 23 becomes 21.
  // Applying the full map again must put them back without duplicating the hashed ones.
  copy.retain([](PartialReflectRef key, PartialReflectMut) { return key.reflect_hash().has_value(); });
  EXPECT_EQ(copy.len(), 21u);
  as_partial_reflect_mut(copy).apply(as_partial_reflect(map));
  EXPECT_EQ(copy.len(), 23u);
}

// The second case has a valid key and a bad value. The map stays empty afterwards, so both parts
// are converted before anything is stored.
TEST(HashMapSetInsert, EntriesThatDoNotConvertStop) {
  Scores scores;
  Ids ids;
  MapMut map = *as_map_mut(as_partial_reflect_mut(scores));
  SetMut set = *as_set_mut(as_partial_reflect_mut(ids));
  struct Case {
    std::function<void()> run;
    std::string message;
  };
  const Case cases[] = {
      {[&] { (void)map.insert_boxed(partial_reflect_box(u32{1}), partial_reflect_box(u32{1})); },
       "a value of type `u32` cannot become a key of `std::HashMap<std::String, u32>`"},
      {[&] { (void)map.insert_boxed(partial_reflect_box(std::string("a")), partial_reflect_box(1.5f)); },
       "a value of type `f32` cannot become a value of `std::HashMap<std::String, u32>`"},
      {[&] { (void)set.insert_boxed(partial_reflect_box(std::string("a"))); },
       "a value of type `std::String` cannot become a value of `std::HashSet<u32>`"},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_text(c.run), c.message);
  EXPECT_TRUE(scores.empty());
  EXPECT_TRUE(ids.empty());
}

// A probe whose comparison with a stored key is undecidable stops once the
// table offers that key as a candidate, that is when both share a bucket.
TEST(MapSetKeys, UndecidableComparisonWithACandidateStops) {
  const std::vector<Tag> probe{Tag{5}};
  const std::string map_message =
      "underlying type does not reflect `PartialEq` and hence doesn't support equality checks";
  const std::string set_message =
      "Underlying type does not reflect `PartialEq` and hence doesn't support equality checks";
  int map_stops = 0;
  int set_stops = 0;
  for (u32 i = 0; i < 64; ++i) {
    const std::vector<u32> key{i};
    DynamicMap map;
    (void)map.insert_boxed(partial_reflect_box(key), partial_reflect_box(u32{0}));
    // Two outcomes are fine here: no panic, because the key was never compared, or the exact
    // message for an undecidable comparison. Another text fails the check.
    const std::string map_text = panic_text([&] { (void)map.get(as_partial_reflect(probe)); });
    if (map_text != "<no panic>") {
      EXPECT_EQ(map_text, map_message);
      ++map_stops;
    }
    DynamicSet set;
    (void)set.insert_boxed(partial_reflect_box(key));
    const std::string set_text = panic_text([&] { (void)set.contains(as_partial_reflect(probe)); });
    if (set_text != "<no panic>") {
      EXPECT_EQ(set_text, set_message);
      ++set_stops;
    }
  }
  // Without these checks the loop could pass with no comparison made at all, and the message would
  // go untested.
  EXPECT_GT(map_stops, 0);
  EXPECT_GT(set_stops, 0);
}

TEST(MapApply, PatchesValuesInsertsCopiesAndDropsMissingKeys) {
  const DynamicMap source = dyn_map({{"a", 1}});
  const Scores concrete_source{{"a", 1}};

  // The key a is patched from 0 to 1, and b goes because the source does not have it. One entry is
  // left, so the debug text is independent of order.
  DynamicMap target = dyn_map({{"a", 0}, {"b", 2}});
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(as_partial_reflect(source)));
  EXPECT_EQ(debug_string(as_partial_reflect(target)), "DynamicMap({\"a\": 1})");

  DynamicMap empty;
  ASSERT_TRUE(as_partial_reflect_mut(empty).try_apply(as_partial_reflect(concrete_source)));
  MapIter entries = empty.iter();
  std::optional<MapEntryRef> entry = entries.next();
  ASSERT_TRUE(entry);
  // Copies, not the source's own objects.
  EXPECT_NE(entry->key.data(), &concrete_source.begin()->first);
  EXPECT_NE(entry->value.data(), &concrete_source.begin()->second);
  EXPECT_EQ(debug_string(as_partial_reflect(empty)), "DynamicMap({\"a\": 1})");

  Scores scores{{"a", 0}, {"b", 2}};
  as_partial_reflect_mut(scores).apply(as_partial_reflect(source));
  EXPECT_EQ(scores, (Scores{{"a", 1}}));
  Scores none;
  as_partial_reflect_mut(none).apply(as_partial_reflect(source));
  EXPECT_EQ(none, (Scores{{"a", 1}}));
}

TEST(SetApply, InsertsMissingValuesAndDropsTheRest) {
  const DynamicSet source = dyn_set({1, 2});
  // The value 2 is on both sides and stays, 1 is added and 3 is dropped. The unordered_set below
  // starts with the same contents and must end the same way.
  DynamicSet target = dyn_set({2, 3});
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(as_partial_reflect(source)));
  EXPECT_EQ(as_partial_reflect(target).reflect_partial_eq(as_partial_reflect(source)),
            std::optional<bool>(true));
  EXPECT_EQ(target.len(), 2u);

  Ids ids{2, 3};
  as_partial_reflect_mut(ids).apply(as_partial_reflect(source));
  EXPECT_EQ(ids, (Ids{1, 2}));
}

// Each case runs twice on the same target: try_apply returns the error and apply stops with its
// text. That works because a refused apply leaves the target ready for the second attempt, and for
// later cases that share it.
TEST(MapSetApply, ErrorsAndStops) {
  const u32 number = 1;
  const DynamicSet set = dyn_set({1});
  const DynamicMap map = dyn_map({{"a", 1}});
  DynamicMap float_values;
  (void)float_values.insert(std::string("a"), 1.5f);
  DynamicMap target_map = dyn_map({{"a", 0}, {"b", 2}});
  DynamicSet target_set;
  Scores scores{{"a", 0}, {"b", 2}};
  Ids ids;

  struct Case {
    const char* name;
    PartialReflectMut target;
    PartialReflectRef source;
    std::string error;
    std::string message;
  };
  const Case cases[] = {
      {"set onto dynamic map", as_partial_reflect_mut(target_map), as_partial_reflect(set),
       "MismatchedKinds { from_kind: Set, to_kind: Map }", "attempted to apply `set` to `map`"},
      {"opaque onto hash map", as_partial_reflect_mut(scores), as_partial_reflect(number),
       "MismatchedKinds { from_kind: Opaque, to_kind: Map }", "attempted to apply `opaque` to `map`"},
      {"map onto dynamic set", as_partial_reflect_mut(target_set), as_partial_reflect(map),
       "MismatchedKinds { from_kind: Map, to_kind: Set }", "attempted to apply `map` to `set`"},
      {"map onto hash set", as_partial_reflect_mut(ids), as_partial_reflect(map),
       "MismatchedKinds { from_kind: Map, to_kind: Set }", "attempted to apply `map` to `set`"},
      {"value error in dynamic map", as_partial_reflect_mut(target_map), as_partial_reflect(float_values),
       "MismatchedTypes { from_type: \"f32\", to_type: \"u32\" }", "`f32` is not `u32`"},
      {"value error in hash map", as_partial_reflect_mut(scores), as_partial_reflect(float_values),
       "MismatchedTypes { from_type: \"f32\", to_type: \"u32\" }", "`f32` is not `u32`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(c.target.try_apply(c.source)), c.error);
    EXPECT_EQ(panic_text([&] { c.target.apply(c.source); }), c.message);
  }
  // A value error removes nothing.
  EXPECT_EQ(target_map.len(), 2u);
  EXPECT_EQ(scores.size(), 2u);
}

// Equality has three answers here. Different kinds, lengths, keys or values give false, and none
// is kept for values that cannot be compared at all.
TEST(MapSetEquality, OrderKindsAndUndecidableValues) {
  DynamicMap forward = dyn_map({{"a", 1}, {"b", 2}, {"c", 3}});
  DynamicMap backward = dyn_map({{"c", 3}, {"b", 2}, {"a", 1}});
  const Scores scores{{"a", 1}, {"b", 2}, {"c", 3}};
  const DynamicMap fewer = dyn_map({{"a", 1}, {"b", 2}});
  const DynamicMap other_key = dyn_map({{"a", 1}, {"b", 2}, {"d", 3}});
  const DynamicMap other_value = dyn_map({{"a", 1}, {"b", 2}, {"c", 4}});
  const DynamicSet set = dyn_set({1, 2, 3});
  const DynamicSet set_backward = dyn_set({3, 2, 1});
  const Ids ids{1, 2, 3};
  const DynamicSet other_set = dyn_set({1, 2, 4});
  // A Tag is allowed as a value, since just keys must support equality. Comparing this map with
  // itself then finds the key but gets none for the value, and that becomes the answer for the
  // map.
  DynamicMap tags;
  (void)tags.insert(std::string("a"), Tag{1});
  const std::vector<u32> list{1, 2, 3};
  const DynamicMap empty_map;
  const Scores empty_scores;

  struct Case {
    const char* name;
    PartialReflectRef left;
    PartialReflectRef right;
    std::optional<bool> equal;
  };
  const Case cases[] = {
      {"insertion order", as_partial_reflect(forward), as_partial_reflect(backward), true},
      {"dynamic and hash map", as_partial_reflect(forward), as_partial_reflect(scores), true},
      {"hash map and dynamic", as_partial_reflect(scores), as_partial_reflect(backward), true},
      {"fewer entries", as_partial_reflect(forward), as_partial_reflect(fewer), false},
      {"other key", as_partial_reflect(forward), as_partial_reflect(other_key), false},
      {"other value", as_partial_reflect(scores), as_partial_reflect(other_value), false},
      {"map and set", as_partial_reflect(forward), as_partial_reflect(set), false},
      {"set and map", as_partial_reflect(set), as_partial_reflect(forward), false},
      {"set order", as_partial_reflect(set), as_partial_reflect(set_backward), true},
      {"dynamic and hash set", as_partial_reflect(set), as_partial_reflect(ids), true},
      {"hash set and list", as_partial_reflect(ids), as_partial_reflect(list), false},
      {"other set value", as_partial_reflect(ids), as_partial_reflect(other_set), false},
      {"undecidable value", as_partial_reflect(tags), as_partial_reflect(tags), std::nullopt},
      {"empty maps", as_partial_reflect(empty_map), as_partial_reflect(empty_scores), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.left.reflect_partial_eq(c.right), c.equal) << c.name;
}

// The same steps run on a dynamic and a concrete container through one view type. The views are
// copied into the loop but act on the containers behind them.
TEST(MapSetOps, RemoveDrainRetainAndMutableValues) {
  const std::string a = "a";
  const std::string z = "z";
  const u32 two = 2;
  DynamicMap map = dyn_map({{"a", 1}, {"b", 2}, {"c", 3}});
  Scores scores{{"a", 1}, {"b", 2}, {"c", 3}};
  for (MapMut m : {map.as_map_mut(), *as_map_mut(as_partial_reflect_mut(scores))}) {
    std::optional<PartialReflectMut> value = m.get_mut(as_partial_reflect(a));
    ASSERT_TRUE(value);
    // Changes the value in place through the mutable reference, from 1 to 10. The next line reads
    // it back through a separate lookup.
    value->apply(as_partial_reflect(u32{10}));
    EXPECT_EQ(debug_string(*m.as_ref().get(as_partial_reflect(a))), "10");
    std::optional<PartialReflectBox> removed = m.remove(as_partial_reflect(a));
    ASSERT_TRUE(removed);
    EXPECT_EQ(debug_string(removed->as_ref()), "10");
    EXPECT_FALSE(m.remove(as_partial_reflect(z)));
    EXPECT_FALSE(m.remove(as_partial_reflect(two)));  // not a key type of the hash map, nor equal
    // After a is removed, b = 2 and c = 3 remain. This drops b, so the drain below returns exactly
    // one entry and its order does not matter.
    m.retain([](PartialReflectRef, PartialReflectMut value) { return debug_string(value.as_ref()) != "2"; });
    EXPECT_EQ(m.len(), 1u);
    std::vector<MapEntryBox> drained = m.drain();
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(debug_string(drained[0].key.as_ref()), "\"c\"");
    EXPECT_EQ(debug_string(drained[0].value.as_ref()), "3");
    EXPECT_TRUE(m.as_ref().is_empty());
  }

  DynamicSet set = dyn_set({1, 2, 3});
  Ids ids{1, 2, 3};
  for (SetMut s : {set.as_set_mut(), *as_set_mut(as_partial_reflect_mut(ids))}) {
    // The first removal finds the value and the second does not, so the result reports whether
    // something was taken out.
    EXPECT_TRUE(s.remove(as_partial_reflect(two)));
    EXPECT_FALSE(s.remove(as_partial_reflect(two)));
    EXPECT_FALSE(s.as_ref().contains(as_partial_reflect(two)));
    s.retain([](PartialReflectRef value) { return debug_string(value) != "1"; });
    std::vector<PartialReflectBox> drained = s.drain();
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(debug_string(drained[0].as_ref()), "3");
    EXPECT_TRUE(s.as_ref().is_empty());
  }
}

// A hundred entries make the tables grow several times over from empty, and keys stored early must
// still be found after the move to larger tables.
TEST(MapSetGrowth, ManyKeysStayFindable) {
  DynamicMap map;
  DynamicSet set;
  for (u32 i = 0; i < 100; ++i) {
    (void)map.insert(i, i * 2);
    (void)set.insert(i);
  }
  EXPECT_EQ(map.len(), 100u);
  EXPECT_EQ(set.len(), 100u);
  for (u32 i = 0; i < 100; ++i) {
    ASSERT_TRUE(map.get(as_partial_reflect(i))) << i;
    // Each value is twice its key, so a lookup that landed on another entry would show up as a
    // wrong number: key 7 must give 14.
    EXPECT_EQ(debug_string(*map.get(as_partial_reflect(i))), std::to_string(i * 2));
    EXPECT_TRUE(set.contains(as_partial_reflect(i))) << i;
  }
  // Counts by iteration as well, since len alone would not reveal an entry visited twice or
  // skipped.
  usize seen = 0;
  MapIter entries = map.iter();
  while (entries.next()) ++seen;
  EXPECT_EQ(seen, 100u);
}

// Conversion is all or nothing. A float value makes the whole map answer none, as does a source of
// the other kind, even though it may hold entries that fit on their own.
TEST(MapSetFromReflect, ConvertsMatchingShapesOnly) {
  const DynamicMap map = dyn_map({{"a", 1}, {"b", 2}});
  DynamicMap floats;
  (void)floats.insert(std::string("a"), 1.5f);
  const DynamicSet set = dyn_set({1, 2});
  EXPECT_EQ(FromReflect<Scores>::from_reflect(as_partial_reflect(map)), (Scores{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(FromReflect<Scores>::from_reflect(as_partial_reflect(floats)), std::nullopt);
  EXPECT_EQ(FromReflect<Scores>::from_reflect(as_partial_reflect(set)), std::nullopt);
  EXPECT_EQ(FromReflect<Ids>::from_reflect(as_partial_reflect(set)), (Ids{1, 2}));
  EXPECT_EQ(FromReflect<Ids>::from_reflect(as_partial_reflect(map)), std::nullopt);
}

// Calls the shared default functions directly, not through a value's own methods, and expects them
// to choose the map or set form from the kind.
TEST(MapSetDefaults, ByKindDebugAndToDynamic) {
  const Scores scores{{"a", 1}};
  const Ids ids{1};
  EXPECT_EQ(debug_string(defaults::to_dynamic(as_partial_reflect(scores)).as_ref()),
            "DynamicMap({\"a\": 1})");
  EXPECT_EQ(debug_string(defaults::to_dynamic(as_partial_reflect(ids)).as_ref()), "DynamicSet({1})");
  std::string out;
  // The formatter writes into out, which must therefore outlive it; false selects the compact
  // form.
  Formatter f(out, false);
  ASSERT_TRUE(defaults::debug(as_partial_reflect(scores), f));
  EXPECT_EQ(out, "{\"a\": 1}");
}

}  // namespace map_test
