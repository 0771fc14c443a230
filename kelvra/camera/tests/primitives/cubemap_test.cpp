#include <kelvra_camera/primitives/cubemap.hpp>

#include <gtest/gtest.h>

#include <platform/vecmath/vec.hpp>

#include <array>
#include <cmath>
#include <cstddef>

namespace cubemap_test {

using kelvra_camera::CUBE_FACE_ORIENTATIONS;
using kelvra_camera::CubemapLayout;
using kelvra_camera::primitives::cube_face_coordinates;
using kelvra_camera::primitives::cube_face_index;
using kelvra_camera::primitives::cubemap_image_coordinates;
using vecmath::Vec2;
using vecmath::Vec3;

void expect_vec2(Vec2 actual, Vec2 expected, const char* what) {
  EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
  EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
}

TEST(CubemapFaces, OrientationTableOrder) {
  const std::array<Vec3, 6> directions{Vec3(1.0F, 0.0F, 0.0F),  Vec3(-1.0F, 0.0F, 0.0F),
                                       Vec3(0.0F, 1.0F, 0.0F),  Vec3(0.0F, -1.0F, 0.0F),
                                       Vec3(0.0F, 0.0F, -1.0F), Vec3(0.0F, 0.0F, 1.0F)};
  const std::array<Vec3, 6> ups{Vec3(0.0F, 1.0F, 0.0F),  Vec3(0.0F, 1.0F, 0.0F), Vec3(0.0F, 0.0F, 1.0F),
                                Vec3(0.0F, 0.0F, -1.0F), Vec3(0.0F, 1.0F, 0.0F), Vec3(0.0F, 1.0F, 0.0F)};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(CUBE_FACE_ORIENTATIONS[i].direction, directions[i]) << i;
    EXPECT_EQ(CUBE_FACE_ORIENTATIONS[i].up, ups[i]) << i;
    // Each face's own direction selects it and meets it at its centre.
    EXPECT_EQ(cube_face_index(directions[i]), i);
    expect_vec2(cube_face_coordinates(directions[i]), Vec2(0.5F, 0.5F), "centre");
  }
  const kelvra_camera::CubemapFrusta fresh;
  for (const kelvra_camera::Frustum& f : fresh.frusta) {
    for (const kelvra_camera::HalfSpace& h : f.half_spaces) {
      EXPECT_EQ(h.normal_d, vecmath::Vec4(0.0F, 0.0F, 0.0F, 0.0F));
    }
  }
}

TEST(CubemapFaces, FaceChoiceAndFaceCoordinates) {
  EXPECT_EQ(cube_face_index(Vec3(1.0F, 1.0F, 0.0F)), 0U);   // ties go to X
  EXPECT_EQ(cube_face_index(Vec3(0.0F, -1.0F, 1.0F)), 3U);  // then to Y
  EXPECT_EQ(cube_face_index(Vec3(0.0F, 0.0F, 0.0F)), 0U);
  EXPECT_TRUE(std::isnan(cube_face_coordinates(Vec3(0.0F, 0.0F, 0.0F)).x));
  // Off-centre directions, one per face: which face-local axis each world axis drives.
  struct Case {
    Vec3 direction;
    std::size_t face;
    Vec2 uv;
  };
  const Case cases[] = {
      {{2.0F, 1.0F, 1.0F}, 0, {0.75F, 0.25F}},  {{-2.0F, 1.0F, 1.0F}, 1, {0.25F, 0.25F}},
      {{1.0F, 2.0F, 1.0F}, 2, {0.75F, 0.25F}},  {{1.0F, -2.0F, 1.0F}, 3, {0.75F, 0.75F}},
      {{1.0F, 1.0F, -2.0F}, 4, {0.75F, 0.25F}}, {{1.0F, 1.0F, 2.0F}, 5, {0.75F, 0.75F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cube_face_index(c.direction), c.face);
    expect_vec2(cube_face_coordinates(c.direction), c.uv, "face coordinates");
  }
}

TEST(CubemapFaces, PackedImageCoordinates) {
  const Vec3 back(0.0F, 0.0F, -1.0F);
  expect_vec2(cubemap_image_coordinates(CubemapLayout::CrossVertical, back), Vec2(0.5F, 0.875F),
              "cross vertical");
  expect_vec2(cubemap_image_coordinates(CubemapLayout::CrossHorizontal, back), Vec2(0.875F, 0.5F),
              "cross horizontal");
  expect_vec2(cubemap_image_coordinates(CubemapLayout::SequenceHorizontal, back), Vec2(0.75F, 0.5F),
              "sequence h");
  expect_vec2(cubemap_image_coordinates(CubemapLayout::SequenceVertical, back), Vec2(0.5F, 0.75F),
              "sequence v");
  // The rest of the crosses: +X right of the centre, -X left, +Y above, -Y below, +Z in the middle.
  const Vec3 faces[] = {
      {1.0F, 0.0F, 0.0F}, {-1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}};
  const Vec2 vertical[] = {{2.5F / 3.0F, 1.5F / 4.0F},
                           {0.5F / 3.0F, 1.5F / 4.0F},
                           {0.5F, 0.5F / 4.0F},
                           {0.5F, 2.5F / 4.0F},
                           {0.5F, 1.5F / 4.0F}};
  const Vec2 horizontal[] = {{2.5F / 4.0F, 0.5F},
                             {0.5F / 4.0F, 0.5F},
                             {1.5F / 4.0F, 0.5F / 3.0F},
                             {1.5F / 4.0F, 2.5F / 3.0F},
                             {1.5F / 4.0F, 0.5F}};
  for (std::size_t i = 0; i < 5; ++i) {
    expect_vec2(cubemap_image_coordinates(CubemapLayout::CrossVertical, faces[i]), vertical[i],
                "cross vertical");
    expect_vec2(cubemap_image_coordinates(CubemapLayout::CrossHorizontal, faces[i]), horizontal[i],
                "cross horizontal");
  }
}

}  // namespace cubemap_test
