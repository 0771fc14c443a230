// The three routes of clone_reflect_value: the value's own clone, the registration's conversion,
// and a dynamic copy.

#include "kelvra_scene/reflect_utils.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

namespace reflect_utils_test {

using kelvra_reflect::DynamicStruct;
using kelvra_reflect::i32;
using kelvra_reflect::Traits;
using kelvra_scene::reflect_utils::clone_reflect_value;

struct Speed {
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Speed, KELVRA_NAMED_PATH("reflect_utils_test", "Speed"), Traits::Default,
                      field("value", &Speed::value))

DynamicStruct dynamic_speed(i32 value) {
  DynamicStruct speed;
  speed.set_represented_type(&kelvra_reflect::Typed<Speed>::type_info());
  speed.insert("value", value);
  return speed;
}

// Null both for a dynamic value, which has no concrete type to give, and for a value of another
// type. The tests use this to tell a real Speed from a dynamic copy.
const Speed* concrete(const kelvra_reflect::PartialReflectBox& value) {
  const auto reflected = value.as_ref().try_as_reflect();
  return reflected ? reflected->downcast_ref<Speed>() : nullptr;
}

TEST(CloneReflectValue, ConcreteValueIsClonedAsItsOwnType) {
  const Speed speed{4};
  const kelvra_reflect::PartialReflectBox clone =
      clone_reflect_value(kelvra_reflect::as_partial_reflect(speed), kelvra_reflect::TypeRegistration::of<Speed>());
  ASSERT_NE(concrete(clone), nullptr);
  EXPECT_EQ(concrete(clone)->value, 4);
  // Equal contents at another address: the result is a copy and not a view of the source.
  EXPECT_NE(clone.data(), &speed);
}

TEST(CloneReflectValue, ValueThatCannotCloneIsBuiltByTheRegistrationOrCopiedDynamically) {
  const DynamicStruct speed = dynamic_speed(6);
  // Makes sure the first route is closed. If a dynamic struct could clone itself, the checks below
  // would no longer exercise the other two.
  ASSERT_FALSE(speed.as_partial().reflect_clone());

  kelvra_reflect::TypeRegistration converting = kelvra_reflect::TypeRegistration::of<Speed>();
  // This entry is the only difference between the two registrations used here, so it alone decides
  // between a built Speed and a dynamic copy.
  converting.insert(kelvra_reflect::ReflectFromReflect::from_type<Speed>());
  const kelvra_reflect::PartialReflectBox built = clone_reflect_value(speed.as_partial(), converting);
  ASSERT_NE(concrete(built), nullptr);
  EXPECT_EQ(concrete(built)->value, 6);

  const kelvra_reflect::PartialReflectBox copied =
      clone_reflect_value(speed.as_partial(), kelvra_reflect::TypeRegistration::of<Speed>());
  // With no conversion registered the result stays dynamic, but it keeps the type it represents.
  EXPECT_TRUE(copied.as_ref().is_dynamic());
  EXPECT_EQ(copied.as_ref().get_represented_type_info(), &kelvra_reflect::Typed<Speed>::type_info());
  // The comparison yields an optional, so an empty answer, for values that cannot be compared,
  // fails here just as false does.
  EXPECT_EQ(copied.as_ref().reflect_partial_eq(speed.as_partial()), std::optional<bool>(true));
}

}  // namespace reflect_utils_test
