// A first program against the one reflection header: a declared struct,
// registered with a type registry, found by its path and read field by field.
#include <kelvra_reflect/kelvra_reflect.hpp>

#include <gtest/gtest.h>

namespace umbrella_test {

struct Position {
  kelvra_reflect::f32 x = 0;
  kelvra_reflect::f32 y = 0;
};
KELVRA_REFLECT_STRUCT(Position, KELVRA_NAMED_PATH("umbrella_test", "Position"), kelvra_reflect::Traits::Default,
                      kelvra_reflect::field("x", &Position::x), kelvra_reflect::field("y", &Position::y))

}  // namespace umbrella_test

namespace kelvra_reflect {
namespace kelvra_reflect_test {

TEST(ReflectUmbrella, OneIncludeDeclaresRegistersAndReads) {
  TypeRegistry registry;
  registry.register_type<umbrella_test::Position>();
  EXPECT_EQ(registry.get_with_type_path("umbrella_test::Position"), registry.get<umbrella_test::Position>());

  const umbrella_test::Position position{1.5f, -2.0f};
  EXPECT_EQ(debug_string(as_partial_reflect(position)), "umbrella_test::Position { x: 1.5, y: -2.0 }");
}

}  // namespace kelvra_reflect_test
}  // namespace kelvra_reflect
