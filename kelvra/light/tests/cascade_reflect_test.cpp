// Reflection of the cascade types: shapes and registrations, applying lists and maps, lenient and
// strict conversion, hashes, equality and debug texts.

#include "kelvra_light/reflect/cascade.hpp"

#include <gtest/gtest.h>

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/testing/panic_text.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_light::cascade {
namespace {

namespace kr = kelvra_reflect;
using kelvra_ecs::Entity;
using kelvra_ecs::reflect::ReflectComponent;
using platform::testing::panic_text;

const Entity A = Entity::from_index(3);
const Entity B = Entity::from_index(4);
const Entity C = Entity::from_index(5);

// The texel size is also used as the x translation, so each value carries a matrix that differs
// from the identity. Tests can then tell whether a patch left the matrix alone or rebuilt the
// element from defaults.
Cascade cascade_of(float texel_size) {
  Cascade c;
  c.world_from_cascade = vecmath::Mat4::from_translation(vecmath::Vec3(texel_size, 0.0F, 0.0F));
  c.texel_size = texel_size;
  return c;
}

// A dynamic struct with only "texel_size".
template <class F>
kr::DynamicStruct texel_struct(F value) {
  // The value keeps the type it was passed with: 2.0F becomes an f32 field that matches Cascade,
  // while 2.0 becomes an f64 that does not. The conversion tests depend on that difference.
  kr::DynamicStruct out;
  out.insert_boxed("texel_size", kr::partial_reflect_box(value));
  return out;
}

// The elements are partial structs, not Cascade values, so applying the list can change texel
// sizes only; the matrices must come from the target or from defaults.
kr::DynamicList texel_list(const std::vector<float>& texels) {
  kr::DynamicList out;
  for (float t : texels) out.push_box(texel_struct(t).into_box());
  return out;
}

// Reduces a list to its length, order and texel sizes. Matrices are left out, so tests that care
// about them compare them separately.
std::vector<float> texels_of(const CascadeList& list) {
  std::vector<float> out;
  for (const Cascade& c : list) out.push_back(c.texel_size);
  return out;
}

// The `Cascades` struct value {cascades: EntityHashMap(entries)}.
kr::DynamicStruct cascades_value(kr::DynamicMap entries) {
  // The entity map reflects as a tuple struct around its table, so the entries need this extra
  // layer. Putting the dynamic map straight under "cascades" would give the field a value of the
  // wrong kind.
  kr::DynamicTupleStruct wrapped;
  wrapped.insert_boxed(kr::partial_reflect_box(std::move(entries)));
  kr::DynamicStruct out;
  out.insert_boxed("cascades", std::move(wrapped).into_box());
  return out;
}

// The names come out in the fixed order of these checks, and callers compare whole vectors, so
// expected lists must use the same order. A new kind of record needs a line here before it can be
// expected.
std::vector<std::string> records_of(const kr::TypeRegistration& registration) {
  std::vector<std::string> names;
  if (registration.contains<kr::ReflectFromPtr>()) names.emplace_back("FromPtr");
  if (registration.contains<kr::ReflectFromReflect>()) names.emplace_back("FromReflect");
  if (registration.contains<ReflectComponent>()) names.emplace_back("Component");
  if (registration.contains<kr::ReflectDefault>()) names.emplace_back("Default");
  return names;
}

// The two paths below are built from this one while globals are initialized, which happens in
// order of definition within a file. Keep it first.
const std::string LIST_PATH = "std::Vec<kelvra_light::cascade::Cascade>";
const std::string MAP_PATH = "kelvra_ecs::entity::hash_map::EntityHashMap<" + LIST_PATH + ">";
const std::string TABLE_PATH = "kelvra_platform::collections::HashMap<kelvra_ecs::entity::Entity, " + LIST_PATH +
                               ", kelvra_ecs::entity::hash::EntityHash>";

TEST(CascadeReflection, PathsKindsAndRecords) {
  struct Case {
    const kr::TypeInfo& info;
    kr::TypeRegistration registration;
    std::string path;
    std::string short_path;
    kr::ReflectKind kind;
    std::vector<std::string> records;
  };
  // Only the two components, CascadeShadowConfig and Cascades, carry all four records. Cascade is
  // a plain struct with a default, and the containers have neither a component nor a default
  // record.
  const std::vector<std::string> component = {"FromPtr", "FromReflect", "Component", "Default"};
  const Case cases[] = {
      {kr::Typed<CascadeShadowConfig>::type_info(), kr::GetTypeRegistration<CascadeShadowConfig>::get_type_registration(),
       "kelvra_light::cascade::CascadeShadowConfig", "CascadeShadowConfig", kr::ReflectKind::Struct, component},
      {kr::Typed<Cascade>::type_info(), kr::GetTypeRegistration<Cascade>::get_type_registration(),
       "kelvra_light::cascade::Cascade", "Cascade", kr::ReflectKind::Struct, {"FromPtr", "FromReflect", "Default"}},
      {kr::Typed<Cascades>::type_info(), kr::GetTypeRegistration<Cascades>::get_type_registration(),
       "kelvra_light::cascade::Cascades", "Cascades", kr::ReflectKind::Struct, component},
      {kr::Typed<CascadeList>::type_info(), kr::GetTypeRegistration<CascadeList>::get_type_registration(), LIST_PATH,
       "Vec<Cascade>", kr::ReflectKind::List, {"FromPtr", "FromReflect"}},
      {kr::Typed<CascadesMap>::type_info(), kr::GetTypeRegistration<CascadesMap>::get_type_registration(), MAP_PATH,
       "EntityHashMap<Vec<Cascade>>", kr::ReflectKind::TupleStruct, {"FromPtr", "FromReflect"}},
      {kr::Typed<CascadesMap::Table>::type_info(), kr::GetTypeRegistration<CascadesMap::Table>::get_type_registration(),
       TABLE_PATH, "HashMap<Entity, Vec<Cascade>, EntityHash>", kr::ReflectKind::Map, {"FromPtr", "FromReflect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.info.type_path(), c.path);
    EXPECT_EQ(c.info.ty().short_path(), c.short_path);
    EXPECT_EQ(c.info.kind(), c.kind);
    EXPECT_EQ(records_of(c.registration), c.records);
    // records_of sees only the four records it asks about; comparing the count as well catches a
    // registration that carries some other record.
    EXPECT_EQ(c.registration.len(), c.records.size());
  }
  // The module path stops before the type's own name, and the crate is the first segment of the
  // path. The map and its table therefore report the crates that define them, not kelvra_light,
  // although they hold cascades.
  EXPECT_EQ(kr::Typed<Cascade>::type_info().ty().module_path(), kr::OptionalText(std::string_view("kelvra_light::cascade")));
  EXPECT_EQ(kr::Typed<Cascade>::type_info().ty().crate_name(), kr::OptionalText(std::string_view("kelvra_light")));
  EXPECT_EQ(kr::Typed<CascadesMap>::type_info().ty().crate_name(), kr::OptionalText(std::string_view("kelvra_ecs")));
  EXPECT_EQ(kr::Typed<CascadesMap::Table>::type_info().ty().crate_name(),
            kr::OptionalText(std::string_view("kelvra_platform")));
}

// `Cascades` first, then what it holds, each type before its own dependencies; `Mat4` brings its
// column type.
TEST(CascadeReflection, RegisteringCascadesBringsEveryTypeItHolds) {
  // Starting from an empty registry means that whatever is found later was brought in by
  // registering Cascades alone.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<Cascades>();
  for (const std::string& path : {std::string("kelvra_light::cascade::Cascades"), MAP_PATH, TABLE_PATH,
                                  std::string("kelvra_ecs::entity::Entity"), LIST_PATH,
                                  std::string("kelvra_light::cascade::Cascade"), std::string("vecmath::Mat4"),
                                  std::string("vecmath::Vec4"), std::string("f32")}) {
    EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
  // Nine paths were looked up and nine types are registered, so nothing beyond them came along. A
  // new field type in Cascade or Cascades would raise this number and needs its path in the list
  // above.
  EXPECT_EQ(registry.len(), 9u);

  // Here no type is named: the derived types must register themselves. The list of f32 is expected
  // as well, since CascadeShadowConfig holds its bounds in one.
  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  automatic.register_derived_types();
  for (const char* path : {"kelvra_light::cascade::CascadeShadowConfig", "kelvra_light::cascade::Cascade",
                           "kelvra_light::cascade::Cascades", "std::Vec<f32>"}) {
    EXPECT_NE(automatic.get_with_type_path(path), nullptr) << path;
  }
}

TEST(CascadeReflection, AppliedListsPatchInPlaceAndNeverShrink) {
  // Elements are matched by index. Two patches meet three cascades, so the first two become 10 and
  // 20 while the third keeps its 3.
  CascadeList three = {cascade_of(1.0F), cascade_of(2.0F), cascade_of(3.0F)};
  ASSERT_TRUE(kr::as_partial_reflect_mut(three).try_apply(kr::as_partial_reflect(texel_list({10.0F, 20.0F}))).has_value());
  EXPECT_EQ(texels_of(three), (std::vector<float>{10.0F, 20.0F, 3.0F}));
  // Only texel_size was given: the matrices stay.
  EXPECT_EQ(three[0].world_from_cascade, cascade_of(1.0F).world_from_cascade);

  // With more patches than elements, index 0 is patched in place and keeps its matrix, while
  // indexes 1 and 2 are converted into new cascades. Those start from the defaults, hence the
  // identity matrix in the last one.
  CascadeList one = {cascade_of(1.0F)};
  ASSERT_TRUE(kr::as_partial_reflect_mut(one).try_apply(kr::as_partial_reflect(texel_list({10.0F, 20.0F, 30.0F}))).has_value());
  EXPECT_EQ(texels_of(one), (std::vector<float>{10.0F, 20.0F, 30.0F}));
  EXPECT_EQ(one[0].world_from_cascade, cascade_of(1.0F).world_from_cascade);
  EXPECT_EQ(one[2].world_from_cascade, vecmath::Mat4::IDENTITY);

  // An extra element that is no struct stops the program after the shared ones were applied.
  CascadeList short_list = {cascade_of(1.0F)};
  kr::DynamicList with_list = texel_list({10.0F});
  with_list.push_box(kr::partial_reflect_box(kr::DynamicList{}));
  // The message names the type of the rejected value, so the expected path is read from an equal
  // empty dynamic list instead of being spelled out.
  const std::string pushed = std::string(kr::as_partial_reflect(kr::DynamicList{}).type_path());
  EXPECT_EQ(panic_text([&] { (void)kr::as_partial_reflect_mut(short_list).try_apply(kr::as_partial_reflect(with_list)); }),
            "Attempted to push invalid value of type " + pushed + ".");
  // The patch of 10 at index 0 was already applied when the push failed, so the list is changed
  // but has not grown. Applying is not rolled back as a whole.
  EXPECT_EQ(texels_of(short_list), std::vector<float>{10.0F});
}

// A starts with two cascades, B with one, and C is absent. One patch that names A and C thus
// covers an update, a removal and an insertion at once.
class CascadeMapApply : public ::testing::Test {
 protected:
  Cascades cascades;
  void SetUp() override {
    cascades.cascades.emplace(A, CascadeList{cascade_of(1.0F), cascade_of(2.0F)});
    cascades.cascades.emplace(B, CascadeList{cascade_of(3.0F)});
  }
};

// Unlike a list, a map takes over the key set of what is applied: B is not in the patch and
// disappears. The list under A still follows the list rule, so {1, 2} patched with {5} becomes {5,
// 2}.
TEST_F(CascadeMapApply, UpdatesAddsAndDropsCameras) {
  kr::DynamicMap entries;
  entries.insert_boxed(kr::partial_reflect_box(A), kr::partial_reflect_box(texel_list({5.0F})));
  entries.insert_boxed(kr::partial_reflect_box(C), kr::partial_reflect_box(texel_list({7.0F, 8.0F})));
  ASSERT_TRUE(kr::as_partial_reflect_mut(cascades).try_apply(cascades_value(std::move(entries))).has_value());
  EXPECT_EQ(cascades.cascades.size(), 2u);
  EXPECT_EQ(texels_of(cascades.cascades.at(A)), (std::vector<float>{5.0F, 2.0F}));
  EXPECT_EQ(texels_of(cascades.cascades.at(C)), (std::vector<float>{7.0F, 8.0F}));
  EXPECT_FALSE(cascades.cascades.contains(B));
}

TEST_F(CascadeMapApply, RefusesWhatItCannotTake) {
  // This copy is the reference for the refusals below. The refused patches do not mention A or B,
  // so a removal made before the failing entry was noticed would show up as a difference.
  const Cascades before = cascades;
  // The table itself is the target here, without the wrapping struct and tuple struct, so the
  // error speaks about the map's own kind.
  const kr::ApplyResult list = kr::as_partial_reflect_mut(cascades.cascades.table()).try_apply(kr::as_partial_reflect(kr::DynamicList{}));
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(kr::debug_string(list.error()), "MismatchedKinds { from_kind: List, to_kind: Map }");
  EXPECT_EQ(cascades, before);

  // New entries from outside that do not convert are refused with an error, not inserted.
  kr::DynamicMap number_key;
  // The empty dynamic list would be acceptable as a value, which leaves the i32 key as the only
  // reason to refuse the entry.
  number_key.insert_boxed(kr::partial_reflect_box(std::int32_t{4}), kr::partial_reflect_box(kr::DynamicList{}));
  const kr::ApplyResult key = kr::as_partial_reflect_mut(cascades).try_apply(cascades_value(std::move(number_key)));
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(kr::debug_string(key.error()),
            "MismatchedTypes { from_type: \"i32\", to_type: \"kelvra_ecs::entity::Entity\" }");
  kr::DynamicMap struct_value;
  // Now the key is a proper entity and the value is at fault: a single struct stands where a list
  // of cascades is needed.
  struct_value.insert_boxed(kr::partial_reflect_box(C), texel_struct(1.0F).into_box());
  ASSERT_FALSE(kr::as_partial_reflect_mut(cascades).try_apply(cascades_value(std::move(struct_value))).has_value());
  EXPECT_EQ(cascades, before);

  // Direct insertion of such a pair is a broken contract.
  kr::MapMut table = *kr::as_map_mut(kr::as_partial_reflect_mut(cascades.cascades.table()));
  // The value is a real CascadeList, so the message must blame the key. Unlike try_apply,
  // insert_boxed does not report the mismatch through an error result; it stops the program.
  EXPECT_EQ(panic_text([&] {
              (void)table.insert_boxed(kr::partial_reflect_box(std::int32_t{4}), kr::partial_reflect_box(CascadeList{}));
            }),
            "Attempted to insert invalid key of type i32.");
  // Looking up a key of a foreign type is no error and just finds nothing. The number 3 is also
  // the index of A, so this shows that an integer is not taken for an entity.
  EXPECT_FALSE(table.as_ref().get(kr::as_partial_reflect(std::int32_t{3})).has_value());
  EXPECT_TRUE(table.as_ref().get(kr::as_partial_reflect(A)).has_value());
}

TEST(CascadeReflection, RecordsConvertLenientlyAndContainersStrictly) {
  // Only texel_size is present; the fields that are missing come from the default Cascade, such as
  // the identity matrix checked below.
  const std::optional<Cascade> from_f32 = kr::FromReflect<Cascade>::from_reflect(texel_struct(2.0F));
  ASSERT_TRUE(from_f32.has_value());
  EXPECT_EQ(from_f32->texel_size, 2.0F);
  EXPECT_EQ(from_f32->clip_from_world, vecmath::Mat4::IDENTITY);
  // The f64 does not convert to the f32 field, so that field falls back to its default like a
  // missing one, and the result equals Cascade{}. Only a source that is no struct at all, as
  // below, yields nothing.
  const std::optional<Cascade> from_f64 = kr::FromReflect<Cascade>::from_reflect(texel_struct(2.0));
  ASSERT_TRUE(from_f64.has_value());
  EXPECT_EQ(*from_f64, Cascade{});
  EXPECT_FALSE(kr::FromReflect<Cascade>::from_reflect(kr::as_partial_reflect(kr::DynamicList{})).has_value());

  Cascade target = cascade_of(1.0F);
  // Applying skips a field name the target does not have, so the known field beside it still takes
  // effect.
  kr::DynamicStruct with_unknown = texel_struct(2.0F);
  with_unknown.insert_boxed("unknown", kr::partial_reflect_box(std::int32_t{1}));
  ASSERT_TRUE(kr::as_partial_reflect_mut(target).try_apply(with_unknown).has_value());
  EXPECT_EQ(target.texel_size, 2.0F);
  EXPECT_EQ(target.world_from_cascade, cascade_of(1.0F).world_from_cascade);
  // Applying is stricter than converting: the same kind of f64 field that from_reflect replaced
  // with a default is an error here, and the target keeps its 2.
  const kr::ApplyResult wide = kr::as_partial_reflect_mut(target).try_apply(texel_struct(3.0));
  ASSERT_FALSE(wide.has_value());
  EXPECT_NE(std::get_if<kr::ApplyError::MismatchedTypes>(&wide.error().value), nullptr);
  EXPECT_EQ(target.texel_size, 2.0F);

  // A map entry whose value is no list spoils the map, not the record that holds it.
  kr::DynamicMap bad;
  // The i32 makes the map conversion fail. Cascades then treats its field as missing and fills in
  // an empty map, so the caller gets a value equal to Cascades{} and no sign of the failure.
  bad.insert_boxed(kr::partial_reflect_box(A), kr::partial_reflect_box(std::int32_t{1}));
  EXPECT_EQ(kr::FromReflect<Cascades>::from_reflect(cascades_value(std::move(bad))), Cascades{});
  // The map wrapper has no such fallback: without its one inner field there is no result.
  EXPECT_FALSE(kr::FromReflect<CascadesMap>::from_reflect(kr::DynamicTupleStruct{}).has_value());

  kr::DynamicMap good;
  // The counterpart to the bad map: dynamic map, list and struct are converted level by level into
  // their concrete types.
  good.insert_boxed(kr::partial_reflect_box(B), kr::partial_reflect_box(texel_list({4.0F})));
  const std::optional<Cascades> converted = kr::FromReflect<Cascades>::from_reflect(cascades_value(std::move(good)));
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(texels_of(converted->cascades.at(B)), std::vector<float>{4.0F});

  kr::DynamicStruct only_bounds;
  // The two missing fields take the values of the default configuration, 0.2 and 0.1, not zero.
  only_bounds.insert_boxed("bounds", kr::partial_reflect_box(std::vector<float>{1.0F, 2.0F}));
  const std::optional<CascadeShadowConfig> config = kr::FromReflect<CascadeShadowConfig>::from_reflect(only_bounds);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(*config, CascadeShadowConfig({1.0F, 2.0F}, 0.2F, 0.1F));
}

TEST(CascadeReflection, HashesEqualityAndClones) {
  // A list hashes through its elements, so an empty one has a hash, while a single Cascade, which
  // has none, removes it. The maps give no hash even when empty.
  EXPECT_TRUE(kr::as_partial_reflect(CascadeList{}).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(CascadeList(1)).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(Cascade{}).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(Cascades{}).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(CascadesMap{}).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(CascadesMap::Table{}).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(CascadeShadowConfig{}).reflect_hash().has_value());

  // Each variant differs from the first value in one respect: list length, camera key, or, further
  // down, a single float. Together they show that the comparison reaches through the map and the
  // list into the struct.
  Cascades one;
  one.cascades.emplace(A, CascadeList{cascade_of(1.0F)});
  Cascades same = one;
  Cascades longer = one;
  longer.cascades.at(A).push_back(Cascade{});
  Cascades other_camera;
  other_camera.cascades.emplace(B, CascadeList{cascade_of(1.0F)});
  EXPECT_EQ(kr::as_partial_reflect(one).reflect_partial_eq(kr::as_partial_reflect(same)), true);
  EXPECT_EQ(kr::as_partial_reflect(one).reflect_partial_eq(kr::as_partial_reflect(longer)), false);
  EXPECT_EQ(kr::as_partial_reflect(one).reflect_partial_eq(kr::as_partial_reflect(other_camera)), false);
  // The copy is changed only after it has compared equal, so the texel size alone accounts for the
  // new result.
  same.cascades.at(A)[0].texel_size = 9.0F;
  EXPECT_EQ(kr::as_partial_reflect(one).reflect_partial_eq(kr::as_partial_reflect(same)), false);

  auto cloned = kr::as_partial_reflect(one).reflect_clone();
  ASSERT_TRUE(cloned.has_value());
  // The downcast succeeds only if the clone holds a real Cascades and not a dynamic struct with
  // the same contents.
  const Cascades* copy = cloned->as_ref().downcast_ref<Cascades>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(*copy, one);
}

TEST(CascadeReflection, DebugTexts) {
  const std::string cascade = kr::debug_string(kr::as_partial_reflect(Cascade{}));
  // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
  // matrix text open. The struct prints under its full path here.
  EXPECT_EQ(cascade.rfind("kelvra_light::cascade::Cascade { world_from_cascade: ", 0), 0u) << cascade;
  EXPECT_NE(cascade.find("texel_size: 0.0 }"), std::string::npos) << cascade;
  Cascades one;
  one.cascades.emplace(A, CascadeList{Cascade{}});
  const std::string cascades = kr::debug_string(kr::as_partial_reflect(one));
  // Cascades and the cascades nested in it print under their short names. The key 3v0 is A, which
  // was made from index 3.
  EXPECT_EQ(cascades.rfind("Cascades { cascades: EntityHashMap({3v0: [Cascade { world_from_cascade: ", 0), 0u)
      << cascades;
  // The first bound is exactly 10, but the later ones come from powers and have long decimals.
  // They are formatted from the actual values so the expected text does not depend on their last
  // digits.
  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(CascadeShadowConfig{})),
            "CascadeShadowConfig { bounds: [10.0, " + kelvra_reflect::float_text(CascadeShadowConfig{}.bounds[1]) +
                ", " + kelvra_reflect::float_text(CascadeShadowConfig{}.bounds[2]) + ", " +
                kelvra_reflect::float_text(CascadeShadowConfig{}.bounds[3]) +
                "], overlap_proportion: 0.2, minimum_distance: 0.1 }");
}

}  // namespace
}  // namespace kelvra_light::cascade
