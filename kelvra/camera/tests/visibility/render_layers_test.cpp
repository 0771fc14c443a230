/*
 * Checks a set of layer numbers kept as a list of 64-bit words, where layer n is bit n % 64 of
 * word n / 64. The first tests call the set directly for overlap, debug text, equality, editing
 * and growth. The later ones reach the same value through reflection: list_of and tuple_of build
 * dynamic sources, which are then converted, applied as patches, compared or inserted as
 * components, and scene text is read last. Trailing zero words count for equality but not for
 * overlap, and a default value holds layer 0 while none() holds no layer.
 */
#include "kelvra_camera/visibility/render_layers.hpp"

#include "kelvra_camera/visibility/render_layers_reflect.hpp"

#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_camera::visibility {
namespace render_layers_test {

using Words = RenderLayers::Words;

TEST(RenderLayers, IntersectsOnlyWhenALayerIsShared) {
  struct Case {
    const char* name;
    RenderLayers a;
    RenderLayers b;
    bool expected;
  };
  // Overlap needs a common bit in the same word. Layer 1 is word value 2 and layers 0 and 1 make
  // 3, so they share bit 1; layer 64 is bit 0 of the second word and does not meet layer 0, which
  // is bit 0 of the first.
  const Case cases[] = {
      {"zero and zero", RenderLayers{}, RenderLayers{}, true},
      {"one and zero-one", RenderLayers::layer(1), RenderLayers::from_layers({0, 1}), true},
      {"64 and zero", RenderLayers::layer(64), RenderLayers{}, false},
      {"zero and 64", RenderLayers{}, RenderLayers::layer(64), false},
      {"64 and 0-64", RenderLayers::layer(64), RenderLayers::from_layers({0, 64}), true},
      {"empty and zero", RenderLayers::none(), RenderLayers{}, false},
      {"zero and empty", RenderLayers{}, RenderLayers::none(), false},
      {"empty and empty copies", RenderLayers::none(), RenderLayers::none(), false},
      {"disjoint in one word", RenderLayers::from_layers({1, 5}), RenderLayers::from_layers({2, 63}), false},
      {"trailing zero words", RenderLayers(Words{2, 0, 0}), RenderLayers(Words{2}), true},
  };
  // Overlap must not depend on which side is asked, so both orders are checked.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.intersects(c.b), c.expected) << c.name;
    EXPECT_EQ(c.b.intersects(c.a), c.expected) << c.name;
  }
}

// For empty sets the answer depends on whether both sides are the same object. Here one value is
// compared with itself and meets, while the two separate none() values in the table above do not,
// although their words are equal.
TEST(RenderLayers, AValueIntersectsItselfEvenWhenEmpty) {
  const RenderLayers empty = RenderLayers::none();
  EXPECT_TRUE(empty.intersects(empty));
  // Layer 200 is bit 8 of the fourth word (3 * 64 + 8), so the self-test also covers a list with
  // leading zero words.
  const RenderLayers high = RenderLayers::layer(200);
  EXPECT_TRUE(high.intersects(high));
  // The shared stand-in for absent components meets itself through the same storage.
  EXPECT_TRUE(RenderLayers::shared_default().intersects(RenderLayers::shared_default()));
  EXPECT_EQ(RenderLayers::shared_default(), RenderLayers{});
}

TEST(RenderLayers, DebugTextListsLayersInAscendingOrder) {
  // The layers are given as 64, 3, 0 and come out ascending, because the order follows from the
  // bit positions and not from the order of insertion.
  EXPECT_EQ(RenderLayers::from_layers({64, 3, 0}).debug_string(), "RenderLayers([0, 3, 64])");
  EXPECT_EQ(RenderLayers{}.debug_string(), "RenderLayers([0])");
  EXPECT_EQ(RenderLayers::none().debug_string(), "RenderLayers([])");
  // Bit 63 of the third word is layer 2 * 64 + 63 = 191.
  EXPECT_EQ(RenderLayers(Words{0, 0, 1ull << 63}).debug_string(), "RenderLayers([191])");
  EXPECT_EQ(RenderLayers::from_layers({0, 3, 64}).layers(), (std::vector<std::size_t>{0, 3, 64}));
}

