/*
 * Checks both directions of the name marking: a module path goes into an identifier as Base32
 * between a mark and a closing X, and the composer turns it back into a readable path in names,
 * messages and source text.
 */
#include "shadeloom/compose/decoration.hpp"

#include <gtest/gtest.h>

#include "shadeloom/compose/composer.hpp"

namespace decoration_test {

using shadeloom::compose::Composer;
using shadeloom::compose::decoration_for;
using shadeloom::compose::override_name;

static_assert(shadeloom::compose::MODULE_MARKER.size() == shadeloom::compose::OVERRIDE_MARKER.size());

TEST(Decoration, SpellsThePathInBase32BetweenTheMarks) {
  EXPECT_EQ(decoration_for("a::b"), "X_shadeloom_mod_XME5DUYQX");
  EXPECT_EQ(decoration_for(""), "X_shadeloom_mod_XX");
  EXPECT_EQ(override_name("f", "a::b"), "fX_shadeloom_vrt_XME5DUYQX");
  const Composer composer;
  // decode takes the bare payload, without the X on either side; an empty payload is a valid empty
  // path, not a failure.
  EXPECT_EQ(composer.decode("ME5DUYQ"), "a::b");
  EXPECT_EQ(composer.decode(""), "");
  // Base32 of bytes that are not UTF-8 (0xFF).
  EXPECT_EQ(composer.decode("74"), std::nullopt);
}

TEST(Decoration, UndecorateWritesModulePathsInFront) {
  const Composer composer;
  const std::string light = "light" + decoration_for("a::b");
  // A colour code ends in a letter, yet the path lands after it, directly before light. An
  // override mark is expanded where it stands, behind the name, while the module path moves to the
  // front. 1 and 8 are outside the Base32 alphabet, so those two marks stay.
  const std::pair<std::string, std::string> cases[] = {
      {light, "a::b::light"},
      {"fooX_shadeloom_mod_XX", "::foo"},
      {"\x1B[0m" + light + " is unused", "\x1B[0ma::b::light is unused"},
      {override_name("f", "a::b") + decoration_for("c"), "c::foverride fn a::b::"},
      {"let x = " + light + " + sun" + decoration_for("sky") + ";", "let x = a::b::light + sky::sun;"},
      {"lumi\xC3\xA8re" + decoration_for("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9::lumi\xC3\xA8re"},
      {"no markers here", "no markers here"},
      // Encoded parts the composer never writes stay as they are.
      {"fooX_shadeloom_mod_XM1X and " + light, "fooX_shadeloom_mod_XM1X and a::b::light"},
      {"gX_shadeloom_vrt_X8X", "gX_shadeloom_vrt_X8X"},
  };
  for (const auto& [text, readable] : cases) EXPECT_EQ(composer.undecorate(text), readable) << text;
}

}  // namespace decoration_test
