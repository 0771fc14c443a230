/*
 * Exercises reflection over hash maps and sets keyed by Pad, with Limits records or plain floats
 * as values. The tests reach the tables through type-erased views: as_map_mut and as_set_mut give
 * a view over a live container, and changes made through the view are then checked on the
 * container itself. The helpers build dynamic counterparts, a dynamic Up and a Limits struct with
 * one field, so that the tests can tell operations that convert their input from those that want
 * the concrete type. From there the tests cover lookup, insertion, dynamic copies, applying one
 * container to another, conversion back, equality, draining and type registration. Slot order is
 * not fixed between tables, so contents are compared as whole containers or as sorted text.
 */
#include <kelvra_reflect/declare/enum_ops.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace hash_collections_test {

using namespace kelvra_reflect;
using platform::testing::panic_text;

// A key with unit variants and one coded variant, equal and hashed by variant and code, as the
// input keys are.
struct Up {
  friend bool operator==(Up, Up) = default;
};
struct Down {
  friend bool operator==(Down, Down) = default;
};
struct Coded {
  u8 code = 0;
  friend bool operator==(Coded, Coded) = default;
};
// Variant positions matter here: Up is index 0, Down is 1 and Coded is 2. code_word tests for 2 by
// number, so reordering the alternatives means changing it as well.
struct Pad : std::variant<Up, Down, Coded> {
  using variant::variant;
  // The casts select the comparison of the std::variant base. Comparing the two Pads directly
  // would pick this same operator again and recurse without end.
  friend bool operator==(const Pad& a, const Pad& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
  // std::get<Coded> throws when another alternative is held, so the index is tested first. Up,
  // Down and Coded{0} all yield 0 here, which is why both hashes also take in the index.
  [[nodiscard]] u64 code_word() const { return index() == 2 ? std::get<Coded>(*this).code : 0; }
  // Mixes the index with the code word, so equal pads hash equally: two Coded{3} values both
  // combine index 2 with 3. Up combines 0 with 0, and Down 1 with 0.
  [[nodiscard]] u64 fixed_hash() const {
    return platform::base::hash_combine(platform::base::hash_u64(index()), code_word());
  }
  // Feeds the same two words as fixed_hash, in the same order. Both must cover exactly what
  // equality compares; a field added to Coded and compared there could also go into code_word,
  // which serves both.
  void reflect_hash_into(ReflectHasher& hasher) const {
    hasher.write_u64(index());
    hasher.write_u64(code_word());
  }
};
KELVRA_REFLECT_ENUM(Pad, KELVRA_NAMED_PATH("pad_test", "Pad"),
                    Traits::PartialEq | Traits::Hash | Traits::Clone, unit_variant<Up>("Up"),
                    unit_variant<Down>("Down"), tuple_variant("Coded", &Coded::code))

// A settings record that converts from any struct, starting from its default.
struct Limits {
  // These initialisers are the default that partial conversions start from, and the tests spell
  // the numbers out again. A struct holding just low = 0.5 becomes Limits{0.5, 0.75}, so changing
  // high here breaks the expectation in the insert test.
  f32 low = 0.25F;
  f32 high = 0.75F;
  friend bool operator==(const Limits&, const Limits&) = default;
};
KELVRA_REFLECT_STRUCT(Limits, KELVRA_NAMED_PATH("pad_test", "Limits"), Traits::Default | Traits::Clone,
                      field("low", &Limits::low), field("high", &Limits::high))

using PadLimits = platform::base::HashMap<Pad, Limits>;
using PadValues = platform::base::HashMap<Pad, f32>;
using Pads = platform::base::HashSet<Pad>;

// The full path spells out the hasher as a third parameter, although the type information lists
// just two generics, K and V.
constexpr std::string_view MAP_PATH =
    "kelvra_platform::collections::HashMap<pad_test::Pad, pad_test::Limits, "
    "kelvra_platform::hash::FixedHasher>";
constexpr std::string_view SET_PATH =
    "kelvra_platform::collections::HashSet<pad_test::Pad, "
    "kelvra_platform::hash::FixedHasher>";

// The temporary Pad lives until the end of the return expression, so the DynamicEnum handed back
// has to hold its own copy of the variant. It stands for the same key as Pad(Up{}) but is not a
// Pad, which is what the conversion checks need.
DynamicEnum dynamic_up() { return DynamicEnum::from_ref(*as_enum(as_partial_reflect(Pad(Up{})))); }

// Leaves high out on purpose, so a conversion to Limits has to fill it from the default.
DynamicStruct limits_with_low(f32 low) {
  DynamicStruct out;
  out.insert_boxed("low", partial_reflect_box(low));
  return out;
}

// Returns the keys as text in iteration order. Two tables with equal contents may give different
// orders, so a caller that compares tables must sort first.
std::vector<std::string> key_texts(PartialReflectRef map_value) {
  std::vector<std::string> out;
  MapIter entries = as_map(map_value)->iter();
  while (std::optional<MapEntryRef> entry = entries.next()) out.push_back(debug_string(entry->key));
  return out;
}

// Checks the paths and kinds seen through a value, then the static type information behind them.
// The containers are declared before the cases because the cases hold references into them.
TEST(FixedHashCollections, PathsAndTypeInformation) {
  const PadLimits map;
  const PadValues values;
  const Pads set;
  struct Case {
    PartialReflectRef value;
    ReflectKind kind;
    std::string_view path;
    std::string_view short_path;
    std::string_view ident;
  };
  const Case cases[] = {
      {as_partial_reflect(map), ReflectKind::Map, MAP_PATH, "HashMap<Pad, Limits, FixedHasher>", "HashMap"},
      {as_partial_reflect(values), ReflectKind::Map,
       "kelvra_platform::collections::HashMap<pad_test::Pad, f32, kelvra_platform::hash::FixedHasher>",
       "HashMap<Pad, f32, FixedHasher>", "HashMap"},
      {as_partial_reflect(set), ReflectKind::Set, SET_PATH, "HashSet<Pad, FixedHasher>", "HashSet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.value.reflect_kind(), c.kind);
    EXPECT_EQ(c.value.type_path(), c.path);
    EXPECT_EQ(c.value.short_type_path(), c.short_path);
    EXPECT_EQ(c.value.type_ident(), OptionalText(c.ident));
    EXPECT_EQ(c.value.module_path(), OptionalText("kelvra_platform::collections"));
    EXPECT_EQ(c.value.crate_name(), OptionalText("kelvra_platform"));
    EXPECT_FALSE(c.value.is_dynamic());
    // A map or set has no reflected hash of its own, even though its Pad keys do.
    EXPECT_EQ(c.value.reflect_hash(), std::nullopt);
    // The value leads back to type information with the same path, so a caller holding just a
    // reference can find the static description.
    EXPECT_EQ(c.value.get_represented_type_info()->type_path(), c.path);
  }

  const MapInfo* info = Typed<PadLimits>::type_info().as_map();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->key_ty().path(), "pad_test::Pad");
  EXPECT_EQ(info->value_ty().path(), "pad_test::Limits");
  // Compares addresses, not contents: the map's information must point at the one shared object
  // for Pad.
  EXPECT_EQ(info->key_info(), &Typed<Pad>::type_info());
  ASSERT_EQ(info->generics().len(), 2U);
  EXPECT_EQ(info->generics().get(0)->name(), "K");
  EXPECT_EQ(info->generics().get(1)->name(), "V");
  EXPECT_EQ(info->generics().get(1)->ty().path(), "pad_test::Limits");
  // Two calls must give the same object, since type information is compared by address in other
  // tests here, such as the one for represented types.
  EXPECT_EQ(&Typed<PadLimits>::type_info(), &Typed<PadLimits>::type_info());

  const SetInfo* set_info = Typed<Pads>::type_info().as_set();
  ASSERT_NE(set_info, nullptr);
  ASSERT_EQ(set_info->generics().len(), 1U);
  // A set names its single parameter V, whereas a map uses K for its keys.
  EXPECT_EQ(set_info->generics().get(0)->name(), "V");
  EXPECT_EQ(set_info->generics().get(0)->ty().path(), "pad_test::Pad");
}

// get and get_mut take only a concrete key; remove and contains convert.
TEST(FixedHashCollections, LookupsConvertOnlyForRemoveAndContains) {
  PadLimits map{{Pad(Up{}), Limits{0.1F, 0.9F}}, {Pad(Coded{3}), Limits{}}};
  MapMut view = *as_map_mut(as_partial_reflect_mut(map));
  const DynamicEnum up = dynamic_up();

  EXPECT_FALSE(view.as_ref().get(as_partial_reflect(up)).has_value());
  EXPECT_FALSE(view.get_mut(as_partial_reflect(up)).has_value());
  // A concrete key of the right type that is not stored also gives an empty answer: Coded{4} is
  // absent while Coded{3} is present.
  EXPECT_FALSE(view.as_ref().get(as_partial_reflect(Pad(Coded{4}))).has_value());
  ASSERT_TRUE(view.as_ref().get(as_partial_reflect(Pad(Up{}))).has_value());
  EXPECT_EQ(
      view.get_mut(as_partial_reflect(Pad(Coded{3})))->try_as_reflect_mut()->downcast_mut<Limits>()->low,
      0.25F);

  // A float cannot become a Pad, so there is nothing to remove. The answer is empty instead of a
  // stop, unlike insert_boxed, and both entries stay.
  EXPECT_FALSE(view.remove(as_partial_reflect(1.0F)).has_value());
  EXPECT_EQ(map.size(), 2U);
  // The dynamic key is converted to Pad before the lookup, so the entry leaves the map and its
  // value comes back as an owned box. High is 0.9, the value stored under Up, which shows that the
  // right entry was taken.
  std::optional<PartialReflectBox> removed = view.remove(as_partial_reflect(up));
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->as_ref().try_as_reflect()->downcast_ref<Limits>()->high, 0.9F);
  EXPECT_EQ(map.size(), 1U);

