/*
 * Checks the visibility component, the per-class lists of visible entities, the system-set labels
 * and the two plugins through their public calls. Tests that need a World or an App build their
 * own, so no state passes between them. Expected names and orders are written out as literals, so
 * renaming or reordering a variant, label or plugin fails here until the literals change too.
 */
#include "kelvra_camera/visibility/visibility.hpp"
#include "kelvra_camera/visibility/plugins.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <string>
#include <vector>

namespace kelvra_camera::visibility {
namespace visibility_test {

// Empty tags that are never instantiated: only their type ids matter, as the keys of two separate
// lists.
struct MeshClass {};
struct LightClass {};

TEST(Visibility, DefaultsToInheritedAndNamesItsVariants) {
  EXPECT_EQ(Visibility{}, Visibility::Inherited);
  EXPECT_NE(Visibility{Visibility::Hidden}, Visibility{Visibility::Visible});
  EXPECT_EQ(Visibility{}.name(), "Inherited");
  EXPECT_EQ(Visibility{Visibility::Hidden}.name(), "Hidden");
  EXPECT_EQ(Visibility{Visibility::Visible}.name(), "Visible");

  kelvra_ecs::World world;
  const kelvra_ecs::Entity e = world.spawn(Visibility{Visibility::Hidden}).id();
  EXPECT_EQ(*world.get<Visibility>(e), Visibility::Hidden);
}

TEST(VisibleEntities, StartsEmptyAndKeepsEachClassApart) {
  VisibleEntities visible;
  EXPECT_TRUE(visible.entities.empty());
  // Looking up a class that was never filled gives an empty list and leaves no trace: the value
  // still equals a fresh one afterwards.
  EXPECT_TRUE(visible.get(kelvra_ecs::type_id<MeshClass>()).empty());
  EXPECT_EQ(visible, VisibleEntities{});

  kelvra_ecs::World world;
  const kelvra_ecs::Entity a = world.spawn_empty().id();
  const kelvra_ecs::Entity b = world.spawn_empty().id();
  // The first get_mut for a class creates its list and later ones return the same list. Pushes are
  // interleaved and b goes into both classes, so a mix-up between lists would show.
  visible.get_mut(kelvra_ecs::type_id<MeshClass>()).push_back(a);
  visible.get_mut(kelvra_ecs::type_id<LightClass>()).push_back(b);
  visible.get_mut(kelvra_ecs::type_id<MeshClass>()).push_back(b);
  // Copies the span into a vector so that the elements are compared, in order.
  const auto entities = [&](kelvra_ecs::TypeId id) {
    const auto span = visible.get(id);
    return std::vector<kelvra_ecs::Entity>(span.begin(), span.end());
  };
  EXPECT_EQ(entities(kelvra_ecs::type_id<MeshClass>()), (std::vector<kelvra_ecs::Entity>{a, b}));
  EXPECT_EQ(entities(kelvra_ecs::type_id<LightClass>()), (std::vector<kelvra_ecs::Entity>{b}));
  // Counts classes, not entities: three pushes went into two lists.
  EXPECT_EQ(visible.entities.size(), 2u);

  // Clearing empties every class for the next frame but keeps the classes.
  visible.clear_all();
  EXPECT_EQ(visible.entities.size(), 2u);
  EXPECT_TRUE(visible.get(kelvra_ecs::type_id<MeshClass>()).empty());
  EXPECT_TRUE(visible.get(kelvra_ecs::type_id<LightClass>()).empty());
}

TEST(VisibilitySystems, AreFiveDistinctLabelsInRunOrder) {
  using S = VisibilitySystems;
  const std::vector<S> sets = {S::CalculateBounds, S::UpdateFrusta, S::VisibilityPropagate,
                               S::CheckVisibility, S::MarkNewlyHiddenEntitiesInvisible};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    names.push_back(sets[i].debug_text());
    // The position in the list must equal the variant's numeric value, so CalculateBounds is 0 and
    // MarkNewlyHiddenEntitiesInvisible is 4.
    EXPECT_EQ(static_cast<std::size_t>(sets[i].variant()), i);
    for (std::size_t j = 0; j < sets.size(); ++j) {
      // Goes through all 25 ordered pairs; only the 5 on the diagonal may be equal, for the labels
      // and for their interned forms alike.
      EXPECT_EQ(sets[i] == sets[j], i == j);
      EXPECT_EQ(sets[i].intern() == sets[j].intern(), i == j);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"CalculateBounds", "UpdateFrusta", "VisibilityPropagate",
                                             "CheckVisibility", "MarkNewlyHiddenEntitiesInvisible"}));
}

TEST(VisibilityPlugins, AreNamedUniqueAndReadyAtOnce) {
  kelvra_app::App app;
  app.add_plugins(VisibilityPlugin{});
  app.add_plugins(VisibilityRangePlugin{});
  EXPECT_EQ(VisibilityPlugin{}.name(), "kelvra_camera::visibility::VisibilityPlugin");
  EXPECT_EQ(VisibilityRangePlugin{}.name(), "kelvra_camera::visibility::range::VisibilityRangePlugin");
  EXPECT_TRUE(VisibilityPlugin{}.is_unique());
  EXPECT_TRUE(VisibilityRangePlugin{}.is_unique());
  // Asked straight after adding, with no update of the app in between.
  EXPECT_TRUE(VisibilityPlugin{}.ready(app));
  EXPECT_TRUE(VisibilityRangePlugin{}.ready(app));

  // Adding a unique plugin twice panics, and the message is captured here. Searching backwards
  // from position 0 can match only at the start, so a result of 0 means the text begins with this
  // prefix; whatever follows it is left open.
  const std::string again = platform::testing::panic_text([&] { app.add_plugins(VisibilityPlugin{}); });
  EXPECT_EQ(again.rfind("Error adding plugin kelvra_camera::visibility::VisibilityPlugin", 0), 0u) << again;
  const std::string range_again =
      platform::testing::panic_text([&] { app.add_plugins(VisibilityRangePlugin{}); });
  EXPECT_EQ(
      range_again.rfind("Error adding plugin kelvra_camera::visibility::range::VisibilityRangePlugin", 0), 0u)
      << range_again;
}

}  // namespace visibility_test
}  // namespace kelvra_camera::visibility