TEST(RenderLayers, EqualityComparesExactWordLists) {
  EXPECT_EQ(RenderLayers(Words{1}), RenderLayers{});
  // {1, 0} and {1} name the same layer, yet they are unequal because the lists differ in length.
  // Code that compares sets must not expect trailing zeros to be trimmed first.
  EXPECT_NE(RenderLayers(Words{1, 0}), RenderLayers{});
  EXPECT_NE(RenderLayers::none(), RenderLayers{});
}

TEST(RenderLayers, AddingAndRemovingLayers) {
  RenderLayers layers = RenderLayers::none();
  layers.add(70);
  // Layer 70 is 64 + 6, so adding it to an empty list first creates a zero word and then sets bit
  // 6 in the second.
  EXPECT_EQ(layers.words, (Words{0, 1ull << 6}));
  EXPECT_TRUE(layers.contains(70));
  // Layer 6 has the same bit position as 70 but lies in the first word, so this fails if the word
  // index is dropped from the lookup.
  EXPECT_FALSE(layers.contains(6));
  // Asking for a layer beyond the stored words answers false and does not grow the list.
  EXPECT_FALSE(layers.contains(100000));
  layers.remove(70);
  layers.remove(100000);  // past the end: nothing to clear, nothing grows
  // Removal clears the bit but keeps both words. The result therefore holds no layer and still
  // differs from none() under exact equality.
  EXPECT_EQ(layers.words, (Words{0, 0}));
  // The words go from {1} to {3} when layer 1 is added and to {2} when layer 0 is taken out, which
  // is exactly what layer(1) stores.
  EXPECT_EQ(RenderLayers{}.with(1).without(0), RenderLayers::layer(1));
}

TEST(RenderLayers, AHugeLayerGrowsTheListToItsWordAndNoFurther) {
  const RenderLayers huge = RenderLayers::layer(1'000'000);
  // 1,000,000 / 64 is 15,625 with no remainder, so the layer sits at bit 0 of word 15,625 and the
  // list needs 15,626 words.
  ASSERT_EQ(huge.words.size(), 1'000'000u / 64 + 1);
  EXPECT_EQ(huge.words.back(), 1ull << (1'000'000 % 64));
  EXPECT_EQ(huge.layers(), (std::vector<std::size_t>{1'000'000}));
  EXPECT_EQ(huge.debug_string(), "RenderLayers([1000000])");
  // The sets have different lengths, and the word they have in common is 0 on one side and 1 on
  // the other, so nothing meets.
  EXPECT_FALSE(huge.intersects(RenderLayers{}));
  EXPECT_TRUE(huge.intersects(RenderLayers::from_layers({5, 1'000'000})));
  // A lower layer does not shrink or regrow the list.
  EXPECT_EQ(huge.with(3).words.size(), huge.words.size());
}

// ---- Reflection ----

using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::type_id_of;
using kelvra_reflect::u64;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;

// A list of reflected values, as a scene reader makes it.
template <class... T>
DynamicList list_of(T... items) {
  // The fold pushes from left to right, so list order equals argument order. Items may differ in
  // type, which the mismatch cases below depend on.
  DynamicList list;
  (list.push(items), ...);
  return list;
}

// A tuple struct whose only field is `field`.
template <class F>
DynamicTupleStruct tuple_of(F field) {
  DynamicTupleStruct tuple;
  // F is deduced from a by-value parameter, so it is never a reference and this comparison also
  // matches when a named list is passed. A list goes in boxed, and other values are inserted
  // directly.
  if constexpr (std::is_same_v<F, DynamicList>) {
    tuple.insert_boxed(kelvra_reflect::partial_reflect_box(std::move(field)));
  } else {
    tuple.insert(std::move(field));
  }
  return tuple;
}

