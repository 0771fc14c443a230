/*
 * Checks the packing of per-mesh records for the GPU: transforms, normal matrices, flag words,
 * lightmap rectangles and culling boxes. Hand-computed bit patterns cover the packing functions,
 * and the normal matrix is compared with a general matrix inverse. The last test ties the C++
 * records to the shader side, by listed offsets for one and by composing the real shader library
 * for the other.
 */
#include "kelvra_pbr/render/mesh_records.hpp"

#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>

#include <platform/shader/ir/module.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <variant>

namespace kelvra_pbr::render::mesh {
namespace {

using vecmath::Affine3A;
using vecmath::UVec2;
using vecmath::Vec3;
using vecmath::Vec4;

// Goes through `Transform` and `GlobalTransform`, so the matrices are composed by the same code as
// an entity's. A negative or zero scale passes through and yields the mirrored and flat cases.
Affine3A affine(Vec3 translation, Vec3 scale = Vec3(1, 1, 1), vecmath::Quat rotation = vecmath::Quat{}) {
  kelvra_transform::Transform t = kelvra_transform::Transform::from_xyz(translation.x, translation.y, translation.z);
  t.scale = scale;
  t.rotation = rotation;
  return kelvra_transform::GlobalTransform::from(t).affine();
}

TEST(MeshRecords, TransformsAndTheNormalMatrix) {
  const Affine3A identity;
  // Transposing stores three rows instead of four columns, with the translation in the w
  // components: moving by (5, 6, 7) puts 5, 6 and 7 at the row ends.
  EXPECT_EQ(transpose_affine(identity), (TransposedAffine{Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0)}));
  // The nine floats are laid out column after column over two vectors and a scalar. For the
  // identity that is 1 0 0 0, then 1 0 0 0, then 1, which is why both vectors look alike.
  const PackedInverseTranspose packed = packed_inverse_transpose(identity.matrix3);
  EXPECT_EQ(packed.a[0], Vec4(1, 0, 0, 0));
  EXPECT_EQ(packed.a[1], Vec4(1, 0, 0, 0));
  EXPECT_EQ(packed.b, 1.0F);
  EXPECT_EQ(transpose_affine(affine({5, 6, 7})), (TransposedAffine{Vec4(1, 0, 0, 5), Vec4(0, 1, 0, 6), Vec4(0, 0, 1, 7)}));

