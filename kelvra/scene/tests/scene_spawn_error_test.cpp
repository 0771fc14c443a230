/*
 * Checks the two texts a scene spawn error can produce, the message from to_string and the
 * structured form from debug_string. A table pairs each error with its expected texts, and one
 * loop runs both comparisons on every row. Messages are matched only at their start and debug
 * texts in full; one message is then checked whole on its own.
 */
#include "kelvra_scene/dynamic_scene.hpp"
#include "kelvra_scene/scene.hpp"
#include "kelvra_scene/scene_spawn_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scene_spawn_error_test {

using kelvra_scene::SceneSpawnError;

// An expected message may be just a beginning, but the debug text has to be complete.
struct Row {
  SceneSpawnError error;
  std::string display_start;
  std::string debug;
};

TEST(SceneSpawnError, DisplayAndDebugTexts) {
  const std::vector<Row> rows = {
      {SceneSpawnError::UnregisteredComponent("game::Health"),
       "scene contains the unregistered component `game::Health`. ",
       "UnregisteredComponent { type_path: \"game::Health\" }"},
      {SceneSpawnError::UnregisteredResource("game::Score"), "scene contains the unregistered resource `game::Score`. ",
       "UnregisteredResource { type_path: \"game::Score\" }"},
      {SceneSpawnError::UnregisteredType(kelvra_ecs::DebugName::type_name()),
       "scene contains the unregistered type `Enable the debug feature to see the name`. ",
       "UnregisteredType { std_type_name: DebugName }"},
      {SceneSpawnError::UnregisteredButReflectedType("game::Stray"),
       "scene contains the reflected type `game::Stray` but it was not found in the type registry. ",
       "UnregisteredButReflectedType { type_path: \"game::Stray\" }"},
      {SceneSpawnError::NoRepresentedType("kelvra_reflect::DynamicStruct"),
       "scene contains dynamic type `kelvra_reflect::DynamicStruct` without a represented type. consider changing "
       "this using `set_represented_type`.",
       "NoRepresentedType { type_path: \"kelvra_reflect::DynamicStruct\" }"},
      {SceneSpawnError::NonExistentScene({}), "scene does not exist",
       "NonExistentScene { id: " + kelvra_asset::AssetId<kelvra_scene::DynamicScene>().to_string() + " }"},
      {SceneSpawnError::NonExistentRealScene({}), "scene does not exist",
       "NonExistentRealScene { id: " + kelvra_asset::AssetId<kelvra_scene::Scene>().to_string() + " }"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.debug);
    // Cuts the message to the expected length first. A message shorter than that is compared whole
    // and fails, as substr does not read past the end.
    EXPECT_EQ(row.error.to_string().substr(0, row.display_start.size()), row.display_start);
    EXPECT_EQ(row.error.debug_string(), row.debug);
  }
  // Equality over the whole string, which the prefix comparison cannot give: it also proves that
  // nothing follows the closing full stop.
  EXPECT_EQ(SceneSpawnError::NoRepresentedType("x").to_string(),
            "scene contains dynamic type `x` without a represented type. consider changing this using "
            "`set_represented_type`.");
}

}  // namespace scene_spawn_error_test