  Pads set{Pad(Up{}), Pad(Down{})};
  SetMut set_view = *as_set_mut(as_partial_reflect_mut(set));
  // The same probe gives opposite answers on this line and the next: get wants a Pad, while
  // contains converts first.
  EXPECT_FALSE(set_view.as_ref().get(as_partial_reflect(up)).has_value());
  EXPECT_TRUE(set_view.as_ref().contains(as_partial_reflect(up)));
  EXPECT_TRUE(set_view.as_ref().get(as_partial_reflect(Pad(Down{}))).has_value());
  EXPECT_FALSE(set_view.remove(as_partial_reflect(1.0F)));
  EXPECT_TRUE(set_view.remove(as_partial_reflect(up)));
  EXPECT_FALSE(set_view.as_ref().contains(as_partial_reflect(Pad(Up{}))));
}

// Insertion turns both halves of an entry into the stored types. An input that cannot be converted
// stops with a message naming its type, and the container keeps its size.
TEST(FixedHashCollections, InsertConvertsKeysAndValues) {
  PadLimits map;
  MapMut view = *as_map_mut(as_partial_reflect_mut(map));
  // A false result means that no earlier value was displaced; the entry itself is inserted. Low
  // comes from the struct given and high from the default, hence {0.5, 0.75} below.
  EXPECT_FALSE(view.insert_boxed(partial_reflect_box(dynamic_up()), limits_with_low(0.5F).into_box()));
  ASSERT_EQ(map.size(), 1U);
  EXPECT_EQ(map.at(Pad(Up{})), (Limits{0.5F, 0.75F}));
  // The key now exists, so the previous value is handed back. It is the converted Limits, not the
  // dynamic struct that was passed in.
  std::optional<PartialReflectBox> old =
      view.insert_boxed(partial_reflect_box(Pad(Up{})), partial_reflect_box(Limits{0.0F, 1.0F}));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old->as_ref().try_as_reflect()->downcast_ref<Limits>(), (Limits{0.5F, 0.75F}));

  Pads set{Pad(Up{})};
  SetMut set_view = *as_set_mut(as_partial_reflect_mut(set));
  // For a set the boolean says whether the element was new. The dynamic Up converts to the Up
  // already stored, so the answer is false and the size does not grow.
  EXPECT_FALSE(set_view.insert_boxed(partial_reflect_box(dynamic_up())));
  EXPECT_TRUE(set_view.insert_boxed(partial_reflect_box(Pad(Coded{9}))));
  EXPECT_EQ(set.size(), 2U);

  struct Case {
    std::function<void()> run;
    std::string message;
  };
  // The second case pairs a good key with a bad value. Since the map still has one entry
  // afterwards, the value must be converted before anything is stored under Down. A set reports
  // its elements as values, not keys, in the message.
  const Case cases[] = {
      {[&] { (void)view.insert_boxed(partial_reflect_box(u32{1}), partial_reflect_box(Limits{})); },
       "Attempted to insert invalid key of type u32."},
      {[&] { (void)view.insert_boxed(partial_reflect_box(Pad(Down{})), partial_reflect_box(1.5F)); },
       "Attempted to insert invalid value of type f32."},
      {[&] { (void)set_view.insert_boxed(partial_reflect_box(std::string("Up"))); },
       "Attempted to insert invalid value of type std::String."},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_text(c.run), c.message);
  EXPECT_EQ(map.size(), 1U);
  EXPECT_EQ(set.size(), 2U);
}