TEST(RenderLayersReflect, StartUpRegistersTheLayersAndTheirWordList) {
  // The test registers nothing itself, so the entries found below come from building the registry
  // out of the derived types.
  const auto types = kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  auto registry = types.write();
  const kelvra_reflect::TypeRegistration* layers = registry->get(type_id_of<RenderLayers>());
  ASSERT_NE(layers, nullptr);
  EXPECT_EQ(layers->type_path(), "kelvra_camera::visibility::render_layers::RenderLayers");
  const RenderLayers value;
  EXPECT_EQ(as_partial_reflect(value).short_type_path(), "RenderLayers");
  EXPECT_EQ(as_partial_reflect(value).type_ident(), std::optional<std::string_view>("RenderLayers"));
  EXPECT_EQ(as_partial_reflect(value).module_path(),
            std::optional<std::string_view>("kelvra_camera::visibility::render_layers"));
  EXPECT_EQ(as_partial_reflect(value).crate_name(), std::optional<std::string_view>("kelvra_camera"));
  // The exact count matters: together with the four checks that follow, it shows that no further
  // record is attached.
  EXPECT_EQ(layers->len(), 4u);
  EXPECT_TRUE(layers->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(layers->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_TRUE(layers->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(layers->contains<kelvra_reflect::ReflectDefault>());
  const kelvra_reflect::TupleStructInfo* info = layers->type_info().as_tuple_struct();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->field_len(), 1u);

  // The word list is a type of its own with its own registration. It reflects as a list, whereas
  // the layers around it reflect as a tuple struct with one field.
  const kelvra_reflect::TypeRegistration* words = registry->get(type_id_of<Words>());
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->type_path(), "platform::base::SmallVector<[u64; 1]>");
  EXPECT_EQ(as_partial_reflect(value.words).short_type_path(), "SmallVector<[u64; 1]>");
  EXPECT_EQ(as_partial_reflect(value.words).reflect_kind(), kelvra_reflect::ReflectKind::List);
  EXPECT_NE(words->type_info().as_list(), nullptr);
  EXPECT_TRUE(registry->contains(type_id_of<u64>()));
}

// Conversion starts from the default, layer 0, and replaces the words only when field 0 converts
// as a whole. A source that is not a tuple struct gives no value, so callers must tell "nothing"
// from "layer 0".
TEST(RenderLayersReflect, BuildsFromATupleStructStartingFromLayerZero) {
  struct Case {
    const char* name;
    std::optional<RenderLayers> built;
    std::optional<RenderLayers> expected;
  };
  const auto from = [](const kelvra_reflect::PartialReflectRef value) {
    return FromReflect<RenderLayers>::from_reflect(value);
  };
  // In the mixed list the second item is a 32-bit number, so the whole list is refused and the
  // first word, 4, is not kept. An empty list does convert, to zero words, and so gives none()
  // instead of the default. The bare word list fails because it lacks the tuple struct around it.
  const Case cases[] = {
      {"words", from(tuple_of(list_of(u64{0}, u64{9}))), RenderLayers(Words{0, 9})},
      {"concrete", from(as_partial_reflect(RenderLayers::layer(70))), RenderLayers::layer(70)},
      {"no field", from(DynamicTupleStruct().as_partial()), RenderLayers{}},
      {"field not a list", from(tuple_of(2.0f)), RenderLayers{}},
      {"a word of another type", from(tuple_of(list_of(u64{4}, 7u))), RenderLayers{}},
      {"empty list", from(tuple_of(DynamicList())), RenderLayers::none()},
      {"a struct", from(DynamicStruct().as_partial()), std::nullopt},
      {"a bare list", from(as_partial_reflect(Words{1})), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

TEST(RenderLayersReflect, AppliesField0ToTheWordListAndNeverShrinksIt) {
  RenderLayers layers(Words{1, 2, 3});
  ASSERT_TRUE(as_partial_reflect_mut(layers).try_apply(tuple_of(list_of(u64{8}))));
  // The source has one word, so index 0 becomes 8 while words 2 and 3 stay as they were.
  EXPECT_EQ(layers.words, (Words{8, 2, 3}));

  // Further source fields are passed over; a longer list appends.
  DynamicTupleStruct wide = tuple_of(list_of(u64{1}, u64{0}, u64{0}, u64{5}));
  // A float could not be applied to a word list, so success here shows that the second field is
  // not looked at.
  wide.insert(3.0f);
  ASSERT_TRUE(as_partial_reflect_mut(layers).try_apply(wide.as_partial()));
  // The first three words are overwritten in place and the fourth is appended.
  EXPECT_EQ(layers.words, (Words{1, 0, 0, 5}));

  // Not a tuple struct: a kind mismatch, nothing changed.
  const auto kinds = error_as<kelvra_reflect::ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(layers).try_apply(DynamicStruct().as_partial()));
  EXPECT_EQ(kinds.to_kind, kelvra_reflect::ReflectKind::TupleStruct);
  EXPECT_EQ(layers.words, (Words{1, 0, 0, 5}));

  // A word of another type, in place or appended: a type mismatch that ends the patch there.
  const auto in_place = error_as<kelvra_reflect::ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(layers).try_apply(tuple_of(list_of(u64{3}, std::string("x")))));
  EXPECT_EQ(in_place.from_type, "std::String");
  const auto appended =
      error_as<kelvra_reflect::ApplyError::MismatchedTypes>(as_partial_reflect_mut(layers).try_apply(
          tuple_of(list_of(u64{1}, u64{1}, u64{1}, u64{1}, u64{6}, 2.5f, u64{7}))));
  EXPECT_EQ(appended.from_type, "f32");
  EXPECT_EQ(appended.to_type, "u64");
  // Patching is not undone on failure. The first bad patch had already written 3 into word 0
  // before it met the string. The second writes four ones, appends 6, stops at 2.5 and does not
  // reach 7.
  EXPECT_EQ(layers.words, (Words{1, 1, 1, 1, 6}));

  // The non-fallible apply stops on such an error.
  EXPECT_EQ(platform::testing::panic_text([&] {
              as_partial_reflect_mut(layers).apply(DynamicStruct().as_partial());
            }).find("unexpected failure result: MismatchedKinds"),
            0u);
}

TEST(RenderLayersReflect, ComparesExactWordsOfConcreteValuesAndShowsTheLayers) {
  const RenderLayers layers = RenderLayers::from_layers({0, 3, 64});
  const auto eq = [](const RenderLayers& a, kelvra_reflect::PartialReflectRef b) {
    return as_partial_reflect(a).reflect_partial_eq(b);
  };
  EXPECT_EQ(eq(layers, as_partial_reflect(RenderLayers::from_layers({0, 3, 64}))), std::optional(true));
  EXPECT_EQ(eq(RenderLayers{}, as_partial_reflect(RenderLayers(Words{1, 0}))), std::optional(false));
  // Its own dynamic copy is not a RenderLayers.
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(layers).to_dynamic();
  // The answer is a definite false, not an empty result. To compare a dynamic copy by content,
  // convert it back first, as is done two lines below.
  EXPECT_EQ(eq(layers, dynamic.as_ref()), std::optional(false));
  EXPECT_EQ(dynamic.as_ref().reflect_kind(), kelvra_reflect::ReflectKind::TupleStruct);
  EXPECT_EQ(FromReflect<RenderLayers>::from_reflect(dynamic.as_ref()), std::optional(layers));
  // No hash is offered for this type, so code that needs one must handle the empty result.
  EXPECT_EQ(as_partial_reflect(layers).reflect_hash(), std::nullopt);

  EXPECT_EQ(debug_of(as_partial_reflect(layers)), "RenderLayers([0, 3, 64])");
  EXPECT_EQ(debug_of(as_partial_reflect(RenderLayers{})), "RenderLayers([0])");
  // Layers 0 and 3 make 1 + 8 = 9 in the first word and layer 64 makes 1 in the second. The word
  // list prints these raw numbers, while the layers around it print layer numbers.
  EXPECT_EQ(debug_of(as_partial_reflect(layers.words)), "[9, 1]");

  // Unlike to_dynamic, a reflected clone keeps the concrete type, which is why the downcast
  // succeeds.
  auto clone = as_partial_reflect(layers).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  ASSERT_NE(clone->as_ref().downcast_ref<RenderLayers>(), nullptr);
  EXPECT_EQ(*clone->as_ref().downcast_ref<RenderLayers>(), layers);
}

TEST(RenderLayersReflect, ComponentRecordsInsertAndPatchTheLayers) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<RenderLayers>();
  const auto* component =
      registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(type_id_of<RenderLayers>());
  ASSERT_NE(component, nullptr);
  kelvra_ecs::World world;
  const kelvra_ecs::Entity id = world.spawn_empty().id();
  {
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
    // A tuple struct without a usable field 0 inserts layer 0.
    component->insert(entity, tuple_of(std::string("layers")), registry);
  }
  EXPECT_EQ(*world.get<RenderLayers>(id), RenderLayers{});
  // Apply patches the component in place: the inserted {1} has its word overwritten by 0 and a 1
  // appended, so the entity moves from layer 0 to layer 64.
  component->apply(world.entity_mut(id).as_mutable(), tuple_of(list_of(u64{0}, u64{1})));
  EXPECT_EQ(*world.get<RenderLayers>(id), RenderLayers(Words{0, 1}));
}

// Scene text reaches the layers as their word list: "([1, 0, 8])" is layers 0 and 131.
TEST(RenderLayersReflect, SceneTextReadsTheWordsAndRefusesHostileInput) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<RenderLayers>();
  const kelvra_reflect::TypeRegistration& layers = *registry.get(type_id_of<RenderLayers>());
  // Reading has two stages: the reader turns text into a reflected value, guided by the
  // registration, and FromReflect then builds the layers. Either stage can give no value, but the
  // message check covers reader errors alone.
  const auto read = [&](const std::string& text) -> std::optional<RenderLayers> {
    auto value = kelvra_reflect::read_reflect_text(text, layers, registry);
    if (!value) {
      EXPECT_FALSE(value.error().message().empty()) << text.substr(0, 60);
      return std::nullopt;
    }
    return FromReflect<RenderLayers>::from_reflect(value->as_ref());
  };
  // 8 is bit 3 of the third word, so it stands for layer 2 * 64 + 3 = 131.
  EXPECT_EQ(read("([1, 0, 8])"), RenderLayers::from_layers({0, 131}));
  EXPECT_EQ(read("RenderLayers([])"), RenderLayers::none());
  EXPECT_EQ(read("([18446744073709551615])")->layers().size(), 64u);

  // A high layer in text is as many words as the text spells out, no more.
  std::string high = "([";
  // 15,625 zero words followed by a 1 put the set bit at layer 15,625 * 64 = 1,000,000.
  for (int i = 0; i < 15'625; ++i) high += "0,";
  high += "1])";
  const std::optional<RenderLayers> far = read(high);
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->words.size(), 15'626u);
  EXPECT_TRUE(far->contains(1'000'000));
  EXPECT_EQ(far->debug_string(), "RenderLayers([1000000])");

  // The deep nesting is tried both in place of a word and as the whole text. It has to come back
  // as an ordinary read error.
  const std::string deep = std::string(10000, '(') + std::string(10000, ')');
  // -1 and 18446744073709551616, which is 2 to the power 64, lie just outside the range of a word
  // on either side. Other entries are cut short, lack the outer parentheses or the list, or add a
  // second field or a field name.
  for (const std::string& text : std::vector<std::string>{
           "", "(", "([", "([1,", "([1, 2", "([-1])", "([18446744073709551616])", "([1.5])", "([\"0\"])",
           "[1]", "1000000", "(1000000)", "([1], [2])", "(layers: [1])", "([" + deep + "])", deep}) {
    EXPECT_FALSE(read(text).has_value()) << text.substr(0, 60);
  }
}

}  // namespace render_layers_test
}  // namespace kelvra_camera::visibility
