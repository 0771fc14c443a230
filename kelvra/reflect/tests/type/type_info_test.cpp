/*
 * Checks the descriptions of types that reflection works from: structs, enum variants,
 * declarations and generic types. Some tests build StructInfo and its relatives by hand to examine
 * lookups and copying alone, while others ask type_info for the record made from a declaration.
 * Such a record exists once per type, so many checks compare addresses instead of contents. List
 * supplies its own TypePath and Typed specializations and counts its builds, which shows when a
 * generic record is built and when it is reused. The last tests fix the debug text, compact and
 * indented.
 */
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace type_info_test {

using namespace kelvra_reflect;

struct Vec3 {
  f32 x = 0;
  f32 y = 0;
  f32 z = 0;
};
KELVRA_REFLECT_STRUCT(Vec3, KELVRA_NAMED_PATH("game_math", "Vec3"), Traits::Default | Traits::Clone,
                      field("x", &Vec3::x), field("y", &Vec3::y), field("z", &Vec3::z))

struct Empty {};
KELVRA_REFLECT_STRUCT(Empty, KELVRA_NAMED_PATH("game_math", "Empty"), Traits::Default)

struct Player {
  u32 health = 0;
  Vec3 position;
};
KELVRA_REFLECT_STRUCT(Player, KELVRA_NAMED_PATH("game::actors", "Player"), Traits::None,
                      field("health", &Player::health), field("position", &Player::position))

// A generic definition: every instantiation files its record in one cell.
template <class T>
struct List {};
// Needs no definition: it is only a tag that stands for List without its argument, the same for
// every T.
struct ListDefinition;
inline constexpr NamedPath LIST_PATH = KELVRA_NAMED_PATH("game_util::list", "List");
// Counts how often a record is really built, which tells building apart from reuse.
std::atomic<int> list_builds{0};

}  // namespace type_info_test

// Joins the path with that of the argument, so List<u32> becomes game_util::list::List<u32>.
template <class T>
struct kelvra_reflect::TypePath<type_info_test::List<T>>
    : GenericTypePath<type_info_test::List<T>, type_info_test::LIST_PATH, T> {};
template <class T>
struct kelvra_reflect::Typed<type_info_test::List<T>> {
  static const TypeInfo& type_info() {
    using List = type_info_test::List<T>;
    // The tag selects the cell shared by all instantiations, and List selects the entry in it. The
    // function passed in runs when that entry has not been built yet; later calls return the same
    // record.
    return generic_type_info<type_info_test::ListDefinition, List>([] {
      ++type_info_test::list_builds;
      return TypeInfo(
          ListInfo::of<List, T>().with_generics(Generics{GenericInfo{TypeParamInfo::of<T>("T")}}));
    });
  }
};