// The dynamic form of a map keeps concrete keys, so applying it finds every key again; a set's
// holds dynamic elements.
TEST(FixedHashCollections, DynamicForms) {
  const PadLimits empty;
  DynamicMap none = as_map(as_partial_reflect(empty))->to_dynamic_map();
  EXPECT_EQ(none.len(), 0U);
  // The type is carried over even with no entries to infer it from.
  EXPECT_EQ(none.represented_type(), &Typed<PadLimits>::type_info());

  PadLimits map{{Pad(Up{}), Limits{}}, {Pad(Coded{2}), Limits{0.0F, 0.5F}}};
  DynamicMap copy = as_map(as_partial_reflect(map))->to_dynamic_map();
  EXPECT_EQ(copy.len(), 2U);
  MapIter entries = copy.iter();
  while (std::optional<MapEntryRef> entry = entries.next()) {
    // Lookups with get accept just a concrete key, so keys made dynamic here would no longer be
    // found by it. Values need no lookup and are copied into dynamic form.
    EXPECT_FALSE(entry->key.is_dynamic());
    EXPECT_TRUE(entry->value.is_dynamic());
  }
  // Applying the copy back must match both keys and patch their values in place. A size of 2
  // afterwards shows that no key was inserted twice or dropped.
  ASSERT_TRUE(as_partial_reflect_mut(map).try_apply(as_partial_reflect(copy)));
  EXPECT_EQ(map.size(), 2U);
  EXPECT_EQ(as_partial_reflect(map).reflect_partial_eq(as_partial_reflect(copy)), std::optional<bool>(true));

  const Pads set{Pad(Down{})};
  DynamicSet set_copy = as_set(as_partial_reflect(set))->to_dynamic_set();
  EXPECT_EQ(set_copy.represented_type(), &Typed<Pads>::type_info());
  ASSERT_EQ(set_copy.len(), 1U);
  EXPECT_TRUE(set_copy.iter().next()->is_dynamic());
}

