#include <kelvra_picking/kelvra_picking.hpp>
#include <kelvra_picking/reflect/backend.hpp>
#include <kelvra_picking/reflect/events.hpp>
#include <kelvra_picking/reflect/hover.hpp>
#include <kelvra_picking/reflect/input.hpp>
#include <kelvra_picking/reflect/picking.hpp>
#include <kelvra_picking/reflect/pointer.hpp>

#include <kelvra_reflect/debug.hpp>

#include <gtest/gtest.h>

namespace kelvra_picking::types_test {
namespace {

TEST(PickingTypes, Builds) { EXPECT_EQ(kelvra_reflect::debug_string(pointer::PointerId{}), "Mouse"); }

}  // namespace
}  // namespace kelvra_picking::types_test
