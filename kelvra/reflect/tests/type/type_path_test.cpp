/*
 * Checks the text that TypePath gives for primitives, tuples, arrays, declared types and generic
 * templates. The sample types are declared first, and the two templates get hand-written TypePath
 * specialisations that join a constant name with the paths of their arguments. Most tests gather
 * the five answers for a type through answers_of and compare them field by field with
 * expect_answers. The last two compare addresses as well as text, because composed paths are
 * expected to be built once and then handed out as views of the same storage.
 */
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>

namespace type_path_test {

using namespace kelvra_reflect;

template <class T>
struct Handle {};
template <class K, class V>
struct Pair {};

// These are constexpr because they are passed as template arguments to GenericTypePath below. The
// crate name is the first segment of the module path, so "game_assets::handle" answers
// "game_assets".
inline constexpr NamedPath HANDLE_PATH = KELVRA_NAMED_PATH("game_assets::handle", "Handle");
inline constexpr NamedPath PAIR_PATH = KELVRA_NAMED_PATH("game_util", "Pair");

struct Image {};
KELVRA_REFLECT_OPAQUE(Image, KELVRA_NAMED_PATH("game_image::image", "Image"), Traits::Clone)

struct TopLevel {};
KELVRA_REFLECT_OPAQUE(TopLevel, KELVRA_NAMED_PATH("game", "TopLevel"), Traits::Clone)

struct Chosen {};
// The outer parentheses are needed: the preprocessor does not group by braces, so the commas
// inside FixedPath would otherwise split it into several macro arguments.
KELVRA_REFLECT_OPAQUE(Chosen, (FixedPath{"vecmath::Chosen", "Chosen", "Chosen", "vecmath", "vecmath"}),
                      Traits::Clone)

}  // namespace type_path_test

// A specialisation must sit in a namespace enclosing the primary template, so type_path_test is
// closed here and reopened below. It must also come before the first use of TypePath for a Handle.
template <class T>
struct kelvra_reflect::TypePath<type_path_test::Handle<T>>
    : GenericTypePath<type_path_test::Handle<T>, type_path_test::HANDLE_PATH, T> {};
template <class K, class V>
struct kelvra_reflect::TypePath<type_path_test::Pair<K, V>>
    : GenericTypePath<type_path_test::Pair<K, V>, type_path_test::PAIR_PATH, K, V> {};