// Follows one apply after another on the same containers, so each step starts from what the
// previous one left. Successful steps make the target equal to the source; refused ones must leave
// it as it was.
TEST(FixedHashCollections, MapApply) {
  using checks::error_as;
  const PadLimits given{{Pad(Up{}), Limits{0.1F, 0.2F}}, {Pad(Coded{7}), Limits{0.3F, 0.4F}}};
  PadLimits map{{Pad(Up{}), Limits{}}, {Pad(Down{}), Limits{}}};
  // Three things happen in one apply: Up is patched from the default to {0.1, 0.2}, Coded{7} is
  // inserted, and Down is removed because the source lacks it.
  ASSERT_TRUE(as_partial_reflect_mut(map).try_apply(as_partial_reflect(given)));
  EXPECT_EQ(map, given);

  const DynamicStruct record = limits_with_low(0.0F);
  // Kinds are compared before any entry is touched, so the map still equals given after the
  // refusal.
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(map).try_apply(record.as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Map);
  EXPECT_EQ(map, given);

  // A value that does not apply ends it; nothing is removed.
  PadValues values{{Pad(Up{}), 0.5F}, {Pad(Down{}), -0.5F}};
  DynamicMap bad;
  (void)bad.insert(Pad(Up{}), i32{1});
  // Down is missing from the source and would be removed by a successful apply. It survives
  // because the mismatch under Up returns before the removal step.
  const auto types = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(values).try_apply(as_partial_reflect(bad)));
  EXPECT_EQ(types.from_type, "i32");
  EXPECT_EQ(types.to_type, "f32");
  EXPECT_EQ(values, (PadValues{{Pad(Up{}), 0.5F}, {Pad(Down{}), -0.5F}}));

  // An entry to insert that does not convert is refused in the same way, not stopped on.
  DynamicMap odd_key;
  (void)odd_key.insert(std::string("Up"), 1.0F);
  // This source fails on its key and the next one on its value. In both, the error names the
  // stored type that the entry should have become: Pad for the key, f32 for the value.
  const auto key_types = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(values).try_apply(as_partial_reflect(odd_key)));
  EXPECT_EQ(key_types.from_type, "std::String");
  EXPECT_EQ(key_types.to_type, "pad_test::Pad");
  DynamicMap odd_value;
  (void)odd_value.insert(Pad(Coded{1}), u8{1});
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(
                as_partial_reflect_mut(values).try_apply(as_partial_reflect(odd_value)))
                .to_type,
            "f32");
  EXPECT_EQ(values.size(), 2U);

  // A map with dynamic keys, as text gives it, leaves exactly its entries: the keys it shares are
  // found again in their dynamic form.
  DynamicMap from_text;
  (void)from_text.insert_boxed(partial_reflect_box(dynamic_up()), partial_reflect_box(0.25F));
  (void)from_text.insert_boxed(partial_reflect_box(Pad(Coded{4})).as_ref().to_dynamic(),
                               partial_reflect_box(1.0F));
  // Up is found again and changes from 0.5 to 0.25, Coded{4} is converted and inserted, and Down
  // goes. A lookup that failed to recognise the dynamic Up could remove the entry it had just
  // patched.
  ASSERT_TRUE(as_partial_reflect_mut(values).try_apply(as_partial_reflect(from_text)));
  EXPECT_EQ(values, (PadValues{{Pad(Up{}), 0.25F}, {Pad(Coded{4}), 1.0F}}));

  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(values).apply(as_partial_reflect(u8{1})); }),
            "attempted to apply `opaque` to `map`");
  // An empty source is not a no-op: each key is missing from it, so the target is emptied.
  ASSERT_TRUE(as_partial_reflect_mut(values).try_apply(as_partial_reflect(PadValues())));
  EXPECT_TRUE(values.empty());
}