  // The normal matrix of a scaled, turned transform is the inverse transpose of its 3x3 part.
  const Affine3A turned = affine({1, 2, 3}, {2, 3, 4}, vecmath::Quat::from_rotation_y(0.7F));
  const PackedInverseTranspose n = packed_inverse_transpose(turned.matrix3);
  // Computes the same matrix by the general inverse, giving an independent value to compare with.
  const vecmath::Mat3 expected = vecmath::Mat3::from_cols(Vec3(turned.matrix3.x_axis), Vec3(turned.matrix3.y_axis),
                                                          Vec3(turned.matrix3.z_axis))
                                     .inverse()
                                     .transpose();
  // Unpacks in column order: the first vector ends with the second column's x, and `b` is the last
  // column's z.
  const std::array<float, 9> unpacked = {n.a[0].x, n.a[0].y, n.a[0].z, n.a[0].w, n.a[1].x,
                                         n.a[1].y, n.a[1].z, n.a[1].w, n.b};
  const std::array<float, 9> columns = {expected.x_axis.x, expected.x_axis.y, expected.x_axis.z,
                                        expected.y_axis.x, expected.y_axis.y, expected.y_axis.z,
                                        expected.z_axis.x, expected.z_axis.y, expected.z_axis.z};
  // The two routes round differently, so exact equality cannot be expected.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(unpacked[i], columns[i], 1e-6F) << i;
}

TEST(MeshRecords, FlagsWordTakesTheDeterminantsSignBit) {
  const MeshFlagsInput plain;
  // The low 16 bits hold the visibility range index, and 0xFFFF there stands for having none.
  // Receiving shadows is the default, and the determinant bit is set for the positive determinant
  // of the identity.
  EXPECT_EQ(mesh_flags_word(plain, Affine3A().matrix3), 0xFFFFU | mesh_flags::SHADOW_RECEIVER |
                                                            mesh_flags::SIGN_DETERMINANT_MODEL_3X3);
  // Mirrored: negative determinant, bit 31 clear.
  EXPECT_EQ(mesh_flags_word(plain, affine({0, 0, 0}, {-1, 1, 1}).matrix3) & mesh_flags::SIGN_DETERMINANT_MODEL_3X3, 0U);
  // A flat scale: +0.0 keeps bit 31, and the normal matrix is not finite.
  const Affine3A flat = affine({0, 0, 0}, {0, 1, 1});
  EXPECT_NE(mesh_flags_word(plain, flat.matrix3) & mesh_flags::SIGN_DETERMINANT_MODEL_3X3, 0U);
  EXPECT_FALSE(std::isfinite(packed_inverse_transpose(flat.matrix3).b));

  MeshFlagsInput marked;
  marked.visibility_range_index = 7;
  marked.no_frustum_culling = true;
  marked.not_shadow_receiver = true;
  marked.transmitted_shadow_receiver = true;
  // The index 7 replaces 0xFFFF in the low half, and SHADOW_RECEIVER drops out because the input
  // opts out of it.
  EXPECT_EQ(mesh_flags_word(marked, Affine3A().matrix3),
            7U | mesh_flags::NO_FRUSTUM_CULLING | mesh_flags::TRANSMITTED_SHADOW_RECEIVER |
                mesh_flags::SIGN_DETERMINANT_MODEL_3X3);
}

TEST(MeshRecords, LightmapRectanglesAndSlots) {
  // The first word holds the minimum corner and the second the maximum, each with x in the low
  // half and y in the high half, scaled by 65535.
  EXPECT_EQ(pack_lightmap_uv_rect(kelvra_math::Rect{{0, 0}, {1, 1}}), UVec2(0, 0xFFFFFFFF));
  // 32767.5 rounds to the even 32768.
  EXPECT_EQ(pack_lightmap_uv_rect(kelvra_math::Rect{{0.5F, 0.25F}, {0.75F, 1.0F}}), UVec2(0x40008000, 0xFFFFBFFF));
  EXPECT_EQ(pack_lightmap_uv_rect(std::nullopt), UVec2(0, 0));
  // Coordinates below zero clamp to 0 and do not wrap around to a large value.
  EXPECT_EQ(pack_lightmap_uv_rect(kelvra_math::Rect{{-0.5F, 0}, {0, 0}}), UVec2(0, 0));
  // The material slot takes the low half and the lightmap slot the high half, where 0xFFFF marks
  // the absence of a lightmap.
  EXPECT_EQ(material_and_lightmap_slot(0, std::nullopt), 0xFFFF0000U);
  EXPECT_EQ(material_and_lightmap_slot(3, std::uint16_t{2}), 0x00020003U);
}

TEST(MeshRecords, CullingDataWithoutABoxRejectsNothing) {
  // Infinite half extents let the box reach past any frustum plane, so a mesh without bounds is
  // kept and not culled by mistake.
  const MeshCullingData none = MeshCullingData::from_aabb(std::nullopt);
  EXPECT_EQ(none.aabb_center, Vec4(0, 0, 0, 0));
  EXPECT_TRUE(std::isinf(none.aabb_half_extents.x) && std::isinf(none.aabb_half_extents.y) &&
              std::isinf(none.aabb_half_extents.z));
  EXPECT_EQ(none.aabb_half_extents.w, 0.0F);
  const MeshCullingData box = MeshCullingData::from_aabb(kelvra_camera::primitives::Aabb{{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(box.aabb_center, Vec4(1, 2, 3, 0));
  EXPECT_EQ(box.aabb_half_extents, Vec4(4, 5, 6, 0));
}

TEST(MeshRecords, LayoutsMatchTheirShaderStructs) {
  using platform::buffer_layout::AddressSpace;
  using platform::buffer_layout::ShaderType;
  // Byte offsets of the eleven members in storage layout. Adding or reordering a member of
  // `MeshUniform` means updating this list and the shader struct together.
  constexpr std::array<std::uint64_t, 11> MESH = {0, 48, 96, 128, 132, 136, 144, 148, 152, 156, 160};
  const auto mesh_offsets = ShaderType<MeshUniform>::offsets<AddressSpace::Storage>();
  ASSERT_EQ(mesh_offsets.size(), MESH.size());
  for (std::size_t i = 0; i < MESH.size(); ++i) EXPECT_EQ(mesh_offsets[i], MESH[i]) << i;
  // Compares the compiler's own offsets too, since the shader layout alone would not reveal
  // padding that C++ placed differently.
  EXPECT_EQ(offsetof(MeshUniform, pad), 160U);
  EXPECT_EQ(offsetof(MeshUniform, local_from_world_transpose_b), 128U);

  // The input record is the preprocessing library's `MeshInput`, field by field.
  shadeloom::compose::Composer composer;
  shadeloom::compose::ComposableModuleDescriptor library;
  library.source = kelvra_render::experimental::occlusion_culling::mesh_preprocess_types_shader_source();
  library.file_path = "mesh_preprocess_types.wgsl";
  // The library has to be registered before the module below is built, or its import could not be
  // resolved.
  ASSERT_TRUE(composer.add_composable_module(std::move(library)).has_value());
  // The entry point reads a member of `MeshInput`, so the composed module uses the struct whose
  // layout is checked.
  auto module = composer.make_ir_module(shadeloom::compose::IrModuleDescriptor{
      "#import kelvra_pbr::mesh_preprocess_types::MeshInput\n"
      "@group(0) @binding(0) var<storage> inputs: array<MeshInput>;\n"
      "@compute @workgroup_size(1) fn main() { let x = inputs[0].pad; }\n",
      "user.wgsl", {}, {}});
  ASSERT_TRUE(module.has_value()) << module.error().emit_to_string(composer);
  const auto input_offsets = ShaderType<MeshInputUniform>::offsets<AddressSpace::Storage>();
  bool found = false;
  for (const auto entry : module->types) {
    const auto* record = std::get_if<platform::shader::ir::type::Struct>(&entry.value.inner);
    // Identifies the struct by its member count and first member, not by its type name. If the
    // shader struct gained a member, no type would match and the final check would fail.
    if (record == nullptr || record->members.size() != input_offsets.size()) continue;
    if (record->members[0].name != "world_from_local") continue;
    found = true;
    // The span must equal the C++ size, because records are stored back to back in an array: a
    // difference would shift each element after the first.
    EXPECT_EQ(record->span, sizeof(MeshInputUniform));
    for (std::size_t i = 0; i < input_offsets.size(); ++i) {
      EXPECT_EQ(record->members[i].offset, input_offsets[i]) << *record->members[i].name;
    }
  }
  // Without this the test would pass silently when the loop matched nothing.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh
