/*
 * Pins the exact JSON text that write gives for client messages, the versions is_compatible
 * accepts, and the door leaf poses that navigation::door_leaves computes. The first three tests
 * run tables of inputs and expected results through one call, and the last checks two known angles
 * and then a sweep. The tests share no state, so they can run in any order.
 */
#include "ostrel_protocol/client_message.hpp"
#include "ostrel_protocol/navigation.hpp"
#include "ostrel_protocol/version.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace write_test {

using namespace ostrel_protocol;

// Whole strings are compared, so key order and spacing count too. The largest 64-bit sequence must
// keep all its digits, which a detour through double would lose, and NaN and the infinities become
// null because JSON has no number for them.
TEST(ProtocolWrite, EveryClientMessageInItsExactText) {
  const struct {
    ClientMessage message;
    const char* text;
  } cases[] = {
      {{ClientMessage::Hello{}},
       R"({"type":"hello","protocol_version":3,"client_version":3,"layout_revision":1,"catalog_revision":1})"},
      {{ClientMessage::Look{7, 1.5f}}, R"({"type":"look","sequence":7,"yaw":1.5})"},
      {{ClientMessage::Move{7, 0.0f, -1.0f}}, R"({"type":"move","sequence":7,"x":0.0,"z":-1.0})"},
      {{ClientMessage::ToggleDoor{}}, R"({"type":"toggle_door"})"},
      {{ClientMessage::SelectAvatar{}}, R"({"type":"select_avatar","avatar":"lorvin-human-vbnd-v01"})"},
      {{ClientMessage::Look{18446744073709551615u, std::numeric_limits<float>::quiet_NaN()}},
       R"({"type":"look","sequence":18446744073709551615,"yaw":null})"},
      {{ClientMessage::Move{1, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}},
       R"({"type":"move","sequence":1,"x":null,"z":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.message), c.text);
}

// Among these cases plain notation runs from 1e-6 up to 1e12, while 1e-7 and 1e13 take an
// exponent. Zeros after the shortest digits are padding: floats near 1.2345678e12 lie 131072
// apart, yet the text is 1234567800000.0.
TEST(ProtocolWrite, FloatsTakeTheShortestDigitsAndTheirLayoutByExponent) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},
      {100.0f, "100.0"},
      {12.34f, "12.34"},
      {0.25f, "0.25"},
      {0.001234f, "0.001234"},
      {1e-7f, "1e-7"},
      {1.5e20f, "1.5e20"},
      {1e16f, "1e16"},
      {-0.7071068f, "-0.7071068"},
      {0.1f, "0.1"},
      {1e12f, "1000000000000.0"},
      {1.2345678e12f, "1234567800000.0"},
      {1e13f, "1e13"},
      {0.000001f, "0.000001"},
      {1.5e-6f, "0.0000015"},
      {3.4028235e38f, "3.4028235e38"},
      {1e-45f, "1e-45"},
      {std::numbers::pi_v<float> / 2, "1.5707964"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write({ClientMessage::Look{1, c.value}}),
              std::string(R"({"type":"look","sequence":1,"yaw":)") + c.text + "}")
        << c.text;
  }
}

TEST(ProtocolVersion, CompatibleOnlyWithTheSameProtocolLayoutAndCatalog) {
  const struct {
    // The second number is the minimum client version: 0 and 3 are accepted and 4 is refused, in
    // line with the client_version 3 that Hello sends.
    VersionInfo version;
    bool compatible;
  } cases[] = {
      {{3, 0, "x", 1, 1}, true},  {{3, 3, "x", 1, 1}, true},  {{3, 4, "x", 1, 1}, false},
      {{2, 0, "x", 1, 1}, false}, {{4, 0, "x", 1, 1}, false}, {{3, 0, "x", 2, 1}, false},
      {{3, 0, "x", 1, 0}, false}, {{3, 0, "x", 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_compatible(c.version), c.compatible)
        << c.version.protocol_version << " " << c.version.minimum_client_version << " "
        << c.version.layout_revision << " " << c.version.catalog_revision;
  }
}

TEST(ProtocolNavigation, DoorLeavesTurnAboutTheirHinges) {
  const auto closed = navigation::door_leaves(0.0f);
  // Closed, a leaf's centre lies 0.6875 inward from its hinge at x = -1.379, which gives -0.6915.
  EXPECT_FLOAT_EQ(closed[0].x, -0.6915f);
  EXPECT_FLOAT_EQ(closed[1].x, 0.6915f);
  EXPECT_FLOAT_EQ(closed[0].z, -329.26f);
  EXPECT_EQ(closed[0].z, closed[1].z);
  EXPECT_EQ(closed[0].yaw, 0.0f);

  const float quarter = std::numbers::pi_v<float> / 2;
  const auto open = navigation::door_leaves(quarter);
  // The float nearest a quarter turn has a cosine slightly off zero, so x needs a tolerance.
  EXPECT_NEAR(open[0].x, -1.379f, 1e-6f);
  EXPECT_NEAR(open[1].x, 1.379f, 1e-6f);
  EXPECT_FLOAT_EQ(open[0].z, -329.9475f);
  EXPECT_EQ(open[0].yaw, quarter);
  EXPECT_EQ(open[1].yaw, -quarter);

  // Mirror images at every angle, each leaf at its fixed distance from its hinge.
  for (float a = -3.0f; a <= 3.0f; a += 0.37f) {
    const auto leaves = navigation::door_leaves(a);
    EXPECT_FLOAT_EQ(leaves[0].x, -leaves[1].x);
    EXPECT_EQ(leaves[0].z, leaves[1].z);
    // Floats near 329 are about 3e-5 apart, so rounding in z alone calls for this wider tolerance.
    EXPECT_NEAR(std::hypot(leaves[0].x + 1.379f, leaves[0].z + 329.26f), 0.6875f, 1e-4f);
  }
}

}  // namespace write_test