// A set has no values to patch, so applying comes down to inserting what is missing and dropping
// what the source lacks.
TEST(FixedHashCollections, SetApply) {
  using checks::error_as;
  Pads set{Pad(Up{}), Pad(Coded{1})};
  DynamicList list;
  list.push(Pad(Down{}));
  // A list is refused even though its element is a valid Pad; the kind decides, not the contents.
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(set).try_apply(as_partial_reflect(list)));
  EXPECT_EQ(kinds.from_kind, ReflectKind::List);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Set);
  EXPECT_EQ(set.size(), 2U);
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(set).apply(as_partial_reflect(list)); }),
            "attempted to apply `list` to `set`");

  const Pads given{Pad(Down{}), Pad(Coded{1})};
  // From {Up, Coded{1}}, Down is added, Up is dropped and Coded{1} stays.
  ASSERT_TRUE(as_partial_reflect_mut(set).try_apply(as_partial_reflect(given)));
  EXPECT_EQ(set, given);

  // The set's own dynamic form, of dynamic elements, leaves it as it was; another one with a new
  // element adds it and drops the elements it lacks.
  const DynamicSet own = as_set(as_partial_reflect(set))->to_dynamic_set();
  ASSERT_TRUE(as_partial_reflect_mut(set).try_apply(as_partial_reflect(own)));
  EXPECT_EQ(set, given);
  DynamicSet other;
  (void)other.insert_boxed(partial_reflect_box(dynamic_up()));
  (void)other.insert_boxed(partial_reflect_box(Pad(Down{})).as_ref().to_dynamic());
  // Before this the set holds Down and Coded{1}. Down is recognised in its dynamic form and kept,
  // Up is added, and Coded{1} is dropped.
  ASSERT_TRUE(as_partial_reflect_mut(set).try_apply(as_partial_reflect(other)));
  EXPECT_EQ(set, (Pads{Pad(Up{}), Pad(Down{})}));
  ASSERT_TRUE(as_partial_reflect_mut(set).try_apply(as_partial_reflect(Pads())));
  EXPECT_TRUE(set.empty());
}

// A fixed table applied into a dynamic map: the dynamic keys it inserts are ones the table's own
// lookup does not find, and they stay all the same; applying again changes their values, and an
// entry the table lacks goes.
TEST(FixedHashCollections, AppliedIntoADynamicMapKeepsItsEntries) {
  PadLimits given;
  given.emplace(Pad(Up{}), Limits{0.5F, 1.0F});
  given.emplace(Pad(Coded{3}), Limits{});
  DynamicMap patched;
  (void)patched.insert(Pad(Down{}), Limits{});
  // The target starts with just Down, which the source lacks, so a length of 2 means that Down
  // went and both new entries stayed.
  as_partial_reflect_mut(patched).apply(as_partial_reflect(given));
  EXPECT_EQ(patched.len(), 2u);
  // The patched map holds dynamic keys, so it is turned back into a PadLimits to be compared with
  // the source.
  EXPECT_EQ(FromReflect<PadLimits>::from_reflect(as_partial_reflect(patched)), given);
  given.at(Pad(Up{})).low = 0.125F;
  // The second run must find the entries inserted by the first. If it did not, the length would
  // differ from 2 or the old low of 0.5 would remain instead of 0.125.
  ASSERT_TRUE(as_partial_reflect_mut(patched).try_apply(as_partial_reflect(given)));
  EXPECT_EQ(patched.len(), 2u);
  EXPECT_EQ(FromReflect<PadLimits>::from_reflect(as_partial_reflect(patched)), given);
}

TEST(FixedHashCollections, ConversionCloneAndEquality) {
  PadLimits forward;
  PadLimits backward;
  const Pad keys[] = {Pad(Up{}), Pad(Down{}), Pad(Coded{1}), Pad(Coded{2}), Pad(Coded{200})};
  for (const Pad& key : keys) forward.emplace(key, Limits{});
  for (auto at = std::rbegin(keys); at != std::rend(keys); ++at) backward.emplace(*at, Limits{});
  // Both tables hold the same five entries, inserted in opposite orders, and equality must not
  // depend on that.
  EXPECT_EQ(as_partial_reflect(forward).reflect_partial_eq(as_partial_reflect(backward)),
            std::optional<bool>(true));

  // The same history gives the same entries. Their slot order is not compared across two tables:
  // the table mixes the address of its own storage into where a probe starts, so two tables with
  // the same history may order their slots differently (and the same table in another run too).
  PadLimits again;
  for (const Pad& key : keys) again.emplace(key, Limits{});
  std::vector<std::string> forward_keys = key_texts(as_partial_reflect(forward));
  std::vector<std::string> again_keys = key_texts(as_partial_reflect(again));
  // Reading one unchanged table twice gives the same order, so this comparison needs no sorting.
  // It has to come before the sort below, which rearranges forward_keys.
  EXPECT_EQ(key_texts(as_partial_reflect(forward)), forward_keys);
  std::sort(forward_keys.begin(), forward_keys.end());
  std::sort(again_keys.begin(), again_keys.end());
  EXPECT_EQ(forward_keys, again_keys);

  auto clone = as_partial_reflect(forward).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->as_partial().type_path(), MAP_PATH);
  // The clone is a concrete PadLimits and not a dynamic map, so it can be downcast and compared
  // with the source directly.
  EXPECT_EQ(*clone->as_ref().downcast_ref<PadLimits>(), forward);

  const DynamicMap dynamic_forward = as_map(as_partial_reflect(forward))->to_dynamic_map();
  std::optional<PadLimits> rebuilt =
      FromReflect<PadLimits>::from_reflect(as_partial_reflect(dynamic_forward));
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(*rebuilt, forward);
  // Both sources are empty, so there is no entry that could fail to convert; the refusal comes
  // from the kind alone.
  EXPECT_FALSE(FromReflect<PadLimits>::from_reflect(as_partial_reflect(Pads())).has_value());
  EXPECT_FALSE(FromReflect<Pads>::from_reflect(as_partial_reflect(PadLimits())).has_value());
  DynamicMap string_key;
  (void)string_key.insert(std::string("Up"), Limits{});
  // One key that cannot become a Pad makes the whole conversion answer none, instead of giving a
  // map without that entry.
  EXPECT_FALSE(FromReflect<PadLimits>::from_reflect(as_partial_reflect(string_key)).has_value());

  struct Case {
    const char* name;
    PartialReflectRef left;
    PartialReflectRef right;
    std::optional<bool> same;
  };
  const PadValues nan{{Pad(Up{}), std::numeric_limits<f32>::quiet_NaN()}};
  const PadValues shorter{{Pad(Up{}), 0.0F}};
  const Pads one{Pad(Up{})};
  const PadValues no_values;
  DynamicSet dynamic_one;
  (void)dynamic_one.insert_boxed(partial_reflect_box(dynamic_up()));
  // The first case compares one object with itself and expects false, so equality may not take a
  // shortcut on identical addresses. In the last case contains would convert the dynamic Up and
  // find it, but equality does not convert. A different kind or length gives a definite false, not
  // none.
  const Case cases[] = {
      {"a NaN value is unequal to itself", as_partial_reflect(nan), as_partial_reflect(nan), false},
      {"another kind", as_partial_reflect(shorter), as_partial_reflect(one), false},
      {"another length", as_partial_reflect(forward), as_partial_reflect(shorter), false},
      {"two empty maps", as_partial_reflect(no_values), as_partial_reflect(no_values), true},
      {"a set and its dynamic element", as_partial_reflect(one), as_partial_reflect(dynamic_one), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.left.reflect_partial_eq(c.right), c.same) << c.name;
}