namespace type_path_test {

// Holds views, not copies, so the text behind them must outlive the struct. An empty optional
// means the type has no such part, which differs from an empty string.
struct Answers {
  std::string_view path;
  std::string_view short_path;
  OptionalText ident;
  OptionalText crate;
  OptionalText module;
};

template <class T>
Answers answers_of() {
  using P = TypePath<T>;
  return {P::type_path(), P::short_type_path(), P::type_ident(), P::crate_name(), P::module_path()};
}

// Uses EXPECT throughout, so one wrong field does not hide the others; the label tells which case
// failed.
void expect_answers(const Answers& got, const Answers& want, const std::string& what) {
  EXPECT_EQ(got.path, want.path) << what;
  EXPECT_EQ(got.short_path, want.short_path) << what;
  EXPECT_EQ(got.ident, want.ident) << what;
  EXPECT_EQ(got.crate, want.crate) << what;
  EXPECT_EQ(got.module, want.module) << what;
}

TEST(TypePath, PrimitivesAnswerTheirNameAndNoModule) {
  // Two names differ from their C++ spelling: char32_t answers "char" and std::string_view answers
  // "str".
  const std::pair<Answers, std::string_view> cases[] = {
      {answers_of<bool>(), "bool"},
      {answers_of<char32_t>(), "char"},
      {answers_of<u8>(), "u8"},
      {answers_of<u16>(), "u16"},
      {answers_of<u32>(), "u32"},
      {answers_of<u64>(), "u64"},
      {answers_of<u128>(), "u128"},
      {answers_of<usize>(), "usize"},
      {answers_of<i8>(), "i8"},
      {answers_of<i16>(), "i16"},
      {answers_of<i32>(), "i32"},
      {answers_of<i64>(), "i64"},
      {answers_of<i128>(), "i128"},
      {answers_of<isize>(), "isize"},
      {answers_of<f32>(), "f32"},
      {answers_of<f64>(), "f64"},
      {answers_of<std::string_view>(), "str"},
  };
  for (const auto& [got, name] : cases) {
    expect_answers(got, {name, name, name, std::nullopt, std::nullopt}, std::string(name));
  }
}

TEST(TypePath, UnitTuplesAndArraysHaveNoIdentCrateOrModule) {
  expect_answers(answers_of<std::tuple<>>(), {"()", "()", std::nullopt, std::nullopt, std::nullopt}, "unit");
  expect_answers(answers_of<std::tuple<u8, u8>>(),
                 {"(u8, u8)", "(u8, u8)", std::nullopt, std::nullopt, std::nullopt}, "pair");
  // Elements are written with their own full or short path, so only Image differs between the two
  // texts, and the nested unit stays "()".
  expect_answers(
      answers_of<std::tuple<Image, f32, std::tuple<>>>(),
      {"(game_image::image::Image, f32, ())", "(Image, f32, ())", std::nullopt, std::nullopt, std::nullopt},
      "triple");
  expect_answers(answers_of<std::array<Image, 8>>(),
                 {"[game_image::image::Image; 8]", "[Image; 8]", std::nullopt, std::nullopt, std::nullopt},
                 "array");
  // A length of zero still names the element type.
  expect_answers(answers_of<std::array<std::tuple<u8, u8>, 0>>(),
                 {"[(u8, u8); 0]", "[(u8, u8); 0]", std::nullopt, std::nullopt, std::nullopt}, "empty array");
}

TEST(TypePath, NamedAndFixedDeclarations) {
  expect_answers(answers_of<Image>(),
                 {"game_image::image::Image", "Image", "Image", "game_image", "game_image::image"}, "named");
  // A type at the top of its package has the module path as its package.
  expect_answers(answers_of<TopLevel>(), {"game::TopLevel", "TopLevel", "TopLevel", "game", "game"},
                 "top level");
  expect_answers(answers_of<Chosen>(), {"vecmath::Chosen", "Chosen", "Chosen", "vecmath", "vecmath"},
                 "fixed");
  expect_answers(answers_of<std::string>(), {"std::String", "String", "String", "std", "std"},
                 "owned string");
}

TEST(TypePath, GenericArgumentsAreJoinedAndNested) {
  expect_answers(answers_of<Handle<Image>>(),
                 {"game_assets::handle::Handle<game_image::image::Image>", "Handle<Image>", "Handle",
                  "game_assets", "game_assets::handle"},
                 "handle");
  // Shortening applies to each argument separately. Cutting the full text after its last "::"
  // would leave "Image>, (u8, u8)>" instead.
  expect_answers(answers_of<Pair<Handle<Image>, std::tuple<u8, u8>>>(),
                 {"game_util::Pair<game_assets::handle::Handle<game_image::image::Image>, (u8, u8)>",
                  "Pair<Handle<Image>, (u8, u8)>", "Pair", "game_util", "game_util"},
                 "nested");
}

TEST(TypePath, ComposedPathsAreBuiltOnceAndAnsweredAsTheSameText) {
  using Nested = Pair<Handle<Image>, std::array<u32, 4>>;
  // Each row asks the same question twice; the loop then compares data pointers, since equal text
  // alone would not show that the storage is shared.
  const std::string_view cases[][2] = {
      {TypePath<Nested>::type_path(), TypePath<Nested>::type_path()},
      {TypePath<Nested>::short_type_path(), TypePath<Nested>::short_type_path()},
      {TypePath<std::tuple<u8, u8>>::type_path(), TypePath<std::tuple<u8, u8>>::type_path()},
      {TypePath<std::array<u32, 4>>::short_type_path(), TypePath<std::array<u32, 4>>::short_type_path()},
  };
  for (const auto& pair : cases) {
    EXPECT_EQ(pair[0].data(), pair[1].data()) << pair[0];
  }
  // Full and short paths live in separate cells.
  using Bytes = std::tuple<u8, u8>;
  // Both texts are "(u8, u8)", so only the addresses can tell the two cells apart.
  EXPECT_NE(TypePath<Bytes>::type_path().data(), TypePath<Bytes>::short_type_path().data());
}

TEST(TypePath, TableStoresTheFullPathAndCallsTheRest) {
  const TypePathTable table = TypePathTable::of<Handle<Image>>();
  // Equal addresses show that the table holds the same stored text and not a rebuilt copy.
  EXPECT_EQ(table.path().data(), TypePath<Handle<Image>>::type_path().data());
  EXPECT_EQ(table.short_path(), "Handle<Image>");
  EXPECT_EQ(table.ident(), "Handle");
  EXPECT_EQ(table.crate_name(), "game_assets");
  EXPECT_EQ(table.module_path(), "game_assets::handle");
}

}  // namespace type_path_test