namespace type_info_test {

std::vector<NamedField> vec3_fields() {
  return {NamedField::of<f32>("x"), NamedField::of<f32>("y"), NamedField::of<f32>("z")};
}

TEST(StructInfo, NamesPositionsAndLookups) {
  const StructInfo info = StructInfo::of<Vec3>(vec3_fields());
  EXPECT_EQ(info.field_names(), (std::vector<std::string_view>{"x", "y", "z"}));
  EXPECT_EQ(info.field_len(), 3u);
  EXPECT_EQ(info.index_of("z"), 2u);
  EXPECT_EQ(info.field("w"), nullptr);
  // Names are compared with case, so X does not find x.
  EXPECT_EQ(info.index_of("X"), std::nullopt);
  ASSERT_NE(info.field_at(1), nullptr);
  EXPECT_EQ(info.field_at(1)->name(), info.field_names()[1]);
  // Three fields have the positions 0 to 2, and a position past the end gives null instead of
  // failing.
  EXPECT_EQ(info.field_at(3), nullptr);
  // Lookup by name returns the very object held at that position, not a copy.
  EXPECT_EQ(info.field("y"), info.field_at(1));
  EXPECT_TRUE(info.field("y")->ty().is<f32>());
  EXPECT_EQ(info.field("y")->type_info(), &type_info<f32>());
  EXPECT_TRUE(info.ty().is<Vec3>());
  EXPECT_EQ(info.ty().path(), "game_math::Vec3");
  EXPECT_TRUE(info.generics().is_empty());
}

TEST(StructInfo, RepeatedNameMapsToItsLastPosition) {
  // The name a stands at positions 0 and 2 with different types, so the type found shows which one
  // the lookup chose.
  const std::vector<NamedField> list = {NamedField::of<f32>("a"), NamedField::of<u8>("b"),
                                        NamedField::of<u32>("a")};
  const StructInfo info = StructInfo::of<Vec3>(list);
  EXPECT_EQ(info.field_len(), 3u);
  EXPECT_EQ(info.index_of("a"), 2u);
  EXPECT_EQ(info.field("a"), info.field_at(2));
  EXPECT_TRUE(info.field("a")->ty().is<u32>());
  // The index has one entry per distinct name, a and b, while the list keeps all three fields. The
  // first a can still be reached by position.
  EXPECT_EQ(info.field_indices().size(), 2u);
}

TEST(StructInfo, EmptyStructAnswersNoneForEveryName) {
  const StructInfo info = StructInfo::of<Empty>({});
  EXPECT_TRUE(info.fields().empty());
  EXPECT_TRUE(info.field_names().empty());
  EXPECT_TRUE(info.field_indices().empty());
  for (std::string_view name : {"", "x", "anything"}) {
    EXPECT_EQ(info.field(name), nullptr) << name;
    EXPECT_EQ(info.index_of(name), std::nullopt) << name;
  }
}

TEST(StructInfo, CopiesShareAttributesAndWithGenericsReplacesOnlyGenerics) {
  const StructInfo info = StructInfo::of<Vec3>(vec3_fields());
  const StructInfo copy = info;
  // Attributes are shared: copying the record copies only the pointer to them.
  EXPECT_EQ(copy.custom_attributes().get(), info.custom_attributes().get());
  EXPECT_EQ(copy.field_at(0)->custom_attributes().get(), info.field_at(0)->custom_attributes().get());
  // The list of names is not shared, so the copy has storage of its own and does not depend on the
  // source for it.
  EXPECT_NE(copy.field_names().data(), info.field_names().data());
  EXPECT_EQ(copy.index_of("z"), 2u);

  // with_generics works on a fresh temporary, which leaves copy unchanged for the comparisons
  // below.
  const StructInfo generic =
      StructInfo(copy).with_generics(Generics{GenericInfo{TypeParamInfo::of<u32>("T")}});
  ASSERT_EQ(generic.generics().len(), 1u);
  EXPECT_EQ(generic.generics().get(0)->name(), "T");
  EXPECT_TRUE(generic.generics().get(0)->ty().is<u32>());
  EXPECT_EQ(generic.field_names(), copy.field_names());
  EXPECT_EQ(generic.custom_attributes().get(), copy.custom_attributes().get());
}

TEST(StructVariantInfo, CopyAnswersTheSameLookups) {
  const StructVariantInfo variant("Moved", vec3_fields());
  const StructVariantInfo copy = variant;
  EXPECT_EQ(copy.name(), "Moved");
  EXPECT_EQ(copy.index_of("y"), 1u);
  EXPECT_EQ(copy.field("z")->name(), "z");
  EXPECT_EQ(copy.field("q"), nullptr);
  EXPECT_EQ(copy.custom_attributes().get(), variant.custom_attributes().get());
}

TEST(EnumInfo, VariantsByNameAndPosition) {
  const std::vector<VariantInfo> variants = {
      VariantInfo(UnitVariantInfo("None")),
      VariantInfo(TupleVariantInfo("Some", std::vector<UnnamedField>{UnnamedField::of<u32>(0)})),
      VariantInfo(StructVariantInfo("At", vec3_fields())),
  };
  // The type argument need not be an enum, since the variants come from the list alone.
  const EnumInfo info = EnumInfo::of<Vec3>(variants);
  EXPECT_EQ(info.variant_names(), (std::vector<std::string_view>{"None", "Some", "At"}));
  EXPECT_EQ(info.index_of("At"), 2u);
  ASSERT_NE(info.variant("Some"), nullptr);
  // as_tuple gives null for the other variant kinds, so it is asserted before use.
  ASSERT_NE(info.variant("Some")->as_tuple(), nullptr);
  EXPECT_EQ(info.variant("Some")->as_tuple()->field_len(), 1u);
  EXPECT_EQ(info.variant("Other"), nullptr);
  EXPECT_EQ(info.variant_at(3), nullptr);
}

TEST(TypeInfo, DeclarationsBuildTheirRecords) {
  const TypeInfo& vec3 = type_info<Vec3>();
  EXPECT_EQ(vec3.kind(), ReflectKind::Struct);
  ASSERT_NE(vec3.as_struct(), nullptr);
  EXPECT_EQ(vec3.as_struct()->field_names(), (std::vector<std::string_view>{"x", "y", "z"}));
  // Asking again returns the same object, so records can be compared by address.
  EXPECT_EQ(&type_info<Vec3>(), &vec3);

  const StructInfo& player = *type_info<Player>().as_struct();
  EXPECT_EQ(player.field("position")->type_id(), type_id_of<Vec3>());
  // A field leads to the one record of its type, the same that type_info<Vec3> returns.
  EXPECT_EQ(player.field("position")->type_info(), &vec3);

  const TypeInfo& b = type_info<bool>();
  EXPECT_EQ(b.kind(), ReflectKind::Opaque);
  EXPECT_EQ(b.type_path(), "bool");
  EXPECT_TRUE(b.generics().is_empty());
  EXPECT_EQ(maybe_type_info<u8>(), &type_info<u8>());
}

TEST(TypeInfo, DeclarationCarriesTheFieldList) {
  constexpr auto& decl = DECLARATION<Vec3>;
  // The declaration is a constant expression, so its shape and field count can be checked while
  // compiling.
  static_assert(decl.shape == Shape::Struct && decl.FIELD_COUNT == 3);
  Vec3 v{1, 2, 3};
  EXPECT_EQ(std::get<0>(decl.fields).name, "x");
  EXPECT_EQ(std::get<2>(decl.fields).get(v), 3.0f);
  // get returns a reference into v, so the assignment changes v.y from 2 to 5.
  std::get<1>(decl.fields).get(v) = 5;
  EXPECT_EQ(v.y, 5.0f);
  EXPECT_TRUE(decl.has(Traits::Default));
  EXPECT_FALSE(decl.has(Traits::Hash));
  static_assert(DECLARATION<Empty>.FIELD_COUNT == 0);
}

TEST(TypeInfo, GenericInstantiationsShareOneCellUnderTheirOwnIds) {
  // The counter is shared by the whole program, so only the growth is checked. It is 2 when this
  // test is the first to ask for these two instantiations; the third request, for List<u32> again,
  // builds nothing.
  const int before = list_builds.load();
  const TypeInfo& of_u32 = type_info<List<u32>>();
  const TypeInfo& of_f32 = type_info<List<f32>>();
  EXPECT_EQ(&type_info<List<u32>>(), &of_u32);
  EXPECT_EQ(list_builds.load() - before, 2);
  // Although they share a cell, the instantiations keep separate ids and separate records.
  EXPECT_NE(of_u32.type_id(), of_f32.type_id());
  EXPECT_EQ(of_u32.type_path(), "game_util::list::List<u32>");
  ASSERT_NE(of_f32.as_list(), nullptr);
  EXPECT_TRUE(of_f32.as_list()->item_ty().is<f32>());
  EXPECT_EQ(of_f32.as_list()->item_info(), &type_info<f32>());
  ASSERT_EQ(of_u32.generics().len(), 1u);
  EXPECT_EQ(of_u32.generics().get(0)->name(), "T");
  EXPECT_TRUE(of_u32.generics().get(0)->ty().is<u32>());
  // A record whose member type is itself generic only stores the function.
  const TypeInfo& nested = type_info<List<List<u8>>>();
  // The inner list resolves to its own record, the same object that a direct request returns.
  EXPECT_EQ(nested.as_list()->item_info(), &type_info<List<u8>>());
}

TEST(TypeInfo, DebugRenderings) {
  EXPECT_EQ(debug_string(type_info<bool>()), "Opaque(OpaqueInfo { ty: bool, generics: Generics([]) })");
  // The printed name is the reflected path, which need not match the C++ spelling.
  EXPECT_EQ(debug_string(Type::of<std::string>()), "std::String");

  const TypeInfo& empty = type_info<Empty>();
  EXPECT_EQ(debug_string(empty),
            "Struct(StructInfo { ty: game_math::Empty, generics: Generics([]), fields: [], field_names: [], "
            "field_indices: {}, custom_attributes: {} })");

  // The field prints the address of its type_info function, which can differ between runs. The
  // text is therefore checked up to 0x and again from the part after the address.
  const std::string one_field = debug_string(StructInfo::of<Vec3>(std::vector{NamedField::of<f32>("x")}));
  EXPECT_TRUE(
      one_field.starts_with("StructInfo { ty: game_math::Vec3, generics: Generics([]), fields: [NamedField "
                            "{ name: \"x\", type_info: 0x"))
      << one_field;
  EXPECT_TRUE(
      one_field.ends_with(", ty: f32, custom_attributes: {} }], field_names: [\"x\"], field_indices: "
                          "{\"x\": 0}, custom_attributes: {} }"))
      << one_field;

  const Generics generics{GenericInfo{TypeParamInfo::of<u32>("T")}};
  // A type parameter without a default prints None in that place.
  EXPECT_EQ(debug_string(generics),
            "Generics([Type(TypeParamInfo { name: \"T\", ty: u32, default: None })])");
  EXPECT_EQ(debug_string(VariantInfo(UnitVariantInfo("None"))),
            "Unit(UnitVariantInfo { name: \"None\", custom_attributes: {} })");
}

TEST(TypeInfo, AlternateDebugIndentsNestedRecords) {
  // The second argument selects the indented form: four spaces per level and a comma after every
  // entry, the last one included. An empty list stays on one line as [].
  EXPECT_EQ(debug_string(type_info<bool>(), true),
            "Opaque(\n"
            "    OpaqueInfo {\n"
            "        ty: bool,\n"
            "        generics: Generics(\n"
            "            [],\n"
            "        ),\n"
            "    },\n"
            ")");
}

}  // namespace type_info_test