TEST(FixedHashCollections, DrainRetainAndDebug) {
  PadValues map{{Pad(Up{}), 1.0F}, {Pad(Down{}), 2.0F}, {Pad(Coded{5}), 3.0F}};
  MapMut view = *as_map_mut(as_partial_reflect_mut(map));
  // The debug text lists the entries in slot order, as iteration visits them.
  std::string expected = "{";
  MapIter entries = view.as_ref().iter();
  while (std::optional<MapEntryRef> entry = entries.next()) {
    // The text already holds the opening brace, so a size above 1 means that an entry has been
    // written and a separator is due.
    if (expected.size() > 1) expected += ", ";
    expected += debug_string(entry->key) + ": " + debug_string(entry->value);
  }
  EXPECT_EQ(debug_string(as_partial_reflect(map)), expected + "}");

  // The callback may change a value as well as decide on it, and the changes to kept entries must
  // last: 1 becomes 11 and 3 becomes 13. Down is raised to 12 too, then removed.
  view.retain([](PartialReflectRef key, PartialReflectMut value) {
    *value.try_as_reflect_mut()->downcast_mut<f32>() += 10.0F;
    return *key.try_as_reflect()->downcast_ref<Pad>() != Pad(Down{});
  });
  EXPECT_EQ(map, (PadValues{{Pad(Up{}), 11.0F}, {Pad(Coded{5}), 13.0F}}));

  // Draining hands the entries over as owned boxes and leaves the map empty, while the view stays
  // usable for the checks that follow.
  std::vector<MapEntryBox> drained = view.drain();
  EXPECT_EQ(drained.size(), 2U);
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(view.as_ref().iter().next().has_value());
  EXPECT_EQ(debug_string(as_partial_reflect(map)), "{}");

  Pads set{Pad(Up{}), Pad(Down{})};
  SetMut set_view = *as_set_mut(as_partial_reflect_mut(set));
  // Leaves a single element, so the debug text below does not depend on slot order.
  set_view.retain(
      [](PartialReflectRef value) { return *value.try_as_reflect()->downcast_ref<Pad>() == Pad(Up{}); });
  EXPECT_EQ(debug_string(as_partial_reflect(set)), "{Up}");
  EXPECT_EQ(set_view.drain().size(), 1U);
  EXPECT_TRUE(set_view.drain().empty());
}

// Registering a container brings in the types it is made of. The counts show that a type reached
// again, or registered twice, is not added a second time.
TEST(FixedHashCollections, Registration) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<PadLimits>();
  // The map, its key with the key's u8, its value with the value's f32.
  EXPECT_EQ(registry.len(), 5U);
  EXPECT_TRUE(registry.contains<Pad>());
  EXPECT_TRUE(registry.contains<Limits>());
  const TypeRegistration* map = registry.get<PadLimits>();
  ASSERT_NE(map, nullptr);
  // The two entries are the pieces of type data checked on the next lines, ReflectFromPtr and
  // ReflectFromReflect.
  EXPECT_EQ(map->len(), 2U);
  EXPECT_TRUE(map->contains<ReflectFromPtr>());
  EXPECT_TRUE(map->contains<ReflectFromReflect>());
  // The lookup by short path must reach the same registration object, so addresses are compared.
  EXPECT_EQ(registry.get_with_short_type_path("HashMap<Pad, Limits, FixedHasher>"), map);
  registry.register_type<PadLimits>();
  // The map, its key with the key's u8, its value with the value's f32.
  EXPECT_EQ(registry.len(), 5U);

  // The element and the value types are there already.
  registry.register_type<Pads>();
  registry.register_type<PadValues>();
  // Five types from before plus the set and the second map make 7; Pad, u8 and f32 are not counted
  // again.
  EXPECT_EQ(registry.len(), 7U);
  EXPECT_EQ(registry.get<Pads>()->len(), 2U);
}

}  // namespace hash_collections_test
