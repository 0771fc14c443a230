#include "world_gen/scenes.hpp"

#include "glb_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace scenes_test {

using glb_check::Triangle;
using glb_check::Vec3;

// Scene-local to world: the client's placement at (0, -0.24, -369.5), with or without the half turn.
Vec3 to_world(const Vec3& local, bool half_turn) {
  const Vec3 turned = half_turn ? Vec3{-local[0], local[1], -local[2]} : local;
  return {turned[0] + world_gen::SCENE_X, turned[1] + world_gen::SCENE_Y, turned[2] + world_gen::SCENE_Z};
}

std::vector<Triangle> world_triangles(const std::vector<std::uint8_t>& file, bool half_turn) {
  std::vector<Triangle> out = glb_check::read(file).triangles;
  for (Triangle& triangle : out) {
    for (Vec3& corner : triangle) corner = to_world(corner, half_turn);
  }
  return out;
}

// The height at which a ray straight down from (x, y, z) first meets a triangle, if it does.
std::optional<float> ray_down(const std::vector<Triangle>& triangles, float x, float y, float z) {
  std::optional<float> best;
  for (const Triangle& t : triangles) {
    // Barycentric coordinates in the x/z plane.
    const float d = (t[1][2] - t[2][2]) * (t[0][0] - t[2][0]) + (t[2][0] - t[1][0]) * (t[0][2] - t[2][2]);
    if (d == 0) continue;
    const float a = ((t[1][2] - t[2][2]) * (x - t[2][0]) + (t[2][0] - t[1][0]) * (z - t[2][2])) / d;
    const float b = ((t[2][2] - t[0][2]) * (x - t[2][0]) + (t[0][0] - t[2][0]) * (z - t[2][2])) / d;
    const float c = 1 - a - b;
    if (a < 0 || b < 0 || c < 0) continue;
    const float h = a * t[0][1] + b * t[1][1] + c * t[2][1];
    if (h <= y && (!best || h > *best)) best = h;
  }
  return best;
}

// Whether any triangle's bounding box reaches into the open box between `low` and `high`.
bool reaches_into(const std::vector<Triangle>& triangles, const Vec3& low, const Vec3& high) {
  return std::any_of(triangles.begin(), triangles.end(), [&](const Triangle& t) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float lo = std::min({t[0][c], t[1][c], t[2][c]});
      const float hi = std::max({t[0][c], t[1][c], t[2][c]});
      if (hi <= low[c] || lo >= high[c]) return false;
    }
    return true;
  });
}

TEST(WorldGenScenes, EveryWorldSceneKeepsTheFileRules) {
  for (const auto& file : {world_gen::lobby_glb(), world_gen::exterior_glb(0), world_gen::exterior_glb(1),
                           world_gen::exterior_glb(2), world_gen::arrival_glb(), world_gen::gaming_glb()}) {
    const glb_check::Glb glb = glb_check::read(file);
    EXPECT_FALSE(glb.triangles.empty());
    EXPECT_EQ(glb_check::array(glb_check::member(glb_check::array(glb_check::member(glb.doc, "scenes"))[0], "nodes")).size(),
              1U);
  }
  // The lobby floor carries a picture.
  const glb_check::Glb lobby = glb_check::read(world_gen::lobby_glb());
  EXPECT_EQ(glb_check::array(glb_check::member(lobby.doc, "images")).size(), 1U);
  EXPECT_EQ(world_gen::lobby_glb(), world_gen::lobby_glb());
}

// The camera starts inside a closed room: straight down it meets the floor's top, and every way
// out along the axes meets a wall or the ceiling, except forward through the door.
TEST(WorldGenScenes, LobbyFloorUnderTheCameraAndRoomAroundIt) {
  const std::vector<Triangle> lobby = world_triangles(world_gen::lobby_glb(), true);
  const auto floor = ray_down(lobby, 0.0F, 10.57F, -344.0F);
  ASSERT_TRUE(floor);
  EXPECT_FLOAT_EQ(*floor, world_gen::LOBBY_FLOOR_Y);
  EXPECT_FLOAT_EQ(10.57F - *floor, 1.81F);
  // Under every lamp and in the room's corners the floor is there too.
  for (const auto& [x, z] : {std::pair{0.0F, -356.9F}, std::pair{-9.8F, -368.78F}, std::pair{-9.0F, -330.0F},
                             std::pair{9.0F, -330.0F}, std::pair{11.9F, -370.9F}}) {
    const auto under = ray_down(lobby, x, 14.0F, z);
    ASSERT_TRUE(under) << x << " " << z;
    EXPECT_GE(*under, world_gen::LOBBY_FLOOR_Y);
  }
  // Walls left, right and behind, the ceiling above the lamps.
  EXPECT_TRUE(reaches_into(lobby, {-12.6F, 10.0F, -344.1F}, {-11.9F, 11.0F, -343.9F}));
  EXPECT_TRUE(reaches_into(lobby, {11.9F, 10.0F, -344.1F}, {12.6F, 11.0F, -343.9F}));
  EXPECT_TRUE(reaches_into(lobby, {-0.1F, 10.0F, -371.6F}, {0.1F, 11.0F, -370.9F}));
  EXPECT_TRUE(reaches_into(lobby, {-0.1F, 13.96F, -357.0F}, {0.1F, 18.1F, -356.8F}));
  // The front wall stands beside the frame's posts and above the lintel.
  EXPECT_TRUE(reaches_into(lobby, {-5.0F, 10.0F, -329.0F}, {-4.0F, 11.0F, -328.5F}));
  EXPECT_TRUE(reaches_into(lobby, {-0.1F, 15.5F, -329.0F}, {0.1F, 16.0F, -328.5F}));
}

// Where the door frame stands, in the doorway and where the leaves swing nothing of the scenes
// rises above the floor.
TEST(WorldGenScenes, DoorwayFrameAndSwingStayEmpty) {
  const std::vector<std::pair<std::vector<std::uint8_t>, bool>> scenes = {
      {world_gen::lobby_glb(), true},     {world_gen::exterior_glb(0), true}, {world_gen::exterior_glb(1), true},
      {world_gen::exterior_glb(2), true}, {world_gen::arrival_glb(), false},  {world_gen::gaming_glb(), true},
  };
  const float floor = world_gen::LOBBY_FLOOR_Y;
  for (const auto& [file, half_turn] : scenes) {
    const std::vector<Triangle> triangles = world_triangles(file, half_turn);
    EXPECT_FALSE(reaches_into(triangles, {-3.25F, floor, -328.9F}, {3.25F, 15.36F, -327.42F}));
    EXPECT_FALSE(reaches_into(triangles, {-2.1F, floor, -331.0F}, {2.1F, 15.36F, -328.9F}));
  }
  // Beyond the door the deck continues at floor height.
  const auto deck = ray_down(world_triangles(world_gen::lobby_glb(), true), 0.0F, 12.0F, -320.0F);
  ASSERT_TRUE(deck);
  EXPECT_FLOAT_EQ(*deck, floor);
}

}  // namespace scenes_test
